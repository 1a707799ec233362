/*
 * Runs the main window's panel of exposure, image and capture controls, turning each control event
 * into a settings change, a message to the camera, or a capture. Handlers usually pull the
 * controls into the index members with UpdateData(true), store the value in the shared settings,
 * then have the main window send the exposure or restart the preview. The exposure slider stays
 * outside that exchange and is tracked separately. Preview, capture and the remote-trigger poll
 * compete for the camera, so the preview and capture paths stop what is running first and arm the
 * poll again afterwards.
 */
#include "kmv2/control_panel_dlg.h"

#include <wx/ctrlsub.h>
#include <wx/utils.h>

#include "camera/image_buffer.h"
#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "twain/twain_strings.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"

namespace {

// Bit 15 of FillImageSizeCombo's selection: keep the current one.
constexpr uint16_t kKeepSelection = 0x8000;

KmvSettings& Settings() {
  return App().app.settings;
}

}  // namespace

CControlPanelDlg::CControlPanelDlg(CKMV2Dlg* main) : TemplatePanel(IDD_CONTROL_PANEL), main_(main) {
  // The step squares: black moves the exposure one step down, white one step up.
  OnNotify(IDC_STEP_DOWN, STN_CLICKED, [this] { NudgeTrackbar(IDC_EXPOSURE, 0); });
  OnNotify(IDC_STEP_UP, STN_CLICKED, [this] { NudgeTrackbar(IDC_EXPOSURE, 1); });
  OnCommandId(IDC_PREVIEW, [this] { OnPreview(); });
  OnCommandId(IDC_CAPTURE_SAVE, [this] { OnCaptureAndSave(); });
  OnCommandId(IDC_CAPTURE_ENHANCE, [this] { OnCaptureAndEnhance(); });
  OnScrollId(IDC_EXPOSURE, [this](int code, int position) { OnHScroll(code, position); });
  OnNotify(IDC_SENSITIVITY, CBN_SELCHANGE, [this] { OnSensitivityChange(); });
  OnNotify(IDC_IMAGE_TYPE, CBN_SELCHANGE, [this] { OnImageTypeChange(); });
  OnNotify(IDC_IMAGE_SIZE, CBN_SELCHANGE, [this] { OnImageSizeChange(); });
  OnNotify(IDC_COLOR_TEMP, CBN_SELCHANGE, [this] { OnColorTempChange(); });
  OnCommandId(IDC_COLOR_PREVIEW, [this] { OnColorPreview(); });
  OnCommandId(IDC_EXPAND, [this] { OnExpand(); });
  OnCommandId(IDC_AUTO_EXPOSURE, [this] { OnAutoExposure(); });
  OnCommandId(IDC_RAPID_FIRE, [] { CThumbGalleryDlg::Open(); });
}

// SelectFromSettings only fills members, so the closing UpdateData(false) is what shows them.
// FillImageSizeCombo has to come before it, because a selection can only be made in a list that
// already has its entries.
bool CControlPanelDlg::OnInitDialog() {
  KmvSettings& s = Settings();
  // The data source hands the capture to the application instead of saving it.
  SetDlgItemText(IDC_CAPTURE_SAVE,
                 winplat::LoadResString(App().dataSource ? IDS_TW_CAPTURE_TRANSFER : IDS_CAPTURE_SAVE));
  SelectFromSettings();
  // The step squares' colours.
  if (wxWindow* down = GetDlgItem(IDC_STEP_DOWN)) down->SetBackgroundColour(*wxBLACK);
  if (wxWindow* up = GetDlgItem(IDC_STEP_UP)) up->SetBackgroundColour(*wxWHITE);
  if (auto* slider = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(IDC_EXPOSURE))) {
    // Slider positions are the exposure indices themselves, so the last valid position is
    // kExposureIndices - 1.
    slider->SetRange(0, kExposureIndices - 1);
    slider->SetTicFreq(1);
    slider->SetPos(s.ShutterSpeedIdx);
  }
  sliderIndex_ = s.ShutterSpeedIdx;
  ShowExposureTime(sliderIndex_);
  colorPreview_ = s.ColorViewfinder;
  // The region edges are percentages: left 25 and right 75 give a scale of 0.5, shown as 50.
  FillImageSizeCombo(static_cast<float>(s.VFROIRight - s.VFROILeft) * 0.01f, static_cast<uint16_t>(imageSizeIndex_));
  UpdateData(false);
  return true;
}

