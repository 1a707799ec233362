#include "kmv2/app_core.h"

#include <cstring>

#include "camera/color_processing.h"
#include "camera/connection.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/preview.h"
#include "camera/progress.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/white_balance.h"
#include "kmv2/error_message.h"

namespace {

// Gains of the settings are kept x 10000.
constexpr float kGainScale = 0.0001f;

// Shows a failure of the start; 0.
int StartFailed(int code) {
  ShowErrorMessage(code);
  return 0;
}

}  // namespace

CKMV2AppCore::CKMV2AppCore() = default;

CKMV2AppCore::~CKMV2AppCore() {
  if (app.camera.deviceFound) RXT_Deinit(nullptr, &app.camera);
  RXT_FreePreviewBuffers();
  RXT_FreeBuffer(tools.lastCapture);
  tools.lastCapture = nullptr;
  app.ipRxt = nullptr;
  ipRxtUnload(&imageProcessing);
}

int CKMV2AppCore::LoadImageProcessing() {
  app.ipRxt = nullptr;
  const DWORD error = ipRxtLoad(&imageProcessing);
  if (error != 0) return static_cast<int>(error);
  app.ipRxt = &imageProcessing;
  return 0;
}

void CKMV2AppCore::ReadStartupSettings() {
  store.ReadSettings(0);
  // With factory defaults every start begins from the default image adjustments.
  if (app.settings.CaptureType == 0) store.ResetToDefaults(1);
}

int CKMV2AppCore::StartCamera() {
  CameraHandle& camera = app.camera;
  KmvSettings& s = app.settings;

  // The serial text of the chosen camera; an empty one takes the first camera's.
  char serial[sizeof camera.serial] = {};
  std::strncpy(serial, store.SerialNumber.c_str(), sizeof serial - 1);
  const int opened = RXT_Init(nullptr, &camera, nullptr, 1, serial, 0);
  store.SerialNumber = serial;
  if (!RXT_IsEKMVFamily(camera.modelType)) {
    // Only models with a calibration record are driven: no camera, the earlier models, and those
    // running their boot code (types 5, 7, 9) end here. An open of such a model that succeeded
    // says so rather than show 0.
    const int shown = opened != 0 ? opened : RXTERR_NOTSUPPORTED;
    RXT_Deinit(nullptr, &camera);
    return StartFailed(shown);
  }
  if (opened != 0) {
    if (camera.deviceFound) RXT_Deinit(nullptr, &camera);
    return StartFailed(opened);
  }

  if (const int rc = RXT_AllocPreviewBuffers()) return StartFailed(rc);
  store.ReadFlatFieldFile();
  if (app.ipRxt && app.ipRxt->ResetToIdentity) app.ipRxt->ResetToIdentity();
  if (const int rc = processing.BuildDarkLevelLut(app.processing.darkLevelLut)) return StartFailed(rc);
  store.SelectMonoMatrixFile(store.GetMonoViewfinderChannel());
  store.SelectColorMatrixFile(s.ColorMatrix);
  if (processing.LoadCameraToneFiles() != 0) return StartFailed(RXTERR_NOCOLORFILE);
  const bool grey = s.Color == 2 || s.Color == 3;
  if ((grey ? processing.LoadGreyDisplayFiles() : processing.LoadColorDisplayFiles()) != 0)
    return StartFailed(RXTERR_NOCOLORFILE);
  if (const int rc = processing.SendToneTable()) return StartFailed(rc);
  if (RXT_LoadColorProcessing(IsModel2K(camera.modelType) ? 1 : 0, store.lmlFilePath.c_str(),
                              app.processing.cameraMatrix) != 0)
    return StartFailed(RXTERR_NOCOLORFILE);
  processing.ApplyColorMatrix();

  if (const int rc = RXT_GetControlMode(&camera, &savedControlMode)) return StartFailed(rc);
  if (const int rc = RXT_ControlModeOn(&camera)) return StartFailed(rc);
  if (!IsModel2K(camera.modelType)) {
    uint8_t state[20];
    if (const int rc = RXTS_ReadCameraState(&camera, state)) return StartFailed(rc);
  }

  // The camera gains of a custom colour temperature, when one was calibrated.
  if (IsModel2K(camera.modelType) && s.RedCameraGain != 0) {
    const float gains[4] = {s.RedCameraGain * kGainScale, s.Green1CameraGain * kGainScale,
                            s.Green2CameraGain * kGainScale, s.BlueCameraGain * kGainScale};
    if (const int rc = RXT_SetWhiteBalanceGains(&camera, gains)) return StartFailed(rc);
  } else if (camera.modelType == RXT_MODEL_EKMV && s.KMVJxRedCameraGain != 0) {
    const float gains[4] = {s.KMVJxRedCameraGain * kGainScale, s.KMVJxGreenCameraGain * kGainScale,
                            s.KMVJxBlueCameraGain * kGainScale, 0};
    if (const int rc = RXT_SetWhiteBalanceGains(&camera, gains)) return StartFailed(rc);
  }

  RXT_SetProgressCallback(progressCallback);
  // A multi-frame block the camera cannot take is reported, and the start goes on.
  if (const int rc = RXT_SetMultiFrame(
          s.UseMultiFrame, static_cast<uint16_t>(s.NumberLiteFrame), static_cast<uint16_t>(s.NumberDarkFrame),
          static_cast<uint8_t>(s.DefectCorrection), static_cast<uint16_t>(s.ThresholdFactor)))
    ShowErrorMessage(rc);
  store.ReadSharpenIdx();
  return 1;
}

void CKMV2AppCore::StopCamera() {
  CameraHandle& camera = app.camera;
  if (camera.deviceFound) {
    if (const int rc = RXT_ForceStopPreview(&camera)) ShowErrorMessage(rc);
    // Closing: a camera that does not take the mode change is closed all the same.
    if (camera.state == RXT_STATE_OPEN && camera.modelType == RXT_MODEL_VKC3000) (void)RXT_ControlModeOff(&camera);
    RXT_Deinit(nullptr, &camera);
  }
  RXT_FreePreviewBuffers();
}
