#include "kmv2/kmv2_dlg.h"

#include <wx/choice.h>
#include <wx/utils.h>

#include <algorithm>

#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/remote.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "kmv2/about_dlg.h"
#include "kmv2/app_codes.h"
#include "kmv2/calib_dlg.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/enhance_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/focus_tool.h"
#include "kmv2/histogram_dlg.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/progress_dlg.h"
#include "kmv2/settings_set_dlg.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"
#include "winplat_wx/accelerators.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/help.h"
#include "winplat_wx/menu.h"

namespace {

// Margins of the viewfinder inside the tab area: the tab strip above it.
constexpr int kTabMarginLeft = 10, kTabMarginTop = 30, kTabMarginRight = 10, kTabMarginBottom = 10;
// Room between the tab area and its neighbours, and around the window's content.
constexpr int kGap = 3;
constexpr int kEdge = 10;
// The Tools menu, where the flat-field item is kept or removed.
constexpr int kToolsMenu = 1;

// Controls below the viewfinders, which follow the window's bottom edge.
constexpr int kBottomControls[] = {IDC_SETTINGS_STATUS,    IDC_SEPARATOR,           IDC_ZOOM_IN,
                                   IDC_ZOOM_OUT,           IDC_ROTATE,              IDC_CAPTURE_AREA_LABEL,
                                   IDC_CAPTURE_AREA,       IDC_FOCUS_GROUP,         IDC_FOCUS_CURRENT_LABEL,
                                   IDC_FOCUS_CURRENT_VALUE, IDC_FOCUS_MAXIMUM_LABEL, IDC_FOCUS_MAXIMUM_VALUE,
                                   IDC_FOCUS_BAR_PLACE};

RECT ToRect(const wxRect& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}
wxRect ToWx(const RECT& r) {
  return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

std::unique_ptr<CaptureProgress> MakeProgressWindow() {
  return std::make_unique<ProgressWindow>(App().ProgressParent());
}

CKMV2Dlg::CKMV2Dlg() : TemplateFrame(IDD_KMV2_DIALOG), savedHelpContext_(App().helpContext) {
  CKMV2App& app = App();
  app.histogramImage = nullptr;
  app.focusTool.active = 0;
  // Without VFROISave every run starts with the full frame.
  KmvSettings& s = app.app.settings;
  if (s.VFROISave == 0) s.VFROILeft = 0, s.VFROITop = 0, s.VFROIRight = 100, s.VFROIBottom = 100;
  OnNotify(IDC_TAB, TCN_SELCHANGE, [this] { OnTabChange(); });
  OnNotify(IDC_CAPTURE_AREA, CBN_SELCHANGE, [this] { OnCaptureAreaChange(); });
  OnCommandId(IDC_ZOOM_OUT, [this] { OnZoomOut(); });
  OnCommandId(IDC_ZOOM_IN, [this] { OnZoomIn(); });
  OnCommandId(IDC_ROTATE, [this] { OnRotate(); });
  // A set file that could not be written keeps what it held; the user is told, as the Enhance
  // window's Save Settings does.
  OnCommandId(ID_SAVE_SETTINGS, [] {
    if (!App().store.WriteSettings()) ShowErrorMessage(KMVERR_WRITEFILE);
  });
  OnCommandId(ID_SETTINGS, [this] { OnSettings(); });
  OnCommandId(ID_SET_PREFERENCES, [this] { OnSetPreferences(); });
  OnCommandId(ID_RESTORE_DEFAULTS, [this] { OnRestoreDefaults(); });
  OnCommandId(ID_FILE_CAPTURE_SAVE, [this] { OnCaptureAndSave(); });
  OnCommandId(ID_APP_EXIT, [this] { OnAppExit(); });
  OnCommandId(ID_HELP_CONTENTS, [this] { OnHelpContents(); });
  OnCommandId(ID_APP_ABOUT, [this] { OnAbout(); });
  OnCommandId(ID_HISTOGRAM, [this] { OnHistogram(); });
}

// wx deletes the window later than its destruction; the work of the destruction is in OnDestroy.
CKMV2Dlg::~CKMV2Dlg() = default;

bool CKMV2Dlg::IsCommandAvailable(UINT id) {
  switch (id) {
    case ID_CHOOSE_SETTINGS_FILE:
      return false;
    default:
      return CKMV2App::IsAppCommandAvailable(id);
  }
}

// ---- Set-up --------------------------------------------------------------------------------

bool CKMV2Dlg::OnInitDialog() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  // What the window does at its creation: it becomes the main window, creates the control panel,
  // and takes the saved place.
  app.mainDlg = this;
  app.app.mainWindow = winplat::ToHwnd(this);
  // A numbered save of a remote capture arms the poll again.
  app.tools.restartRemotePolling = [this] { StartRemotePolling(); };
  controlPanel_ = new CControlPanelDlg(this);
  controlPanel_->CreateFromTemplate(ControlParent());
  // The controls stand where the template puts them, for the template's size: the layout moves
  // them from there to whatever size the window takes, the saved one too.
  lastClientSize_ = ControlParent()->GetClientSize();
  laidOut_ = true;
  RECT& saved = app.app.mainWindowRect;
  if (saved.left > 0 && saved.right > saved.left && saved.bottom > saved.top)
    SetSize(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top);
  else
    MeasureSavedRect();

  app.helpContext = kMainWindowHelpContext;
  accelerators_ = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCELERATORS));
  winplat::SetProgramAccelerators(accelerators_, [](UINT id) {
    if (CKMV2Dlg* main = App().mainDlg) main->SendCommand(static_cast<int>(id));
  });
  UpdateSettingsStatus();
  SetIcons(winplat::LoadIconBundle(nullptr, {IDI_KMV2, nullptr}));
  if (saved.right <= saved.left) MeasureSavedRect();

  AddTab(IDS_TAB_REGION);
  AddTab(IDS_TAB_VIEWFINDER);
  if (auto* tab = dynamic_cast<winplat::TabCtrl*>(GetDlgItem(IDC_TAB))) tab->SetCurSel(1);
  activeTab_ = IDS_TAB_VIEWFINDER;
  ComputeSizeLimits();
  CreateChildren();

  if (auto* areas = dynamic_cast<wxItemContainer*>(GetDlgItem(IDC_CAPTURE_AREA))) {
    for (UINT text : {IDS_AREA_FULL, IDS_AREA_THREE_QUARTERS, IDS_AREA_HALF, IDS_AREA_QUARTER})
      areas->Append(wxString::FromUTF8(winplat::LoadResString(text)));
  }
  captureAreaIndex_ = CaptureAreaIndex(frameViewfinder_->Scale());

  // The zoom and rotate buttons carry pictures; all stay hidden until the focus area is used.
  SetDlgItemBitmap(IDC_ZOOM_IN, winplat::LoadBitmapResource(nullptr, {0, "P"}));
  SetDlgItemBitmap(IDC_ZOOM_OUT, winplat::LoadBitmapResource(nullptr, {0, "M"}));
  SetDlgItemBitmap(IDC_ROTATE, winplat::LoadBitmapResource(nullptr, {0, "ROTATEBTNBITMAP"}));
  ShowFocusButtons(false);
  ShowRotateButton(false);
  CheckDlgButton(IDC_ROTATE, s.RotateImage ? BST_CHECKED : BST_UNCHECKED);
  UpdateFlatFieldMenu();
  DisableCommandsOfMissingWindows();

  // The window always starts expanded.
  s.ShowViewfinder = s.ShowViewfinder ? 0 : 1;
  controlPanel_->OnExpand();
  UpdateData(false);
  SendExposure();
  if (s.ActiveViewfinder)
    viewfinder_->StartPreview();
  else if (s.RemoteCapture)
    StartRemotePolling();
  if (wxWindow* capture = controlPanel_->GetDlgItem(IDC_CAPTURE_ENHANCE)) capture->SetFocus();
  // Size, move and minimise are bound after the set-up: its own sizing and placing is not the
  // user's (a move would be measured as the saved place).
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    if (!IsIconized()) CallAfter([this] { RecalcLayout(); });
  });
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    e.Skip();
    OnMove();
  });
  Bind(wxEVT_ICONIZE, [](wxIconizeEvent& e) {
    e.Skip();
    if (e.IsIconized()) App().LeaveFocusMode();
  });
  if (App().histogramReopen) OnHistogram();
  return true;
}

