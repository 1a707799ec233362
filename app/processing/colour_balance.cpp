// Levels analysis, colour balance arithmetic, tone curves and slider mappings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kmv2/capture_processing.h"

namespace {

// Rows of the matrix that takes display values to the exposure balance of WhiteToStops.
constexpr float kWhiteMatrix[3][3] = {
    {0.386328f, 0.191475f, 0.422197f},
    {-0.025798f, 0.771445f, 0.254353f},
    {-0.085139f, 0.268203f, 0.816937f},
};
constexpr float kInverseGamma = 0.45454544f;  // 1 / 2.2 in single precision
constexpr float kByteScale = 0.003921569f;    // 1 / 255

// Low byte first, read bytewise so the address need not be aligned.
inline unsigned Word(const uint8_t* p) {
  return static_cast<unsigned>(p[0] | (p[1] << 8));
}

int ClampInt(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

void ComputeLevelsAnalysis(LevelsAnalysis* a, const ipRxtSource& source) {
  std::memset(a, 0, sizeof *a);
  const size_t width = source.width, height = source.height;
  const auto* bits = static_cast<const uint8_t*>(source.pixels);
  // The high byte of the code is 1 for the grey formats 264 and 270, and 3 for 792.
  const bool grey = (source.code >> 8) == 1;
  // Rows as the application's images hold them: padded to four bytes.
  const unsigned bitCount = source.code == 270 ? 16 : (grey ? 8 : 24);
  const size_t stride = RXT_DibStride(bitCount, static_cast<long>(width));
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + y * stride;
    for (size_t x = 0; x < width; ++x) {
      if (grey) {
        // One sample per pixel: it is every channel's level.
        const unsigned v = bitCount == 16 ? Word(row + 2 * x) >> 8 : row[x];
        for (int c = 0; c < 3; ++c) ++a->histogram[c][v];
      } else {
        for (int c = 0; c < 3; ++c) ++a->histogram[c][row[3 * x + c]];
      }
    }
  }
  // 0.3 percent of the pixels, so a few stray ones do not set a point: about 3000 in an image of
  // 1000 by 1000. Below 334 pixels it is 0, and the points become 255 and 0.
  const long threshold = static_cast<long>(3.0 * static_cast<double>(width) * static_cast<double>(height) * 0.001);
  for (int c = 0; c < 3; ++c) {
    const int* h = a->histogram[c];
    // The white point stays at 65 if too few pixels are brighter than that.
    int white = 65;
    long sum = 0;
    for (int v = 255; v > 65; --v) {
      sum += h[v];
      if (sum >= threshold) {
        white = v;
        break;
      }
    }
    int black = 0;
    sum = 0;
    for (int i = 0; i < white; ++i) {
      sum += h[i];
      if (sum >= threshold) {
        // The black point is placed at 0.6 of the level found, so level 50 gives 30. If the
        // threshold is not reached below white, it stays 0.
        black = ClampInt(static_cast<int>(0.6 * i), 0, 255);
        break;
      }
    }
    a->whitePoint[c] = white;
    a->blackPoint[c] = black;
  }
  // Counted in B, G, R order: the points are kept as R, G, B.
  std::swap(a->whitePoint[0], a->whitePoint[2]);
  std::swap(a->blackPoint[0], a->blackPoint[2]);
  a->colorCast = HasColorCast(*a);
}

// Adds the spread of the white points to that of the black points: whites 250, 240, 235 and blacks
// 10, 8, 5 give 15 + 5 = 20, just enough for a cast. Grey images have equal channels and give 0.
int HasColorCast(const LevelsAnalysis& a) {
  auto spread = [](const int* p) { return *std::max_element(p, p + 3) - *std::min_element(p, p + 3); };
  return spread(a.whitePoint) + spread(a.blackPoint) >= 20 ? 1 : 0;
}

// Moves the black point to 0 while 255 stays at 255. From gain 1 and offset 0, a black point of 51
// gives b = 0.8, gain 1.25 and offset -63.75. Flag 2 first replaces the three black points by
// their mean.
void BlackPointsToOffsetGain(LevelsAnalysis* a, ToneInputs* values, int flags) {
  if (flags & 2) {
    const int mean =
        static_cast<int>(0.33333334f * static_cast<float>(a->blackPoint[0] + a->blackPoint[1] + a->blackPoint[2]));
    a->blackPoint[0] = a->blackPoint[1] = a->blackPoint[2] = mean;
  }
  for (int c = 0; c < 3; ++c) {
    // A black point of 255 would make b zero. ComputeLevelsAnalysis stays well below that because
    // of its factor of 0.6.
    const float k = static_cast<float>(a->blackPoint[c]) / 255.0f;
    const float b = 1.0f - k;
    values->gain[c] = std::clamp(values->gain[c] / b, 0.1f, 10.0f);
    values->offset[c] = 255.0f - (255.0f - values->offset[c]) / b;
  }
}

// Reads the gain and offset left by BlackPointsToOffsetGain, so it must run after it. With gain 1
// and offset 0, a white point of 204 gives a gain of 1.25.
void WhitePointsToGain(LevelsAnalysis* a, ToneInputs* values, int flags) {
  double s[3];
  for (int c = 0; c < 3; ++c) {
    a->whitePoint[c] = ClampInt(a->whitePoint[c], 50, 255);
    const double offset = values->offset[c];
    s[c] = std::clamp((255.0 - offset) * values->gain[c] / (a->whitePoint[c] - offset), 0.1, 10.0);
  }
  if (flags & 2) {
    // Takes the old gain out, averages what this step adds, and applies that one factor to all
    // channels. The old gains are therefore overwritten only afterwards.
    for (int c = 0; c < 3; ++c) s[c] /= values->gain[c];
    const double mean = (s[0] + s[1] + s[2]) / 3.0;
    for (int c = 0; c < 3; ++c) s[c] = mean * values->gain[c];
  }
  for (int c = 0; c < 3; ++c) values->gain[c] = static_cast<float>(s[c]);
}

// The cast is judged on the points as measured, before the flags average anything, so the result
// does not depend on the flags.
int AnalyzeLevels(const ipRxtSource& source, ToneInputs* values, int flags, LevelsAnalysis* analysis) {
  ResetToneInputs(values);
  ComputeLevelsAnalysis(analysis, source);
  BlackPointsToOffsetGain(analysis, values, flags);
  WhitePointsToGain(analysis, values, flags);
  return analysis->colorCast;
}

// Gives the exposure change for a colour, with k choosing one matrix row or, outside 0 to 2, the
// mean of all three. White gives about 0 because each row adds up to 1, and darker colours give
// positive stops.
float WhiteToStops(const int colour[3], int k) {
  float a[3];
  for (int c = 0; c < 3; ++c)
    a[c] = std::pow(static_cast<float>(std::clamp(colour[c], 0, 255)) * kByteScale, kInverseGamma);
  auto row = [&a](int r) { return kWhiteMatrix[r][0] * a[0] + kWhiteMatrix[r][1] * a[1] + kWhiteMatrix[r][2] * a[2]; };
  float f;
  if (k >= 0 && k < 3) {
    f = row(k);
  } else {
    const float r0 = row(0), r1 = row(1), r2 = row(2);
    f = 0.33333334f * (r0 + r1 + r2);
  }
  // A black or saturated primary gives zero or less (an eye dropper on a pure colour): it counts
  // as the darkest level a channel can hold, so the result stays a finite number of stops.
  static const float kDarkest = std::pow(kByteScale, kInverseGamma);
  // This limits the result to about 9.6 stops.
  if (!(f >= kDarkest)) f = kDarkest;
  // 3.321928 turns the base 10 logarithm into base 2, so halving f adds 2.64.
  return -std::log10(f) * 3.321928f * 2.64f;
}

void BuildToneCurves(float curves[3][256], const ToneInputs& inputs, const float lut[3][256]) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) {
      const double t = std::pow(i * (1.0 / 255.0), 1.0 / inputs.gamma[c]) * (inputs.gain[c] * 255.0) + inputs.offset[c];
      // Levels at or below zero take the first table entry; written as a negated test, it catches
      // a NaN as well.
      if (!(t > 0.005)) {
        curves[c][i] = lut[c][0];
      } else if (t >= 255) {
        curves[c][i] = lut[c][255];
      } else {
        // t is below 255 here, so j + 1 stays inside the table. For t = 100.25 the result lies a
        // quarter of the way from entry 100 to entry 101.
        const int j = static_cast<int>(t);
        curves[c][i] = static_cast<float>(lut[c][j] + (lut[c][j + 1] - lut[c][j]) * (t - j));
      }
    }
  }
}

