// The data source's application object with the camera application's windows.
#include "kmv2/enhance_dlg.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/progress_dlg.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "resource.h"
#include "source_app.h"
#include "source_ui.h"

void CTwainSourceApp::AttachWindows() {
  core.dataSource = this;
  // The windows' help, as the camera application's.
  core.SetDefaultHelpFile();
  core.progress.SetFactory([this]() -> std::unique_ptr<CaptureProgress> {
    if (!ProgressAllowed()) return nullptr;
    return WatchedProgress(true);
  });
}

void CTwainSourceApp::DetachWindows() {
  core.dataSource = nullptr;
}

std::unique_ptr<CaptureProgress> CTwainSourceApp::NewProgressWindow() {
  return MakeProgressWindow();
}

bool CTwainSourceApp::CameraWindowExists() {
  return core.mainDlg && !core.mainDlg->IsDestroying();
}

void CTwainSourceApp::ShowCameraWindow() {
  CKMV2Dlg* dlg = core.mainDlg;
  if (!dlg) return;
  if (dlg->IsIconized()) dlg->Iconize(false);
  dlg->Show();
  dlg->Raise();
  dlg->SetFocus();
}

CameraWindowResult CTwainSourceApp::CreateCameraWindow(PixelFormatCode pixelCode) {
  if (!twainui::CanShowWindows()) return CameraWindowResult::kNoDisplay;
  if (core.mainDlg) return CameraWindowResult::kFailed;
  // The window shows the image type the application negotiated. Display files it cannot find are
  // reported when an image is processed, as when the user picks the type.
  (void)UseImageType(NegotiatedImageType(pixelCode));
  // The window records itself as the application's main window; it is destroyed by the source
  // (HideCameraWindow), and wx deletes it.
  auto* dlg = new CKMV2Dlg;
  if (!dlg->CreateFromTemplate()) {
    dlg->Destroy();
    return CameraWindowResult::kFailed;
  }
  dlg->Show();
  dlg->Raise();
  return CameraWindowResult::kCreated;
}

void CTwainSourceApp::HideCameraWindow() {
  // An open Enhance window closes first through its Close command (which may ask about a changed
  // picture: to save it, as nothing handed over now could reach the application); one the user
  // kept open goes all the same, before the window it belongs to.
  hiding_ = true;
  if (core.enhanceDlg) core.enhanceDlg->SendCommand(IDC_ENHANCE_CLOSE);
  if (core.enhanceDlg) core.enhanceDlg->DestroyWindow();
  if (CKMV2Dlg* dlg = core.mainDlg) dlg->DestroyWindow();
  hiding_ = false;
}

void CTwainSourceApp::TransfersEnded() {
  // The gallery hands over its next chosen thumbnail once the application has ended the last one.
  // The remote trigger is armed again then, unless the gallery or the Enhance window is open (they
  // start it when they close).
  if (CThumbGalleryDlg* gallery = core.galleryDlg) {
    gallery->TransfersEnded();
    return;
  }
  if (core.enhanceDlg) return;
  if (CameraWindowExists()) core.mainDlg->RearmRemotePolling();
}

