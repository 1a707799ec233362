// A child window that shows a large picture (the display size: an image at a zoom factor) through
// scroll bars of its own and paints only what is visible: a 2000 x 1600 image at x4 is never
// built as an 8000 x 6400 bitmap. The scroll ranges come from the canvas's own client size (its
// parent's toolbar and status bar are not part of it), so the last rows and columns are reachable.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

#include <functional>

namespace winplat {

class ScrollCanvas : public wxWindow {
 public:
  ScrollCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

  // The size of the whole picture as drawn; the positions are kept within the new ranges.
  void SetDisplaySize(const wxSize& size);
  wxSize DisplaySize() const { return display_; }
  // The largest position: display size less the client size, never below 0 (orient: wxHORIZONTAL
  // or wxVERTICAL).
  int ScrollMax(int orient) const;
  int ScrollPos(int orient) const { return orient == wxHORIZONTAL ? pos_.x : pos_.y; }
  // Moves to position (kept within 0..ScrollMax) and repaints; false when it did not move.
  bool SetScrollPos(int orient, int position);

  // The scroll bars' requests, as the system's scroll codes (SB_LINEUP ... SB_ENDSCROLL) with the
  // thumb's position; the owner decides the steps and calls SetScrollPos. Without a handler, lines
  // move 5 pixels and pages the client size.
  std::function<void(int orient, int code, int thumb)> onScroll;
  // Paints the visible part: dc draws in display coordinates (the scroll position is applied);
  // visible is the part to paint, in display coordinates.
  std::function<void(wxDC& dc, const wxRect& visible)> onPaint;

 private:
  void UpdateBars();
  void OnScrollWin(wxScrollWinEvent& event);
  void OnPaint(wxPaintEvent& event);

  wxSize display_{0, 0};
  wxPoint pos_{0, 0};
};

// Draws the part visible (display coordinates) of image shown at displaySize, building only that
// part: display pixel x shows source pixel x * width / displayWidth (the nearest pixel, as the
// system's stretch in colour-on-colour mode), and likewise for y.
void DrawScaledPart(wxDC& dc, const wxImage& image, const wxSize& displaySize, const wxRect& visible);

}  // namespace winplat
