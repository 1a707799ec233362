/*
 * Runs the application from startup to exit around a single registered object. Startup reads the
 * settings, picks the resource module, then starts the camera and runs the main window's loop;
 * exit stops the camera before letting the resources go. In between, menu commands, captured
 * images and the focus mode are routed to whichever windows are open, so the window pointers are
 * tested before use.
 */
#include "kmv2/kmv2_app.h"

#include <wx/toplevel.h>

#include "camera/image_buffer.h"
#include "kmv2/calib_dlg.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/enhance_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/progress_dlg.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"

namespace {

// Not owned: the constructor registers the object here and the destructor clears it.
CKMV2App* g_app = nullptr;

}  // namespace

// Valid only while an application object exists; the pointer is not checked.
CKMV2App& App() {
  return *g_app;
}

void CameraProgressCallback(int percent) {
  if (g_app) g_app->progress.OnProgress(percent);
}

CKMV2App::CKMV2App() {
  g_app = this;
  progressCallback = &CameraProgressCallback;
  progress.SetFactory([] { return MakeProgressWindow(); });
}

CKMV2App::~CKMV2App() {
  // The comparison keeps the registration of a later object when an earlier one is destroyed.
  if (g_app == this) g_app = nullptr;
}

// The resource module is set before the help file's name is built, because that name comes from a
// string resource. The result is FALSE even after a normal session, since the main loop has
// already run by then.
BOOL CKMV2App::InitInstance() {
  ReadStartupSettings();
  // The translated resources, when asked for and present; silently the program's own otherwise.
  if (app.settings.LocalizationSystemFont) {
    resourceLibrary = LoadLibraryA(resourceLibraryName.c_str());
    if (resourceLibrary) winplat::SetResourceModule(resourceLibrary);
  }
  SetDefaultHelpFile();
  // Without the library the capture path cannot process: ProcessImage reports it when used.
  (void)LoadImageProcessing();
  return RunMainDialog();
}

void CKMV2App::SetDefaultHelpFile() {
  helpFile = winplat::ProgramFolder() + "/" + winplat::LoadResString(IDS_PROGRAM_NAME) + ".HLP";
}

BOOL CKMV2App::RunMainDialog() {
  if (!StartCamera()) return FALSE;
  CKMV2Dlg* dlg = new CKMV2Dlg;
  dlg->RunMainLoop();
  return FALSE;
}

// On the first start mainDlg is still null, as RunMainDialog creates the window only after the
// camera has started.
int CKMV2App::StartCamera() {
  progressCallback = &CameraProgressCallback;
  if (!CKMV2AppCore::StartCamera()) return 0;
  // A camera started again under a running main window takes its capture area.
  if (mainDlg) mainDlg->SendCommand(IDC_CAPTURE_AREA, CBN_SELCHANGE);
  return 1;
}

int CKMV2App::ExitInstance() {
  StopCamera();
  if (resourceLibrary) {
    // Resource lookups must leave the library before it is unloaded.
    winplat::SetResourceModule(nullptr);
    FreeLibrary(resourceLibrary);
    resourceLibrary = nullptr;
  }
  helpFile.clear();
  return 0;
}

bool CKMV2App::IsAppCommandAvailable(UINT) {
  return true;
}

bool CKMV2App::OnAppCommand(UINT id) {
  HWND main = mainDlg ? winplat::ToHwnd(mainDlg) : nullptr;
  switch (id) {
    case ID_HELP:
      WinHelpA(main, helpFile.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(helpContext));
      return true;
    case ID_HELP_CONTENTS:
      WinHelpA(main, helpFile.c_str(), HELP_FINDER, 0);
      return true;
    case ID_CALIBRATE_OBJECTIVE:
      OnCalibrate(CCalibTipsDlg::kObjective);
      return true;
    case ID_CALIBRATE_COLOR_TEMP:
      OnCalibrate(CCalibTipsDlg::kColorTemperature);
      return true;
    case ID_CALIBRATE_AUTO_EXPOSURE:
      OnCalibrate(CCalibTipsDlg::kAutoExposure);
      return true;
    case ID_CALIBRATE_FLAT_FIELD:
      OnCalibrate(CCalibTipsDlg::kFlatField);
      return true;
    default:
      return false;
  }
}

// When this returns false the image is already freed, so the caller must not use or free it.
bool CKMV2App::OpenEnhanceWindow(CameraImage* image) {
  if (enhanceDlg) enhanceDlg->DestroyWindow();
  auto* dlg = new CEnhanceDlg(image, mainDlg);
  if (!dlg->Create(mainDlg)) {
    // The window's object frees the image.
    if (dlg->GetHandle())
      dlg->Destroy();
    else
      delete dlg;
    return false;
  }
  return true;
}

// Takes over raw and frees it on every path. True does not mean a file was written: a cancelled or
// failed save also gives true. False means that processing failed or the data source refused the
// picture.
bool CKMV2App::DeliverCapture(CameraImage* raw, PixelFormatCode format, CaptureOutput output, HWND parent,
                              const std::function<void()>& ready) {
  CameraImage* processed = ProcessCapture(raw, format);
  RXT_FreeBuffer(raw);
  if (output != CaptureOutput::kApplication) tools.lastCapture = processed;
  // Called even when processing failed, and before any output starts.
  ready();
  if (!processed) return false;
  switch (output) {
    case CaptureOutput::kApplication:
      if (dataSource && dataSource->Transfer(processed)) return true;
      RXT_FreeBuffer(processed);  // the source could not take it now
      return false;
    case CaptureOutput::kNumberedFile:
      (void)tools.SaveNumberedFile();  // a failed write was shown; it arms the poll again
      return true;
    case CaptureOutput::kSaveAs:
      (void)tools.SaveAndLaunch(processed, parent, "");  // cancelled, or the failure was shown
      return true;
  }
  return true;
}

void CKMV2App::RearmRemotePolling() {
  if (mainDlg && app.camera.deviceFound) mainDlg->RearmRemotePolling();
}

// Null when neither window is open.
wxWindow* CKMV2App::ProgressParent() const {
  if (enhanceDlg) return enhanceDlg;
  return galleryDlg;
}

// Repeated calls return at once, so the tool is shown and the layout redone once per entry.
void CKMV2App::EnterFocusMode() {
  if (focusTool.active) return;
  focusTool.active = 1;
  focusTool.Show();
  if (mainDlg) {
    mainDlg->RecalcLayout();
    mainDlg->ShowFocusButtons(true);
  }
}

void CKMV2App::LeaveFocusMode() {
  if (!focusTool.active) return;
  focusTool.active = 0;
  focusTool.Hide();
  if (mainDlg) mainDlg->RecalcLayout();
}
