// The demosaic kernels. The full demosaic runs row by row over a few work rows: the clamped raw
// rows around the current one, its colour differences and direction flags, and the last seven rows
// of horizontal medians (the column filters); the medians of 7 are taken with a selection network,
// 16 columns at a time where the processor has AVX2, else one by one (same results).
#include "camera/demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KMV_AVX2 __attribute__((target("avx2")))
#endif

#include "winplat/errors.h"

namespace rxt {

namespace {

constexpr int kMaxLevel = 16383;
constexpr int kMedianRows = 7;
constexpr int kFlagRows = 3;
constexpr int kClampRows = 8;  // rows L-3 .. L+1 are in use at raw row L
constexpr int kProgressRows = 30;

bool g_vector = true;

bool HaveAvx2() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

// Median of seven values p[0..6] by a selection network of 20 min/max operations; the median ends
// in p[3]. A macro, so that the plain and the vector code share it.
#define KMV_SORT2(a, b, MIN, MAX) \
  do {                            \
    const auto lo_ = MIN(a, b);   \
    b = MAX(a, b);                \
    a = lo_;                      \
  } while (0)
#define KMV_MEDIAN7(p, MIN, MAX)     \
  do {                               \
    KMV_SORT2(p[0], p[5], MIN, MAX); \
    KMV_SORT2(p[0], p[3], MIN, MAX); \
    KMV_SORT2(p[1], p[6], MIN, MAX); \
    KMV_SORT2(p[2], p[4], MIN, MAX); \
    p[1] = MAX(p[0], p[1]);          \
    KMV_SORT2(p[3], p[5], MIN, MAX); \
    KMV_SORT2(p[2], p[6], MIN, MAX); \
    p[3] = MAX(p[2], p[3]);          \
    p[3] = MIN(p[3], p[6]);          \
    p[4] = MIN(p[4], p[5]);          \
    KMV_SORT2(p[1], p[4], MIN, MAX); \
    p[3] = MAX(p[1], p[3]);          \
    p[3] = MIN(p[3], p[4]);          \
  } while (0)

inline int16_t Min16(int16_t a, int16_t b) {
  return a < b ? a : b;
}
inline int16_t Max16(int16_t a, int16_t b) {
  return a < b ? b : a;
}

int16_t Median7At(const int16_t* v, size_t step) {
  int16_t p[7];
  for (int i = 0; i < 7; ++i) p[i] = v[i * step];
  KMV_MEDIAN7(p, Min16, Max16);
  return p[3];
}

// One result of the matrix (columns red, Gb, Gr, blue) in double precision, clamped to 0..16383.
uint16_t ApplyRow(const double m[3][4], int j, const int in[4]) {
  const double sum = m[j][0] * in[0] + m[j][1] * in[1] + m[j][2] * in[2] + m[j][3] * in[3];
  return static_cast<uint16_t>(sum < 0 ? 0 : sum > kMaxLevel ? kMaxLevel : sum);
}

// Red, Gb, Gr and blue at a centre sample of kind `kind` from the medians a = Gb-R, b = Gb-B,
// g = Gr-R, d = Gr-B; `vertical` when the vertical gradient was the smaller one.
void Reconstruct(int kind, int e, int a, int b, int g, int d, bool vertical, int out[4]) {
  switch (kind) {
    case 2:  // red
      out[0] = e;
      out[1] = e + a;
      out[2] = e + g;
      out[3] = vertical ? e + a - b : e + g - d;
      break;
    case 0:  // Gb
      out[0] = e - a;
      out[1] = e;
      out[2] = vertical ? e - a + g : e - b + d;
      out[3] = e - b;
      break;
    case 3:  // Gr
      out[0] = e - g;
      out[1] = vertical ? e - d + b : e - g + a;
      out[2] = e;
      out[3] = e - d;
      break;
    default:  // blue
      out[0] = vertical ? e + d - g : e + b - a;
      out[1] = e + b;
      out[2] = e + d;
      out[3] = e;
      break;
  }
  for (int c = 0; c < 4; ++c) out[c] = std::clamp(out[c], 0, kMaxLevel);
}

// The work rows of one run.
struct Work {
  size_t rawWidth = 0, width = 0, rows = 0;
  int phase = 0;
  uint16_t limit = kMaxLevel;
  int16_t* clamped[kClampRows];
  int16_t* diff[4];
  int16_t* median[4][kMedianRows];
  int16_t* flags[kFlagRows];
  uint16_t* rowOut;  // one output row (R, G, B words) before it is placed
  uint8_t* bytes24;  // one 24-bit output row (B, G, R bytes)
  void* block = nullptr;

