// C6h: leave live-preview mode.
#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdLeavePreview(CommandContext& ctx) {
  if (DataOf(ctx.camera.Model()).bootCode) return InvalidOpcode();
  ctx.camera.State().SetValue("preview", "0");
  return Reply::Good();
}

}  // namespace kmvsim
