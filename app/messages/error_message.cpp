#include "kmv2/error_message.h"

#include <algorithm>
#include <iterator>

#include "camera/result.h"
#include "kmv2_strings.h"
#include "rodez/optocamio.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

struct CodeText {
  int code;
  unsigned stringId;
};

// Codes with a text of their own, by code.
constexpr CodeText kCodeTexts[] = {
    {1030, IDS_ERR_PALETTE_MISSING},
    {10001, IDS_ERR_ASPI_INIT},
    {10002, IDS_ERR_STI_INIT},
    {10008, IDS_ERR_NO_SCSI_BOARD},
    {10009, IDS_ERR_NO_DEVICE},
    {10010, IDS_ERR_DEVICE_OPEN},
    {10017, IDS_ERR_WNASPI32},
    {10026, IDS_ERR_BUSY},
    {10032, IDS_ERR_COMPLETED},
    {10033, IDS_ERR_BUS_FREE},
    {10034, IDS_ERR_PHASE},
    {10035, IDS_ERR_ABORT},
    {10036, IDS_ERR_ABORT_FAILED},
    {10037, IDS_ERR_DATA_TRANSFER},
    {10038, IDS_ERR_TIMEOUT_SEL},
    {10039, IDS_ERR_SMALL_TRANSFER},
    {10040, IDS_ERR_PARITY},
    {10041, IDS_ERR_ADAPTER_TIMEOUT},
    {10042, IDS_ERR_SRB_TIMEOUT},
    {10043, IDS_ERR_MSG_REJECT},
    {10044, IDS_ERR_BUS_RESET},
    {10045, IDS_ERR_REQUEST_SENSE},
    {10046, IDS_ERR_NT_TIMEOUT},
    {10064, IDS_ERR_NOT_INITIALIZED},
    {10065, IDS_ERR_INVALID_PARAMETER},
    {10066, IDS_ERR_BAD_BOARD_ID},
    {10067, IDS_ERR_UNSUPPORTED_COMMAND},
    {10136, IDS_ERR_WRONG_MODE},
    {10137, IDS_ERR_NO_MEMORY},
    {10139, IDS_ERR_INVALID_PARAMETER_NOTIFY},
    {10140, IDS_ERR_NOT_SUPPORTED},
    {10141, IDS_ERR_NOT_SCSI},
    {10142, IDS_ERR_COLOR_FILE_MISSING},
    {10143, IDS_ERR_WHITE_BALANCE},
    {10144, IDS_ERR_OTHER},
    {10145, IDS_ERR_TOO_BRIGHT},
    {10146, IDS_ERR_TOO_DARK},
    {10147, IDS_ERR_VIZIDA},
    {10158, IDS_ERR_WRITE_FILE},
    {10159, IDS_ERR_USE_BLACK_DROPPER},
    {10160, IDS_ERR_USE_WHITE_DROPPER},
    {10161, IDS_ERR_PRINT},
    {10162, IDS_ERR_SELECT_POINTS},
    {10163, IDS_ERR_CALIBRATION_FILE},
    {10164, IDS_ERR_NO_CALIBRATION},
    {10165, IDS_ERR_NO_CUSTOM_WB},
    {10166, IDS_ERR_CALIBRATION_DISTANCE},
    {10167, IDS_ERR_REMOTE_TRIGGER},
    {10168, IDS_ERR_TOO_BRIGHT_CALIBRATE},
    {10169, IDS_ERR_TOO_DARK_CALIBRATE},
    {10170, IDS_ERR_USER_MATRIX},
    {10171, IDS_ERR_APP_OUT_OF_MEMORY},
    {10172, IDS_ERR_BAD_MEMORY_HANDLE},
    {10173, IDS_ERR_GENERAL},
    {10174, IDS_ERR_THUMBNAIL_DIALOG},
};

// Decoded sense codes: a name put into the %1 of a string, or a string of its own (name null).
struct SenseText {
  int code;
  const char* name;
  unsigned stringId;
};