void CKMV2Dlg::CreateChildren() {
  LayoutViewfinders();
  const wxRect place = GetDlgItemRect(IDC_TAB);
  RECT vf = ToRect(place);
  vf.left += kTabMarginLeft, vf.top += kTabMarginTop, vf.right -= kTabMarginRight, vf.bottom -= kTabMarginBottom;
  viewfinder_ = new CViewfinderWnd(this);
  viewfinder_->Create(ControlParent(), IDC_VIEWFINDER, ToWx(vf));
  frameViewfinder_ = new CFrameViewfinderWnd(this);
  frameViewfinder_->Create(ControlParent(), IDC_FRAME_VIEWFINDER, ToWx(vf));
  frameViewfinder_->Hide();
}

void CKMV2Dlg::AddTab(UINT stringId) {
  if (auto* tab = dynamic_cast<winplat::TabCtrl*>(GetDlgItem(IDC_TAB)))
    tab->InsertItem(tab->GetItemCount() + 1, winplat::LoadResString(stringId), static_cast<LPARAM>(stringId));
}

void CKMV2Dlg::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_CBIndex(dx, IDC_CAPTURE_AREA, captureAreaIndex_);
}

void CKMV2Dlg::DisableCommandsOfMissingWindows() {
  wxMenuBar* bar = GetMenuBar();
  for (UINT id : {ID_SETTINGS, ID_SET_PREFERENCES, ID_HISTOGRAM, ID_CALIBRATE_OBJECTIVE, ID_CALIBRATE_COLOR_TEMP,
                  ID_CALIBRATE_AUTO_EXPOSURE, ID_CALIBRATE_FLAT_FIELD})
    if (!IsCommandAvailable(id)) winplat::EnableMenuItem(bar, static_cast<int>(id), false);
}

