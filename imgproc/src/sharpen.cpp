// Luminance sharpening: an unsharp mask over an n x n box on sample 0 (Y) of the internal lines,
// with box sums kept per column so that the cost per pixel does not depend on n.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  // One block: the gain table, then the ring, sums and line of the sequential run.
  gainEntries_ = sharpen_.adaptive ? GainTableEntries(sharpen_) : 0;
  const size_t gainBytes = (4 * gainEntries_ + 31) / 32 * 32;
  ringBlock_ = Allocate(gainBytes + RowStateBytes());
  if (ringBlock_ == nullptr) {
    return IPRXT_ERR_NOMEM;
  }
  auto* base = static_cast<uint8_t*>(ringBlock_);
  gain_ = reinterpret_cast<float*>(base);
  BuildGainTable(sharpen_, gain_, gainEntries_);
  uint16_t* line = rows_.line;  // the work buffer's
  LayOutRowState(rows_, base + gainBytes);
  rows_.line = line;
  PrimeRing(rows_, 0);
  return 0;
}

void Conversion::PrimeRing(RowState& s, uint32_t row) const {
  const auto n = static_cast<uint32_t>(sharpen_.n), h = static_cast<uint32_t>(sharpen_.h);
  // Before row h the ring holds the first n - 1 lines; from there lines row - h .. row + h - 1.
  const uint32_t top = row < h ? 0 : row - h;
  std::memset(s.colSum, 0, 4 * size_t{in_.width});
  if (s.sqSum != nullptr) {
    std::memset(s.sqSum, 0, 8 * size_t{in_.width});
  }
  for (uint32_t k = 0; k + 1 < n && top + k < in_.lines; ++k) {
    ReadLine(top + k, s.ring[k], s.luma[k]);
    AddToColumnSums(s, s.luma[k], 1);
  }
}

void Conversion::CopyRing(const RowState& from, RowState& to) const {
  const size_t w = in_.width;
  for (int k = 0; k < sharpen_.n; ++k) {
    std::memcpy(to.ring[k], from.ring[k], 6 * w);
    std::memcpy(to.luma[k], from.luma[k], 2 * w);
  }
  std::memcpy(to.colSum, from.colSum, 4 * w);
  if (from.sqSum != nullptr) {
    std::memcpy(to.sqSum, from.sqSum, 8 * w);
  }
}

void Conversion::AddToColumnSums(RowState& s, const uint16_t* luma, int sign) const {
  const uint32_t w = in_.width;
  uint32_t* colSum = s.colSum;
  if (sign > 0) {
    for (uint32_t i = 0; i < w; ++i) {
      colSum[i] += luma[i];
    }
  } else {
    for (uint32_t i = 0; i < w; ++i) {
      colSum[i] -= luma[i];
    }
  }
  if (uint64_t* sqSum = s.sqSum) {
    for (uint32_t i = 0; i < w; ++i) {
      const uint64_t y = luma[i];
      sqSum[i] = sign > 0 ? sqSum[i] + y * y : sqSum[i] - y * y;
    }
  }
}

void Conversion::SharpenRow(RowState& s, uint8_t* out) const {
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t r = s.row;
  ++s.row;
  // The row the ring's line `centre` gives: as it is, or (middle rows) sharpened.
  const uint32_t centre = r < h ? r : h;
  const bool sharpened = r >= h && r + h < in_.lines;
  if (sharpened) {
    ReadLine(r + h, s.ring[n - 1], s.luma[n - 1]);
  }
#if defined(__x86_64__)
  // Vector passes of the plain filter with a colour output of bytes or words: straight from the
  // ring's lines to the output, with the sharpened samples 0 apart. The column sums take the new
  // line and give up ring line 0 in the pass that makes the running sums the filter reads.
  if (VectorPasses() && !sharpen_.adaptive && (mode_ & 0xFF) == 0x22 &&
      (out_.bytesPerPixel == 3 || out_.bytesPerPixel == 6)) {
    if (sharpened) {
      MoveColumnSums(s, s.luma[n - 1], s.luma[0]);
      FilterPlainVector(s, s.luma[h]);
    }
    WriteLumaChroma(sharpened ? s.sharpened : s.luma[centre], s.ring[centre], out);
  } else
#endif
  {
    if (sharpened) {
      AddToColumnSums(s, s.luma[n - 1], 1);
    }
    std::memcpy(s.line, s.ring[centre], 6 * size_t{in_.width});
    if (sharpened && sharpen_.adaptive) {
      FilterAdaptive(s, s.ring[h], s.line);
    } else if (sharpened) {
      FilterPlain(s, s.ring[h], s.line);
    }
    WriteLine(s.line, out);
    if (sharpened) {
      AddToColumnSums(s, s.luma[0], -1);
    }
  }
  if (r >= h) {
    std::rotate(s.ring, s.ring + 1, s.ring + n);
    std::rotate(s.luma, s.luma + 1, s.luma + n);
  }
}