constexpr SenseText kSenseTexts[] = {
    {10100, "NOSENSE_INFO", IDS_ERR_SENSE_HARDWARE},
    {10102, "GENERAL_HARDWARE", IDS_ERR_SENSE_HARDWARE},
    {10103, "SCSI_PARITY", IDS_ERR_COMMUNICATIONS},
    {10104, "SCSITOHOST_INTERFACEFAILURE", IDS_ERR_COMMUNICATIONS},
    {10105, "SELECT_RESELECT_FAILURE", IDS_ERR_COMMUNICATIONS},
    {10106, nullptr, IDS_ERR_HW_DEFECT_MAP},
    {10107, nullptr, IDS_ERR_HW_CALIBRATION_DATA},
    {10108, nullptr, IDS_ERR_HW_FPGA_CODE},
    {10109, nullptr, IDS_ERR_HW_MAIN_CODE},
    {10110, nullptr, IDS_ERR_HW_FPGA},
    {10111, nullptr, IDS_ERR_HW_LOOPBACK},
    {10112, nullptr, IDS_ERR_HW_VSP},
    {10113, nullptr, IDS_ERR_HW_SHUTTER},
    {10114, "ILLEGAL_RQST", IDS_ERR_SENSE_RESTART},
    {10115, "LOGICAL_UNIT_NOTSUPPORTED", IDS_ERR_SENSE_SETUP},
    {10116, "INVALID_BITS_INIDENTIFY", IDS_ERR_SENSE_SETUP},
    {10117, "INVALID_COMMAND_OPERATIONCODE", IDS_ERR_SENSE_RESTART},
    {10118, "INVALID_FIELDINCDB", IDS_ERR_SENSE_SETUP},
    {10119, "PARAMETER_VALUEINVALID", IDS_ERR_SENSE_FIRMWARE},
    {10120, "PARAMETER_LISTLENGTH", IDS_ERR_SENSE_RESTART},
    {10121, "UNIT_ATTN", IDS_ERR_SENSE_HARDWARE},
    {10122, "POWERON_OR_BUSDEVICERESET", IDS_ERR_SENSE_RESTART},
    {10129, "ABORTED_CMD", IDS_ERR_SENSE_HARDWARE},
    {10130, "MESSAGE_ERROR", IDS_ERR_COMMUNICATIONS},
    {10131, nullptr, IDS_ERR_GAIN_RANGE},
    {10132, nullptr, IDS_ERR_REMOTE_TRIGGER},
    {10133, nullptr, IDS_ERR_HW_DRAM},
    {10134, nullptr, IDS_ERR_HW_FLASH_WRITE},
};

}  // namespace

std::string SenseMessageText(int sense) {
  auto it = std::find_if(std::begin(kSenseTexts), std::end(kSenseTexts), [sense](auto& t) { return t.code == sense; });
  if (it == std::end(kSenseTexts))
    return ReplaceFirst(winplat::LoadResString(IDS_ERR_SENSE_UNHANDLED), "%d", std::to_string(sense));
  if (!it->name) return winplat::LoadResString(it->stringId);
  return winplat::FormatResString(it->stringId, {it->name});
}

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

std::string ErrorMessageText(int code, const char* insert) {
  if (code == RXT_CANCELLED) return {};
  if (code == scERR_CHECK_CONDITION) return SenseMessageText(RXTS_GetCurrentSenseError(nullptr));
  auto it = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts), [code](auto& t) { return t.code == code; });
  if (it == std::end(kCodeTexts))
    return ReplaceFirst(winplat::LoadResString(IDS_ERR_UNHANDLED), "%d", std::to_string(code));
  return ReplaceFirst(winplat::LoadResString(it->stringId), "%s", insert ? insert : "");
}

void ShowErrorMessage(int code, const char* insert) {
  if (code == RXT_CANCELLED) return;
  MessageBoxA(nullptr, ErrorMessageText(code, insert).c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
}

KeptErrorMessage::KeptErrorMessage(int code) : code_(code), text_(ErrorMessageText(code)) {}

void KeptErrorMessage::Show() const {
  if (code_ == RXT_CANCELLED) return;
  MessageBoxA(nullptr, text_.c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
}
