// Geometry of the zoom viewer (steps, fit, scroll limits, zoom clicks), of the histogram plot and
// the Histogram window's place, and of a printed page.
#include <gtest/gtest.h>

#include "kmv2/viewer_geometry.h"

namespace {

TEST(ViewerGeometry, ZoomStepsAndFactors) {
  const struct {
    int step;
    float factor;
  } steps[] = {{-4, 1}, {-3, 0.25f}, {-2, 0.5f}, {-1, 0.75f}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
  for (const auto& s : steps) EXPECT_EQ(ZoomStepFactor(s.step), s.factor) << s.step;
  const struct {
    float factor;
    int step;
  } factors[] = {{0.1f, -3}, {0.3f, -3}, {0.49f, -3}, {0.5f, -2}, {0.74f, -2}, {0.75f, -1}, {0.99f, -1},
                 {1.0f, 0},  {1.99f, 0}, {2.0f, 1},   {3.5f, 2},   {4.0f, 3},   {10.0f, 3}};
  for (const auto& f : factors) EXPECT_EQ(ZoomStepFromFactor(f.factor), f.step) << f.factor;
}

TEST(ViewerGeometry, FitKeepsTheProportions) {
  ViewSize d;
  // A landscape image in a window taller than wide: the client's width, the height in proportion.
  ASSERT_TRUE(FitDisplaySize(300, 500, 2000, 1600, &d));
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 240);
  EXPECT_EQ(ZoomStepFromFactor(static_cast<float>(d.width) / 2000), -3);
  // A wide window: the client's height.
  ASSERT_TRUE(FitDisplaySize(800, 400, 2000, 1600, &d));
  EXPECT_EQ(d.width, 500);
  EXPECT_EQ(d.height, 400);
  // No image, or a client without area: nothing is computed.
  d = {7, 9};
  EXPECT_FALSE(FitDisplaySize(800, 400, 0, 0, &d));
  EXPECT_FALSE(FitDisplaySize(0, 400, 2000, 1600, &d));
  EXPECT_EQ(d.width, 7);
  EXPECT_EQ(d.height, 9);
}

TEST(ViewerGeometry, ScrollingStaysWithinTheDisplay) {
  EXPECT_EQ(ScrollMaximum(8000, 600), 7400);
  EXPECT_EQ(ScrollMaximum(300, 600), 0);
  const struct {
    bool horizontal;
    int code, thumb, position, maximum, result;
  } cases[] = {
      {true, 0, 0, 100, 500, 95},   {true, 1, 0, 100, 500, 105},  {true, 2, 0, 100, 500, 80},
      {true, 3, 0, 100, 500, 120},  {false, 2, 0, 100, 500, 90},  {false, 3, 0, 100, 500, 110},
      {true, 4, 333, 100, 500, 333}, {true, 5, 333, 100, 500, 100},  // the thumb moves the image once released
      {true, 8, 0, 100, 500, 100},  {true, 0, 0, 3, 500, 0},      {false, 3, 0, 495, 500, 500},
      {true, 4, 900, 100, 500, 500}, {true, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScrollRequest(c.horizontal, c.code, c.thumb, c.position, c.maximum), c.result)
        << c.horizontal << " code " << c.code << " from " << c.position;
}

TEST(ViewerGeometry, ZoomClickBringsThePointToTheMiddle) {
  EXPECT_EQ(ZoomClickPosition(2.0f, 1.0f, 400, 100, 600), 700);
  EXPECT_EQ(ZoomClickPosition(2.0f, 1.0f, 100, 0, 600), 0);
  EXPECT_EQ(ZoomClickPosition(0.5f, 0.75f, 300, 600, 400), 400);
  EXPECT_EQ(ZoomClickPosition(2.0f, 0.0f, 100, 0, 600), -1);  // no old factor: nothing computed
}

TEST(ViewerGeometry, HistogramBarsAreCutAtThreePercent) {
  unsigned int bins[256] = {};
  int16_t tops[256];
  EXPECT_FALSE(HistogramBarTops(bins, 0, 100, tops));
  // 1000 pixels: the cut is 30 pixels; 15 is half the plot.
  bins[10] = 500, bins[20] = 15, bins[30] = 30, bins[40] = 455;
  ASSERT_TRUE(HistogramBarTops(bins, 1000, 100, tops));
  EXPECT_EQ(tops[10], 0);
  EXPECT_EQ(tops[20], 50);
  EXPECT_EQ(tops[30], 0);
  EXPECT_EQ(tops[0], 99);
  // Without a peak above the cut, the largest bin fills the plot.
  unsigned int even[256] = {};
  even[3] = 20, even[4] = 10;
  ASSERT_TRUE(HistogramBarTops(even, 1000, 100, tops));
  EXPECT_EQ(tops[3], 0);
  EXPECT_EQ(tops[4], 50);
  // Fewer than 34 pixels make a cut of one pixel.
  unsigned int few[256] = {};
  few[5] = 6, few[7] = 4;
  ASSERT_TRUE(HistogramBarTops(few, 10, 100, tops));
  EXPECT_EQ(tops[5], 0);
  EXPECT_EQ(tops[7], 0);
  EXPECT_EQ(tops[6], 99);
}

TEST(ViewerGeometry, ReadOutPercentages) {
  unsigned int bins[256] = {};
  bins[0] = 1, bins[100] = 2, bins[255] = 1;
  EXPECT_EQ(PercentAtOrBelow(bins, 4, -1), 0.0f);
  EXPECT_EQ(PercentAtOrBelow(bins, 4, 0), 25.0f);
  EXPECT_EQ(PercentAtOrBelow(bins, 4, 100), 75.0f);
  EXPECT_EQ(PercentAtOrBelow(bins, 4, 255), 100.0f);
  EXPECT_EQ(PercentAtOrBelow(bins, 4, 999), 100.0f);
  EXPECT_EQ(PercentAtOrBelow(bins, 0, 100), 0.0f);
}

TEST(ViewerGeometry, SavedWindowPositionsComeBackOnTheScreen) {
  const ScreenArea screen{0, 0, 1280, 1024};
  const struct {
    int savedLeft, savedTop, left, top;
  } cases[] = {
      {100, 200, 100, 200},
      {-20, 30, 0, 30},         // saved negative
      {65516, 65000, 0, 0},     // the same read back as unsigned 16 bits
      {1200, 900, 980, 624},    // partly beyond the right and bottom edges
      {40000, 100, 0, 100},
  };
  for (const auto& c : cases) {
    int left = -1, top = -1;
    PlaceOnScreen(c.savedLeft, c.savedTop, 300, 400, screen, &left, &top);
    EXPECT_EQ(left, c.left) << c.savedLeft;
    EXPECT_EQ(top, c.top) << c.savedTop;
  }
  // A screen area that does not start at the origin.
  int left = 0, top = 0;
  PlaceOnScreen(-20, 10, 300, 400, {1280, 0, 1024, 768}, &left, &top);
  EXPECT_EQ(left, 1280);
  EXPECT_EQ(top, 10);
}

TEST(ViewerGeometry, PrintedImageFillsThePageWidthOrHeight) {
  // A4 at 300 dots per inch, as the printer device describes it.
  const int W = 2480, H = 3507, mmW = 210, mmH = 297;
  const struct {
    const char* name;
    int horzRes, vertRes, horzSize, vertSize, width, height, targetW, targetH;
  } cases[] = {
      {"landscape image", W, H, mmW, mmH, 2000, 1600, 2480, 1984},
      {"square image", W, H, mmW, mmH, 800, 800, 2480, 2480},
      {"tall image", W, H, mmW, mmH, 1000, 2000, 1753, 3507},
      {"landscape paper", H, W, mmH, mmW, 2000, 1600, 3100, 2480},
      // Less than a pixel per millimetre: the pixel shape is still square.
      {"coarse device", 100, 141, 210, 297, 200, 100, 100, 50},
      // Pixels twice as tall as wide (20 a millimetre across, 10 down): the height halves.
      {"pixels taller than wide", 2000, 1000, 100, 100, 400, 100, 2000, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintTarget t;
    ASSERT_TRUE(PrintDibTarget(c.horzRes, c.vertRes, c.horzSize, c.vertSize, c.width, c.height, &t));
    EXPECT_EQ(t.width, c.targetW);
    EXPECT_EQ(t.height, c.targetH);
  }
  PrintTarget t;
  EXPECT_FALSE(PrintDibTarget(W, H, mmW, mmH, 0, 100, &t));
  EXPECT_FALSE(PrintDibTarget(0, 0, mmW, mmH, 100, 100, &t));
}

}  // namespace