void CKMV2Dlg::UpdateFlatFieldMenu() {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return;
  if (flatFieldMenuText_.empty()) flatFieldMenuText_ = winplat::GetMenuItemText(bar, ID_CALIBRATE_FLAT_FIELD);
  const bool has = winplat::HasMenuItem(bar, ID_CALIBRATE_FLAT_FIELD);
  if (RXT_IsKMV2KFamily(App().app.camera.modelType)) {
    if (!has && bar->GetMenuCount() > kToolsMenu)
      winplat::InsertMenuItemBefore(bar->GetMenu(kToolsMenu), ID_CALIBRATE_AUTO_EXPOSURE, ID_CALIBRATE_FLAT_FIELD,
                                    flatFieldMenuText_);
  } else if (has) {
    winplat::DeleteMenuItem(bar, ID_CALIBRATE_FLAT_FIELD);
  }
  bar->Refresh();
}

void CKMV2Dlg::UpdateSettingsStatus() {
  CKMV2App& app = App();
  std::string text;
  switch (app.app.settings.CaptureType) {
    case 1:
      text = winplat::FormatResString(IDS_STATUS_SETTINGS, {app.store.setName});
      break;
    case 2:
      text = winplat::LoadResString(IDS_STATUS_AUTO_BALANCE);
      break;
    default:
      text = winplat::LoadResString(IDS_STATUS_DEFAULTS);
      break;
  }
  SetStatusText(text);
}

void CKMV2Dlg::SetStatusText(const std::string& text) {
  SetDlgItemText(IDC_SETTINGS_STATUS, text);
}

// ---- Layout --------------------------------------------------------------------------------

bool CKMV2Dlg::Expanded() const {
  return App().app.settings.ShowViewfinder != 0;
}

void CKMV2Dlg::MeasureSavedRect() {
  const wxRect r = GetRect();
  App().app.mainWindowRect = {r.x, r.y, r.x + r.width, r.y + r.height};
}

