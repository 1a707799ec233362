// Helpers of the ipRxt tests: synthetic images, one whole conversion, and a straightforward
// floating-point model of the conversion to compare the table pipeline against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "iprxt/iprxt.h"

namespace iprxt_test {

inline bool Grey(uint16_t code) {
  return (code >> 8) == 1;
}
inline int Bits(uint16_t code) {
  return code == 280 ? 8 : (Grey(code) ? (code & 0x7F) : (code & 0x7F) / 3);
}
inline int SampleBytes(uint16_t code) {
  return Bits(code) > 8 ? 2 : 1;
}
inline int Channels(uint16_t code) {
  return (Grey(code) && code != 280) ? 1 : 3;
}
inline size_t LineBytes(uint16_t code, int width) {
  const size_t bytes = size_t(width) * Channels(code) * SampleBytes(code);
  return code == 792 ? (bytes + 3) / 4 * 4 : bytes;
}

// An image in one format: samples addressed as (x, y, channel in the format's own order).
struct Image {
  uint16_t code = 0;
  int width = 0;
  int height = 0;
  int msb = 0;
  std::vector<uint8_t> bytes;

  Image() = default;
  Image(uint16_t c, int w, int h, int msbAligned = 0)
      : code(c), width(w), height(h), msb(msbAligned), bytes(LineBytes(c, w) * h, 0) {}
  size_t lineBytes() const { return LineBytes(code, width); }
  uint8_t* at(int x, int y, int ch) {
    return bytes.data() + y * lineBytes() + (size_t(x) * Channels(code) + ch) * SampleBytes(code);
  }
  const uint8_t* at(int x, int y, int ch) const { return const_cast<Image*>(this)->at(x, y, ch); }
  unsigned get(int x, int y, int ch) const {
    const uint8_t* p = at(x, y, ch);
    if (SampleBytes(code) == 1) {
      return *p;
    }
    uint16_t v;
    std::memcpy(&v, p, 2);
    return msb ? v >> (16 - Bits(code)) : v;
  }
  void set(int x, int y, int ch, unsigned v) {
    uint8_t* p = at(x, y, ch);
    if (SampleBytes(code) == 1) {
      *p = static_cast<uint8_t>(v);
    } else {
      const auto w = static_cast<uint16_t>(msb ? v << (16 - Bits(code)) : v);
      std::memcpy(p, &w, 2);
    }
  }
  // Channel c in R, G, B order (DIB samples are B, G, R).
  unsigned rgb(int x, int y, int c) const { return get(x, y, code == 792 ? 2 - c : c); }
  void setRgb(int x, int y, int c, unsigned v) { set(x, y, code == 792 ? 2 - c : c, v); }
};

// Smooth gradients with noise, every channel different, over the whole range of the format.
inline Image TestImage(uint16_t code, int w, int h, unsigned seed = 1) {
  Image img(code, w, h);
  std::mt19937 rng(seed);
  const double max = (1 << Bits(code)) - 1;
  std::normal_distribution<double> noise(0, max / 40);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < Channels(code); ++c) {
        const double base = max * (0.5 + 0.5 * std::sin(0.05 * x * (c + 1) + 0.07 * y + c));
        img.set(x, y, c, static_cast<unsigned>(std::clamp(base + noise(rng), 0.0, max)));
      }
    }
  }
  return img;
}

inline Image RandomImage(uint16_t code, int w, int h, unsigned seed = 7) {
  Image img(code, w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<unsigned> dist(0, (1u << Bits(code)) - 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < Channels(code); ++c) {
        img.set(x, y, c, dist(rng));
      }
    }
  }
  return img;
}

// Converts the whole image through the entries, fetching `chunk` lines per call.
inline Image Convert(const Image& src, uint16_t outCode, int msbAlign = 0, uint16_t chunk = 0xFFFF) {
  ipRxtSource s{src.bytes.data(), src.code, static_cast<uint16_t>(src.width), static_cast<uint16_t>(src.height),
                src.msb};
  ipRxtTarget t{outCode, msbAlign};
  Image out(outCode, src.width, src.height, msbAlign);
  EXPECT_EQ(ipRxt_Initialize(&s, &t), 0);
  uint8_t* dst = out.bytes.data();
  for (int y = 0; y < src.height; y += chunk) {
    EXPECT_EQ(ipRxt_GetImageData(dst, chunk), 0);
    dst += out.lineBytes() * std::min<int>(chunk, src.height - y);
  }
  EXPECT_EQ(ipRxt_GetImageData(out.bytes.data(), 1), IPRXT_ERR_NO_MORE_LINES);
  ipRxt_Done();
  return out;
}

