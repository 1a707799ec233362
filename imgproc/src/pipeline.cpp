// The conversion: per-image tables (stage 1, 2, 3 and output) and the per-line passes over them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "iprxt_internal.h"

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
// never overflows.
constexpr int kFractionBits = 8;
constexpr int64_t kFixedLimit = int64_t{1} << 29;

inline uint16_t FixedToInternal(int32_t sum, int32_t maxL) {
  return static_cast<uint16_t>(Limit((sum + (1 << (kFractionBits - 1))) >> kFractionBits, maxL));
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
  line_ = nullptr;
  q_ = nullptr;
  q8_ = nullptr;
  std::fill(std::begin(s1_), std::end(s1_), nullptr);
  std::fill(std::begin(s2_), std::end(s2_), nullptr);
  std::fill(std::begin(c2_), std::end(c2_), nullptr);
  std::fill(std::begin(c3_), std::end(c3_), nullptr);
  std::fill(std::begin(ring_), std::end(ring_), nullptr);
  colSum_ = nullptr;
  sqSum_ = nullptr;
  gain_ = nullptr;
  sharpen_ = SharpenSettings{};
  filtering_ = false;
}

int Conversion::Initialize(const Parameters& p, const ipRxtSource& source, const ipRxtTarget& target) {
  Free();
  delivered_ = 0;
  row_ = 0;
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

  // One block: internal line, output tables, stage-1 tables, then the stage-2 tables (mode 0x22:
  // the luminance-chroma tables and the stage-3 tables). Each set is three tables, one per input
  // column, with the entries of the three rows side by side (see kRowStride).
  const bool ycc = (mode_ & 0xFF) == kColourOutSharpen;
  const uint64_t L = internal_.levels;
  const uint64_t lineOff = 0;
  const uint64_t qOff = AlignUp(lineOff + 6 * uint64_t{in_.width});
  const uint64_t q8Off = AlignUp(qOff + 2 * L);
  const uint64_t s1Off = AlignUp(q8Off + L);
  const uint64_t s1Bytes = AlignUp(4 * kRowStride * in_.levels);
  const uint64_t s2Off = s1Off + 3 * s1Bytes;
  const uint64_t s2Bytes = AlignUp((ycc ? 4 : 2) * kRowStride * L);
  const uint64_t s3Off = s2Off + 3 * s2Bytes;
  const uint64_t total = s3Off + (ycc ? 3 * s2Bytes : 0) + 32;
  work_ = Allocate(static_cast<size_t>(total));
  if (work_ == nullptr) {
    return IPRXT_ERR_NOMEM;
  }
  auto* base = static_cast<uint8_t*>(work_);
  line_ = reinterpret_cast<uint16_t*>(base + lineOff);
  q_ = reinterpret_cast<uint16_t*>(base + qOff);
  q8_ = base + q8Off;
  for (int c = 0; c < 3; ++c) {
    s1_[c] = reinterpret_cast<int32_t*>(base + s1Off + c * s1Bytes);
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

void Conversion::BuildOutputTable() {
  const double sOut = std::ldexp(1.0, static_cast<int>(out_.bitsPerChannel) - d_);
  const double a = static_cast<double>(std::min<uint64_t>(out_.maxValue << out_.shift, 0xFFFF));
  const double shift = std::ldexp(1.0, static_cast<int>(out_.shift));
  for (int32_t v = 0; v <= maxL_; ++v) {
    const double x = std::floor(v * sOut + 0.5) * shift;
    q_[v] = static_cast<uint16_t>(x >= a ? a : x);
    q8_[v] = static_cast<uint8_t>(q_[v]);  // 8-bit outputs take the low byte
  }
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
  // one entry of each row, so that each sum carries it once.
  int16_t expanded[1 << 14];
  for (int c = 0; c < 3; ++c) {
    ExpandToneCurve(p, c, expanded);
    for (int r = 0; r < 3; ++r) {
      const double offset = (r > 0 && c == 0) ? static_cast<double>(half) : 0.0;
      int32_t* t = c2_[c] + r;
      for (int32_t v = 0; v <= maxL_; ++v) {
        t[v * kRowStride] = static_cast<int32_t>(
            RoundLimit((expanded[v] * kRgbToYcc[r * 3 + c] + offset) * unit, -kFixedLimit, kFixedLimit));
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
      c3_[0][v * kRowStride + dst] = static_cast<int32_t>(RoundLimit(v * m3[r * 3] * unit, -kFixedLimit, kFixedLimit));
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
  const __m128i half = _mm_set1_epi32(1 << (kFractionBits - 1));
  for (uint32_t x = 0; x < width; ++x, line += 3) {
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(LoadRows(t[0], line[0]), LoadRows(t[1], line[1])),
                                      _mm_add_epi32(LoadRows(t[2], line[2]), half));
    StoreLanes(line, LimitLanes(_mm_srai_epi32(sum, kFractionBits), top));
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
}

template <typename Sample, bool kGreyIn>
ConvertLineFn PickConvertLine(int out) {
  switch (out) {
    case 1:
      return &ConvertLine<Sample, kGreyIn, 1>;
    case 3:
      return &ConvertLine<Sample, kGreyIn, 3>;
    default:
      return &ConvertLine<Sample, kGreyIn, 6>;
  }
}
#endif

bool g_vectorPasses = true;

template <typename Sample, bool kGreyIn>
void StageOneLine(const uint8_t* src, const LinePass& k, uint16_t* line) {
#ifdef IPRXT_VECTOR_PASSES
  if (g_vectorPasses) {
    StageOneLineVector<Sample, kGreyIn>(src, k, line);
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

LinePass Conversion::Pass() const {
  return LinePass{in_.width,
                  in_.bytesPerPixel,
                  in_.shift,
                  static_cast<uint32_t>(in_.maxValue),
                  maxL_,
                  {s1_[0], s1_[1], s1_[2]},
                  {s2_[0], s2_[1], s2_[2]},
                  q_,
                  q8_};
}

void Conversion::ReadLine(uint16_t* line) {
  const LinePass k = Pass();
  const bool bytes = in_.bitsPerChannel <= 8;
  if (IsGreyCode(in_.code)) {
    bytes ? StageOneLine<uint8_t, true>(source_, k, line) : StageOneLine<uint16_t, true>(source_, k, line);
  } else {
    bytes ? StageOneLine<uint8_t, false>(source_, k, line) : StageOneLine<uint16_t, false>(source_, k, line);
  }
  source_ += in_.lineBytes;

  const uint32_t w = in_.width;
  if ((mode_ & 0xFF) == kColourOutSharpen) {
    ApplyFixedTables(c2_, maxL_, w, line);
    return;
  }
  const int rows = (mode_ & 0xF0) == 0x10 ? 1 : 3;  // grey output: Y into sample 0 only
  for (uint32_t x = 0; x < w; ++x, line += 3) {
    const int16_t* a = s2_[0] + line[0] * kRowStride;
    const int16_t* b = s2_[1] + line[1] * kRowStride;
    const int16_t* c = s2_[2] + line[2] * kRowStride;
    for (int r = 0; r < rows; ++r) {
      line[r] = static_cast<uint16_t>(Limit(a[r] + b[r] + c[r], maxL_));
    }
  }
}

void Conversion::WriteLine(uint16_t* line, uint8_t* out) {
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
  if (IsGreyCode(in_.code)) {
    return bytes ? PickConvertLine<uint8_t, true>(out) : PickConvertLine<uint16_t, true>(out);
  }
  return bytes ? PickConvertLine<uint8_t, false>(out) : PickConvertLine<uint16_t, false>(out);
#else
  return nullptr;
#endif
}

int Conversion::GetImageData(uint8_t* buffer, uint32_t lines) {
  if (!active() || delivered_ >= in_.lines) {
    return IPRXT_ERR_NO_MORE_LINES;
  }
  const uint32_t count = std::min(lines, in_.lines - delivered_);
  const ConvertLineFn direct = filtering_ ? nullptr : DirectLine();
  const LinePass k = Pass();
  for (uint32_t n = 0; n < count; ++n, buffer += out_.lineBytes, ++delivered_) {
    if (filtering_) {
      SharpenRow(buffer);
    } else if (direct != nullptr) {
      direct(source_, k, buffer);
      source_ += in_.lineBytes;
    } else {
      ReadLine(line_);
      WriteLine(line_, buffer);
    }
  }
  return 0;
}

}  // namespace iprxt
