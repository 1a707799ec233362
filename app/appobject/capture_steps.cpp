// The camera steps of the main window's captures and calibrations.
#include <algorithm>
#include <vector>

#include "camera/capture.h"
#include "camera/exposure.h"
#include "camera/flat_field.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/white_balance.h"
#include "kmv2/app_codes.h"
#include "kmv2/app_core.h"
#include "kmv2/error_message.h"

namespace {

// Exposure kinds of RXT_SetExposure.
constexpr int kWithFlash = 1;
constexpr int kWithoutFlash = 2;
// The multi-frame block that gives an exposure one dark frame of the camera's (or none).
constexpr uint16_t kOneFrame = 1;
constexpr uint8_t kNoDefectCorrection = 0;
constexpr uint16_t kDefaultThreshold = 6;
// Sharpening of the objective calibration's picture: the level of slider index 100.
constexpr int kCalibrationSharpenIndex = 100;
// Camera-gain settings hold the gain x 10000.
constexpr float kGainSettingScale = 10000.0f;

int GainSetting(float gain) {
  return static_cast<int>(gain * kGainSettingScale);
}

// The capture area of the settings (percent of the picture) to the camera.
void SetRoiFromSettings(CameraHandle* camera, const KmvSettings& s) {
  RXT_SetRoi(camera, static_cast<uint16_t>(s.VFROILeft), static_cast<uint16_t>(s.VFROITop),
             static_cast<uint16_t>(s.VFROIRight), static_cast<uint16_t>(s.VFROIBottom));
}

}  // namespace

int CKMV2AppCore::SendExposure() {
  const KmvSettings& s = app.settings;
  // The index is kept within the table by the store and the auto exposure; a stray one must not
  // read beside it.
  const int index = std::clamp(s.ShutterSpeedIdx, 0, kExposureIndices - 1);
  const int rc = RXT_SetExposure(&app.camera, s.ColorTemp, s.FilmSpeed, ExposureTable[index] * 0.001f,
                                 s.Flash != 0 ? kWithFlash : kWithoutFlash);
  if (rc != 0) {
    ShowErrorMessage(rc);
    return 0;
  }
  return 1;
}

int CKMV2AppCore::PrepareCapture() {
  // A failed step ends the preparation: an exposure started on a window or exposure the camera
  // did not take would be captured as if all were well.
  if (!SendExposure()) return RXT_CANCELLED;
  SetRoiFromSettings(&app.camera, app.settings);
  if (const int rc = RXT_SetCaptureMode(&app.camera, RXT_MODE_FULL)) return rc;
  if (const int rc = RXT_SetRemoteCaptureMode(&app.camera, 0)) return rc;
  return RXTS_StartExposure(&app.camera, 0);
}

int CKMV2AppCore::CalibrateFlatField() {
  if (!IsModel2K(app.camera.modelType)) return RXTERR_NOTSUPPORTED;
  if (const int rc = RXT_ResetScanWindow(&app.camera)) return rc;
  const KmvSettings& s = app.settings;
  const int rows = s.NumberDataPointsRows, cols = s.NumberDataPointsCols;
  int rc = RXTERR_INVALIDPARAMETER;
  if (RXT_FlatFieldGridOk(rows, cols)) {
    std::vector<float> table(static_cast<size_t>(rows) * cols * 4);
    rc = RXT_CalibrateFlatField(&app.camera, rows, cols, table.data());
    if (rc == 0) {
      store.TakeFlatFieldTable(table.data());
      store.WriteFlatFieldFile();
      store.SetFlatFieldOn(1);
    }
  }
  SetRoiFromSettings(&app.camera, s);
  return rc;
}

int CKMV2AppCore::CalibrateColorTemperature() {
  CameraHandle* camera = &app.camera;
  auto failed = [](int code) {
    ShowErrorMessage(code);
    return code;
  };
  float gains[4] = {};
  if (const int rc = RXT_SetWhiteBalancePreset(camera, 1)) return failed(rc);
  if (const int rc = RXT_GetWhiteBalanceGains(camera, gains)) return failed(rc);
  // The second measurement refines the gains of the first.
  for (int relative : {0, 1}) {
    int state = 0;
    uint32_t averages[4] = {};
    if (const int rc = RXT_MeasureWhiteBalance(camera, &state, relative, averages)) return failed(rc);
    if (state > 0) return failed(KMVERR_CALIBRATIONTOOBRIGHT);
    if (state < 0) return failed(KMVERR_CALIBRATIONTOODARK);
  }
  if (const int rc = RXT_GetWhiteBalanceGains(camera, gains)) return failed(rc);
  KmvSettings& s = app.settings;
  if (IsModel2K(camera->modelType)) {
    s.RedCameraGain = GainSetting(gains[0]);
    s.Green1CameraGain = GainSetting(gains[1]);
    s.Green2CameraGain = GainSetting(gains[2]);
    s.BlueCameraGain = GainSetting(gains[3]);
  } else {
    s.KMVJxRedCameraGain = GainSetting(gains[0]);
    s.KMVJxGreenCameraGain = GainSetting(gains[1]);
    s.KMVJxBlueCameraGain = GainSetting(gains[2]);
  }
  s.UseCustomWhiteBalance = 1;
  store.WriteCameraGains();
  return 0;
}