void CKMV2Dlg::OnMove() {
  if (Expanded()) {
    MeasureSavedRect();
    return;
  }
  // Collapsed: the saved rectangle moves with the window, keeping its size, so that the window
  // expands where it stands now.
  const wxPoint now = GetPosition();
  RECT& saved = App().app.mainWindowRect;
  const int dx = now.x - collapsedPlace_.x, dy = now.y - collapsedPlace_.y;
  saved.left += dx, saved.right += dx, saved.top += dy, saved.bottom += dy;
  collapsedPlace_ = now;
}

void CKMV2Dlg::ComputeSizeLimits() {
  const wxSize panel = controlPanel_->GetSize();
  const wxRect separator = GetDlgItemRect(IDC_SEPARATOR);
  const wxRect capture = controlPanel_->GetDlgItemRect(IDC_CAPTURE_SAVE);
  const wxRect tab = GetDlgItemRect(IDC_TAB);
  const int previewWidth = std::max(0, RXT_GetPreviewWidth(App().app.camera.modelType));
  minWidth_ = separator.GetRight() + 1 + panel.x + kEdge;
  minHeight_ = capture.GetBottom() + 1 + kEdge;
  maxWidth_ = static_cast<int>(previewWidth * 2.4 + tab.x + panel.x);
  maxHeight_ = static_cast<int>(GetClientSize().y - tab.height + 482.4);
  maxWidth_ = std::max(maxWidth_, minWidth_);
  maxHeight_ = std::max(maxHeight_, minHeight_);
  ApplySizeLimits();
}

void CKMV2Dlg::ApplySizeLimits() {
  if (!controlPanel_) return;
  // The old maximum goes first: a new minimum may lie above it.
  SetMaxClientSize(wxDefaultSize);
  SetMinClientSize(wxDefaultSize);
  if (Expanded()) {
    SetMinClientSize(wxSize(minWidth_, minHeight_));
    SetMaxClientSize(wxSize(maxWidth_, maxHeight_));
  } else {
    // Collapsed: the control panel alone, as high as the saved rectangle, not resizable.
    const RECT& saved = App().app.mainWindowRect;
    const int frameHeight = GetSize().y - GetClientSize().y;
    const wxSize panel(controlPanel_->GetSize().x, std::max(minHeight_, RectHeight(saved) - frameHeight));
    SetMinClientSize(panel);
    SetMaxClientSize(panel);
  }
}

void CKMV2Dlg::RecalcLayout() {
  if (!controlPanel_ || IsDestroying()) return;
  const wxSize client = ControlParent()->GetClientSize();
  const int panelWidth = controlPanel_->GetSize().x;
  if (Expanded()) {
    MeasureSavedRect();
    controlPanel_->SetSize(client.x - panelWidth, 0, panelWidth, client.y);
    LayoutClient();
  } else {
    controlPanel_->SetSize(0, 0, panelWidth, client.y);
  }
}

void CKMV2Dlg::LayoutClient() {
  const wxSize client = ControlParent()->GetClientSize();
  if (!laidOut_) {
    laidOut_ = true;
    lastClientSize_ = client;
    LayoutViewfinders();
    return;
  }
  bool changed = client != lastClientSize_;
  const int dy = client.y - lastClientSize_.y;
  if (dy != 0) {
    for (int id : kBottomControls)
      if (wxWindow* w = GetDlgItem(id)) w->Move(w->GetPosition().x, w->GetPosition().y + dy);
    if (focusBar_) focusBar_->Move(focusBar_->GetPosition().x, focusBar_->GetPosition().y + dy);
  }
  lastClientSize_ = client;
  const wxSize before = viewfinder_ ? viewfinder_->GetClientSize() : wxSize();
  const RECT focus = viewfinder_ ? viewfinder_->FocusArea() : RECT{};
  LayoutViewfinders();
  if (viewfinder_) {
    const wxSize after = viewfinder_->GetClientSize();
    if (after != before) {
      viewfinder_->SetFocusArea(ScaleFocusArea(focus, before.x, before.y, after.x, after.y));
      changed = true;
    }
  }
  if (changed) {
    ControlParent()->Refresh();
    controlPanel_->Refresh();
  }
}

