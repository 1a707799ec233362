// DCh: the download mode command (byte 2): 0 arms a main-code download (boot code only), 4 a
// boot-code download (main code only), 3 switches between the two codes. Arming erases that
// code's flash; a main code that was erased and not written again keeps the camera in its boot
// code. No data phase.
#include "commands/camera_data.h"
#include "commands/firmware_work.h"
#include "kmvprotocol/firmware.h"

namespace kmvsim {

namespace {
void Arm(SimCamera& camera, FlashArea area) {
  SaveDownload(camera);
  SimCamera::DownloadWork& w = camera.Download();
  w.armed = area;
  w.image = FlashImage{};
  w.dataRecords = 0;
  w.unsavedLines = 0;
  SaveFlash(camera, area, w.image);
  if (area == FlashArea::kMain) camera.State().SetValue("main-incomplete", "1");
}
}  // namespace

Reply CmdDownloadMode(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const int type = cam.Model().type;
  if (type < 4) return InvalidOpcode();
  const bool boot = cam.RunningBootCode();
  switch (ctx.cdb[2]) {
    case kmvprotocol::kModeMainDownload:
      if (!boot) return InvalidField();
      Arm(cam, FlashArea::kMain);
      return Reply::Good();
    case kmvprotocol::kModeBootDownload:
      if (boot) return InvalidField();
      Arm(cam, FlashArea::kBoot);
      return Reply::Good();
    case kmvprotocol::kModeSwitch:
      SwitchCode(cam);
      return Reply::Good();
    default:
      return InvalidField();
  }
}

}  // namespace kmvsim