  ~Work() { std::free(block); }

  bool Allocate() {
    const size_t raw = (rawWidth + 31) / 16 * 16, out = (width + 31) / 16 * 16;
    // Rows of raw width, seven median rows per difference, the output row (3 x width words) and
    // the 24-bit row (3 x width bytes).
    const size_t elements = raw * (kClampRows + 4 + kFlagRows) + out * (4 * kMedianRows + 3 + 2);
    block = std::aligned_alloc(64, (elements * sizeof(int16_t) + 63) / 64 * 64);
    if (!block) return false;
    auto* p = static_cast<int16_t*>(block);
    auto take = [&p](size_t n) {
      int16_t* row = p;
      p += n;
      return row;
    };
    for (auto& r : clamped) r = take(raw);
    for (auto& r : diff) r = take(raw);
    for (auto& r : flags) r = take(raw);
    for (auto& k : median)
      for (auto& r : k) r = take(out);
    rowOut = reinterpret_cast<uint16_t*>(take(3 * out));
    bytes24 = reinterpret_cast<uint8_t*>(take(2 * out));
    return true;
  }
  int16_t* Clamped(size_t rawRow) const { return clamped[rawRow % kClampRows]; }
};

// ---- Plain per-pixel stages; they also finish the columns the vector stages leave ----

void ClampRowScalar(const uint16_t* src, int16_t* dst, size_t from, size_t to, uint16_t limit) {
  for (size_t i = from; i < to; ++i) dst[i] = static_cast<int16_t>(std::min(src[i], limit));
}

// Colour differences and direction flags of raw row L, columns [from, to) (1 <= from, to <= width - 1).
void EstimateScalar(const int16_t* up, const int16_t* mid, const int16_t* dn, int kindEven, size_t from, size_t to,
                    int16_t* const diff[4], int16_t* flags) {
  for (size_t c = from; c < to; ++c) {
    const int kind = kindEven ^ static_cast<int>(c & 1);
    const int est[4] = {mid[c], (mid[c - 1] + mid[c + 1]) >> 1, (up[c] + dn[c]) >> 1,
                        (up[c - 1] + up[c + 1] + dn[c - 1] + dn[c + 1]) >> 2};
    // The estimate of kind k: its own sample, or across the bit that differs.
    int byKind[4];
    for (int k = 0; k < 4; ++k) byKind[k] = est[k ^ kind];
    diff[0][c] = static_cast<int16_t>(byKind[RXT_KIND_GB] - byKind[RXT_KIND_RED]);
    diff[1][c] = static_cast<int16_t>(byKind[RXT_KIND_GB] - byKind[RXT_KIND_BLUE]);
    diff[2][c] = static_cast<int16_t>(byKind[RXT_KIND_GR] - byKind[RXT_KIND_RED]);
    diff[3][c] = static_cast<int16_t>(byKind[RXT_KIND_GR] - byKind[RXT_KIND_BLUE]);
    const int h = std::abs(mid[c - 1] - mid[c + 1]) + std::abs(up[c - 1] - up[c + 1]) + std::abs(dn[c - 1] - dn[c + 1]);
    const int v = std::abs(up[c] - dn[c]) + std::abs(up[c - 1] - dn[c - 1]) + std::abs(up[c + 1] - dn[c + 1]);
    flags[c] = v < h ? -1 : 0;
  }
}

// Horizontal medians: out[c] = median of diff[c + 1 .. c + 7] (centred on raw column c + 4).
void HorizontalScalar(const int16_t* diff, int16_t* out, size_t from, size_t to) {
  for (size_t c = from; c < to; ++c) out[c] = Median7At(diff + c + 1, 1);
}

// Output pixels [from, to) of a row as R, G, B words: vertical medians over the seven rows of
// horizontal medians, the centre samples of kind kindEven ^ (c & 1), the flags.
void OutputScalar(const int16_t* const rows[4][kMedianRows], const int16_t* centre, const int16_t* flags, int kindEven,
                  const double matrix[3][4], uint16_t* words, size_t from, size_t to) {
  for (size_t c = from; c < to; ++c) {
    int m[4];
    for (int k = 0; k < 4; ++k) {
      int16_t v[kMedianRows];
      for (int i = 0; i < kMedianRows; ++i) v[i] = rows[k][i][c];
      m[k] = Median7At(v, 1);
    }
    int colours[4];
    Reconstruct(kindEven ^ static_cast<int>(c & 1), centre[c + 4], m[0], m[1], m[2], m[3], flags[c + 4] != 0, colours);
    for (int j = 0; j < 3; ++j) words[3 * c + j] = ApplyRow(matrix, j, colours);
  }
}

#if defined(__x86_64__)

// ---- AVX2 stages: 16 columns at a time ----

KMV_AVX2 inline __m256i Load(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The median of seven vectors loaded from p, p + step, ... (16 medians at once).
KMV_AVX2 inline __m256i Median7Avx2(const int16_t* const rows[7], size_t offset) {
  __m256i p[7];
  for (int i = 0; i < 7; ++i) p[i] = Load(rows[i] + offset);
  KMV_MEDIAN7(p, _mm256_min_epi16, _mm256_max_epi16);
  return p[3];
}
KMV_AVX2 inline void Store(int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
KMV_AVX2 inline __m256i AbsDiff(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
}
// Lanes 1, 3, 5 ... (odd columns when the vector starts at an even one).
KMV_AVX2 inline __m256i OddLanes() {
  return _mm256_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0);
}

KMV_AVX2 void ClampRowAvx2(const uint16_t* src, int16_t* dst, size_t n, uint16_t limit) {
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(limit));
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    Store(dst + i, _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), top));
  ClampRowScalar(src, dst, i, n, limit);
}

