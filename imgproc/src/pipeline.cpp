// The conversion: per-image tables (stage 1, 2, 3 and output) and the per-line passes over them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#define IPRXT_AVX2 __attribute__((target("avx2")))
#endif

#include "iprxt_internal.h"
#include "kmv/bands.h"

namespace iprxt {

namespace {

constexpr PixelFormatCode kDibCode = 792;
constexpr PixelFormatCode kGreyTripleCode = 280;

// ITU-R BT.601, row-major.
constexpr double kRgbToYcc[9] = {0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081};
constexpr double kYccToRgb[9] = {1, 0, 1.402, 1, -0.344, -0.714, 1, 1.772, 0};

// Each table set holds, per input column, the entries of the three output rows side by side (and
// one unused), so that one pixel's lookups for a column share a cache line.
constexpr uint32_t kRowStride = 4;

// Stage-1 entries are limited so that a sum of three never overflows.
constexpr int64_t kStageOneLimit = int64_t{1} << 29;

// Low byte of the mode word.
constexpr unsigned kGreyOut = 0x11;
constexpr unsigned kColourOut = 0x21;
constexpr unsigned kColourOutSharpen = 0x22;

// Bytes after an internal line of 6 x width bytes (see StorePixel).
constexpr uint64_t kLineSlack = 8;

// Calls of at least this many lines are made in row bands on all cores.
constexpr uint32_t kBandLines = 64;

// Larger requests come only from formats no camera delivers; refuse them before asking for memory.
constexpr uint64_t kLargestAllocation = uint64_t{1} << 30;

AllocateFn g_allocate = nullptr;

inline int32_t Limit(int32_t v, int32_t hi) {
  return v < 0 ? 0 : (v > hi ? hi : v);
}

template <typename Sample>
inline uint32_t ReadSample(const uint8_t* p, int k, uint32_t shift, uint32_t max) {
  uint32_t s;
  if constexpr (sizeof(Sample) == 1) {
    s = p[k];
  } else {
    uint16_t w;
    std::memcpy(&w, p + 2 * k, 2);
    s = static_cast<uint32_t>(w) >> shift;
  }
  return s < max ? s : max;  // samples above the input range would index past the tables
}

// Luminance-chroma tables carry kFractionBits more bits; entries are limited so that a sum of three
// never overflows. The entries of column 0 carry the half that rounds each sum of three.
constexpr int kFractionBits = 8;
constexpr int64_t kFixedLimit = int64_t{1} << 29;
constexpr int32_t kFixedHalf = 1 << (kFractionBits - 1);

// A sum of three entries (one per column) as an internal sample: rounded (the half is in it) and
// limited.
inline uint16_t FixedToInternal(int32_t sum, int32_t maxL) {
  return static_cast<uint16_t>(Limit(sum >> kFractionBits, maxL));
}

inline void Store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}

uint64_t AlignUp(uint64_t v) {
  return (v + 15) & ~uint64_t{15};
}

}  // namespace

ImageFormatRecord DeriveFormat(PixelFormatCode code, uint32_t width, uint32_t height, bool msbAligned) {
  ImageFormatRecord r;
  r.code = code;
  r.width = width;
  r.lines = height;
  const uint32_t b = code & 0x7F;
  r.bytesPerPixel = b <= 8 ? 1 : (b <= 16 ? 2 : (b <= 24 ? 3 : 6));
  r.lineBytes = r.bytesPerPixel * width;
  if (code == kDibCode) {
    r.lineBytes = (r.lineBytes + 3) & ~3u;
  }
  // Grey written as three equal bytes has 8 bits per channel, not the 24 its low bits claim.
  r.bitsPerChannel = code == kGreyTripleCode ? 8 : (IsGreyCode(code) ? b : b / 3);
  r.levels = uint64_t{1} << std::min<uint32_t>(r.bitsPerChannel, 40);
  r.maxValue = r.levels - 1;
  r.shift = (msbAligned && r.bitsPerChannel > 8 && r.bitsPerChannel < 16) ? 16 - r.bitsPerChannel : 0;
  return r;
}

void SetAllocator(AllocateFn allocate) {
  g_allocate = allocate;
}

void* Allocate(size_t bytes) {
  if (bytes > kLargestAllocation) {
    return nullptr;
  }
  return g_allocate != nullptr ? g_allocate(bytes) : std::calloc(1, bytes);
}

void Conversion::Free() {
  std::free(work_);
  std::free(ringBlock_);
  work_ = nullptr;
  ringBlock_ = nullptr;
  q_ = nullptr;
  q8_ = nullptr;
  qSteps_ = OutputSteps{};
  std::fill(std::begin(s1_), std::end(s1_), nullptr);
  std::fill(std::begin(s1n_), std::end(s1n_), nullptr);
  std::fill(std::begin(s2_), std::end(s2_), nullptr);
  std::fill(std::begin(c2_), std::end(c2_), nullptr);
  std::fill(std::begin(c3_), std::end(c3_), nullptr);
  rows_ = RowState{};
  gain_ = nullptr;
  sharpen_ = SharpenSettings{};
  filtering_ = false;
}

