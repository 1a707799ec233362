/*
 * Lets the user move, resize or draw a rectangle with the mouse, and paints its border and
 * handles. Track and TrackRubberBand start a drag with BeginDrag and then block in RunDrag, whose
 * nested event loop feeds mouse positions to DragTo until the drag is committed by EndDrag or
 * undone by CancelDrag. DragTo works from the rectangle saved at the start and passes each result
 * through AdjustRect, where BoundedTracker applies a fixed size and limits. One drag at a time is
 * allowed per tracker, guarded by tracking_.
 */
#include "winplat_wx/tracker.h"

#include <wx/brush.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/pen.h>

#include <algorithm>
#include <utility>

namespace winplat {

namespace {

bool IsEmptyRect(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Which edges a handle moves.
struct Edges {
  bool left, top, right, bottom;
};
// The middle moves all four edges, which shifts the rectangle without resizing it. An unknown
// handle moves none, so a drag with it leaves the edges where they were.
Edges EdgesOf(int handle) {
  switch (handle) {
    case RectTracker::hitTopLeft:
      return {true, true, false, false};
    case RectTracker::hitTopRight:
      return {false, true, true, false};
    case RectTracker::hitBottomRight:
      return {false, false, true, true};
    case RectTracker::hitBottomLeft:
      return {true, false, false, true};
    case RectTracker::hitTop:
      return {false, true, false, false};
    case RectTracker::hitRight:
      return {false, false, true, false};
    case RectTracker::hitBottom:
      return {false, false, false, true};
    case RectTracker::hitLeft:
      return {true, false, false, false};
    case RectTracker::hitMiddle:
      return {true, true, true, true};
    default:
      return {false, false, false, false};
  }
}

}  // namespace

// The area the tracker paints on: handles or a hatched band outside the rectangle add their size
// on each side, otherwise one pixel is left for the line.
RECT RectTracker::GetTrueRect() const {
  RECT r = Normalized(m_rect);
  const int grow = (m_nStyle & resizeOutside) ? m_nHandleSize : (m_nStyle & hatchedBorder) ? m_nHandleSize : 1;
  r.left -= grow;
  r.top -= grow;
  r.right += grow;
  r.bottom += grow;
  return r;
}

// Returns an empty rectangle for a hit that is not a handle, or when the style has no handles, so
// HitTest and Draw need no check of their own.
wxRect RectTracker::GetHandleRect(int hit) const {
  if (!(m_nStyle & (resizeInside | resizeOutside)) || hit < hitTopLeft || hit > hitLeft) return wxRect();
  const RECT r = Normalized(m_rect);
  const int s = m_nHandleSize;
  const int in = (m_nStyle & resizeInside) ? 1 : -1;  // handles inside point into the rectangle
  const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
  // The anchor (a corner or an edge's middle) and on which side of it the box lies: -1 left of or
  // above it, +1 right of or below it, 0 centred on it.
  int cx = 0, cy = 0, ax = 0, ay = 0;
  switch (hit) {
    case hitTopLeft:
      cx = r.left, cy = r.top, ax = in, ay = in;
      break;
    case hitTopRight:
      cx = r.right, cy = r.top, ax = -in, ay = in;
      break;
    case hitBottomRight:
      cx = r.right, cy = r.bottom, ax = -in, ay = -in;
      break;
    case hitBottomLeft:
      cx = r.left, cy = r.bottom, ax = in, ay = -in;
      break;
    case hitTop:
      cx = midX, cy = r.top, ax = 0, ay = in;
      break;
    case hitRight:
      cx = r.right, cy = midY, ax = -in, ay = 0;
      break;
    case hitBottom:
      cx = midX, cy = r.bottom, ax = 0, ay = -in;
      break;
    default:
      cx = r.left, cy = midY, ax = in, ay = 0;
      break;
  }
  // With left 10, right 50 and size 6, the left handle starts at x 10 inside or 4 outside, and the
  // right one at 44 inside or 50 outside. The top handle is centred on x 30 and starts at 27.
  const int x = ax < 0 ? cx - s : ax > 0 ? cx : cx - s / 2;
  const int y = ay < 0 ? cy - s : ay > 0 ? cy : cy - s / 2;
  return wxRect(x, y, s, s);
}

// Handles are tried before the interior because inside handles overlap it. The right and bottom
// edges do not belong to the rectangle.
int RectTracker::HitTest(const wxPoint& p) const {
  for (int hit = hitTopLeft; hit <= hitLeft; ++hit)
    if (GetHandleRect(hit).Contains(p)) return hit;
  const RECT r = Normalized(m_rect);
  if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return hitMiddle;
  return hitNothing;
}

void RectTracker::Draw(wxDC& dc) const {
  const RECT r = Normalized(m_rect);
  const int w = r.right - r.left, h = r.bottom - r.top;
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  if (m_nStyle & (solidLine | dottedLine)) {
    dc.SetPen(wxPen(*wxBLACK, 1, (m_nStyle & dottedLine) ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID));
    dc.DrawRectangle(r.left, r.top, w, h);
  }
  const int s = m_nHandleSize;
  if (m_nStyle & hatchedBorder) {
    // A hatched band of the handle size around the rectangle (inside it with resizeInside).
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(*wxBLACK, wxBRUSHSTYLE_BDIAGONAL_HATCH));
    const int o = (m_nStyle & resizeInside) ? 0 : s;
    const int x = r.left - o, y = r.top - o, bw = w + 2 * o, bh = h + 2 * o;
    dc.DrawRectangle(x, y, bw, s);
    dc.DrawRectangle(x, y + bh - s, bw, s);
    // The side bands run only between the top and bottom ones, and shrink to nothing when the
    // rectangle is lower than two bands.
    dc.DrawRectangle(x, y + s, s, std::max(0, bh - 2 * s));
    dc.DrawRectangle(x + bw - s, y + s, s, std::max(0, bh - 2 * s));
  }
  if (m_nStyle & hatchInside) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(*wxBLACK, wxBRUSHSTYLE_BDIAGONAL_HATCH));
    dc.DrawRectangle(r.left, r.top, w, h);
  }
  // Drawn last so that the handles lie on top of the lines and hatching.
  if (m_nStyle & (resizeInside | resizeOutside)) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    for (int hit = hitTopLeft; hit <= hitLeft; ++hit) dc.DrawRectangle(GetHandleRect(hit));
  }
}

