/*
 * Runs two live camera previews inside the main dialog: one shows the stored capture area and can
 * zoom and measure focus, the other shows the whole sensor with a movable frame that sets that
 * area. Both share a base that, on a timer, borrows a frame from the camera library, turns it into
 * a bitmap and repaints from that bitmap. Starting prepares the camera before the timer is set;
 * stopping kills the timer before the camera is told to stop. The flag quiet_ lets the preview
 * restart between auto exposure steps without resetting the dialog's controls. The capture area in
 * the settings links the two windows.
 */
#include "kmv2/viewfinder_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>

#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/preview.h"
#include "camera/result.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/histogram_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/image_buffer.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/clock.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"

namespace {

constexpr UINT kViewfinderTimer = 1;
constexpr UINT kFrameViewfinderTimer = 3;
// At 50 ms a tick the preview reads at most 20 frames a second.
constexpr UINT kPreviewPeriodMs = 50;
// The focus area's first size, from its stored corner.
constexpr int kFocusAreaWidth = 60, kFocusAreaHeight = 45;
// Zoomed painting of the earlier models: preview pixels per displayed pixel.
constexpr int kEarlierZoomDivisorX = 2, kEarlierZoomDivisorY = 3;

KmvSettings& Settings() {
  return App().app.settings;
}

CameraHandle* Camera() {
  return &App().app.camera;
}

// The edges are percentages of the full picture: 0, 0, 100, 100 is all of it, as the frame
// viewfinder's start passes.
CaptureArea SettingsArea() {
  const KmvSettings& s = Settings();
  return {s.VFROILeft, s.VFROITop, s.VFROIRight, s.VFROIBottom};
}

// The camera's preview options and region for a start; false after a failure (shown).
bool PrepareCameraPreview(const CaptureArea& region) {
  CKMV2App& app = App();
  const KmvSettings& s = app.app.settings;
  CameraHandle* camera = Camera();
  (void)RXT_SetRemoteCaptureMode(camera, s.RemoteCapture ? 1 : 0);  // the preview reports the trigger
  // Only a failure here or of the start itself ends the preparation with a message. The results of
  // the capture mode, region and tone table calls are dropped, so the preview starts whatever they
  // answer.
  if (const int rc = RXT_SetPreviewOptions(static_cast<uint16_t>(s.ColorViewfinder), 1,
                                           static_cast<uint16_t>(app.store.GetMonoViewfinderChannel() + 1))) {
    ShowErrorMessage(rc);
    return false;
  }
  (void)RXT_SetRoi(camera, static_cast<uint16_t>(region.left), static_cast<uint16_t>(region.top),
                   static_cast<uint16_t>(region.right), static_cast<uint16_t>(region.bottom));
  (void)app.processing.SendToneTable();
  if (const int rc = RXT_StartPreview(camera)) {
    ShowErrorMessage(rc);
    return false;
  }
  return true;
}

// Dark lines at the left and top with light ones at the right and bottom make the picture look
// sunk into the dialog.
void Draw3dEdge(wxDC& dc, const wxRect& r) {
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
  dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetLeft(), r.GetTop());
  dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight(), r.GetTop());
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT)));
  dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom());
  dc.DrawLine(r.GetRight(), r.GetBottom(), r.GetLeft(), r.GetBottom());
}

}  // namespace

CRoiTracker::CRoiTracker() {
  m_nStyle = solidLine | hatchedBorder | resizeInside;
}

void CRoiTracker::SetBoundsAndSize(const RECT& bounds, int width, int height) {
  SetBounds(bounds);
  SetFixedWidth(width);
  SetFixedHeight(height);
}

// A peak found so far belongs to the area's old place, so in focus mode each adjustment of the
// rectangle starts the peak afresh before the base class applies its limits.
void CRoiTracker::AdjustRect(int handle, RECT* rect) {
  if (App().InFocusMode()) App().focusTool.ResetPeak();
  BoundedTracker::AdjustRect(handle, rect);
}

// ---- What both viewfinders share ------------------------------------------------------------