KMV_AVX2 void EstimateAvx2(const int16_t* up, const int16_t* mid, const int16_t* dn, int kindEven, size_t from,
                           size_t to, int16_t* const diff[4], int16_t* flags) {
  // Lanes whose column has the kind of the odd columns.
  const __m256i odd = (from & 1) ? _mm256_xor_si256(OddLanes(), _mm256_set1_epi16(-1)) : OddLanes();
  const __m256i zero = _mm256_setzero_si256();
  size_t c = from;
  for (; c + 16 <= to; c += 16) {
    const __m256i m0 = Load(mid + c - 1), m1 = Load(mid + c), m2 = Load(mid + c + 1);
    const __m256i u0 = Load(up + c - 1), u1 = Load(up + c), u2 = Load(up + c + 1);
    const __m256i d0 = Load(dn + c - 1), d1 = Load(dn + c), d2 = Load(dn + c + 1);
    const __m256i est[4] = {m1, _mm256_srli_epi16(_mm256_add_epi16(m0, m2), 1),
                            _mm256_srli_epi16(_mm256_add_epi16(u1, d1), 1),
                            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(u0, u2), _mm256_add_epi16(d0, d2)), 2)};
    __m256i byKind[4];
    for (int k = 0; k < 4; ++k) byKind[k] = _mm256_blendv_epi8(est[k ^ kindEven], est[k ^ kindEven ^ 1], odd);
    Store(diff[0] + c, _mm256_sub_epi16(byKind[RXT_KIND_GB], byKind[RXT_KIND_RED]));
    Store(diff[1] + c, _mm256_sub_epi16(byKind[RXT_KIND_GB], byKind[RXT_KIND_BLUE]));
    Store(diff[2] + c, _mm256_sub_epi16(byKind[RXT_KIND_GR], byKind[RXT_KIND_RED]));
    Store(diff[3] + c, _mm256_sub_epi16(byKind[RXT_KIND_GR], byKind[RXT_KIND_BLUE]));
    // Sums of three differences of 14-bit samples fit 16 bits unsigned.
    const __m256i h = _mm256_add_epi16(_mm256_add_epi16(AbsDiff(m0, m2), AbsDiff(u0, u2)), AbsDiff(d0, d2));
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(AbsDiff(u1, d1), AbsDiff(u0, d0)), AbsDiff(u2, d2));
    Store(flags + c, _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(h, v), zero), _mm256_set1_epi16(-1)));
  }
  EstimateScalar(up, mid, dn, kindEven, c, to, diff, flags);
}

