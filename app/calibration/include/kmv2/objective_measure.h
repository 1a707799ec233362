// The arithmetic of an objective calibration: two points clicked on the picture of a stage
// micrometer a known distance apart give the pixels per unit of length; the distance edit lets a
// small number be typed digit by digit; the picture scrolls within its ranges.
#pragma once

#include <string>

// Pixels per unit from the points' columns: |x2 - x1| (1 when they are equal) divided by the
// distance; 0 while the distance is not above 0. Only the horizontal distance counts.
float PixelsPerUnit(int x1, int x2, float distance);
// "%12.2f" of pixels per unit (leading blanks kept), whatever the locale.
std::string FormatPixelsPerUnit(float pixelsPerUnit);
// Whether the distance edit's text is the start of a small number that the range check must not
// see yet: ".", "0", "0.", ".0", "0.0", ".00" or "0.00".
bool IsDistanceBeingTyped(const std::string& text);

// The two points of a measurement, in picture coordinates: none, the first, or both.
class CalibrationPoints {
 public:
  // A click at (x, y) of the picture: the first point, then the second; ignored with both set.
  // Returns 1 when the first was set, 2 when the second was, 0 when the click was ignored.
  int Click(int x, int y);
  // Clear steps back one point: the second when set, else the first. Returns the points left.
  int Clear();
  int Count() const { return count_; }
  int X(int point) const { return point == 0 ? x1_ : x2_; }
  int Y(int point) const { return point == 0 ? y1_ : y2_; }

 private:
  int count_ = 0;
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// A scroll bar of the picture: range 0 .. rangeMax, a page, a position. Positions are kept
// within 0 .. rangeMax - page, which is 0 when the picture is smaller than the window.
struct PictureScroll {
  int rangeMax = 0;
  int page = 0;
  int position = 0;
  // The largest position.
  int Limit() const;
  // A scroll code (SB_LINEUP ... SB_THUMBTRACK) with the thumb's position; other codes change
  // nothing. True when the position moved.
  bool Scroll(int code, int thumb);
};
