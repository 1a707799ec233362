// E8h (12-byte CDB): the shutter command of the cleaning tool, parameters in CDB bytes 2 and 3.
// The camera keeps the parameters of the last one (state value "shutter", "p1,p2"). Types 2, 4,
// 6 and 8.
#include <string>

#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdShutter(CommandContext& ctx) {
  if (!DataOf(ctx.camera.Model()).shutter) return InvalidOpcode();
  if (ctx.cdb.size() != 12) return InvalidField();
  ctx.camera.State().SetValue("shutter", std::to_string(ctx.cdb[2]) + "," + std::to_string(ctx.cdb[3]));
  return Reply::Good();
}

}  // namespace kmvsim
