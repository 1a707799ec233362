// READ(10): the camera's blocks by data type code and qualifier. Identity and firmware answer in
// every mode; the rest only outside the boot code. Unknown codes: invalid field in CDB.
#include <algorithm>

#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

namespace {

std::vector<uint8_t> Text(const std::string& text, size_t size) {
  std::vector<uint8_t> b(size, 0);
  std::copy_n(text.begin(), std::min(size, text.size()), b.begin());
  return b;
}

// The 860-byte status block: all zero but the window of the selected buffer image (a test may
// give the camera one of its own: the state blob "status-block").
std::vector<uint8_t> StatusBlock(SimCamera& camera, const ModelData& d) {
  if (auto kept = camera.State().Blob("status-block")) return *kept;
  std::vector<uint8_t> b(860, 0);
  if (d.earliest) return b;
  std::vector<uint8_t> w = Block(camera, "scan-window", DefaultScanWindow(camera));
  std::copy(w.begin(), w.end(), b.begin() + (d.rawReadout ? 188 : 184));
  return b;
}

}  // namespace

Reply CmdRead10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const ModelData& d = DataOf(cam.Model());
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (f.dataType == 0x97 && f.qualifier == 0) return Prefix(Text(cam.Serial(), 20), f.length);
  if (f.dataType == 0x97 && f.qualifier == 1) {
    std::vector<uint8_t> b(4);
    PutU32(b, 0, SerialNumberValue(cam));
    return Prefix(b, f.length);
  }
  if (f.dataType == 0x89 && f.qualifier == 0) return Prefix(Text(cam.Firmware(), 6), f.length);
  if (d.bootCode) return InvalidField();

  if (f.dataType == 0x80 && f.qualifier == 0) return Prefix(StatusBlock(cam, d), f.length);
  if (f.dataType == 0x80 && f.qualifier == 1)
    return Prefix(Block(cam, "scan-window", DefaultScanWindow(cam)), f.length);
  if (f.dataType == 0x80 && f.qualifier == 6 && d.rawReadout) return Prefix(SensorGeometry(cam), f.length);
  if (f.dataType == 0x82 && f.qualifier == 0 && d.earliest)
    return Prefix(Block(cam, "exposure-block", DefaultExposureBlock()), f.length);
  if (f.dataType == 0x87 && f.qualifier == 4) return Prefix(Block(cam, "calibration", DefaultCalibration(cam)), f.length);
  if (f.dataType == 0x87 && f.qualifier == 6) return Prefix(Block(cam, "black-level", DefaultBlackLevel(cam)), f.length);
  return InvalidField();
}

}  // namespace kmvsim
