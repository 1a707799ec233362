// The focus tool's arithmetic: the sharpness figure of a 24-bit picture, the series of figures
// with its best one, where the focus area lies in the frame, and the level bar's parts. The
// windows (the main window's focus tool and its bar) show what these compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "winplat/types.h"

// Sharpness of 24-bit rows (B, G, R; the first row at pixels, rows stride bytes apart): for every
// pixel off the border, the mean of the absolute differences between its byte sum and those of its
// eight neighbours; the figure is the mean of the up to 20 largest of those contrasts (0..765).
// Pictures narrower or lower than 3 pixels give 0. Integer arithmetic, no allocation.
int FocusMeasure(const uint8_t* pixels, uint16_t width, uint16_t height, size_t stride);

// The rows and columns of a bottom-up 24-bit frame that a focus area covers: the area is given in
// the window's coordinates, where the frame is drawn into `display`. False when it covers nothing
// (outside the frame, or an empty display).
struct FocusRegion {
  int left, top, right, bottom;  // columns and rows counted from the picture's top left
};
bool FocusRegionOfArea(const RECT& area, const RECT& display, long frameWidth, long frameHeight, FocusRegion* region);
// The figure of that region of a bottom-up 24-bit frame (rows padded to four bytes).
int MeasureFocusRegion(const uint8_t* framePixels, long frameWidth, long frameHeight, const FocusRegion& region);

// One series of figures: the first after a reset becomes the maximum, which then only grows. The
// bar's range follows the maximum: 0..200 while it is at most 200, else the 100 below it.
class FocusSeries {
 public:
  void Reset() {
    maximum_ = 0;
    first_ = true;
  }
  void Update(int figure);
  unsigned Maximum() const { return maximum_; }
  int RangeMin() const { return rangeMin_; }
  int RangeMax() const { return rangeMax_; }

 private:
  unsigned maximum_ = 0;
  bool first_ = true;
  int rangeMin_ = 0, rangeMax_ = 200;
};

// The level bar in a client rectangle (L, T, R, B): the current part from the inner left edge to
// the value, the peak part from there to the peak, the rest to the right edge; the parts span
// T + 1 .. B - 1. A part with left == right is not drawn.
struct FocusBarParts {
  bool drawCurrent;  // the value is above the range's minimum
  bool drawPeak;     // the peak is above the value
  RECT current, peak, rest;
};
FocusBarParts LayoutFocusBar(const RECT& client, int minimum, int maximum, int value, int peak);
// x of the tick lines of the bar (count of them across the client's width), in order.
int FocusBarTickX(int index, int count, int clientRight);
