#include "source_app.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "camera/capture.h"
#include "camera/result.h"
#include "kmv2/error_message.h"
#include "tiff/tiff_save.h"
#include "winplat/clock.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// The image types of the "Color" setting.
bool DeepColorSetting(int color) {
  return color == 0 || color == 2;
}

// Sends what the layer raised inside a call once that call has returned, from a thread of its
// own: a host without a message loop of ours waits for its callback, which may come from any
// thread. The thread takes the source's lock, so it runs only between calls; it is started at the
// first notification and lives as long as the process (the module is never unloaded).
class Notifier {
 public:
  void Post() {
    std::lock_guard lock(mutex_);
    posted_ = true;
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    ready_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return posted_; });
        posted_ = false;
      }
      TwainNotifications notifications;
      {
        std::lock_guard source(SourceLock());
        notifications = twTakeNotifications();
      }
      twSendNotifications(notifications);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  bool posted_ = false;
  bool started_ = false;
};

Notifier& TheNotifier() {
  static Notifier* notifier = new Notifier;  // used by its thread until the process ends
  return *notifier;
}

}  // namespace

std::recursive_mutex& SourceLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

CTwainSourceApp::CTwainSourceApp(std::string folder) : folder_(std::move(folder)) {}

bool CTwainSourceApp::HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int CTwainSourceApp::StartCamera() {
  if (!core.app.ipRxt) {
    if (const int rc = core.LoadImageProcessing()) {
      ShowErrorMessage(rc);
      return 0;
    }
  }
  // The settings as they are now: another program of the camera may have changed them since the
  // last connection.
  core.ReadStartupSettings();
  // The translated resources only when the setting asks for them explicitly (its default is 0 here).
  if (core.app.settings.LocalizationSystemFont != 0 && !resourceLibrary_) {
    resourceLibrary_ = LoadLibraryA("EKMVV10.dll");
    if (resourceLibrary_) winplat::SetResourceModule(resourceLibrary_);
  }
  return core.StartCamera();
}

void CTwainSourceApp::StopCamera() {
  core.StopCamera();
}

int CTwainSourceApp::ColorSetting() {
  return core.app.settings.Color;
}

std::string CTwainSourceApp::ImagesFolder() {
  return core.store.DefaultFilePath;
}

bool CTwainSourceApp::CameraWindowExists() {
  return false;
}

void CTwainSourceApp::ShowCameraWindow() {}

CameraWindowResult CTwainSourceApp::CreateCameraWindow() {
  if (!HaveDisplay()) return CameraWindowResult::kNoDisplay;
  return CameraWindowResult::kFailed;
}

void CTwainSourceApp::HideCameraWindow() {}

bool CTwainSourceApp::ProcessEvent(TW_MEMREF /*event*/) {
  return false;
}

void CTwainSourceApp::TransfersEnded() {}

CameraImage* CTwainSourceApp::CaptureWithoutWindow(PixelFormatCode pixelCode, bool /*indicators*/, int* result) {
  KmvSettings& s = core.app.settings;
  const int prepared = core.PrepareCapture();
  if (prepared != 0) {
    // 1: the exposure could not be sent, which has been shown; never the user's cancel.
    if (prepared != RXT_CANCELLED) ShowErrorMessage(prepared);
    *result = prepared == RXT_CANCELLED ? RXTERR_OTHER : prepared;
    return nullptr;
  }
  // The exposure runs in the camera: its time, with 2 s per light frame for the readout.
  const int index = std::clamp(s.ShutterSpeedIdx, 0, kExposureIndices - 1);
  const unsigned frames = s.UseMultiFrame ? static_cast<unsigned>(s.NumberLiteFrame + s.NumberDarkFrame) : 1u;
  const auto total = static_cast<unsigned>(1000000 / ExposureTable[index] * frames) +
                     2000u * static_cast<unsigned>(std::max(s.NumberLiteFrame, 0));
  Sleep(total);
  OwnedImage raw(RXT_CaptureDib48({&core.app.camera, 0, s.Resolution, s.RotateImage ? 180 : 0, result}));
  if (!raw || *result != 0) {
    if (*result != 0) ShowErrorMessage(*result);
    return nullptr;
  }
  // The kind of image the application negotiated, at the depth of the image-type setting.
  const bool grey = pixelCode == 264 || pixelCode == 270;
  const bool deep = DeepColorSetting(s.Color);
  const PixelFormatCode code = grey ? (deep ? 270 : 264) : (deep ? 554 : 792);
  core.processing.PrepareProcessing(raw.get(), 1);
  CameraImage* image = core.processing.ProcessImage(raw.get(), 1, code);
  if (!image) *result = RXTERR_NOMEMORY;
  return image;
}

int CTwainSourceApp::WriteTransferFile(const std::string& path, TW_UINT16 format, CameraImage* image) {
  if (format == TWFF_BMP) {
    // The BMP writer reduces deep images in place: it gets a copy.
    OwnedImage copy(RXT_DecimateDib(image, 1, 0));
    return copy && core.tools.WriteBmp(path, copy.get()) == 1 ? 0 : 2;
  }
  int written = 0;
  switch (image->biBitCount) {
    case 8:
      written = SaveGreyTiff(path.c_str(), image);
      break;
    case 24:
      written = SaveColorTiff(path.c_str(), image);
      break;
    default:
      written = WriteTiff16(path.c_str(), image);
  }
  return written == 1 ? 0 : 2;
}

void CTwainSourceApp::RunAfterCall() {
  TheNotifier().Post();
}

void CTwainSourceApp::ShowMessage(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), ProgramTitle().c_str(), MB_OK | MB_TASKMODAL);
}
