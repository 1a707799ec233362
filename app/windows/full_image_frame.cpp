/*
 * Shows the captured image, processed at full size, in a window of its own that can be fitted,
 * panned and zoomed. Open prepares the picture, then builds the window, and keeps the Enhance
 * window disabled through enhanceHold_ while the viewer is up. Toolbar commands switch between the
 * fit, pan and zoom modes, and the mouse handlers act by those flags. Each size change goes
 * through SetDisplay, which keeps the canvas, the zoom factor and the status text in step. Print,
 * save and transfer are lent to the Enhance window, and every way of closing ends in
 * DestroyWindow.
 */
#include "kmv2/full_image_frame.h"

#include <wx/dc.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "kmv2/enhance_dlg.h"
#include "kmv2/kmv2_app.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/template_host.h"
#include "winplat_wx/toolbar.h"

namespace {

// The window's first place and size (wider where the status texts need it).
constexpr int kLeft = 100, kTop = 100, kWidth = 600, kHeight = 400;
// The room the status bar leaves each side of a pane's text.
constexpr int kStatusTextMargin = 2;

}  // namespace

CFullImageFrame* CFullImageFrame::Open(CEnhanceDlg* enhance) {
  CKMV2App& app = App();
  if (!enhance) return nullptr;
  auto* viewer = new CFullImageFrame(enhance);
  // Held only if it was enabled: a window something else had disabled must not be enabled when the
  // viewer goes. Without the hold, ThroughEnhance refuses its commands.
  if (enhance->IsEnabled()) viewer->enhanceHold_.Disable(enhance);
  viewer->PrepareImage();
  if (!viewer->CreateWindow()) {
    // The viewer goes, and the Enhance window can be used again.
    viewer->enhanceHold_.Release();
    delete viewer;
    AfxMessageBox(winplat::LoadResString(IDS_VIEWER_CREATE_FAILED).c_str(), MB_OK);
    return nullptr;
  }
  // Published only once the window stands, so a failed attempt leaves no pointer to a deleted
  // viewer.
  app.fullImageFrame = viewer;
  viewer->Update();
  return viewer;
}

CFullImageFrame::CFullImageFrame(CEnhanceDlg* enhance) : enhance_(enhance) {
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(winplat::CommandIdFromWx(e.GetId())); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { DestroyWindow(); });
  // The hook sees keys before the focused canvas does, so Escape closes the viewer wherever the
  // focus is. Other keys are skipped on, or the canvas would miss Alt.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE)
      DestroyWindow();
    else
      e.Skip();
  });
}

CFullImageFrame::~CFullImageFrame() {
  RXT_FreeBuffer(image_);
}

void CFullImageFrame::PrepareImage() {
  CKMV2App& app = App();
  RXT_FreeBuffer(image_);
  image_ = nullptr;
  picture_ = wxImage();
  // The adjustments must reach the image processing before ProcessImage runs, or the picture would
  // show older settings.
  enhance_->Adjustments().SendParams(app.imageProcessing, app.app.processing.displayToneLut);
  wxBusyCursor wait;
  const int color = app.app.settings.Color;
  image_ = app.processing.ProcessImage(enhance_->CapturedImage(), 1,
                                       static_cast<PixelFormatCode>(color == 2 || color == 3 ? 264 : 792));
  // A failed conversion leaves an empty picture; Paint then draws only the background, and zoom
  // clicks are ignored.
  if (image_ && winplat::DibToImage(image_, DibTotalBytes(image_), &picture_) != 0) picture_ = wxImage();
}