// Brightness 0, 50, 100 means -2, 0, +2 stops, and colour runs from -1.33 to +1.33. An index of -1
// leaves that part out. The old stop is overwritten, not added to.
void SliderToStops(int brightness, float stops[3], int channel, int colour) {
  if (channel < 0 || channel > 2) return;
  const float b = brightness == -1 ? 0.0f : 0.04f * static_cast<float>(brightness) - 2.0f;
  const float c = colour == -1 ? 0.0f : 0.0266f * static_cast<float>(colour) - 1.33f;
  stops[channel] = b + c;
}

// Reverses the brightness scale using the mean of the channels: 1 stop gives 75. Fractions are cut
// off, not rounded.
int StopsToBrightnessSlider(const float stops[3]) {
  const float mean = (stops[0] + stops[1] + stops[2]) / 3.0f;
  return ClampInt(static_cast<int>((mean + 2.0f) * 25.0f), 0, 100);
}

// The factor is 50 / 1.33. Stops beyond the slider's range are held at its ends, so 2 gives 100.
int StopsToColorSlider(float stop) {
  return ClampInt(static_cast<int>((stop + 1.33f) * 37.593983f), 0, 100);
}

// Index 0, 50, 100 gives offsets -100, 0, +100, and ToneOffsetToSlider reverses this.
void SliderToToneOffset(int index, ToneInputs* inputs) {
  for (float& o : inputs->offset) o = static_cast<float>(2 * index - 100);
}