void CPreviewWnd::SetCursorForHit(int hit, bool middleMoves) {
  wxStockCursor cursor = wxCURSOR_ARROW;
  switch (hit) {
    case 0:
    case 2:
      cursor = wxCURSOR_SIZENWSE;
      break;
    case 1:
    case 3:
      cursor = wxCURSOR_SIZENESW;
      break;
    case 4:
    case 6:
      cursor = wxCURSOR_SIZENS;
      break;
    case 5:
    case 7:
      cursor = wxCURSOR_SIZEWE;
      break;
    case 8:
      cursor = middleMoves ? wxCURSOR_SIZING : wxCURSOR_CROSS;
      break;
    default:
      break;
  }
  SetCursor(wxCursor(cursor));
}

// This makes only the C++ object; the window itself comes from Create. Timer calls with another id
// are ignored.
CPreviewWnd::CPreviewWnd(CKMV2Dlg* main, UINT timerId)
    : main_(main), timerId_(timerId), timers_([this](UINT id) {
        if (id == timerId_) OnTick();
      }) {
  Bind(wxEVT_PAINT, &CPreviewWnd::OnPaint, this);
}

CPreviewWnd::~CPreviewWnd() {
  timers_.KillAll();
  FreeReference();
}

bool CPreviewWnd::Create(wxWindow* parent, int id, const wxRect& rect) {
  // wxAutoBufferedPaintDC in OnPaint needs this background style, and it has to be set before the
  // window is created.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  return wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
}

// Leaves one pixel on each side for the edge: a client of 200 x 150 gives {1, 1, 199, 149}, a
// picture of 198 x 148. For a client too small the maximum keeps right and bottom at 1, so the
// size becomes 0 and never negative.
RECT CPreviewWnd::DisplayRect() const {
  const wxSize c = GetClientSize();
  return {1, 1, std::max(1, c.x - 1), std::max(1, c.y - 1)};
}

// reference_ is a duplicate this class owns, whereas current_ is only borrowed and is not freed
// here. The null afterwards prevents a second free and makes MakePicture go back to current_.
void CPreviewWnd::FreeReference() {
  RXT_FreeBuffer(reference_);
  reference_ = nullptr;
}

// Flipping and mirroring together turn the picture by 180 degrees. Both work on the frame in
// place, so this may run only once for each frame read; a second call would turn it back.
void CPreviewWnd::RotateFrame() {
  if (!current_ || !Settings().RotateImage) return;
  (void)RXT_FlipDib(current_);
  (void)RXT_MirrorDib(current_);
}

// The callback gets the size of the converted frame and answers the size wanted. A target with a
// zero or negative side leaves the picture at its own size, since Rescale needs positive ones.
// False means no frame or a failed conversion.
bool PreviewPicture(const CameraImage* frame, const std::function<wxSize(int, int)>& size, wxImage* picture) {
  if (!frame || winplat::DibToImage(frame, DibTotalBytes(frame), picture) != 0) return false;
  const wxSize target = size(picture->GetWidth(), picture->GetHeight());
  // Nearest pixels, as the system's stretch with COLORONCOLOR.
  if (target.x > 0 && target.y > 0 && target != picture->GetSize())
    picture->Rescale(target.x, target.y, wxIMAGE_QUALITY_NEAREST);
  return true;
}

// The reference goes before the live frame, which is how a run of auto exposure shows the step
// before. The bitmap is a copy, so painting doesn't depend on the frame buffer. Without a usable
// frame the bitmap is left invalid, and OnPaint then draws only the empty panel.
void CPreviewWnd::MakePicture() {
  wxImage image;
  if (!PreviewPicture(
          reference_ ? reference_ : current_, [this](int w, int h) { return PictureSize(w, h); }, &image)) {
    picture_ = wxBitmap();
    return;
  }
  picture_ = wxBitmap(image);
}

wxSize CPreviewWnd::PictureSize(int, int) const {
  const RECT d = DisplayRect();
  return wxSize(RectWidth(d), RectHeight(d));
}

// Refresh never erases here, to avoid flicker; the wish to erase is kept for OnPaint instead. The
// latest call before a paint decides.
void CPreviewWnd::Repaint(bool erase) {
  eraseNext_ = erase;
  Refresh(false);
}

void CPreviewWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect client(wxPoint(0, 0), GetClientSize());
  if (!picture_.IsOk()) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(client);
    Draw3dEdge(dc, client);
    return;
  }
  const RECT d = DisplayRect();
  // The background is filled also without a request when the picture leaves part of the area
  // uncovered, as a small zoomed one does.
  if (eraseNext_ || picture_.GetWidth() < RectWidth(d) || picture_.GetHeight() < RectHeight(d)) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(client);
  }
  eraseNext_ = false;
  // A smaller picture is centred: 100 pixels in a width of 198 start at 1 + 49 = 50. For a larger
  // one the difference is negative and the maximum pins it to the top left, so its right and
  // bottom are cut. The edge is drawn after the bitmap so that such a picture can't cover it.
  const int x = d.left + std::max(0, (RectWidth(d) - picture_.GetWidth()) / 2);
  const int y = d.top + std::max(0, (RectHeight(d) - picture_.GetHeight()) / 2);
  dc.DrawBitmap(picture_, x, y);
  Draw3dEdge(dc, client);
  PaintOverlay(dc);
}

bool CPreviewWnd::EndAtTimeout(bool clearQuiet) {
  if (!PreviewTimedOut(GetTickCount(), startTime_, Settings().ViewFinderTimeout)) return false;
  // A quiet stop returns before it resets the buttons and the hint, so a caller that wants the
  // full stop clears the flag first.
  if (clearQuiet) quiet_ = false;
  StopPreview(1);
  // The camera's remote trigger works on without the preview.
  main_->RearmRemotePolling();
  return true;
}

// A failed read with this one code is the camera's trigger and no error. The preview is stopped
// before the main dialog handles the shot, and true tells the caller to end its tick.
bool CPreviewWnd::TakeRemoteShot(int result) {
  if (result != RXTSENSEERR_REMOTETRIGGER) return false;
  StopPreview(1);
  main_->OnRemoteShot();
  return true;
}

// The brightness is asked for only while a search runs or a new target is awaited; otherwise level
// stays -1. A null current_ means no frame, with the reason in result.
void CPreviewWnd::ReadFrame(int* level, int* result) {
  const bool wantBrightness = CImageTools::AutoExposureRunning() || App().autoExposureTarget;
  *level = -1;
  *result = 0;
  current_ = RXT_GetPreviewFrame(Camera(), wantBrightness ? level : nullptr, result);
}

// The histogram gets the borrowed frame and no copy, which is why StopPreview sets the pointer
// back to null. The request for a target is cleared once served, so a single frame sets it.
void CPreviewWnd::TakeFrameFigures(int level) {
  CKMV2App& app = App();
  app.histogramImage = current_;
  if (app.histogramDlg) app.histogramDlg->RefreshHistogram();
  if (app.autoExposureTarget) {
    app.app.settings.AutoExpTarget = level;
    app.store.WriteAutoExpTarget();
    app.autoExposureTarget = false;
  }
}

// One step of the search: show the step before, choose the next shutter index from this frame's
// brightness, send it and restart the preview. Returns false when the search has failed and the
// preview is stopped. quietRestart tells whether the restart leaves the dialog's controls alone.
bool CPreviewWnd::AutoExposureTick(int brightness, bool quietRestart) {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  // The picture: the frame of the step before (this frame at the first step).
  MakePicture();
  Repaint(false);
  const int index = app.tools.AutoExposureStep(brightness, s.ShutterSpeedIdx);
  // The old reference was needed for the picture above and can go only now. The new one has to be
  // a duplicate, because current_ is replaced at the next read.
  FreeReference();
  reference_ = app.tools.DuplicateImage(current_);
  quiet_ = true;
  s.ShutterSpeedIdx = index;
  CControlPanelDlg* panel = main_->ControlPanel();
  panel->SetSliderIndex(index);
  panel->ShowExposureTime(index);
  main_->SendExposure();
  // The result is asked for only once the search has ended. Zero covers both a search still
  // running and one that succeeded; the sign of a failure picks the message, above zero for too
  // bright.
  const int result = CImageTools::AutoExposureRunning() ? 0 : app.tools.AutoExposureResult();
  if (result != 0) {
    // The search gave up: the user changes the camera's exposure dial.
    StopPreview(1);
    const std::string text =
        winplat::LoadResString(result > 0 ? IDS_AUTO_EXPOSURE_TOO_BRIGHT : IDS_AUTO_EXPOSURE_TOO_DARK);
    MessageBoxA(winplat::ToHwnd(this), text.c_str(), ProgramTitle().c_str(), MB_OK);
    return false;
  }
  if (!quietRestart) quiet_ = false;
  StartPreview();
  quiet_ = false;
  return true;
}

