// Luminance sharpening: an unsharp mask over an n x n box on sample 0 (Y) of the internal lines,
// with box sums kept per column so that the cost per pixel does not depend on n.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "iprxt_internal.h"

namespace iprxt {

namespace {

// Preset amount and upper limit per level (methods 0, 1 and 2).
constexpr float kLevelAmount[21] = {0,    0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f,
                                    1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f, 2.0f, 2.0f};
constexpr int kLevelUpper[21] = {0, 5, 5, 10, 12, 15, 18, 20, 20, 25, 25, 25, 25, 30, 30, 30, 30, 30, 30, 45, 90};

// Limits x to lo..hi; NaN gives lo.
float LimitF(float x, float lo, float hi) {
  return x >= lo ? (x <= hi ? x : hi) : lo;
}

// x truncated toward zero, then limited to lower..upper.
inline int TruncLimit(float x, int lower, int upper) {
  constexpr float kBig = 1 << 30;
  int t = x != x ? 0 : (x >= kBig ? (1 << 30) : (x <= -kBig ? -(1 << 30) : static_cast<int>(x)));
  t = t < lower ? lower : t;
  return t > upper ? upper : t;
}

inline uint16_t LimitL(int v, int maxL) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > maxL ? maxL : v));
}

}  // namespace

SharpenSettings DeriveSharpenSettings(const SharpenBlock& block, int internalBits) {
  SharpenSettings s;
  if (block.level <= 0) {
    return s;  // a level at or below 0 is no sharpening
  }
  s.on = true;
  int n = std::clamp<int>(block.windowSize, 3, 15);
  if (n % 2 == 0) {
    ++n;
  }
  s.n = n;
  s.h = n / 2;
  const int sc = 1 << (internalBits - 8);

  if (block.custom != 0) {
    s.method = (block.noiseLow != 0 || block.noiseHigh != 0) ? 1 : 0;
    s.amountLow = LimitF(block.amountLow, -10, 10);
    s.amount = !(block.amount > s.amountLow) ? s.amountLow : std::min(block.amount, 10.0f);
    s.noiseLow = LimitF(block.noiseLow, 0, 50);
    s.noiseHigh = !(block.noiseHigh > s.noiseLow) ? s.noiseLow : std::min(block.noiseHigh, 50.0f);
    s.lower = block.lowerLimit;
    s.upper = block.upperLimit;
  } else {
    const int level = std::min<int>(block.level, 20);
    s.method = std::clamp<int>(block.method, 0, 4);
    int upper = kLevelUpper[level];
    switch (s.method) {
      case 0:
        s.amount = kLevelAmount[level];
        break;
      case 1:
        s.noiseLow = 4;
        s.noiseHigh = 9;
        s.amount = kLevelAmount[level];
        break;
      case 2:
        s.noiseHigh = 15;
        s.amount = kLevelAmount[level];
        s.amountLow = LimitF(s.amount * -0.5f, -0.6f, 0);
        break;
      case 3:
        s.noiseHigh = level > 10 ? (level - 10) * 0.1f * 11 + 9 : 9;
        s.amountLow = level * -0.08f;
        upper = 30;
        break;
      default:  // 4: smoothing
        upper = 100;
        s.amount = s.amountLow = level * -0.05f;
        break;
    }
    s.upper = upper;
    s.lower = -upper;
  }
  s.noiseLow *= n;
  s.noiseHigh *= n;
  s.lower *= sc;
  s.upper *= sc;
  s.adaptive = s.method >= 1 && s.method <= 3;
  return s;
}

size_t GainTableEntries(const SharpenSettings& s) {
  return s.noiseHigh > 0 ? static_cast<size_t>(std::ceil(s.noiseHigh)) : 0;
}

size_t BuildGainTable(const SharpenSettings& s, float* gain, size_t room) {
  const size_t count = std::min(GainTableEntries(s), room);
  const float low = s.noiseLow;
  const float high = s.noiseHigh;
  for (size_t k = 0; k < count; ++k) {
    const auto i = static_cast<float>(k);
    if (i < low) {
      gain[k] = (1 - i / low) * s.amountLow;
    } else if (low == 0) {
      gain[k] = (i / high) * (s.amount - s.amountLow) + s.amountLow;
    } else {
      gain[k] = (i - low) / (high - low) * s.amount;
    }
  }
  return count;
}