void Conversion::FilterPlain(const RowState& s, const uint16_t* centre, uint16_t* out) const {
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t nn = n * n;
  const float amount = sharpen_.amount;
  const uint32_t* colSum = s.colSum;
  uint32_t b = 0;
  for (uint32_t j = 0; j < n; ++j) {
    b += colSum[j];
  }
  for (uint32_t i = h; i + h < w; ++i) {
    const int e = centre[3 * i];
    const int mean = static_cast<int>(b / nn);
    const int g = TruncLimit(static_cast<float>(e - mean) * amount, sharpen_.lower, sharpen_.upper);
    if (g != 0) {
      out[3 * i] = LimitL(e + g, maxL_);
    }
    if (i + h + 1 < w) {  // the last window has no column to its right
      b += colSum[i + h + 1] - colSum[i - h];
    }
  }
}

#if defined(__x86_64__)
namespace {

// What one row of the vector filter needs.
struct PlainFilterRow {
  const uint32_t* running;  // running[j] = colSum[0] + ... + colSum[j - 1]
  const uint16_t* luma;
  uint16_t* out;
  uint32_t n, h;
  float amount;
  int lower, upper, maxL;
};

// Pixels [from, to) of the plain filter eight at a time, with the operations of the four-lane pass.
__attribute__((target("avx2"))) uint32_t FilterPlainAvx2(const PlainFilterRow& r, uint32_t from, uint32_t to) {
  const __m256 inverse = _mm256_set1_ps(WindowInverse(r.n));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 amount = _mm256_set1_ps(r.amount);
  const __m256 lower = _mm256_set1_ps(static_cast<float>(r.lower));
  const __m256 upper = _mm256_set1_ps(static_cast<float>(r.upper));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(r.maxL));
  uint32_t i = from;
  for (; i + 8 <= to; i += 8) {
    const __m256i b = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.running + i + r.h + 1)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.running + i - r.h)));
    const __m256i mean = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(b), half), inverse));
    const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.luma + i)));
    const __m256 g = _mm256_min_ps(
        _mm256_max_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(e, mean)), amount), lower), upper);
    const __m256i v = _mm256_add_epi32(e, _mm256_cvttps_epi32(g));
    const __m256i packed = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(v, v), zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.out + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
  }
  return i;
}

// MoveColumnSums eight columns at a time; returns how many columns it took.
__attribute__((target("avx2"))) uint32_t MoveColumnSumsAvx2(uint32_t* colSum, const uint16_t* added,
                                                            const uint16_t* removed, uint32_t w, uint32_t* running) {
  const __m256i last = _mm256_set1_epi32(7);
  __m256i carry = _mm256_setzero_si256();
  uint32_t j = 0;
  for (; j + 8 <= w; j += 8) {
    __m256i x = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(colSum + j)),
                                 _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(added + j))));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(colSum + j),
        _mm256_sub_epi32(x, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(removed + j)))));
    // Sums within each half, then the low half's total into the high half, then the carry.
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i lowTotal = _mm256_shuffle_epi32(x, 0xFF);
    x = _mm256_add_epi32(x, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    x = _mm256_add_epi32(x, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + j + 1), x);
    carry = _mm256_permutevar8x32_epi32(x, last);
  }
  return j;
}

}  // namespace