int Conversion::Initialize(const Parameters& p, const ipRxtSource& source, const ipRxtTarget& target) {
  Free();
  source_ = static_cast<const uint8_t*>(source.pixels);
  in_ = DeriveFormat(source.code, source.width, source.height, source.msbAligned != 0);
  out_ = DeriveFormat(target.code, source.width, source.height, target.msbAlign != 0);
  int64_t d =
      p.internalBitsSet ? p.internalBits : static_cast<int64_t>(std::max(in_.bitsPerChannel, out_.bitsPerChannel)) + 2;
  d_ = static_cast<int>(std::clamp<int64_t>(d, 9, 14));
  internal_ = DeriveFormat(static_cast<PixelFormatCode>(0x200 + 3 * d_), source.width, source.height, false);
  maxL_ = static_cast<int32_t>(internal_.maxValue);
  mode_ =
      (IsGreyCode(in_.code) ? 0x100 : 0x200) + (IsGreyCode(out_.code) ? 0x10 : 0x20) + (p.sharpen.level > 0 ? 2 : 1);

  // One block: internal line, output tables, stage-1 tables (32 and 16 bits), then the stage-2
  // tables (mode 0x22: the luminance-chroma tables and the stage-3 tables). Each set is three
  // tables, one per input column, with the entries of the three rows side by side (kRowStride).
  const bool ycc = (mode_ & 0xFF) == kColourOutSharpen;
  const uint64_t L = internal_.levels;
  const uint64_t lineOff = 0;
  const uint64_t qOff = AlignUp(lineOff + 6 * uint64_t{in_.width} + kLineSlack);
  const uint64_t q8Off = AlignUp(qOff + 2 * L);
  const uint64_t s1Off = AlignUp(q8Off + L);
  const uint64_t s1Bytes = AlignUp(4 * kRowStride * in_.levels);
  const uint64_t s1nOff = s1Off + 3 * s1Bytes;
  const uint64_t s1nBytes = AlignUp(2 * kRowStride * in_.levels);
  const uint64_t s2Off = s1nOff + 3 * s1nBytes;
  const uint64_t s2Bytes = AlignUp((ycc ? 4 : 2) * kRowStride * L);
  const uint64_t s3Off = s2Off + 3 * s2Bytes;
  const uint64_t total = s3Off + (ycc ? 3 * s2Bytes : 0) + 32;
  work_ = Allocate(static_cast<size_t>(total));
  if (work_ == nullptr) {
    return IPRXT_ERR_NOMEM;
  }
  auto* base = static_cast<uint8_t*>(work_);
  rows_.line = reinterpret_cast<uint16_t*>(base + lineOff);
  q_ = reinterpret_cast<uint16_t*>(base + qOff);
  q8_ = base + q8Off;
  for (int c = 0; c < 3; ++c) {
    s1_[c] = reinterpret_cast<int32_t*>(base + s1Off + c * s1Bytes);
    s1n_[c] = reinterpret_cast<int16_t*>(base + s1nOff + c * s1nBytes);
    if (ycc) {
      c2_[c] = reinterpret_cast<int32_t*>(base + s2Off + c * s2Bytes);
      c3_[c] = reinterpret_cast<int32_t*>(base + s3Off + c * s2Bytes);
    } else {
      s2_[c] = reinterpret_cast<int16_t*>(base + s2Off + c * s2Bytes);
    }
  }

  BuildStageOne(p);
  BuildOutputTable();
  if (ycc) {
    BuildLumaChroma(p);
  } else {
    BuildStageTwo(p);
  }
  BuildNarrowTables();
  const int rc = SetUpSharpening(p);
  if (rc != 0) {
    Free();
  }
  return rc;
}

void Conversion::BuildStageOne(const Parameters& p) {
  // k1 = 2^(d-8): the tables span the internal range that the stage-2 tables are indexed with.
  const double k1 = std::ldexp(1.0, d_ - 8);
  const bool swap = in_.code == kDibCode;  // B, G, R samples
  double curve[256];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      StageOneCurve(p, r * 3 + c, curve);
      ExpandCurve(curve, in_.levels, k1, -kStageOneLimit, kStageOneLimit, s1_[swap ? 2 - c : c] + r, kRowStride);
    }
  }
  if (IsGreyCode(in_.code)) {
    // One sample feeds all three columns: row r becomes the sum of its columns, in column 0.
    for (uint64_t v = 0; v < in_.levels; ++v) {
      int32_t* a = s1_[0] + v * kRowStride;
      const int32_t* b = s1_[1] + v * kRowStride;
      const int32_t* c = s1_[2] + v * kRowStride;
      for (int r = 0; r < 3; ++r) {
        a[r] = Limit(a[r] + b[r] + c[r], maxL_);
      }
    }
  }
}

// The vector passes can take the table stages in 16 bits: each stage-1 entry is copied into 16
// bits when every sum of three entries (one per input column) fits them, and the stage-2 entries
// serve as they are when every sum of three of them fits. A sum whose result fits 16 bits is exact
// in 16-bit arithmetic even where a partial sum wraps; the limit to 0..L-1 follows. Otherwise the
// 32-bit tables serve (s1n_ left null) or the stage-2 sums are taken in 32 bits.
void Conversion::BuildNarrowTables() {
  const bool grey = IsGreyCode(in_.code);  // grey stage-1 entries are limited to 0..L-1 already
  auto fits = [](const auto* const* t, uint64_t levels, bool one) {
    for (uint32_t r = 0; r < 3; ++r) {
      int64_t high = 0, low = 0;
      for (int c = 0; c < (one ? 1 : 3); ++c) {
        int64_t most = INT64_MIN, least = INT64_MAX;
        for (uint64_t v = 0; v < levels; ++v) {
          most = std::max<int64_t>(most, t[c][v * kRowStride + r]);
          least = std::min<int64_t>(least, t[c][v * kRowStride + r]);
        }
        if (most > 32767 || least < -32768) return false;
        high += most;
        low += least;
      }
      if (high > 32767 || low < -32768) return false;
    }
    return true;
  };
  const int32_t* const s1[3] = {s1_[0], s1_[1], s1_[2]};
  s2Narrow_ = (mode_ & 0xFF) != kColourOutSharpen && fits(s2_, internal_.levels, false);
  if (!fits(s1, in_.levels, grey)) {
    std::fill(std::begin(s1n_), std::end(s1n_), nullptr);
    return;
  }
  for (int c = 0; c < (grey ? 1 : 3); ++c) {
    for (uint64_t e = 0; e < kRowStride * in_.levels; ++e) {
      s1n_[c][e] = static_cast<int16_t>(s1_[c][e]);
    }
  }
}

void Conversion::BuildOutputTable() {
  const double sOut = std::ldexp(1.0, static_cast<int>(out_.bitsPerChannel) - d_);
  const double a = static_cast<double>(std::min<uint64_t>(out_.maxValue << out_.shift, 0xFFFF));
  const double shift = std::ldexp(1.0, static_cast<int>(out_.shift));
  for (int32_t v = 0; v <= maxL_; ++v) {
    const double x = std::floor(v * sOut + 0.5) * shift;
    q_[v] = static_cast<uint16_t>(x >= a ? a : x);
    q8_[v] = static_cast<uint8_t>(q_[v]);  // 8-bit outputs take the low byte
  }
  qSteps_ = FindOutputSteps();
}

// The output table is floor(v x 2^(output bits - d) + 0.5), shifted and limited: a rounding shift
// right, or a shift left, then the output shift and the limit. Taken only where lane arithmetic
// gives every entry as it stands.
OutputSteps Conversion::FindOutputSteps() const {
  OutputSteps steps;
  const int bits = static_cast<int>(out_.bitsPerChannel);
  const int right = bits < d_ ? d_ - bits : 0;
  const int left = (bits < d_ ? 0 : bits - d_) + static_cast<int>(out_.shift);
  if (left > 15) {
    return steps;
  }
  steps.right = static_cast<uint16_t>(right);
  steps.add = static_cast<uint16_t>(right > 0 ? 1 << (right - 1) : 0);
  steps.left = static_cast<uint16_t>(left);
  steps.top = static_cast<uint16_t>(std::min<uint64_t>(out_.maxValue << out_.shift, 0xFFFF));
  const bool bytes = out_.bytesPerPixel < 6 && out_.bytesPerPixel != 2;
  for (int32_t v = 0; v <= maxL_; ++v) {
    uint32_t x = (static_cast<uint32_t>(v) + steps.add) & 0xFFFF;
    x = ((x >> steps.right) << steps.left) & 0xFFFF;
    x = std::min<uint32_t>(x, steps.top);
    if (bytes ? (x > 0xFF || x != q8_[v]) : x != q_[v]) {
      return steps;
    }
  }
  steps.exact = true;
  return steps;
}

