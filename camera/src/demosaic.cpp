// The demosaic kernels. The full demosaic runs over bands of output rows, each on a few work rows
// of its own: the clamped raw rows around the current one, its colour differences and direction
// flags, and the last rows of horizontal medians. A band primes its work rows with the raw rows
// above its first output row, so that bands give the same bytes whichever thread runs them and
// however the rows are split (kmv::RunBands).
//
// Where the processor has AVX2, a band works on each raw row as two planes, its even and its odd
// columns: every sample of a plane has the same colour kind, so the estimates and the rebuilt
// colours need no blending, and the medians of 7 of two neighbouring columns (horizontal) or rows
// (vertical) share six of their values: the middle two of those six, sorted, give both medians.
// Elsewhere the plain per-pixel code runs (same results).
#include "camera/demosaic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#define KMV_AVX2 __attribute__((target("avx2")))
#endif

#include "camera/flat_field.h"
#include "kmv/bands.h"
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

// ---- Plain per-pixel stages ----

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
struct MatrixLanes;
#endif

// What every band of one run shares.
struct Job {
  const uint16_t* samples = nullptr;
  size_t rawWidth = 0, width = 0, rows = 0;
  int phase = 0;
  uint16_t limit = kMaxLevel;
  const double (*matrix)[4] = nullptr;
  const FlatFieldRows* flat = nullptr;  // applied to each raw row as it is read, when given
  bool wide = true, rotate = false;
  uint8_t* bits = nullptr;
  size_t stride = 0, imageWidth = 0;
#if defined(__x86_64__)
  const MatrixLanes* lanes = nullptr;
#endif

  // Raw row y, flat-fielded into `corrected` (a row of rawWidth) when there is a flat field.
  const uint16_t* RawRow(size_t y, uint16_t* corrected) const {
    const uint16_t* row = samples + y * rawWidth;
    if (!flat) return row;
    flat->Apply(y, row, corrected);
    return corrected;
  }
  // The kind of the samples of raw row y at its even columns.
  int RowKind(size_t y) const {
    return phase ^ static_cast<int>(2 * (y & 1));
  }
  // Where output row r starts in the image, and whether it goes there as it is made.
  uint8_t* ImageRow(size_t r) const {
    return bits + (rotate ? rows - 1 - r : r) * stride;
  }
  bool Direct() const {
    return !rotate;
  }
};

// Places an output row made apart (R, G, B words or B, G, R bytes) in its image row: as it is, or
// rotated, from the last pixel of the image row leftwards.
void PlaceRow(const Job& job, const uint8_t* src, size_t r) {
  const size_t pixelBytes = job.wide ? 6 : 3;
  uint8_t* row = job.ImageRow(r);
  if (!job.rotate) {
    std::memcpy(row, src, job.width * pixelBytes);
    return;
  }
  uint8_t* out = row + (job.imageWidth - 1) * pixelBytes;
  for (size_t c = 0; c < job.width; ++c, src += pixelBytes, out -= pixelBytes) std::memcpy(out, src, pixelBytes);
}

// Memory of a band's work rows, aligned and cleared (so that the margins of the rows read as 0).
struct WorkBlock {
  void* block = nullptr;
  int16_t* next = nullptr;
  ~WorkBlock() { std::free(block); }
  bool Allocate(size_t elements) {
    const size_t bytes = (elements * sizeof(int16_t) + 63) / 64 * 64;
    block = std::aligned_alloc(64, bytes);
    if (!block) return false;
    std::memset(block, 0, bytes);
    next = static_cast<int16_t*>(block);
    return true;
  }
  int16_t* Take(size_t n) {
    int16_t* row = next;
    next += n;
    return row;
  }
};

// ---- One band, plain code ----

