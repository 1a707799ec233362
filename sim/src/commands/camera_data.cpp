#include "commands/camera_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kmvsim/camera.h"
#include "kmvsim/scene.h"

namespace kmvsim {

namespace {

// Types 1-9 in order. The EKMV reads three lines and seven pixels beyond its 600 x 533 picture;
// the raw-readout models read up to eight lines and pixels beyond the sensor they report.
constexpr ModelData kData[] = {
    // boot   early  raw    lines pixels wLines wPixels calib gains  C0     CC     E8
    {false, true, false, 0, 0, 603, 540, 16, 0, true, true, false},         // 1 RXT
    {false, true, false, 0, 0, 603, 540, 16, 0, false, true, true},         // 2 KMV
    {false, true, false, 0, 0, 603, 540, 16, 0, true, true, false},         // 3 VKC-3000
    {false, false, false, 0, 0, 603, 540, 48, 6, false, true, true},        // 4 EKMV
    {true, false, false, 0, 0, 0, 0, 0, 0, false, false, false},            // 5 EKMV boot code
    {false, false, true, 1208, 1608, 1216, 1616, 144, 16, false, false, true},  // 6 KMV 2K
    {true, false, false, 0, 0, 0, 0, 0, 0, false, false, false},                // 7 KMV 2K boot code
    {false, false, true, 1608, 2008, 1616, 2016, 144, 16, false, false, true},  // 8 KMV 3K
    {true, false, false, 0, 0, 0, 0, 0, 0, false, false, false},                // 9 KMV 3K boot code
};

// Black level of the calibration block (12-bit scale).
constexpr uint16_t kBlackLevel = 64;

// The white-balance factors of the calibration block of types 6 and 8 (R, G1, G2, B) for modes 0
// (daylight), 1 (tungsten) and 2: the reciprocals of the sensor's colour under each lamp.
constexpr float kRawFactors[3][4] = {{1.25f, 1.0f, 1.0f, 1.6f}, {1.0f, 1.0f, 1.0f, 2.1f}, {1.1f, 1.0f, 1.0f, 1.8f}};
// Type 4 keeps no factors in the camera: the camera library's factors of its tungsten mode (its
// daylight mode has none) are the reciprocals of its sensor's colour.
constexpr double kStripeTungstenFactors[3] = {0.8, 1.0, 1.67};

}  // namespace

const ModelData& DataOf(const ModelInfo& model) {
  return kData[model.type - 1];
}

void PutFloat(std::vector<uint8_t>& b, size_t at, float v) {
  PutU32(b, at, std::bit_cast<uint32_t>(v));
}

float GetFloat(const uint8_t* p) {
  return std::bit_cast<float>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

std::vector<uint8_t> Block(SimCamera& camera, const std::string& name, const std::vector<uint8_t>& fallback) {
  return camera.State().Blob(name).value_or(fallback);
}

void StoreBlock(SimCamera& camera, const std::string& name, const std::vector<uint8_t>& bytes) {
  camera.State().SetBlob(name, bytes);
}

std::vector<uint8_t> DefaultCalibration(const SimCamera& camera) {
  const ModelData& d = DataOf(camera.Model());
  std::vector<uint8_t> b(d.calibrationSize, 0);
  if (d.earliest) {
    // Exposure constants: two words, two fields (exposure field 1000), gain mode 1.
    PutU32(b, 0, 0x100);
    PutU32(b, 4, 0x200);
    PutU16(b, 8, 16);
    PutU16(b, 10, 1000);
    b[13] = 1;
  } else if (d.calibrationSize == 48) {
    const uint8_t codes[6] = {0x33, 0x00, 0x1A, 0x00, 0x4D, 0x00};
    std::memcpy(b.data(), codes, sizeof codes);
    PutU16(b, 28, 1800);  // low sensitivity
    PutU16(b, 30, 2100);  // high sensitivity
    PutU16(b, 34, kBlackLevel);
    b[36] = 1;                // sensitivity mode
    PutFloat(b, 44, 0.5f);    // exposure threshold, s
  } else if (d.calibrationSize == 144) {
    for (int m = 0; m < 3; ++m)
      for (int c = 0; c < 4; ++c) PutFloat(b, 16 * m + 4 * c, kRawFactors[m][c]);
    PutU16(b, 68, 2400);
    PutU16(b, 70, 2600);
    PutU16(b, 74, kBlackLevel);
    b[76] = 0;
    PutFloat(b, 84, 1.0f);
    // The camera's colour matrix (rows R, G, B; columns red, two greens, blue), each row summing to 1.
    const float matrix[12] = {1.5f, -0.2f, -0.2f, -0.1f, -0.15f, 0.6f, 0.6f, -0.05f, -0.05f, -0.25f, -0.25f, 1.55f};
    for (int i = 0; i < 12; ++i) PutFloat(b, 88 + 4 * i, matrix[i]);
  }
  return b;
}

std::vector<uint8_t> DefaultExposureBlock() {
  std::vector<uint8_t> b(16, 0);
  b[4] = 2;
  return b;
}

std::vector<uint8_t> DefaultPresets() {
  std::vector<uint8_t> b(36);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) PutFloat(b, 12 * r + 4 * c, kPresetRows[r][c]);
  return b;
}

std::array<double, 3> LampColour(SimCamera& camera) {
  const ModelData& d = DataOf(camera.Model());
  const Scene scene = SceneOf(camera);
  Lamp lamp = scene.lamp;
  if (lamp == Lamp::kSceneDefault) lamp = scene.kind == SceneKind::kSpecimen ? Lamp::kTungsten : Lamp::kEqual;
  if (lamp == Lamp::kEqual) return {1, 1, 1};
  const int mode = lamp == Lamp::kDaylight ? 0 : 1;
  double factors[3] = {1, 1, 1};
  for (int c = 0; c < 3; ++c) {
    if (d.rawReadout)
      factors[c] = kRawFactors[mode][c == 0 ? 0 : c == 1 ? 1 : 3];
    else if (d.earliest)
      factors[c] = kPresetRows[mode][c];
    else if (mode == 1)
      factors[c] = kStripeTungstenFactors[c];
  }
  return {1 / factors[0], 1 / factors[1], 1 / factors[2]};
}

std::vector<uint8_t> DefaultScanWindow(const SimCamera& camera) {
  const ModelData& d = DataOf(camera.Model());
  std::vector<uint8_t> w(28, 0);
  PutU16(w, 4, d.rawReadout ? d.sensorLines : 600);
  PutU16(w, 6, d.rawReadout ? d.sensorPixels : 533);
  for (size_t at = 8; at < 16; at += 2) PutU16(w, at, 1);
  PutFloat(w, 16, 0.2f);
  w[21] = d.rawReadout ? 8 : 0;
  w[22] = 16;
  return w;
}

std::vector<uint8_t> DefaultBlackLevel(const SimCamera& camera) {
  const ModelData& d = DataOf(camera.Model());
  std::vector<uint8_t> b(4, 0);
  b[0] = 1;
  if (!d.earliest) PutU16(b, 2, kBlackLevel);
  return b;
}

std::vector<uint8_t> SensorGeometry(const SimCamera& camera) {
  const ModelData& d = DataOf(camera.Model());
  std::vector<uint8_t> g(32, 0);
  PutU16(g, 0, d.sensorLines);
  PutU16(g, 2, d.sensorPixels);
  PutU16(g, 4, 262);
  PutU16(g, 6, 6);
  PutU16(g, 8, 16383);
  PutU16(g, 10, kBlackLevel << 2);  // 14-bit scale
  return g;
}

uint32_t SerialNumberValue(SimCamera& camera) {
  std::string text = camera.State().Value("serial-number").value_or("");
  if (text.empty())
    for (char c : camera.Serial())
      if (c >= '0' && c <= '9') text += c;
  return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10));
}

