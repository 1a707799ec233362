// Scan windows: the region of interest, the windows of each model and resolution mode, and the
// image geometry that follows from a window.
#include <algorithm>

#include "calibration_access.h"
#include "camera/exposure.h"
#include "camera/scsi.h"
#include "camera/transport.h"
#include "client_sense.h"
#include "line_geometry.h"

namespace {

// Library-wide, surviving a close and re-open.
RxtRegion g_region{};
// Set by RXT_SetCaptureFlags and used up by the next RXT_BuildScanWindow, whichever window that
// builds.
uint8_t g_pendingOneShot = 0;
// The byte RXT_SetCaptureMode sends to the camera when the capture window has its one-shot flag
// set.
uint8_t g_oneShotValue = 0;
// Passed into the window builds below, where only the raw-readout models act on it.
bool g_colorPreview = false;

constexpr float kDefaultExposure = 0.2f;
// The raw-readout models' capture windows cover 8 lines and pixels more than the picture.
constexpr uint16_t kRawBorder = 8;

// Clears the two low bits, which rounds down to a multiple of 4: 203 becomes 200.
uint16_t DownTo4(int v) {
  return static_cast<uint16_t>(v & ~3);
}

void SetFactorsAndSteps(ScanWindowRecord* w, uint16_t vFactor, uint16_t vStep, uint16_t hFactor, uint16_t hStep) {
  w->vFactor = vFactor;
  w->vStep = vStep;
  w->hFactor = hFactor;
  w->hStep = hStep;
}

// Fills either a capture window, for modes below RXT_MODE_PREVIEW, or a sub-sampled preview
// window. The one-shot flag set by the caller survives only in a capture window.
void BuildRawReadoutWindow(int type, int mode, ScanWindowRecord* w, const RxtRegion& region, bool colorPreview) {
  w->top = 0;
  w->left = 0;
  if (mode < RXT_MODE_PREVIEW) {
    w->channelCode = 8;
    w->lines = static_cast<uint16_t>(RXT_GetSensorHeight(type) - kRawBorder);
    w->pixels = static_cast<uint16_t>(RXT_GetSensorWidth(type) - kRawBorder);
    SetFactorsAndSteps(w, 1, 1, 1, 1);
    w->bitsPerSample = mode == RXT_MODE_FULL ? 16 : 8;
    w->windowFlag = 0;
    w->previewFlag = 0;
    // The region's percentages refer to the picture, so it is applied before the border is added
    // back. For a picture of 2000 lines, the upper half is 1000 lines and the window 1008.
    RXT_ApplyRegion(region, w);
    w->lines += kRawBorder;
    w->pixels += kRawBorder;
    return;
  }
  const uint16_t factor = static_cast<uint16_t>(RXT_GetPreviewFactor(type));
  const uint16_t step = static_cast<uint16_t>(RXT_GetPreviewScale(type));
  SetFactorsAndSteps(w, factor, step, factor, step);
  // Without colour preview the channel code stays as the record had it.
  if (colorPreview) w->channelCode = 8;
  // The colour preview reads one preview pixel more on each side; the region applies without it.
  w->lines = static_cast<uint16_t>(RXT_GetPreviewHeight(type) * step);
  w->pixels = static_cast<uint16_t>(RXT_GetPreviewWidth(type) * step);
  RXT_ApplyRegion(region, w);
  if (colorPreview) {
    w->lines = static_cast<uint16_t>(w->lines + 2 * step);
    w->pixels = static_cast<uint16_t>(w->pixels + 2 * step);
    // Rounds the left edge down to a multiple of ten: 128 becomes 120.
    w->left = static_cast<uint16_t>(w->left / 10 * 10);
  }
  w->bitsPerSample = 8;
  w->windowFlag = 1;
  w->oneShot = 0;
  w->previewFlag = 1;
}

void BuildEkmvWindow(int mode, ScanWindowRecord* w, const RxtRegion& region) {
  w->top = 0;
  w->left = 0;
  if (mode == RXT_MODE_HALF || mode == RXT_MODE_FULL) {
    w->channelCode = 0;
    w->lines = 600;
    w->pixels = mode == RXT_MODE_FULL ? 533 : 532;
    SetFactorsAndSteps(w, 1, 1, 1, 1);
    w->bitsPerSample = mode == RXT_MODE_FULL ? 16 : 8;
    w->previewFlag = 0;
  } else {
    w->channelCode = mode == RXT_MODE_COLOR_PREVIEW ? 0 : 2;
    w->lines = 603;
    w->pixels = 540;
    // One line in 3 and one pixel in 2, so the whole window of 603 by 540 comes to 201 lines of
    // 270 pixels.
    SetFactorsAndSteps(w, 1, 3, 1, 2);
    w->bitsPerSample = 8;
    w->previewFlag = 1;
    w->oneShot = 0;
  }
  RXT_ApplyRegion(region, w);
  w->windowFlag = 1;
}

}  // namespace

