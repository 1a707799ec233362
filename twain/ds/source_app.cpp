#include "source_app.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "camera/exposure.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "rodez/optocamio.h"
#include "source_ui.h"
#include "tiff/tiff_save.h"
#include "winplat/clock.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// The grey image types of the "Color" setting.
bool IsGreyImageType(int color) {
  return color == 2 || color == 3;
}

// The acquisition a call posted, under the source's lock.
void RunPostedAcquisition() {
  std::lock_guard source(SourceLock());
  twRunAfterCall();
}

// The notifications raised, sent without the source's lock: the application's callback may call
// the source.
void SendRaisedNotifications() {
  TwainNotifications notifications;
  {
    std::lock_guard source(SourceLock());
    notifications = twTakeNotifications();
  }
  twSendNotifications(notifications);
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
      SendRaisedNotifications();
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

CTwainSourceApp::CTwainSourceApp() {
  core.app.dataSource = true;
  AttachWindows();
}

CTwainSourceApp::~CTwainSourceApp() {
  DetachWindows();
}

// The application's progress window, with its Cancel noted.
class CTwainSourceApp::Watched : public CaptureProgress {
 public:
  Watched(std::unique_ptr<CaptureProgress> window, CTwainSourceApp* source, bool camera)
      : window_(std::move(window)), source_(source), camera_(camera) {}
  bool Create(UINT titleId) override { return window_->Create(titleId); }
  void SetRange(int lower, int upper) override { window_->SetRange(lower, upper); }
  void SetPos(int position) override { window_->SetPos(position); }
  bool CheckCancel() override {
    const bool cancel = window_->CheckCancel();
    if (cancel) {
      source_->userCancelled_ = true;
      // A camera operation cancelled by the user leaves no transfer pending.
      if (camera_) source_->ClearPendingTransfers();
    }
    return cancel;
  }
  void Destroy() override { window_->Destroy(); }

 private:
  std::unique_ptr<CaptureProgress> window_;
  CTwainSourceApp* source_;
  bool camera_;
};

std::unique_ptr<CaptureProgress> CTwainSourceApp::WatchedProgress(bool camera) {
  std::unique_ptr<CaptureProgress> window = NewProgressWindow();
  if (!window) return nullptr;
  return std::make_unique<Watched>(std::move(window), this, camera);
}

bool CTwainSourceApp::ProgressAllowed() {
  return twainui::CanShowWindows() && (CameraWindowExists() || twIndicatorsOn());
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
    // In the folder of the user's language beside the source, else beside it.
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

bool CTwainSourceApp::CameraOnline() {
  CameraHandle* camera = &core.app.camera;
  if (camera->state != RXT_STATE_OPEN) return false;
  // Busy (an exposure running) and a check condition are answers of a camera that is there.
  const int rc = RXTS_TestUnitReady(camera);
  return rc == 0 || rc == scERR_BUSY || rc == scERR_CHECK_CONDITION;
}

bool CTwainSourceApp::NextImageSize(int* width, int* height) {
  // The capture's picture: the capture area of the settings, in their capture mode.
  const KmvSettings& s = core.app.settings;
  return RXT_GetCaptureImageSize(&core.app.camera, static_cast<uint16_t>(s.VFROILeft),
                                 static_cast<uint16_t>(s.VFROITop), static_cast<uint16_t>(s.VFROIRight),
                                 static_cast<uint16_t>(s.VFROIBottom), s.Resolution, width, height) == 0;
}

bool CTwainSourceApp::ProcessEvent(TW_MEMREF /*event*/) {
  // The windows get their keyboard input from their own loop: no event of the application is
  // the source's.
  return false;
}

void CTwainSourceApp::RequestClose() {
  std::lock_guard lock(SourceLock());
  twRequestClose();
}

bool CTwainSourceApp::Transfer(CameraImage* image, const CameraImage* keep) {
  std::lock_guard lock(SourceLock());
  if (twState() >= 7) return false;
  twFreePreviousTransferImage(keep);
  return TransferToApplication(image) == 1;
}

void CTwainSourceApp::ClearPendingTransfers() {
  std::lock_guard lock(SourceLock());
  twClearPendingXfers();
}

bool CTwainSourceApp::CanTransfer() {
  return !hiding_;
}

bool CTwainSourceApp::TransferInProgress() {
  std::lock_guard lock(SourceLock());
  return twTransferInProgress();
}

void CTwainSourceApp::SetTransferInProgress(bool on) {
  std::lock_guard lock(SourceLock());
  twSetTransferInProgress(on);
}

bool CTwainSourceApp::UseImageType(int color) {
  KmvSettings& s = core.app.settings;
  const bool kindChanges = IsGreyImageType(color) != IsGreyImageType(s.Color);
  s.Color = color;
  if (!kindChanges) return true;
  // The other kind of image takes its own display files and the camera its own tone table.
  const int loaded =
      IsGreyImageType(color) ? core.processing.LoadGreyDisplayFiles() : core.processing.LoadColorDisplayFiles();
  return loaded == 0 && core.processing.SendToneTable() == 0;
}

int CTwainSourceApp::NegotiatedImageType(PixelFormatCode pixelCode) {
  // The kind and depth of image the application negotiated.
  const bool deep = pixelCode == 270 || pixelCode == 554;
  const bool grey = pixelCode == 264 || pixelCode == 270;
  return grey ? (deep ? 2 : 3) : (deep ? 0 : 1);
}

CameraImage* CTwainSourceApp::CaptureWithoutWindow(PixelFormatCode pixelCode, bool indicators, int* result) {
  // The image the application negotiated; the image-type setting comes back after.
  const int setting = core.app.settings.Color;
  CameraImage* image = nullptr;
  if (!UseImageType(NegotiatedImageType(pixelCode))) {
    *result = RXTERR_NOCOLORFILE;
    ShowErrorMessage(*result);
  } else {
    // The exposure wait's progress where the application asked for indicators; its Cancel
    // cancels the capture. Without it a result of 1 is the exposure that could not be sent
    // (already shown).
    std::unique_ptr<CaptureProgress> progress;
    if (indicators && ProgressAllowed()) progress = WatchedProgress(false);
    userCancelled_ = false;
    *result = core.CaptureProcessedImage(progress.get(), &image);
    progress.reset();
    if (*result == RXT_CANCELLED && !userCancelled_) {
      *result = RXTERR_OTHER;
    } else if (*result != 0 && *result != RXTERR_OTHER) {
      ShowErrorMessage(*result);
    }
  }
  UseImageType(setting);
  return image;
}

void CTwainSourceApp::ReleaseImages() {
  RXT_FreeBuffer(core.tools.lastCapture);
  core.tools.lastCapture = nullptr;
  RXT_ReleaseSpareMappings();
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
  // Under the host's wx loop both run there once the call has returned.
  if (twainui::RunInHostLoop([] {
        RunPostedAcquisition();
        SendRaisedNotifications();
      }))
    return;
  // With a windows' thread of the source's own the acquisition runs there, where its progress
  // window lives, and the notifications go from the notifier's thread: the application's callback
  // may wait for a thread of its own that is calling the source (carried out on the windows'
  // thread).
  if (twainui::PostToOwnThread([] {
        RunPostedAcquisition();
        TheNotifier().Post();
      }))
    return;
  // Without windows the acquisition runs on a thread that ends with it: what the camera's code
  // keeps per thread does not stay for the life of the process in the notifications' thread.
  bool acquisition = false;
  {
    std::lock_guard source(SourceLock());
    acquisition = twAcquisitionPosted();
  }
  if (acquisition) {
    std::thread([] {
      RunPostedAcquisition();
      TheNotifier().Post();
    }).detach();
  } else {
    TheNotifier().Post();
  }
}

void CTwainSourceApp::ShowMessage(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), ProgramTitle().c_str(), MB_OK | MB_TASKMODAL);
}
