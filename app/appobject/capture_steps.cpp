// The camera steps of the main window's captures and calibrations.
#include <algorithm>
#include <vector>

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