bool BandScalar(const Job& job, kmv::BandRows& band) {
  const size_t raw = (job.rawWidth + 31) / 16 * 16, out = (job.width + 31) / 16 * 16;
  WorkBlock mem;
  if (!mem.Allocate(raw * (kClampRows + 4 + kFlagRows + 1) + out * (4 * kMedianRows + 3 + 2))) return false;
  int16_t *clamped[kClampRows], *diff[4], *median[4][kMedianRows], *flags[kFlagRows];
  for (auto& r : clamped) r = mem.Take(raw);
  for (auto& r : diff) r = mem.Take(raw);
  for (auto& r : flags) r = mem.Take(raw);
  for (auto& k : median)
    for (auto& r : k) r = mem.Take(out);
  auto* words = reinterpret_cast<uint16_t*>(mem.Take(3 * out));
  auto* bytes24 = reinterpret_cast<uint8_t*>(mem.Take(2 * out));
  auto* corrected = reinterpret_cast<uint16_t*>(mem.Take(raw));

  auto clampRow = [&](size_t y) {
    ClampRowScalar(job.RawRow(y, corrected), clamped[y % kClampRows], 0, job.rawWidth, job.limit);
  };
  const size_t r0 = band.first, r1 = band.last;
  clampRow(r0);
  clampRow(r0 + 1);
  // Raw rows r0 + 1 .. r0 + 6 fill the medians; from there every raw row L gives output row L - 7.
  for (size_t L = r0 + 1; L <= r1 + 6; ++L) {
    clampRow(L + 1);
    // Columns 1 .. width + 6 feed the medians of output columns 0 .. width - 1.
    EstimateScalar(clamped[(L - 1) % kClampRows], clamped[L % kClampRows], clamped[(L + 1) % kClampRows],
                   job.RowKind(L), 1, job.width + 7, diff, flags[L % kFlagRows]);
    for (int k = 0; k < 4; ++k) HorizontalScalar(diff[k], median[k][L % kMedianRows], 0, job.width);
    if (L < r0 + 7) continue;

    const size_t r = L - 7;
    const int16_t* rows[4][kMedianRows];
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < kMedianRows; ++i) rows[k][i] = median[k][(L - 6 + i) % kMedianRows];
    // The flags of the samples below the centres (raw row L - 2).
    uint16_t* dst = job.wide && job.Direct() ? reinterpret_cast<uint16_t*>(job.ImageRow(r)) : words;
    OutputScalar(rows, clamped[(L - 3) % kClampRows], flags[(L - 2) % kFlagRows], job.RowKind(L - 3), job.matrix, dst,
                 0, job.width);
    if (!job.wide) {
      for (size_t c = 0; c < job.width; ++c)
        for (int j = 0; j < 3; ++j) bytes24[3 * c + j] = static_cast<uint8_t>(words[3 * c + 2 - j] >> 6);
      PlaceRow(job, bytes24, r);
    } else if (!job.Direct()) {
      PlaceRow(job, reinterpret_cast<const uint8_t*>(words), r);
    }
    if (!band.RowDone()) break;
  }
  return true;
}

#if defined(__x86_64__)

// ---- One band, AVX2 on planes of even and odd columns ----