void Conversion::BuildStageTwo(const Parameters& p) {
  double m[9];
  if ((mode_ & 0xFF) == kColourOut) {
    std::copy(std::begin(p.colorMatrix), std::end(p.colorMatrix), m);
  } else {
    std::copy(std::begin(kRgbToYcc), std::end(kRgbToYcc), m);
  }
  const bool swapRows = (mode_ & 0xFF) == kColourOut && out_.code == kDibCode;
  int16_t expanded[1 << 14];
  for (int c = 0; c < 3; ++c) {
    ExpandToneCurve(p, c, expanded);
    for (int r = 0; r < 3; ++r) {
      int16_t* t = s2_[c] + (swapRows ? 2 - r : r);
      for (int32_t v = 0; v <= maxL_; ++v) {
        t[v * kRowStride] = static_cast<int16_t>(RoundLimit(expanded[v] * m[r * 3 + c], -32768, 32767));
      }
    }
  }
}

void Conversion::ExpandToneCurve(const Parameters& p, int c, int16_t* expanded) const {
  double curve[256];
  std::copy(std::begin(p.toneCurves[c]), std::end(p.toneCurves[c]), curve);
  ExpandCurve(curve, internal_.levels, std::ldexp(1.0, d_ - 8), -32768, 32767, expanded);
}

void Conversion::BuildLumaChroma(const Parameters& p) {
  const double unit = std::ldexp(1.0, kFractionBits);
  const int64_t half = static_cast<int64_t>(internal_.levels / 2);
  // Stage 2: tone curves times RGB to YCbCr. Cb and Cr are centred on L/2: the offset goes into
  // one entry of each row, so that each sum carries it once, and so does the rounding half.
  int16_t expanded[1 << 14];
  for (int c = 0; c < 3; ++c) {
    ExpandToneCurve(p, c, expanded);
    for (int r = 0; r < 3; ++r) {
      const double offset = (r > 0 && c == 0) ? static_cast<double>(half) : 0.0;
      const int32_t rounding = c == 0 ? kFixedHalf : 0;
      int32_t* t = c2_[c] + r;
      for (int32_t v = 0; v <= maxL_; ++v) {
        t[v * kRowStride] = static_cast<int32_t>(RoundLimit((expanded[v] * kRgbToYcc[r * 3 + c] + offset) * unit,
                                                            -kFixedLimit, kFixedLimit)) +
                            rounding;
      }
    }
  }
  // Stage 3: back to RGB times the colour matrix, M3 = colour matrix x (YCbCr to RGB).
  double m3[9];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        s += p.colorMatrix[r * 3 + k] * kYccToRgb[k * 3 + j];
      }
      m3[r * 3 + j] = s;
    }
  }
  const bool swapRows = out_.code == kDibCode;
  for (int r = 0; r < 3; ++r) {
    const int dst = swapRows ? 2 - r : r;
    for (int32_t v = 0; v <= maxL_; ++v) {
      const double centred = static_cast<double>(v - half);
      c3_[0][v * kRowStride + dst] =
          static_cast<int32_t>(RoundLimit(v * m3[r * 3] * unit, -kFixedLimit, kFixedLimit)) + kFixedHalf;
      c3_[1][v * kRowStride + dst] =
          static_cast<int32_t>(RoundLimit(centred * m3[r * 3 + 1] * unit, -kFixedLimit, kFixedLimit));
      c3_[2][v * kRowStride + dst] =
          static_cast<int32_t>(RoundLimit(centred * m3[r * 3 + 2] * unit, -kFixedLimit, kFixedLimit));
    }
  }
}

namespace {

// Three samples through a set of luminance-chroma (or back) tables, in place.
void ApplyFixedTablesPlain(const int32_t* const* t, int32_t maxL, uint32_t width, uint16_t* line) {
  for (uint32_t x = 0; x < width; ++x, line += 3) {
    const int32_t* a = t[0] + line[0] * kRowStride;
    const int32_t* b = t[1] + line[1] * kRowStride;
    const int32_t* c = t[2] + line[2] * kRowStride;
    line[0] = FixedToInternal(a[0] + b[0] + c[0], maxL);
    line[1] = FixedToInternal(a[1] + b[1] + c[1], maxL);
    line[2] = FixedToInternal(a[2] + b[2] + c[2], maxL);
  }
}

template <typename Sample, bool kGreyIn>
void StageOneLinePlain(const uint8_t* src, const LinePass& pass, uint16_t* line) {
  const LinePass k = pass;  // a local copy: the stores below cannot change it
  for (uint32_t x = 0; x < k.width; ++x, src += k.bytesPerPixel, line += 3) {
    if constexpr (kGreyIn) {
      const int32_t* a = k.s1[0] + ReadSample<Sample>(src, 0, k.shift, k.max) * kRowStride;
      line[0] = static_cast<uint16_t>(a[0]);
      line[1] = static_cast<uint16_t>(a[1]);
      line[2] = static_cast<uint16_t>(a[2]);
    } else {
      const int32_t* a = k.s1[0] + ReadSample<Sample>(src, 0, k.shift, k.max) * kRowStride;
      const int32_t* b = k.s1[1] + ReadSample<Sample>(src, 1, k.shift, k.max) * kRowStride;
      const int32_t* c = k.s1[2] + ReadSample<Sample>(src, 2, k.shift, k.max) * kRowStride;
      line[0] = static_cast<uint16_t>(Limit(a[0] + b[0] + c[0], k.maxL));
      line[1] = static_cast<uint16_t>(Limit(a[1] + b[1] + c[1], k.maxL));
      line[2] = static_cast<uint16_t>(Limit(a[2] + b[2] + c[2], k.maxL));
    }
  }
}

#if defined(__SSE2__) && defined(__x86_64__)
#define IPRXT_VECTOR_PASSES 1

inline __m128i LoadRows(const int32_t* table, uint64_t level) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + level * kRowStride));
}

inline __m128i LoadRows(const int16_t* table, uint64_t level) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + level * kRowStride));
}

// Lanes 0-2 of 32-bit sums limited to 0..top as 16-bit lanes of one 64-bit value: a saturating
// pack to 16 bits keeps every sum's side of the range (the internal maximum is below 32767).
inline uint64_t LimitLanes(__m128i sums, __m128i top) {
  const __m128i packed = _mm_packs_epi32(sums, sums);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), top)));
}

inline void StoreLanes(uint16_t* px, uint64_t lanes) {
  px[0] = static_cast<uint16_t>(lanes);
  px[1] = static_cast<uint16_t>(lanes >> 16);
  px[2] = static_cast<uint16_t>(lanes >> 32);
}