// ---- The viewfinder -------------------------------------------------------------------------

CViewfinderWnd::CViewfinderWnd(CKMV2Dlg* main) : CPreviewWnd(main, kViewfinderTimer) {
  const KmvSettings& s = Settings();
  tracker_.m_rect = {s.AnalysisLeft, s.AnalysisTop, s.AnalysisLeft + kFocusAreaWidth, s.AnalysisTop + kFocusAreaHeight};
  Bind(wxEVT_SIZE, &CViewfinderWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetPosition()); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { LeftUp(); });
  Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { RightDown(); });
  // Destroy events of child windows reach this handler too, hence the check of the object. The
  // timer and camera are stopped directly, since StopPreview would also work on the main dialog's
  // controls.
  Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    e.Skip();
    if (e.GetEventObject() != this || !IsRunning()) return;
    timers_.Kill(timerId_);
    (void)RXT_StopPreview(Camera());
  });
}

CViewfinderWnd::~CViewfinderWnd() = default;

const RECT& CViewfinderWnd::FocusArea() const {
  return tracker_.m_rect;
}

void CViewfinderWnd::SetFocusArea(const RECT& area) {
  tracker_.m_rect = area;
}

// The focus area is about a seventh of the client on each side, cut to whole pixels: 350 x 280
// gives 49 x 39. A client not yet laid out, one pixel wide or less, is passed over so that the
// tracker doesn't collapse.
void CViewfinderWnd::FitTrackerToClient() {
  const wxSize c = GetClientSize();
  if (c.x <= 1) return;
  tracker_.SetBoundsAndSize({1, 1, c.x - 2, c.y - 2}, static_cast<int>(c.x * 0.142857),
                            static_cast<int>(c.y * 0.142857));
}

void CViewfinderWnd::OnSize(wxSizeEvent& e) {
  e.Skip();
  FitTrackerToClient();
  MakePicture();
}

void CViewfinderWnd::StartPreview() {
  CKMV2App& app = App();
  if (!PrepareCameraPreview(SettingsArea())) return;
  startTime_ = GetTickCount();
  main_->viewfinderRunning = true;
  if (!quiet_) {
    main_->ShowHint(true);
    main_->ShowRotateButton(true);
    main_->ControlPanel()->CheckDlgButton(IDC_PREVIEW, BST_CHECKED);
    main_->EnableHistogramMenu(true);
  }
  if (app.InFocusMode()) app.focusTool.Reset();
  if (main_->IsPolling()) main_->StopRemotePolling(0);
  // A first start sets quiet_ until the next tick clears it; a restart with the timer running
  // keeps timer and flag as they are.
  if (!IsRunning()) {
    quiet_ = true;
    timers_.Set(timerId_, kPreviewPeriodMs);
  }
}

// With stopCamera 0 only the window's side stops, and the camera and its last frame stay. A quiet
// stop ends halfway: it keeps the controls, the focus mode, the reference and the picture on
// display.
void CViewfinderWnd::StopPreview(int stopCamera) {
  CKMV2App& app = App();
  timers_.Kill(timerId_);
  if (stopCamera) {
    if (const int rc = RXT_StopPreview(Camera())) ShowErrorMessage(rc);
    ForgetFrame();
  }
  startTime_ = 0;
  measuring_ = false;
  zoomed_ = false;
  main_->viewfinderRunning = false;
  app.histogramImage = nullptr;
  if (quiet_) return;
  main_->SetTitle(wxString::FromUTF8(winplat::LoadResString(IDS_PROGRAM_TITLE)));
  main_->ControlPanel()->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
  main_->ShowRotateButton(false);
  main_->ShowHint(false);
  main_->EnableHistogramMenu(false);
  app.LeaveFocusMode();
  ResetFocusSelection();
  FreeReference();
  MakePicture();
  Repaint(true);
}

