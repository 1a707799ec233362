// The focus tool's arithmetic: the sharpness figure against a plain reading of its definition, the
// focus area in a frame, the series with its maximum and the bar's range, the bar's parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "kmv2/focus_measure.h"

namespace {

// A 24-bit picture, rows padded to four bytes, built from a byte function.
struct Picture {
  Picture(int w, int h, const std::function<uint8_t(int x, int y, int c)>& value)
      : width(w), height(h), stride((static_cast<size_t>(w) * 3 + 3) & ~size_t{3}), bytes(stride * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) bytes[y * stride + 3 * x + c] = value(x, y, c);
  }
  int width, height;
  size_t stride;
  std::vector<uint8_t> bytes;
};

// The definition read plainly: every inner pixel's mean absolute difference to its eight
// neighbours (byte sums), the mean of the 20 largest that are not zero.
int PlainFocus(const Picture& p) {
  auto sum = [&](int x, int y) {
    const uint8_t* q = &p.bytes[y * p.stride + 3 * x];
    return q[0] + q[1] + q[2];
  };
  std::vector<int> contrasts;
  for (int y = 1; y + 1 < p.height; ++y)
    for (int x = 1; x + 1 < p.width; ++x) {
      int d = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) d += std::abs(sum(x, y) - sum(x + dx, y + dy));
      if (d / 8 > 0) contrasts.push_back(d / 8);
    }
  std::sort(contrasts.rbegin(), contrasts.rend());
  contrasts.resize(std::min<size_t>(contrasts.size(), 20));
  if (contrasts.empty()) return 0;
  int total = 0;
  for (int c : contrasts) total += c;
  return total / static_cast<int>(contrasts.size());
}

int Measure(const Picture& p) {
  return FocusMeasure(p.bytes.data(), static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height), p.stride);
}

TEST(FocusMeasure, FiguresOfKnownPictures) {
  // A uniform picture has no contrast.
  EXPECT_EQ(Measure(Picture(9, 7, [](int, int, int) { return 128; })), 0);
  // One white pixel on black: its own contrast is the full 765, each of its eight neighbours
  // sees it once (765 / 8 = 95).
  const Picture dot(5, 5, [](int x, int y, int) { return x == 2 && y == 2 ? 255 : 0; });
  EXPECT_EQ(Measure(dot), (765 + 8 * 95) / 9);
  // Too small to have an inner pixel.
  EXPECT_EQ(Measure(Picture(2, 9, [](int x, int, int) { return x * 200; })), 0);
  EXPECT_EQ(Measure(Picture(9, 2, [](int x, int, int) { return x * 20; })), 0);
  // Sharp edges score above the same edges blurred.
  const Picture sharp(32, 16, [](int x, int, int) { return (x / 4) % 2 ? 250 : 10; });
  const Picture soft(32, 16, [](int x, int, int) { return 130 + static_cast<int>(120 * std::sin(x * 0.4)); });
  EXPECT_GT(Measure(sharp), Measure(soft));
}

TEST(FocusMeasure, AgreesWithThePlainReadingOnNoise) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    const int w = 3 + static_cast<int>(rng() % 40), h = 3 + static_cast<int>(rng() % 30);
    const int spread = 1 + static_cast<int>(rng() % 255);
    std::vector<uint8_t> values;
    Picture p(w, h, [&](int, int, int) { return static_cast<uint8_t>(rng() % spread); });
    EXPECT_EQ(Measure(p), PlainFocus(p)) << w << "x" << h << " spread " << spread;
    EXPECT_LE(Measure(p), 765);
  }
}

TEST(FocusMeasure, RegionOfTheFocusAreaInTheFrame) {
  // A 160 x 120 frame drawn into 320 x 240: the area's pixels halve.
  FocusRegion r{};
  ASSERT_TRUE(FocusRegionOfArea({20, 10, 60, 50}, {1, 1, 321, 241}, 160, 120, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 25);
  // Limited to the frame.
  ASSERT_TRUE(FocusRegionOfArea({-10, -10, 400, 300}, {0, 0, 320, 240}, 160, 120, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 160);
  EXPECT_EQ(r.bottom, 120);
  // Outside the frame, or a display without size: nothing.
  EXPECT_FALSE(FocusRegionOfArea({330, 10, 360, 40}, {0, 0, 320, 240}, 160, 120, &r));
  EXPECT_FALSE(FocusRegionOfArea({20, 10, 60, 50}, {0, 0, 0, 240}, 160, 120, &r));
}

TEST(FocusMeasure, RegionSeesOnlyItsOwnRows) {
  // A bottom-up frame: stored row 0 is the picture's last row. A white dot near the picture's top
  // left counts in a region there and not in one at the bottom right.
  const int w = 40, h = 30;
  const Picture frame(w, h, [&](int x, int y, int) { return x == 5 && (h - 1 - y) == 4 ? 255 : 0; });
  EXPECT_GT(MeasureFocusRegion(frame.bytes.data(), w, h, {0, 0, 12, 10}), 0);
  EXPECT_EQ(MeasureFocusRegion(frame.bytes.data(), w, h, {20, 15, 40, 30}), 0);
}

TEST(FocusSeries, MaximumAndTheBarsRange) {
  FocusSeries s;
  s.Update(150);
  EXPECT_EQ(s.Maximum(), 150u);
  EXPECT_EQ(s.RangeMin(), 0);
  EXPECT_EQ(s.RangeMax(), 200);
  s.Update(120);
  EXPECT_EQ(s.Maximum(), 150u);
  s.Update(340);
  EXPECT_EQ(s.Maximum(), 340u);
  EXPECT_EQ(s.RangeMin(), 240);
  EXPECT_EQ(s.RangeMax(), 340);
  // The first figure after a reset becomes the maximum even when lower.
  s.Reset();
  s.Update(90);
  EXPECT_EQ(s.Maximum(), 90u);
  EXPECT_EQ(s.RangeMax(), 200);
}

TEST(FocusBar, PartsOfTheBar) {
  const RECT c = {0, 0, 102, 20};  // inner width 100
  FocusBarParts p = LayoutFocusBar(c, 0, 200, 50, 150);
  EXPECT_TRUE(p.drawCurrent);
  EXPECT_TRUE(p.drawPeak);
  EXPECT_EQ(p.current.left, 1);
  EXPECT_EQ(p.current.right, 26);
  EXPECT_EQ(p.peak.left, 26);
  EXPECT_EQ(p.peak.right, 76);
  EXPECT_EQ(p.rest.left, 76);
  EXPECT_EQ(p.rest.right, 101);
  EXPECT_EQ(p.current.top, 1);
  EXPECT_EQ(p.current.bottom, 19);
  // Value at the minimum, peak below the value, values beyond the range.
  p = LayoutFocusBar(c, 100, 200, 100, 0);
  EXPECT_FALSE(p.drawCurrent);
  EXPECT_FALSE(p.drawPeak);
  EXPECT_EQ(p.rest.left, 1);
  p = LayoutFocusBar(c, 0, 200, 400, 100);
  EXPECT_EQ(p.current.right, 101);
  EXPECT_FALSE(p.drawPeak);
  EXPECT_EQ(p.rest.left, 101);
  EXPECT_EQ(FocusBarTickX(0, 40, 400), 0);
  EXPECT_EQ(FocusBarTickX(3, 40, 400), 30);
}

}  // namespace