void CKMV2Dlg::LayoutViewfinders() {
  const CKMV2App& app = App();
  const int model = app.app.camera.modelType;
  const int pw = std::max(1, RXT_GetPreviewWidth(model)), ph = std::max(1, RXT_GetPreviewHeight(model));
  const wxRect tab = GetDlgItemRect(IDC_TAB);
  const wxRect reference = GetDlgItemRect(app.InFocusMode() ? IDC_FOCUS_GROUP : IDC_ROTATE);
  const int panelLeft = controlPanel_ ? controlPanel_->GetPosition().x : ControlParent()->GetClientSize().x;
  RECT area = {tab.x, tab.y, panelLeft - kGap, reference.y - kGap};
  RECT vf = {area.left + kTabMarginLeft, area.top + kTabMarginTop, area.right - kTabMarginRight,
             area.bottom - kTabMarginBottom};
  if (RectEmpty(vf)) return;
  vf = FitToAspect(vf, pw, ph);
  if (viewfinder_) viewfinder_->SetSize(ToWx(vf));
  if (frameViewfinder_) frameViewfinder_->SetSize(ToWx(vf));
  RECT grown = {vf.left - kTabMarginLeft, vf.top - kTabMarginTop, vf.right + kTabMarginRight,
                vf.bottom + kTabMarginBottom};
  if (auto* t = dynamic_cast<winplat::TabCtrl*>(GetDlgItem(IDC_TAB))) {
    // A picture narrowed by the focus tool would cut the tabs' labels: the control stays as wide
    // as its tabs where the area has room.
    if (const int n = t->GetItemCount(); n > 0)
      grown.right = std::max(grown.right, std::min(grown.left + t->GetItemRect(n - 1).GetRight() + 3, area.right));
    t->SetSize(ToWx(grown));
  }
}

void CKMV2Dlg::ToggleExpanded() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  if (Expanded()) {
    // Collapse to the control panel.
    StopRunningPreview();
    MeasureSavedRect();
    s.ShowViewfinder = 0;
    controlPanel_->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
    controlPanel_->EnableDlgItem(IDC_PREVIEW, false);
    for (int id : {IDC_HINT, IDC_SETTINGS_STATUS, IDC_SEPARATOR, IDC_TAB, IDC_CAPTURE_AREA_LABEL, IDC_CAPTURE_AREA})
      ShowDlgItem(id, false);
    viewfinder_->Hide();
    frameViewfinder_->Hide();
    ShowFocusButtons(false);
    ShowRotateButton(false);
    // The window keeps the control panel where it was on the screen, and the saved rectangle's
    // top and bottom: expanded again, it is the saved rectangle, not a size computed back.
    const wxPoint panel = controlPanel_->GetScreenPosition();
    const wxPoint client = ControlParent()->GetScreenPosition();
    const int frameWidth = GetSize().x - GetClientSize().x;
    const RECT& saved = app.app.mainWindowRect;
    ApplySizeLimits();
    // Where the window is put is no move of the user's (the move's message may come at once).
    collapsedPlace_ = wxPoint(GetPosition().x + panel.x - client.x, saved.top);
    SetSize(collapsedPlace_.x, collapsedPlace_.y, controlPanel_->GetSize().x + frameWidth, RectHeight(saved));
    collapsedPlace_ = GetPosition();
  } else {
    s.ShowViewfinder = 1;
    ApplySizeLimits();
    const RECT& saved = app.app.mainWindowRect;
    if (saved.right > saved.left && saved.bottom > saved.top)
      SetSize(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top);
    controlPanel_->EnableDlgItem(IDC_PREVIEW, true);
    ShowDlgItem(IDC_HINT, true);
    ShowDlgItem(IDC_TAB, true);
    // The settings status stays visible on both tabs.
    ShowDlgItem(IDC_SETTINGS_STATUS, true);
    ShowDlgItem(IDC_SEPARATOR, true);
    if (activeTab_ == IDS_TAB_VIEWFINDER) {
      viewfinder_->Show();
    } else {
      frameViewfinder_->Show();
      ShowDlgItem(IDC_CAPTURE_AREA_LABEL, true);
      ShowDlgItem(IDC_CAPTURE_AREA, true);
    }
  }
  RecalcLayout();
}

