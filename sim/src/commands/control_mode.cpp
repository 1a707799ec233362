// C0h: control mode on (CDB byte 2 = 1) or off; a command of the earliest models RXT and VKC-3000.
#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdControlMode(CommandContext& ctx) {
  if (!DataOf(ctx.camera.Model()).controlMode) return InvalidOpcode();
  if (ctx.cdb.size() < 6 || ctx.cdb[2] > 1) return InvalidField();
  ctx.camera.State().SetValue("control-mode", ctx.cdb[2] ? "1" : "0");
  return Reply::Good();
}

}  // namespace kmvsim
