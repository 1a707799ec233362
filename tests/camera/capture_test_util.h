// Tests of the newer models' image side over simulated cameras: a camera looking at a scene, its
// exposures, the raw blocks read from it, and the commands it received.
#pragma once

#include <algorithm>
#include <vector>

#include "camera_test_util.h"
#include "image_test_util.h"
#include "kmvsim/scene.h"

namespace camtest {

// A uniform grey of 4000 without noise seen with unit channel gains and white-balance mode 0 (the
// calibration factors 1.25, 1, 1, 1.6) and the black level 256.
inline constexpr unsigned kGreyRed = 5256, kGreyGreen = 4256, kGreyBlue = 6656, kBlack = 256;
inline const kmvsim::Scene kGrey{kmvsim::SceneKind::kGrey, 4000, 0};

// A raw block handle, freed at the end.
struct RawBlock {
  HGLOBAL handle = nullptr;
  ~RawBlock() {
    if (handle) GlobalFree(handle);
  }
  const uint8_t* Lock() { return static_cast<const uint8_t*>(GlobalLock(handle)); }
  const RawImageHeader& Header() { return *reinterpret_cast<const RawImageHeader*>(Lock()); }
  uint16_t Sample(size_t row, size_t column) { return RXT_RawSamples16(Lock())[row * Header().pixels + column]; }
};

class ImageCameraTest : public CameraTest {
 protected:
  // One camera of the model in front of the scene, with unit channel gains in the record.
  void OpenWith(const char* model, const kmvsim::Scene& scene) {
    OpenOne(model);
    kmvsim::SetScene(Camera(), scene);
    for (float& g : handle_.calibration->channelGains) g = 1.0f;
  }
  // The capture window of a mode built and sent with an exposure start.
  void Expose(int mode = RXT_MODE_FULL) {
    ASSERT_EQ(RXT_SetCaptureMode(&handle_, mode), 0);
    ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
  }
  // The commands whose CDB starts so.
  std::vector<kmvsim::LogEntry> With(std::vector<uint8_t> prefix) const {
    std::vector<kmvsim::LogEntry> out;
    for (const kmvsim::LogEntry& e : Log())
      if (e.cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), e.cdb.begin())) out.push_back(e);
    return out;
  }
  // The camera's tone curves straight lines (the open sent the user's curve): an 8-bit sample of
  // the 14-bit level s is then ((s >> 4) + 2) >> 2.
  void StraightToneCurves() {
    uint8_t line[RXT_TONE_POINTS];
    for (uint32_t k = 0; k < RXT_TONE_POINTS; ++k) line[k] = static_cast<uint8_t>(std::min<uint32_t>(255, 4 * k));
    for (int c = 0; c < 3; ++c) ASSERT_EQ(RXT_SendToneCurve(&handle_, c, line), 0);
  }
  static uint8_t Straight(unsigned level) { return static_cast<uint8_t>(((level >> 4) + 2) >> 2); }
  size_t ImageReads() const { return With({0x28, 0, 0x00}).size(); }
  CalibrationRecord& Record() { return *handle_.calibration; }
};

}  // namespace camtest