KMV_AVX2 void HorizontalAvx2(const int16_t* diff, int16_t* out, size_t from, size_t to) {
  size_t c = from;
  const int16_t* const taps[7] = {diff + 1, diff + 2, diff + 3, diff + 4, diff + 5, diff + 6, diff + 7};
  for (; c + 16 <= to; c += 16) Store(out + c, Median7Avx2(taps, c));
  HorizontalScalar(diff, out, c, to);
}

// The matrix's coefficients, each in all four lanes, and, when the matrix allows it, in an exact
// integer form.
//
// The integer form: with every coefficient an integer multiple of 2^-f (|m| x 2^f below 2^39) and
// every partial sum below 2^53 x 2^-f, each product and each sum of the double computation is exact,
// so its result is the exact value, whose floor the integers give: m x 2^f is split into two or
// three 15-bit parts, each part's four products summed in 32 bits (pairs of 16-bit products), and
// the floor of the exact value taken by shifts. Camera matrices (float coefficients) and the
// default matrix have this form; others take the doubles.
struct MatrixLanes {
  __m256d c[3][4];
  int parts = 0;           // 0: no exact form; else 2 or 3
  int shift = 0;           // f - 15 x (parts - 1)
  __m256i pairs[3][3][2];  // [row][part][columns 0,1 | columns 2,3]: two 16-bit parts per 32-bit lane
};

KMV_AVX2 MatrixLanes PrepareMatrix(const double m[3][4]) {
  MatrixLanes lanes;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k) lanes.c[j][k] = _mm256_broadcast_sd(&m[j][k]);
  // The finest scale the coefficients need.
  int least = 0;
  for (;; ++least) {
    bool whole = true;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k) whole = whole && std::ldexp(m[j][k], least) == std::trunc(std::ldexp(m[j][k], least));
    if (whole) break;
    if (least == 60) return lanes;
  }
  // Two parts when every scaled coefficient fits 30 bits, else three (39 bits at most).
  int parts = 0, f = 0;
  for (int p = 2; p <= 3 && parts == 0; ++p) {
    f = std::max(least, 15 * (p - 1));
    bool fits = true;
    for (int j = 0; j < 3; ++j) {
      double magnitude = 0;
      for (int k = 0; k < 4; ++k) {
        fits = fits && std::fabs(std::ldexp(m[j][k], f)) < (p == 2 ? 0x1p30 : 0x1p39);
        magnitude += std::fabs(m[j][k]);
      }
      fits = fits && std::ldexp(magnitude * kMaxLevel, f) < 0x1p53;
    }
    if (fits) parts = p;
  }
  if (parts == 0) return lanes;
  for (int j = 0; j < 3; ++j)
    for (int p = 0; p < parts; ++p) {
      int32_t part[4];
      for (int k = 0; k < 4; ++k) {
        const auto whole = static_cast<int64_t>(std::ldexp(m[j][k], f));
        // The lower parts are 15 unsigned bits, the top one keeps the sign.
        part[k] = p < parts - 1 ? static_cast<int32_t>((whole >> (15 * p)) & 0x7FFF)
                                : static_cast<int32_t>(whole >> (15 * p));
      }
      for (int half = 0; half < 2; ++half)
        lanes.pairs[j][p][half] = _mm256_set1_epi32(static_cast<int32_t>(
            (static_cast<uint32_t>(part[2 * half + 1]) << 16) | (static_cast<uint32_t>(part[2 * half]) & 0xFFFF)));
    }
  lanes.parts = parts;
  lanes.shift = f - 15 * (parts - 1);
  return lanes;
}

