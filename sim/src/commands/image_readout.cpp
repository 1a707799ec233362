// The image side of the camera's READ(10), SEND(10) and exposure start:
// - C1h fixes the exposure (time, gains by the window's white-balance mode) and stores an image;
// - READ 00h (types 6, 8): the frame of the stored window in chunks, qualifier 1 from its start and
//   0 onwards: 16-bit samples big-endian, lines x pixels (steps not applied); 8-bit frames decimated
//   by the window's steps, raw Bayer samples (channel code 8) or grey, through the camera's tone
//   curve (SEND 95h per colour);
// - READ/SEND 87h/0Ah (types 1-3): the white-balance rows.
// The image buffer, remote capture, thumbnails and the earlier models' lines are in front of these
// (remote_buffer.cpp, line_readout.cpp). Everything else goes on to the camera's other blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/camera_data.h"
#include "commands/image_state.h"
#include "image_source.h"
#include "kmv/numbers.h"
#include "kmvsim/camera.h"
#include "kmvsim/models.h"
#include "kmvsim/scene.h"

namespace kmvsim {

namespace {

struct Window {
  int top, left, lines, pixels, vStep, hStep;
  float exposure;
  uint8_t wbMode, channelCode, bits;
};

Window StoredWindow(SimCamera& camera) {
  const std::vector<uint8_t> b = Block(camera, "scan-window", DefaultScanWindow(camera));
  Window w;
  w.top = GetU16(&b[0]);
  w.left = GetU16(&b[2]);
  w.lines = GetU16(&b[4]);
  w.pixels = GetU16(&b[6]);
  w.vStep = std::max(1, static_cast<int>(GetU16(&b[10])));
  w.hStep = std::max(1, static_cast<int>(GetU16(&b[14])));
  w.exposure = GetFloat(&b[16]);
  w.wbMode = b[20];
  w.channelCode = b[21];
  w.bits = b[22];
  return w;
}

std::vector<uint8_t> StraightTone() {
  std::vector<uint8_t> t(65);
  for (int k = 0; k < 65; ++k) t[k] = static_cast<uint8_t>(std::min(255, 4 * k));
  return t;
}

}  // namespace

// Gains of the four Bayer colours: the channel gain (R, G, B) times the white-balance factor of the
// window's mode (the calibration block's rows, or the user gains of mode 3).
ExposureSnapshot WindowExposure(SimCamera& camera, const std::vector<uint8_t>& window, const std::string& gains) {
  ExposureSnapshot s;
  s.seconds = GetFloat(&window[16]);
  const uint8_t wbMode = window[20];
  float channel[3] = {1, 1, 1}, factor[4] = {1, 1, 1, 1};
  if (auto g = camera.State().Blob(gains); g && g->size() == 12)
    for (int c = 0; c < 3; ++c) channel[c] = GetFloat(&(*g)[4 * c]);
  if (wbMode == 3) {
    if (auto u = camera.State().Blob("user-gains"); u && u->size() == 16)
      for (int q = 0; q < 4; ++q) factor[q] = GetFloat(&(*u)[4 * q]);
  } else if (wbMode < 3 && DataOf(camera.Model()).rawReadout) {  // type 4's block holds gain codes
    const std::vector<uint8_t> cal = Block(camera, "calibration", DefaultCalibration(camera));
    if (cal.size() >= 48)
      for (int q = 0; q < 4; ++q) factor[q] = GetFloat(&cal[16 * wbMode + 4 * q]);
  }
  for (int q = 0; q < 4; ++q) s.gain[q] = channel[q == 0 ? 0 : q == 3 ? 2 : 1] * factor[q];
  return s;
}

void StoreExposure(SimCamera& camera, const ExposureSnapshot& s) {
  // Text of the state, which other processes read: independent of the locale.
  std::string text = kmv::FormatGeneral(s.seconds, 9);
  for (double g : s.gain) text += " " + kmv::FormatGeneral(g, 9);
  camera.State().SetValue("frame-exposure", text);
  camera.State().SetValue("frame-number", std::to_string(s.frame));
}

ExposureSnapshot StoredExposure(SimCamera& camera) {
  ExposureSnapshot s;
  const auto text = camera.State().Value("frame-exposure");
  double values[5];
  if (text && kmv::ScanReals(*text, values, 5) == 5) {
    s.seconds = values[0];
    std::copy(values + 1, values + 5, s.gain);
  } else {
    s = WindowExposure(camera, Block(camera, "scan-window", DefaultScanWindow(camera)), "channel-gains");
  }
  s.frame =
      static_cast<uint32_t>(std::strtoul(camera.State().Value("frame-number").value_or("0").c_str(), nullptr, 10));
  s.live = camera.State().Value("preview").value_or("0") == "1";
  return s;
}

std::vector<ToneCurve> ToneCurves(SimCamera& camera) {
  std::vector<ToneCurve> tones;
  for (int c = 0; c < 3; ++c) tones.emplace_back(Block(camera, "tone-" + std::to_string(c), StraightTone()).data());
  return tones;
}

namespace {

int StateInt(SimCamera& camera, const char* key) {
  return std::atoi(camera.State().Value(key).value_or("0").c_str());
}

enum class FrameKind { kRaw16, kRaw8, kGrey8 };

struct Frame {
  FrameKind kind;
  Window window;
  size_t lines, pixels;
  size_t SampleBytes() const { return kind == FrameKind::kRaw16 ? 2 : 1; }
  size_t Bytes() const { return lines * pixels * SampleBytes(); }
};

Frame FrameOf(const Window& w) {
  Frame f{FrameKind::kRaw16, w, static_cast<size_t>(w.lines), static_cast<size_t>(w.pixels)};
  if (w.bits == 16) return f;
  f.kind = w.channelCode == 8 ? FrameKind::kRaw8 : FrameKind::kGrey8;
  f.lines = static_cast<size_t>(w.lines / w.vStep);
  f.pixels = static_cast<size_t>(w.pixels / w.hStep);
  return f;
}

// Bytes [from, from + count) of the frame.
std::vector<uint8_t> FrameBytes(SimCamera& camera, const Frame& f, size_t from, size_t count) {
  const ModelData& d = DataOf(camera.Model());
  const std::vector<uint8_t> geometry = SensorGeometry(camera);
  const ImageSource source(SceneOf(camera), LampColour(camera), StoredExposure(camera), GetU16(&geometry[10]),
                           d.sensorLines, d.sensorPixels);
  const std::vector<ToneCurve> tones = ToneCurves(camera);

  std::vector<uint8_t> out(count);
  const size_t bytes = f.SampleBytes();
  for (size_t at = from; at < from + count;) {
    const size_t sample = at / bytes, row = sample / f.pixels, col = sample % f.pixels;
    const Window& w = f.window;
    uint8_t encoded[2];
    if (f.kind == FrameKind::kRaw16) {
      const uint16_t v = source.Sample(w.top + static_cast<int>(row), w.left + static_cast<int>(col));
      encoded[0] = static_cast<uint8_t>(v >> 8);
      encoded[1] = static_cast<uint8_t>(v);
    } else {
      const int y = w.top + static_cast<int>(row) * w.vStep, x = w.left + static_cast<int>(col) * w.hStep;
      if (f.kind == FrameKind::kRaw8) {
        const int colour = BayerColour(y, x);
        encoded[0] = tones[colour == 0 ? 0 : colour == 3 ? 2 : 1].Map(source.Sample(y, x));
      } else {
        const int qy = y & ~1, qx = x & ~1;
        const int sum = source.Sample(qy, qx) + source.Sample(qy, qx + 1) + source.Sample(qy + 1, qx) +
                        source.Sample(qy + 1, qx + 1);
        encoded[0] = tones[1].Map(static_cast<uint16_t>(sum / 4));
      }
    }
    for (size_t b = at % bytes; b < bytes && at < from + count; ++b, ++at) out[at - from] = encoded[b];
  }
  return out;
}

Reply ImageData(SimCamera& camera, const Read10Fields& f) {
  if (f.qualifier > 1) return InvalidField();
  const Frame frame = FrameOf(StoredWindow(camera));
  const size_t total = frame.Bytes();
  size_t offset = f.qualifier == 1 ? 0
                                   : static_cast<size_t>(std::strtoull(
                                         camera.State().Value("readout-offset").value_or("0").c_str(), nullptr, 10));
  offset = std::min(offset, total);
  const size_t count = std::min<size_t>(f.length, total - offset);
  camera.State().SetValue("readout-offset", std::to_string(offset + count));
  return Reply::Data(FrameBytes(camera, frame, offset, count));
}

}  // namespace

Reply CmdImageRead10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const ModelData& d = DataOf(cam.Model());
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (d.rawReadout && f.dataType == 0x00) return ImageData(cam, f);
  if (d.earliest && f.dataType == 0x87 && f.qualifier == 0x0A)
    return Prefix(Block(cam, "wb-presets", DefaultPresets()), f.length);
  return CmdFirmwareRead10(ctx);
}

Reply CmdImageSend10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (DataOf(cam.Model()).earliest && f.dataType == 0x87 && f.qualifier == 0x0A) {
    if (auto refused = RefuseLength(ctx, f.length, 36)) return *refused;
    StoreBlock(cam, "wb-presets", {ctx.dataOut.begin(), ctx.dataOut.begin() + 36});
    return Reply::Took(36);
  }
  return CmdFirmwareSend10(ctx);
}

Reply CmdImageStartExposure(CommandContext& ctx) {
  Reply r = CmdStartExposure(ctx);
  if (r.status != kStatusGood) return r;
  SimCamera& cam = ctx.camera;
  ExposureSnapshot s = WindowExposure(cam, Block(cam, "scan-window", DefaultScanWindow(cam)), "channel-gains");
  s.frame = static_cast<uint32_t>(StateInt(cam, "exposures"));
  StoreExposure(cam, s);
  return r;
}

}  // namespace kmvsim