// UpdateData(true) copies the controls into these members, UpdateData(false) the members into the
// controls. The slider is not listed, so sliderIndex_ must be kept in step by hand.
void CControlPanelDlg::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_CBIndex(dx, IDC_IMAGE_TYPE, imageTypeIndex_);
  winplat::DDX_CBIndex(dx, IDC_IMAGE_SIZE, imageSizeIndex_);
  winplat::DDX_CBIndex(dx, IDC_COLOR_TEMP, colorTempIndex_);
  winplat::DDX_CBIndex(dx, IDC_SENSITIVITY, sensitivityIndex_);
  winplat::DDX_Check(dx, IDC_COLOR_PREVIEW, colorPreview_);
}

void CControlPanelDlg::SelectFromSettings() {
  const KmvSettings& s = Settings();
  sensitivityIndex_ = s.FilmSpeed;
  colorTempIndex_ = IndexFromColorTemp(s.ColorTemp);
  imageTypeIndex_ = s.Color;
  imageSizeIndex_ = IndexFromResolution(s.Resolution);
}

// Moves the slider and its member only; the settings, the time text and the camera are left to the
// caller.
void CControlPanelDlg::SetSliderIndex(int index) {
  sliderIndex_ = index;
  if (auto* slider = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(IDC_EXPOSURE))) slider->SetPos(index);
}

void CControlPanelDlg::LoadFromSettings() {
  KmvSettings& s = Settings();
  SelectFromSettings();
  SetSliderIndex(s.ShutterSpeedIdx);
  ShowExposureTime(s.ShutterSpeedIdx);
  colorPreview_ = s.ColorViewfinder;
  // Must precede OnImageTypeChange, which starts with UpdateData(true) and would otherwise
  // overwrite the freshly loaded members with the controls' old choices.
  UpdateData(false);
  OnImageTypeChange();
  FillImageSizeCombo(1.0f, static_cast<uint16_t>(imageSizeIndex_));
}

// More than a display update: with multi-frame capture off it also sends the index's multi-frame
// setting to the camera, so each call may show an error message.
void CControlPanelDlg::ShowExposureTime(int index) {
  SetDlgItemText(IDC_EXPOSURE_TIME, ExposureTimeText(index));
  // From a second on the camera takes a dark frame with each exposure, even with multi-frame
  // capture off.
  if (!Settings().UseMultiFrame)
    if (const int rc = App().SendExposureMultiFrame(index)) ShowErrorMessage(rc);
}

// Rebuilds the size list and the resize line. The selection is a list index, or has bit 15 set to
// keep the current one; an index of -1 cast to uint16_t becomes 0xFFFF and therefore also means
// keep.
void CControlPanelDlg::FillImageSizeCombo(float scale, uint16_t selection) {
  auto* sizes = dynamic_cast<wxItemContainer*>(GetDlgItem(IDC_IMAGE_SIZE));
  if (!sizes) return;
  int chosen = selection;
  // Read before Clear, which drops the selection.
  if (selection & kKeepSelection) chosen = sizes->GetSelection();
  sizes->Clear();
  // The list's codes 0, 1, 2 are the capture modes 1 (full), 0 (half), 2 (quarter).
  for (int code = 0; code < 3; ++code) {
    std::string text;
    App().tools.FormatImageSize(code, &text);
    sizes->Append(wxString::FromUTF8(text));
  }
  // A kept selection can be -1 when nothing was chosen; the list then stays without one.
  if (chosen >= 0 && chosen < 3) sizes->SetSelection(chosen);
  const int percent = static_cast<int16_t>(static_cast<int>(scale * 100.0f));
  std::string line = winplat::LoadResString(IDS_RESIZE_FACTOR);
  // The resource text is a printf format filled in by hand: with 50, "%d%%" becomes "50%%" and
  // then "50%".
  line = ReplaceFirst(ReplaceFirst(line, "%d", std::to_string(percent)), "%%", "%");
  SetDlgItemText(IDC_RESIZE_FACTOR, line);
  // The exact float comparison holds for the full width: 100 * 0.01f rounds to exactly 1.0f, so
  // the line is hidden.
  ShowDlgItem(IDC_RESIZE_FACTOR, scale != 1.0f && main_->ActiveTab() != IDS_TAB_REGION);
}