// The exact integer form over 16 pixels.
template <int kParts>
KMV_AVX2 void ApplyMatrixExact(const MatrixLanes& m, const __m256i in[4], __m256i out[3]) {
  // Pixel pairs of columns 0, 1 and 2, 3 in 32-bit lanes (lanes 0-3 and 8-11, then 4-7 and 12-15).
  const __m256i a[2] = {_mm256_unpacklo_epi16(in[0], in[1]), _mm256_unpackhi_epi16(in[0], in[1])};
  const __m256i b[2] = {_mm256_unpacklo_epi16(in[2], in[3]), _mm256_unpackhi_epi16(in[2], in[3])};
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(kMaxLevel);
  const __m128i shift = _mm_cvtsi32_si128(m.shift);
  for (int j = 0; j < 3; ++j) {
    __m256i r[2];
    for (int h = 0; h < 2; ++h) {
      // floor(N / 2^(15 (parts - 1))) of N = sum of part p x 2^(15 p), then the rest of the scale.
      __m256i floor =
          _mm256_add_epi32(_mm256_madd_epi16(a[h], m.pairs[j][0][0]), _mm256_madd_epi16(b[h], m.pairs[j][0][1]));
      for (int p = 1; p < kParts; ++p) {
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(a[h], m.pairs[j][p][0]), _mm256_madd_epi16(b[h], m.pairs[j][p][1]));
        floor = _mm256_add_epi32(sum, _mm256_srai_epi32(floor, 15));
      }
      r[h] = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(floor, shift), zero), top);
    }
    out[j] = _mm256_packus_epi32(r[0], r[1]);
  }
}

// Matrix rows of 16 pixels: four columns of 16-bit values in, three rows of 16-bit results out.
// Every product is summed in the column order, as the plain code does.
KMV_AVX2 void ApplyMatrixAvx2(const MatrixLanes& m, const __m256i in[4], __m256i out[3]) {
  if (m.parts == 2) return ApplyMatrixExact<2>(m, in, out);
  if (m.parts == 3) return ApplyMatrixExact<3>(m, in, out);
  __m256d x[4][4];  // [column][group of 4 pixels]
  for (int k = 0; k < 4; ++k) {
    const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(in[k]));
    const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(in[k], 1));
    x[k][0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(lo));
    x[k][1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(lo, 1));
    x[k][2] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(hi));
    x[k][3] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(hi, 1));
  }
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(kMaxLevel);
  for (int j = 0; j < 3; ++j) {
    __m128i q[4];
    for (int g = 0; g < 4; ++g) {
      __m256d sum = _mm256_mul_pd(m.c[j][0], x[0][g]);
      sum = _mm256_add_pd(sum, _mm256_mul_pd(m.c[j][1], x[1][g]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(m.c[j][2], x[2][g]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(m.c[j][3], x[3][g]));
      q[g] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(sum, zero), top));
    }
    out[j] = _mm256_set_m128i(_mm_packus_epi32(q[2], q[3]), _mm_packus_epi32(q[0], q[1]));
  }
}

// Shuffle masks that interleave three planes into pixels: chunk o (16 bytes) of the pixel run
// takes byte `pos` from the plane of its channel.
struct InterleaveMasks {
  uint8_t mask[3][3][16];  // [chunk][plane][byte]
};

constexpr InterleaveMasks MakeMasks(int elementBytes, const int planeOfSlot[3]) {
  InterleaveMasks m{};
  for (int o = 0; o < 3; ++o)
    for (int pos = 0; pos < 16; ++pos) {
      const int element = (16 * o + pos) / elementBytes, byte = pos % elementBytes;
      const int pixel = element / 3, plane = planeOfSlot[element % 3];
      for (int p = 0; p < 3; ++p)
        m.mask[o][p][pos] = p == plane ? static_cast<uint8_t>(pixel * elementBytes + byte) : 0x80;
    }
  return m;
}

constexpr int kRgbSlots[3] = {0, 1, 2};
constexpr int kBgrSlots[3] = {2, 1, 0};
constexpr InterleaveMasks kWordMasks = MakeMasks(2, kRgbSlots);  // 8 pixels of R, G, B words
constexpr InterleaveMasks kByteMasks = MakeMasks(1, kBgrSlots);  // 16 pixels of B, G, R bytes

