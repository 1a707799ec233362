// C2h opens the 48-byte flash calibration block for READ/SEND 87h/04 (see firmware_read_send.cpp);
// C9h writes what was sent into the flash and closes it. Main code only; no data phase.
#include "commands/camera_data.h"
#include "commands/firmware_work.h"

namespace kmvsim {

Reply CmdOpenFlashCalibration(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  if (cam.Model().type < 4 || cam.RunningBootCode()) return InvalidOpcode();
  cam.Download().calibration = FlashCalibration(cam);
  return Reply::Good();
}

Reply CmdWriteFlashCalibration(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  if (cam.Model().type < 4 || cam.RunningBootCode()) return InvalidOpcode();
  auto& block = cam.Download().calibration;
  if (!block) return Reply::Check(kSenseIllegalRequest, kAscSequenceError);
  cam.State().SetBlob("flash-calibration", *block);
  block.reset();
  return Reply::Good();
}

}  // namespace kmvsim
