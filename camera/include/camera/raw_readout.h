// Raw readout of the newer models (types 6 and 8) through the transport object: the 16-bit image
// of a capture, 8-bit frames of the live preview and their binning. Every function returns
// scERR_STI_INIT without the transport object; results pass through RXTIO_MapResult
// (camera/result.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"
#include "camera/raw_image.h"
#include "winplat/globalmem.h"

// Bytes of image data per READ: 60000 / row bytes whole lines (at least one).
inline constexpr size_t RXT_READ_CHUNK_BYTES = 60000;
// The readiness wait ends after the exposure and this margin; without a known exposure, after the
// longest exposure (60 s) and the margin.
inline constexpr uint32_t RXT_READY_MARGIN_MS = 10000;
inline constexpr uint32_t RXT_READY_LIMIT_MS = 60000 + RXT_READY_MARGIN_MS;
// Windows may reach this many lines and pixels beyond the sensor geometry (its readable border).
inline constexpr int RXT_SENSOR_BORDER = 8;

// The readiness limit of an exposure of `seconds` over `frames` frames.
uint32_t RXT_ReadyLimitMs(float seconds, int frames);

// Waits until the camera has stored its image (at most readyLimitMs; scERR_TIMEOUT_WAIT then; 1
// when cancelled; a wait that takes time reports its progress through the progress callback), reads
// it as a 16-bit RawImageBlock into *block; modes 2 and 4 bin it by 2 or 4. Mode other than 1, 2,
// 4: RXTERR_INVALIDPARAMETER without a command. The block (also one partly read, with the failure)
// belongs to the caller: GlobalFree.
[[nodiscard]] int RXTIO_ReadImage(HGLOBAL* block, int mode, uint32_t readyLimitMs = RXT_READY_LIMIT_MS);
// The 8-bit frame of the current window; the locked block's address or NULL, *result the code.
// Release the address with RXT_ReleaseRawImage8.
uint8_t* RXTIO_ReadRawImage8(int* result);
void RXT_ReleaseRawImage8(uint8_t* address);
// A colour preview frame demosaicked (fast path) into a 24-bit image, or a grey frame replicated
// into its three bytes. Flag 1 (only 1): the first camera row goes to the last image row.
[[nodiscard]] int RXTIO_ReadColorPreviewDib(CameraImage* image, int flag);
[[nodiscard]] int RXTIO_ReadGreyPreviewDib(CameraImage* image, int flag);