int CKMV2AppCore::WaitForExposure(int exposureIndex, CaptureProgress* progress) {
  return ::WaitForExposure(PlanExposureWait(exposureIndex, app.settings), progress);
}

CameraImage* CKMV2AppCore::CaptureDib(int mode, int* result) {
  *result = 0;
  return RXT_CaptureDib48({&app.camera, 0, mode, app.settings.RotateImage ? 180 : 0, result});
}

int CKMV2AppCore::CaptureProcessedImage(CaptureProgress* progress, CameraImage** image) {
  *image = nullptr;
  const KmvSettings& s = app.settings;
  if (const int rc = PrepareCapture()) return rc;
  RXT_FreeBuffer(tools.lastCapture);
  tools.lastCapture = nullptr;
  if (const int rc = WaitForExposure(s.ShutterSpeedIdx, progress)) return rc;
  int result = 0;
  OwnedImage raw(CaptureDib(s.Resolution, &result));
  if (!raw) return result;
  *image = ProcessCapture(raw.get(), PixelFormatOfImageType(s.Color));
  return *image ? 0 : RXTERR_OTHER;
}

CameraImage* CKMV2AppCore::ProcessCapture(const CameraImage* raw, PixelFormatCode format) {
  processing.PrepareProcessing(raw, 1);
  return processing.ProcessImage(raw, 1, format);
}

int CKMV2AppCore::CropToCaptureArea(CameraImage** image, bool regionTabActive) {
  const KmvSettings& s = app.settings;
  uint16_t left = 0, top = 0, right = 0, bottom = 0;
  // A region that cannot be read is taken as the full frame.
  if (RXT_GetRoi(&app.camera, &left, &top, &right, &bottom) != 0) left = top = 0, right = bottom = 100;
  if ((left == s.VFROILeft && top == s.VFROITop && right == s.VFROIRight && bottom == s.VFROIBottom) ||
      !regionTabActive)
    return 1;
  int l = s.VFROILeft, t = s.VFROITop, r = s.VFROIRight, b = s.VFROIBottom;
  if (s.RotateImage) {
    const int ml = 100 - r, mt = 100 - b, mr = 100 - l, mb = 100 - t;
    l = ml, t = mt, r = mr, b = mb;
  }
  return tools.CropToPercent(image, l, t, r - l, b - t, 1);
}

int CKMV2AppCore::SendExposureMultiFrame(int exposureIndex) {
  const int use = std::clamp(exposureIndex, 0, kExposureIndices - 1) >= kFirstDarkFrameIndex ? 1 : 0;
  return RXT_SetMultiFrame(use, kOneFrame, kOneFrame, kNoDefectCorrection, kDefaultThreshold);
}

CameraImage* CKMV2AppCore::CaptureObjectiveImage(CaptureProgress* progress, int* result) {
  *result = 0;
  KmvSettings& s = app.settings;
  // The calibration's picture has 8 bits per sample; the image type comes back on every exit.
  struct KeepImageType {
    int& color;
    int kept;
    ~KeepImageType() { color = kept; }
  } keep{s.Color, s.Color};
  if (s.Color == 0) s.Color = 1;
  if (s.Color == 2) s.Color = 3;

  CameraHandle* camera = &app.camera;
  const bool rawModel = IsModel2K(camera->modelType);
  SetRoiFromSettings(camera, s);
  if (const int rc = RXT_SetCaptureMode(camera, rawModel ? RXT_MODE_FULL : 0)) return *result = rc, nullptr;
  if (const int rc = RXT_SetRemoteCaptureMode(camera, 0)) return *result = rc, nullptr;
  if (const int rc = RXTS_StartExposure(camera, 0)) return *result = rc, nullptr;
  RXT_FreeBuffer(tools.lastCapture);
  tools.lastCapture = nullptr;

  OwnedImage raw;
  const int rotation = s.RotateImage ? 180 : 0;
  if (rawModel) {
    // A wait that was cancelled (or could not show its window) captures nothing.
    if (const int rc = WaitForExposure(s.ShutterSpeedIdx, progress)) return *result = rc, nullptr;
    raw.reset(RXT_CaptureDib48({camera, 0, 0, rotation, result}));
  } else {
    raw.reset(RXT_CaptureDib24({camera, 0, 0, rotation, result}));
  }
  if (!raw || *result != 0) return nullptr;

  processing.PrepareProcessing(raw.get(), 1);
  SharpenBlock& sharpen = app.processing.sharpen;
  const int16_t keptLevel = sharpen.level;
  SharpenIdxToLevel(kCalibrationSharpenIndex, &sharpen);
  if (app.ipRxt && app.ipRxt->SetParam) app.ipRxt->SetParam(IPRXT_SHARPEN, &sharpen);
  CameraImage* processed = processing.ProcessImage(raw.get(), 1, s.Color == 3 ? 264 : 792);
  sharpen.level = keptLevel;
  if (!processed) *result = RXTERR_OTHER;
  return processed;
}