void CControlPanelDlg::OnPreview() {
  if (main_->viewfinderRunning || main_->frameViewfinderRunning) {
    main_->StopRunningPreview();
    // An open calibration tips window holds the trigger's poll back until the calibration ends.
    if (!App().tipsDlg) main_->RearmRemotePolling();
    main_->EnableHistogramMenu(false);
    return;
  }
  // The argument 0 only ends the timer; the camera is not told to leave remote capture mode.
  main_->StopRemotePolling(0);
  main_->StartActivePreview();
  main_->SendExposure();
  main_->EnableHistogramMenu(true);
}

void CControlPanelDlg::OnHScroll(int, int) {
  // The slider's own position: every scroll code ends there (the step squares move it first).
  auto* slider = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(IDC_EXPOSURE));
  if (!slider) return;
  const int position = slider->GetPos();
  main_->WithPreviewRestarted([this, position] {
    // The new index is stored before SendExposure, which is passed no index of its own.
    KmvSettings& s = Settings();
    sliderIndex_ = position;
    s.ShutterSpeedIdx = position;
    ShowExposureTime(position);
    main_->SendExposure();
  });
  if (App().InFocusMode()) App().focusTool.ResetPeak();
}

void CControlPanelDlg::OnSensitivityChange() {
  UpdateData(true);
  Settings().FilmSpeed = sensitivityIndex_;
  main_->WithPreviewRestarted([this] { main_->SendExposure(); });
  if (App().InFocusMode()) App().focusTool.ResetPeak();
}

void CControlPanelDlg::OnImageTypeChange() {
  CKMV2App& app = App();
  UpdateData(true);
  Settings().Color = imageTypeIndex_;
  // Colour files the image type cannot find are reported when an image is processed.
  (void)app.processing.LoadCameraToneFiles();
  // Image types 2 and 3 are the grey ones and take the grey display files. The files and the
  // matrix are in place before the preview restarts.
  if (imageTypeIndex_ == 2 || imageTypeIndex_ == 3)
    (void)app.processing.LoadGreyDisplayFiles();
  else
    (void)app.processing.LoadColorDisplayFiles();
  app.processing.ApplyColorMatrix();
  main_->RestartRunningPreview();
}

void CControlPanelDlg::OnColorTempChange() {
  CKMV2App& app = App();
  UpdateData(true);
  main_->WithPreviewRestarted([this, &app] {
    KmvSettings& s = Settings();
    // Index 2 is the custom colour temperature, usable only once a gain has been measured. The 2K
    // models and model 4 keep that gain in separate settings, where 0 means not measured; other
    // models skip the check.
    if (colorTempIndex_ == 2) {
      const int model = app.app.camera.modelType;
      const bool measured = IsModel2K(model) ? s.RedCameraGain != 0 : model == 4 ? s.KMVJxRedCameraGain != 0 : true;
      if (!measured) {
        // No custom colour temperature yet: said so, and Tungsten instead.
        const int stopped = main_->StopRunningPreview();
        ShowErrorMessage(KMVERR_NOCUSTOMWB);
        if (stopped == 1) main_->Viewfinder()->StartPreview();
        if (stopped == 2) main_->FrameViewfinder()->StartPreview();
        colorTempIndex_ = 0;
        // Moves the list itself back to Tungsten; without it the next UpdateData(true) would read
        // the custom choice again.
        UpdateData(false);
        s.UseCustomWhiteBalance = 0;
        s.ColorTemp = ColorTempFromIndex(0);
      } else {
        s.UseCustomWhiteBalance = 1;
        s.ColorTemp = ColorTempFromIndex(2);
      }
    } else {
      s.UseCustomWhiteBalance = 0;
      s.ColorTemp = ColorTempFromIndex(colorTempIndex_);
    }
    main_->SendExposure();
  });
  if (app.InFocusMode()) app.focusTool.ResetPeak();
}

// Only stored: the size matters at the next capture, so the preview is left alone.
void CControlPanelDlg::OnImageSizeChange() {
  UpdateData(true);
  Settings().Resolution = ResolutionFromIndex(imageSizeIndex_);
}

void CControlPanelDlg::OnColorPreview() {
  UpdateData(true);
  Settings().ColorViewfinder = colorPreview_;
  main_->RestartRunningPreview([this] { main_->SendExposure(); });
  if (App().InFocusMode()) App().focusTool.Reset();
}

