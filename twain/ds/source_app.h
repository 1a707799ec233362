// The application object of the data source: the camera application without its main loop, living
// in a TWAIN application's process from the first call of the source manager to the end of that
// process. The camera opens at MSG_OPENDS and closes at MSG_CLOSEDS.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "kmv2/capture_sequence.h"
#include "kmv2/data_source_link.h"
#include "twain/twain_source.h"

// The camera application's object: with its windows where the build has them (KMV_TWAIN_WINDOWS),
// else the core alone, whose source shows no window.
#if KMV_TWAIN_WINDOWS
#include "kmv2/kmv2_app.h"
using SourceAppObject = CKMV2App;
#else
#include "kmv2/app_core.h"
using SourceAppObject = CKMV2AppCore;
#endif

class CTwainSourceApp : public CTwainApplication, public DataSourceLink {
 public:
  // Its modules and data files are in the program folder (the data source's own folder).
  CTwainSourceApp();
  ~CTwainSourceApp() override;

  int StartCamera() override;
  void StopCamera() override;
  int ColorSetting() override;
  std::string ImagesFolder() override;
  bool CameraOnline() override;
  bool NextImageSize(int* width, int* height) override;
  bool CameraWindowExists() override;
  void ShowCameraWindow() override;
  CameraWindowResult CreateCameraWindow(PixelFormatCode pixelCode) override;
  void HideCameraWindow() override;
  bool ProcessEvent(TW_MEMREF event) override;
  void TransfersEnded() override;
  void ReleaseImages() override;
  CameraImage* CaptureWithoutWindow(PixelFormatCode pixelCode, bool indicators, int* result) override;
  int WriteTransferFile(const std::string& path, TW_UINT16 format, CameraImage* image) override;
  void RunAfterCall() override;
  void ShowMessage(const std::string& text) override;

  // What the camera window asks of the source.
  void RequestClose() override;
  bool Transfer(CameraImage* image, const CameraImage* keep) override;
  void ClearPendingTransfers() override;
  bool CanTransfer() override;
  bool TransferInProgress() override;
  void SetTransferInProgress(bool on) override;

  // The camera application's object, in its data-source build.
  SourceAppObject core;

 private:
  // Whether a capture may show its progress: always with the camera window, else when the
  // application asked for indicators; and only where windows can be shown.
  bool ProgressAllowed();
  // A progress window whose Cancel is noted in userCancelled_; the camera's progress (camera
  // true) also clears the pending transfers.
  class Watched;
  std::unique_ptr<CaptureProgress> WatchedProgress(bool camera);
  // The application's progress window (null without windows).
  static std::unique_ptr<CaptureProgress> NewProgressWindow();
  // The windows' side of the object: its link and the camera's progress window.
  void AttachWindows();
  void DetachWindows();
  bool userCancelled_ = false;
  // HideCameraWindow runs: the windows closing now can hand nothing over.
  bool hiding_ = false;
  // Makes `color` the image type for the processing; the display files and the camera's tone
  // table follow a change between colour and grey. False when they could not be loaded.
  bool UseImageType(int color);
  // The image type of the kind and depth of image negotiated (pixelCode: 264 grey, 270 deep grey,
  // 554 deep colour, else colour).
  int NegotiatedImageType(PixelFormatCode pixelCode);

  HMODULE resourceLibrary_ = nullptr;
};

// The lock every call of the source holds: the layer's record and the camera are used by one
// thread at a time.
std::recursive_mutex& SourceLock();
