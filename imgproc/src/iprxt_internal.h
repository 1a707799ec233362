// Inside ipRxt: format records, the parameter set, table building, the conversion and sharpening.
#pragma once

#include <cstddef>
#include <cstdint>

#include "iprxt/iprxt.h"

namespace iprxt {

// Shape of an image in one pixel format, derived from a code, a width and a height.
struct ImageFormatRecord {
  PixelFormatCode code = 0;
  uint32_t width = 0;
  uint32_t lineBytes = 0;
  uint32_t lines = 0;
  uint32_t bytesPerPixel = 0;
  uint32_t bitsPerChannel = 0;
  uint64_t levels = 0;    // 2 to the power bitsPerChannel
  uint64_t maxValue = 0;  // levels - 1
  uint32_t shift = 0;     // of samples above 8 bits that sit at the top of their 16-bit word
};

ImageFormatRecord DeriveFormat(PixelFormatCode code, uint32_t width, uint32_t height, bool msbAligned);

inline bool IsGreyCode(PixelFormatCode code) {
  return (code >> 8) == 1;
}

// The process-wide parameters.
struct Parameters {
  float lutMatrix[9][256];
  float exposure[3];
  float offset[3];
  float toneCurves[3][256];
  float colorMatrix[9];
  SharpenBlock sharpen;
  int negate;
  bool internalBitsSet;  // automatic until id 12 is first given
  int internalBits;
};

void ResetParameters(Parameters* p);  // keeps the internal-bits setting
void SetParameter(Parameters* p, uint16_t id, const void* data);

// Rounds half away from zero and limits to lo..hi (NaN gives 0). Called for every table entry, so
// it rounds without a library call: inside the limits, x minus its integer part is exact.
inline int64_t RoundLimit(double x, int64_t lo, int64_t hi) {
  if (x != x) {
    return 0;
  }
  if (x <= static_cast<double>(lo)) {
    return lo;
  }
  if (x >= static_cast<double>(hi)) {
    return hi;
  }
  auto i = static_cast<int64_t>(x);  // toward zero
  const double fraction = x - static_cast<double>(i);
  if (fraction >= 0.5) {
    ++i;
  } else if (fraction <= -0.5) {
    --i;
  }
  return i;
}

// Expands a 256-point curve (0-255 scale) to `entries` values at `scale`, linear between points,
// rounded half away from zero and limited to lo..hi, into out[0], out[stride], ... `entries` is a
// multiple of 256 (a smaller count repeats the last point).
template <typename T>
void ExpandCurve(const double* curve, uint64_t entries, double scale, int64_t lo, int64_t hi, T* out,
                 uint64_t stride = 1) {
  const uint64_t n = entries / 256;
  uint64_t e = 0;
  for (int j = 0; j < 255 && n > 0; ++j) {
    for (uint64_t m = 0; m < n; ++m) {
      out[stride * e] = static_cast<T>(
          RoundLimit(scale * curve[j] + static_cast<double>(m) * scale * (curve[j + 1] - curve[j]) / n, lo, hi));
      ++e;
    }
  }
  const T last = static_cast<T>(RoundLimit(scale * curve[255], lo, hi));
  for (; e < entries; ++e) {
    out[stride * e] = last;
  }
}

// The input curve of LUT matrix entry `k` after the channel's exposure and offset.
void StageOneCurve(const Parameters& p, int k, double* curve);

// Sharpening parameters after the level, method and window derivations; amounts and noise bounds
// in the filter's units (noise bounds times the window size, limits times 2^(d-8)).
struct SharpenSettings {
  bool on = false;
  int n = 0;  // window size, odd, 3..15
  int h = 0;  // n / 2
  int method = 0;
  bool adaptive = false;
  float noiseLow = 0;
  float noiseHigh = 0;
  float amountLow = 0;
  float amount = 0;
  int lower = 0;
  int upper = 0;
};

// The mean of an n x n window of samples (each below 2^14) from their sum, as the vector filters
// take it: the sum plus one half, times 1 / (n x n) in single precision, truncated. Exact: the
// product lies within 2^-9 of (sum + 0.5) / (n x n), whose distance from the next integers is at
// least 0.5 / (n x n) > 2^-9 (a test goes through every sum of every window size).
inline float WindowInverse(uint32_t n) {
  return 1.0f / static_cast<float>(n * n);
}
inline uint32_t WindowMean(uint32_t sum, float inverse) {
  return static_cast<uint32_t>((static_cast<float>(sum) + 0.5f) * inverse);
}

SharpenSettings DeriveSharpenSettings(const SharpenBlock& block, int internalBits);
// gain[i] for i = 0 .. ceil(noiseHigh) - 1; returns the number of entries written (at most `room`).
size_t BuildGainTable(const SharpenSettings& s, float* gain, size_t room);
size_t GainTableEntries(const SharpenSettings& s);

// The conversion's allocations go through this function (a test makes it fail).
using AllocateFn = void* (*)(size_t bytes);
void SetAllocator(AllocateFn allocate);  // nullptr restores calloc
void* Allocate(size_t bytes);            // zero-filled, nullptr on failure

// The output table as 16-bit lane arithmetic, where that gives every entry (and, for outputs of
// bytes, every entry fits a byte): Q[v] = min(top, ((v + add) >> right) << left), each step
// modulo 2^16.
struct OutputSteps {
  bool exact = false;
  uint16_t add = 0;
  uint16_t right = 0;
  uint16_t left = 0;
  uint16_t top = 0;
};

// What the per-line passes need of a conversion.
struct LinePass {
  uint32_t width;
  uint32_t bytesPerPixel;
  uint32_t shift;
  uint32_t max;  // largest input sample
  int32_t maxL;  // largest internal sample
  const int32_t* s1[3];
  const int16_t* s2[3];
  const uint16_t* q;
  const uint8_t* q8;
  // Stage 1 in 16 bits, when every sum of three entries fits them (else null): see BuildNarrowTables.
  const int16_t* s1n[3];
  // Mode 0x22: the luminance-chroma tables and their way back.
  const int32_t* c2[3];
  const int32_t* c3[3];
  OutputSteps qSteps;
};
using ConvertLineFn = void (*)(const uint8_t* src, const LinePass& pass, uint8_t* out);

// Off: every line takes the plain per-sample passes through the internal line instead of the vector
// passes (tests compare the two).
void SetVectorPasses(bool on);
bool VectorPasses();
// Off: the vector passes stop at what every x86-64 processor has (the filter at four pixels at a
// time, the luminance-chroma tables at one pixel) where the processor has AVX2 (tests compare the
// two). Returns what it was.
bool UseAvx2(bool on);
// Whether the vector passes take AVX2: the processor has it and it is not switched off.
bool Avx2Passes();

// The rows that one run of output rows keeps: for sharpening a ring of n internal lines, their
// samples 0 apart (luma) and the column sums of those (and of their squares); one internal line for
// the output row.
struct RowState {
  uint16_t* ring[15] = {};
  uint16_t* luma[15] = {};
  uint32_t* colSum = nullptr;
  uint64_t* sqSum = nullptr;
  uint16_t* line = nullptr;
  uint32_t row = 0;  // the next output row
  // Room of the vector filter: running sums of the column sums and the sharpened samples 0.
  uint32_t* running = nullptr;
  uint16_t* sharpened = nullptr;
};

// One conversion: the tables of one image and its line state.
class Conversion {
 public:
  Conversion() = default;
  ~Conversion() { Free(); }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // 0 or IPRXT_ERR_NOMEM (then nothing is left allocated).
  int Initialize(const Parameters& p, const ipRxtSource& source, const ipRxtTarget& target);
  // 0 or IPRXT_ERR_NO_MORE_LINES. Many lines at once are made in row bands on all cores.
  int GetImageData(uint8_t* buffer, uint32_t lines);
  void Free();