void CViewfinderWnd::ResetFocusSelection() {
  main_->ShowFocusButtons(false);
  main_->UpdateSettingsStatus();
  main_->SetTitle(wxString::FromUTF8(winplat::LoadResString(IDS_PROGRAM_TITLE)));
  zoomFactor_ = 1;
  zoomed_ = false;
}

// Ignored while zoomed, where the focus area is what the camera is sending.
void CViewfinderWnd::CancelFocusSelection() {
  if (zoomed_) return;
  measuring_ = false;
  ResetFocusSelection();
  App().LeaveFocusMode();
  Repaint(false);
}

void CViewfinderWnd::OnTick() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  if (EndAtTimeout(false)) return;
  quiet_ = false;
  // Comparing with the last tick's value switches the camera once for each change of zoom. The
  // switch uses up the tick, and the following one reads the first frame of the new mode.
  if (!zoomed_ && lastZoomed_) {
    // Zoom ended: the full preview again.
    lastZoomed_ = false;
    StopPreview(1);
    StartPreview();
    if (app.InFocusMode()) {
      app.EnterFocusMode();
      app.focusTool.ResetPeak();
    }
    return;
  }
  if (zoomed_ && !lastZoomed_) {
    // Zoom started: the camera sends the part of the preview under the focus area.
    lastZoomed_ = true;
    const int model = app.app.camera.modelType;
    const wxSize c = GetClientSize();
    PreviewWindow w{};
    if (ComputeZoomWindow(FocusArea(), {0, 0, c.x, c.y}, RXT_GetPreviewWidth(model), RXT_GetPreviewHeight(model),
                          SettingsArea(), s.RotateImage != 0, main_->FrameViewfinder()->Scale(), &w)) {
      (void)RXT_SetPreviewWindow(Camera(), static_cast<uint16_t>(w.left), static_cast<uint16_t>(w.top),
                                 static_cast<uint16_t>(w.width), static_cast<uint16_t>(w.height));
      zoomWindow_ = w;
    }
    if (const int rc = RXT_StartPreview(Camera())) ShowErrorMessage(rc);
    // The full preview's frame would otherwise be scaled as if it were the zoom window until a new
    // one arrives.
    ForgetFrame();
    MakePicture();
    Repaint(true);
    return;
  }
  // A new factor changes the picture's size, so the old picture is erased; unlike a zoom switch,
  // the tick goes on and reads a frame.
  if (zoomFactor_ != lastFactor_) {
    lastFactor_ = zoomFactor_;
    ForgetFrame();
    MakePicture();
    Repaint(true);
  }
  lastZoomed_ = zoomed_;
  lastFactor_ = zoomFactor_;

  int level, result;
  ReadFrame(&level, &result);
  TakeFrameFigures(level);
  // Outside a search a leftover reference would hide the live frame, as MakePicture prefers it.
  if (!CImageTools::AutoExposureRunning()) FreeReference();
  if (!current_) {
    if (TakeRemoteShot(result)) return;
    // The message is that of the failed read, whatever stopping the preview answers.
    const KeptErrorMessage failure(result);
    StopPreview(1);
    failure.Show();
    return;
  }
  RotateFrame();
  if (CImageTools::AutoExposureRunning()) {
    (void)AutoExposureTick(level, true);  // a run that ended has stopped the preview
    return;
  }
  if (measuring_ && app.InFocusMode()) {
    // A zoomed frame holds just the focus area, so all of it is measured; otherwise only the part
    // under the tracker.
    if (zoomed_)
      app.focusTool.MeasureFrame();
    else
      app.focusTool.MeasureRegion();
  }
  MakePicture();
  Repaint(false);
}