bool CFullImageFrame::CreateWindow() {
  if (!wxFrame::Create(enhance_, wxID_ANY, wxString::FromUTF8(winplat::LoadResString(IDS_FULL_IMAGE_TITLE)),
                       wxPoint(kLeft, kTop), wxSize(kWidth, kHeight),
                       wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT))
    return false;
  SetIcons(winplat::LoadIconBundle(nullptr, {IDI_KMV2, nullptr}));
  toolbar_ = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  if (!toolbar_ || !winplat::LoadToolBar(toolbar_, nullptr, IDR_FULL_IMAGE_TOOLBAR)) {
    wxFrame::Destroy();
    return false;
  }
  // Transfer is the data source's: the camera application shows it greyed.
  if (!App().dataSource) winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_TRANSFER, TBSTATE_INDETERMINATE);
  CreateStatusBar(2, 0);
  SizeStatusPanes();
  canvas_ = new winplat::ScrollCanvas(this, wxID_ANY);
  canvas_->onPaint = [this](wxDC& dc, const wxRect& visible) { Paint(dc, visible); };
  canvas_->onScroll = [this](int orient, int code, int thumb) { Scroll(orient, code, thumb); };
  canvas_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { MouseDown(e.GetPosition()); });
  canvas_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { MouseMove(e.GetPosition(), e.AltDown()); });
  canvas_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { MouseUp(e.GetPosition()); });
  // The system can take the capture away in mid-drag. The drag ends here, because no button-up may
  // follow.
  canvas_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = 0; });
  canvas_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    // Pressing or releasing Alt changes the zoom direction without a mouse movement. The point is
    // a filler, since MouseMove doesn't use it in zoom mode.
    if (e.GetKeyCode() == WXK_ALT && zoom_) MouseMove(wxPoint(-1, -1), true);
    e.Skip();
  });
  canvas_->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ALT && zoom_) MouseMove(wxPoint(-1, -1), false);
    e.Skip();
  });
  canvas_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    // Fitting waits until the size event has been handled. The viewer may be closed before the
    // queued call runs, hence the check of destroyed_.
    if (fit_) CallAfter([this] {
        if (!destroyed_) Fit();
      });
  });
  SetDisplay(ImageSize());
  ShowZoom();
  winplat::ShowActive(this);
  return true;
}

void CFullImageFrame::SizeStatusPanes() {
  wxStatusBar* bar = GetStatusBar();
  // Measures a text in the bar's own font, with the margin on both sides.
  const auto room = [bar](const wxString& text) { return bar->GetTextExtent(text).x + 2 * kStatusTextMargin; };
  // The first pane: the zoom, and the toolbar's status texts as the pointer passes its buttons.
  int first = room("400 %");
  for (size_t i = 0; i < toolbar_->GetToolsCount(); ++i)
    first = std::max(first, room(toolbar_->GetToolByPos(static_cast<int>(i))->GetLongHelp()));
  // The second: the hints of the pan and zoom modes.
  int second = 0;
  for (UINT id : {IDS_PAN_HINT, IDS_ZOOM_IN_HINT, IDS_ZOOM_IN_STATUS, IDS_ZOOM_OUT_STATUS})
    second = std::max(second, room(wxString::FromUTF8(winplat::LoadResString(id))));
  // A pane's width holds the bar's borders around its field.
  const int widths[] = {-1, second + 2 * bar->GetBorderX()};
  // The second pane is fixed at its widest hint, and the first, at -1, takes what is left.
  bar->SetStatusWidths(2, widths);
  wxRect field;
  // If the first pane came out too narrow, the window grows by the difference: a need of 300
  // against a field of 250 adds 50 pixels.
  if (bar->GetFieldRect(0, field) && field.width < first)
    SetClientSize(GetClientSize().x + first - field.width, GetClientSize().y);
}

void CFullImageFrame::DestroyWindow() {
  // Escape, the close box and a transfer all lead here, and a second call must not release or
  // destroy again.
  if (destroyed_) return;
  destroyed_ = true;
  CKMV2App& app = App();
  if (canvas_ && canvas_->HasCapture()) canvas_->ReleaseMouse();
  // Read before the release, which ends the hold. Enhance is raised only if this viewer was
  // holding it and it is still the application's open window.
  const bool held = enhanceHold_.Holds();
  enhanceHold_.Release();
  if (held && app.enhanceDlg == enhance_ && enhance_ && !enhance_->IsDestroying()) enhance_->Raise();
  if (app.fullImageFrame == this) app.fullImageFrame = nullptr;
  RXT_FreeBuffer(image_);
  // Cleared because the destructor frees image_ too, and the window object outlives this call
  // until wx deletes it.
  image_ = nullptr;
  picture_ = wxImage();
  Destroy();
}

void CFullImageFrame::SetDisplay(const wxSize& size) {
  canvas_->SetDisplaySize(size);
  const int width = ImageSize().x;
  // The factor comes from the size really set, not the one asked for, and is 1 when there is no
  // image width to divide by.
  factor_ = width > 0 ? static_cast<float>(size.x) / static_cast<float>(width) : 1.0f;
  ShowZoom();
}