void RectTracker::BeginDrag(int handle, const wxPoint& point, bool allowInvert) {
  tracking_ = true;
  handle_ = handle;
  allowInvert_ = allowInvert;
  start_ = point;
  saved_ = m_rect;
}

void RectTracker::DragTo(const wxPoint& point) {
  if (!tracking_) return;
  const Edges e = EdgesOf(handle_);
  const int dx = point.x - start_.x, dy = point.y - start_.y;
  // Each move starts again from the saved rectangle, not from the last result, so corrections made
  // on the way do not add up. With left saved at 10 and a drag from x 100 to 130, left becomes 40.
  RECT r = saved_;
  if (e.left) r.left += dx;
  if (e.right) r.right += dx;
  if (e.top) r.top += dy;
  if (e.bottom) r.bottom += dy;
  if (!allowInvert_ && handle_ != hitMiddle) {
    // A resize keeps the rectangle at least its minimum size, the moving edge giving way.
    if (r.right - r.left < m_sizeMin.cx) {
      if (e.left)
        r.left = r.right - m_sizeMin.cx;
      else
        r.right = r.left + m_sizeMin.cx;
    }
    if (r.bottom - r.top < m_sizeMin.cy) {
      if (e.top)
        r.top = r.bottom - m_sizeMin.cy;
      else
        r.bottom = r.top + m_sizeMin.cy;
    }
  }
  AdjustRect(handle_, &r);
  m_rect = r;
}

// Edges that crossed during the drag are put in order before the comparison. Returns true only if
// the rectangle differs from the one at the start.
bool RectTracker::EndDrag() {
  if (!tracking_) return false;
  tracking_ = false;
  m_rect = Normalized(m_rect);
  return !SameRect(m_rect, saved_);
}

void RectTracker::CancelDrag() {
  if (!tracking_) return;
  tracking_ = false;
  m_rect = saved_;
}

namespace {

// Escape during a drag cancels it, wherever the keyboard focus is.
class EscapeFilter : public wxEventFilter {
 public:
  // The filter sees events application-wide from construction to destruction, so it must live no
  // longer than the drag. The flag it points to has to outlive it.
  explicit EscapeFilter(bool* escaped) : escaped_(escaped) { wxEvtHandler::AddFilter(this); }
  ~EscapeFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& e) override {
    // Only the flag is set here; RunDrag's idle handler sees it and ends the loop. Other events
    // pass through untouched.
    if (e.GetEventType() != wxEVT_CHAR_HOOK || static_cast<wxKeyEvent&>(e).GetKeyCode() != WXK_ESCAPE)
      return Event_Skip;
    *escaped_ = true;
    return Event_Processed;
  }

 private:
  bool* escaped_;
};

}  // namespace

