// The colour-processing file and the library's colour tables.
#include "camera/color_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "camera/result.h"
#include "kmv/numbers.h"

namespace {

// The one table block: nine product tables, then the three output curves (16896 bytes).
struct ColorTables {
  // Row 3 * c + i holds what input channel i adds to output channel c, already curved and
  // multiplied, so correcting a pixel takes only lookups and additions.
  int16_t product[9][RXT_INPUT_LEVELS];
  uint8_t output[3][RXT_OUTPUT_LEVELS];
};
static_assert(sizeof(ColorTables) == 16896);

// Owned by this module and null while nothing is loaded. Correct holds the pointer for a whole
// pass, so tables must not be rebuilt or freed while a correction runs.
ColorTables* g_tables = nullptr;

constexpr int kLineSize = 100;  // lines of at most 99 characters
constexpr int kMarkerLines = 10;

// The next line as the file's reader takes it (a longer line comes in pieces).
bool ReadLine(std::FILE* f, char* line) {
  return std::fgets(line, kLineSize, f) != nullptr;
}

// Reads up to 10 lines, stopping after the one that begins with the marker.
void SkipToMarker(std::FILE* f, const char* marker) {
  // A missing marker is not reported: ten lines are consumed and reading goes on from there. The
  // pieces of an overlong line count as lines too.
  char line[kLineSize];
  for (int i = 0; i < kMarkerLines && ReadLine(f, line); ++i)
    if (std::strncmp(line, marker, std::strlen(marker)) == 0) return;
}

// `count` lines of three integers ("%d %d %d"); false at the end of the file or on a line
// without three.
bool ReadIntLines(std::FILE* f, int count, int (*values)[3]) {
  char line[kLineSize];
  for (int i = 0; i < count; ++i) {
    long v[3];
    // Nothing is skipped between the rows, so a blank line or a remark inside a table ends the
    // read as a failure.
    if (!ReadLine(f, line) || kmv::ScanInts(line, v, 3) != 3) return false;
    for (int c = 0; c < 3; ++c) values[i][c] = static_cast<int>(v[c]);
  }
  return true;
}

// The three reals of a matrix row ("%f %f %f"), whatever the program's locale.
bool ReadMatrixRow(std::FILE* f, float* row) {
  char line[kLineSize];
  double v[3];
  if (!ReadLine(f, line) || kmv::ScanReals(line, v, 3) != 3) return false;
  for (int c = 0; c < 3; ++c) row[c] = static_cast<float>(v[c]);
  return true;
}

// Cuts toward zero and limits to the 16-bit range: 1.9 becomes 1 and 40000 becomes 32767. NaN
// becomes 0, since converting it is undefined.
int16_t Saturate16(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
}

// Corrects rows of three-byte pixels; the template flag only swaps the positions of red and blue.
// Without tables it leaves the destination unwritten.
template <bool kDibOrder>
void Correct(uint8_t* destination, const uint8_t* source, size_t rowLength, size_t rows) {
  const ColorTables* t = g_tables;
  if (!t) return;
  // A null destination means in place, so the source must then be writable memory despite its
  // const type.
  if (!destination) destination = const_cast<uint8_t*>(source);
  // Whole pixels are counted from the row length, padding included. A stride of 8 gives 2 pixels
  // and leaves the last 2 bytes unwritten; a stride of 12 gives 4, even if only 3 belong to the
  // picture.
  const size_t pixels = rowLength / 3;
  // Byte positions of red and blue in a pixel.
  constexpr int r = kDibOrder ? 2 : 0, b = kDibOrder ? 0 : 2;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + y * rowLength;
    uint8_t* d = destination + y * rowLength;
    for (size_t x = 0; x < pixels; ++x, s += 3, d += 3) {
      // All three samples are copied before anything is stored, which is what lets source and
      // destination be the same buffer.
      const uint8_t red = s[r], green = s[1], blue = s[b];
      int sum[3];
      // The sum serves as an index into the output curve, so it is clamped to the table; three
      // 16-bit products cannot overflow an int.
      for (int c = 0; c < 3; ++c)
        sum[c] = std::clamp(t->product[3 * c][red] + t->product[3 * c + 1][green] + t->product[3 * c + 2][blue], 0,
                            RXT_OUTPUT_LEVELS - 1);
      d[r] = t->output[0][sum[0]];
      d[1] = t->output[1][sum[1]];
      d[b] = t->output[2][sum[2]];
    }
  }
}

}  // namespace