// The parameters of a conversion as the model sees them; Send() gives them to the library.
struct Model {
  float curves[3][256];  // input curves, with `matrix` (parameter id 3)
  float matrix[9];
  float exposure[3] = {0, 0, 0};
  float offset[3] = {0, 0, 0};
  float tone[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};  // offsets, gains, gammas (parameter id 8)
  float colour[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int negate = 0;

  Model() {
    for (auto& c : curves) {
      for (int i = 0; i < 256; ++i) {
        c[i] = static_cast<float>(i);
      }
    }
    std::fill(std::begin(matrix), std::end(matrix), 0.0f);
    matrix[0] = matrix[4] = matrix[8] = 1;
  }

  void Send() const {
    ipRxt_ResetToIdentity();
    std::vector<float> cm(3 * 256 + 9);
    std::memcpy(cm.data(), curves, sizeof(curves));
    std::memcpy(cm.data() + 3 * 256, matrix, sizeof(matrix));
    ipRxt_SetParam(IPRXT_CURVES_AND_MATRIX, cm.data());
    ipRxt_SetParam(IPRXT_EXPOSURE, exposure);
    ipRxt_SetParam(IPRXT_OFFSET, offset);
    ipRxt_SetParam(IPRXT_TONE_GAMMA, tone);
    ipRxt_SetParam(IPRXT_COLOR_MATRIX, colour);
    ipRxt_SetParam(IPRXT_EXPOSURE_NEGATE, &negate);
  }

  static double Lin(const double* q, double x) {
    if (x <= 0) {
      return q[0];
    }
    if (x >= 255) {
      return q[255];
    }
    const int j = static_cast<int>(x);
    return q[j] + (x - j) * (q[j + 1] - q[j]);
  }

  // Input curve of output row r for input channel c, on the 0-255 scale.
  double InputCurve(int r, int c, double x) const {
    double q[256], moved[256];
    for (int i = 0; i < 256; ++i) {
      q[i] = double(matrix[r * 3 + c]) * curves[c][i];
    }
    const double f = std::exp2(negate ? -exposure[c] : exposure[c]);
    for (int i = 0; i < 256; ++i) {
      moved[i] = Lin(q, (i + offset[c]) * f);
    }
    return Lin(moved, x);
  }

  double Tone(int c, double x) const {
    double q[256];
    for (int i = 0; i < 256; ++i) {
      q[i] = std::pow(i / 255.0, 1.0 / tone[6 + c]) * tone[3 + c] * 255.0 + tone[c];
    }
    return Lin(q, x);
  }

  // The conversion of one pixel. `in` holds the R, G, B samples (or one grey sample); the result
  // the output samples R, G, B (or grey) at the output's bits. `d` internal bits; `viaLuma`: colour
  // goes to luminance and chroma and back (BT.601 both ways) before the colour matrix.
  std::vector<int> Pixel(const unsigned* in, uint16_t inCode, uint16_t outCode, int d, bool viaLuma = false) const {
    const double top = 256.0 - std::ldexp(1.0, 8 - d);  // internal maximum on the 0-255 scale
    double x[3];
    for (int c = 0; c < 3; ++c) {
      x[c] = std::ldexp(in[Grey(inCode) ? 0 : c], 8 - Bits(inCode));
    }
    // Samples between the stages are integers of the d-bit internal format.
    auto internal = [d](double v) { return std::ldexp(std::round(std::ldexp(v, d - 8)), 8 - d); };
    double i[3];
    double t[3];
    for (int r = 0; r < 3; ++r) {
      i[r] = internal(std::clamp(InputCurve(r, 0, x[0]) + InputCurve(r, 1, x[1]) + InputCurve(r, 2, x[2]), 0.0, top));
    }
    for (int c = 0; c < 3; ++c) {
      t[c] = internal(Tone(c, i[c]));
    }
    std::vector<double> o;
    if (Grey(outCode)) {
      o.push_back(0.299 * t[0] + 0.587 * t[1] + 0.114 * t[2]);
    } else {
      if (viaLuma) {
        static constexpr double kToYcc[9] = {0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081};
        static constexpr double kToRgb[9] = {1, 0, 1.402, 1, -0.344, -0.714, 1, 1.772, 0};
        double ycc[3];
        for (int r = 0; r < 3; ++r) {
          const double centre = r == 0 ? 0 : 128;  // chroma is kept around the middle of the range
          ycc[r] = internal(std::clamp(
                       kToYcc[r * 3] * t[0] + kToYcc[r * 3 + 1] * t[1] + kToYcc[r * 3 + 2] * t[2] + centre, 0.0, top)) -
                   centre;
        }
        for (int r = 0; r < 3; ++r) {
          t[r] = kToRgb[r * 3] * ycc[0] + kToRgb[r * 3 + 1] * ycc[1] + kToRgb[r * 3 + 2] * ycc[2];
        }
      }
      for (int r = 0; r < 3; ++r) {
        o.push_back(colour[r * 3] * t[0] + colour[r * 3 + 1] * t[1] + colour[r * 3 + 2] * t[2]);
      }
    }
    std::vector<int> out;
    const double outMax = std::ldexp(1.0, Bits(outCode)) - 1;
    for (double v : o) {
      const double clamped = std::clamp(v, 0.0, top);
      out.push_back(static_cast<int>(std::min(std::floor(std::ldexp(clamped, Bits(outCode) - 8) + 0.5), outMax)));
    }
    return out;
  }
};

}  // namespace iprxt_test
