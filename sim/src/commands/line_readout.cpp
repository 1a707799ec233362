// The stripe sensors of the earlier models (type 4 and types 1-3) and the thumbnails of the image
// buffer:
// - READ 00h of type 4 (qualifier 1 from the start, 0 onwards): the frame of the current window,
//   (lines / vertical step) x (pixels / horizontal step) pixels, each an R, G, B triplet of 8-bit
//   samples (through the camera's tone curves) or of 16-bit samples (big-endian, 14 significant
//   bits), or, for a window of 8-bit samples with channel code 1-7, one grey byte of the channels
//   the code selects (1 red, 2 green, 3 blue, 4 green and blue, 5 red and blue, 6 red and green,
//   7 all);
// - READ 00h/02 of the earliest models: their 600 lines of 533 triplets of 8 bits, 1599 bytes each,
//   continuing from the last read (an exposure start or C5h starts them again).
// Line y, triplet k, colour c of a stripe sensor sees the scene at (2y, 3k + c): three narrow
// columns per triplet, each half as wide as a line is high.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "commands/camera_data.h"
#include "commands/image_state.h"
#include "commands/remote_buffer.h"
#include "image_source.h"
#include "kmvsim/camera.h"
#include "kmvsim/models.h"
#include "kmvsim/scene.h"

namespace kmvsim {

namespace {

// The largest window of type 4 (603 lines of 540 triplets) and the black level of its samples.
constexpr int kStripeLines = 603, kStripeTriplets = 540;
constexpr uint16_t kStripeBlack = 256;
constexpr int kEarliestLines = 600, kEarliestTriplets = 533;
constexpr double kExposureFieldPerSecond = 31000;  // the earliest models' exposure field: ms x 31
// How much more strongly the type 4 stripe sensor answers the light than the 2K sensors, for which
// the scenes' default levels are made. Its calibration block (low sensitivity 1800 on the 12-bit
// scale, black 64) has the host set its gains to about (4095 - 64) / 1800 = 2.24, where the 2K
// blocks (2400, quartered, with a tenth of headroom) give (4095 - 64) x 1.1 / 600 = 7.39: under the
// same lamp at the same exposure the camera makes the same picture only with 3.3 times the response.
constexpr double kTypeFourResponse = 3.3;

// The scene as the stripe sensor of this camera sees it: the default levels of the specimen and
// the white reference scaled by the sensor's response (type 4); a level a test gave stays exact.
Scene StripeScene(SimCamera& camera) {
  Scene scene = SceneOf(camera);
  const bool lit = scene.kind == SceneKind::kSpecimen || scene.kind == SceneKind::kWhiteReference;
  if (!DataOf(camera.Model()).earliest && lit && scene.level <= 0)
    scene.level = kTypeFourResponse * (scene.kind == SceneKind::kSpecimen ? kSpecimenLevel : kWhiteReferenceLevel);
  return scene;
}

struct StripeFrame {
  int top = 0, left = 0, rows = 0, cols = 0, vStep = 1, hStep = 1;
  bool deep = false;  // 16-bit samples
  uint8_t code = 0;   // channel code: 0 colour, 1-7 the channels of a grey frame
  bool Grey() const { return !deep && code >= 1 && code <= 7; }
  size_t PixelBytes() const { return Grey() ? 1 : deep ? 6 : 3; }
  size_t Bytes() const { return static_cast<size_t>(rows) * static_cast<size_t>(cols) * PixelBytes(); }
};

StripeFrame TypeFourFrame(SimCamera& camera) {
  const std::vector<uint8_t> w = Block(camera, "scan-window", DefaultScanWindow(camera));
  StripeFrame f;
  f.top = GetU16(&w[0]);
  f.left = GetU16(&w[2]);
  f.vStep = std::max(1, static_cast<int>(GetU16(&w[10])));
  f.hStep = std::max(1, static_cast<int>(GetU16(&w[14])));
  f.rows = GetU16(&w[4]) / f.vStep;
  f.cols = GetU16(&w[6]) / f.hStep;
  f.deep = w[22] == 16;
  f.code = w[21];
  return f;
}

StripeFrame EarliestFrame() {
  StripeFrame f;
  f.rows = kEarliestLines;
  f.cols = kEarliestTriplets;
  return f;
}

// Colours (bit 0 red, 1 green, 2 blue) of the channel codes 1-7.
bool Selects(uint8_t code, int channel) {
  static constexpr uint8_t kColours[8] = {7, 1, 2, 4, 6, 5, 3, 7};
  return (kColours[code & 7] >> channel & 1) != 0;
}

class StripePicture {
 public:
  explicit StripePicture(SimCamera& camera)
      : source_(StripeScene(camera), LampColour(camera), StoredExposure(camera), kStripeBlack, 2 * kStripeLines,
                3 * kStripeTriplets),
        tones_(ToneCurves(camera)) {}

  uint16_t Sample(int c, int line, int triplet) const { return source_.ChannelSample(c, 2 * line, 3 * triplet + c); }
  uint8_t Byte(int c, int line, int triplet) const { return tones_[c].Map(Sample(c, line, triplet)); }