wxSize CViewfinderWnd::PictureSize(int width, int height) const {
  if (!zoomed_) return CPreviewWnd::PictureSize(width, height);
  // Zoomed: the camera's window at one sensor pixel per preview pixel, shown at the zoom factor
  // of the viewfinder's scale. A grey window of the newest models comes at every second sensor
  // pixel: its pixels count as many sensor pixels as they hold, so that grey and colour show the
  // area alike.
  const int model = App().app.camera.modelType;
  const int dx = RXT_IsKMV2KFamily(model) ? RXT_GetPreviewScale(model) : kEarlierZoomDivisorX;
  const int dy = RXT_IsKMV2KFamily(model) ? RXT_GetPreviewScale(model) : kEarlierZoomDivisorY;
  const RxtPreviewState& camera = RXT_PreviewState();
  // Sensor pixels per received pixel, rounded to the nearest and at least 1; no pixels also give
  // 1, which avoids dividing by zero. A window of 240 sensor pixels that arrives as 120 gives (240
  // + 60) / 120 = 2.
  const auto step = [](int sensor, int pixels) { return pixels > 0 ? std::max(1, (sensor + pixels / 2) / pixels) : 1; };
  const int sx = camera.zoom ? step(camera.zoomWidth, width) : 1;
  const int sy = camera.zoom ? step(camera.zoomHeight, height) : 1;
  // With factor 4 and dx 4, those 120 pixels show as 4 * 120 * 2 / 4 = 240, as wide as 240 pixels
  // at step 1. Dividing last keeps the loss from whole numbers below one pixel.
  return wxSize(zoomFactor_ * width * sx / dx, zoomFactor_ * height * sy / dy);
}

void CViewfinderWnd::PaintOverlay(wxDC& dc) {
  if (measuring_ && !zoomed_) tracker_.Draw(dc);
}

void CViewfinderWnd::LeftDown(const wxPoint& point) {
  CKMV2App& app = App();
  if (zoomed_) return;
  // Focus mode is entered before the drag so that CRoiTracker::AdjustRect already resets the peak
  // during it.
  if (main_->viewfinderRunning) app.EnterFocusMode();
  SetCursorForHit(tracker_.HitTest(point), false);
  if (tracker_.Track(this, point)) {
    measuring_ = true;
    main_->ShowFocusButtons(true);
    if (app.InFocusMode()) {
      app.focusTool.Reset();
      app.focusTool.MeasureRegion();
    }
  }
  SetCursor(wxNullCursor);
  Repaint(false);
}

// Measuring starts here even when the press didn't change the area, so a plain click is enough.
// Without a frame there is nothing to measure and it is switched off.
void CViewfinderWnd::LeftUp() {
  CKMV2App& app = App();
  if (zoomed_) return;
  if (!current_) {
    measuring_ = false;
    return;
  }
  measuring_ = true;
  if (app.InFocusMode()) app.focusTool.Reset();
  main_->ShowFocusButtons(true);
  main_->SetStatusText(winplat::LoadResString(IDS_FOCUS_STATUS));
  Repaint(false);
}

void CViewfinderWnd::RightDown() {
  CancelFocusSelection();
}

// ---- The frame viewfinder -------------------------------------------------------------------

CFrameViewfinderWnd::CFrameViewfinderWnd(CKMV2Dlg* main) : CPreviewWnd(main, kFrameViewfinderTimer) {
  const KmvSettings& s = Settings();
  // The region's width as a fraction of the full picture: 25 to 75 gives 0.5. The same scale
  // serves the height in SetTrackerSize.
  scale_ = static_cast<float>(s.VFROIRight - s.VFROILeft) * 0.01f;
  Bind(wxEVT_SIZE, &CFrameViewfinderWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetPosition()); });
  Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    e.Skip();
    if (e.GetEventObject() == this && IsRunning()) StopPreview(1);
  });
}

CFrameViewfinderWnd::~CFrameViewfinderWnd() = default;

const RECT& CFrameViewfinderWnd::Frame() const {
  return tracker_.m_rect;
}

RECT CFrameViewfinderWnd::PictureRect() const {
  const wxSize c = GetClientSize();
  return {border_, border_, c.x - border_, c.y - border_};
}

void CFrameViewfinderWnd::SetTrackerSize() {
  const wxSize c = GetClientSize();
  tracker_.SetBoundsAndSize(PictureRect(), static_cast<int>(c.x * scale_), static_cast<int>(c.y * scale_));
}

// Resizing goes from the stored percentages to the frame and never back, so rounding to window
// pixels can't shift the stored area.
void CFrameViewfinderWnd::OnSize(wxSizeEvent& e) {
  e.Skip();
  SetTrackerSize();
  FrameFromCaptureArea();
  MakePicture();
  Repaint(true);
}

