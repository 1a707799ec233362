/*
 * Guides the user through the camera's calibrations: objective, colour temperature, auto exposure
 * and flat field. CKMV2App::OnCalibrate opens a modeless tips window for the mode, and its OK
 * button closes it and starts the main window's step for that mode. The objective step captures a
 * picture and opens a modal dialog, where two clicked points and a typed distance give the pixels
 * per unit that OnOK stores. Remote polling is stopped before a step; cancelling the tips window,
 * or finishing a colour, flat-field or objective step, arms it again. The captured picture is
 * shared through App().tools.lastCapture and has to outlive the objective dialog.
 */
#include "kmv2/calib_dlg.h"

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/modeless.h"

namespace {

// The region the custom colour temperature is measured in, 2K family (percent of the frame).
constexpr uint16_t kColourRoi[4] = {30, 30, 80, 80};
// Where the tips window stands: its bottom this far below the main window's top.
constexpr int kTipsBelowMainTop = 40;
// Half the size of a point's cross.
constexpr int kMark = 5;
// Most characters of a calibration's description and unit.
constexpr int kDescriptionChars = 30;
constexpr int kUnitChars = 10;
constexpr float kMinDistance = 0.001f, kMaxDistance = 1000.0f;

// The tips window's texts by mode: caption, the lines 1102, 1103, 1106, 1104, 1105 and the
// action button. 0: the template's own text; kEmpty: no text.
constexpr UINT kEmpty = static_cast<UINT>(-1);
struct TipsTexts {
  UINT caption, line1, line2, line3, line4, line5, action;
};
// Indexed by mode_, so the rows must keep the order of the mode constants. A further mode needs a
// row here and a wider range check in the CCalibTipsDlg constructor.
constexpr TipsTexts kTips[] = {
    {0, 0, 0, kEmpty, 0, 0, 0},
    {IDS_TIPS_COLOR_TEMP_CAPTION, IDS_TIPS_PREVIEW, IDS_TIPS_CLEAR_AREA, kEmpty, IDS_TIPS_PRESS_BEGIN,
     IDS_TIPS_CAMERA_CLICKS, IDS_TIPS_BEGIN},
    {IDS_TIPS_AE_CAPTION, IDS_TIPS_AE_LINE1, IDS_TIPS_AE_LINE2, IDS_TIPS_AE_LINE3, IDS_TIPS_AE_LINE4, kEmpty,
     IDS_TIPS_AE_SET},
    {IDS_TIPS_FLAT_CAPTION, IDS_TIPS_FLAT_PREVIEW, IDS_TIPS_FLAT_CLEAR_AREA, kEmpty, IDS_TIPS_FLAT_PRESS_BEGIN,
     IDS_TIPS_FLAT_CAMERA_CLICKS, IDS_TIPS_BEGIN},
};

// Puts the user's own frame settings back after the colour calibration has replaced them. A
// refusal is shown to the user and not returned, so the caller carries on.
void SendMultiFrameOfSettings(const KmvSettings& s) {
  if (const int rc = RXT_SetMultiFrame(s.UseMultiFrame, static_cast<uint16_t>(s.NumberLiteFrame),
                                       static_cast<uint16_t>(s.NumberDarkFrame),
                                       static_cast<uint8_t>(s.DefectCorrection),
                                       static_cast<uint16_t>(s.ThresholdFactor)))
    ShowErrorMessage(rc);
}

void SetRoiOfSettings(const KmvSettings& s) {
  // The region comes back as the capture area; a camera that refuses it says so at the next use.
  (void)RXT_SetRoi(&App().app.camera, static_cast<uint16_t>(s.VFROILeft), static_cast<uint16_t>(s.VFROITop),
                   static_cast<uint16_t>(s.VFROIRight), static_cast<uint16_t>(s.VFROIBottom));
}

}  // namespace

// ---- The application's calibration commands -----------------------------------------------