  bool active() const { return work_ != nullptr; }
  int internalBits() const { return d_; }
  unsigned mode() const { return mode_; }
  const ImageFormatRecord& input() const { return in_; }
  const ImageFormatRecord& internal() const { return internal_; }
  const ImageFormatRecord& output() const { return out_; }
  const SharpenSettings& sharpen() const { return sharpen_; }
  // Whether stage 1 runs on 16-bit tables (every sum fits them).
  bool narrowStageOne() const { return s1n_[0] != nullptr; }
  const OutputSteps& outputSteps() const { return qSteps_; }

 private:
  void BuildStageOne(const Parameters& p);
  void BuildNarrowTables();
  void BuildOutputTable();
  OutputSteps FindOutputSteps() const;
  void BuildStageTwo(const Parameters& p);
  void BuildLumaChroma(const Parameters& p);
  void ExpandToneCurve(const Parameters& p, int c, int16_t* expanded) const;
  int SetUpSharpening(const Parameters& p);

  LinePass Pass() const;
  ConvertLineFn DirectLine() const;
  const uint8_t* SourceLine(uint32_t y) const { return source_ + size_t{y} * in_.lineBytes; }
  // Source line y -> internal line through stages 1 and 2; its samples 0 also into `luma` when
  // given.
  void ReadLine(uint32_t y, uint16_t* line, uint16_t* luma = nullptr) const;
  // Internal line -> output line through stage 3 (mode 0x22) and the output table.
  void WriteLine(uint16_t* line, uint8_t* out) const;
  // Mode 0x22, vector passes: the same of samples 0 from `luma` and 1, 2 from `line`, which stay.
  void WriteLumaChroma(const uint16_t* luma, const uint16_t* line, uint8_t* out) const;
  // Output row s.row into out; the state moves on to the next row.
  void ConvertRow(RowState& s, ConvertLineFn direct, uint8_t* out) const;
  void SharpenRow(RowState& s, uint8_t* out) const;
  void FilterPlain(const RowState& s, const uint16_t* centre, uint16_t* out) const;
  // The plain filter of the centre line's samples 0 (luma) into s.sharpened.
  void FilterPlainVector(const RowState& s, const uint16_t* luma) const;
  void FilterAdaptive(const RowState& s, const uint16_t* centre, uint16_t* out) const;
  void AddToColumnSums(RowState& s, const uint16_t* luma, int sign) const;
  // The column sums with the samples `added` and without `removed`; s.running the running sums of
  // the column sums between the two (with `added`, still with `removed`).
  void MoveColumnSums(RowState& s, const uint16_t* added, const uint16_t* removed) const;
  // Fills the ring as it stands before output row `row`, from the source lines.
  void PrimeRing(RowState& s, uint32_t row) const;
  // The ring lines and column sums of one state into another.
  void CopyRing(const RowState& from, RowState& to) const;
  // The bytes of a band's own RowState (its ring, sums and line), laid out in `block`.
  size_t RowStateBytes() const;
  void LayOutRowState(RowState& s, uint8_t* block) const;
  // `count` rows from the current one in row bands; false when that could not be set up (then
  // nothing has changed but the output rows may hold some of their bytes).
  bool ConvertInBands(uint8_t* buffer, uint32_t count);