void CFullImageFrame::ShowZoom() {
  // The percentage is cut, not rounded: a 333 pixel wide image shown 166 wide has a factor of
  // about 0.498 and reads 49 %.
  SetStatusText(std::to_string(static_cast<int>(factor_ * 100.0f)) + " %", 0);
}

void CFullImageFrame::Paint(wxDC& dc, const wxRect& visible) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(200, 200, 200)));
  dc.DrawRectangle(visible);
  if (!picture_.IsOk()) return;
  const wxSize display = canvas_->DisplaySize();
  winplat::DrawScaledPart(dc, picture_, display, visible);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(wxColour(0, 0, 255), 1));
  // One larger than the picture, so the right and bottom lines lie just outside it; the left and
  // top lines cover its first column and row.
  dc.DrawRectangle(0, 0, display.x + 1, display.y + 1);
}

void CFullImageFrame::Fit() {
  ViewSize fitted;
  const wxSize client = canvas_->GetClientSize();
  const wxSize image = ImageSize();
  // Fitting without an image or into a window without room computes nothing.
  if (!FitDisplaySize(client.x, client.y, image.x, image.y, &fitted)) return;
  canvas_->SetScrollPos(wxHORIZONTAL, 0);
  canvas_->SetScrollPos(wxVERTICAL, 0);
  SetDisplay(wxSize(fitted.width, fitted.height));
  // The step follows the fitted factor, so a later zoom click goes on from the size on screen.
  step_ = ZoomStepFromFactor(factor_);
}

void CFullImageFrame::Scroll(int orient, int code, int thumb) {
  const bool horizontal = orient == wxHORIZONTAL;
  const int position = canvas_->ScrollPos(orient);
  // The request is turned into an absolute position from the present position and the scroll
  // maximum of that direction.
  canvas_->SetScrollPos(orient, ScrollRequest(horizontal, code, thumb, position, canvas_->ScrollMax(orient)));
}

void CFullImageFrame::OnCommand(UINT command) {
  switch (command) {
    case ID_VIEWER_FIT:
      // The three modes exclude one another, so each command clears the other flags and resets
      // their buttons by hand.
      fit_ = 1, pan_ = 0, zoom_ = 0;
      Fit();
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_FIT, TBSTATE_CHECKED | TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_PAN, TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_ZOOM, TBSTATE_ENABLED);
      SetModeCursor(0);
      break;
    case ID_VIEWER_ACTUAL_SIZE:
      // Step 0 stands for the image's own size. Pan or zoom mode, if on, stays on.
      fit_ = 0, step_ = 0;
      SetDisplay(ImageSize());
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_FIT, TBSTATE_ENABLED);
      break;
    case ID_VIEWER_PAN:
      pan_ = 1, zoom_ = 0, fit_ = 0;
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_PAN, TBSTATE_CHECKED | TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_FIT, TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_ZOOM, TBSTATE_ENABLED);
      SetStatusText(wxString::FromUTF8(winplat::LoadResString(IDS_PAN_HINT)), 1);
      SetModeCursor(IDC_PAN_CURSOR);
      break;
    case ID_VIEWER_ZOOM:
      zoom_ = 1, pan_ = 0, fit_ = 0, zoomIn_ = 1;
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_ZOOM, TBSTATE_CHECKED | TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_FIT, TBSTATE_ENABLED);
      winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_PAN, TBSTATE_ENABLED);
      SetStatusText(wxString::FromUTF8(winplat::LoadResString(IDS_ZOOM_IN_STATUS)), 1);
      SetModeCursor(IDC_ZOOM_IN_CURSOR);
      break;
    case ID_VIEWER_PRINT:
    case ID_VIEWER_SAVE:
    case ID_VIEWER_TRANSFER:
      ThroughEnhance(command);
      break;
    default:
      break;
  }
}