const RxtRegion& RXT_CurrentRegion() {
  return g_region;
}
uint8_t RXT_PendingOneShot() {
  return g_pendingOneShot;
}
uint8_t RXT_OneShotValue() {
  return g_oneShotValue;
}
void RXT_SetColorPreviewFlag(bool on) {
  g_colorPreview = on;
}
bool RXT_ColorPreviewFlag() {
  return g_colorPreview;
}

// The second flag counts only together with the first. Both values are library-wide, not tied to
// one camera.
void RXT_SetCaptureFlags(int first, int second) {
  g_pendingOneShot = first ? 1 : 0;
  g_oneShotValue = first && second ? 1 : 0;
}

int RXT_SendScanWindow(CameraHandle* h, const ScanWindowRecord* window) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  // The byte order is changed in a copy, so the caller's window stays in host order.
  ScanWindowRecord wire = *window;
  RXT_SwapScanWindow(&wire);
  return RXTS_Send(h, RXT_DT_WINDOW, 1, &wire, sizeof wire);
}

// Takes percentages from 0 to 100 with left below right and top below bottom. Anything else, such
// as left 50 and right 50, switches the region off and so selects the whole window; the result is
// 0 either way.
int RXT_SetRoi(CameraHandle*, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
  if (left <= 100 && top <= 100 && right <= 100 && bottom <= 100 && left < right && top < bottom)
    g_region = {left, top, right, bottom, true};
  else
    g_region.set = false;
  return 0;
}

int RXT_GetRoi(CameraHandle*, uint16_t* left, uint16_t* top, uint16_t* right, uint16_t* bottom) {
  *left = g_region.left;
  *top = g_region.top;
  *right = g_region.right;
  *bottom = g_region.bottom;
  return 0;
}

// Cuts the window down to the region, reading w's size as 100 percent, so it must run once on a
// freshly sized window. Edges and sizes are multiples of 4, at least 4 lines by 20 pixels. For 600
// lines by 533 pixels and 25 to 75 percent both ways, top is 150 cut to 148, left 133 cut to 132,
// and the size 300 by 264.
void RXT_ApplyRegion(const RxtRegion& r, ScanWindowRecord* w) {
  if (!r.set) return;
  const int lines0 = w->lines, pixels0 = w->pixels;
  int top = DownTo4(lines0 * r.top / 100);
  int left = DownTo4(pixels0 * r.left / 100);
  const int lines = std::max(4, static_cast<int>(DownTo4(lines0 * (r.bottom - r.top) / 100)));
  const int pixels =
      std::max(20, static_cast<int>(DownTo4(RXT_RoundHalfUp(static_cast<float>((r.right - r.left) * pixels0 * 0.01)))));
  // A region at the right or bottom edge whose window was widened to the least size is moved
  // back so that the window stays on the sensor.
  if (top + lines > lines0) top = DownTo4(std::max(0, lines0 - lines));
  // For 533 pixels and 99 to 100 percent, left is 524 and the width is raised to 20, which would
  // end at 544. Left therefore moves back to 512.
  if (left + pixels > pixels0) left = DownTo4(std::max(0, pixels0 - pixels));
  w->top = static_cast<uint16_t>(top);
  w->left = static_cast<uint16_t>(left);
  w->lines = static_cast<uint16_t>(lines);
  w->pixels = static_cast<uint16_t>(pixels);
}