void CKMV2App::OnCalibrate(int mode) {
  CKMV2Dlg* main = mainDlg;
  if (!main) return;
  // Comes before the check for an open tips window, so asking for the colour calibration stops the
  // preview even when that window is only raised.
  if (mode == CCalibTipsDlg::kColorTemperature) main->StopRunningPreview();
  // One tips window at a time: the open one keeps the mode it was made with, and the mode asked
  // for now is dropped.
  if (tipsDlg) {
    tipsDlg->Raise();
    return;
  }
  // These two modes work on the live picture, so a preview is started unless one of the two
  // viewfinders already runs.
  if ((mode == CCalibTipsDlg::kAutoExposure || mode == CCalibTipsDlg::kFlatField) && !main->viewfinderRunning &&
      !main->frameViewfinderRunning)
    main->StartActivePreview();
  if (app.settings.RemoteCapture) main->StopRemotePolling(1);
  auto* tips = new CCalibTipsDlg(mode, main);
  if (!tips->CreateModeless()) {
    // Not placed or shown when it was not made; the remote trigger is armed again.
    tips->Destroy();
    RearmRemotePolling();
    return;
  }
  // Registered only once the window exists; CCalibTipsDlg::OnDestroy takes the pointer back.
  tipsDlg = tips;
  // Its right edge on the main window's, its bottom 40 pixels below the main window's top.
  const wxRect m = main->GetScreenRect();
  const wxSize size = tips->GetSize();
  // GetRight is the last pixel inside the window, hence the + 1: a main window at x = 100 and 800
  // wide gives 900, and tips 300 wide start at x = 600. With a height of 150, a main top of 200
  // gives y = 90, while a top of 50 would give -60 and is held at 0.
  tips->Move(m.GetRight() + 1 - size.x, std::max(0, m.y + kTipsBelowMainTop - size.y));
  winplat::ShowActive(tips);
}

// ---- Tips window ------------------------------------------------------------------------------

CCalibTipsDlg::CCalibTipsDlg(int mode, wxWindow* parent)
    : TemplateDialog(IDD_CALIB_TIPS, parent), mode_(mode >= kObjective && mode <= kFlatField ? mode : kObjective) {}

bool CCalibTipsDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  const TipsTexts& t = kTips[mode_];
  // kEmpty is tested before loading because it is a marker and not a string id. An id of 0 does
  // not get here, as both uses below skip it and so keep the template's text.
  auto text = [](UINT id) { return id == kEmpty ? std::string() : winplat::LoadResString(id); };
  if (t.caption) SetTitle(wxString::FromUTF8(text(t.caption)));
  SetDlgItemText(IDC_TIPS_LINE3, "");
  const std::pair<int, UINT> lines[] = {{IDC_TIPS_LINE1, t.line1}, {IDC_TIPS_LINE2, t.line2},
                                        {IDC_TIPS_LINE3, t.line3}, {IDC_TIPS_LINE4, t.line4},
                                        {IDC_TIPS_LINE5, t.line5}, {IDOK, t.action}};
  for (const auto& [id, string] : lines)
    if (string) SetDlgItemText(id, text(string));
  return true;
}