int ToneOffsetToSlider(const float offsets[3]) {
  const float mean = (offsets[0] + offsets[1] + offsets[2]) / 3.0f;
  return ClampInt(static_cast<int>((mean + 100.0f) * 0.5f), 0, 100);
}

// The two halves have different steps and meet at 1.0: index 0 gives 0.5, 49 gives 0.99 and 100
// gives 2.5.
void SliderToToneGamma(int index, ToneInputs* inputs) {
  float gamma;
  if (index < 50)
    gamma = 0.5f + 0.01f * static_cast<float>(index);
  else if (index == 50)
    gamma = 1.0f;
  else
    gamma = 1.0f + 0.03f * static_cast<float>(index - 50);
  for (float& g : inputs->gamma) g = gamma;
}

// Settings are held in ten-thousandths, so 5000 becomes 0.5.
void SetToneOffsets(int red, int green, int blue, ToneInputs* inputs) {
  inputs->offset[0] = static_cast<float>(red) * 0.0001f;
  inputs->offset[1] = static_cast<float>(green) * 0.0001f;
  inputs->offset[2] = static_cast<float>(blue) * 0.0001f;
}

void SetToneGammas(int red, int green, int blue, ToneInputs* inputs) {
  inputs->gamma[0] = static_cast<float>(red) * 0.0001f;
  inputs->gamma[1] = static_cast<float>(green) * 0.0001f;
  inputs->gamma[2] = static_cast<float>(blue) * 0.0001f;
}

void SharpenIdxToLevel(int index, SharpenBlock* block) {
  // The fraction is cut off: index 10 gives 1.6 and so level 1, and index 5 gives level 0.
  block->level = static_cast<int16_t>(static_cast<int>(0.16f * static_cast<float>(index)));
}

// Neutral values: with these, BuildToneCurves reproduces its table.
void ResetToneInputs(ToneInputs* inputs) {
  for (int c = 0; c < 3; ++c) {
    inputs->offset[c] = 0;
    inputs->gain[c] = 1.0f;
    inputs->gamma[c] = 1.0f;
  }
}

namespace {
// A COLORREF holds red in its lowest byte, then green, then blue.
void ColourBytes(COLORREF colour, int rgb[3]) {
  rgb[0] = static_cast<int>(colour & 0xFF);
  rgb[1] = static_cast<int>((colour >> 8) & 0xFF);
  rgb[2] = static_cast<int>((colour >> 16) & 0xFF);
}
}  // namespace

void ColorToOffsets(COLORREF colour, float out[3]) {
  int rgb[3];
  ColourBytes(colour, rgb);
  // Values above 192 count as 192, so an offset is at most 48; 100 gives 25.
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(std::min(rgb[c], 192)) * 0.25f;
}

void ColorToStops(COLORREF colour, float out[4]) {
  int rgb[3];
  ColourBytes(colour, rgb);
  // The first three entries are the channels' stops, and the fourth is the value for the mean of
  // the rows.
  for (int k = 0; k < 4; ++k) out[k] = WhiteToStops(rgb, k);
}

void ColorToStopsIfBright(COLORREF colour, float out[4]) {
  int rgb[3];
  ColourBytes(colour, rgb);
  // A darker colour leaves out unchanged, so the caller must have set it beforehand. The sum must
  // exceed 192: 64, 64, 64 is not enough.
  if (rgb[0] + rgb[1] + rgb[2] > 3 * 64) ColorToStops(colour, out);
}