KMV_AVX2 inline __m256i Load(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KMV_AVX2 inline void Store(int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
KMV_AVX2 inline __m256i AbsDiff(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
}
KMV_AVX2 inline __m256i Clamp14(__m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(kMaxLevel));
}

// The median of seven vectors.
KMV_AVX2 inline __m256i Median7(__m256i p0, __m256i p1, __m256i p2, __m256i p3, __m256i p4, __m256i p5, __m256i p6) {
  __m256i p[7] = {p0, p1, p2, p3, p4, p5, p6};
  KMV_MEDIAN7(p, _mm256_min_epi16, _mm256_max_epi16);
  return p[3];
}

// The medians of {x, c0..c5} and {y, c0..c5}: the third and fourth smallest of c0..c5 (a sorting
// network of six, of which only what those two need is kept), each median then the new value
// limited to them.
KMV_AVX2 inline void Median7Pair(__m256i c0, __m256i c1, __m256i c2, __m256i c3, __m256i c4, __m256i c5, __m256i x,
                                 __m256i y, __m256i* mx, __m256i* my) {
  __m256i p[6] = {c0, c1, c2, c3, c4, c5};
  KMV_SORT2(p[0], p[5], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[1], p[3], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[2], p[4], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[1], p[2], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[3], p[4], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[0], p[3], _mm256_min_epi16, _mm256_max_epi16);
  KMV_SORT2(p[2], p[5], _mm256_min_epi16, _mm256_max_epi16);
  p[1] = _mm256_max_epi16(p[0], p[1]);
  KMV_SORT2(p[2], p[3], _mm256_min_epi16, _mm256_max_epi16);
  p[4] = _mm256_min_epi16(p[4], p[5]);
  const __m256i lo = _mm256_max_epi16(p[1], p[2]), hi = _mm256_min_epi16(p[3], p[4]);
  *mx = _mm256_max_epi16(lo, _mm256_min_epi16(hi, x));
  *my = _mm256_max_epi16(lo, _mm256_min_epi16(hi, y));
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
__attribute__((always_inline)) KMV_AVX2 inline void ApplyMatrixExact(const MatrixLanes& m, const __m256i in[4],
                                                                     __m256i out[3]) {
  // Pixel pairs of columns 0, 1 and 2, 3 in 32-bit lanes (lanes 0-3 and 8-11, then 4-7 and 12-15).
  const __m256i a[2] = {_mm256_unpacklo_epi16(in[0], in[1]), _mm256_unpackhi_epi16(in[0], in[1])};
  const __m256i b[2] = {_mm256_unpacklo_epi16(in[2], in[3]), _mm256_unpackhi_epi16(in[2], in[3])};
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
      r[h] = _mm256_sra_epi32(floor, shift);
    }
    // The signed pack saturates beyond 16 bits, which the clamp then makes exact.
    out[j] = Clamp14(_mm256_packs_epi32(r[0], r[1]));
  }
}

// Matrix rows of 16 pixels: four columns of 16-bit values in, three rows of 16-bit results out;
// kParts: the parts of the exact integer form, or 0 for the doubles. Every product is summed in
// the column order, as the plain code does.
template <int kParts>
__attribute__((always_inline)) KMV_AVX2 inline void ApplyMatrixAvx2(const MatrixLanes& m, const __m256i in[4],
                                                                    __m256i out[3]) {
  if constexpr (kParts > 0) return ApplyMatrixExact<kParts>(m, in, out);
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

// Shuffle masks that interleave three planes into pixels, in each 128-bit lane alike: chunk o (16
// bytes) of a lane's pixel run takes byte `pos` from the plane of its channel.
struct InterleaveMasks {
  alignas(32) uint8_t mask[3][3][32];  // [chunk][plane][byte of either lane]
};

constexpr InterleaveMasks MakeMasks(int elementBytes, const int planeOfSlot[3]) {
  InterleaveMasks m{};
  for (int o = 0; o < 3; ++o)
    for (int pos = 0; pos < 32; ++pos) {
      const int element = (16 * o + pos % 16) / elementBytes, byte = pos % elementBytes;
      const int pixel = element / 3, plane = planeOfSlot[element % 3];
      for (int p = 0; p < 3; ++p)
        m.mask[o][p][pos] = p == plane ? static_cast<uint8_t>(pixel * elementBytes + byte) : 0x80;
    }
  return m;
}

constexpr int kRgbSlots[3] = {0, 1, 2};
constexpr int kBgrSlots[3] = {2, 1, 0};
constexpr InterleaveMasks kWordMasks = MakeMasks(2, kRgbSlots);  // 8 pixels of R, G, B words per lane
constexpr InterleaveMasks kByteMasks = MakeMasks(1, kBgrSlots);  // 16 pixels of B, G, R bytes per lane

// Interleaves the planes' lanes: lane 0 into 48 bytes at `low`, lane 1 into 48 bytes at `high`.
KMV_AVX2 inline void Interleave(const InterleaveMasks& m, const __m256i planes[3], uint8_t* low, uint8_t* high) {
  for (int o = 0; o < 3; ++o) {
    __m256i chunk = _mm256_setzero_si256();
    for (int p = 0; p < 3; ++p)
      chunk = _mm256_or_si256(
          chunk, _mm256_shuffle_epi8(planes[p], _mm256_load_si256(reinterpret_cast<const __m256i*>(m.mask[o][p]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low + 16 * o), _mm256_castsi256_si128(chunk));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high + 16 * o), _mm256_extracti128_si256(chunk, 1));
  }
}

// Plane geometry of a band: plane element k of the even plane is raw column 2k, of the odd plane
// 2k + 1. Every row of a plane has a margin of kMargin elements before and after its `length`
// elements, which the stages read (as 0) but never write.
constexpr size_t kMargin = 32;

// Splits samples [from, n) of raw row `src` (each taken at most `limit`) into its even and odd planes.
void SplitRowScalar(const uint16_t* src, size_t from, size_t n, uint16_t limit, int16_t* even, int16_t* odd) {
  for (size_t i = from; i < n; ++i) {
    int16_t* plane = i & 1 ? odd : even;
    plane[i / 2] = static_cast<int16_t>(std::min(src[i], limit));
  }
}

// Splits raw row `src` (n samples, each taken at most `limit`) into its even and odd planes.
KMV_AVX2 void SplitRow(const uint16_t* src, size_t n, uint16_t limit, int16_t* even, int16_t* odd) {
  const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(limit)), low = _mm256_set1_epi32(0xFFFF);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), top);
    const __m256i b = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 16)), top);
    // Each 32-bit lane holds one sample, which the pack keeps; the packs interleave 64-bit quarters.
    const __m256i e = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
    const __m256i o = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
    Store(even + i / 2, _mm256_permute4x64_epi64(e, 0xD8));
    Store(odd + i / 2, _mm256_permute4x64_epi64(o, 0xD8));
  }
  SplitRowScalar(src, i, n, limit, even, odd);
}

