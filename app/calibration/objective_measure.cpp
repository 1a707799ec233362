/*
 * Helps calibrate an objective: two clicked points and a typed distance give a scale, and a scroll
 * model says which part of the picture is visible. CalibrationPoints fills its two points in click
 * order, and the horizontal gap between them goes to PixelsPerUnit.
 */
#include "kmv2/objective_measure.h"

#include <algorithm>
#include <cstdlib>

#include "kmv/numbers.h"

namespace {

// Scroll codes of the scroll bars.
constexpr int kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5;

}  // namespace

// The negated test also turns away a NaN distance. Points in the same column count as one pixel,
// so a valid distance never gives a scale of 0. Example: x 100 and 350 over 50 units give 250 / 50
// = 5.
float PixelsPerUnit(int x1, int x2, float distance) {
  if (!(distance > 0)) return 0;
  const int pixels = std::abs(x2 - x1);
  return static_cast<float>(pixels == 0 ? 1 : pixels) / distance;
}

std::string FormatPixelsPerUnit(float pixelsPerUnit) {
  std::string text = kmv::FormatFixed(pixelsPerUnit, 2);
  // Right-aligns to 12 characters: 12.5 becomes "12.50" behind seven blanks. Longer text is not
  // cut.
  if (text.size() < 12) text.insert(0, 12 - text.size(), ' ');
  return text;
}

// Matches whole texts that are still zero but can grow into a valid distance, such as "0.0" on the
// way to "0.05".
bool IsDistanceBeingTyped(const std::string& text) {
  for (const char* partial : {".", "0", "0.", ".0", "0.0", ".00", "0.00"})
    if (text == partial) return true;
  return false;
}

// Returns the number of the point just set, or 0 when both are set already; a third click changes
// nothing.
int CalibrationPoints::Click(int x, int y) {
  if (count_ == 0) {
    x1_ = x, y1_ = y, count_ = 1;
    return 1;
  }
  if (count_ == 1) {
    x2_ = x, y2_ = y, count_ = 2;
    return 2;
  }
  return 0;
}

// Takes back only the latest point and returns how many remain, so the next Click sets that point
// again.
int CalibrationPoints::Clear() {
  if (count_ > 0) --count_;
  return count_;
}

// The last position that still shows a full page. It is never negative, which std::clamp in Scroll
// relies on for its bounds.
int PictureScroll::Limit() const {
  return std::max(0, rangeMax - page);
}

bool PictureScroll::Scroll(int code, int thumb) {
  int next = position;
  switch (code) {
    case kLineUp:
      next = position - 1;
      break;
    case kLineDown:
      next = position + 1;
      break;
    case kPageUp:
      next = position - page;
      break;
    case kPageDown:
      next = position + page;
      break;
    case kThumbPosition:
    case kThumbTrack:
      next = thumb;
      break;
    default:
      return false;
  }
  // With rangeMax 100 and page 30 the limit is 70, so a page down from 60 aims at 90 and stops at
  // 70. The result tells whether the position really changed.
  next = std::clamp(next, 0, Limit());
  const bool moved = next != position;
  position = next;
  return moved;
}
