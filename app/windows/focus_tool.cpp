/*
 * Turns the viewfinder's current frame into a focus figure and shows it as two numbers and a bar
 * with a peak mark. A measurement runs from MeasureRegion or MeasureFrame into Update, which feeds
 * the series, writes the texts and hands range and value to the bar. The bar is looked up through
 * the main window on each use, so calls made without a window or a bar do nothing. Show makes or
 * reuses the bar, Hide keeps it for the next time, and DestroyBar removes it.
 */
#include "kmv2/focus_tool.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "kmv2/image_buffer.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "resource.h"

namespace {

// The controls of the focus tool in the main window, in the order they are shown and hidden.
constexpr int kToolControls[] = {IDC_FOCUS_GROUP, IDC_FOCUS_CURRENT_LABEL, IDC_FOCUS_CURRENT_VALUE,
                                 IDC_FOCUS_MAXIMUM_LABEL, IDC_FOCUS_MAXIMUM_VALUE};

wxColour Colour(wxSystemColour c) {
  return wxSystemSettings::GetColour(c);
}

// The right and bottom edges are exclusive, so {10, 5, 30, 25} becomes a 20 by 20 rectangle at
// (10, 5).
wxRect ToWx(const RECT& r) {
  return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

// ---- The bar ------------------------------------------------------------------------------

CFocusBarWnd::CFocusBarWnd() {
  Bind(wxEVT_PAINT, &CFocusBarWnd::OnPaint, this);
}

bool CFocusBarWnd::Create(wxWindow* parent, const wxRect& rect, int id) {
  // wxAutoBufferedPaintDC needs this style: OnPaint covers the whole client area itself, and wx
  // must not erase it first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // wx takes window ids below 32767 only: a larger one (the bar's) is kept out of wx's way.
  const int wxId = id > 0 && id < 32767 ? id : wxID_ANY;
  return wxWindow::Create(parent, wxId, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE, "EnhProgressBar");
}

void CFocusBarWnd::SetValue(int value) {
  const bool changed = value != value_;
  value_ = value;
  // The peak rises with the value and never falls here; only ResetPeak lowers it.
  peak_ = std::max(peak_, value);
  if (changed) Refresh();
}

void CFocusBarWnd::SetTicks(int count) {
  // A negative count keeps the old one. No repaint is asked for, so a new count shows with the
  // next paint.
  if (count >= 0) ticks_ = count;
}

void CFocusBarWnd::SetRange(int minimum, int maximum) {
  const bool changed = minimum != min_ || maximum != max_;
  min_ = minimum;
  max_ = maximum;
  if (changed) Refresh();
}

void CFocusBarWnd::ResetPeak() {
  // The peak restarts from zero, not from the present value; the next SetValue lifts it again,
  // even with an unchanged value.
  peak_ = 0;
  Refresh();
}

void CFocusBarWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const RECT c = {0, 0, size.x, size.y};
  if (size.x == 0 && size.y == 0) return;
  const FocusBarParts parts = LayoutFocusBar(c, min_, max_, value_, peak_);
  dc.SetPen(*wxTRANSPARENT_PEN);
  if (parts.drawCurrent) {
    // The colour of an active window's title bar where that is a strong colour; GTK themes give
    // title bars the window's own grey, so the selection colour takes its place.
    dc.SetBrush(wxBrush(Colour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(ToWx(parts.current));
  }
  if (parts.drawPeak) {
    dc.SetBrush(wxBrush(wxColour(255, 0, 0)));
    dc.DrawRectangle(ToWx(parts.peak));
  }
  dc.SetBrush(wxBrush(Colour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(ToWx(parts.rest));
  // The ticks come last and in the face colour, so they cut gaps into the coloured parts already
  // drawn.
  dc.SetPen(wxPen(Colour(wxSYS_COLOUR_BTNFACE), 2));
  for (int i = 0; i < ticks_; ++i) {
    const int x = FocusBarTickX(i, ticks_, c.right);
    if (x > c.right - 1) break;
    dc.DrawLine(x, c.top, x, c.bottom);
  }
}

// ---- The tool -----------------------------------------------------------------------------

int CFocusTool::Show() {
  CKMV2Dlg* main = App().mainDlg;
  if (!main) return 0;
  if (CViewfinderWnd* viewfinder = main->Viewfinder()) viewfinder->FitTrackerToClient();
  wxRect place = main->GetDlgItemRect(IDC_FOCUS_BAR_PLACE);
  // The bar takes the middle of its place: a height of 20 gives a fifth of 4, so it starts 4 lower
  // and is 12 high.
  const int fifth = place.height / 5;
  place.y += fifth;
  place.height -= 2 * fifth;
  CFocusBarWnd* bar = main->FocusBar();
  if (!bar) {
    bar = new CFocusBarWnd;
    bar->Create(main->ControlParent(), place, IDC_FOCUS_BAR);
    main->SetFocusBar(bar);
  } else {
    bar->SetSize(place);
  }
  bar->Show();
  // Reset does nothing unless the tool is active, so the bar's range, value and ticks are set
  // separately below.
  Reset();
  SetRange(0, 765);
  SetValue(0);
  SetTicks(0);
  if (main->viewfinderRunning && main->Viewfinder()) main->Viewfinder()->SetMeasuring(true);
  for (int id : kToolControls) {
    wxWindow* w = main->GetDlgItem(id);
    // A missing control ends the call with 0, but the bar and the controls before it stay shown.
    if (!w) return 0;
    w->Show();
  }
  return 1;
}

void CFocusTool::Hide() {
  // Cleared before anything else, so that measuring and reset calls return at once even when there
  // is no main window.
  active = 0;
  CKMV2Dlg* main = App().mainDlg;
  if (!main) return;
  if (CFocusBarWnd* bar = main->FocusBar()) bar->Hide();
  if (main->viewfinderRunning && main->Viewfinder()) main->Viewfinder()->SetMeasuring(false);
  for (int id : kToolControls) {
    wxWindow* w = main->GetDlgItem(id);
    if (!w) return;
    w->Hide();
  }
}

void CFocusTool::DestroyBar() {
  CKMV2Dlg* main = App().mainDlg;
  if (!main || !main->FocusBar()) return;
  main->FocusBar()->Destroy();
  // Destroy ends the window's life, so the main window must forget the pointer; the next Show then
  // makes a new bar.
  main->SetFocusBar(nullptr);
}

void CFocusTool::Reset() {
  if (!active) return;
  series_.Reset();
  SetValue(0);
  CKMV2Dlg* main = App().mainDlg;
  if (main && main->FocusBar()) main->FocusBar()->ResetPeak();
}

// Drops the bar's peak mark only; the series, and with it the maximum shown as text, stays.
void CFocusTool::ResetPeak() {
  CKMV2Dlg* main = App().mainDlg;
  if (active && main && main->FocusBar()) main->FocusBar()->ResetPeak();
}

void CFocusTool::MeasureRegion() {
  CKMV2Dlg* main = App().mainDlg;
  if (!active || !main || !main->Viewfinder()) return;
  CViewfinderWnd* viewfinder = main->Viewfinder();
  const CameraImage* frame = viewfinder->CurrentFrame();
  // The pixels are measured as 24-bit ones, so frames of another depth are passed over and the
  // last figure stays on show.
  if (!frame || frame->biBitCount != 24) return;
  FocusRegion region{};
  if (!FocusRegionOfArea(viewfinder->FocusArea(), viewfinder->DisplayRect(), frame->biWidth, frame->biHeight, &region))
    return;
  Update(MeasureFocusRegion(DibPixels(frame), frame->biWidth, frame->biHeight, region));
}

void CFocusTool::MeasureFrame() {
  CKMV2Dlg* main = App().mainDlg;
  if (!active || !main || !main->Viewfinder()) return;
  const CameraImage* frame = main->Viewfinder()->CurrentFrame();
  if (!frame || frame->biBitCount != 24) return;
  Update(MeasureFocusRegion(DibPixels(frame), frame->biWidth, frame->biHeight,
                            {0, 0, static_cast<int>(frame->biWidth), static_cast<int>(frame->biHeight)}));
}

void CFocusTool::Update(int figure) {
  // The series takes the figure first, so that the maximum and the range read below already
  // include it.
  series_.Update(figure);
  CKMV2Dlg* main = App().mainDlg;
  if (!main) return;
  main->SetDlgItemText(IDC_FOCUS_MAXIMUM_VALUE, std::to_string(series_.Maximum()));
  main->SetDlgItemText(IDC_FOCUS_CURRENT_VALUE, std::to_string(figure));
  SetRange(series_.RangeMin(), series_.RangeMax());
  SetValue(figure);
}

void CFocusTool::SetValue(int value) {
  CKMV2Dlg* main = App().mainDlg;
  if (main && main->FocusBar()) main->FocusBar()->SetValue(value);
}

void CFocusTool::SetTicks(int count) {
  CKMV2Dlg* main = App().mainDlg;
  if (main && main->FocusBar()) main->FocusBar()->SetTicks(count);
}

void CFocusTool::SetRange(int minimum, int maximum) {
  CKMV2Dlg* main = App().mainDlg;
  if (main && main->FocusBar()) main->FocusBar()->SetRange(minimum, maximum);
}
