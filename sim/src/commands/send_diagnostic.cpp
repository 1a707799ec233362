// SEND DIAGNOSTIC (1Dh): the camera's self-test (byte 1 bit 2), which it passes; no parameter list.
#include "commands/camera_data.h"

namespace kmvsim {

Reply CmdSendDiagnostic(CommandContext& ctx) {
  const bool selfTest = (ctx.cdb[1] & 0x04) != 0;
  const unsigned listLength = ctx.cdb[3] << 8 | ctx.cdb[4];
  if (!selfTest || listLength != 0) return InvalidField();
  return Reply::Good();
}

}  // namespace kmvsim
