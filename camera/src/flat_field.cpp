// The transport's flat-field tables: computation from a reference, registration, application.
#include "camera/flat_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "camera/demosaic.h"
#include "camera/raw_image.h"
#include "camera/result.h"
#include "camera/transport.h"
#include "kmv/ascii_case.h"
#include "kmv/bands.h"

namespace {

// Names of tables are compared over the serial text's length, without regard to case.
bool SameName(const char* a, const char* b) {
  return kmv::EqualsNoCaseAscii(std::string_view(a, strnlen(a, RXT_SERIAL_TEXT_SIZE - 1)),
                                std::string_view(b, strnlen(b, RXT_SERIAL_TEXT_SIZE - 1)));
}

// The samples of one grid column and Bayer position within one sample row; the median is the
// middle value, or the integer mean of the two middle values (0 when empty).
class CSortedSampleBuffer {
 public:
  virtual ~CSortedSampleBuffer() = default;
  void Reserve(size_t capacity) { values_.reserve(capacity); }
  void Insert(uint16_t v) { values_.push_back(v); }
  void Reset() { values_.clear(); }
  int Median() {
    const size_t n = values_.size();
    if (n == 0) return 0;
    auto mid = values_.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values_.begin(), mid, values_.end());
    const int upper = *mid;
    if (n % 2) return upper;
    const int lower = *std::max_element(values_.begin(), mid);
    return (lower + upper) / 2;
  }

 private:
  std::vector<uint16_t> values_;
};

// Which grid row / column a sample belongs to, kept on the grid.
int GridIndex(float position, int count) {
  return std::clamp(RoundHalfDown(position), 0, count - 1);
}

}  // namespace

int RoundHalfDown(float value) {
  return static_cast<int>(std::ceil(value - 0.5f));
}