int Conversion::SetUpSharpening(const Parameters& p) {
  if ((mode_ & 0x0F) != 2) {
    return 0;
  }
  sharpen_ = DeriveSharpenSettings(p.sharpen, d_);
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  // An image narrower or shorter than the window has no pixel the window fits around: every row
  // passes unchanged, and the ring is not needed.
  filtering_ = w >= n && in_.lines >= n;
  if (!filtering_) {
    return 0;
  }
  gainEntries_ = sharpen_.adaptive ? GainTableEntries(sharpen_) : 0;
  const uint64_t sqBytes = sharpen_.adaptive ? 8 * uint64_t{w} : 0;
  const uint64_t colBytes = 4 * uint64_t{w};
  const uint64_t gainBytes = 4 * gainEntries_;
  const uint64_t lineBytes = 6 * uint64_t{w};
  ringBlock_ = Allocate(static_cast<size_t>(sqBytes + colBytes + gainBytes + n * lineBytes));
  if (ringBlock_ == nullptr) {
    return IPRXT_ERR_NOMEM;
  }
  auto* base = static_cast<uint8_t*>(ringBlock_);
  sqSum_ = sharpen_.adaptive ? reinterpret_cast<uint64_t*>(base) : nullptr;
  colSum_ = reinterpret_cast<uint32_t*>(base + sqBytes);
  gain_ = reinterpret_cast<float*>(base + sqBytes + colBytes);
  for (uint32_t k = 0; k < n; ++k) {
    ring_[k] = reinterpret_cast<uint16_t*>(base + sqBytes + colBytes + gainBytes + k * lineBytes);
  }
  BuildGainTable(sharpen_, gain_, gainEntries_);
  for (uint32_t k = 0; k + 1 < n; ++k) {
    ReadLine(ring_[k]);
    AddToColumnSums(ring_[k], 1);
  }
  return 0;
}

void Conversion::AddToColumnSums(const uint16_t* line, int sign) {
  const uint32_t w = in_.width;
  if (sign > 0) {
    for (uint32_t i = 0; i < w; ++i) {
      colSum_[i] += line[3 * i];
    }
  } else {
    for (uint32_t i = 0; i < w; ++i) {
      colSum_[i] -= line[3 * i];
    }
  }
  if (sqSum_ != nullptr) {
    for (uint32_t i = 0; i < w; ++i) {
      const uint64_t y = line[3 * i];
      sqSum_[i] = sign > 0 ? sqSum_[i] + y * y : sqSum_[i] - y * y;
    }
  }
}

void Conversion::SharpenRow(uint8_t* out) {
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t r = row_;
  const size_t lineBytes = 6 * size_t{in_.width};
  if (r < h) {
    std::memcpy(line_, ring_[r], lineBytes);
  } else {
    if (r + h < in_.lines) {
      ReadLine(ring_[n - 1]);
      AddToColumnSums(ring_[n - 1], 1);
      std::memcpy(line_, ring_[h], lineBytes);
      if (sharpen_.adaptive) {
        FilterAdaptive(ring_[h], line_);
      } else {
        FilterPlain(ring_[h], line_);
      }
      AddToColumnSums(ring_[0], -1);
    } else {
      std::memcpy(line_, ring_[h], lineBytes);
    }
    std::rotate(ring_, ring_ + 1, ring_ + n);
  }
  ++row_;
  WriteLine(line_, out);
}

void Conversion::FilterPlain(const uint16_t* centre, uint16_t* out) {
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t nn = n * n;
  const float amount = sharpen_.amount;
  uint32_t b = 0;
  for (uint32_t j = 0; j < n; ++j) {
    b += colSum_[j];
  }
  for (uint32_t i = h; i + h < w; ++i) {
    const int e = centre[3 * i];
    const int mean = static_cast<int>(b / nn);
    const int g = TruncLimit(static_cast<float>(e - mean) * amount, sharpen_.lower, sharpen_.upper);
    if (g != 0) {
      out[3 * i] = LimitL(e + g, maxL_);
    }
    if (i + h + 1 < w) {  // the last window has no column to its right
      b += colSum_[i + h + 1] - colSum_[i - h];
    }
  }
}

void Conversion::FilterAdaptive(const uint16_t* centre, uint16_t* out) {
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t nn = n * n;
  // Variance of the window in 8-bit units: (n^2 * sum(y^2) - sum(y)^2) / (n^4 * 4^(d-8)).
  const int64_t scale = int64_t{nn} * nn << (2 * (d_ - 8));
  const int64_t highNum = static_cast<int64_t>(gainEntries_) * scale;
  uint64_t b = 0;
  uint64_t c = 0;
  for (uint32_t j = 0; j < n; ++j) {
    b += colSum_[j];
    c += sqSum_[j];
  }
  for (uint32_t i = h; i + h < w; ++i) {
    const auto num = static_cast<int64_t>(nn * c - b * b);
    float x;
    if (num >= highNum) {
      x = sharpen_.amount;
    } else {
      x = gain_[num <= 0 ? 0 : num / scale];
    }
    if (x != 0) {
      const int e = centre[3 * i];
      const int mean = static_cast<int>(b / nn);
      const int m = TruncLimit(x * static_cast<float>(e - mean), sharpen_.lower, sharpen_.upper);
      if (m != 0) {
        out[3 * i] = LimitL(e + m, maxL_);
      }
    }
    if (i + h + 1 < w) {
      b = b + colSum_[i + h + 1] - colSum_[i - h];
      c = c + sqSum_[i + h + 1] - sqSum_[i - h];
    }
  }
}

}  // namespace iprxt