// Hands the pending one-shot flag to the window being built and clears it, so a second build gets
// 0. The builders come after this because their preview branches reset the flag in the window.
void RXT_BuildScanWindow(int type, int mode, ScanWindowRecord* w, const RxtRegion& region, bool colorPreview) {
  w->oneShot = g_pendingOneShot;
  g_pendingOneShot = 0;
  if (RXT_IsKMV2KFamily(type))
    BuildRawReadoutWindow(type, mode, w, region, colorPreview);
  else
    BuildEkmvWindow(mode, w, region);
  // Zero stands for an exposure not yet set. The builders leave the field alone, so an earlier
  // value survives a change of mode.
  if (w->exposure == 0) w->exposure = kDefaultExposure;
}

int RXT_SetCaptureMode(CameraHandle* h, int mode) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  // Modes above 9 are previews and build the preview window. The capture window is then prepared
  // as well, at the size the remote mode asks for; remote mode 0 leaves it untouched.
  if (mode > 9) {
    RXT_BuildScanWindow(h->modelType, mode, &rec->previewWindow, g_region, g_colorPreview);
    if (rec->remoteMode == 2)
      RXT_BuildScanWindow(h->modelType, RXT_MODE_HALF, &rec->captureWindow, g_region, g_colorPreview);
    else if (rec->remoteMode == 1)
      RXT_BuildScanWindow(h->modelType, RXT_MODE_FULL, &rec->captureWindow, g_region, g_colorPreview);
  } else {
    RXT_BuildScanWindow(h->modelType, mode, &rec->captureWindow, g_region, g_colorPreview);
  }
  // The one-shot value is sent on the way; its result is dropped on purpose (the mode is set).
  if (rec->captureWindow.oneShot) (void)RXTS_Send(h, RXT_DT_CONSTANTS, 0x0D, &g_oneShotValue, 1);
  return 0;
}

// Works out the delivered picture size from a window; bits and planes may be null. Single-plane
// output exists only outside the raw-readout family, for a non-zero channel code.
void RXT_WindowGeometry(int type, const ScanWindowRecord& w, int mode, int* width, int* height, int* bits,
                        int* planes) {
  int p = 3;
  // A step of 0, as in a window never filled in, is taken as 1 to avoid dividing by zero.
  int wd = w.hFactor * w.pixels / std::max<int>(1, w.hStep);
  int ht = w.lines * w.vFactor / std::max<int>(1, w.vStep);
  if (bits) *bits = w.bitsPerSample;
  if (w.channelCode != 0 && !RXT_IsKMV2KFamily(type)) {
    p = 1;
  } else {
    // A region covering the full width trims 533 pixels to 532, and the half mode uses 532 itself.
    // Both are brought back to 533 so that the sizes below come out the same.
    if (wd == 532) wd = 533;
    if (mode != RXT_MODE_PREVIEW) {
      if (RXT_IsKMV2KFamily(type)) {
        // The border comes off before the halving: 1008 lines give 1000 and then 500 in half mode,
        // whereas halving first would give 496.
        wd -= kRawBorder;
        ht -= kRawBorder;
        const int halvings = mode == RXT_MODE_HALF ? 1 : mode == RXT_MODE_QUARTER ? 2 : mode == RXT_MODE_EIGHTH ? 3 : 0;
        wd >>= halvings;
        ht >>= halvings;
      } else {
        wd = wd * 3 / 2;
        // 533 * 3 / 2 is 799 in whole numbers, one short of the nominal width. With 600 lines, the
        // half mode then gives 800 by 600, full 1600 by 1200 and quarter 400 by 300.
        if (wd == 799) wd = 800;
        if (mode == RXT_MODE_FULL) {
          wd *= 2;
          ht *= 2;
        } else if (mode == RXT_MODE_QUARTER) {
          wd /= 2;
          ht /= 2;
        } else if (mode == RXT_MODE_EIGHTH) {
          wd /= 4;
          ht /= 4;
        }
      }
    }
  }
  *width = wd;
  *height = ht;
  if (planes) *planes = p;
}

