// Sizes of the line path's pictures (types 1-4), shared by the line transfer and the captures.
#pragma once

#include "camera/capture.h"
#include "camera/records.h"

namespace rxt {

// The base picture (resolution mode 0) and its bytes per pixel: type 4 from the capture window's
// mode-0 geometry (bits rounded up to bytes, times the planes), the earliest models 800 x 600 of
// 8-bit samples. 0, or the refusal of a camera without a calibration record.
int LineBaseGeometry(CameraHandle* handle, int* width, int* height, int* bytesPerPixel);
// A size of the base picture scaled by a resolution mode: 1 doubles, 2 halves, 3 quarters.
int ScaleByMode(int size, int mode);
// Triplets of a line as converted (type 4: the capture window's width, 532 read as 533; the
// earliest models 533) and the output width of the mode.
int LineWidths(CameraHandle* handle, int mode, int* inputWidth, int* outputWidth);

// The line path of RXT_CaptureDib24 (bitCount 24) and RXT_CaptureDib48 (48) for types 1-4.
CameraImage* CaptureLineDib(RxtCaptureArgs args, int bitCount);

}  // namespace rxt
