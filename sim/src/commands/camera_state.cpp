// CCh: the 20-byte camera state block: byte 0 the control-mode flag, bytes 1-2 the camera's status
// word (big-endian, 0102h), the rest zero; the allocation length is CDB byte 4. Types 1-4.
#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdCameraState(CommandContext& ctx) {
  if (!DataOf(ctx.camera.Model()).cameraState) return InvalidOpcode();
  if (ctx.cdb.size() < 6) return InvalidField();
  std::vector<uint8_t> b(20, 0);
  b[0] = ctx.camera.State().Value("control-mode").value_or("0") == "1" ? 1 : 0;
  PutU16(b, 1, 0x0102);
  return Prefix(b, ctx.cdb[4]);
}

}  // namespace kmvsim
