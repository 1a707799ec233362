// Flat-field correction of the newer models (types 6 and 8): a grid of gains (rows x columns cells
// of four floats, one per position of the 2 x 2 Bayer quad by sensor row and column parity: 0 red,
// 1 green of the red rows, 2 green of the blue rows, 3 blue), computed from a raw image of an evenly
// lit reference, registered in the transport under the camera's serial text and applied to every
// raw capture of that camera while correction is on: sample = gain x (sample - black) + black, the
// gain weighted bilinearly from the four surrounding grid points. Grid point (r, c) lies at sensor
// row r x lines / (rows - 1), column c x pixels / (columns - 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/records.h"
#include "winplat/globalmem.h"

inline constexpr int RXT_FLATFIELD_MIN_GRID = 3;
inline constexpr int RXT_FLATFIELD_MAX_GRID = 200;
// Reference checks: a cell above this level is too bright, one below black + RXT_FLATFIELD_DARK
// too dark.
inline constexpr int RXT_FLATFIELD_BRIGHT = 15850;
inline constexpr int RXT_FLATFIELD_DARK = 400;

inline bool RXT_FlatFieldGridOk(int rows, int columns) {
  return rows >= RXT_FLATFIELD_MIN_GRID && rows <= RXT_FLATFIELD_MAX_GRID && columns >= RXT_FLATFIELD_MIN_GRID &&
         columns <= RXT_FLATFIELD_MAX_GRID;
}

namespace rxt {

// The flat field of one 16-bit raw block, ready to be applied row by row: by the transport's pass
// over the block, or by the full demosaic as it reads each raw row (which leaves the block as it
// is and reads it once). Either gives the same samples.
class FlatFieldRows {
 public:
  // Prepares the rows of `raw` (its place on the sensor, black level and width) for a grid of
  // rows x columns cells, which must outlive this object. S_OK; E_OUTOFMEMORY.
  [[nodiscard]] HRESULT Prepare(const uint8_t* raw, const float* grid, int rows, int columns);
  // Whether there is anything to apply (a prepared grid).
  bool Active() const { return grid_ != nullptr; }
  // Raw row r of the block: its samples `src` corrected into `dst` (which may be `src`).
  void Apply(size_t r, const uint16_t* src, uint16_t* dst) const;

  // A run of the samples of every row, for the vector code: eights within one grid cell, an eight
  // that reaches into the next cell (its lanes from `split` on), or samples for the plain code.
  enum RunKind : uint8_t { kWithinCell, kIntoNextCell, kPlain };
  struct Run {
    uint32_t from, to;  // samples [from, to)
    uint32_t cell;      // grid column of the first sample
    uint8_t kind;
    uint8_t split;
  };

 private:
  const float* grid_ = nullptr;
  int rows_ = 0;
  size_t columns_ = 0, width_ = 0, top_ = 0, left_ = 0;
  float rowScale_ = 1, black_ = 0;
  bool vector_ = false;
  std::vector<int> cell_;        // per sample: grid column to its left
  std::vector<float> fraction_;  // per sample: weight of the grid column to its right
  std::vector<Run> runs_;
};

}  // namespace rxt

// Nearest integer; a fraction of exactly 0.5 rounds down.
[[nodiscard]] int RoundHalfDown(float value);

// Switches correction. 0 (also without the transport object).
int RXTIO_EnableFlatField(int on);
// Registers a grid under a name (its first 19 characters, compared without regard to case),
// replacing the one of that name. 0; RXTERR_INVALIDPARAMETER rows or columns outside 3..200 or NULL
// arguments; RXTERR_NOMEMORY no memory; 0 without the transport object.
[[nodiscard]] int RXTIO_SetFlatFieldTable(const char* name, const float* table, int rows, int columns);
// Computes a grid from a 16-bit reference block into `table` (rows x columns x 4 floats): per grid
// cell and Bayer position the median of each sample row's nearest samples, averaged over the cell's
// rows; gain =
// mean(level - black) / (level - black), all gains scaled so that the smallest is 1.0 when any is
// below. 0; RXTERR_TOOBRIGHT reference too bright; RXTERR_TOODARK too dark (table untouched);
// RXTERR_INVALIDPARAMETER rows or columns outside 3..200; RXTERR_NOMEMORY no memory;
// RXTERR_UNKNOWNHRESULT NULL arguments, zero sizes, a block that is not 16-bit or cannot be locked;
// scERR_STI_INIT without the transport object.
[[nodiscard]] int RXTIO_ComputeFlatField(HGLOBAL block, int rows, int columns, float* table);

// Exposes a uniform reference with unity gains on the full-sensor window (the region of interest
// does not apply), reads it, computes the grid into `grid`, registers it for the camera and
// switches correction on; the calibration record is put back. 0 or the first failure
// (RXTERR_TOOBRIGHT and RXTERR_TOODARK for the reference; RXTERR_INVALIDPARAMETER rows or columns
// outside 3..200 before anything is sent; a failed read or registration is returned).
// RXTERR_NOTSUPPORTED for models other than 6 and 8.
[[nodiscard]] int RXT_CalibrateFlatField(CameraHandle* handle, int rows, int columns, float* grid);
// Registers a grid read from a file for the open camera: under the serial text its raw images
// carry (the handle's when the transport has none). The registration's result.
[[nodiscard]] int RXT_SetFlatFieldTable(CameraHandle* handle, const float* grid, uint16_t rows, uint16_t columns);
int RXT_EnableFlatField(int on);