// Takes what it needs from the application and from mode_ before the window is destroyed. The code
// after DestroyWindow works on locals and the application's state, and additions there must not
// touch members of this dialog.
void CCalibTipsDlg::OnOK() {
  CKMV2App& app = App();
  CKMV2Dlg* main = app.mainDlg;
  KmvSettings& s = app.app.settings;
  // Keeps a second click from starting the calibration twice.
  Disable();
  if (s.RemoteCapture && main) main->StopRemotePolling(0);
  const int mode = mode_;
  // The window goes first: the calibration runs without it (wx deletes it later).
  DestroyWindow();
  if (!main) return;
  switch (mode) {
    // The arguments follow the order in SendMultiFrameOfSettings: multi-frame off, one lite and
    // one dark frame, no defect correction, threshold factor 6. The user's region and frame
    // settings are sent again afterwards whether or not the calibration worked, since
    // CalibrateColorTemperature reports nothing back.
    case kColorTemperature: {
      (void)RXT_SetMultiFrame(0, 1, 1, 0, 6);  // stored, never refused
      if (IsModel2K(app.app.camera.modelType))
        (void)RXT_SetRoi(&app.app.camera, kColourRoi[0], kColourRoi[1], kColourRoi[2], kColourRoi[3]);
      main->CalibrateColorTemperature();
      SetRoiOfSettings(s);
      SendMultiFrameOfSettings(s);
      App().RearmRemotePolling();
      break;
    }
    // The preview may have been stopped while the tips window was open, so it is checked again.
    // Nothing is measured here; the step ends with setting the flag.
    case kAutoExposure:
      if (!main->viewfinderRunning && !main->frameViewfinderRunning) main->StartActivePreview();
      app.autoExposureTarget = true;
      break;
    case kFlatField: {
      int rc = 0;
      {
        // The inner block ends the busy cursor before an error message can appear.
        wxBusyCursor wait;
        rc = main->CalibrateFlatField();
      }
      if (rc != 0) ShowErrorMessage(rc);
      App().RearmRemotePolling();
      break;
    }
    default:
      // The objective's picture and its dialog come after this click's handling.
      main->CallAfter([main] {
        // The call runs later from the event queue, so it goes ahead only if this is still the
        // application's main window.
        if (App().mainDlg == main) main->CaptureObjectiveCalibration();
      });
      break;
  }
}

void CCalibTipsDlg::OnCancel() {
  DestroyWindow();
  // The calibration command left remote capture: it is armed again.
  App().RearmRemotePolling();
}

void CCalibTipsDlg::OnDestroy() {
  // A window whose creation failed was never registered, and its end must leave the pointer alone.
  if (App().tipsDlg == this) App().tipsDlg = nullptr;
}

// ---- The main window's calibration steps ------------------------------------------------------

void CKMV2Dlg::CaptureObjectiveCalibration() {
  CKMV2App& app = App();
  StopPreviewOrPolling(0);
  int rc = 0;
  CameraImage* image = nullptr;
  {
    // The inner block destroys the progress window before an error message or the calibration
    // dialog opens.
    std::unique_ptr<CaptureProgress> progress = MakeProgressWindow();
    image = app.CaptureObjectiveImage(progress.get(), &rc);
  }
  if (!image) {
    // Cancelled (1) says nothing; the trigger pressed meanwhile neither.
    if (rc > 1 && rc != RXTSENSEERR_REMOTETRIGGER) ShowErrorMessage(rc);
    app.RearmRemotePolling();
    return;
  }
  // tools.lastCapture owns its buffer, so the earlier picture is freed before the new one takes
  // its place.
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = image;
  {
    // The dialog reads lastCapture in OnInitDialog, so the buffer is freed only after DoModal has
    // returned. The block also runs the dialog's destructor, which restores the help context,
    // before the question below is asked.
    CCalibObjectiveDlg dlg(this);
    dlg.DoModal();
  }
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  const int again = MessageBoxA(winplat::ToHwnd(this), winplat::LoadResString(IDS_CALIBRATE_ANOTHER).c_str(),
                                ProgramTitle().c_str(), MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO);
  if (again == IDYES) {
    // Another round starts with the command itself, tips window included, and not with a loop
    // here. This path therefore returns without arming the remote trigger.
    app.OnAppCommand(ID_CALIBRATE_OBJECTIVE);
    return;
  }
  app.RearmRemotePolling();
}

void CKMV2Dlg::CalibrateColorTemperature() {
  CKMV2App& app = App();
  StopPreviewOrPolling(0);
  wxBusyCursor wait;
  if (app.CKMV2AppCore::CalibrateColorTemperature() != 0) return;  // shown
  // The control panel's colour temperature becomes Custom, as the user would choose it.
  if (auto* list = dynamic_cast<wxItemContainer*>(controlPanel_->GetDlgItem(IDC_COLOR_TEMP))) {
    // SetSelection sends no event in wxWidgets, so the panel is given the selection command by
    // hand; without it the list would show Custom while the panel's handler had not run.
    list->SetSelection(2);
    controlPanel_->SendCommand(IDC_COLOR_TEMP, CBN_SELCHANGE);
  }
}

