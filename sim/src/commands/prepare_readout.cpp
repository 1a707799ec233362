// C5h: prepare the readout of the image data that follow.
#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdPrepareReadout(CommandContext& ctx) {
  if (DataOf(ctx.camera.Model()).bootCode) return InvalidOpcode();
  return Reply::Good();
}

}  // namespace kmvsim
