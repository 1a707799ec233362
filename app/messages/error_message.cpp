/*
 * Turns a numeric result code into a message from the string table and shows it in a task-modal
 * box. ErrorMessageText chooses the text: a cancelled operation gives an empty string, a check
 * condition goes on to SenseMessageText, a no-device status may become a message about refused
 * access, and other codes are looked up in kCodeTexts. ShowErrorMessage builds the text when it is
 * called, while KeptErrorMessage builds it in its constructor and shows it later. The difference
 * matters for a check condition, whose text depends on the sense data held at that moment.
 */
#include "kmv2/error_message.h"

#include <algorithm>
#include <iterator>

#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2_strings.h"
#include "rodez/optocamio.h"
#include "twain/twain_strings.h"
#include "winplat/device_access.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// The lookup runs from the top and stops at the first row with the code, so a second row for the
// same code would never be reached.
struct CodeText {
  int code;
  unsigned stringId;
};

// Codes with a text of their own, by code.
constexpr CodeText kCodeTexts[] = {
    {1030, IDS_ERR_PALETTE_MISSING},
    // The data source's own failures (the texts are in its tables).
    {KMVERR_TWAINTWOAPPLICATIONS, IDS_TW_TWO_APPLICATIONS},
    {KMVERR_TWAINAPPBUFFER, IDS_TW_APP_BUFFER},
    {KMVERR_TWAINNOSOURCEMANAGER, IDS_TW_NO_SOURCE_MANAGER},
    {scERR_ASPI_INIT, IDS_ERR_ASPI_INIT},
    {scERR_STI_INIT, IDS_ERR_STI_INIT},
    {scERR_NO_ADAPTER, IDS_ERR_NO_SCSI_BOARD},
    {scERR_NOT_FOUND, IDS_ERR_NO_DEVICE},
    {scERR_ATTACH, IDS_ERR_DEVICE_OPEN},
    {scERR_ASPI_ENTRY, IDS_ERR_WNASPI32},
    {scERR_BUSY, IDS_ERR_BUSY},
    {scERR_COMPLETED, IDS_ERR_COMPLETED},
    {scERR_BUS_FREE, IDS_ERR_BUS_FREE},
    {scERR_PHASE, IDS_ERR_PHASE},
    {scERR_ABORT, IDS_ERR_ABORT},
    {scERR_ABORT_FAILED, IDS_ERR_ABORT_FAILED},
    {scERR_DATA_TRANSFER, IDS_ERR_DATA_TRANSFER},
    {scERR_TIMEOUT_SEL, IDS_ERR_TIMEOUT_SEL},
    {scERR_TRANSFER_REFUSED, IDS_ERR_SMALL_TRANSFER},
    {scERR_PARITY, IDS_ERR_PARITY},
    {scERR_TIMEOUT_CMD, IDS_ERR_ADAPTER_TIMEOUT},
    {scERR_TIMEOUT_WAIT, IDS_ERR_SRB_TIMEOUT},
    {scERR_MESSAGE_REJECT, IDS_ERR_MSG_REJECT},
    {scERR_BUS_RESET, IDS_ERR_BUS_RESET},
    {scERR_REQUEST_SENSE, IDS_ERR_REQUEST_SENSE},
    {scERR_NT_TIMEOUT, IDS_ERR_NT_TIMEOUT},
    {scERR_NOT_INITIALIZED, IDS_ERR_NOT_INITIALIZED},
    {scERR_BAD_PARAM, IDS_ERR_INVALID_PARAMETER},
    {scERR_BAD_ADAPTER, IDS_ERR_BAD_BOARD_ID},
    {scERR_BAD_COMMAND, IDS_ERR_UNSUPPORTED_COMMAND},
    {10136, IDS_ERR_WRONG_MODE},
    {RXTERR_NOMEMORY, IDS_ERR_NO_MEMORY},
    {RXTERR_INVALIDPARAMETER, IDS_ERR_INVALID_PARAMETER_NOTIFY},
    {RXTERR_NOTSUPPORTED, IDS_ERR_NOT_SUPPORTED},
    {RXTERR_NOTOPEN, IDS_ERR_NOT_SCSI},
    {RXTERR_NOCOLORFILE, IDS_ERR_COLOR_FILE_MISSING},
    {10143, IDS_ERR_WHITE_BALANCE},
    {RXTERR_OTHER, IDS_ERR_OTHER},
    {RXTERR_TOOBRIGHT, IDS_ERR_TOO_BRIGHT},
    {RXTERR_TOODARK, IDS_ERR_TOO_DARK},
    {10147, IDS_ERR_VIZIDA},
    {KMVERR_WRITEFILE, IDS_ERR_WRITE_FILE},
    {KMVERR_USEBLACKDROPPER, IDS_ERR_USE_BLACK_DROPPER},
    {KMVERR_USEWHITEDROPPER, IDS_ERR_USE_WHITE_DROPPER},
    {KMVERR_PRINT, IDS_ERR_PRINT},
    {KMVERR_SELECTPOINTS, IDS_ERR_SELECT_POINTS},
    {KMVERR_CALIBRATIONFILE, IDS_ERR_CALIBRATION_FILE},
    {KMVERR_NOCALIBRATION, IDS_ERR_NO_CALIBRATION},
    {KMVERR_NOCUSTOMWB, IDS_ERR_NO_CUSTOM_WB},
    {KMVERR_CALIBRATIONDISTANCE, IDS_ERR_CALIBRATION_DISTANCE},
    {KMVERR_REMOTECONFLICT, IDS_ERR_REMOTE_TRIGGER},
    {KMVERR_CALIBRATIONTOOBRIGHT, IDS_ERR_TOO_BRIGHT_CALIBRATE},
    {KMVERR_CALIBRATIONTOODARK, IDS_ERR_TOO_DARK_CALIBRATE},
    {KMVERR_USERMATRIX, IDS_ERR_USER_MATRIX},
    {KMVERR_OUTOFMEMORY, IDS_ERR_APP_OUT_OF_MEMORY},
    {KMVERR_BADHANDLE, IDS_ERR_BAD_MEMORY_HANDLE},
    {RXTERR_UNKNOWNHRESULT, IDS_ERR_GENERAL},
    {KMVERR_THUMBNAILDIALOG, IDS_ERR_THUMBNAIL_DIALOG},
};