int CKMV2Dlg::CalibrateFlatField() {
  CKMV2App& app = App();
  // Refused before the preview is stopped, so a camera of another family keeps its live picture.
  // CCalibTipsDlg::OnOK shows the returned code.
  if (!IsModel2K(app.app.camera.modelType)) return RXTERR_NOTSUPPORTED;
  StopPreviewOrPolling(0);
  return app.CKMV2AppCore::CalibrateFlatField();
}

// ---- Picture window ---------------------------------------------------------------------------

CCalibImageWnd::CCalibImageWnd(CCalibObjectiveDlg* owner, wxWindow* parent, wxWindowID id, const wxRect& rect,
                               const CameraImage* image)
    : ScrollCanvas(parent, id, rect.GetPosition(), rect.GetSize()), owner_(owner) {
  SetCursor(wxCursor(wxCURSOR_CROSS));
  if (image) (void)winplat::DibToImage(image, DibTotalBytes(image), &picture_);  // no picture: an empty window
  SetDisplaySize(picture_.IsOk() ? picture_.GetSize() : wxSize(0, 0));
  onPaint = [this](wxDC& dc, const wxRect& visible) { Paint(dc, visible); };
  onScroll = [this](int orient, int code, int thumb) { Scroll(orient, code, thumb); };
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { ClickAt(e.GetPosition()); });
}

// Each event fills a new PictureScroll from the window's present state: the picture's extent as
// range, the visible part as page. The window is moved only when Scroll reports a change.
void CCalibImageWnd::Scroll(int orient, int code, int thumb) {
  PictureScroll bar;
  const wxSize client = GetClientSize();
  bar.rangeMax = orient == wxHORIZONTAL ? DisplaySize().x : DisplaySize().y;
  bar.page = orient == wxHORIZONTAL ? client.x : client.y;
  bar.position = ScrollPos(orient);
  if (bar.Scroll(code, thumb)) SetScrollPos(orient, bar.position);
}

void CCalibImageWnd::ClickAt(const wxPoint& client) {
  // Points are kept in picture coordinates: a click at (50, 20) with the view scrolled by (300,
  // 100) is the point (350, 120). Scrolling therefore does not move them.
  const int x = client.x + ScrollPos(wxHORIZONTAL), y = client.y + ScrollPos(wxVERTICAL);
  // The client position is tested as well as the picture position. A button released 10 pixels
  // left of a view scrolled by 300 gives x = 290, which lies in the picture although the mouse is
  // outside the window.
  if (client.x < 0 || client.y < 0 || x >= DisplaySize().x || y >= DisplaySize().y) return;
  // Click returns 0 when it set no point; otherwise the number goes on to the dialog, which
  // chooses its next message by it.
  const int set = points_.Click(x, y);
  if (set == 0) return;
  Refresh();
  owner_->OnPointSet(set);
}

void CCalibImageWnd::Paint(wxDC& dc, const wxRect& visible) {
  if (picture_.IsOk()) winplat::DrawScaledPart(dc, picture_, picture_.GetSize(), visible);
  for (int p = 0; p < points_.Count(); ++p) {
    // The first point is red, the second blue.
    dc.SetPen(wxPen(p == 0 ? wxColour(255, 0, 0) : wxColour(0, 0, 255), 1));
    const int px = points_.X(p), py = points_.Y(p);
    dc.DrawLine(px - kMark, py, px + kMark, py + kMark);
    dc.DrawLine(px + kMark, py, px - kMark, py + kMark);
  }
}

// ---- Calibrate Objective ----------------------------------------------------------------------