  ImageFormatRecord in_{};
  ImageFormatRecord internal_{};
  ImageFormatRecord out_{};
  int d_ = 0;
  int32_t maxL_ = 0;
  unsigned mode_ = 0;
  const uint8_t* source_ = nullptr;  // first source line

  // Work buffer: one allocation. Table sets are three tables, one per input column, each holding
  // the three rows' entries side by side for every level.
  void* work_ = nullptr;
  uint16_t* q_ = nullptr;
  uint8_t* q8_ = nullptr;  // low bytes of q_, for 8-bit outputs
  OutputSteps qSteps_{};
  int32_t* s1_[3] = {};
  int16_t* s1n_[3] = {};   // the stage-1 tables in 16 bits, when every sum fits (else null)
  bool s2Narrow_ = false;  // every sum of three stage-2 entries fits 16 bits
  int16_t* s2_[3] = {};
  // Mode 0x22: luminance-chroma tables (stage 2) and their way back (stage 3), in internal units
  // with 8 more bits, each sum rounded once.
  int32_t* c2_[3] = {};
  int32_t* c3_[3] = {};

  // Sharpening: the settings, the gain table and the rows of the sequential run (one allocation).
  SharpenSettings sharpen_{};
  bool filtering_ = false;  // false: image smaller than the window, rows pass unchanged
  void* ringBlock_ = nullptr;
  float* gain_ = nullptr;
  uint64_t gainEntries_ = 0;
  RowState rows_{};
};

// The process-wide state behind the entries (for tests inside the library's own build).
Parameters& ProcessParameters();
const Conversion& RunningConversion();

}  // namespace iprxt