// The three samples of a pixel of an internal line in one store, whose fourth lane lands on the
// next pixel (written after it) or on the line's slack (kLineSlack).
inline void StorePixel(uint16_t* px, __m128i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(px), lanes);
}

// Stage 1 of one pixel: the three rows of each column are one vector.
template <typename Sample, bool kGreyIn>
inline uint64_t StageOneLanes(const uint8_t* src, const LinePass& k, __m128i top) {
  if constexpr (kGreyIn) {
    return LimitLanes(LoadRows(k.s1[0], ReadSample<Sample>(src, 0, k.shift, k.max)), top);  // limited already
  } else {
    return LimitLanes(_mm_add_epi32(_mm_add_epi32(LoadRows(k.s1[0], ReadSample<Sample>(src, 0, k.shift, k.max)),
                                                  LoadRows(k.s1[1], ReadSample<Sample>(src, 1, k.shift, k.max))),
                                    LoadRows(k.s1[2], ReadSample<Sample>(src, 2, k.shift, k.max))),
                      top);
  }
}

template <typename Sample, bool kGreyIn>
void StageOneLineVector(const uint8_t* src, const LinePass& pass, uint16_t* line) {
  const LinePass k = pass;
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  for (uint32_t x = 0; x < k.width; ++x, src += k.bytesPerPixel, line += 3) {
    StoreLanes(line, StageOneLanes<Sample, kGreyIn>(src, k, top));
  }
}

void ApplyFixedTablesVector(const int32_t* const* t, int32_t maxL, uint32_t width, uint16_t* line) {
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(maxL));
  for (uint32_t x = 0; x < width; ++x, line += 3) {
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(LoadRows(t[0], line[0]), LoadRows(t[1], line[1])), LoadRows(t[2], line[2]));
    StoreLanes(line, LimitLanes(_mm_srai_epi32(sum, kFractionBits), top));
  }
}

// The output of one pixel's samples (lanes 0-2 of os) through the output table: kOut 1: the low
// byte of sample 0; 3: the low bytes of all three; 6: all three as 16-bit words.
template <int kOut>
inline void PackPixel(const LinePass& k, uint64_t os, uint8_t* out) {
  if constexpr (kOut == 1) {
    out[0] = k.q8[os & 0xFFFF];
  } else if constexpr (kOut == 3) {
    const uint8_t v0 = k.q8[os & 0xFFFF];
    const uint8_t v1 = k.q8[(os >> 16) & 0xFFFF];
    const uint8_t v2 = k.q8[(os >> 32) & 0xFFFF];
    out[0] = v0;
    out[1] = v1;
    out[2] = v2;
  } else {
    const uint16_t v0 = k.q[os & 0xFFFF];
    const uint16_t v1 = k.q[(os >> 16) & 0xFFFF];
    const uint16_t v2 = k.q[(os >> 32) & 0xFFFF];
    Store16(out, v0);
    Store16(out + 2, v1);
    Store16(out + 4, v2);
  }
}

// Source straight to output for the paths without sharpening (kOut 1: grey bytes, 3: colour bytes,
// 6: colour 16-bit words).
template <typename Sample, bool kGreyIn, int kOut>
void ConvertLine(const uint8_t* src, const LinePass& pass, uint8_t* out) {
  const LinePass k = pass;  // a local copy: byte stores could otherwise alias it
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  constexpr uint32_t kPixelBytes = (kGreyIn ? 1 : 3) * sizeof(Sample);  // checked by DirectLine
  const uint8_t* end = src + size_t{k.width} * kPixelBytes;
  for (; src != end; src += kPixelBytes, out += kOut) {
    const uint64_t is = StageOneLanes<Sample, kGreyIn>(src, k, top);
    // Stage 2: 16-bit entries, paired and summed into 32 bits by a multiply-add with ones.
    const __m128i a = LoadRows(k.s2[0], is & 0xFFFF);
    const __m128i b = LoadRows(k.s2[1], (is >> 16) & 0xFFFF);
    const __m128i c = LoadRows(k.s2[2], (is >> 32) & 0xFFFF);
    const uint64_t os = LimitLanes(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), ones),
                                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), ones)),
                                   top);
    PackPixel<kOut>(k, os, out);
  }
}

// The table indices of n samples: the samples, shifted right by `shift` and limited to `max`.
template <typename Sample>
inline void SampleIndices(const uint8_t* src, uint32_t n, uint32_t shift, uint32_t max, uint16_t* index) {
  uint32_t i = 0;
  if constexpr (sizeof(Sample) == 2) {
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(max));
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)), count);
      // min(v, top) of unsigned words: v - (v - top, saturated at 0).
      _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i), _mm_sub_epi16(v, _mm_subs_epu16(v, top)));
    }
  } else {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i + 8), _mm_unpackhi_epi8(v, zero));
    }
  }
  for (; i < n; ++i) {
    index[i] = static_cast<uint16_t>(ReadSample<Sample>(src, static_cast<int>(i), shift, max));
  }
}

inline __m128i Limit16(__m128i v, __m128i top) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), top);
}

constexpr uint32_t kRun = 256;

// Stage 1 of a line on 16-bit tables: the samples' indices a run of pixels at a time, then per
// pixel three 8-byte lookups summed in 16 bits; f(x, lanes) takes each pixel's internal samples,
// then run(x0, n) each run of n pixels from x0.
template <typename Sample, bool kGreyIn, typename F, typename R>
inline void StageOneNarrow(const uint8_t* src, const LinePass& k, F&& f, R&& run) {
  constexpr uint32_t kChannels = kGreyIn ? 1 : 3;
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  uint16_t index[kRun * kChannels];
  for (uint32_t x0 = 0; x0 < k.width; x0 += kRun) {
    const uint32_t n = std::min(kRun, k.width - x0);
    SampleIndices<Sample>(src + size_t{x0} * kChannels * sizeof(Sample), n * kChannels, k.shift, k.max, index);
    const uint16_t* ix = index;
    for (uint32_t i = 0; i < n; ++i, ix += kChannels) {
      if constexpr (kGreyIn) {
        f(x0 + i, LoadRows(k.s1n[0], ix[0]));  // limited already
      } else {
        f(x0 + i, Limit16(_mm_add_epi16(_mm_add_epi16(LoadRows(k.s1n[0], ix[0]), LoadRows(k.s1n[1], ix[1])),
                                        LoadRows(k.s1n[2], ix[2])),
                          top));
      }
    }
    run(x0, n);
  }
}

template <typename Sample, bool kGreyIn, typename F>
inline void StageOneNarrow(const uint8_t* src, const LinePass& k, F&& f) {
  StageOneNarrow<Sample, kGreyIn>(src, k, f, [](uint32_t, uint32_t) {});
}