KMV_AVX2 inline void Interleave(const InterleaveMasks& m, const __m128i planes[3], uint8_t* out) {
  for (int o = 0; o < 3; ++o) {
    __m128i chunk = _mm_setzero_si128();
    for (int p = 0; p < 3; ++p)
      chunk = _mm_or_si128(
          chunk, _mm_shuffle_epi8(planes[p], _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.mask[o][p]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), chunk);
  }
}

KMV_AVX2 inline __m256i Clamp14(__m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(kMaxLevel));
}

// Output pixels [from, to) as R, G, B words, or into bytes24 (24-bit B, G, R; words then serve
// the last columns only).
KMV_AVX2 void OutputAvx2(const int16_t* const rows[4][kMedianRows], const int16_t* centre, const int16_t* flags,
                         int kindEven, const double matrix[3][4], uint16_t* words, size_t from, size_t to,
                         uint8_t* bytes24) {
  const __m256i odd = OddLanes();
  const MatrixLanes lanes = PrepareMatrix(matrix);
  // Lanes of the first kind of the row pair: red in the red rows, Gb in the blue rows.
  const bool redRow = (kindEven & 2) != 0;
  const __m256i firstKind =
      (kindEven == RXT_KIND_RED || kindEven == RXT_KIND_GB) ? _mm256_xor_si256(odd, _mm256_set1_epi16(-1)) : odd;
  size_t c = from;
  for (; c + 16 <= to; c += 16) {
    __m256i m[4];
    for (int k = 0; k < 4; ++k) m[k] = Median7Avx2(rows[k], c);
    const __m256i a = m[0], b = m[1], g = m[2], d = m[3];
    const __m256i e = Load(centre + c + 4), f = Load(flags + c + 4);
    __m256i first[4], second[4];
    if (redRow) {
      // Red centre, then Gr centre.
      first[0] = e;
      first[1] = _mm256_add_epi16(e, a);
      first[2] = _mm256_add_epi16(e, g);
      first[3] = _mm256_blendv_epi8(_mm256_subs_epi16(_mm256_add_epi16(e, g), d),
                                    _mm256_subs_epi16(_mm256_add_epi16(e, a), b), f);
      second[0] = _mm256_sub_epi16(e, g);
      second[1] = _mm256_blendv_epi8(_mm256_adds_epi16(_mm256_sub_epi16(e, g), a),
                                     _mm256_adds_epi16(_mm256_sub_epi16(e, d), b), f);
      second[2] = e;
      second[3] = _mm256_sub_epi16(e, d);
    } else {
      // Gb centre, then blue centre.
      first[0] = _mm256_sub_epi16(e, a);
      first[1] = e;
      first[2] = _mm256_blendv_epi8(_mm256_adds_epi16(_mm256_sub_epi16(e, b), d),
                                    _mm256_adds_epi16(_mm256_sub_epi16(e, a), g), f);
      first[3] = _mm256_sub_epi16(e, b);
      second[0] = _mm256_blendv_epi8(_mm256_subs_epi16(_mm256_add_epi16(e, b), a),
                                     _mm256_subs_epi16(_mm256_add_epi16(e, d), g), f);
      second[1] = _mm256_add_epi16(e, b);
      second[2] = _mm256_add_epi16(e, d);
      second[3] = e;
    }
    __m256i colours[4], rgb[3];
    for (int k = 0; k < 4; ++k) colours[k] = Clamp14(_mm256_blendv_epi8(second[k], first[k], firstKind));
    ApplyMatrixAvx2(lanes, colours, rgb);
    if (bytes24) {
      __m128i planes[3];
      for (int j = 0; j < 3; ++j) {
        const __m256i v = _mm256_srli_epi16(rgb[j], 6);
        planes[j] = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      }
      Interleave(kByteMasks, planes, bytes24 + 3 * c);
    } else {
      for (int half = 0; half < 2; ++half) {
        const __m128i planes[3] = {half ? _mm256_extracti128_si256(rgb[0], 1) : _mm256_castsi256_si128(rgb[0]),
                                   half ? _mm256_extracti128_si256(rgb[1], 1) : _mm256_castsi256_si128(rgb[1]),
                                   half ? _mm256_extracti128_si256(rgb[2], 1) : _mm256_castsi256_si128(rgb[2])};
        Interleave(kWordMasks, planes, reinterpret_cast<uint8_t*>(words + 3 * (c + 8 * half)));
      }
    }
  }
  OutputScalar(rows, centre, flags, kindEven, matrix, words, c, to);
  if (bytes24)
    for (; c < to; ++c)
      for (int j = 0; j < 3; ++j) bytes24[3 * c + j] = static_cast<uint8_t>(words[3 * c + 2 - j] >> 6);
}