CCalibObjectiveDlg::CCalibObjectiveDlg(wxWindow* parent)
    : TemplateDialog(IDD_CALIB_OBJECTIVE, parent), savedHelpContext_(App().helpContext) {
  OnNotify(IDC_CALIB_DISTANCE, EN_CHANGE, [this] { OnDistanceChange(); });
  OnNotify(IDC_CALIB_UNIT, CBN_SELCHANGE, [this] { OnUnitChosen(); });
  // Typing into the unit's box.
  OnNotify(IDC_CALIB_UNIT, EN_CHANGE, [this] {
    // Text that the dialog itself puts into the controls also raises change notices. exchanging_
    // tells those from typing, as reacting to them would start a second exchange inside the first.
    if (exchanging_) return;
    UpdateData(true);
    // The result text contains the unit, so it is rebuilt as the unit is typed, but not before
    // both points are set.
    if (image_ && image_->Points().Count() == 2) ShowStatus(IDS_CALIB_RESULT);
  });
  OnNotify(IDC_CALIB_DESCRIPTION, EN_CHANGE, [this] {
    if (!exchanging_) UpdateData(true);
  });
  OnCommandId(IDC_CALIB_DEFAULT, [this] { UpdateData(true); });
  OnCommandId(IDC_CALIB_CLEAR, [this] { OnClear(); });
}

CCalibObjectiveDlg::~CCalibObjectiveDlg() {
  App().helpContext = savedHelpContext_;
}

// Moves the four values between controls and members, with exchanging_ set so that the change
// handlers stay quiet meanwhile. The range check directly follows the transfer of the distance it
// belongs to.
void CCalibObjectiveDlg::DoDataExchange(winplat::DataExchange* dx) {
  exchanging_ = true;
  winplat::DDX_Text(dx, IDC_CALIB_DISTANCE, distance);
  winplat::DDV_MinMaxFloat(dx, IDC_CALIB_DISTANCE, distance, kMinDistance, kMaxDistance);
  winplat::DDX_Text(dx, IDC_CALIB_DESCRIPTION, description);
  winplat::DDX_Check(dx, IDC_CALIB_DEFAULT, useDefault);
  winplat::DDX_Text(dx, IDC_CALIB_UNIT, unit);
  exchanging_ = false;
}

bool CCalibObjectiveDlg::OnInitDialog() {
  // The destructor puts back the context saved by the constructor.
  App().helpContext = kCalibObjectiveHelpContext;
  const wxRect place = GetDlgItemRect(IDC_CALIB_IMAGE);
  // The template holds only a placeholder for the picture. The new window takes its rectangle and
  // then its place under the same id, so the layout stays in the resource.
  image_ = new CCalibImageWnd(this, ControlParent(), wxID_ANY, place, App().tools.lastCapture);
  ReplaceDlgItem(IDC_CALIB_IMAGE, image_);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_CALIB_DESCRIPTION))) edit->SetMaxLength(kDescriptionChars);
  if (auto* box = dynamic_cast<wxComboBox*>(GetDlgItem(IDC_CALIB_UNIT))) box->SetMaxLength(kUnitChars);
  ShowStatus(IDS_CALIB_FIRST_POINT);
  exchanging_ = true;
  const bool loaded = TemplateDialog::OnInitDialog();
  exchanging_ = false;
  return loaded;
}

void CCalibObjectiveDlg::ShowStatus(UINT text) {
  std::string status = winplat::LoadResString(text);
  if (text == IDS_CALIB_RESULT) {
    const std::string value = FormatPixelsPerUnit(pixelsPerUnit);
    std::string out;
    for (size_t i = 0; i < status.size(); ++i) {
      // Both marks are replaced in one pass, so a unit typed as %1 is not expanded again. With a
      // value text of 12.5 and the unit mm, "%1 pixels/%2" becomes "12.5 pixels/mm". A % at the
      // end, or before another character, is copied as it is.
      if (status[i] == '%' && i + 1 < status.size() && (status[i + 1] == '1' || status[i + 1] == '2')) {
        out += status[i + 1] == '1' ? value : unit;
        ++i;
      } else {
        out += status[i];
      }
    }
    status = out;
  }
  SetDlgItemText(IDC_CALIB_STATUS, status);
}

// Leaves pixelsPerUnit as it was when a point is missing or the distance is not above 0. Only the
// horizontal positions of the points enter the result.
void CCalibObjectiveDlg::ComputePixelsPerUnit() {
  const CalibrationPoints& p = image_->Points();
  if (p.Count() < 2 || !(distance > 0.0f)) return;  // nothing is computed while the distance is 0
  pixelsPerUnit = PixelsPerUnit(p.X(0), p.X(1), distance);
}