// ---- Tabs, capture area, zoom and rotate ---------------------------------------------------

void CKMV2Dlg::ShowFocusButtons(bool show) {
  ShowDlgItem(IDC_ZOOM_IN, show);
  ShowDlgItem(IDC_ZOOM_OUT, show);
  if (show) ShowDlgItem(IDC_ROTATE, true);
}

void CKMV2Dlg::ShowRotateButton(bool show) {
  ShowDlgItem(IDC_ROTATE, show);
}

void CKMV2Dlg::ShowHint(bool show) {
  ShowDlgItem(IDC_HINT, show);
}

void CKMV2Dlg::ShowTabControls() {
  ShowDlgItem(IDC_ZOOM_IN, false);
  ShowDlgItem(IDC_ZOOM_OUT, false);
  const bool region = activeTab_ == IDS_TAB_REGION;
  ShowDlgItem(IDC_CAPTURE_AREA_LABEL, region);
  ShowDlgItem(IDC_CAPTURE_AREA, region);
  controlPanel_->ShowDlgItem(IDC_RESIZE_FACTOR, !region && frameViewfinder_->Scale() != 1.0f);
}

void CKMV2Dlg::OnTabChange() {
  auto* tab = dynamic_cast<winplat::TabCtrl*>(GetDlgItem(IDC_TAB));
  if (!tab || tab->GetCurSel() < 0) return;
  activeTab_ = static_cast<UINT>(tab->GetItemData(tab->GetCurSel()));
  ShowTabControls();
  if (activeTab_ == IDS_TAB_VIEWFINDER) {
    viewfinder_->Show();
    ShowDlgItem(IDC_SETTINGS_STATUS, true);
    ShowDlgItem(IDC_SEPARATOR, true);
    frameViewfinder_->StopPreview(1);
    frameViewfinder_->CaptureAreaFromFrame();
    frameViewfinder_->Hide();
    viewfinder_->StartPreview();
    SetDlgItemText(IDC_HINT, winplat::LoadResString(IDS_HINT_VIEWFINDER));
  } else {
    viewfinder_->Hide();
    viewfinder_->StopPreview(1);
    frameViewfinder_->FrameFromCaptureArea();
    frameViewfinder_->StartPreview();
    frameViewfinder_->Show();
    SetDlgItemText(IDC_HINT, winplat::LoadResString(IDS_HINT_REGION));
  }
  EnableHistogramMenu(true);
}

void CKMV2Dlg::OnCaptureAreaChange() {
  UpdateData(true);
  const float scale = CaptureAreaScale(captureAreaIndex_);
  frameViewfinder_->SetZoomFactor(scale);
  controlPanel_->FillImageSizeCombo(scale, 0x8000);
}

void CKMV2Dlg::SetTitleText(const std::string& title) {
  SetTitle(wxString::FromUTF8(title));
}

void CKMV2Dlg::OnZoomIn() {
  SetTitleText("");
  if (!viewfinder_->Zoomed()) viewfinder_->SetZoomFactor(viewfinder_->ZoomFactor());  // the frame is dropped at the tick
  const int factor = viewfinder_->ZoomFactor();
  if (factor < 16) {
    viewfinder_->SetZoomFactor(factor * 2);
    viewfinder_->SetZoomed(true);
    SetTitleText(winplat::FormatResString(IDS_ZOOMING, {std::to_string(factor * 2 * 100)}));
    App().focusTool.ResetPeak();
  } else {
    SetTitleText(winplat::FormatResString(IDS_ZOOMING_MAXIMUM, {std::to_string(1600)}));
  }
}