HRESULT CCameraTransport::ComputeFlatField(HGLOBAL block, int rows, int columns, float* table) {
  if (!block || !table || rows <= 0 || columns <= 0) return E_FAIL;
  if (!RXT_FlatFieldGridOk(rows, columns)) return E_INVALIDARG;
  const auto* base = static_cast<const uint8_t*>(GlobalLock(block));
  if (!base) return E_FAIL;
  struct Unlock {
    HGLOBAL h;
    ~Unlock() { GlobalUnlock(h); }
  } unlock{block};
  const auto* header = reinterpret_cast<const RawImageHeader*>(base);
  if (header->bytesPerSample != 2) return E_FAIL;
  const int height = header->lines, width = header->pixels;
  const uint16_t* samples = RXT_RawSamples16(base);
  const float sc = static_cast<float>(width) / static_cast<float>(columns - 1);
  const float sr = static_cast<float>(height) / static_cast<float>(rows - 1);
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);

  std::vector<CSortedSampleBuffer> buffers;
  // Per Bayer position and cell: the sum and the number of its row medians.
  std::vector<int64_t> sums[4];
  std::vector<int32_t> counts[4], acc[4];
  std::vector<int> gridColumn;
  try {
    buffers.resize(4 * static_cast<size_t>(columns));
    // A row holds about half a cell's width of one position; the capacity is no 16-bit number.
    for (auto& b : buffers) b.Reserve(static_cast<size_t>(sc / 2) + 2);
    for (int q = 0; q < 4; ++q) {
      sums[q].assign(cells, 0);
      counts[q].assign(cells, 0);
      acc[q].assign(cells, 0);
    }
    gridColumn.resize(static_cast<size_t>(width));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (int k = 0; k < width; ++k) gridColumn[k] = GridIndex(static_cast<float>(k) / sc, columns);

  try {
    for (int j = 0; j < height; ++j) {
      const int f = GridIndex(static_cast<float>(j) / sr, rows);
      const int rowPair = j % 2 == 0 ? 2 : 0;
      const uint16_t* row = samples + static_cast<size_t>(j) * width;
      for (int k = 0; k < width; ++k) buffers[4 * gridColumn[k] + (k % 2) + rowPair].Insert(row[k]);
      // Even rows give components 0 and 1, odd rows 2 and 3.
      const int component = j % 2 == 0 ? 0 : 2;
      for (int g = 0; g < columns; ++g) {
        for (int parity = 0; parity < 2; ++parity) {
          CSortedSampleBuffer& b = buffers[4 * g + parity + rowPair];
          const size_t cell = static_cast<size_t>(f) * columns + g;
          sums[component + parity][cell] += b.Median();
          ++counts[component + parity][cell];
          b.Reset();
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Each cell is the mean of its rows' medians: every row of the cell weighs the same, so the cell
  // stands for its middle, where its grid point lies.
  for (int q = 0; q < 4; ++q)
    for (size_t cell = 0; cell < cells; ++cell)
      acc[q][cell] = counts[q][cell] ? static_cast<int32_t>(sums[q][cell] / counts[q][cell]) : 0;

  const int black = blackLevel_;
  for (const auto& a : acc)
    if (std::any_of(a.begin(), a.end(), [](int32_t v) { return v > RXT_FLATFIELD_BRIGHT; })) return RXTERR_TOOBRIGHT;
  for (const auto& a : acc)
    if (std::any_of(a.begin(), a.end(), [black](int32_t v) { return v < black + RXT_FLATFIELD_DARK; }))
      return RXTERR_TOODARK;

  // Gains relative to each cell's level above black, so that a corrected reference is flat.
  std::vector<float> gains(4 * cells);
  float smallest = 1.0f;
  for (int q = 0; q < 4; ++q) {
    double sum = 0;
    for (int32_t v : acc[q]) sum += v - black;
    const double mean = sum / static_cast<double>(cells);
    for (size_t cell = 0; cell < cells; ++cell) {
      const float gain = static_cast<float>(mean / (acc[q][cell] - black));
      gains[4 * cell + q] = gain;
      smallest = std::min(smallest, gain);
    }
  }
  if (smallest <= 0) return E_HANDLE;
  for (float& g : gains) g *= 1.0f / smallest;
  std::copy(gains.begin(), gains.end(), table);
  return S_OK;
}

HRESULT CCameraTransport::SetFlatFieldTable(const char* name, const float* table, int rows, int columns) {
  if (!name || !table || !RXT_FlatFieldGridOk(rows, columns)) return E_INVALIDARG;
  try {
    std::vector<float> copy(table, table + 4 * static_cast<size_t>(rows) * static_cast<size_t>(columns));
    auto it = std::find_if(flatFields_.begin(), flatFields_.end(),
                           [name](const FlatFieldNode& n) { return SameName(n.name, name); });
    if (it == flatFields_.end()) it = flatFields_.insert(flatFields_.end(), FlatFieldNode{});
    std::snprintf(it->name, sizeof it->name, "%s", name);
    it->rows = static_cast<uint16_t>(rows);
    it->columns = static_cast<uint16_t>(columns);
    it->table = std::move(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

const float* CCameraTransport::FlatFieldTable(const char* name, int* rows, int* columns) const {
  for (const FlatFieldNode& n : flatFields_)
    if (SameName(n.name, name)) {
      *rows = n.rows;
      *columns = n.columns;
      return n.table.data();
    }
  return nullptr;
}

namespace {

// One row of the flat field: its grid rows and their weight, and the columns' cells and weights.
struct FlatFieldRow {
  const float* top;     // grid row above: 4 gains per cell
  const float* bottom;  // grid row below
  float fu;             // weight of the row below
  size_t quad;          // 2 for an odd sensor row, else 0
  size_t left;          // sensor column of the first sample
  const int* cell;      // per sample: grid column to its left
  const float* fv;      // per sample: weight of the grid column to its right
  float black;
};

// Samples [from, to) of a row: the gain weighted from the four surrounding cells, applied above the
// black level, kept within 0..16383 and truncated toward zero.
void FlatFieldSamples(const FlatFieldRow& r, const uint16_t* src, uint16_t* dst, size_t from, size_t to) {
  for (size_t x = from; x < to; ++x) {
    const size_t q = r.quad + ((r.left + x) & 1);
    const size_t k = static_cast<size_t>(r.cell[x]);
    const float fu = r.fu, fv = r.fv[x];
    const float gain = (1 - fu) * (1 - fv) * r.top[4 * k + q] + (1 - fu) * fv * r.top[4 * (k + 1) + q] +
                       fu * fv * r.bottom[4 * (k + 1) + q] + fu * (1 - fv) * r.bottom[4 * k + q];
    const float v = gain * (static_cast<float>(src[x]) - r.black) + r.black;
    dst[x] = static_cast<uint16_t>(std::clamp(v, 0.0f, 16383.0f));
  }
}

#if defined(__x86_64__)
#define KMV_AVX2 __attribute__((target("avx2")))

// A cell's gains of two Bayer positions, alternating over eight lanes.
KMV_AVX2 inline __m256 Alternating(const float* cell, size_t first, size_t second) {
  const float a = cell[first], b = cell[second];
  return _mm256_setr_ps(a, b, a, b, a, b, a, b);
}

// The gains of a grid cell and the next one, of the row above and below, each over eight lanes that
// alternate between the two Bayer positions of the row (`even` at even lanes).
struct CellGains {
  __m256 t0, t1, b0, b1;
};

KMV_AVX2 inline CellGains GainsOfCell(const FlatFieldRow& r, size_t k, size_t even, size_t odd) {
  return {Alternating(r.top + 4 * k, even, odd), Alternating(r.top + 4 * (k + 1), even, odd),
          Alternating(r.bottom + 4 * k, even, odd), Alternating(r.bottom + 4 * (k + 1), even, odd)};
}

// What all eights of a row share, over eight lanes.
struct RowLanes {
  __m256 fu, omfu, black;
  const float* fv;
};

// Eight samples from column x with a cell's gains, with the same operations in the same order as the
// plain code (so the same results).
KMV_AVX2 inline __m128i FlatFieldEight(const RowLanes& l, const uint16_t* src, const CellGains& g, size_t x) {
  const __m256 fv = _mm256_loadu_ps(l.fv + x), omfv = _mm256_sub_ps(_mm256_set1_ps(1.0f), fv);
  __m256 gain = _mm256_mul_ps(_mm256_mul_ps(l.omfu, omfv), g.t0);
  gain = _mm256_add_ps(gain, _mm256_mul_ps(_mm256_mul_ps(l.omfu, fv), g.t1));
  gain = _mm256_add_ps(gain, _mm256_mul_ps(_mm256_mul_ps(l.fu, fv), g.b1));
  gain = _mm256_add_ps(gain, _mm256_mul_ps(_mm256_mul_ps(l.fu, omfv), g.b0));
  const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
  const __m256 s = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(samples));
  __m256 v = _mm256_add_ps(_mm256_mul_ps(gain, _mm256_sub_ps(s, l.black)), l.black);
  // A NaN gives 0, as the plain code's conversion.
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(16383.0f));
  const __m256i words = _mm256_cvttps_epi32(v);
  return _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// The samples of a row by the block's runs (rxt::FlatFieldRows::Run): eights within one cell take its
// gains; an eight that reaches into the next cell is made with the gains of both, each lane keeping
// those of its own cell.
KMV_AVX2 void FlatFieldRowAvx2(const FlatFieldRow& r, const rxt::FlatFieldRows::Run* run, size_t runs,
                               const uint16_t* src, uint16_t* dst) {
  const RowLanes lanes{_mm256_set1_ps(r.fu), _mm256_set1_ps(1 - r.fu), _mm256_set1_ps(r.black), r.fv};
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  // Every eight starts at an even column: the lanes' Bayer positions are the same in each.
  const size_t even = r.quad + (r.left & 1), odd = r.quad + ((r.left + 1) & 1);
  for (const auto* end = run + runs; run != end; ++run) {
    if (run->kind == rxt::FlatFieldRows::kPlain) {
      FlatFieldSamples(r, src, dst, run->from, run->to);
      continue;
    }
    const CellGains gains = GainsOfCell(r, run->cell, even, odd);
    if (run->kind == rxt::FlatFieldRows::kWithinCell) {
      for (size_t x = run->from; x < run->to; x += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), FlatFieldEight(lanes, src, gains, x));
      continue;
    }
    const size_t x = run->from;
    const __m128i own = FlatFieldEight(lanes, src, gains, x);
    const __m128i next = FlatFieldEight(lanes, src, GainsOfCell(r, run->cell + 1, even, odd), x);
    const __m128i before = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(run->split)), lane);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_blendv_epi8(next, own, before));
  }
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Grid cell and weight of a position, kept on the grid (windows may reach past the sensor).
void Locate(float position, int count, int* index, float* fraction) {
  int i = static_cast<int>(position);  // positions are not negative: the cast is the floor
  float f = position - static_cast<float>(i);
  if (i > count - 2) {
    i = count - 2;
    f = 1.0f;
  } else if (i < 0) {
    i = 0;
    f = 0.0f;
  }
  *index = i;
  *fraction = f;
}

}  // namespace

namespace rxt {

HRESULT FlatFieldRows::Prepare(const uint8_t* raw, const float* grid, int rows, int columns) {
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  const float sc = static_cast<float>(header->sensorPixels) / static_cast<float>(columns - 1);
  width_ = header->pixels;
  try {
    cell_.resize(width_);
    fraction_.resize(width_);
  } catch (const std::bad_alloc&) {
    grid_ = nullptr;
    return E_OUTOFMEMORY;
  }
  for (size_t x = 0; x < width_; ++x)
    Locate(static_cast<float>(header->left + x) / sc, columns, &cell_[x], &fraction_[x]);
  // The runs of every row: eights within one cell (merged), eights into the next cell, and the rest
  // for the plain code.
  try {
    runs_.clear();
    size_t x = 0;
    for (; x + 8 <= width_; x += 8) {
      const auto k = static_cast<uint32_t>(cell_[x]), last = static_cast<uint32_t>(cell_[x + 7]);
      const auto from = static_cast<uint32_t>(x), to = static_cast<uint32_t>(x + 8);
      const uint8_t kind = last == k ? kWithinCell : last == k + 1 ? kIntoNextCell : kPlain;
      if (kind != kIntoNextCell && !runs_.empty() && runs_.back().kind == kind && runs_.back().to == from &&
          (kind == kPlain || runs_.back().cell == k)) {
        runs_.back().to = to;
        continue;
      }
      uint8_t split = 1;
      if (kind == kIntoNextCell)
        while (static_cast<uint32_t>(cell_[x + split]) == k) ++split;
      runs_.push_back({from, to, k, kind, split});
    }
    if (x < width_) runs_.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(width_), 0, kPlain, 0});
  } catch (const std::bad_alloc&) {
    grid_ = nullptr;
    return E_OUTOFMEMORY;
  }
  grid_ = grid;
  rows_ = rows;
  columns_ = static_cast<size_t>(columns);
  top_ = header->top;
  left_ = header->left;
  rowScale_ = static_cast<float>(header->sensorLines) / static_cast<float>(rows - 1);
  black_ = header->blackLevel;
#if defined(__x86_64__)
  vector_ = VectorDemosaic() && HaveAvx2();
#endif
  return S_OK;
}

void FlatFieldRows::Apply(size_t r, const uint16_t* src, uint16_t* dst) const {
  const size_t y = top_ + r;
  int i;
  FlatFieldRow row;
  Locate(static_cast<float>(y) / rowScale_, rows_, &i, &row.fu);
  row.top = grid_ + 4 * static_cast<size_t>(i) * columns_;
  row.bottom = row.top + 4 * columns_;
  row.quad = 2 * (y & 1);
  row.left = left_;
  row.cell = cell_.data();
  row.fv = fraction_.data();
  row.black = black_;
#if defined(__x86_64__)
  if (vector_) return FlatFieldRowAvx2(row, runs_.data(), runs_.size(), src, dst);
#endif
  FlatFieldSamples(row, src, dst, 0, width_);
}

}  // namespace rxt

HRESULT CCameraTransport::FlatFieldRowsOf(const uint8_t* raw, rxt::FlatFieldRows* rows) const {
  *rows = rxt::FlatFieldRows();
  if (!flatFieldOn_) return S_OK;
  if (!raw) return E_HANDLE;
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  char serial[RXT_SERIAL_TEXT_SIZE];
  std::memcpy(serial, header->serial, sizeof serial);
  serial[sizeof serial - 1] = 0;
  int gridRows = 0, gridColumns = 0;
  const float* grid = FlatFieldTable(serial, &gridRows, &gridColumns);
  // No table for this camera, or a block without its place on the sensor: left as it is.
  if (!grid || header->bytesPerSample != 2 || header->sensorLines <= 0 || header->sensorPixels <= 0) return S_OK;
  return rows->Prepare(raw, grid, gridRows, gridColumns);
}

HRESULT CCameraTransport::ApplyFlatField(uint8_t* raw) {
  rxt::FlatFieldRows rows;
  if (const HRESULT st = FlatFieldRowsOf(raw, &rows)) return st;
  if (!rows.Active()) return S_OK;
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  uint16_t* samples = RXT_RawSamples16(raw);
  const size_t width = header->pixels;
  kmv::RunBands(header->lines, 32, [&](kmv::BandRows& band) {
    for (size_t r = band.first; r < band.last; ++r) {
      uint16_t* line = samples + r * width;
      rows.Apply(r, line, line);
      band.RowDone();
    }
  });
  return S_OK;
}

int RXTIO_EnableFlatField(int on) {
  if (CCameraTransport* t = RXTIO_Transport()) t->EnableFlatField(on);
  return 0;
}

int RXTIO_SetFlatFieldTable(const char* name, const float* table, int rows, int columns) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->SetFlatFieldTable(name, table, rows, columns)) : 0;
}

int RXTIO_ComputeFlatField(HGLOBAL block, int rows, int columns, float* table) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->ComputeFlatField(block, rows, columns, table)) : scERR_STI_INIT;
}