void CFrameViewfinderWnd::FrameFromCaptureArea() {
  // The leading :: picks the free function; without it the name would mean this member.
  tracker_.m_rect = ::FrameFromCaptureArea(PictureRect(), SettingsArea(), Settings().RotateImage != 0);
  Repaint(false);
}

void CFrameViewfinderWnd::CaptureAreaFromFrame() {
  const CaptureArea a = ::CaptureAreaFromFrame(Frame(), PictureRect(), scale_, Settings().RotateImage != 0);
  KmvSettings& s = Settings();
  s.VFROILeft = a.left, s.VFROITop = a.top, s.VFROIRight = a.right, s.VFROIBottom = a.bottom;
}

// Here the frame leads: it takes its new size first, and the capture area is then derived from it.
// In the other order the settings would keep the area of the old scale.
void CFrameViewfinderWnd::SetZoomFactor(float scale) {
  scale_ = scale;
  SetTrackerSize();
  CaptureAreaFromFrame();
  Repaint(false);
}

void CFrameViewfinderWnd::StartPreview() {
  main_->StopRemotePolling(0);
  // The whole picture is requested whatever the stored area, because the tracker marks that area
  // within it.
  if (!PrepareCameraPreview({0, 0, 100, 100})) return;
  if (!IsRunning()) timers_.Set(timerId_, kPreviewPeriodMs);
  main_->frameViewfinderRunning = true;
  // Every start, a quiet one too, counts the timeout from now, as the viewfinder does.
  startTime_ = GetTickCount();
  if (!quiet_) {
    main_->ShowHint(true);
    main_->ControlPanel()->CheckDlgButton(IDC_PREVIEW, BST_CHECKED);
    main_->ShowRotateButton(true);
    main_->EnableHistogramMenu(true);
  }
}

void CFrameViewfinderWnd::StopPreview(int stopCamera) {
  timers_.Kill(timerId_);
  startTime_ = 0;
  if (stopCamera) {
    if (const int rc = RXT_StopPreview(Camera())) ShowErrorMessage(rc);
    ForgetFrame();
  }
  // The window's destroy handler also calls this, so the main dialog's panel may be missing; the
  // timer and camera are already stopped by then.
  if (!main_ || !main_->ControlPanel()) return;
  main_->frameViewfinderRunning = false;
  App().histogramImage = nullptr;
  if (quiet_) return;
  CControlPanelDlg* panel = main_->ControlPanel();
  panel->EnableDlgItem(IDC_PREVIEW, true);
  panel->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
  panel->EnableDlgItem(IDC_COLOR_PREVIEW, true);
  main_->ShowRotateButton(false);
  main_->ShowHint(false);
  main_->EnableHistogramMenu(false);
  FreeReference();
  MakePicture();
  Repaint(true);
}

void CFrameViewfinderWnd::OnTick() {
  if (EndAtTimeout(true)) return;
  quiet_ = false;
  int level, result;
  ReadFrame(&level, &result);
  if (current_) {
    RotateFrame();
    TakeFrameFigures(level);
    if (CImageTools::AutoExposureRunning()) {
      (void)AutoExposureTick(level, false);  // a run that ended has stopped the preview
      return;
    }
    // Once no search runs, the reference is dropped so that the picture made below is the live
    // frame.
    FreeReference();
  } else if (TakeRemoteShot(result)) {
    return;
  }
  // Any other failure of a read is passed over: the next tick reads again.
  MakePicture();
  Repaint(false);
}

void CFrameViewfinderWnd::PaintOverlay(wxDC& dc) {
  tracker_.Draw(dc);
}

// Only a drag that Track reports as true rewrites the stored area. The running preview needs no
// restart, as it shows the full picture anyway; the other viewfinder reads the new area at its
// next start.
void CFrameViewfinderWnd::LeftDown(const wxPoint& point) {
  SetCursorForHit(tracker_.HitTest(point), true);
  if (tracker_.Track(this, point)) CaptureAreaFromFrame();
  SetCursor(wxNullCursor);
  Repaint(false);
}