void CControlPanelDlg::ReleaseCaptureButton(int id) {
  EnableDlgItem(id, true);
  if (id == IDC_CAPTURE_SAVE) CheckDlgButton(id, BST_UNCHECKED);
}

void CControlPanelDlg::OnCaptureAndSave() {
  Capture(false);
}

void CControlPanelDlg::OnCaptureAndEnhance() {
  Capture(true);
}

// Shared by both capture buttons: stop the preview or poll, prepare, wait for the exposure, read
// the image, then pass it on. Each exit has to end the busy cursor and see that the button is
// given back, directly or through the window or callback that takes over.
void CControlPanelDlg::Capture(bool enhance) {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  const int button = enhance ? IDC_CAPTURE_ENHANCE : IDC_CAPTURE_SAVE;
  if (!enhance) EnableDlgItem(button, false);
  main_->Viewfinder()->SetQuiet(false);
  bool pollStopped = false;
  // A result of 0 means no preview was running. Only then can the poll be active, since OnPreview
  // stops it before starting one.
  if (main_->StopRunningPreview() == 0 && s.RemoteCapture) {
    main_->StopRemotePolling(0);
    pollStopped = true;
  }
  if (enhance) {
    EnableDlgItem(button, false);
    app.LeaveFocusMode();
  }
  wxBeginBusyCursor();
  if (const int rc = main_->PrepareCapture()) {
    ShowErrorMessage(rc);
    ReleaseCaptureButton(button);
    wxEndBusyCursor();
    // The poll stopped for the capture is armed again.
    if (pollStopped) main_->RearmRemotePolling();
    return;
  }
  // The old capture is freed before the new one is read, and the pointer cleared so that nothing
  // uses the released buffer during the wait.
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  // Size and format are fixed before the wait, so a later change in the panel does not affect this
  // capture.
  const int mode = ResolutionFromIndex(imageSizeIndex_);
  const PixelFormatCode format = PixelFormatOfImageType(imageTypeIndex_);
  int result = main_->WaitForExposure();
  CameraImage* raw = nullptr;
  if (result == 0) raw = app.CaptureDib(mode, &result);
  wxEndBusyCursor();
  if (raw && result == 0 && enhance) {
    // The Enhance window takes the image; it enables the button again when it closes.
    (void)app.OpenEnhanceWindow(raw);  // a window that cannot be made enables the button
    main_->RearmRemotePolling();
    return;
  }
  if (raw && result == 0) {
    // Capture && Save keeps the processed image as the last capture and saves it; the data
    // source's Capture && Transfer hands it to the application. Either way the poll is armed
    // again at once, whatever became of the image.
    wxBeginBusyCursor();
    const CaptureOutput output = app.dataSource ? CaptureOutput::kApplication : CaptureOutput::kSaveAs;
    (void)app.DeliverCapture(raw, format, output, winplat::ToHwnd(this), [this, button] {
      // Pairs with the wxBeginBusyCursor just above; DeliverCapture decides when the button and
      // the cursor come back.
      ReleaseCaptureButton(button);
      wxEndBusyCursor();
    });
    main_->RearmRemotePolling();
    return;
  }
  RXT_FreeBuffer(raw);
  app.tools.lastCapture = nullptr;
  ReleaseCaptureButton(button);
  // This result leaves without a message and without arming the poll again, unlike the other
  // failures.
  if (result == RXTSENSEERR_REMOTETRIGGER) return;
  if (result != 0) ShowErrorMessage(result);  // nothing for 1 (cancelled)
  main_->RearmRemotePolling();
}

void CControlPanelDlg::OnAutoExposure() {
  // The running flag and the reset come before the preview starts, so a new preview begins with
  // auto exposure already on. A preview that is already running simply continues.
  CImageTools::SetAutoExposureRunning(true);
  App().tools.ResetAutoExposure();
  if (!main_->viewfinderRunning && !main_->frameViewfinderRunning) main_->StartActivePreview();
}

void CControlPanelDlg::OnExpand() {
  main_->ToggleExpanded();
  // Read after the toggle, so the label reflects the new state.
  SetDlgItemText(IDC_EXPAND, main_->Expanded() ? ">>" : "<<");
}
