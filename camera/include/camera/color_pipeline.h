// The colour pipeline of the newer models' raw images in the transport: the full and fast demosaic,
// the processing tables the application hands over, the choice of the Bayer matrix, and the
// camera's tone curve undone for the live preview's mean level. Every RXTIO_ function returns
// scERR_STI_INIT without the transport object (the void one does nothing); results pass through
// RXTIO_MapResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"

// The camera's 65-point tone curve over 1024 levels: working[i] (points x 4 at every 16th level,
// straight lines between, the last segment of 15 steps ending at 1023), inverse[k] = the first
// level whose value reaches 4k (1024 when none), expanded[i] = (working[i] + 2) >> 2.
void ExpandToneCurve(const uint8_t tone[65], uint16_t working[1024], uint16_t inverse[256], uint8_t expanded[1024]);

// Full demosaic of a locked 16-bit RawImageBlock into a 48- or 24-bit image (flat field first when
// on), reporting progress every 30 rows; flag 1 = rotate by 180 degrees. 0; 1 cancelled;
// RXTERR_INVALIDPARAMETER NULL arguments or another depth; RXTERR_NOMEMORY no memory.
[[nodiscard]] int RXTIO_DemosaicDib(uint8_t* raw, CameraImage* image, int flag);
// The same picture, the block left as it was read (the flat field is applied to each raw row as the
// demosaic reads it): for callers that have no use for the corrected block.
[[nodiscard]] int RXTIO_DemosaicDibLeavingRaw(const uint8_t* raw, CameraImage* image, int flag);
// Fast demosaic of an 8-bit block into a 24-bit image; flag 1 = first raw row to the last image
// row. 0 or RXTERR_INVALIDPARAMETER.
[[nodiscard]] int RXTIO_FastDemosaicDib(const uint8_t* raw, CameraImage* image, int flag);
// The fast path's tables from the camera's tone curve, 256 input points, a 3 x 3 matrix (row by
// row) and 256 output points (within 0..255).
void RXTIO_SetProcessingTables(const uint8_t tone[65], const float input[256], const float matrix[9],
                               const float output[256]);
// Mode non-zero: the default Bayer matrix; 0: the camera's own (calibration block, 87h/04) with its
// black level. A failed READ (its status) or a matrix with values that are not finite
// (RXTERR_INVALIDPARAMETER) leaves both as they were.
[[nodiscard]] int RXTIO_SetColorMatrixMode(int mode);
// The same; on failure the client's sense bytes become the current sense data.
[[nodiscard]] int RXT_SetColorMatrixMode(int mode);
// Maps a buffer in place through the camera's tone curve undone and less 8. 0;
// RXTERR_INVALIDPARAMETER NULL buffer.
[[nodiscard]] int RXTIO_ApplyToneCurve(const uint8_t tone[65], uint8_t* buffer, size_t length);

// With the library's user tone table: the processing tables (the first 256 values of the input and
// output curves are used) and the tone map. 0, or scERR_STI_INIT without the transport object.
[[nodiscard]] int RXT_SetProcessingTables(const float* inputCurve, const float* matrix3x3, const float* outputCurve);
[[nodiscard]] int RXT_ApplyToneCurve(uint8_t* buffer, size_t length);
