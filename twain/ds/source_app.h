// The application object of the data source: the camera application without its main loop, living
// in a TWAIN application's process from the first call of the source manager to the end of that
// process. The camera opens at MSG_OPENDS and closes at MSG_CLOSEDS.
#pragma once

#include <mutex>
#include <string>

#include "kmv2/app_core.h"
#include "twain/twain_source.h"

class CTwainSourceApp : public CTwainApplication {
 public:
  // Its modules and data files are in the program folder (the data source's own folder).
  CTwainSourceApp();

  int StartCamera() override;
  void StopCamera() override;
  int ColorSetting() override;
  std::string ImagesFolder() override;
  bool CameraWindowExists() override;
  void ShowCameraWindow() override;
  CameraWindowResult CreateCameraWindow() override;
  void HideCameraWindow() override;
  bool ProcessEvent(TW_MEMREF event) override;
  void TransfersEnded() override;
  CameraImage* CaptureWithoutWindow(PixelFormatCode pixelCode, bool indicators, int* result) override;
  int WriteTransferFile(const std::string& path, TW_UINT16 format, CameraImage* image) override;
  void RunAfterCall() override;
  void ShowMessage(const std::string& text) override;

  CKMV2AppCore core;

 private:
  // Whether windows can be shown in this process: a display is there.
  static bool HaveDisplay();
  // Makes `color` the image type for the processing; the display files and the camera's tone
  // table follow a change between colour and grey. False when they could not be loaded.
  bool UseImageType(int color);

  HMODULE resourceLibrary_ = nullptr;
};

// The lock every call of the source holds: the layer's record and the camera are used by one
// thread at a time.
std::recursive_mutex& SourceLock();