void CCalibObjectiveDlg::OnPointSet(int point) {
  // Point 1 alone gives nothing to compute, so the user is asked for the other one.
  if (point == 1) {
    ShowStatus(IDS_CALIB_SECOND_POINT);
  } else {
    ComputePixelsPerUnit();
    ShowStatus(IDS_CALIB_RESULT);
  }
}

void CCalibObjectiveDlg::OnDistanceChange() {
  if (exchanging_) return;
  // A small number typed digit by digit passes through texts the range check must not see.
  if (IsDistanceBeingTyped(GetDlgItemText(IDC_CALIB_DISTANCE))) return;
  // A distance that fails the exchange leaves the earlier result and message standing.
  if (!UpdateData(true)) return;
  if (image_ && image_->Points().Count() == 2) {
    ComputePixelsPerUnit();
    ShowStatus(IDS_CALIB_RESULT);
  }
}

void CCalibObjectiveDlg::OnUnitChosen() {
  // The chosen text is read from the list itself and not through UpdateData, so picking a unit
  // does not bring up the distance's range check.
  if (auto* box = dynamic_cast<wxComboBox*>(GetDlgItem(IDC_CALIB_UNIT)); box && box->GetSelection() >= 0)
    unit = box->GetString(static_cast<unsigned>(box->GetSelection())).utf8_string();
  if (image_ && image_->Points().Count() == 2) ShowStatus(IDS_CALIB_RESULT);
}

void CCalibObjectiveDlg::OnClear() {
  // The count is taken before Clear and decides the message: from two points the dialog goes back
  // to asking for the second, from one to asking for the first.
  const int left = image_->Points().Count();
  if (left == 0) return;
  image_->Points().Clear();
  ShowStatus(left == 2 ? IDS_CALIB_SECOND_POINT : IDS_CALIB_FIRST_POINT);
  image_->Refresh();
}

void CCalibObjectiveDlg::OnOK() {
  // Enter while typing into the distance or the description does not end the dialog.
  const wxWindow* focus = wxWindow::FindFocus();
  if (focus && (focus == GetDlgItem(IDC_CALIB_DISTANCE) || focus == GetDlgItem(IDC_CALIB_DESCRIPTION))) return;
  // The description is read from the control, so the test holds for what is on screen before
  // UpdateData copies it to the member.
  if (image_->Points().Count() < 2 || GetDlgItemText(IDC_CALIB_DESCRIPTION).empty()) {
    ShowErrorMessage(KMVERR_SELECTPOINTS);
    return;
  }
  if (!UpdateData(true)) return;
  if (!(distance > 0.0f)) {
    ShowErrorMessage(KMVERR_CALIBRATIONDISTANCE);
    return;
  }
  // Computed again from the distance just read, so the stored value matches the fields even if no
  // change handler had updated it.
  ComputePixelsPerUnit();
  CKMV2App& app = App();
  CObjectiveCalibrations calibrations(app.app.calibrations, app.store);
  const int index = calibrations.AppendCalibration(description, pixelsPerUnit, unit);
  // -2 stands for a description that is already in use; the dialog stays open so that the user can
  // enter another.
  if (index == -2) {
    HWND owner = app.mainDlg ? winplat::ToHwnd(app.mainDlg) : nullptr;
    MessageBoxA(owner, winplat::LoadResString(IDS_CALIB_DESCRIPTION_EXISTS).c_str(), ProgramTitle().c_str(),
                MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  // The returned index becomes the default marker. Other negative results skip this, so the
  // earlier default stays, and the dialog still closes.
  if (index >= 0 && useDefault) app.app.settings.DefaultMicronMarker = index;
  EndDialog(IDOK);  // saved, or the file could not be used (shown)
}

void CCalibObjectiveDlg::OnHelp() {
  App().OnAppCommand(ID_HELP);
}

void CCalibObjectiveDlg::OnDestroy() {
  // The picture window belongs to its parent and goes with it; handlers that test image_ then find
  // null.
  image_ = nullptr;
}
