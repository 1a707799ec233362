#include "image_source.h"

#include <algorithm>
#include <cmath>

namespace kmvsim {

namespace {

constexpr double kReferenceExposure = 0.2;  // seconds at which a scene shows its level

uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// A fixed pseudo-random value in [0, 1) of three numbers.
double Hash01(uint32_t a, uint32_t b, uint32_t c) {
  return Mix(a * 0x9E3779B1u ^ Mix(b * 0x85EBCA77u ^ Mix(c + 0x27D4EB2Fu))) / 4294967296.0;
}

// Stain densities of the specimen at a point: eosin (pink), haematoxylin (blue-purple) and the
// neutral grey of the resolution target's bars.
struct Stain {
  double eosin = 0, haem = 0, neutral = 0;
};

constexpr int kCellPitch = 140;

// Cells on a jittered grid, each with a nucleus of fine chromatin detail.
void AddCell(int y, int x, Stain* s) {
  const int gy = y >= 0 ? y / kCellPitch : -((-y - 1) / kCellPitch) - 1;
  const int gx = x >= 0 ? x / kCellPitch : -((-x - 1) / kCellPitch) - 1;
  const uint32_t uy = static_cast<uint32_t>(gy), ux = static_cast<uint32_t>(gx);
  const double cy = gy * kCellPitch + kCellPitch / 2 + (Hash01(uy, ux, 1) - 0.5) * 20;
  const double cx = gx * kCellPitch + kCellPitch / 2 + (Hash01(uy, ux, 2) - 0.5) * 20;
  const double ry = 34 + 15 * Hash01(uy, ux, 3), rx = 40 + 15 * Hash01(uy, ux, 4);
  const double dy = (y - cy) / ry, dx = (x - cx) / rx;
  const double r2 = dx * dx + dy * dy;
  if (r2 >= 1) return;
  s->eosin += 0.55 * (1 - 0.3 * r2);
  if (r2 < 0.16) s->haem += 1.0 + 0.35 * std::sin(1.3 * x) * std::sin(1.1 * y);
}

// A resolution target near the top left: groups of dark bars of periods 2 to 16 pixels, upright
// bars above, lying bars below.
void AddTarget(int y, int x, Stain* s) {
  constexpr int kTop = 64, kLeft = 64, kBand = 100, kGap = 16;
  constexpr int kPeriods[] = {2, 3, 4, 6, 8, 12, 16};
  if (y < kTop || y >= kTop + 2 * kBand + kGap || x < kLeft) return;
  const bool upright = y < kTop + kBand;
  if (!upright && y < kTop + kBand + kGap) return;
  int start = kLeft;
  for (int p : kPeriods) {
    const int width = 8 * p;
    if (x < start + width) {
      const int along = upright ? x - start : y - (kTop + kBand + kGap);
      if (along % p < (p + 1) / 2) s->neutral += 1.6;
      return;
    }
    start += width + kGap;
  }
}

Stain SpecimenAt(int y, int x) {
  Stain s;
  // Fibres of connective tissue at a middle scale.
  s.eosin += 0.18 * (0.5 + 0.5 * std::sin(0.045 * x + 0.02 * y + 2 * std::sin(0.006 * y)));
  AddCell(y, x, &s);
  AddTarget(y, x, &s);
  return s;
}

// Absorbance of the stains per channel.
constexpr double kEosin[3] = {0.05, 1.0, 0.35};
constexpr double kHaem[3] = {0.8, 0.9, 0.25};

}  // namespace

ImageSource::ImageSource(const Scene& scene, const std::array<double, 3>& lamp, const ExposureSnapshot& exposure,
                         uint16_t blackLevel, int sensorLines, int sensorPixels)
    : scene_(scene), lamp_(lamp), exposure_(exposure), black_(blackLevel) {
  const bool specimen = scene.kind == SceneKind::kSpecimen;
  level_ = scene.level > 0 ? scene.level : specimen ? kSpecimenLevel : kWhiteReferenceLevel;
  noise_ = scene.noise >= 0 ? scene.noise : specimen ? kSpecimenNoise : 0;
  centreY_ = sensorLines / 2.0;
  centreX_ = sensorPixels / 2.0;
  radius2_ = std::max(1.0, centreY_ * centreY_ + centreX_ * centreX_);
  // A live view wanders a few pixels around its place, so that each frame differs a little.
  if (exposure_.live) {
    wanderY_ = static_cast<int>(std::lround(3 * std::sin(exposure_.frame * 0.13 + 1)));
    wanderX_ = static_cast<int>(std::lround(4 * std::sin(exposure_.frame * 0.21)));
  }
}

double ImageSource::Vignette(int y, int x) const {
  const double dy = y - centreY_, dx = x - centreX_;
  return 1 - kVignetting * (dy * dy + dx * dx) / radius2_;
}

double ImageSource::Radiance(int channel, int y, int x) const {
  switch (scene_.kind) {
    case SceneKind::kGrey:
      return lamp_[channel];
    case SceneKind::kTooBright:
      return 1000;
    case SceneKind::kTooDark:
      return 0;
    case SceneKind::kWhiteReference:
      return lamp_[channel] * Vignette(y, x);
    case SceneKind::kSpecimen:
      break;
  }
  const Stain s = SpecimenAt(y, x);
  return lamp_[channel] * Vignette(y, x) *
         std::exp(-(kEosin[channel] * s.eosin + kHaem[channel] * s.haem + s.neutral));
}

uint16_t ImageSource::Sample(int y, int x) const {
  const int colour = BayerColour(y, x);
  return MakeSample(colour == 0 ? 0 : colour == 3 ? 2 : 1, colour, y, x);
}

uint16_t ImageSource::ChannelSample(int channel, int y, int x) const {
  return MakeSample(channel, channel == 0 ? 0 : channel == 2 ? 3 : 1, y, x);
}

uint16_t ImageSource::MakeSample(int channel, int gainIndex, int y, int x) const {
  double v = black_ + Radiance(channel, y + wanderY_, x + wanderX_) * level_ *
                          (exposure_.seconds / kReferenceExposure) * exposure_.gain[gainIndex];
  if (noise_ > 0) {
    const uint32_t uy = static_cast<uint32_t>(y), ux = static_cast<uint32_t>(x);
    v += noise_ * (Hash01(uy, ux, exposure_.frame * 2 + 11) + Hash01(uy, ux, exposure_.frame * 2 + 12) - 1);
  }
  return static_cast<uint16_t>(std::clamp(std::round(v), 0.0, static_cast<double>(kLargest)));
}

ToneCurve::ToneCurve(const uint8_t* t) {
  // 64 segments of 16 levels between the points times 4, the last one ending on level 1023.
  int a[1024];
  for (int k = 0; k < 64; ++k) a[16 * k] = 4 * t[k];
  a[1023] = 4 * t[64];
  for (int k = 0; k < 63; ++k)
    for (int e = 1; e < 16; ++e) a[16 * k + e] = a[16 * k] + (a[16 * k + 16] - a[16 * k]) * e / 16;
  for (int e = 1; e < 15; ++e) a[1008 + e] = a[1008] + (a[1023] - a[1008]) * e / 15;
  for (int i = 0; i < 1024; ++i) table_[i] = static_cast<uint8_t>(std::min(255, (a[i] + 2) >> 2));
}

}  // namespace kmvsim
