/*
 * Turns the three status values of a finished ASPI request into one RodEzStatus. AspiMapStatus
 * stores the raw values, settles the cases that depend on opcode and product, and passes what
 * remains to the one table in AspiMapCode. The order of its tests matters, because an earlier
 * return hides the later ones.
 */
#include "aspi_status.h"

namespace rodez {

RodEzStatus AspiMapCode(unsigned v) {
  if (RodEzIsComponentStatus(v)) return static_cast<RodEzStatus>(v);
  switch (v) {
    case 0x00:
      return 0;
    case 0x02:
      return scERR_ABORT;
    case 0x03:
      return scERR_ABORT_FAILED;
    case 0x04:
      return scERR_COMPLETED;
    case 0x08:
      return scERR_BUSY;
    case 0x09:
      return scERR_TIMEOUT_WAIT;
    case 0x0A:
      return scERR_TIMEOUT_SEL;
    case 0x0B:
      return scERR_TIMEOUT_CMD;
    case 0x0D:
      return scERR_MESSAGE_REJECT;
    case 0x0E:
      return scERR_BUS_RESET;
    case 0x0F:
      return scERR_PARITY;
    case 0x10:
      return scERR_REQUEST_SENSE;
    case 0x11:
      return scERR_TIMEOUT_SEL;
    case 0x12:
      return scERR_DATA_TRANSFER;
    case 0x13:
      return scERR_BUS_FREE;
    case 0x14:
      return scERR_PHASE;
    case 0x45:
      return scERR_NT_TIMEOUT;
    case 0x80:
      return scERR_BAD_COMMAND;
    case 0x81:
      return scERR_BAD_ADAPTER;
    case 0x82:
      return scERR_NOT_FOUND;
    case 0xE0:
      return scERR_BAD_PARAM;
    case 0xE4:
      return scERR_ASPI_INIT;
    case 0xE5:
      return scERR_BUSY;
    case 0xE6:
      return scERR_TRANSFER_REFUSED;
    default:
      return scERR_ASPI_UNKNOWN;
  }
}

RodEzStatus AspiMapStatus(uint8_t opcode, unsigned aspi, unsigned target, unsigned host, bool special,
                          AspiLastStatus* last) {
  constexpr unsigned kComp = 1, kErr = 4, kPending = 0;
  // The values 1, 0, 0 leave *last alone, so an earlier failure stays readable after later
  // successes.
  if (!(aspi == kComp && target == 0 && host == 0) && last) {
    last->aspi = static_cast<uint16_t>(aspi);
    last->target = static_cast<uint16_t>(target);
    last->host = static_cast<uint16_t>(host);
  }
  if (special) {
    if (target == 3) return scERR_DEVICE_STATUS;
    if (aspi == kErr && target == 0 && host == 0 &&
        (opcode == 0xE0 || opcode == 0xE1 || opcode == 0xE4 || opcode == 0xF0))
      return 0;
    if (aspi == kErr && target == 0xFF && host == 0) return 0;
  } else {
    if (aspi == kErr && target == 0 && host == 0) return 0;
    // Must come before the general pending rule below, which would give scERR_COMPLETED for the
    // same values.
    if (aspi == kPending && target == 0 && host == 0 && opcode == 0x12) return scERR_NOT_FOUND;
  }
  if (target == 2) return scERR_CHECK_CONDITION;
  if (aspi == kErr) {
    // Target 0xFF defers to a host code: target 0xFF with host 0x11 gives scERR_TIMEOUT_SEL, while
    // target 8 with host 0x11 gives scERR_BUSY.
    if (target != 0) return AspiMapCode(target == 0xFF && host != 0 ? host : target);
    if (host != 0) return AspiMapCode(host);
  }
  if (aspi == kComp) return target == 0 ? 0 : AspiMapCode(target);
  if (aspi == kPending) return AspiMapCode(4);
  // An aspi value of 4 gets here only under the special rules, with both other values zero and an
  // opcode not listed above.
  return AspiMapCode(aspi);
}

}  // namespace rodez