Read10Fields ParseRead10(std::span<const uint8_t> cdb) {
  Read10Fields f{};
  if (cdb.size() < 10) return f;
  f.dataType = cdb[2];
  f.qualifier = GetU16(&cdb[4]);
  f.length = static_cast<uint32_t>(cdb[6]) << 16 | static_cast<uint32_t>(cdb[7]) << 8 | cdb[8];
  return f;
}

Reply Prefix(const std::vector<uint8_t>& block, uint32_t length) {
  return Reply::Data(std::vector<uint8_t>(block.begin(), block.begin() + std::min<size_t>(length, block.size())));
}

std::optional<Reply> RefuseLength(const CommandContext& ctx, uint32_t cdbLength, size_t size) {
  if (cdbLength != size) return Reply::Check(kSenseIllegalRequest, kAscParameterListLength);
  if (ctx.dataOut.size() < size) return Reply::Check(kSenseIllegalRequest, kAscParameterListLength);
  return std::nullopt;
}

std::optional<Reply> RefuseWindow(const SimCamera& camera, std::span<const uint8_t> w) {
  const ModelData& d = DataOf(camera.Model());
  const unsigned top = GetU16(&w[0]), left = GetU16(&w[2]), lines = GetU16(&w[4]), pixels = GetU16(&w[6]);
  bool ok = lines > 0 && pixels > 0 && top + lines <= d.windowLines && left + pixels <= d.windowPixels;
  for (size_t at = 8; at < 16; at += 2) ok = ok && GetU16(&w[at]) > 0;
  ok = ok && (w[22] == 8 || w[22] == 16);
  if (ok) return std::nullopt;
  return InvalidField();
}

}  // namespace kmvsim