// One run of pixels through the output table: their 16-bit lanes 0-2 at lanes[4i ..] (kOut 1: the
// low byte of sample 0; 3: the low bytes of all three; 6: all three as 16-bit words).
template <int kOut>
inline void PackRun(const LinePass& k, const uint16_t* lanes, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, lanes += 4, out += kOut) {
    if constexpr (kOut == 1) {
      out[0] = k.q8[lanes[0]];
    } else if constexpr (kOut == 3) {
      const uint8_t v0 = k.q8[lanes[0]], v1 = k.q8[lanes[1]], v2 = k.q8[lanes[2]];
      out[0] = v0;
      out[1] = v1;
      out[2] = v2;
    } else {
      const uint16_t v0 = k.q[lanes[0]], v1 = k.q[lanes[1]], v2 = k.q[lanes[2]];
      Store16(out, v0);
      Store16(out + 2, v1);
      Store16(out + 4, v2);
    }
  }
}

// A pixel's 16-bit lanes into a run's buffer (four per pixel).
inline void StoreLanes4(uint16_t* lanes, uint32_t x, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + 4 * size_t{x % kRun}), v);
}

// The straight pass on 16-bit tables (BuildNarrowTables), a run of pixels at a time: stage 1, then
// stage 2, then the output table, each over the whole run (the lookups of one stage do not wait on
// one another).
template <typename Sample, bool kGreyIn, int kOut>
void ConvertLineNarrow(const uint8_t* src, const LinePass& pass, uint8_t* out) {
  const LinePass k = pass;  // a local copy: byte stores could otherwise alias it
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  alignas(16) uint16_t lanes[4 * kRun];
  StageOneNarrow<Sample, kGreyIn>(
      src, k, [&](uint32_t x, __m128i v) { StoreLanes4(lanes, x, v); },
      [&](uint32_t x0, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
          const uint16_t* is = lanes + 4 * i;
          const __m128i sum = _mm_add_epi16(_mm_add_epi16(LoadRows(k.s2[0], is[0]), LoadRows(k.s2[1], is[1])),
                                            LoadRows(k.s2[2], is[2]));
          StoreLanes4(lanes, i, Limit16(sum, top));
        }
        PackRun<kOut>(k, lanes, n, out + size_t{x0} * kOut);
      });
}

// Stage 1 of a line on 16-bit tables.
template <typename Sample, bool kGreyIn>
void StageOneLineNarrow(const uint8_t* src, const LinePass& pass, uint16_t* line) {
  const LinePass k = pass;
  StageOneNarrow<Sample, kGreyIn>(src, k,
                                  [&](uint32_t x, __m128i internal) { StorePixel(line + 3 * size_t{x}, internal); });
}

// Where a run's table indices for the luminance-chroma tables (or their way back) are: column 0 of
// pixel i at c0[i * kStep0], columns 1 and 2 at c12[i * kStep12] and c12[i * kStep12 + 1]. An index
// x stands for the entries at x * kUnit: kUnit 2 takes indices of twice the level, which address the
// entries without a shift of their own.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit = kRowStride>
struct RunIndices {
  const uint16_t* c0;
  const uint16_t* c12;
};

// One pixel through a set of luminance-chroma tables: the three rows' sums rounded and limited, as
// 16-bit lanes 0-2.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
inline __m128i FixedPixel(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t i, __m128i top) {
  const size_t j = size_t{i} * kStep12;
  auto rows = [](const int32_t* table, uint32_t x) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + size_t{x} * kUnit));
  };
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(rows(t[0], ix.c0[size_t{i} * kStep0]), rows(t[1], ix.c12[j])),
                                    rows(t[2], ix.c12[j + 1]));
  const __m128i s = _mm_srai_epi32(sum, kFractionBits);
  return Limit16(_mm_packs_epi32(s, s), top);
}

// A run through the tables into internal lines: samples 0-2 into `line`, samples 0 also into `luma`.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
void FixedRunToLine(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t n, __m128i top,
                    uint16_t* line, uint16_t* luma) {
  for (uint32_t i = 0; i < n; ++i) {
    const __m128i v = FixedPixel(t, ix, i, top);
    StorePixel(line + 3 * size_t{i}, v);
    luma[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  }
}

// A run through the tables into four lanes per pixel.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
void FixedRunToLanes(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t n, __m128i top,
                     uint16_t* lanes) {
  for (uint32_t i = 0; i < n; ++i) {
    StoreLanes4(lanes, i, FixedPixel(t, ix, i, top));
  }
}

// The same two pixels at a time where the processor has AVX2: one pixel's three rows of a column in
// each half of a vector, the sums, rounding and limits of both in one go.
template <uint32_t kUnit>
IPRXT_AVX2 inline __m256i LoadRowPair(const int32_t* table, uint32_t a, uint32_t b) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + size_t{a} * kUnit));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + size_t{b} * kUnit));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Pixels i and i + 1: their 16-bit lanes 0-3 side by side.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 inline __m128i FixedPair(const int32_t* t0, const int32_t* t1, const int32_t* t2, const uint16_t* c0,
                                    const uint16_t* c12, __m128i top) {
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(LoadRowPair<kUnit>(t0, c0[0], c0[kStep0]), LoadRowPair<kUnit>(t1, c12[0], c12[kStep12])),
      LoadRowPair<kUnit>(t2, c12[1], c12[kStep12 + 1]));
  const __m256i s = _mm256_srai_epi32(sum, kFractionBits);
  return Limit16(_mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)), top);
}

template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 void FixedRunToLineAvx2(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t n,
                                   __m128i top, uint16_t* line, uint16_t* luma) {
  // Samples 0-2 of both pixels, then both samples 0.
  const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 0, 1, 8, 9);
  const int32_t *t0 = t[0], *t1 = t[1], *t2 = t[2];
  const uint16_t *c0 = ix.c0, *c12 = ix.c12;
  uint32_t i = 0;
  for (; i + 2 <= n; i += 2, c0 += 2 * kStep0, c12 += 2 * kStep12, line += 6) {
    const __m128i v = _mm_shuffle_epi8(FixedPair<kStep0, kStep12, kUnit>(t0, t1, t2, c0, c12, top), order);
    // Its last four bytes land on the next pixel (written after it) or on the line's slack.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), v);
    const auto both = static_cast<uint32_t>(_mm_extract_epi32(v, 3));
    std::memcpy(luma + i, &both, 4);
  }
  FixedRunToLine(t, RunIndices<kStep0, kStep12, kUnit>{c0, c12}, n - i, top, line, luma + i);
}

