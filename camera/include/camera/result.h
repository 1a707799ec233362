// Result codes of the camera control library, the sense data of the last CHECK CONDITION and
// its decoding.
//
// Every library function returns an int: 0 success, 1 cancelled, 2-15 a sense key the decoder
// does not name, 10001-10099 a status of the device I/O component passed on (scERR_COMPLETED folded
// into scERR_BUSY; scERR_CHECK_CONDITION with the sense in the current SenseData), 10100-10134
// decoded sense (RXTSENSEERR_), 10137-10146 the library's own failures (RXTERR_),
// RXTERR_UNKNOWNHRESULT an unknown transport result.
#pragma once

#include <cstdint>

inline constexpr int RXT_OK = 0;
inline constexpr int RXT_CANCELLED = 1;

// The library's own failures.
inline constexpr int RXTERR_NOMEMORY = 10137;
inline constexpr int RXTERR_INVALIDPARAMETER = 10139;
inline constexpr int RXTERR_NOTSUPPORTED = 10140;
inline constexpr int RXTERR_NOTOPEN = 10141;
inline constexpr int RXTERR_NOCOLORFILE = 10142;
inline constexpr int RXTERR_TOOBRIGHT = 10145;
inline constexpr int RXTERR_TOODARK = 10146;
inline constexpr int RXTERR_UNKNOWNHRESULT = 10173;
// Codes the programs have messages for; no library function returns them.
inline constexpr int RXTERR_OTHER = 10144;

// Decoded sense data.
inline constexpr int RXTSENSEERR_NOSENSE = 10100;
inline constexpr int RXTSENSEERR_GENERALHWERROR = 10102;
inline constexpr int RXTSENSEERR_SCSIPARITY = 10103;
inline constexpr int RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE = 10104;
inline constexpr int RXTSENSEERR_SELECT_RESELECT_FAILURE = 10105;
inline constexpr int RXTSENSEERR_HWFLASHDEFECTMAP = 10106;
inline constexpr int RXTSENSEERR_HWFLASHCALIBRATION = 10107;
inline constexpr int RXTSENSEERR_HWFLASHFPGACODE = 10108;
inline constexpr int RXTSENSEERR_HWFLASHMAINCODE = 10109;
inline constexpr int RXTSENSEERR_HWFPGA = 10110;
inline constexpr int RXTSENSEERR_HWLOOPBACK = 10111;
inline constexpr int RXTSENSEERR_HWVSP = 10112;
inline constexpr int RXTSENSEERR_HWSHUTTER = 10113;
inline constexpr int RXTSENSEERR_ILLEGALRQST = 10114;
inline constexpr int RXTSENSEERR_LOGICALUNITNOTSUPPORTED = 10115;
inline constexpr int RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE = 10116;
inline constexpr int RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE = 10117;
inline constexpr int RXTSENSEERR_INVALIDFIELDINCDB = 10118;
inline constexpr int RXTSENSEERR_PARAMETERVALUEINVALID = 10119;
inline constexpr int RXTSENSEERR_PARAMETERLISTLENGTH = 10120;
inline constexpr int RXTSENSEERR_UNITATTN = 10121;
inline constexpr int RXTSENSEERR_POWERON_OR_BUSDEVICERESET = 10122;
inline constexpr int RXTSENSEERR_ABORTEDCMD = 10129;
inline constexpr int RXTSENSEERR_MESSAGEERROR = 10130;
inline constexpr int RXTSENSEERR_GAINRANGE = 10131;
inline constexpr int RXTSENSEERR_REMOTETRIGGER = 10132;
inline constexpr int RXTSENSEERR_HWDRAM = 10133;
inline constexpr int RXTSENSEERR_HWFLASHWRITE = 10134;

// The 18-byte fixed-format sense block of the last CHECK CONDITION (one per process).
inline constexpr int RXT_SENSE_LENGTH = 18;
struct SenseData {
  uint8_t bytes[RXT_SENSE_LENGTH];
};

// The library's current sense data (the raw requests' sense buffer).
SenseData& RXTS_CurrentSenseData();

// Copies the first 18 bytes of a sense block (NULL: nothing) into the current sense data.
void RXTS_SetSenseData(const void* sense);

// Decodes the current sense data: key (byte 2 & 0Fh), ASC (byte 12), ASCQ (byte 13). Returns an
// RXTSENSEERR_ code, or the key itself for keys the table does not name (1-3, 7-10, 12-15).
// *qualifier (when given) is set to 0, and to the ASCQ for key 4 with ASC 80h, 81h or 83h.
[[nodiscard]] int RXTS_GetCurrentSenseError(int* qualifier);

// The same decoding of any sense block (at least 14 bytes).
[[nodiscard]] int RXTS_DecodeSense(const uint8_t* sense, int* qualifier);

// The name the programs' error messages give a decoded sense code ("UNIT_ATTN" for
// RXTSENSEERR_UNITATTN), or NULL for the codes that have a message of their own (the failing
// parts of the hardware, the gain range, the remote trigger) and for any other code.
[[nodiscard]] const char* RXTS_SenseErrorName(int code);

// A transport result (device status or HRESULT) as a library code: 0 and 10000-10148 as they
// are, ERROR_CANCELLED 1, E_HANDLE and E_INVALIDARG RXTERR_INVALIDPARAMETER, E_OUTOFMEMORY
// RXTERR_NOMEMORY, else RXTERR_UNKNOWNHRESULT.
[[nodiscard]] int RXTIO_MapResult(int32_t result);