void CKMV2Dlg::OnZoomOut() {
  const int factor = viewfinder_->ZoomFactor();
  if (factor > 1) {
    // The press that reaches factor 1 still shows the focus area, at 100 %; the next one leaves
    // the zoom and the focus mode.
    viewfinder_->SetZoomFactor(factor / 2);
    viewfinder_->SetZoomed(true);
    SetTitleText(winplat::FormatResString(IDS_ZOOMING, {std::to_string(factor / 2 * 100)}));
    App().focusTool.Reset();
    return;
  }
  // The next tick restarts the full preview and drops the zoomed frame.
  viewfinder_->SetZoomed(false);
  App().LeaveFocusMode();
  SetTitleText(winplat::LoadResString(IDS_PROGRAM_TITLE));
}

void CKMV2Dlg::OnRotate() {
  KmvSettings& s = App().app.settings;
  viewfinder_->CancelFocusSelection();
  const bool region = activeTab_ == IDS_TAB_REGION;
  if (region) frameViewfinder_->CaptureAreaFromFrame();
  s.RotateImage = s.RotateImage ? 0 : 1;
  CheckDlgButton(IDC_ROTATE, s.RotateImage ? BST_CHECKED : BST_UNCHECKED);
  if (region) frameViewfinder_->FrameFromCaptureArea();
}

void CKMV2Dlg::SetHistogramMenuState(bool checked, bool enabled) {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return;
  winplat::CheckMenuItem(bar, ID_HISTOGRAM, checked);
  winplat::EnableMenuItem(bar, ID_HISTOGRAM, checked || enabled);
}

void CKMV2Dlg::EnableHistogramMenu(bool enabled) {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return;
  SetHistogramMenuState(winplat::IsMenuItemChecked(bar, ID_HISTOGRAM), enabled);
}

// ---- Preview and camera use ----------------------------------------------------------------

int CKMV2Dlg::StopRunningPreview() {
  if (viewfinderRunning) {
    viewfinder_->StopPreview(1);
    return 1;
  }
  if (frameViewfinderRunning) {
    frameViewfinder_->StopPreview(1);
    return 2;
  }
  return 0;
}

void CKMV2Dlg::StopPreviewOrPolling(int leaveRemote) {
  if (StopRunningPreview()) return;
  // Each does nothing when no poll runs.
  if (leaveRemote == 0)
    StopRemotePolling(0);
  else if (App().app.settings.RemoteCapture)
    StopRemotePolling(1);
}

void CKMV2Dlg::StartActivePreview() {
  if (activeTab_ == IDS_TAB_REGION) {
    frameViewfinder_->Show();
    frameViewfinder_->StartPreview();
  } else {
    viewfinder_->Show();
    viewfinder_->StartPreview();
  }
}

bool CKMV2Dlg::RestartRunningPreview(const std::function<void()>& change) {
  CPreviewWnd* preview = viewfinderRunning        ? static_cast<CPreviewWnd*>(viewfinder_)
                         : frameViewfinderRunning ? static_cast<CPreviewWnd*>(frameViewfinder_)
                                                  : nullptr;
  if (!preview) return false;
  preview->SetQuiet(true);
  if (change) change();
  preview->StartPreview();
  return true;
}

void CKMV2Dlg::WithPreviewRestarted(const std::function<void()>& change) {
  if (RestartRunningPreview(change)) return;
  if (App().app.settings.RemoteCapture) {
    StopRemotePolling(0);
    change();
    StartRemotePolling();
  } else {
    change();
  }
}

// ---- Commands ------------------------------------------------------------------------------

bool CKMV2Dlg::OnCommand(int id, int code) {
  if (code == BN_CLICKED && !IsCommandAvailable(static_cast<UINT>(id))) return true;  // disabled
  if (TemplateFrame::OnCommand(id, code)) return true;
  return code == BN_CLICKED && App().OnAppCommand(static_cast<UINT>(id));
}

void CKMV2Dlg::OnSysCommand(UINT command) {
  if (command == SC_CLOSE) {
    OnAppExit();  // the close box is Exit
    return;
  }
  TemplateFrame::OnSysCommand(command);
}

void CKMV2Dlg::OnCancel() {
  // Escape closes the data source's camera window; the main window of the program stays.
  if (App().dataSource) OnAppExit();
}

