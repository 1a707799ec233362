// The arithmetic of an objective calibration: pixels per unit from two clicks, its text in a
// decimal-comma locale too, the distance typed digit by digit, the points' steps back, and the
// picture's scroll limits when the picture is smaller than its window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kmv2/objective_measure.h"
#include "testsupport/locale.h"

namespace {

TEST(ObjectiveMeasure, PixelsPerUnitFromTheHorizontalDistance) {
  const struct {
    int x1, x2;
    float distance, expected;
  } cases[] = {
      {100, 180, 100, 0.8f},   // 80 pixels over 100 units
      {180, 100, 100, 0.8f},   // either order
      {50, 50, 0.5f, 2.0f},    // a vertical measurement counts as one pixel
      {0, 1000, 0.001f, 1e6f},
      {100, 180, 0, 0},        // nothing while the distance is 0
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(PixelsPerUnit(c.x1, c.x2, c.distance), c.expected) << c.x1 << " " << c.x2;
}

TEST(ObjectiveMeasure, TextOfPixelsPerUnitInTwelveColumns) {
  for (bool comma : {false, true}) {
    std::optional<testsupport::DecimalCommaLocale> locale;
    if (comma) locale.emplace();
    EXPECT_EQ(FormatPixelsPerUnit(0.8f), "        0.80");
    EXPECT_EQ(FormatPixelsPerUnit(80.0f), "       80.00");
    EXPECT_EQ(FormatPixelsPerUnit(1234567.5f), "  1234567.50");
  }
}

TEST(ObjectiveMeasure, SmallDistancesTypedDigitByDigit) {
  for (const char* partial : {".", "0", "0.", ".0", "0.0", ".00", "0.00"}) EXPECT_TRUE(IsDistanceBeingTyped(partial));
  for (const char* whole : {"0.005", "0.000", "1", "", "00", "0.0005", "5."}) EXPECT_FALSE(IsDistanceBeingTyped(whole));
}

TEST(ObjectiveMeasure, PointsStepBackOneAtATime) {
  CalibrationPoints p;
  EXPECT_EQ(p.Click(10, 20), 1);
  EXPECT_EQ(p.Click(90, 25), 2);
  EXPECT_EQ(p.Click(5, 5), 0);  // both set: ignored until Clear
  EXPECT_EQ(p.X(0), 10);
  EXPECT_EQ(p.X(1), 90);
  EXPECT_EQ(p.Y(1), 25);
  EXPECT_EQ(p.Clear(), 1);  // the second goes
  EXPECT_EQ(p.X(0), 10);
  EXPECT_EQ(p.Click(70, 1), 2);
  EXPECT_EQ(p.X(1), 70);
  EXPECT_EQ(p.Clear(), 1);
  EXPECT_EQ(p.Clear(), 0);
  EXPECT_EQ(p.Clear(), 0);
  EXPECT_EQ(p.Click(3, 4), 1);
}

TEST(ObjectiveMeasure, ScrollingStaysWithinThePicture) {
  const struct {
    int rangeMax, page, position, code, thumb, expected;
  } cases[] = {
      {800, 300, 0, 1, 0, 1},      // line down
      {800, 300, 0, 0, 0, 0},      // line up at the start
      {800, 300, 100, 3, 0, 400},  // page down
      {800, 300, 400, 3, 0, 500},  // page down to the end: range less the page
      {800, 300, 400, 2, 0, 100},  // page up
      {800, 300, 0, 5, 480, 480},  // thumb track
      {800, 300, 0, 4, 900, 500},  // thumb position beyond the end
      {800, 300, 7, 8, 0, 7},      // end of scroll: nothing
      {200, 300, 0, 1, 0, 0},      // a picture narrower than the window never scrolls
      {200, 300, 0, 3, 0, 0},
      {200, 300, 0, 5, 150, 0},
  };
  for (const auto& c : cases) {
    PictureScroll s{c.rangeMax, c.page, c.position};
    s.Scroll(c.code, c.thumb);
    EXPECT_EQ(s.position, c.expected) << c.rangeMax << " " << c.page << " " << c.position << " code " << c.code;
    EXPECT_GE(s.position, 0);
  }
}

}  // namespace
