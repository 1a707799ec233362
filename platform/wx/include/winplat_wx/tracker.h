// The rectangle tracker: a rectangle the user moves and resizes with the mouse by its eight handles
// and its middle. It draws itself only in the owner's paint handler (Draw); while the user drags,
// the owner is repainted with the tracker's new rectangle (no XOR drawing, which GTK3 lacks). The
// mouse is captured for the drag; a lost capture ends the drag as Escape does.
//
//   void CMyWnd::OnLButtonDown(wxPoint p) { if (m_tracker.Track(this, p)) RectangleMoved(); }
//   void CMyWnd::OnPaint() { ... m_tracker.Draw(dc); }
//
// Rectangles are RECTs in the owner's client coordinates (right and bottom exclusive).
#pragma once

#include <wx/dc.h>
#include <wx/window.h>

#include "winplat/types.h"

namespace winplat {

class RectTracker {
 public:
  enum StyleFlags : UINT {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum TrackerHit {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };

  RectTracker() = default;
  RectTracker(const RECT& rect, UINT style) : m_rect(rect), m_nStyle(style) {}
  virtual ~RectTracker() = default;

  RECT m_rect{0, 0, 0, 0};
  UINT m_nStyle = 0;
  int m_nHandleSize = 7;  // pixels
  SIZE m_sizeMin{4, 4};   // the smallest rectangle a resize leaves

  // The handle under a point (hitNothing outside the rectangle and its handles).
  int HitTest(const wxPoint& point) const;
  // A resize handle's box (empty without resize handles or for another hit).
  wxRect GetHandleRect(int hit) const;
  // The rectangle with its handles and border (where Draw paints).
  RECT GetTrueRect() const;
  // Draws the rectangle as its style says: line, hatched border, handles.
  void Draw(wxDC& dc) const;

  // Runs a drag from a point on the rectangle until the left button is released: true when the
  // rectangle changed. A point on no handle, Escape, the right button and a lost capture answer
  // false and leave the rectangle as it was.
  bool Track(wxWindow* window, const wxPoint& point, bool allowInvert = false);
  // Drags a new rectangle from the point (a rubber band); true when it is not empty.
  bool TrackRubberBand(wxWindow* window, const wxPoint& point, bool allowInvert = true);
  bool IsTracking() const { return tracking_; }

  // The steps of a drag, which Track runs from the mouse (tests drive them directly): begin at a
  // handle and point, follow the pointer, end (commit) or cancel.
  void BeginDrag(int handle, const wxPoint& point, bool allowInvert = false);
  void DragTo(const wxPoint& point);
  bool EndDrag();  // true when the rectangle changed
  void CancelDrag();

 protected:
  // Called with the handle and the rectangle after every pointer move of a drag, to keep the
  // rectangle to the caller's rules (a fixed size, bounds).
  virtual void AdjustRect(int /*handle*/, RECT* /*rect*/) {}

 private:
  bool RunDrag(wxWindow* window);

  bool tracking_ = false;
  bool allowInvert_ = false;
  int handle_ = hitNothing;
  wxPoint start_;
  RECT saved_{0, 0, 0, 0};
};

// A tracker whose rectangle keeps a fixed size (when both are set) and stays inside bounds (when
// they are not empty): a handle then moves the rectangle instead of resizing it.
class BoundedTracker : public RectTracker {
 public:
  void SetBounds(const RECT& bounds) { m_bounds = bounds; }
  // Each stores its value and adjusts the current rectangle as a drag of the top-left handle.
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  int FixedWidth() const { return m_fixedWidth; }
  int FixedHeight() const { return m_fixedHeight; }

  RECT m_bounds{0, 0, 0, 0};

 protected:
  // Fixed size first (edges moved by the handle keep the size), then shifted inside the bounds
  // (right, left, bottom, top, so that left and top win when the rectangle is larger).
  void AdjustRect(int handle, RECT* rect) override;

 private:
  int m_fixedWidth = 0, m_fixedHeight = 0;
};

}  // namespace winplat