  void Pixel(const StripeFrame& f, int row, int col, uint8_t* out) const {
    const int line = f.top + row * f.vStep, triplet = f.left + col * f.hStep;
    if (f.Grey()) {
      int sum = 0, n = 0;
      for (int c = 0; c < 3; ++c)
        if (Selects(f.code, c)) {
          sum += Byte(c, line, triplet);
          ++n;
        }
      out[0] = static_cast<uint8_t>(sum / n);
      return;
    }
    for (int c = 0; c < 3; ++c) {
      if (f.deep) {
        const uint16_t v = Sample(c, line, triplet);
        out[2 * c] = static_cast<uint8_t>(v >> 8);
        out[2 * c + 1] = static_cast<uint8_t>(v);
      } else {
        out[c] = Byte(c, line, triplet);
      }
    }
  }

 private:
  ImageSource source_;
  std::vector<ToneCurve> tones_;
};

// Bytes [from, from + count) of a frame.
std::vector<uint8_t> FrameBytes(SimCamera& camera, const StripeFrame& f, size_t from, size_t count) {
  const StripePicture picture(camera);
  std::vector<uint8_t> out(count);
  const size_t bytes = f.PixelBytes();
  uint8_t pixel[6];
  for (size_t at = from; at < from + count;) {
    const size_t index = at / bytes;
    picture.Pixel(f, static_cast<int>(index / static_cast<size_t>(f.cols)),
                  static_cast<int>(index % static_cast<size_t>(f.cols)), pixel);
    for (size_t b = at % bytes; b < bytes && at < from + count; ++b, ++at) out[at - from] = pixel[b];
  }
  return out;
}

Reply StreamRead(SimCamera& camera, const StripeFrame& f, bool restart, uint32_t length) {
  const size_t total = f.Bytes();
  size_t offset = restart ? 0
                          : static_cast<size_t>(std::strtoull(
                                camera.State().Value("readout-offset").value_or("0").c_str(), nullptr, 10));
  offset = std::min(offset, total);
  const size_t count = std::min<size_t>(length, total - offset);
  camera.State().SetValue("readout-offset", std::to_string(offset + count));
  return Reply::Data(FrameBytes(camera, f, offset, count));
}

}  // namespace

std::optional<Reply> StripeImageRead(SimCamera& camera, const Read10Fields& f) {
  const ModelData& d = DataOf(camera.Model());
  if (f.dataType != 0x00 || d.bootCode || d.rawReadout) return std::nullopt;
  if (d.earliest) {
    if (f.qualifier != 2) return std::nullopt;
    return StreamRead(camera, EarliestFrame(), false, f.length);
  }
  if (f.qualifier > 1) return std::nullopt;
  return StreamRead(camera, TypeFourFrame(camera), f.qualifier == 1, f.length);
}

std::vector<uint8_t> ThumbnailBytes(SimCamera& camera, int fy, int fx) {
  fy = std::max(1, fy);
  fx = std::max(1, fx);
  const std::vector<uint8_t> w = Block(camera, "scan-window", DefaultScanWindow(camera));
  const int top = GetU16(&w[0]), left = GetU16(&w[2]);
  const int rows = GetU16(&w[4]) / fy, cols = GetU16(&w[6]) / fx;
  std::vector<uint8_t> out(static_cast<size_t>(rows) * static_cast<size_t>(cols) * 3);
  const ModelData& d = DataOf(camera.Model());
  if (d.rawReadout) {
    // One pixel of each sampled Bayer quad, every colour through its tone curve.
    const std::vector<uint8_t> geometry = SensorGeometry(camera);
    const ImageSource source(SceneOf(camera), LampColour(camera), StoredExposure(camera), GetU16(&geometry[10]),
                             d.sensorLines, d.sensorPixels);
    const std::vector<ToneCurve> tones = ToneCurves(camera);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const int y = (top + r * fy) & ~1, x = (left + c * fx) & ~1;
        uint8_t* px = &out[(static_cast<size_t>(r) * cols + c) * 3];
        px[0] = tones[0].Map(source.Sample(y, x));
        px[1] = tones[1].Map(source.Sample(y, x + 1));
        px[2] = tones[2].Map(source.Sample(y + 1, x + 1));
      }
    return out;
  }
  const StripePicture picture(camera);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int ch = 0; ch < 3; ++ch)
        out[(static_cast<size_t>(r) * cols + c) * 3 + ch] = picture.Byte(ch, top + r * fy, left + c * fx);
  return out;
}

void StoreEarliestExposure(SimCamera& camera) {
  ExposureSnapshot s = StoredExposure(camera);
  const std::vector<uint8_t> constants = Block(camera, "calibration", DefaultCalibration(camera));
  if (constants.size() >= 12) s.seconds = GetU16(&constants[10]) / kExposureFieldPerSecond;
  // The exposure block's white-balance mode chooses the row of gains: 0 daylight, 1 tungsten,
  // 2 (and any other value) the active row.
  const std::vector<uint8_t> exposure = Block(camera, "exposure-block", DefaultExposureBlock());
  const size_t row = exposure.size() > 5 && exposure[5] < 2 ? exposure[5] : 2;
  const std::vector<uint8_t> rows = Block(camera, "wb-presets", DefaultPresets());
  if (rows.size() == 36) {
    s.gain[0] = GetFloat(&rows[12 * row]);
    s.gain[1] = s.gain[2] = GetFloat(&rows[12 * row + 4]);
    s.gain[3] = GetFloat(&rows[12 * row + 8]);
  } else {
    std::fill(s.gain, s.gain + 4, 1.0);
  }
  s.live = false;
  StoreExposure(camera, s);
}

}  // namespace kmvsim