void CFullImageFrame::ThroughEnhance(UINT command) {
  CKMV2App& app = App();
  // Works only while this viewer holds Enhance. As the hold is released during a command, a second
  // command arriving meanwhile is dropped.
  if (!enhance_ || app.enhanceDlg != enhance_ || !enhanceHold_.Holds()) return;
  enhanceHold_.Release();
  // The two windows change roles: Enhance can work again, and the viewer takes no input until the
  // command is done.
  Disable();
  if (command == ID_VIEWER_TRANSFER) {
    enhance_->TransferImage();
    // Raised here because DestroyWindow raises Enhance only when the hold is still in place, and
    // it was released above.
    enhance_->Raise();
    DestroyWindow();
    return;
  }
  enhance_->Hide();
  if (command == ID_VIEWER_PRINT)
    enhance_->PrintImage();
  else
    (void)enhance_->SaveImage();  // a failed save was shown
  enhance_->Show();
  // Enhance is disabled again before the viewer is enabled, which restores the state
  // ThroughEnhance requires for the next command.
  enhanceHold_.Disable(enhance_);
  Enable();
  Raise();
  // Disabled meanwhile, the viewer lost the keyboard: the picture gets it back, so that Escape
  // and Alt reach the viewer again.
  canvas_->SetFocus();
}

void CFullImageFrame::SetModeCursor(int cursorId) {
  // Called on every mouse movement, so an unchanged cursor is not loaded again.
  if (cursorId == cursorId_) return;
  cursorId_ = cursorId;
  canvas_->SetCursor(cursorId ? winplat::LoadCursorResource(nullptr, {static_cast<UINT>(cursorId), nullptr})
                              : wxNullCursor);
}

void CFullImageFrame::MouseDown(const wxPoint& p) {
  if (pan_) {
    drag_ = p;
    dragging_ = 1;
    // With the mouse captured, the drag goes on when the pointer leaves the canvas.
    if (!canvas_->HasCapture()) canvas_->CaptureMouse();
    return;
  }
  if (!zoom_ || !picture_.IsOk()) return;
  int step = step_;
  // Moves one step in the current direction. At either limit the click returns before anything
  // changes, so fit mode stays on too.
  if (zoomIn_ && step < kZoomStepMax)
    ++step;
  else if (!zoomIn_ && step > kZoomStepMin)
    --step;
  else
    return;
  fit_ = 0;
  winplat::SetToolbarButtonState(toolbar_, ID_VIEWER_FIT, TBSTATE_ENABLED);
  const float old = factor_;
  step_ = step;
  const float factor = ZoomStepFactor(step);
  const wxSize image = ImageSize();
  const wxSize client = canvas_->GetClientSize();
  // Both positions are worked out from the old factor and scroll positions, so this must come
  // before SetDisplay changes them.
  const int x = ZoomClickPosition(factor, old, p.x, canvas_->ScrollPos(wxHORIZONTAL), client.x);
  const int y = ZoomClickPosition(factor, old, p.y, canvas_->ScrollPos(wxVERTICAL), client.y);
  SetDisplay(wxSize(static_cast<int>(factor * static_cast<float>(image.x)),
                    static_cast<int>(factor * static_cast<float>(image.y))));
  // Set after SetDisplay, when the canvas has its new size to scroll in. A negative result leaves
  // that direction alone.
  if (x >= 0) canvas_->SetScrollPos(wxHORIZONTAL, x);
  if (y >= 0) canvas_->SetScrollPos(wxVERTICAL, y);
  canvas_->Refresh(false);
}

void CFullImageFrame::MouseMove(const wxPoint& p, bool alt) {
  if (pan_) {
    SetModeCursor(IDC_PAN_CURSOR);
    if (!dragging_) return;
    const int dx = drag_.x - p.x, dy = drag_.y - p.y;
    // Each movement counts from the last point: from 100 to 90 gives dx 10 and scrolls right by
    // 10, so the picture follows the pointer. Without this line, earlier distances would be added
    // again.
    drag_ = p;
    canvas_->SetScrollPos(wxHORIZONTAL, canvas_->ScrollPos(wxHORIZONTAL) + dx);
    canvas_->SetScrollPos(wxVERTICAL, canvas_->ScrollPos(wxVERTICAL) + dy);
    return;
  }
  if (!zoom_) return;
  zoomIn_ = alt ? 0 : 1;
  SetModeCursor(alt ? IDC_ZOOM_OUT_CURSOR : IDC_ZOOM_IN_CURSOR);
  SetStatusText(wxString::FromUTF8(winplat::LoadResString(alt ? IDS_ZOOM_OUT_STATUS : IDS_ZOOM_IN_HINT)), 1);
}

void CFullImageFrame::MouseUp(const wxPoint&) {
  dragging_ = 0;
  if (canvas_->HasCapture()) canvas_->ReleaseMouse();
}
