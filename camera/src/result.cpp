// Sense decoding and the mapping of transport results into library codes.
#include "camera/result.h"

#include <cstring>

#include "winplat/errors.h"

namespace {

SenseData g_sense{};  // the current sense data, for the life of the process

// Key 4, ASC 80h, 81h and 83h: the ASCQ bits name the failing part; the lowest listed bit wins.
struct BitCode {
  uint8_t asc;
  uint8_t bit;
  int code;
};
constexpr BitCode kHardwareBits[] = {
    {0x80, 0x02, RXTSENSEERR_HWFLASHDEFECTMAP}, {0x80, 0x04, RXTSENSEERR_HWFLASHCALIBRATION},
    {0x81, 0x01, RXTSENSEERR_HWFLASHFPGACODE},  {0x81, 0x02, RXTSENSEERR_HWFLASHMAINCODE},
    {0x83, 0x01, RXTSENSEERR_HWFPGA},           {0x83, 0x02, RXTSENSEERR_HWLOOPBACK},
    {0x83, 0x04, RXTSENSEERR_HWVSP},            {0x83, 0x08, RXTSENSEERR_HWSHUTTER},
    {0x83, 0x20, RXTSENSEERR_HWDRAM},
};

struct AscCode {
  uint8_t key;
  uint8_t asc;
  int code;
};
// Matched on key and ASC together, after the bit table has dealt with key 4 and ASC 80h, 81h and
// 83h. The last entry is the one RXT_PollRemoteTrigger waits for.
constexpr AscCode kAscCodes[] = {
    {4, 0x45, RXTSENSEERR_SELECT_RESELECT_FAILURE},
    {4, 0x47, RXTSENSEERR_SCSIPARITY},
    {4, 0x54, RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE},
    {4, 0x84, RXTSENSEERR_HWFLASHWRITE},
    {5, 0x1A, RXTSENSEERR_PARAMETERLISTLENGTH},
    {5, 0x20, RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE},
    {5, 0x24, RXTSENSEERR_INVALIDFIELDINCDB},
    {5, 0x25, RXTSENSEERR_LOGICALUNITNOTSUPPORTED},
    {5, 0x26, RXTSENSEERR_PARAMETERVALUEINVALID},
    {5, 0x27, RXTSENSEERR_GAINRANGE},
    {5, 0x3D, RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE},
    {6, 0x29, RXTSENSEERR_POWERON_OR_BUSDEVICERESET},
    {0x0B, 0x43, RXTSENSEERR_MESSAGEERROR},
    {0x0B, 0x48, RXTSENSEERR_REMOTETRIGGER},
};

// The code of a key whose ASC the tables do not name.
int KeyFallback(uint8_t key) {
  switch (key) {
    case 0:
      return RXTSENSEERR_NOSENSE;
    case 4:
      return RXTSENSEERR_GENERALHWERROR;
    case 5:
      return RXTSENSEERR_ILLEGALRQST;
    case 6:
      return RXTSENSEERR_UNITATTN;
    case 0x0B:
      return RXTSENSEERR_ABORTEDCMD;
    // A key without a code of its own is returned as it is, so key 2 gives 2.
    default:
      return key;
  }
}

struct SenseName {
  int code;
  const char* name;
};
// Not every code has a name: the flash, gain range and remote trigger codes, among others, are
// absent, and RXTS_SenseErrorName returns null for them.
constexpr SenseName kSenseNames[] = {
    {RXTSENSEERR_NOSENSE, "NOSENSE_INFO"},
    {RXTSENSEERR_GENERALHWERROR, "GENERAL_HARDWARE"},
    {RXTSENSEERR_SCSIPARITY, "SCSI_PARITY"},
    {RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE, "SCSITOHOST_INTERFACEFAILURE"},
    {RXTSENSEERR_SELECT_RESELECT_FAILURE, "SELECT_RESELECT_FAILURE"},
    {RXTSENSEERR_ILLEGALRQST, "ILLEGAL_RQST"},
    {RXTSENSEERR_LOGICALUNITNOTSUPPORTED, "LOGICAL_UNIT_NOTSUPPORTED"},
    {RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE, "INVALID_BITS_INIDENTIFY"},
    {RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE, "INVALID_COMMAND_OPERATIONCODE"},
    {RXTSENSEERR_INVALIDFIELDINCDB, "INVALID_FIELDINCDB"},
    {RXTSENSEERR_PARAMETERVALUEINVALID, "PARAMETER_VALUEINVALID"},
    {RXTSENSEERR_PARAMETERLISTLENGTH, "PARAMETER_LISTLENGTH"},
    {RXTSENSEERR_UNITATTN, "UNIT_ATTN"},
    {RXTSENSEERR_POWERON_OR_BUSDEVICERESET, "POWERON_OR_BUSDEVICERESET"},
    {RXTSENSEERR_ABORTEDCMD, "ABORTED_CMD"},
    {RXTSENSEERR_MESSAGEERROR, "MESSAGE_ERROR"},
};

}  // namespace