// Colour differences Gb-R, Gb-B, Gr-R, Gr-B and direction flags of one plane of raw row L, whose
// samples are of kind kKind: s* the rows above, at and below in this plane, t* the same rows of the
// other plane from each sample's left neighbour (its right neighbour follows it).
template <int kKind>
KMV_AVX2 void EstimatePlane(const int16_t* su, const int16_t* sm, const int16_t* sd, const int16_t* tu,
                            const int16_t* tm, const int16_t* td, size_t n, int16_t* const diff[4], int16_t* flags) {
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(-1);
  for (size_t k = 0; k < n; k += 16) {
    const __m256i m0 = Load(tm + k), m1 = Load(sm + k), m2 = Load(tm + k + 1);
    const __m256i u0 = Load(tu + k), u1 = Load(su + k), u2 = Load(tu + k + 1);
    const __m256i d0 = Load(td + k), d1 = Load(sd + k), d2 = Load(td + k + 1);
    // The estimates across no bit, bit 0 (left and right), bit 1 (up and down) and both.
    const __m256i est[4] = {m1, _mm256_srli_epi16(_mm256_add_epi16(m0, m2), 1),
                            _mm256_srli_epi16(_mm256_add_epi16(u1, d1), 1),
                            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(u0, u2), _mm256_add_epi16(d0, d2)), 2)};
    const __m256i gb = est[RXT_KIND_GB ^ kKind], blue = est[RXT_KIND_BLUE ^ kKind];
    const __m256i red = est[RXT_KIND_RED ^ kKind], gr = est[RXT_KIND_GR ^ kKind];
    Store(diff[0] + k, _mm256_sub_epi16(gb, red));
    Store(diff[1] + k, _mm256_sub_epi16(gb, blue));
    Store(diff[2] + k, _mm256_sub_epi16(gr, red));
    Store(diff[3] + k, _mm256_sub_epi16(gr, blue));
    // Sums of three differences of 14-bit samples fit 16 bits unsigned.
    const __m256i h = _mm256_add_epi16(_mm256_add_epi16(AbsDiff(m0, m2), AbsDiff(u0, u2)), AbsDiff(d0, d2));
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(AbsDiff(u1, d1), AbsDiff(u0, d0)), AbsDiff(u2, d2));
    Store(flags + k, _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(h, v), zero), ones));
  }
}

using EstimateFn = void (*)(const int16_t*, const int16_t*, const int16_t*, const int16_t*, const int16_t*,
                            const int16_t*, size_t, int16_t* const*, int16_t*);