template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 void FixedRunToLanesAvx2(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t n,
                                    __m128i top, uint16_t* lanes) {
  const int32_t *t0 = t[0], *t1 = t[1], *t2 = t[2];
  const uint16_t *c0 = ix.c0, *c12 = ix.c12;
  uint32_t i = 0;
  for (; i + 2 <= n; i += 2, c0 += 2 * kStep0, c12 += 2 * kStep12) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * size_t{i}),
                     FixedPair<kStep0, kStep12, kUnit>(t0, t1, t2, c0, c12, top));
  }
  FixedRunToLanes(t, RunIndices<kStep0, kStep12, kUnit>{c0, c12}, n - i, top, lanes + 4 * size_t{i});
}

// Pixels kA and kB from where `ix` starts (kA in the low half, kB in the high): the three rows'
// sums, rounded.
template <uint32_t kA, uint32_t kB, uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 inline __m256i FixedSumPair(const int32_t* t0, const int32_t* t1, const int32_t* t2,
                                       RunIndices<kStep0, kStep12, kUnit> ix) {
  const uint16_t *ca = ix.c12 + kA * kStep12, *cb = ix.c12 + kB * kStep12;
  const __m256i c0 = LoadRowPair<kUnit>(t0, ix.c0[kA * kStep0], ix.c0[kB * kStep0]);
  const __m256i s = _mm256_add_epi32(_mm256_add_epi32(c0, LoadRowPair<kUnit>(t1, ca[0], cb[0])),
                                     LoadRowPair<kUnit>(t2, ca[1], cb[1]));
  return _mm256_srai_epi32(s, kFractionBits);
}

// The four pixels from where `ix` starts as 16-bit lanes 0-3 each, limited to 0..top: pixels 0
// and 1 in the low half, 2 and 3 in the high. Pixels 0 and 2 share one vector of sums, 1 and 3
// another, so that packing the two gives the four in order.
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 inline __m256i FixedQuad(const int32_t* t0, const int32_t* t1, const int32_t* t2,
                                    RunIndices<kStep0, kStep12, kUnit> ix, __m256i top) {
  const __m256i v = _mm256_packs_epi32(FixedSumPair<0, 2>(t0, t1, t2, ix), FixedSumPair<1, 3>(t0, t1, t2, ix));
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), top);
}

template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 inline RunIndices<kStep0, kStep12, kUnit> Advance(RunIndices<kStep0, kStep12, kUnit> ix, uint32_t pixels) {
  return {ix.c0 + size_t{pixels} * kStep0, ix.c12 + size_t{pixels} * kStep12};
}

// A run through the luminance-chroma tables into internal lines, four pixels at a time, then two.
// (The limit comes as a number: a vector argument would be read whole from a register that the
// caller's SSE code left half written.)
template <uint32_t kStep0, uint32_t kStep12, uint32_t kUnit>
IPRXT_AVX2 void FixedRunToLineQuads(const int32_t* const* t, RunIndices<kStep0, kStep12, kUnit> ix, uint32_t n,
                                    int32_t maxL, uint16_t* line, uint16_t* luma) {
  // In each half: samples 0-2 of its two pixels, then their samples 0.
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 0, 1, 8, 9,  //
                                         0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 0, 1, 8, 9);
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(maxL));
  const int32_t *t0 = t[0], *t1 = t[1], *t2 = t[2];
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4, ix = Advance(ix, 4), line += 12, luma += 4) {
    const __m256i v = _mm256_shuffle_epi8(FixedQuad(t0, t1, t2, ix, top), order);
    // Each store's last four bytes land on the pixel after its two (written after it) or on the
    // line's slack; the samples 0 are the last four bytes of each half.
    const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 6), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(luma), _mm_castsi128_ps(_mm_unpackhi_epi32(low, high)));
  }
  FixedRunToLineAvx2(t, ix, n - i, _mm256_castsi256_si128(top), line, luma);
}

// Mode 0x22 where the output table is lane arithmetic (OutputSteps): the way back and the output
// four pixels at a time, straight into the output line. Each store reaches 4 bytes past its pixels
// (written after it); the pixels for which that would pass the line's last pixel are left to the
// caller. Returns how many pixels were made.
template <int kOut>
IPRXT_AVX2 uint32_t WayBackToOutputAvx2(const LinePass& k, const uint16_t* luma, const uint16_t* line, uint8_t* out) {
  const int32_t *t0 = k.c3[0], *t1 = k.c3[1], *t2 = k.c3[2];
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(k.maxL));
  const __m256i add = _mm256_set1_epi16(static_cast<int16_t>(k.qSteps.add));
  const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(k.qSteps.top));
  const __m128i right = _mm_cvtsi32_si128(k.qSteps.right);
  const __m128i left = _mm_cvtsi32_si128(k.qSteps.left);
  // kOut 3: the low three bytes of each pixel's four; kOut 6: the low three words of each half's
  // two pixels.
  const __m128i bytes = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i words = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,  //
                                         0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  // Groups of four pixels whose stores (reaching `reach` bytes from the group's first) stay inside
  // the line's pixels.
  const uint32_t reach = kOut == 3 ? 16 : 28;
  const uint32_t bytesInLine = kOut * k.width;
  const uint32_t groups = bytesInLine < reach ? 0 : std::min(k.width / 4, (bytesInLine - reach) / (4 * kOut) + 1);
  RunIndices<1, 3> ix{luma, line + 1};
  for (uint32_t g = 0; g < groups; ++g, ix = Advance(ix, 4), out += 4 * kOut) {
    __m256i v = FixedQuad(t0, t1, t2, ix, top);
    v = _mm256_sll_epi16(_mm256_srl_epi16(_mm256_add_epi16(v, add), right), left);
    v = _mm256_min_epu16(v, most);
    if constexpr (kOut == 3) {
      const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm256_castsi256_si128(b), bytes));
    } else {
      const __m256i b = _mm256_shuffle_epi8(v, words);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(b, 1));
    }
  }
  return 4 * groups;
}

// Mode 0x22: stage 1 on 16-bit tables, then the luminance-chroma tables, a run of pixels at a time;
// samples 0 also into `luma`.
template <typename Sample, bool kGreyIn>
void ReadLumaChromaNarrow(const uint8_t* src, const LinePass& pass, uint16_t* line, uint16_t* luma) {
  const LinePass k = pass;
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  const bool avx2 = Avx2Passes();
  alignas(16) uint16_t lanes[4 * kRun];
  const RunIndices<4, 4, kRowStride / 2> ix{lanes, lanes + 1};
  StageOneNarrow<Sample, kGreyIn>(
      src, k, [&](uint32_t x, __m128i v) { StoreLanes4(lanes, x, _mm_add_epi16(v, v)); },  // twice the levels
      [&](uint32_t x0, uint32_t n) {
        uint16_t* to = line + 3 * size_t{x0};
        avx2 ? FixedRunToLineQuads(k.c2, ix, n, k.maxL, to, luma + x0)
             : FixedRunToLine(k.c2, ix, n, top, to, luma + x0);
      });
}

