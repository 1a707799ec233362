// Live preview of model types 4, 6 and 8: the preview options (colour or grey, colour correction,
// grey channel), the zoom window, the one preview buffer with its 24-bit CameraImage, entering and
// leaving the camera's preview mode, and one frame read and converted per call (the viewfinder asks
// every 50 ms). Library-wide state, one set per process.
//
// The returned image is the library's own preview buffer: the caller must not free it; the next
// frame overwrites it and RXT_FreePreviewBuffers frees it. Other model types have no live preview
// (RXTERR_NOTSUPPORTED).
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"
#include "camera/records.h"

// The preview buffer: 76800 x 5 + 40 bytes, the image (header and 24-bit rows) followed, after two
// spare rows, by the area that receives the camera's preview data.
inline constexpr size_t RXT_PREVIEW_BUFFER_SIZE = 76800 * 5 + 40;
// Grey channel code when the caller gives none.
inline constexpr uint16_t RXT_DEFAULT_GREY_CHANNEL = 7;
// Zoom windows are at least this many sensor pixels wide and high.
inline constexpr uint16_t RXT_MIN_ZOOM_SIZE = 20;

// Colour (non-zero) or grey; correction (colour only) with the loaded colour-processing tables;
// grey channel code (0: 7). Returns RXTERR_NOCOLORFILE when correction is asked and no tables are
// loaded (the options are set all the same), else 0.
[[nodiscard]] int RXT_SetPreviewOptions(uint16_t color, uint16_t correct, uint16_t channel);
// The zoom window in preview pixels (x, y, width, height), kept in sensor pixels: scaled by the
// model's preview scale (types 6, 8; 2 across and 3 down for the others), each size at least 20,
// at most the model's preview size, cut at the end of the preview area (an origin beyond it is
// moved back so that the window keeps 20 pixels). Zoom is off when x and width are both 0. 0.
[[nodiscard]] int RXT_SetPreviewWindow(CameraHandle* handle, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// The preview buffer (a new one). 0 or RXTERR_NOMEMORY.
[[nodiscard]] int RXT_AllocPreviewBuffers();
int RXT_FreePreviewBuffers();
// Enters the camera's preview mode (CBh): the buffer made when there is none, the image laid out
// for the model's preview size, and the next frame sets the camera's window first.
// RXTERR_NOTSUPPORTED for the models without a preview; RXTERR_NOMEMORY; the command's result.
[[nodiscard]] int RXT_StartPreview(CameraHandle* handle);
// Leaves the preview mode (C6h) and switches zoom off. The command's result.
[[nodiscard]] int RXT_StopPreview(CameraHandle* handle);
// One frame: the preview image, or NULL with *result set. *level (when given): the frame's mean
// level for auto exposure, -1 when none could be had. Results: 0; RXTERR_NOTOPEN camera not open;
// RXTERR_NOMEMORY; RXTERR_INVALIDPARAMETER no preview buffer or a frame that does not fit it;
// RXTERR_NOTSUPPORTED other models; RXTSENSEERR_REMOTETRIGGER the remote trigger was pressed;
// scERR_CHECK_CONDITION another CHECK CONDITION; camera and transport codes.
CameraImage* RXT_GetPreviewFrame(CameraHandle* handle, int* level, int* result);
CameraImage* EKMV_ReadPreviewFrame(CameraHandle* handle, int* level, int* result);
// The frame of the preview window as the camera sends it into destination: grey one READ 00h/1 of
// (pixels / step) x (lines / step) bytes, colour three READs (qualifier 1, 0, 0) of that size each,
// together the interleaved R, G, B bytes. RXTERR_NOTOPEN when the camera is not open; the first
// failing READ.
[[nodiscard]] int EKMV_ReadPreviewPlanes(CameraHandle* handle, uint8_t* destination);
// The preview frame of the models without a transport read: types 4, 6, 8 EKMV_ReadPreviewPlanes;
// the earliest models have no preview (RXTERR_NOTSUPPORTED). State not 1: RXTERR_NOTOPEN.
[[nodiscard]] int RXT_ReadPreviewData(CameraHandle* handle, uint8_t* destination);

// The conversions of one frame, without the camera (pure but for the tables they use):
// Rows of the camera's preview data (colour R, G, B bytes, grey one byte) written into the 24-bit
// rows of `image` from its last memory row upwards (the first camera line becomes the top of the
// picture), B, G, R.
void RXT_WritePreviewRows(const uint8_t* data, CameraImage* image, int color);
// A colour frame of types 6 and 8: the 8-bit raw block (with its header) demosaicked into `image`
// (fast path, upright) and, with `level`, the mean level of its samples mapped through the user
// tone curve. 0; RXTERR_NOMEMORY no memory for the copy; the demosaic's failure.
[[nodiscard]] int RXT_ConvertColorPreview(const uint8_t* raw, CameraImage* image, int* level);

// The preview state (for the viewfinder and tests).
struct RxtPreviewState {
  bool color;
  bool correct;
  uint16_t greyChannel;
  bool zoom;
  uint16_t zoomX, zoomY, zoomWidth, zoomHeight;  // sensor pixels
  int width, height;                             // pixels of the current preview image
  bool setUp;                                    // the next frame sets the camera's window first
  CameraImage* image;                            // the preview image (in the buffer), or NULL
};
const RxtPreviewState& RXT_PreviewState();