constexpr EstimateFn kEstimate[4] = {EstimatePlane<0>, EstimatePlane<1>, EstimatePlane<2>, EstimatePlane<3>};

// Horizontal medians of one difference: the median at column 2k takes differences 2k-3 .. 2k+3,
// at column 2k+1 differences 2k-2 .. 2k+4; the six they share are odd k-1 .. k+1 and even k-1 .. k+1.
KMV_AVX2 void HorizontalPlanes(const int16_t* de, const int16_t* dO, size_t n, int16_t* he, int16_t* ho) {
  for (size_t k = 0; k < n; k += 16) {
    __m256i me, mo;
    Median7Pair(Load(de + k - 1), Load(dO + k - 1), Load(de + k), Load(dO + k), Load(de + k + 1), Load(dO + k + 1),
                Load(dO + k - 2), Load(de + k + 2), &me, &mo);
    Store(he + k, me);
    Store(ho + k, mo);
  }
}

// Red, Gb, Gr and blue of centre samples e of kind kKind from the medians a = Gb-R, b = Gb-B,
// g = Gr-R, d = Gr-B, the flags f (-1 where the vertical gradient was the smaller one), clamped to
// 0..16383. The sums of three terms saturate, which the clamp makes exact.
template <int kKind>
KMV_AVX2 inline void ReconstructPlane(__m256i e, __m256i a, __m256i b, __m256i g, __m256i d, __m256i f,
                                      __m256i out[4]) {
  if constexpr (kKind == RXT_KIND_RED) {
    out[0] = e;
    out[1] = _mm256_add_epi16(e, a);
    out[2] = _mm256_add_epi16(e, g);
    out[3] = _mm256_blendv_epi8(_mm256_subs_epi16(_mm256_add_epi16(e, g), d),
                                _mm256_subs_epi16(_mm256_add_epi16(e, a), b), f);
  } else if constexpr (kKind == RXT_KIND_GB) {
    out[0] = _mm256_sub_epi16(e, a);
    out[1] = e;
    out[2] = _mm256_blendv_epi8(_mm256_adds_epi16(_mm256_sub_epi16(e, b), d),
                                _mm256_adds_epi16(_mm256_sub_epi16(e, a), g), f);
    out[3] = _mm256_sub_epi16(e, b);
  } else if constexpr (kKind == RXT_KIND_GR) {
    out[0] = _mm256_sub_epi16(e, g);
    out[1] = _mm256_blendv_epi8(_mm256_adds_epi16(_mm256_sub_epi16(e, g), a),
                                _mm256_adds_epi16(_mm256_sub_epi16(e, d), b), f);
    out[2] = e;
    out[3] = _mm256_sub_epi16(e, d);
  } else {
    out[0] = _mm256_blendv_epi8(_mm256_subs_epi16(_mm256_add_epi16(e, b), a),
                                _mm256_subs_epi16(_mm256_add_epi16(e, d), g), f);
    out[1] = _mm256_add_epi16(e, b);
    out[2] = _mm256_add_epi16(e, d);
    out[3] = e;
  }
  for (int k = 0; k < 4; ++k) out[k] = Clamp14(out[k]);
}

// The rows of one plane that an output row or pair of rows reads.
struct PlaneRows {
  const int16_t* median[4][8];  // [difference][window row]: 7 rows for one output row, 8 for two
  const int16_t* centre[2];
  const int16_t* flags[2];
  int16_t* rgb[2][3];  // [output row][R, G, B]
};

