/*
 * Turns a 24-bit picture into one sharpness figure and prepares figures for display on a level
 * bar. FocusRegionOfArea maps a window rectangle to frame pixels; MeasureFocusRegion then locates
 * that region in the bottom-up buffer and hands it to FocusMeasure. FocusSeries derives a range
 * from its running maximum, and LayoutFocusBar splits a rectangle according to a range, a value
 * and a peak. Only FocusSeries keeps state between calls.
 */
#include "kmv2/focus_measure.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSlots = 20;

inline int ByteSum(const uint8_t* p) {
  return p[0] + p[1] + p[2];
}

// Stride of a 24-bit row padded to four bytes.
size_t Stride24(long width) {
  // Adding 3 and clearing the low two bits rounds up: width 5 gives 15 + 3 = 18, masked to 16.
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

}  // namespace

int FocusMeasure(const uint8_t* pixels, uint16_t width, uint16_t height, size_t stride) {
  if (!pixels || width < 3 || height < 3) return 0;
  // Zero marks an empty slot, so contrasts of 0 are never stored and the filled slots stay
  // contiguous from index 0.
  uint16_t slots[kSlots] = {};
  for (size_t y = 1; y + 1 < height; ++y) {
    const uint8_t* above = pixels + (y - 1) * stride;
    const uint8_t* row = pixels + y * stride;
    const uint8_t* below = pixels + (y + 1) * stride;
    for (size_t x = 1; x + 1 < width; ++x) {
      const size_t l = 3 * (x - 1), c = 3 * x, r = 3 * (x + 1);
      const int g = ByteSum(row + c);
      const int sum = std::abs(g - ByteSum(above + l)) + std::abs(g - ByteSum(above + c)) +
                      std::abs(g - ByteSum(above + r)) + std::abs(g - ByteSum(row + l)) +
                      std::abs(g - ByteSum(row + r)) + std::abs(g - ByteSum(below + l)) +
                      std::abs(g - ByteSum(below + c)) + std::abs(g - ByteSum(below + r));
      // Eight differences of at most 765 add up to 6120; the shift divides by eight.
      const uint16_t contrast = static_cast<uint16_t>(sum >> 3);
      // The first empty slot; when all hold values, the first one holding the smallest.
      int slot = 0;
      while (slot < kSlots && slots[slot] != 0) ++slot;
      if (slot == kSlots) slot = static_cast<int>(std::min_element(slots, slots + kSlots) - slots);
      if (slots[slot] < contrast) slots[slot] = contrast;
    }
  }
  // Nothing was stored, as in a uniform picture; leaving here also keeps the division by used away
  // from zero.
  if (slots[0] == 0) return 0;
  int used = 0;
  uint16_t total = 0;  // at most 20 x 765
  for (int i = 0; i < kSlots && slots[i] != 0; ++i, ++used) total = static_cast<uint16_t>(total + slots[i]);
  return total / used;
}

bool FocusRegionOfArea(const RECT& area, const RECT& display, long frameWidth, long frameHeight, FocusRegion* region) {
  if (frameWidth <= 0 || frameHeight <= 0 || display.right <= display.left || display.bottom <= display.top)
    return false;
  // Display pixels per frame pixel: a 640-wide display of a 1280-wide frame gives 0.5, so an
  // area.left of 100 becomes column 200.
  const float sx = static_cast<float>(display.right - display.left) / static_cast<float>(frameWidth);
  const float sy = static_cast<float>(display.bottom - display.top) / static_cast<float>(frameHeight);
  FocusRegion r;
  r.top = std::max(0, static_cast<int>(static_cast<float>(area.top) / sy));
  r.bottom = std::min(static_cast<int>(frameHeight), static_cast<int>(static_cast<float>(area.bottom) / sy));
  r.left = std::max(0, static_cast<int>(static_cast<float>(area.left) / sx));
  r.right = std::min(static_cast<int>(frameWidth), static_cast<int>(static_cast<float>(area.right) / sx));
  // Clamping leaves an area beyond the frame with no extent; *region is then not written.
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return false;
  *region = r;
  return true;
}

int MeasureFocusRegion(const uint8_t* framePixels, long frameWidth, long frameHeight, const FocusRegion& region) {
  const size_t stride = Stride24(frameWidth);
  // Bottom-up rows: the region's lowest picture row is stored first.
  const uint8_t* first = framePixels + static_cast<size_t>(frameHeight - region.bottom) * stride + 3 * region.left;
  // The rows arrive bottom first, which does not change the figure because all eight neighbours
  // count alike.
  return FocusMeasure(first, static_cast<uint16_t>(region.right - region.left),
                      static_cast<uint16_t>(region.bottom - region.top), stride);
}

// Negative figures count as 0. Reset does not touch the range, so the old one stands until the
// next call here.
void FocusSeries::Update(int figure) {
  const unsigned f = static_cast<unsigned>(std::max(0, figure));
  if (first_) {
    maximum_ = f;
    first_ = false;
  }
  maximum_ = std::max(maximum_, f);
  if (maximum_ <= 200) {
    rangeMin_ = 0;
    rangeMax_ = 200;
  } else {
    rangeMin_ = static_cast<int>(maximum_) - 100;
    rangeMax_ = static_cast<int>(maximum_);
  }
}

FocusBarParts LayoutFocusBar(const RECT& c, int minimum, int maximum, int value, int peak) {
  auto share = [&](int v) {
    // Also keeps an empty range from dividing by zero.
    if (maximum <= minimum || v <= minimum) return 0.0f;
    return std::clamp(static_cast<float>(v - minimum) / static_cast<float>(maximum - minimum), 0.0f, 1.0f);
  };
  const float q = share(value), p = share(peak);
  const int w = (c.right - 1) - (c.left + 1);
  // With c.left 0, c.right 102 and range 0..200, w is 100; value 50 and peak 150 give x1 = 26 and
  // x2 = 76.
  const int x1 = c.left + 1 + static_cast<int>(static_cast<float>(w) * q);
  const int x2 = p > q ? x1 + static_cast<int>(static_cast<float>(w) * (p - q)) : x1;
  FocusBarParts parts;
  parts.drawCurrent = q > 0;
  parts.drawPeak = p > q;
  parts.current = {c.left + 1, c.top + 1, x1, c.bottom - 1};
  parts.peak = {x1, c.top + 1, x2, c.bottom - 1};
  parts.rest = {p < q ? x1 : x2, c.top + 1, c.right - 1, c.bottom - 1};
  return parts;
}

int FocusBarTickX(int index, int count, int clientRight) {
  return count > 0 ? static_cast<int>(static_cast<long>(index) * clientRight / count) : 0;
}