// Returns only when the drag is over, while other events of the application go on being handled
// inside the loop. The handlers capture local variables by reference, so they must all be unbound
// before the function returns.
bool RectTracker::RunDrag(wxWindow* window) {
  enum class End { None, Commit, Cancel } end = End::None;
  wxGUIEventLoop loop;
  bool escaped = false;
  EscapeFilter filter(&escaped);
  auto finish = [&](End how) {
    // The first ending wins: a capture loss that follows the button's release cannot turn a commit
    // into a cancel.
    if (end != End::None) return;
    end = how;
    loop.Exit();
  };
  auto move = [&](wxMouseEvent& e) {
    DragTo(e.GetPosition());
    window->Refresh(false);
  };
  auto up = [&](wxMouseEvent& e) {
    DragTo(e.GetPosition());
    finish(End::Commit);
  };
  auto right = [&](wxMouseEvent&) { finish(End::Cancel); };
  // wx requires a window that captures the mouse to handle the loss of the capture. Here it
  // cancels the drag.
  auto lost = [&](wxMouseCaptureLostEvent&) { finish(End::Cancel); };
  auto idle = [&](wxIdleEvent& e) {
    if (escaped) finish(End::Cancel);
    e.Skip();
  };
  window->Bind(wxEVT_MOTION, move);
  window->Bind(wxEVT_LEFT_UP, up);
  window->Bind(wxEVT_RIGHT_DOWN, right);
  window->Bind(wxEVT_MOUSE_CAPTURE_LOST, lost);
  window->Bind(wxEVT_IDLE, idle);
  if (!window->HasCapture()) window->CaptureMouse();
  loop.Run();
  // Unbind finds a functor by the very object given to Bind, which is why the handlers are named
  // variables.
  window->Unbind(wxEVT_MOTION, move);
  window->Unbind(wxEVT_LEFT_UP, up);
  window->Unbind(wxEVT_RIGHT_DOWN, right);
  window->Unbind(wxEVT_MOUSE_CAPTURE_LOST, lost);
  window->Unbind(wxEVT_IDLE, idle);
  // After a lost capture there is nothing left to release.
  if (window->HasCapture()) window->ReleaseMouse();
  bool changed = false;
  // A loop that ended without a commit, for whatever reason, restores the saved rectangle.
  if (end == End::Commit)
    changed = EndDrag();
  else
    CancelDrag();
  window->Refresh(false);
  return changed;
}

// The tracking_ test matters because the nested loop can deliver another mouse press while a drag
// is running.
bool RectTracker::Track(wxWindow* window, const wxPoint& point, bool allowInvert) {
  const int hit = HitTest(point);
  if (hit == hitNothing || !window || tracking_) return false;
  BeginDrag(hit, point, allowInvert);
  return RunDrag(window);
}

// Starts from an empty rectangle at the point and pulls its bottom right corner; with allowInvert
// it can also grow up or left. The former m_rect is given up at once, so a cancel leaves the empty
// rectangle and not the old one.
bool RectTracker::TrackRubberBand(wxWindow* window, const wxPoint& point, bool allowInvert) {
  if (!window || tracking_) return false;
  m_rect = RECT{point.x, point.y, point.x, point.y};
  BeginDrag(hitBottomRight, point, allowInvert);
  saved_ = m_rect;
  const bool changed = RunDrag(window);
  return changed && !IsEmptyRect(Normalized(m_rect));
}

// ---- Bounded tracker --------------------------------------------------------------------------

void BoundedTracker::SetFixedWidth(int width) {
  m_fixedWidth = width;
  // Handled as a top left drag, so that corner stays and the right and bottom edges follow, before
  // the bounds apply. The size takes effect only once both width and height are nonzero.
  AdjustRect(hitTopLeft, &m_rect);
}

void BoundedTracker::SetFixedHeight(int height) {
  m_fixedHeight = height;
  AdjustRect(hitTopLeft, &m_rect);
}

// With a fixed size the dragged edge stays with the mouse and the opposite one follows, so a
// resize becomes a move: at 100 by 80, a top left corner dragged to 30, 40 puts the bottom right
// at 130, 120.
void BoundedTracker::AdjustRect(int handle, RECT* r) {
  const int w = m_fixedWidth, h = m_fixedHeight;
  if (w != 0 && h != 0) {
    if (handle == hitTopLeft || handle == hitTopRight || handle == hitTop) r->bottom = r->top + h;
    if (handle == hitBottomRight || handle == hitBottomLeft || handle == hitBottom) r->top = r->bottom - h;
    if (handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft) r->right = r->left + w;
    if (handle == hitTopRight || handle == hitBottomRight || handle == hitRight) r->left = r->right - w;
  }
  // Empty bounds mean no limit.
  if (IsEmptyRect(m_bounds)) return;
  auto shiftX = [r](LONG d) {
    r->left += d;
    r->right += d;
  };
  auto shiftY = [r](LONG d) {
    r->top += d;
    r->bottom += d;
  };
  // The rectangle is shifted, not cut: in bounds 0 to 100, 90 to 130 becomes 60 to 100. Left and
  // top are checked last and so win when it is larger than the bounds: 0 to 150 goes to -50 to 100
  // and back to 0 to 150.
  if (r->right > m_bounds.right) shiftX(m_bounds.right - r->right);
  if (r->left < m_bounds.left) shiftX(m_bounds.left - r->left);
  if (r->bottom > m_bounds.bottom) shiftY(m_bounds.bottom - r->bottom);
  if (r->top < m_bounds.top) shiftY(m_bounds.top - r->top);
}

}  // namespace winplat