#endif

// Places an output row made apart (rotated, or 24-bit): R, G, B words or B, G, R bytes, in image
// row r or, rotated, in row R-1-r from the last pixel leftwards.
void PlaceRow(const uint8_t* src, size_t width, size_t pixelBytes, uint8_t* image, size_t stride, size_t imageWidth,
              size_t rows, bool rotate, size_t r) {
  uint8_t* row = image + (rotate ? rows - 1 - r : r) * stride;
  if (!rotate) {
    std::memcpy(row, src, width * pixelBytes);
    return;
  }
  for (size_t c = 0; c < width; ++c)
    std::memcpy(row + (imageWidth - 1 - c) * pixelBytes, src + c * pixelBytes, pixelBytes);
}

}  // namespace

bool UseVectorDemosaic(bool on) {
  const bool was = g_vector;
  g_vector = on;
  return was;
}

HRESULT DemosaicFull(const uint8_t* raw, CameraImage* image, const double matrix[3][4], uint16_t largest,
                     bool rotate180, const DemosaicProgress& progress) {
  if (!raw || !image) return E_HANDLE;
  const bool wide = image->biBitCount == 48;
  if (!wide && image->biBitCount != 24) return E_INVALIDARG;
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  const size_t lines = header->lines, pixels = header->pixels;
  const size_t imageWidth = RXT_DibWidth(image);
  Work w;
  w.rawWidth = pixels;
  w.rows = lines > 8 ? std::min(RXT_DibRows(image), lines - 8) : 0;
  w.width = pixels > 8 ? std::min(imageWidth, pixels - 8) : 0;
  w.phase = header->phase & 3;
  w.limit = largest == 0 || largest > kMaxLevel ? kMaxLevel : largest;
  if (w.rows == 0 || w.width == 0) return S_OK;
  if (!w.Allocate()) return E_OUTOFMEMORY;

  const bool vector = g_vector && HaveAvx2();
  const uint16_t* samples = RXT_RawSamples16(raw);
  uint8_t* bits = RXT_GetDibBits(image);
  const size_t stride = RXT_DibStride(image);
  uint8_t* bytes24 = w.bytes24;

  auto clampRow = [&](size_t y) {
#if defined(__x86_64__)
    if (vector) return ClampRowAvx2(samples + y * pixels, w.Clamped(y), pixels, w.limit);
#endif
    ClampRowScalar(samples + y * pixels, w.Clamped(y), 0, pixels, w.limit);
  };
  clampRow(0);
  clampRow(1);
  // Raw rows 1-6 fill the column filters; from raw row 7 on every raw row L gives output row L - 7.
  for (size_t L = 1; L <= w.rows + 6; ++L) {
    if (L >= 7 && (L - 7) % kProgressRows == 0 && progress.report) {
      if (progress.callback) progress.callback(static_cast<int>((L - 7) * 100 / w.rows));
      if (progress.cancel && *progress.cancel) return HRESULT(ERROR_CANCELLED);
    }
    clampRow(L + 1);
    const int rowKind = w.phase ^ static_cast<int>(2 * (L & 1));
    int16_t* const* diff = w.diff;
    int16_t* flags = w.flags[L % kFlagRows];
    // Columns 1 .. width + 6 feed the medians of output columns 0 .. width - 1.
#if defined(__x86_64__)
    if (vector) {
      EstimateAvx2(w.Clamped(L - 1), w.Clamped(L), w.Clamped(L + 1), rowKind, 1, w.width + 7, diff, flags);
      for (int k = 0; k < 4; ++k) HorizontalAvx2(diff[k], w.median[k][L % kMedianRows], 0, w.width);
    }
#endif
    if (!vector) {
      EstimateScalar(w.Clamped(L - 1), w.Clamped(L), w.Clamped(L + 1), rowKind, 1, w.width + 7, diff, flags);
      for (int k = 0; k < 4; ++k) HorizontalScalar(diff[k], w.median[k][L % kMedianRows], 0, w.width);
    }
    if (L < 7) continue;

    const size_t r = L - 7;
    const int16_t* rows[4][kMedianRows];
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < kMedianRows; ++i) rows[k][i] = w.median[k][(L - 6 + i) % kMedianRows];
    const int16_t* centre = w.Clamped(L - 3);
    // The flag of the sample below the centre (raw row L - 2).
    const int16_t* flagRow = w.flags[(L - 2) % kFlagRows];
    const int centreKind = w.phase ^ static_cast<int>(2 * ((L - 3) & 1));
    // A 48-bit row in its place is written there directly.
    const bool direct = wide && !rotate180;
    uint16_t* words = direct ? reinterpret_cast<uint16_t*>(bits + r * stride) : w.rowOut;
#if defined(__x86_64__)
    if (vector) OutputAvx2(rows, centre, flagRow, centreKind, matrix, words, 0, w.width, wide ? nullptr : bytes24);
#endif
    if (!vector) {
      OutputScalar(rows, centre, flagRow, centreKind, matrix, words, 0, w.width);
      if (!wide)
        for (size_t c = 0; c < w.width; ++c)
          for (int j = 0; j < 3; ++j) bytes24[3 * c + j] = static_cast<uint8_t>(words[3 * c + 2 - j] >> 6);
    }
    if (!direct)
      PlaceRow(wide ? reinterpret_cast<const uint8_t*>(w.rowOut) : bytes24, w.width, wide ? 6 : 3, bits, stride,
               imageWidth, w.rows, rotate180, r);
  }
  return S_OK;
}