// Reads the sections in fixed order: input curves, matrix, output curves. Returns 1 on failure;
// the curves are then untouched, but matrix may already hold some rows.
int RXT_ReadColorFile(const char* path, int16_t* inputCurves, float* matrix, uint8_t* outputCurves) {
  std::FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return 1;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  auto input = std::make_unique<int[][3]>(RXT_INPUT_LEVELS);
  auto output = std::make_unique<int[][3]>(RXT_OUTPUT_LEVELS);

  SkipToMarker(f, "LUTS");
  if (!ReadIntLines(f, RXT_INPUT_LEVELS, input.get())) return 1;
  SkipToMarker(f, "MATRIX");
  for (int row = 0; row < 3; ++row)
    if (!ReadMatrixRow(f, matrix + 3 * row)) return 1;
  SkipToMarker(f, "LUTS");
  if (!ReadIntLines(f, RXT_OUTPUT_LEVELS, output.get())) return 1;

  // The file has one line per level with three channels side by side, while the callers want one
  // channel after another: channel 2 of level 5 goes to 2 * RXT_INPUT_LEVELS + 5. Output values
  // keep their low byte, so 256 would become 0.
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < RXT_INPUT_LEVELS; ++i)
      inputCurves[c * RXT_INPUT_LEVELS + i] = static_cast<int16_t>(input[i][c]);
    for (int i = 0; i < RXT_OUTPUT_LEVELS; ++i)
      outputCurves[c * RXT_OUTPUT_LEVELS + i] = static_cast<uint8_t>(output[i][c] & 0xFF);
  }
  return 0;
}

void RXT_PremultiplyColorMatrix(const float* p, const float* f, float* result) {
  // Collected in a local array so that result may be one of the inputs, as in
  // RXT_LoadColorProcessing.
  float r[9];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += p[3 * row + k] * f[3 * k + col];
      r[3 * row + col] = sum;
    }
  std::memcpy(result, r, sizeof r);
}

// Multiplies every matrix entry with the curve of its input channel: entry 5 is row 1, column 2,
// so it uses curve 2 and feeds output 1. The old tables are replaced once the new ones are
// complete, but running out of memory frees them as well.
int RXT_BuildColorTables(const int16_t* inputCurves, const float* matrix, const uint8_t* outputCurves) {
  auto* t = new (std::nothrow) ColorTables;
  if (!t) {
    RXT_FreeColorProcessing();
    return 1;
  }
  // A product beyond 16 bits saturates instead of wrapping into the opposite sign.
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < RXT_INPUT_LEVELS; ++v)
      t->product[k][v] = Saturate16(matrix[k] * static_cast<float>(inputCurves[(k % 3) * RXT_INPUT_LEVELS + v]));
  std::memcpy(t->output, outputCurves, sizeof t->output);
  delete g_tables;
  g_tables = t;
  return 0;
}

// Returns 0 or 1. A file that cannot be read leaves the tables loaded earlier in use.
// Premultiplying needs a matrix too; with a null one the file's matrix is used as it is.
int RXT_LoadColorProcessing(int premultiply, const char* path, const float* matrix3x3) {
  struct Work {
    int16_t input[3 * RXT_INPUT_LEVELS];
    uint8_t output[3 * RXT_OUTPUT_LEVELS];
  };
  auto work = std::unique_ptr<Work>(new (std::nothrow) Work);
  if (!work) return 1;
  float matrix[9];
  if (RXT_ReadColorFile(path, work->input, matrix, work->output) != 0) return 1;
  if (premultiply && matrix3x3) RXT_PremultiplyColorMatrix(matrix3x3, matrix, matrix);
  return RXT_BuildColorTables(work->input, matrix, work->output) == 0 ? 0 : 1;
}

void RXT_FreeColorProcessing() {
  delete g_tables;
  g_tables = nullptr;
}

bool RXT_IsColorProcessingLoaded() {
  return g_tables != nullptr;
}

// Takes pixels in R, G, B order and returns the number of rows handled, 0 when no tables are
// loaded.
int RXT_ColorCorrectPixels(uint8_t* destination, const uint8_t* source, size_t rowLength, size_t rows) {
  if (!g_tables) return 0;
  Correct<false>(destination, source, rowLength, rows);
  return static_cast<int>(rows);
}

// The same for B, G, R pixels, but missing tables go unreported, so callers that care must check
// first.
void RXT_ColorCorrectRows(uint8_t* destination, const uint8_t* source, size_t rowLength, size_t rows) {
  Correct<true>(destination, source, rowLength, rows);
}

// In place, the result is the image passed in; otherwise it is a new buffer that the caller must
// free. Null comes back with the reason in *result.
CameraImage* RXT_ColorCorrectDib(CameraImage* image, int inPlace, int* result) {
  *result = 0;
  if (!image || image->biBitCount != 24) {
    *result = RXTERR_INVALIDPARAMETER;
    return nullptr;
  }
  if (!g_tables) {
    *result = RXTERR_NOCOLORFILE;
    return nullptr;
  }
  const size_t rowLength = RXT_DibStride(image), rows = RXT_DibRows(image);
  // The pixels are taken to start right after the header, with no palette between.
  const uint8_t* source = reinterpret_cast<const uint8_t*>(image) + sizeof(BITMAPINFOHEADER);
  if (inPlace) {
    RXT_ColorCorrectRows(nullptr, source, rowLength, rows);
    return image;
  }
  auto* out = static_cast<CameraImage*>(RXT_AllocBuffer(rows * rowLength + sizeof(BITMAPINFOHEADER)));
  if (!out) {
    *result = RXTERR_NOMEMORY;
    return nullptr;
  }
  *out = *image;
  out->biClrUsed = 0;  // the copy carries the pixels only
  RXT_ColorCorrectRows(reinterpret_cast<uint8_t*>(out) + sizeof(BITMAPINFOHEADER), source, rowLength, rows);
  return out;
}
