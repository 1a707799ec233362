// Remote capture and the camera's image buffer (types 4, 6 and 8): the trigger poll, the end of
// remote capture, the buffer status, the selection of a buffer image, the thumbnail of the selected
// image with its sub-sampling, and the library's thumbnail buffer with its 24-bit image.
//
// With remote capture on, each press of the camera's button stores an image in its buffer; the
// camera reports the press as CHECK CONDITION (ABORTED COMMAND, ASC 48h) on the next TEST UNIT
// READY or preview read: RXTSENSEERR_REMOTETRIGGER.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"
#include "camera/records.h"

// The thumbnail buffer: the 24-bit image at its start, the camera's thumbnail data from byte
// 48000 on. Thumbnails are at most 80 x 80 pixels.
inline constexpr size_t RXT_THUMBNAIL_BUFFER_SIZE = 76800;
inline constexpr size_t RXT_THUMBNAIL_DATA_OFFSET = 48000;
inline constexpr int RXT_THUMBNAIL_MAX = 80;
// The trigger poll: at most this many TEST UNIT READY, each followed by this wait.
inline constexpr int RXT_TRIGGER_POLLS = 4;
inline constexpr uint32_t RXT_TRIGGER_POLL_MS = 75;
// Where the 860-byte status block holds the selected buffer image's window.
inline constexpr size_t RXT_SELECTED_WINDOW_EKMV = 184;
inline constexpr size_t RXT_SELECTED_WINDOW_2K = 188;

// *pressed = 0; TEST UNIT READY and 75 ms, up to 4 times while the camera answers 0; a last answer
// of CHECK CONDITION with the remote-trigger sense gives *pressed = 1 and 0; else the last answer.
[[nodiscard]] int RXT_PollRemoteTrigger(CameraHandle* handle, int* pressed);
// Vendor CDh: the camera leaves remote capture.
[[nodiscard]] int RXT_EndRemoteCapture(CameraHandle* handle);
// READ 80h/03: images stored and the buffer's second word (its capacity). On CHECK CONDITION the
// sense is decoded into the current sense data (the result stays scERR_CHECK_CONDITION). The READ
// result.
[[nodiscard]] int RXT_GetBufferStatus(CameraHandle* handle, uint16_t* stored, uint16_t* second);
// SEND 80h/02: the buffer image the next image or thumbnail read delivers.
[[nodiscard]] int RXT_SelectBufferImage(CameraHandle* handle, uint16_t index);
// READ 80h/02: the camera's buffer index (the slot its next image goes into; see sim/README.md).
[[nodiscard]] int RXT_GetSelectedBufferImage(CameraHandle* handle, uint16_t* index);

// Sub-sampling factors of a thumbnail of a window of `pixels` x `lines` (display width x 3 / 2 for
// type 4): no side above 80, the display aspect kept; every divisor at least 1. 0, or
// RXTERR_INVALIDPARAMETER for a window of no width or height or factors beyond a byte.
[[nodiscard]] int RXT_ThumbnailFactors(int modelType, int pixels, int lines, int* fx, int* fy, int* width, int* height);
// The thumbnail of the selected buffer image: the status block's window, SEND 80h/04 (fy, fx),
// prepare readout, READ 00h/02 of width x height x 3 bytes (R, G, B, top row first) into data (at
// least 80 x 80 x 3 bytes); with `correct` colour-corrected in place (RXTERR_NOCOLORFILE without
// tables). RXTERR_NOTSUPPORTED for models without an image buffer; the first failing command.
[[nodiscard]] int RXT_ReadThumbnail(CameraHandle* handle, uint8_t* data, int* width, int* height, int correct);
[[nodiscard]] int RXT_AllocThumbnailBuffer();
int RXT_FreeThumbnailBuffer();
// The thumbnail as a 24-bit image in the thumbnail buffer (owned by it, overwritten by the next
// call), or NULL with *result: RXTERR_INVALIDPARAMETER without a thumbnail buffer, else as
// RXT_ReadThumbnail.
CameraImage* RXT_GetThumbnailDib(CameraHandle* handle, int correct, int* result);