// Decoded sense codes: the code's name (RXTS_SenseErrorName) put into the %1 of a string, or, for
// the codes without a name, a string of their own.
struct SenseText {
  int code;
  unsigned stringId;
};

// Several senses share one string, and the inserted name tells them apart. A sense needs a row
// here even if it has a name, because the table is searched before the name is asked for.
constexpr SenseText kSenseTexts[] = {
    {RXTSENSEERR_NOSENSE, IDS_ERR_SENSE_HARDWARE},
    {RXTSENSEERR_GENERALHWERROR, IDS_ERR_SENSE_HARDWARE},
    {RXTSENSEERR_SCSIPARITY, IDS_ERR_COMMUNICATIONS},
    {RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE, IDS_ERR_COMMUNICATIONS},
    {RXTSENSEERR_SELECT_RESELECT_FAILURE, IDS_ERR_COMMUNICATIONS},
    {RXTSENSEERR_HWFLASHDEFECTMAP, IDS_ERR_HW_DEFECT_MAP},
    {RXTSENSEERR_HWFLASHCALIBRATION, IDS_ERR_HW_CALIBRATION_DATA},
    {RXTSENSEERR_HWFLASHFPGACODE, IDS_ERR_HW_FPGA_CODE},
    {RXTSENSEERR_HWFLASHMAINCODE, IDS_ERR_HW_MAIN_CODE},
    {RXTSENSEERR_HWFPGA, IDS_ERR_HW_FPGA},
    {RXTSENSEERR_HWLOOPBACK, IDS_ERR_HW_LOOPBACK},
    {RXTSENSEERR_HWVSP, IDS_ERR_HW_VSP},
    {RXTSENSEERR_HWSHUTTER, IDS_ERR_HW_SHUTTER},
    {RXTSENSEERR_ILLEGALRQST, IDS_ERR_SENSE_RESTART},
    {RXTSENSEERR_LOGICALUNITNOTSUPPORTED, IDS_ERR_SENSE_SETUP},
    {RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE, IDS_ERR_SENSE_SETUP},
    {RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE, IDS_ERR_SENSE_RESTART},
    {RXTSENSEERR_INVALIDFIELDINCDB, IDS_ERR_SENSE_SETUP},
    {RXTSENSEERR_PARAMETERVALUEINVALID, IDS_ERR_SENSE_FIRMWARE},
    {RXTSENSEERR_PARAMETERLISTLENGTH, IDS_ERR_SENSE_RESTART},
    {RXTSENSEERR_UNITATTN, IDS_ERR_SENSE_HARDWARE},
    {RXTSENSEERR_POWERON_OR_BUSDEVICERESET, IDS_ERR_SENSE_RESTART},
    {RXTSENSEERR_ABORTEDCMD, IDS_ERR_SENSE_HARDWARE},
    {RXTSENSEERR_MESSAGEERROR, IDS_ERR_COMMUNICATIONS},
    {RXTSENSEERR_GAINRANGE, IDS_ERR_GAIN_RANGE},
    {RXTSENSEERR_REMOTETRIGGER, IDS_ERR_REMOTE_TRIGGER},
    {RXTSENSEERR_HWDRAM, IDS_ERR_HW_DRAM},
    {RXTSENSEERR_HWFLASHWRITE, IDS_ERR_HW_FLASH_WRITE},
};

}  // namespace