// Hands out the live object, not a copy, so its contents change with the next RXTS_SetSenseData.
SenseData& RXTS_CurrentSenseData() {
  return g_sense;
}

void RXTS_SetSenseData(const void* sense) {
  // A null pointer leaves the previous sense in place rather than clearing it. Otherwise the
  // source must hold RXT_SENSE_LENGTH bytes.
  if (sense) std::memcpy(g_sense.bytes, sense, RXT_SENSE_LENGTH);
}

// Reads fixed-format sense, so at least 14 bytes are needed. The qualifier is optional; it
// receives the ASCQ only for the bit-coded hardware failures and 0 in all other cases.
int RXTS_DecodeSense(const uint8_t* sense, int* qualifier) {
  // The upper four bits of byte 2 are flags and must be masked off before the key is compared.
  const uint8_t key = sense[2] & 0x0F, asc = sense[12], ascq = sense[13];
  if (qualifier) *qualifier = 0;
  if (key == 0) return RXTSENSEERR_NOSENSE;
  if (key == 4 && (asc == 0x80 || asc == 0x81 || asc == 0x83)) {
    if (qualifier) *qualifier = ascq;
    // The first match wins, so the order of the table matters. ASC 83h with ASCQ 0Ah has bits 02h
    // and 08h set and gives RXTSENSEERR_HWLOOPBACK, while the qualifier still carries the full
    // 0Ah.
    for (const BitCode& b : kHardwareBits)
      if (b.asc == asc && (ascq & b.bit)) return b.code;
    return RXTSENSEERR_GENERALHWERROR;
  }
  for (const AscCode& a : kAscCodes)
    if (a.key == key && a.asc == asc) return a.code;
  return KeyFallback(key);
}

int RXTS_GetCurrentSenseError(int* qualifier) {
  return RXTS_DecodeSense(g_sense.bytes, qualifier);
}

const char* RXTS_SenseErrorName(int code) {
  for (const SenseName& s : kSenseNames)
    if (s.code == code) return s.name;
  return nullptr;
}

// Zero and codes from 10000 to 10148 are library results already and pass unchanged. Anything else
// is taken as a system code, and one without a match becomes RXTERR_UNKNOWNHRESULT. That includes
// positive success codes such as S_FALSE, so callers can treat every non-zero result as a failure.
int RXTIO_MapResult(int32_t result) {
  if (result == 0 || (result >= 10000 && result <= 10148)) return result;
  // Compared in its plain Win32 form, not as a wrapped HRESULT.
  if (result == static_cast<int32_t>(ERROR_CANCELLED)) return RXT_CANCELLED;
  if (result == E_HANDLE || result == E_INVALIDARG) return RXTERR_INVALIDPARAMETER;
  if (result == E_OUTOFMEMORY) return RXTERR_NOMEMORY;
  return RXTERR_UNKNOWNHRESULT;
}