// Mode 0x22: the way back to R, G, B of samples 0 from `luma` and 1, 2 from `line`, then the output
// table (kOut 3: bytes, 6: 16-bit words), a run of pixels at a time.
template <int kOut>
void WriteLumaChromaLine(const uint16_t* luma, const uint16_t* line, const LinePass& pass, uint8_t* out) {
  const LinePass k = pass;  // a local copy: byte stores could otherwise alias it
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(k.maxL));
  const bool avx2 = Avx2Passes();
  alignas(16) uint16_t lanes[4 * kRun];
  uint32_t x0 = 0;
  if (avx2 && k.qSteps.exact) {
    x0 = WayBackToOutputAvx2<kOut>(k, luma, line, out);
  }
  for (; x0 < k.width; x0 += kRun) {
    const uint32_t n = std::min(kRun, k.width - x0);
    const RunIndices<1, 3> ix{luma + x0, line + 3 * size_t{x0} + 1};
    avx2 ? FixedRunToLanesAvx2(k.c3, ix, n, top, lanes) : FixedRunToLanes(k.c3, ix, n, top, lanes);
    PackRun<kOut>(k, lanes, n, out + size_t{x0} * kOut);
  }
}

template <typename Sample, bool kGreyIn>
ConvertLineFn PickConvertLine(int out, bool narrow) {
  switch (out) {
    case 1:
      return narrow ? &ConvertLineNarrow<Sample, kGreyIn, 1> : &ConvertLine<Sample, kGreyIn, 1>;
    case 3:
      return narrow ? &ConvertLineNarrow<Sample, kGreyIn, 3> : &ConvertLine<Sample, kGreyIn, 3>;
    default:
      return narrow ? &ConvertLineNarrow<Sample, kGreyIn, 6> : &ConvertLine<Sample, kGreyIn, 6>;
  }
}
#endif

bool g_vectorPasses = true;
bool g_avx2 = true;

template <typename Sample, bool kGreyIn>
void StageOneLine(const uint8_t* src, const LinePass& k, uint16_t* line) {
#ifdef IPRXT_VECTOR_PASSES
  if (g_vectorPasses) {
    k.s1n[0] ? StageOneLineNarrow<Sample, kGreyIn>(src, k, line) : StageOneLineVector<Sample, kGreyIn>(src, k, line);
    return;
  }
#endif
  StageOneLinePlain<Sample, kGreyIn>(src, k, line);
}

void ApplyFixedTables(const int32_t* const* t, int32_t maxL, uint32_t width, uint16_t* line) {
#ifdef IPRXT_VECTOR_PASSES
  if (g_vectorPasses) {
    ApplyFixedTablesVector(t, maxL, width, line);
    return;
  }
#endif
  ApplyFixedTablesPlain(t, maxL, width, line);
}

}  // namespace

void SetVectorPasses(bool on) {
  g_vectorPasses = on;
}

bool VectorPasses() {
  return g_vectorPasses;
}

bool UseAvx2(bool on) {
  const bool was = g_avx2;
  g_avx2 = on;
  return was;
}

bool Avx2Passes() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("avx2");
  return g_avx2 && have;
#else
  return false;
#endif
}

LinePass Conversion::Pass() const {
  return LinePass{in_.width,
                  in_.bytesPerPixel,
                  in_.shift,
                  static_cast<uint32_t>(in_.maxValue),
                  maxL_,
                  {s1_[0], s1_[1], s1_[2]},
                  {s2_[0], s2_[1], s2_[2]},
                  q_,
                  q8_,
                  {s1n_[0], s1n_[1], s1n_[2]},
                  {c2_[0], c2_[1], c2_[2]},
                  {c3_[0], c3_[1], c3_[2]},
                  qSteps_};
}

void Conversion::ReadLine(uint32_t y, uint16_t* line, uint16_t* luma) const {
  const LinePass k = Pass();
  const uint8_t* src = SourceLine(y);
  const bool bytes = in_.bitsPerChannel <= 8;
  const bool grey = IsGreyCode(in_.code);
  const uint32_t w = in_.width;
#ifdef IPRXT_VECTOR_PASSES
  if (g_vectorPasses && luma != nullptr && (mode_ & 0xFF) == kColourOutSharpen && narrowStageOne()) {
    if (grey) {
      bytes ? ReadLumaChromaNarrow<uint8_t, true>(src, k, line, luma)
            : ReadLumaChromaNarrow<uint16_t, true>(src, k, line, luma);
    } else {
      bytes ? ReadLumaChromaNarrow<uint8_t, false>(src, k, line, luma)
            : ReadLumaChromaNarrow<uint16_t, false>(src, k, line, luma);
    }
    return;
  }
#endif
  if (grey) {
    bytes ? StageOneLine<uint8_t, true>(src, k, line) : StageOneLine<uint16_t, true>(src, k, line);
  } else {
    bytes ? StageOneLine<uint8_t, false>(src, k, line) : StageOneLine<uint16_t, false>(src, k, line);
  }

  if ((mode_ & 0xFF) == kColourOutSharpen) {
    ApplyFixedTables(c2_, maxL_, w, line);
  } else {
    const int rows = (mode_ & 0xF0) == 0x10 ? 1 : 3;  // grey output: Y into sample 0 only
    uint16_t* px = line;
    for (uint32_t x = 0; x < w; ++x, px += 3) {
      const int16_t* a = s2_[0] + px[0] * kRowStride;
      const int16_t* b = s2_[1] + px[1] * kRowStride;
      const int16_t* c = s2_[2] + px[2] * kRowStride;
      for (int r = 0; r < rows; ++r) {
        px[r] = static_cast<uint16_t>(Limit(a[r] + b[r] + c[r], maxL_));
      }
    }
  }
  if (luma != nullptr) {
    for (uint32_t x = 0; x < w; ++x) {
      luma[x] = line[3 * x];
    }
  }
}

void Conversion::WriteLine(uint16_t* line, uint8_t* out) const {
  const uint32_t w = in_.width;
  if ((mode_ & 0xFF) == kColourOutSharpen) {
    ApplyFixedTables(c3_, maxL_, w, line);
  }
  const uint16_t* q = q_;
  const uint8_t* q8 = q8_;
  switch (out_.bytesPerPixel) {
    case 1:
      for (uint32_t x = 0; x < w; ++x) {
        out[x] = q8[line[3 * x]];
      }
      break;
    case 2:
      for (uint32_t x = 0; x < w; ++x) {
        Store16(out + 2 * x, q[line[3 * x]]);
      }
      break;
    case 3:
      if (out_.code == kGreyTripleCode) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t v = q8[line[3 * x]];
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
      } else {
        for (uint32_t x = 0; x < 3 * w; ++x) {
          out[x] = q8[line[x]];
        }
      }
      break;
    case 6:
      for (uint32_t x = 0; x < 3 * w; ++x) {
        Store16(out + 2 * x, q[line[x]]);
      }
      break;
    default:
      break;  // no other output size is written
  }
}

