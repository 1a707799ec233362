// The demosaic kernels of the raw pipeline, apart from the transport that owns their tables:
//
// Full quality (captures): four colour estimates at every raw sample (the sample, the means of its
// horizontal, vertical and diagonal neighbours), the colour differences Gb-R, Gb-B, Gr-R, Gr-B
// through a horizontal and then a vertical median of 7, the missing colours rebuilt from the centre
// sample and the medians (the colour not adjacent to the centre along the flatter direction), and a
// 3 x 4 matrix (columns red, Gb, Gr, blue) in double precision. Output pixel (r, c) is centred on
// raw sample (r + 4, c + 4); a 48-bit result is clamped to 0..16383, a 24-bit one is that / 64.
//
// Fast (live preview): bilinear estimates of an 8-bit frame, each through an input curve, a 3 x 4
// matrix (columns red, Gr, Gb, blue) in single precision, clamped to 0..1023, an output curve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"
#include "camera/raw_image.h"
#include "camera/records.h"

namespace rxt {

// Progress of the full demosaic: every 30 output rows, when `report` is set, the callback (if
// any) gets the percent done and a set *cancel stops the run.
struct DemosaicProgress {
  RxtProgressCallback callback = nullptr;
  const int32_t* cancel = nullptr;
  bool report = false;
};

class FlatFieldRows;

// Demosaics `raw` (16-bit samples behind its header) into a 48- or 24-bit image: min(image height,
// lines - 8) rows of min(image width, pixels - 8) pixels; rotate180: output row r goes to image
// row R-1-r from its last pixel leftwards. Samples are taken at most `largest` (at most 16383),
// after the flat field when `flat` is given and active (the block itself is not changed).
// S_OK; E_INVALIDARG (another depth); E_OUTOFMEMORY; ERROR_CANCELLED (the rows so far stay).
[[nodiscard]] HRESULT DemosaicFull(const uint8_t* raw, CameraImage* image, const double matrix[3][4], uint16_t largest,
                                   bool rotate180, const DemosaicProgress& progress,
                                   const FlatFieldRows* flat = nullptr);

// Demosaics an 8-bit raw block into a 24-bit image: raw rows 1 .. min(image height, lines - 2),
// starting at raw column 1, min(pixels - 2, image width) pixels; raw row i to image row i - 1, or
// with `flip` to (rows - i). S_OK; E_INVALIDARG for another depth.
[[nodiscard]] HRESULT DemosaicFast(const uint8_t* raw, CameraImage* image, const float inputCurve[256],
                                   const float matrix[3][4], const uint8_t outputCurve[1024], bool flip);

// The full demosaic and the flat field before it use the processor's vector unit when it has one
// (AVX2); off, they run the plain per-pixel code (the results are the same). Returns the previous
// setting.
bool UseVectorDemosaic(bool on);
bool VectorDemosaic();

}  // namespace rxt
