// Scan windows, region of interest, image geometry, exposure and channel gains, the multi-frame
// block and the exposure starts of types 4, 6 and 8.
//
// Functions that need the calibration record return RXTERR_NOTOPEN for a type 4, 6 or 8 camera that
// is not open, and RXTERR_NOTSUPPORTED for the other types (which have none).
#pragma once

#include <cstdint>

#include "camera/protocol.h"
#include "camera/records.h"

// Resolution modes: 0 half, 1 full (16-bit), 2 quarter, 3 eighth; 10 and above preview (20: the
// colour preview of type 4).
inline constexpr int RXT_MODE_HALF = 0;
inline constexpr int RXT_MODE_FULL = 1;
inline constexpr int RXT_MODE_QUARTER = 2;
inline constexpr int RXT_MODE_EIGHTH = 3;
inline constexpr int RXT_MODE_PREVIEW = 10;
inline constexpr int RXT_MODE_COLOR_PREVIEW = 20;

// Region of interest in percent of the window (library-wide).
struct RxtRegion {
  uint16_t left, top, right, bottom;
  bool set;
};
const RxtRegion& RXT_CurrentRegion();

// SEND 80h/01 of a swapped copy. State 2: RXTERR_NOTOPEN.
[[nodiscard]] int RXT_SendScanWindow(CameraHandle* handle, const ScanWindowRecord* window);

// All four at most 100, left below right, top below bottom: stored and switched on; otherwise
// the region is switched off. 0.
int RXT_SetRoi(CameraHandle* handle, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
int RXT_GetRoi(CameraHandle* handle, uint16_t* left, uint16_t* top, uint16_t* right, uint16_t* bottom);

// Builds the windows of a resolution mode (preview window for modes above 9, and the capture
// window by the remote mode; else the capture window); SEND 87h/0Dh of the one-shot value when
// the capture window's one-shot flag is set. 0.
[[nodiscard]] int RXT_SetCaptureMode(CameraHandle* handle, int mode);

// Builds one window for a model and mode from the region and the library's flags (pure but for
// the pending one-shot flag, which the window takes).
void RXT_BuildScanWindow(int modelType, int mode, ScanWindowRecord* window, const RxtRegion& region,
                         bool colorPreview);
// Applies a region to a window's top, left, lines and pixels (integer percent arithmetic), keeping
// the window on the lines x pixels it had.
void RXT_ApplyRegion(const RxtRegion& region, ScanWindowRecord* window);

// Width, height, bits and planes of a capture in `mode` from a capture window (pure).
void RXT_WindowGeometry(int modelType, const ScanWindowRecord& window, int mode, int* width, int* height, int* bits,
                        int* planes);
// The same from the handle's capture window (built in mode 1 first when it has no pixels).
[[nodiscard]] int RXT_GetImageGeometry(CameraHandle* handle, int* width, int* height, int* bits, int* planes, int mode);
[[nodiscard]] int RXT_QueryImageGeometry(CameraHandle* handle, int* width, int* height, int* bits, int* planes, int mode);
// The geometry the capture window would give with that region; region, capture window and
// pending one-shot flag are put back afterwards.
[[nodiscard]] int RXT_GetRoiImageSize(CameraHandle* handle, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        int* width, int* height, int mode);
// The size of the picture a capture gives in resolution mode `mode` (0 half, 1 full, 2 quarter),
// unturned, once its capture window was built for a full capture of that region (RXT_SetRoi's
// percent): the raw-readout models' picture reduced by the mode, the line path's base picture
// scaled by it. Region, capture window and pending one-shot flag are put back afterwards; nothing
// is sent. RXTERR_NOTSUPPORTED for a model without a capture path.
[[nodiscard]] int RXT_GetCaptureImageSize(CameraHandle* handle, uint16_t left, uint16_t top, uint16_t right,
                                          uint16_t bottom, int mode, int* width, int* height);

// Remote mode of the calibration record (values above 2 become 0).
[[nodiscard]] int RXT_SetRemoteCaptureMode(CameraHandle* handle, int mode);
// Pending one-shot flag = first; one-shot value = first and second.
void RXT_SetCaptureFlags(int first, int second);
// The reset of RXTIO_ResetScanWindow; on failure the client's sense becomes the current sense.
[[nodiscard]] int RXT_ResetScanWindow(CameraHandle* handle);
// Stores the multi-frame block; armed while `use` is set and the frames do not add up to 0
// (modulo 65536). 0.
int RXT_SetMultiFrame(int use, uint16_t lightFrames, uint16_t darkFrames, uint8_t defectCorrection,
                      uint16_t threshold);
const RxtMultiFrameBlock& RXT_CurrentMultiFrame();
bool RXT_MultiFrameArmed();

// Exposure and gains. `rate` is a shutter rate in 1/s. Types 4, 6, 8: the exposure time (0.01 s
// to 60 s) and the white-balance mode go into both windows and the channel gains are computed;
// other types: the exposure block and the exposure constants are read, changed and sent (the
// exposure field at most 65535). The first failure is returned.
[[nodiscard]] int RXT_SetExposure(CameraHandle* handle, int wbSelector, int gainMode, float rate, int exposureKind);
// Channel gains of the next exposure. Types 6 and 8 go to EKMV_ComputeChannelGains2K. Calibration
// factors or user gains that are zero or not numbers: RXTERR_INVALIDPARAMETER, nothing changed.
[[nodiscard]] int EKMV_ComputeChannelGains(CameraHandle* handle, int wbMode, int gainMode, float exposure, int optionFlag);
[[nodiscard]] int EKMV_ComputeChannelGains2K(CameraHandle* handle, int wbMode, int gainMode, float exposure, int optionFlag);

// Exposure starts of type 4 and of types 6 and 8 (called by RXTS_StartExposure).
[[nodiscard]] int EKMV_StartExposure(CameraHandle* handle, uint8_t modeBits);
[[nodiscard]] int EKMV_StartExposure2K(CameraHandle* handle, uint8_t modeBits);

// Library-wide capture flags.
uint8_t RXT_PendingOneShot();
uint8_t RXT_OneShotValue();
// The colour-preview flag of the live preview (widens the preview window of types 6 and 8).
void RXT_SetColorPreviewFlag(bool on);
bool RXT_ColorPreviewFlag();