HRESULT DemosaicFast(const uint8_t* raw, CameraImage* image, const float inputCurve[256], const float matrix[3][4],
                     const uint8_t outputCurve[1024], bool flip) {
  if (!raw || !image) return E_HANDLE;
  if (image->biBitCount != 24) return E_INVALIDARG;
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  const uint8_t* s = raw + RXT_RAW_HEADER_SIZE;
  const size_t lines = header->lines, pixels = header->pixels;
  if (lines < 3 || pixels < 3) return S_OK;
  const size_t rows = std::min(RXT_DibRows(image), lines - 2);
  const size_t imageWidth = RXT_DibWidth(image);
  const size_t count = std::min(pixels - 2, imageWidth);
  const size_t stride = RXT_DibStride(image);
  uint8_t* bits = RXT_GetDibBits(image);
  for (size_t i = 1; i <= rows; ++i) {
    uint8_t* out = bits + (flip ? rows - i : i - 1) * stride;
    const uint8_t* up = s + (i - 1) * pixels;
    const uint8_t* mid = s + i * pixels;
    const uint8_t* dn = s + (i + 1) * pixels;
    for (size_t c = 1; c <= count; ++c, out += 3) {
      const int kind = RXT_BayerKind(header->phase & 3, i, c);
      const int est[4] = {mid[c], (mid[c - 1] + mid[c + 1]) >> 1, (up[c] + dn[c]) >> 1,
                          (up[c - 1] + up[c + 1] + dn[c - 1] + dn[c + 1]) >> 2};
      float x[4];
      for (int k = 0; k < 4; ++k) x[k] = inputCurve[est[k ^ kind]];
      // Columns: red, Gr, Gb, blue.
      const float in[4] = {x[RXT_KIND_RED], x[RXT_KIND_GR], x[RXT_KIND_GB], x[RXT_KIND_BLUE]};
      int level[3];
      for (int j = 0; j < 3; ++j) {
        const float v = matrix[j][0] * in[0] + matrix[j][1] * in[1] + matrix[j][2] * in[2] + matrix[j][3] * in[3];
        level[j] = v > 1023 ? 1023 : v > 0 ? static_cast<int>(v) : 0;
      }
      out[0] = outputCurve[level[2]];
      out[1] = outputCurve[level[1]];
      out[2] = outputCurve[level[0]];
    }
  }
  return S_OK;
}

}  // namespace rxt