// One or two output rows (kPair) of one plane, whose first centre samples are of kind kKind (the
// second row's are of kind kKind ^ 2), into planes of R, G, B.
template <int kKind, bool kPair, int kParts>
KMV_AVX2 void OutputPlane(const PlaneRows& p, const MatrixLanes& lanes, size_t n) {
  for (size_t k = 0; k < n; k += 16) {
    __m256i m[2][4];
    for (int j = 0; j < 4; ++j) {
      const int16_t* const* w = p.median[j];
      if constexpr (kPair) {
        Median7Pair(Load(w[1] + k), Load(w[2] + k), Load(w[3] + k), Load(w[4] + k), Load(w[5] + k), Load(w[6] + k),
                    Load(w[0] + k), Load(w[7] + k), &m[0][j], &m[1][j]);
      } else {
        m[0][j] = Median7(Load(w[0] + k), Load(w[1] + k), Load(w[2] + k), Load(w[3] + k), Load(w[4] + k),
                          Load(w[5] + k), Load(w[6] + k));
      }
    }
    for (int row = 0; row < (kPair ? 2 : 1); ++row) {
      __m256i colours[4], rgb[3];
      const __m256i e = Load(p.centre[row] + k), f = Load(p.flags[row] + k);
      if (row == 0)
        ReconstructPlane<kKind>(e, m[0][0], m[0][1], m[0][2], m[0][3], f, colours);
      else
        ReconstructPlane<kKind ^ 2>(e, m[1][0], m[1][1], m[1][2], m[1][3], f, colours);
      ApplyMatrixAvx2<kParts>(lanes, colours, rgb);
      for (int j = 0; j < 3; ++j) Store(p.rgb[row][j] + k, rgb[j]);
    }
  }
}

template <bool kPair, int kParts>
KMV_AVX2 void OutputPlaneOfKind(int kind, const PlaneRows& p, const MatrixLanes& lanes, size_t n) {
  switch (kind) {
    case 0:
      return OutputPlane<0, kPair, kParts>(p, lanes, n);
    case 1:
      return OutputPlane<1, kPair, kParts>(p, lanes, n);
    case 2:
      return OutputPlane<2, kPair, kParts>(p, lanes, n);
    default:
      return OutputPlane<3, kPair, kParts>(p, lanes, n);
  }
}

// The output of one plane for the matrix's form.
using OutputFn = void (*)(int kind, const PlaneRows& p, const MatrixLanes& lanes, size_t n);
constexpr OutputFn kOutput[2][3] = {
    {OutputPlaneOfKind<false, 0>, OutputPlaneOfKind<false, 2>, OutputPlaneOfKind<false, 3>},
    {OutputPlaneOfKind<true, 0>, OutputPlaneOfKind<true, 2>, OutputPlaneOfKind<true, 3>}};

// One output row from its planes (rgb[channel][0 even, 1 odd], element j = columns 2j and 2j + 1)
// as `width` pixels of R, G, B words (wide) or B, G, R bytes at `out`.
KMV_AVX2 void InterleaveRow(int16_t* const rgb[3][2], size_t width, bool wide, uint8_t* out) {
  alignas(32) uint8_t tail[4 * 48];
  const size_t pixelBytes = wide ? 6 : 3;
  for (size_t j = 0; 2 * j < width; j += 16) {
    // 32 pixels: 2j .. 2j + 31; the last run goes through `tail`.
    const bool whole = 2 * j + 32 <= width;
    uint8_t* dst = whole ? out + 2 * j * pixelBytes : tail;
    __m256i lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i e = Load(rgb[c][0] + j), o = Load(rgb[c][1] + j);
      lo[c] = _mm256_unpacklo_epi16(e, o);  // pixels 0-7 | 16-23
      hi[c] = _mm256_unpackhi_epi16(e, o);  // pixels 8-15 | 24-31
    }
    if (wide) {
      Interleave(kWordMasks, lo, dst, dst + 96);
      Interleave(kWordMasks, hi, dst + 48, dst + 144);
    } else {
      __m256i b[3];
      for (int c = 0; c < 3; ++c)
        b[c] = _mm256_packus_epi16(_mm256_srli_epi16(lo[c], 6), _mm256_srli_epi16(hi[c], 6));  // pixels 0-15 | 16-31
      Interleave(kByteMasks, b, dst, dst + 48);
    }
    if (!whole) std::memcpy(out + 2 * j * pixelBytes, tail, (width - 2 * j) * pixelBytes);
  }
}

