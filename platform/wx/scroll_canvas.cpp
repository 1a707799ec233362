/*
 * Draws a scrollable picture area that keeps its own pixel scroll position instead of leaving it
 * to wx. SetDisplaySize sets the extent; UpdateBars then clamps the position and gives both bars
 * their ranges. Bar events either go whole to the onScroll callback or move the position through
 * SetScrollPos, which asks for a repaint. OnPaint shifts the origin by the position and hands the
 * callback the part to draw, which DrawScaledPart can fill from an image.
 */
#include "winplat_wx/scroll_canvas.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "winplat_wx/template_host.h"

namespace winplat {

ScrollCanvas::ScrollCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE) {
  // wxAutoBufferedPaintDC in OnPaint needs this style; the handler then has to paint the whole
  // background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  for (const wxEventTypeTag<wxScrollWinEvent>& t :
       {wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM})
    Bind(t, &ScrollCanvas::OnScrollWin, this);
  Bind(wxEVT_PAINT, &ScrollCanvas::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    UpdateBars();
    e.Skip();
  });
}

// The largest position that still fills the window: a display 1000 wide in a client 300 wide gives
// 700. It is 0 when everything fits.
int ScrollCanvas::ScrollMax(int orient) const {
  const wxSize client = GetClientSize();
  return orient == wxHORIZONTAL ? std::max(0, display_.x - client.x) : std::max(0, display_.y - client.y);
}

void ScrollCanvas::SetDisplaySize(const wxSize& size) {
  display_ = wxSize(std::max(0, size.x), std::max(0, size.y));
  UpdateBars();
  Refresh(false);
}

void ScrollCanvas::UpdateBars() {
  // A bar appearing or going changes the client size, and so the other bar's range.
  for (int round = 0; round < 2; ++round) {
    const wxSize client = GetClientSize();
    // A growing window lowers the maximum, so the position is pulled back before the bar gets it.
    // With a display of 1000, position 600 becomes 300 once the client is 700 wide.
    pos_.x = std::clamp(pos_.x, 0, ScrollMax(wxHORIZONTAL));
    pos_.y = std::clamp(pos_.y, 0, ScrollMax(wxVERTICAL));
    SetScrollbar(wxHORIZONTAL, pos_.x, client.x, std::max(display_.x, 0));
    SetScrollbar(wxVERTICAL, pos_.y, client.y, std::max(display_.y, 0));
  }
}

// Returns true only if the clamped position differs from the current one, so pushing against an
// end causes no repaint.
bool ScrollCanvas::SetScrollPos(int orient, int position) {
  const int p = std::clamp(position, 0, ScrollMax(orient));
  int& at = orient == wxHORIZONTAL ? pos_.x : pos_.y;
  if (p == at) return false;
  at = p;
  wxWindow::SetScrollPos(orient, p);
  Refresh(false);
  return true;
}

void ScrollCanvas::OnScrollWin(wxScrollWinEvent& event) {
  const int orient = event.GetOrientation();
  const int code = ScrollCodeOf(event.GetEventType());
  // With a callback set, the canvas does not move by itself; the callback has to call
  // SetScrollPos.
  if (onScroll) {
    onScroll(orient, code, event.GetPosition());
    return;
  }
  const int page = orient == wxHORIZONTAL ? GetClientSize().x : GetClientSize().y;
  const int at = ScrollPos(orient);
  switch (code) {
    case SB_LINEUP:
      SetScrollPos(orient, at - 5);
      break;
    case SB_LINEDOWN:
      SetScrollPos(orient, at + 5);
      break;
    case SB_PAGEUP:
      SetScrollPos(orient, at - page);
      break;
    case SB_PAGEDOWN:
      SetScrollPos(orient, at + page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      SetScrollPos(orient, event.GetPosition());
      break;
    case SB_TOP:
      SetScrollPos(orient, 0);
      break;
    case SB_BOTTOM:
      SetScrollPos(orient, ScrollMax(orient));
      break;
    default:
      break;
  }
}

void ScrollCanvas::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // The callback draws in display coordinates: with pos_.y at 200, display row 250 lands on client
  // row 50.
  dc.SetDeviceOrigin(-pos_.x, -pos_.y);
  if (!onPaint) return;
  wxRect visible(pos_, GetClientSize());
  wxRect update = GetUpdateClientRect();
  // The update rectangle is in client coordinates, so the position is added before the two are
  // intersected.
  if (!update.IsEmpty()) visible.Intersect(wxRect(update.GetPosition() + pos_, update.GetSize()));
  onPaint(dc, visible);
}

void DrawScaledPart(wxDC& dc, const wxImage& image, const wxSize& displaySize, const wxRect& visible) {
  if (!image.IsOk() || displaySize.x <= 0 || displaySize.y <= 0) return;
  const wxRect shown = visible.Intersect(wxRect(wxPoint(0, 0), displaySize));
  if (shown.IsEmpty()) return;
  // 64-bit values keep the products below from overflowing at large zoom sizes.
  const int64_t iw = image.GetWidth(), ih = image.GetHeight(), dw = displaySize.x, dh = displaySize.y;
  // Each visible display pixel takes its source pixel; nothing else of the picture is touched.
  std::vector<int> columns(static_cast<size_t>(shown.width));
  // Source column for each shown column: with an image 100 wide shown at 200, display column 51
  // takes 51 * 100 / 200 = 25. As the column is below dw, the result stays below iw.
  for (int i = 0; i < shown.width; ++i) columns[i] = static_cast<int>((shown.x + i) * iw / dw);
  // The pixels are left uncleared because the loop below writes every one of them.
  wxImage part(shown.width, shown.height, false);
  const unsigned char* src = image.GetData();
  unsigned char* out = part.GetData();
  for (int j = 0; j < shown.height; ++j) {
    const unsigned char* row = src + static_cast<size_t>((shown.y + j) * ih / dh) * iw * 3;
    for (int i = 0; i < shown.width; ++i, out += 3) {
      const unsigned char* p = row + static_cast<size_t>(columns[i]) * 3;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
    }
  }
  dc.DrawBitmap(wxBitmap(part), shown.x, shown.y);
}

}  // namespace winplat