#ifdef IPRXT_VECTOR_PASSES
void Conversion::WriteLumaChroma(const uint16_t* luma, const uint16_t* line, uint8_t* out) const {
  out_.bytesPerPixel == 3 ? WriteLumaChromaLine<3>(luma, line, Pass(), out)
                          : WriteLumaChromaLine<6>(luma, line, Pass(), out);
}
#endif

// The direct pass for the paths without sharpening whose output is grey bytes or colour; nullptr
// where lines go through the internal line.
ConvertLineFn Conversion::DirectLine() const {
#ifdef IPRXT_VECTOR_PASSES
  const unsigned path = mode_ & 0xFF;
  int out = 0;
  if (path == kGreyOut && out_.bytesPerPixel == 1) {
    out = 1;
  } else if (path == kColourOut && (out_.bytesPerPixel == 3 || out_.bytesPerPixel == 6)) {
    out = static_cast<int>(out_.bytesPerPixel);
  }
  const bool bytes = in_.bitsPerChannel <= 8;
  const uint32_t packedPixel = (IsGreyCode(in_.code) ? 1 : 3) * (bytes ? 1 : 2);
  if (out == 0 || in_.bytesPerPixel != packedPixel || !g_vectorPasses) {
    return nullptr;
  }
  const bool narrow = narrowStageOne() && s2Narrow_;
  if (IsGreyCode(in_.code)) {
    return bytes ? PickConvertLine<uint8_t, true>(out, narrow) : PickConvertLine<uint16_t, true>(out, narrow);
  }
  return bytes ? PickConvertLine<uint8_t, false>(out, narrow) : PickConvertLine<uint16_t, false>(out, narrow);
#else
  return nullptr;
#endif
}

void Conversion::ConvertRow(RowState& s, ConvertLineFn direct, uint8_t* out) const {
  if (filtering_) {
    SharpenRow(s, out);
    return;
  }
  if (direct != nullptr) {
    direct(SourceLine(s.row), Pass(), out);
  } else {
    ReadLine(s.row, s.line);
    WriteLine(s.line, out);
  }
  ++s.row;
}

size_t Conversion::RowStateBytes() const {
  const size_t w = in_.width;
  size_t bytes = AlignUp(6 * w + kLineSlack);  // the output row's internal line
  if (filtering_) {
    bytes += AlignUp(4 * w) + (sharpen_.adaptive ? AlignUp(8 * w) : 0) +
             sharpen_.n * (AlignUp(6 * w + kLineSlack) + AlignUp(2 * w));
    bytes += AlignUp(4 * w + 20) + AlignUp(2 * w);  // the vector filter's room
  }
  return bytes;
}

void Conversion::LayOutRowState(RowState& s, uint8_t* block) const {
  const size_t w = in_.width;
  s.line = reinterpret_cast<uint16_t*>(block);
  block += AlignUp(6 * w + kLineSlack);
  if (!filtering_) {
    return;
  }
  s.colSum = reinterpret_cast<uint32_t*>(block);
  block += AlignUp(4 * w);
  if (sharpen_.adaptive) {
    s.sqSum = reinterpret_cast<uint64_t*>(block);
    block += AlignUp(8 * w);
  }
  for (int k = 0; k < sharpen_.n; ++k) {
    s.ring[k] = reinterpret_cast<uint16_t*>(block);
    block += AlignUp(6 * w + kLineSlack);
    s.luma[k] = reinterpret_cast<uint16_t*>(block);
    block += AlignUp(2 * w);
  }
  s.running = reinterpret_cast<uint32_t*>(block);
  block += AlignUp(4 * w + 20);
  s.sharpened = reinterpret_cast<uint16_t*>(block);
}

bool Conversion::ConvertInBands(uint8_t* buffer, uint32_t count) {
  const uint32_t first = rows_.row;
  const size_t outBytes = out_.lineBytes;
  // Output that reaches into source lines still to be read (a conversion in place) is made apart
  // and copied when every band has read what it needs.
  const uint8_t* sourceEnd = SourceLine(in_.lines);
  const bool apart = buffer < sourceEnd && SourceLine(first) < buffer + size_t{count} * outBytes;
  std::unique_ptr<uint8_t, decltype(&std::free)> made(
      apart ? static_cast<uint8_t*>(Allocate(size_t{count} * outBytes)) : nullptr, &std::free);
  if (apart && !made) {
    return false;
  }
  uint8_t* target = apart ? made.get() : buffer;
  const ConvertLineFn direct = filtering_ ? nullptr : DirectLine();
  const size_t stateBytes = RowStateBytes();
  std::atomic<bool> failed{false};
  const uint32_t minRows = std::max<uint32_t>(32, 8 * static_cast<uint32_t>(sharpen_.n));
  kmv::RunBands(count, minRows, [&](kmv::BandRows& band) {
    std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t*>(Allocate(stateBytes)), &std::free);
    if (!block) {
      failed = true;
      return;
    }
    RowState s;
    LayOutRowState(s, block.get());
    s.row = first + static_cast<uint32_t>(band.first);
    if (filtering_ && band.first == 0) {
      CopyRing(rows_, s);  // lines above this call's rows may have been overwritten by its caller
    } else if (filtering_) {
      PrimeRing(s, s.row);
    }
    for (size_t r = band.first; r < band.last && !failed; ++r) {
      ConvertRow(s, direct, target + r * outBytes);
      band.RowDone();
    }
  });
  if (failed) {
    return false;
  }
  rows_.row = first + count;
  if (filtering_) {
    PrimeRing(rows_, rows_.row);  // before the rows made apart overwrite any source line
  }
  if (apart) {
    // The lines' pixels; the padding of DIB lines stays as the conversion in place leaves it.
    const size_t used = size_t{out_.bytesPerPixel} * out_.width;
    kmv::RunBands(count, 64, [&](kmv::BandRows& band) {
      for (size_t r = band.first; r < band.last; ++r) std::memcpy(buffer + r * outBytes, target + r * outBytes, used);
    });
  }
  return true;
}

int Conversion::GetImageData(uint8_t* buffer, uint32_t lines) {
  if (!active() || rows_.row >= in_.lines) {
    return IPRXT_ERR_NO_MORE_LINES;
  }
  const uint32_t count = std::min(lines, in_.lines - rows_.row);
  if (count >= kBandLines && kmv::BandThreads() > 1 && ConvertInBands(buffer, count)) {
    return 0;
  }
  const ConvertLineFn direct = filtering_ ? nullptr : DirectLine();
  for (uint32_t n = 0; n < count; ++n, buffer += out_.lineBytes) {
    ConvertRow(rows_, direct, buffer);
  }
  return 0;
}

}  // namespace iprxt