// Copies a finished row into the image past the caches (the image is far larger than they are, and
// this saves reading its memory before writing it).
KMV_AVX2 void StreamRow(const uint8_t* src, size_t n, uint8_t* dst) {
  const size_t head = std::min(n, (32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
  std::memcpy(dst, src, head);
  size_t i = head;
  for (; i + 32 <= n; i += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
  std::memcpy(dst + i, src + i, n - i);
}

KMV_AVX2 bool BandAvx2(const Job& job, kmv::BandRows& band) {
  // Plane elements: output column c is raw column c + 4, so plane element c / 2 + 2; the
  // differences reach three columns further on either side and the estimates one more.
  const size_t outElements = (job.width + 1) / 2;     // per plane and output row
  const size_t n = (outElements + 4 + 15) / 16 * 16;  // elements each stage makes
  const size_t length = n + 2 * kMargin, rawHalf = (job.rawWidth + 1) / 2;
  const size_t rowLength = std::max(length, rawHalf + 2 * kMargin);
  // Raw planes (8 rows), differences (4), flags (4 rows), horizontal medians (8 rows of 4), output
  // planes (2 rows of R, G, B), and one output row made apart.
  constexpr int kRawRows = 8, kFlagRing = 4, kMedianRing = 8;
  WorkBlock mem;
  const size_t outRow = 3 * (job.width + 32), correctedRow = job.rawWidth + 32;
  if (!mem.Allocate(2 * rowLength * (kRawRows + 4 + kFlagRing + 4 * kMedianRing + 6) + outRow + correctedRow))
    return false;
  auto plane = [&]() { return mem.Take(rowLength) + kMargin; };
  int16_t *raw[kRawRows][2], *diff[2][4], *flags[kFlagRing][2], *median[kMedianRing][4][2], *rgb[2][3][2];
  for (auto& r : raw)
    for (auto& p : r) p = plane();
  for (auto& p : diff)
    for (auto& d : p) d = plane();
  for (auto& r : flags)
    for (auto& p : r) p = plane();
  for (auto& r : median)
    for (auto& d : r)
      for (auto& p : d) p = plane();
  for (auto& r : rgb)
    for (auto& c : r)
      for (auto& p : c) p = plane();
  auto* apart = reinterpret_cast<uint8_t*>(mem.Take(outRow));
  auto* corrected = reinterpret_cast<uint16_t*>(mem.Take(correctedRow));

  auto split = [&](size_t y) {
    SplitRow(job.RawRow(y, corrected), job.rawWidth, job.limit, raw[y % kRawRows][0], raw[y % kRawRows][1]);
  };
  // Differences, flags and horizontal medians of raw row L.
  auto medians = [&](size_t L) {
    int16_t* const* up = raw[(L - 1) % kRawRows];
    int16_t* const* mid = raw[L % kRawRows];
    int16_t* const* dn = raw[(L + 1) % kRawRows];
    const int kind = job.RowKind(L);
    // Even columns: neighbours at odd k - 1 and k; odd columns: at even k and k + 1.
    kEstimate[kind](up[0], mid[0], dn[0], up[1] - 1, mid[1] - 1, dn[1] - 1, n, diff[0], flags[L % kFlagRing][0]);
    kEstimate[kind ^ 1](up[1], mid[1], dn[1], up[0], mid[0], dn[0], n, diff[1], flags[L % kFlagRing][1]);
    for (int j = 0; j < 4; ++j)
      HorizontalPlanes(diff[0][j], diff[1][j], n, median[L % kMedianRing][j][0], median[L % kMedianRing][j][1]);
  };
  // Output rows r (and r + 1 when `pair`): centres at raw rows r + 4 (and r + 5), medians of raw
  // rows r + 1 .. r + 7 (r + 8), flags of the rows below the centres.
  auto output = [&](size_t r, bool pair) {
    const int kind = job.RowKind(r + 4);
    for (int p = 0; p < 2; ++p) {
      PlaneRows rows;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) rows.median[j][i] = median[(r + 1 + i) % kMedianRing][j][p] + 2;
      for (int i = 0; i < 2; ++i) {
        rows.centre[i] = raw[(r + 4 + i) % kRawRows][p] + 2;
        rows.flags[i] = flags[(r + 5 + i) % kFlagRing][p] + 2;
        for (int c = 0; c < 3; ++c) rows.rgb[i][c] = rgb[i][c][p];
      }
      kOutput[pair][std::max(job.lanes->parts - 1, 0)](kind ^ p, rows, *job.lanes, outElements);
    }
    for (int i = 0; i < (pair ? 2 : 1); ++i) {
      InterleaveRow(rgb[i], job.width, job.wide, apart);
      if (job.Direct())
        StreamRow(apart, job.width * (job.wide ? 6 : 3), job.ImageRow(r + i));
      else
        PlaceRow(job, apart, r + i);
    }
  };

  const size_t r0 = band.first, r1 = band.last;
  split(r0);
  split(r0 + 1);
  size_t next = r0;  // the next output row
  bool going = true;
  for (size_t L = r0 + 1; going && L <= r1 + 6 && next < r1; ++L) {
    split(L + 1);
    medians(L);
    const bool pair = next + 1 < r1 && L == next + 8, single = next + 1 == r1 && L == next + 7;
    if (!pair && !single) continue;
    output(next, pair);
    for (size_t i = 0; i < (pair ? 2u : 1u) && going; ++i, ++next) going = band.RowDone();
  }
  _mm_sfence();  // the streamed rows are in the image before the band ends
  return true;
}

#endif

}  // namespace

bool UseVectorDemosaic(bool on) {
  const bool was = g_vector;
  g_vector = on;
  return was;
}

bool VectorDemosaic() {
  return g_vector;
}

HRESULT DemosaicFull(const uint8_t* raw, CameraImage* image, const double matrix[3][4], uint16_t largest,
                     bool rotate180, const DemosaicProgress& progress, const FlatFieldRows* flat) {
  if (!raw || !image) return E_HANDLE;
  const bool wide = image->biBitCount == 48;
  if (!wide && image->biBitCount != 24) return E_INVALIDARG;
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  const size_t lines = header->lines, pixels = header->pixels;
  Job job;
  job.samples = RXT_RawSamples16(raw);
  job.rawWidth = pixels;
  job.imageWidth = RXT_DibWidth(image);
  job.rows = lines > 8 ? std::min(RXT_DibRows(image), lines - 8) : 0;
  job.width = pixels > 8 ? std::min(job.imageWidth, pixels - 8) : 0;
  job.phase = header->phase & 3;
  job.limit = largest == 0 || largest > kMaxLevel ? kMaxLevel : largest;
  job.matrix = matrix;
  job.flat = flat && flat->Active() ? flat : nullptr;
  job.wide = wide;
  job.rotate = rotate180;
  job.bits = RXT_GetDibBits(image);
  job.stride = RXT_DibStride(image);
  if (job.rows == 0 || job.width == 0) return S_OK;

  const bool vector = g_vector && HaveAvx2();
#if defined(__x86_64__)
  // The matrix in vector form, once per image.
  std::unique_ptr<MatrixLanes> lanes;
  if (vector) {
    lanes = std::make_unique<MatrixLanes>(PrepareMatrix(matrix));
    job.lanes = lanes.get();
  }
#endif
  std::atomic<bool> noMemory{false};
  auto work = [&](kmv::BandRows& band) {
    bool ok;
#if defined(__x86_64__)
    if (vector)
      ok = BandAvx2(job, band);
    else
#endif
      ok = BandScalar(job, band);
    if (!ok) noMemory = true;
  };
  // Every 30 rows, the percent done; then a set cancel request stops the run.
  kmv::BandProgress report;
  report.step = kProgressRows;
  report.report = [&](size_t done) {
    if (progress.callback) progress.callback(static_cast<int>(done * 100 / job.rows));
    return !(progress.cancel && *progress.cancel);
  };
  // A band primes seven rows of medians before its first output row: bands of 64 rows or more
  // keep that small.
  const bool finished = kmv::RunBands(job.rows, 64, work, progress.report ? &report : nullptr);
  if (noMemory) return E_OUTOFMEMORY;
  return finished ? S_OK : HRESULT(ERROR_CANCELLED);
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