// A sense without a row is reported by its number, put in for the "%d" of the unhandled text.
std::string SenseMessageText(int sense) {
  auto it = std::find_if(std::begin(kSenseTexts), std::end(kSenseTexts), [sense](auto& t) { return t.code == sense; });
  if (it == std::end(kSenseTexts))
    return ReplaceFirst(winplat::LoadResString(IDS_ERR_SENSE_UNHANDLED), "%d", std::to_string(sense));
  // The name may be null. The string is then loaded as it stands, since there is nothing to
  // insert.
  const char* name = RXTS_SenseErrorName(sense);
  if (!name) return winplat::LoadResString(it->stringId);
  return winplat::FormatResString(it->stringId, {name});
}

// Works on its own copy of the text, so the caller's string is unchanged. A text without the
// placeholder comes back as it was, and the inserted value is not searched again: "Error %d" with
// "7" gives "Error 7".
std::string ReplaceFirst(std::string text, const std::string& placeholder, const std::string& value) {
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

std::string ProgramTitle() {
  return winplat::LoadResString(IDS_PROGRAM_TITLE);
}
std::string ProgramName() {
  return winplat::LoadResString(IDS_PROGRAM_NAME);
}

// The order of the tests matters: the special cases return before the table is searched, and a
// no-device code without a refused node falls through to its ordinary row.
std::string ErrorMessageText(int code, const char* insert) {
  if (code == RXT_CANCELLED) return {};
  // The sense is read now, not when the command failed, so a camera command in between could
  // change the text.
  if (code == scERR_CHECK_CONDITION) return SenseMessageText(RXTS_GetCurrentSenseError(nullptr));
  // No camera found while a node it may be refused this user: which node, and what gives access.
  if (RodEzIsNoDeviceStatus(code))
    if (std::string denied = winplat::DeniedDeviceMessage(IDS_ERR_DEVICE_DENIED); !denied.empty()) return denied;
  auto it = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts), [code](auto& t) { return t.code == code; });
  if (it == std::end(kCodeTexts))
    return ReplaceFirst(winplat::LoadResString(IDS_ERR_UNHANDLED), "%d", std::to_string(code));
  // A null insert becomes an empty string, so the user does not see a bare "%s". Texts without the
  // marker pass through unchanged.
  return ReplaceFirst(winplat::LoadResString(it->stringId), "%s", insert ? insert : "");
}

void ShowErrorMessage(int code, const char* insert) {
  // Without this return, the empty text of a cancelled operation would appear as an empty box.
  if (code == RXT_CANCELLED) return;
  // Both strings are temporaries that live until the end of this statement, which covers the whole
  // time the box is open.
  MessageBoxA(nullptr, ErrorMessageText(code, insert).c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
}

void ShowNameTooLong() {
  MessageBoxA(nullptr, winplat::LoadResString(IDS_NAME_TOO_LONG).c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
}

// Takes code and text together, so later camera commands cannot alter the message. No insert is
// passed, so a text with "%s" is kept with the marker removed.
KeptErrorMessage::KeptErrorMessage(int code) : code_(code), text_(ErrorMessageText(code)) {}

void KeptErrorMessage::Show() const {
  // Tests the code and not the text, the same rule as in ShowErrorMessage.
  if (code_ == RXT_CANCELLED) return;
  MessageBoxA(nullptr, text_.c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
}