int RXT_GetImageGeometry(CameraHandle* h, int* width, int* height, int* bits, int* planes, int mode) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  // Dropped on purpose: with the calibration record had above, setting the mode cannot fail.
  if (rec->captureWindow.pixels == 0) (void)RXT_SetCaptureMode(h, RXT_MODE_FULL);
  RXT_WindowGeometry(h->modelType, rec->captureWindow, mode, width, height, bits, planes);
  return 0;
}

int RXT_QueryImageGeometry(CameraHandle* h, int* width, int* height, int* bits, int* planes, int mode) {
  return RXT_GetImageGeometry(h, width, height, bits, planes, mode);
}

namespace {

// Runs geometry(rec) over the capture window of the region built in buildMode; the region, the
// capture window and the pending one-shot flag are put back afterwards.
template <typename Geometry>
int WithRegionWindow(CameraHandle* h, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, int buildMode,
                     Geometry geometry) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  // All three must be saved before the next calls: RXT_SetRoi overwrites the region, and the build
  // overwrites the window and clears the pending flag.
  const RxtRegion keptRegion = g_region;
  const ScanWindowRecord keptWindow = rec->captureWindow;
  const uint8_t keptOneShot = g_pendingOneShot;
  RXT_SetRoi(h, left, top, right, bottom);
  RXT_BuildScanWindow(h->modelType, buildMode, &rec->captureWindow, g_region, g_colorPreview);
  // The temporary window exists only during this call, so geometry must take what it needs now. It
  // must also return normally, because the state is put back by the plain statements that follow.
  const int result = geometry(*rec);
  g_region = keptRegion;
  rec->captureWindow = keptWindow;
  g_pendingOneShot = keptOneShot;
  return result;
}

}  // namespace

int RXT_GetRoiImageSize(CameraHandle* h, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, int* width,
                        int* height, int mode) {
  // The window is built in the requested mode itself, unlike RXT_GetCaptureImageSize, which builds
  // a full one and scales the result.
  return WithRegionWindow(h, left, top, right, bottom, mode, [&](const CalibrationRecord& rec) {
    RXT_WindowGeometry(h->modelType, rec.captureWindow, mode, width, height, nullptr, nullptr);
    return 0;
  });
}

int RXT_GetCaptureImageSize(CameraHandle* h, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, int mode,
                            int* width, int* height) {
  // As a capture prepares it: the region, then a full capture's window.
  return WithRegionWindow(h, left, top, right, bottom, RXT_MODE_FULL, [&](const CalibrationRecord& rec) {
    if (RXT_IsKMV2KFamily(h->modelType)) {
      RXT_WindowGeometry(h->modelType, rec.captureWindow, mode, width, height, nullptr, nullptr);
      return 0;
    }
    if (h->modelType < RXT_MODEL_RXT || h->modelType > RXT_MODEL_EKMV) return RXTERR_NOTSUPPORTED;
    int bytesPerPixel = 0;
    const int result = rxt::LineBaseGeometry(h, width, height, &bytesPerPixel);
    *width = rxt::ScaleByMode(*width, mode);
    *height = rxt::ScaleByMode(*height, mode);
    return result;
  });
}

int RXT_SetRemoteCaptureMode(CameraHandle* h, int mode) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  // Values outside 0 to 2 become 0. The setting takes effect when RXT_SetCaptureMode is next
  // called with a preview mode.
  rec->remoteMode = static_cast<uint8_t>(mode > 2 || mode < 0 ? 0 : mode);
  return 0;
}

int RXT_ResetScanWindow(CameraHandle*) {
  const int result = RXTIO_ResetScanWindow();
  // The client's sense is taken only after a failure, and the caller still receives the reset's
  // own result.
  if (result != 0) rxt::TakeClientSense();
  return result;
}
