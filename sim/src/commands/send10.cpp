// SEND(10): blocks the host writes into the camera, by data type code and qualifier. Each block
// has one size (a CDB length or data phase of another size is a parameter list length error);
// windows must fit the sensor and gains must be positive numbers (invalid field in CDB and
// parameter value invalid otherwise). The camera keeps each block as it came.
#include <algorithm>
#include <cmath>
#include <string>

#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

namespace {

enum class BlockCheck { kNone, kWindow, kGains };

struct BlockKind {
  uint8_t dataType;
  uint16_t qualifier;
  size_t size;  // 0: the model's size (see SizeOf)
  const char* name;
  BlockCheck check;
};

constexpr BlockKind kBlocks[] = {
    {0x80, 0x01, 28, "scan-window", BlockCheck::kWindow},
    {0x80, 0x05, 28, "scan-window-2", BlockCheck::kWindow},
    {0x82, 0x00, 16, "exposure-block", BlockCheck::kNone},
    {0x87, 0x01, 12, "channel-gains", BlockCheck::kGains},
    {0x87, 0x02, 0, "user-gains", BlockCheck::kGains},
    {0x87, 0x06, 4, "black-level", BlockCheck::kNone},
    {0x87, 0x09, 12, "window-2-gains", BlockCheck::kGains},
    {0x87, 0x0C, 12, "multi-frame", BlockCheck::kNone},
    {0x87, 0x0D, 1, "one-shot", BlockCheck::kNone},
};

bool GainsValid(std::span<const uint8_t> data) {
  for (size_t at = 0; at + 4 <= data.size(); at += 4) {
    const float g = GetFloat(&data[at]);
    if (!std::isfinite(g) || g <= 0) return false;
  }
  return true;
}

// The six gain codes of the EKMV are bytes, not floats.
bool FloatGains(const BlockKind& k, size_t size) {
  return k.check == BlockCheck::kGains && size % 4 == 0;
}

Reply StoreChecked(CommandContext& ctx, const BlockKind& k, size_t size, uint32_t length) {
  if (size == 0) return InvalidField();
  if (auto refused = RefuseLength(ctx, length, size)) return *refused;
  std::span<const uint8_t> data = ctx.dataOut.first(size);
  if (k.check == BlockCheck::kWindow)
    if (auto refused = RefuseWindow(ctx.camera, data)) return *refused;
  if (FloatGains(k, size) && !GainsValid(data))
    return Reply::Check(kSenseIllegalRequest, kAscParameterValueInvalid);
  StoreBlock(ctx.camera, k.name, {data.begin(), data.end()});
  return Reply::Took(size);
}

}  // namespace

Reply CmdSend10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const ModelData& d = DataOf(cam.Model());
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (d.bootCode) return InvalidField();

  for (const BlockKind& k : kBlocks) {
    if (k.dataType != f.dataType || k.qualifier != f.qualifier) continue;
    if (k.dataType == 0x82 && !d.earliest) return InvalidField();
    return StoreChecked(ctx, k, k.size ? k.size : d.userGainsSize, f.length);
  }
  // Tone tables, one per channel: 65 points of 8 bits (95h) or 16 bits (96h).
  if ((f.dataType == 0x95 || f.dataType == 0x96) && f.qualifier <= 2) {
    const bool wide = f.dataType == 0x96;
    const size_t size = wide ? 130 : 65;
    if (auto refused = RefuseLength(ctx, f.length, size)) return *refused;
    StoreBlock(cam, (wide ? "tone16-" : "tone-") + std::to_string(f.qualifier),
               {ctx.dataOut.begin(), ctx.dataOut.begin() + size});
    return Reply::Took(size);
  }
  // The calibration block (exposure constants of the earliest models): a write of its first bytes.
  if (f.dataType == 0x87 && f.qualifier == 4) {
    if (f.length == 0 || f.length > d.calibrationSize || ctx.dataOut.size() < f.length)
      return Reply::Check(kSenseIllegalRequest, kAscParameterListLength);
    std::vector<uint8_t> block = Block(cam, "calibration", DefaultCalibration(cam));
    std::copy_n(ctx.dataOut.begin(), f.length, block.begin());
    StoreBlock(cam, "calibration", block);
    return Reply::Took(f.length);
  }
  return InvalidField();
}

}  // namespace kmvsim
