// The light that reaches a simulated camera's sensor and the samples it makes of it: the scene
// (kmvsim/scene.h) under one exposure, sample by sample at sensor positions, so that any window,
// step and origin reads the same picture. Pure: no camera state.
#pragma once

#include <array>
#include <cstdint>

#include "kmvsim/scene.h"

namespace kmvsim {

// What an exposure start fixed: time, the gain of each Bayer colour (0 red, 1 green of the red
// rows, 2 green of the blue rows, 3 blue) and the frame number (which the noise follows).
struct ExposureSnapshot {
  double seconds = 0.2;
  double gain[4] = {1, 1, 1, 1};
  uint32_t frame = 0;
  bool live = false;  // a live-preview frame: the view drifts a little from frame to frame
};

// The sensor's colour filter: red at even rows and even columns (R G / G B).
inline int BayerColour(int y, int x) {
  return 2 * (y & 1) + (x & 1);
}

class ImageSource {
 public:
  // `lamp`: the colour of the scene's lamp on this sensor (red, green, blue; LampColour).
  ImageSource(const Scene& scene, const std::array<double, 3>& lamp, const ExposureSnapshot& exposure,
              uint16_t blackLevel, int sensorLines, int sensorPixels);

  // The 14-bit sample of the sensor pixel at row y, column x (any position, also beyond the
  // sensor's border): black level, signal and noise, clipped at 16383.
  uint16_t Sample(int y, int x) const;
  // The sample of channel c (0 red, 1 green, 2 blue) at (y, x) with that colour's gain, as a
  // sensor under colour stripes makes it.
  uint16_t ChannelSample(int channel, int y, int x) const;
  // Relative radiance (1: the scene's level in green) of channel c (0 red, 1 green, 2 blue) at
  // (y, x), lamp included.
  double Radiance(int channel, int y, int x) const;

  static constexpr uint16_t kLargest = 16383;

 private:
  double Vignette(int y, int x) const;
  uint16_t MakeSample(int channel, int gainIndex, int y, int x) const;

  Scene scene_;
  std::array<double, 3> lamp_;
  ExposureSnapshot exposure_;
  uint16_t black_;
  double level_;
  double noise_;
  double centreY_, centreX_, radius2_;
  int wanderY_ = 0, wanderX_ = 0;  // the live view's offset in this frame
};

// The camera's 65-point tone curve (SEND 95h) over the 10-bit levels (sample >> 4), as the camera
// makes its 8-bit frames.
class ToneCurve {
 public:
  explicit ToneCurve(const uint8_t* points65);
  uint8_t Map(uint16_t sample) const { return table_[sample >> 4 & 1023]; }

 private:
  uint8_t table_[1024];
};

}  // namespace kmvsim