// The plain filter, eight (AVX2) or four pixels at a time: the window sums from running sums of
// the column sums, the mean by one multiplication (WindowMean), the amount and the limits in
// single precision as in the per-pixel code.
void Conversion::MoveColumnSums(RowState& s, const uint16_t* added, const uint16_t* removed) const {
  const uint32_t w = in_.width;
  uint32_t* colSum = s.colSum;
  uint32_t* running = s.running;
  running[0] = 0;
  uint32_t j = 0;
  if (Avx2Passes()) {
    j = MoveColumnSumsAvx2(colSum, added, removed, w, running);
  }
  // Four at a time: each lane adds the lanes before it, then what came before the four.
  __m128i carry = _mm_set1_epi32(static_cast<int>(running[j]));
  const __m128i zero = _mm_setzero_si128();
  for (; j + 4 <= w; j += 4) {
    __m128i x = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colSum + j)),
                              _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(added + j)), zero));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(colSum + j),
        _mm_sub_epi32(x, _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(removed + j)), zero)));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi32(x, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(running + j + 1), x);
    carry = _mm_shuffle_epi32(x, 0xFF);
  }
  for (; j < w; ++j) {
    const uint32_t x = colSum[j] + added[j];
    running[j + 1] = running[j] + x;
    colSum[j] = x - removed[j];
  }
}

void Conversion::FilterPlainVector(const RowState& s, const uint16_t* luma) const {
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t* running = s.running;
  uint16_t* out = s.sharpened;
  std::memcpy(out, luma, 2 * size_t{h});
  std::memcpy(out + w - h, luma + w - h, 2 * size_t{h});
  const __m128 inverse = _mm_set1_ps(WindowInverse(n));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 amount = _mm_set1_ps(sharpen_.amount);
  const __m128 lower = _mm_set1_ps(static_cast<float>(sharpen_.lower));
  const __m128 upper = _mm_set1_ps(static_cast<float>(sharpen_.upper));
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(maxL_));
  uint32_t i = h;
  if (Avx2Passes()) {
    const PlainFilterRow row{running, luma, out, n, h, sharpen_.amount, sharpen_.lower, sharpen_.upper, maxL_};
    i = FilterPlainAvx2(row, h, w - h);
  }
  for (; i + 4 + h <= w; i += 4) {
    const __m128i b = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(running + i + h + 1)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(running + i - h)));
    const __m128i mean = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(b), half), inverse));
    const __m128i e = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + i)), zero);
    // Truncating the limited product is truncating the product and then limiting it: the limits
    // are whole numbers.
    const __m128 g = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(e, mean)), amount), lower), upper);
    const __m128i v = _mm_add_epi32(e, _mm_cvttps_epi32(g));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v, v), zero), top));
  }
  for (; i + h < w; ++i) {
    const int e = luma[i];
    const auto mean = static_cast<int>((running[i + h + 1] - running[i - h]) / (n * n));
    const int g = TruncLimit(static_cast<float>(e - mean) * sharpen_.amount, sharpen_.lower, sharpen_.upper);
    out[i] = LimitL(e + g, maxL_);
  }
}
#endif

void Conversion::FilterAdaptive(const RowState& s, const uint16_t* centre, uint16_t* out) const {
  const uint32_t w = in_.width;
  const auto n = static_cast<uint32_t>(sharpen_.n);
  const auto h = static_cast<uint32_t>(sharpen_.h);
  const uint32_t nn = n * n;
  const uint32_t* colSum = s.colSum;
  const uint64_t* sqSum = s.sqSum;
  // Variance of the window in 8-bit units: (n^2 * sum(y^2) - sum(y)^2) / (n^4 * 4^(d-8)).
  const int64_t scale = int64_t{nn} * nn << (2 * (d_ - 8));
  const int64_t highNum = static_cast<int64_t>(gainEntries_) * scale;
  uint64_t b = 0;
  uint64_t c = 0;
  for (uint32_t j = 0; j < n; ++j) {
    b += colSum[j];
    c += sqSum[j];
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
      b = b + colSum[i + h + 1] - colSum[i - h];
      c = c + sqSum[i + h + 1] - sqSum[i - h];
    }
  }
}

}  // namespace iprxt
