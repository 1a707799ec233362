// The main window's capture sequence, the menu's Capture and Save Image, the remote-trigger poll
// and the capture that follows the trigger.
#include <wx/utils.h>

#include "camera/exposure.h"
#include "camera/remote.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "kmv2/app_codes.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmv2_strings.h"
#include "resource.h"

namespace {

constexpr UINT kPollTimer = 2;
constexpr UINT kPollPeriodMs = 600;

// The wait cursor for the life of the object.
class WaitCursor {
 public:
  WaitCursor() { wxBeginBusyCursor(); }
  ~WaitCursor() { Restore(); }
  void Restore() {
    if (on_) wxEndBusyCursor();
    on_ = false;
  }

 private:
  bool on_ = true;
};

}  // namespace

int CKMV2Dlg::SendExposure() {
  return App().SendExposure();
}

int CKMV2Dlg::PrepareCapture() {
  UpdateData(true);
  return App().PrepareCapture();
}

int CKMV2Dlg::WaitForExposure() {
  CKMV2App& app = App();
  const int index = controlPanel_ && controlPanel_->SliderIndex() >= 0 ? controlPanel_->SliderIndex()
                                                                         : app.app.settings.ShutterSpeedIdx;
  std::unique_ptr<CaptureProgress> progress = MakeProgressWindow();
  return app.WaitForExposure(index, progress.get());
}

void CKMV2Dlg::StartRemotePolling() {
  CameraHandle* camera = &App().app.camera;
  int rc = RXT_SetRemoteCaptureMode(camera, 1);
  if (rc == 0) rc = RXT_SetCaptureMode(camera, RXT_MODE_FULL);
  if (rc == 0 && !SendExposure()) return;  // shown
  if (rc == 0) rc = RXTS_StartExposure(camera, 0);
  if (rc != 0) {
    ShowErrorMessage(rc);
    return;
  }
  if (IsPolling()) return;
  controlPanel_->EnableDlgItem(IDC_EXPOSURE, true);
  SetTimer(kPollTimer, kPollPeriodMs);
  pollTimer_ = static_cast<int>(kPollTimer);
}

void CKMV2Dlg::StopRemotePolling(int leaveRemote) {
  if (!IsPolling()) return;
  CameraHandle* camera = &App().app.camera;
  if (leaveRemote == 1) {
    // Leaving remote capture as the poll ends; a failure here changes nothing the user can do.
    (void)RXT_SetRemoteCaptureMode(camera, 0);
    (void)RXT_EndRemoteCapture(camera);
  }
  KillTimer(kPollTimer);
  pollTimer_ = -1;
}

void CKMV2Dlg::OnTimer(UINT id) {
  if (id != kPollTimer || !IsPolling()) return;
  int pressed = 0;
  // A poll that fails is tried again at the next tick.
  (void)RXT_PollRemoteTrigger(&App().app.camera, &pressed);
  if (!pressed) return;
  KillTimer(kPollTimer);
  pollTimer_ = -1;
  controlPanel_->EnableDlgItem(IDC_EXPOSURE, false);
  OnRemoteShot();
}

void CKMV2Dlg::OnRemoteShot() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  WaitCursor cursor;
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  auto rearm = [this, &s] {
    if (s.RemoteCapture) StartRemotePolling();
  };
  const bool transfer = s.RemoteType == 1;
  if (transfer && !app.dataSource) {
    // Transfer to an application: the camera application has no such target.
    cursor.Restore();
    rearm();
    return;
  }
  // The transfer captures at once; the other types wait for the exposure first.
  int result = transfer ? 0 : WaitForExposure();
  CameraImage* raw = nullptr;
  if (result == 0) raw = app.CaptureDib(s.Resolution, &result);
  if (raw) (void)app.CropToCaptureArea(&raw, activeTab_ == IDS_TAB_REGION);
  if (raw && result == 0) {
    if (transfer) {
      app.processing.PrepareProcessing(raw, 1);
      CameraImage* processed = app.processing.ProcessImage(raw, 1, PixelFormatOfImageType(s.Color));
      RXT_FreeBuffer(raw);
      cursor.Restore();
      // The poll is armed again once the application has ended the transfer; an image that
      // cannot be handed over (the processing's failure was shown) arms it now.
      if (!processed || !app.dataSource->Transfer(processed)) {
        RXT_FreeBuffer(processed);
        rearm();
      }
      return;
    }
    if (s.RemoteType == 2) {
      app.processing.PrepareProcessing(raw, 1);
      CameraImage* processed = app.processing.ProcessImage(raw, 1, PixelFormatOfImageType(s.Color));
      RXT_FreeBuffer(raw);
      app.tools.lastCapture = processed;
      cursor.Restore();
      if (processed) {
        (void)app.tools.SaveNumberedFile();  // re-arms the poll
      } else {
        rearm();  // the processing's failure was shown
      }
      RXT_FreeBuffer(app.tools.lastCapture);
      app.tools.lastCapture = nullptr;
    } else {
      cursor.Restore();
      app.OpenEnhanceWindow(raw);  // the Enhance window owns the image
      rearm();
    }
    return;
  }
  RXT_FreeBuffer(raw);
  cursor.Restore();
  if (result == RXTSENSEERR_REMOTETRIGGER) return;
  if (result != 0) ShowErrorMessage(result);  // nothing for 1 (cancelled)
  rearm();
}

void CKMV2Dlg::OnCaptureAndSave() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  viewfinder_->SetQuiet(false);
  StopRunningPreview();
  if (s.RemoteCapture) StopRemotePolling(1);
  auto rearm = [this, &s] {
    if (s.RemoteCapture) StartRemotePolling();
  };
  WaitCursor cursor;
  if (const int rc = PrepareCapture()) {
    cursor.Restore();
    ShowErrorMessage(rc);
    // The poll stopped above is armed again.
    rearm();
    return;
  }
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  int result = WaitForExposure();
  if (result == 0) app.tools.lastCapture = app.CaptureDib(s.Resolution, &result);
  CameraImage* raw = app.tools.lastCapture;
  if (raw && result == 0) {
    app.processing.PrepareProcessing(raw, 1);
    OwnedImage processed(app.processing.ProcessImage(raw, 1, PixelFormatOfImageType(s.Color)));
    cursor.Restore();
    // No processed image: the processing showed why; there is nothing to save.
    if (processed) (void)app.tools.SaveAndLaunch(processed.get(), winplat::ToHwnd(this), "");
    rearm();
    return;
  }
  cursor.Restore();
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  if (result == RXTSENSEERR_REMOTETRIGGER) return;
  if (result != 0) ShowErrorMessage(result);  // nothing for 1 (cancelled)
  rearm();
}
