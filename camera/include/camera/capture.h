// Full-image capture into DIBs after an exposure: the 48-bit picture of the newer models (raw read,
// flat field, full demosaic, reduction by resolution mode), rotations, and the conversion to
// 8 bits per channel (camera/image_buffer.h: RXT_ConvertDibTo8Bit). The caller owns a returned
// image and frees it with RXT_FreeBuffer.
#pragma once

#include <cstddef>

#include "camera/image_buffer.h"
#include "camera/records.h"

// The arguments of the capture calls. `options` goes to the line transfer of the earlier models;
// resolution modes of types 6 and 8: 0 half, 2 quarter, any other full; rotation in degrees
// clockwise (0, 90, 180, 270; a negative value has 360 added first).
struct RxtCaptureArgs {
  CameraHandle* handle;
  int options;
  int resolutionMode;
  int rotation;
  int* result;
};

// 0 with *degrees 0, 90, 180 or 270; RXTERR_INVALIDPARAMETER for any other rotation.
[[nodiscard]] int RXT_CheckRotation(int rotation, int* degrees);
// Where camera pixel x of camera line y (line 0 = top of the picture) lands in an image of width x
// height turned by `degrees`: the row counted from the top of the picture and the column.
void RXT_PlaceCameraPixel(int degrees, size_t x, size_t y, size_t width, size_t height, size_t* row, size_t* column);
// A new image of `image` turned clockwise by 90, 180 or 270 degrees (each depth in its own row
// order), NULL for another angle or without memory.
CameraImage* RXT_RotateDib(const CameraImage* image, int degrees);

// The 24-bit picture of types 1-4 through the line transfer (camera/line_transfer.h): resolution
// modes 0 base, 1 double, 2 half, 3 quarter; the option word goes to the line conversion. The
// picture is bottom-up, B, G, R. *result: 0 (also with NULL when cancelled);
// RXTERR_INVALIDPARAMETER rotation, mode or a window whose samples are not 8-bit;
// RXTERR_NOTSUPPORTED other models; RXTERR_NOMEMORY no memory; transfer and camera codes. NULL on
// every failure; the transfer is always ended.
CameraImage* RXT_CaptureDib24(RxtCaptureArgs args);
// Types 6 and 8: EKMV_CaptureDib2K; types 1-4 the line path as RXT_CaptureDib24 with 16-bit samples
// (a window of 8-bit samples, and the earliest models, which send no other:
// RXTERR_INVALIDPARAMETER) into R, G, B words, top row first.
CameraImage* RXT_CaptureDib48(RxtCaptureArgs args);
// Reads the raw image (flat field and full demosaic, 180 degrees in the demosaic, 90 and 270
// afterwards), averages it by 2 (mode 0) or 4 (mode 2). *result: 0; RXTERR_INVALIDPARAMETER
// rotation; RXTERR_NOMEMORY no memory; 1 cancelled; camera and transport codes (sense data taken
// over). NULL on every failure.
CameraImage* EKMV_CaptureDib2K(RxtCaptureArgs args);