void CKMV2Dlg::OnAppExit() {
  // The data source's window is destroyed by the source when it asks the application to close
  // it: once the command that asked is done (a menu's, whose window must outlive it).
  if (App().dataSource) {
    CallAfter([this] {
      // Nothing when the source has destroyed the window meanwhile.
      DataSourceLink* source = App().dataSource;
      if (source && App().mainDlg == this && !IsDestroying()) source->RequestClose();
    });
    return;
  }
  // A changed picture in an open Enhance window is not lost without a word: the window's own
  // close question comes first, and its Cancel keeps the program running.
  if (CEnhanceDlg* enhance = App().enhanceDlg) {
    enhance->OnClose();
    if (App().enhanceDlg == enhance && !enhance->IsDestroying()) return;
  }
  EndDialog(0);
}

void CKMV2Dlg::OnHelp() {
  App().OnAppCommand(ID_HELP);
}

void CKMV2Dlg::OnHelpContents() {
  CKMV2App& app = App();
  app.helpContext = kContentsHelpContext;
  app.OnAppCommand(ID_HELP_CONTENTS);
  app.helpContext = kMainWindowHelpContext;
}

void CKMV2Dlg::OnSettings() {
  StopRunningPreview();
  CSettingsSetDlg dlg(App().store, this);
  if (dlg.DoModal() != IDOK) return;
  // The dialog's OK made the chosen set current and read it (ReadSettings with 0).
  controlPanel_->LoadFromSettings();
  UpdateSettingsStatus();
}

void CKMV2Dlg::OnHistogram() {
  OpenHistogramWindow(this);
}

void CKMV2Dlg::OnAbout() {
  if (!App().dataSource) {
    CAboutDlg about(this);
    about.DoModal();
    return;
  }
  // The data source's box is modeless: the program's loop is the host's.
  if (about_) {
    about_->Raise();
    about_->SetFocus();
    return;
  }
  auto* box = new CAboutDlg(this);
  about_ = box;
  if (!box->CreateModeless([this, box] {
        if (about_ == box) about_ = nullptr;
      }))
    about_ = nullptr;
}

void CKMV2Dlg::OnRestoreDefaults() {
  CKMV2App& app = App();
  app.store.ResetToDefaults(0);
  controlPanel_->LoadFromSettings();
  SendExposure();
  RestartRunningPreview();
  app.app.settings.CaptureType = 0;
  SetStatusText(winplat::LoadResString(IDS_STATUS_DEFAULTS));
}

void CKMV2Dlg::OnDestroy() {
  CKMV2App& app = App();
  if (about_) about_->CloseModeless();  // the box goes with the window
  // An Enhance window still open goes first, with its zoom viewer and Histogram window: closing,
  // it re-arms the gallery's or the remote trigger's polling, which is stopped below.
  if (app.enhanceDlg) app.enhanceDlg->DestroyWindow();
  if (Expanded()) MeasureSavedRect();
  StopRunningPreview();
  if (IsPolling()) StopRemotePolling(0);
  if (app.app.camera.deviceFound) (void)RXTS_SetControlMode(&app.app.camera, app.savedControlMode);
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  app.tools.restartRemotePolling = nullptr;
  // The gallery ends with its camera steps; the tips window goes with the main window.
  if (app.galleryDlg) app.galleryDlg->DestroyWindow();
  if (app.tipsDlg) app.tipsDlg->DestroyWindow();
  if (viewfinder_) viewfinder_->StopPreview(1);
  if (frameViewfinder_) frameViewfinder_->StopPreview(1);
  // The Histogram window closes with the main window and opens with the next one.
  if (app.histogramDlg) {
    app.histogramDlg->CloseWindow();
    app.histogramReopen = true;
  }
  app.LeaveFocusMode();
  app.focusTool.DestroyBar();
  winplat::SetProgramAccelerators(nullptr, nullptr);
  WinHelpA(winplat::ToHwnd(this), app.helpFile.c_str(), HELP_QUIT, 0);
  app.app.mainWindow = nullptr;
  app.mainDlg = nullptr;
  app.helpContext = savedHelpContext_;
}
