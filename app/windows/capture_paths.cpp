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

void CKMV2Dlg::RearmRemotePolling() {
  if (App().app.settings.RemoteCapture) StartRemotePolling();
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
  const bool transfer = s.RemoteType == 1;
  if (transfer && !app.dataSource) {
    // Transfer to an application: the camera application has no such target.
    cursor.Restore();
    RearmRemotePolling();
    return;
  }
  // The transfer captures at once; the other types wait for the exposure first.
  int result = transfer ? 0 : WaitForExposure();
  CameraImage* raw = nullptr;
  if (result == 0) raw = app.CaptureDib(s.Resolution, &result);
  if (raw) (void)app.CropToCaptureArea(&raw, activeTab_ == IDS_TAB_REGION);
  if (raw && result == 0) {
    if (transfer || s.RemoteType == 2) {
      // The numbered save arms the poll again, the application's end of the transfer too; an
      // image that went nowhere (the processing failed and showed why, or the source could not
      // take it) arms it now.
      if (!app.DeliverCapture(raw, PixelFormatOfImageType(s.Color),
                              transfer ? CaptureOutput::kApplication : CaptureOutput::kNumberedFile,
                              winplat::ToHwnd(this), [&cursor] { cursor.Restore(); }))
        RearmRemotePolling();
      RXT_FreeBuffer(app.tools.lastCapture);
      app.tools.lastCapture = nullptr;
    } else {
      cursor.Restore();
      app.OpenEnhanceWindow(raw);  // the Enhance window owns the image
      RearmRemotePolling();
    }
    return;
  }
  RXT_FreeBuffer(raw);
  cursor.Restore();
  if (result == RXTSENSEERR_REMOTETRIGGER) return;
  if (result != 0) ShowErrorMessage(result);  // nothing for 1 (cancelled)
  RearmRemotePolling();
}

void CKMV2Dlg::OnCaptureAndSave() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  viewfinder_->SetQuiet(false);
  StopRunningPreview();
  if (s.RemoteCapture) StopRemotePolling(1);
  WaitCursor cursor;
  if (const int rc = PrepareCapture()) {
    cursor.Restore();
    ShowErrorMessage(rc);
    // The poll stopped above is armed again.
    RearmRemotePolling();
    return;
  }
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  int result = WaitForExposure();
  if (result == 0) app.tools.lastCapture = app.CaptureDib(s.Resolution, &result);
  CameraImage* raw = app.tools.lastCapture;
  if (raw && result == 0) {
    // The raw image stays the last capture; the processed one is saved.
    OwnedImage processed(app.ProcessCapture(raw, PixelFormatOfImageType(s.Color)));
    cursor.Restore();
    // No processed image: the processing showed why; there is nothing to save.
    if (processed) (void)app.tools.SaveAndLaunch(processed.get(), winplat::ToHwnd(this), "");
    RearmRemotePolling();
    return;
  }
  cursor.Restore();
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  if (result == RXTSENSEERR_REMOTETRIGGER) return;
  if (result != 0) ShowErrorMessage(result);  // nothing for 1 (cancelled)
  RearmRemotePolling();
}
