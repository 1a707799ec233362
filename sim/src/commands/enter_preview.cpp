// CBh: enter live-preview mode (CDB byte 2 must be 0).
#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdEnterPreview(CommandContext& ctx) {
  if (DataOf(ctx.camera.Model()).bootCode) return InvalidOpcode();
  if (ctx.cdb.size() < 6 || ctx.cdb[2] != 0) return InvalidField();
  ctx.camera.State().SetValue("preview", "1");
  return Reply::Good();
}

}  // namespace kmvsim
