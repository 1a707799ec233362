// The viewfinders' arithmetic: the zoom window, mirroring, the capture-area frame and its
// percentages, the viewfinder's place, the focus area after a size change, the preview timeout.
#include <gtest/gtest.h>

#include "kmv2/viewfinder_geometry.h"

namespace {

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
std::string Text(const PreviewWindow& w) {
  return std::to_string(w.left) + "," + std::to_string(w.top) + "," + std::to_string(w.width) + "," +
         std::to_string(w.height);
}

TEST(ZoomWindow, FocusAreaToPreviewPixels) {
  struct Case {
    RECT focus;
    CaptureArea area;
    bool rotate;
    float scale;
    const char* window;
  };
  const RECT client = {0, 0, 320, 240};
  for (const Case& c : {
           // A 2K camera's 320 x 240 preview in a client of the same size: x2 145 becomes 144, y2
           // 134 (33.5 fourths) rounds down to 132.
           Case{{100, 100, 145, 134}, {0, 0, 100, 100}, false, 1.0f, "100,100,44,32"},
           // Rotated: the window is mirrored in the preview.
           Case{{100, 100, 148, 136}, {0, 0, 100, 100}, true, 1.0f, "172,104,48,36"},
           // Half the sensor from its centre: the focus area maps into that part.
           Case{{0, 0, 64, 48}, {25, 25, 75, 75}, false, 0.5f, "80,60,32,24"},
           // A focus area partly left of and above the client keeps its size inside it.
           Case{{-20, -10, 26, 24}, {0, 0, 100, 100}, false, 1.0f, "0,0,44,32"},
           // Past the right and the bottom edge: moved back inside the preview in both directions.
           Case{{300, 220, 345, 254}, {10, 10, 100, 100}, false, 1.0f, "300,220,20,20"},
       }) {
    SCOPED_TRACE(Text(c.focus));
    PreviewWindow w{};
    ASSERT_TRUE(ComputeZoomWindow(c.focus, client, 320, 240, c.area, c.rotate, c.scale, &w));
    EXPECT_EQ(Text(w), c.window);
    EXPECT_LE(w.left + w.width, 320);
    EXPECT_LE(w.top + w.height, 240);
  }
}

TEST(ZoomWindow, ClientWithoutSizeComputesNothing) {
  PreviewWindow w{1, 2, 3, 4};
  EXPECT_FALSE(ComputeZoomWindow({0, 0, 10, 10}, {0, 0, 0, 240}, 320, 240, {0, 0, 100, 100}, false, 1, &w));
  EXPECT_FALSE(ComputeZoomWindow({0, 0, 10, 10}, {5, 5, 300, 5}, 320, 240, {0, 0, 100, 100}, false, 1, &w));
  EXPECT_EQ(Text(w), "1,2,3,4");
}

TEST(MirrorRect, PointReflectionInTheReference) {
  struct Case {
    RECT r, q;
    const char* mirrored;
  };
  for (const Case& c : {Case{{10, 20, 30, 60}, {0, 0, 100, 100}, "70,40,90,80"},
                        Case{{10, 20, 30, 60}, {5, 5, 105, 105}, "80,50,100,90"},
                        Case{{10, 20, 30, 60}, {0, 0, 0, 0}, "10,20,30,60"},    // empty reference
                        Case{{10, 20, 10, 60}, {0, 0, 100, 100}, "10,20,10,60"}}) {  // empty rectangle
    RECT r = c.r;
    MirrorRect(&r, c.q);
    EXPECT_EQ(Text(r), c.mirrored);
  }
}

TEST(CaptureAreaFrame, PercentagesAndFrameBothWays) {
  const RECT c = {0, 0, 200, 100};
  // 10, 10, 60, 60 at scale 0.5, rotated: drawn at 40, 40, 90, 90 percent of the client.
  EXPECT_EQ(Text(FrameFromCaptureArea(c, {10, 10, 60, 60}, true)), "80,40,180,90");
  EXPECT_EQ(Text(FrameFromCaptureArea(c, {10, 10, 60, 60}, false)), "20,10,120,60");
  struct Case {
    CaptureArea area;
    float scale;
    bool rotate;
  };
  for (const Case& k : {Case{{10, 10, 60, 60}, 0.5f, false}, Case{{10, 10, 60, 60}, 0.5f, true},
                        Case{{0, 0, 100, 100}, 1.0f, false}, Case{{25, 50, 50, 75}, 0.25f, true},
                        Case{{12, 3, 87, 78}, 0.75f, false}}) {
    SCOPED_TRACE(testing::Message() << k.area.left << "," << k.area.top << " " << k.rotate);
    const RECT frame = FrameFromCaptureArea(c, k.area, k.rotate);
    const CaptureArea back = CaptureAreaFromFrame(frame, c, k.scale, k.rotate);
    EXPECT_EQ(back.left, k.area.left);
    EXPECT_EQ(back.top, k.area.top);
    EXPECT_EQ(back.right, k.area.right);
    EXPECT_EQ(back.bottom, k.area.bottom);
  }
  // A frame dragged to a place between whole percent: the corner is rounded, the size is the scale.
  const CaptureArea moved = CaptureAreaFromFrame({33, 17, 133, 67}, c, 0.5f, false);
  EXPECT_EQ(moved.left, 17);  // 16.5 rounds up
  EXPECT_EQ(moved.top, 17);
  EXPECT_EQ(moved.right, 67);
  EXPECT_EQ(moved.bottom, 67);
}

TEST(ViewfinderPlace, LargestRectangleOfThePreviewShape) {
  EXPECT_EQ(Text(FitToAspect({10, 30, 410, 330}, 320, 240)), "10,30,410,330");
  EXPECT_EQ(Text(FitToAspect({10, 30, 510, 330}, 320, 240)), "10,30,410,330");  // too wide: narrowed
  EXPECT_EQ(Text(FitToAspect({10, 30, 294, 530}, 284, 224)), "10,30,294,254");  // too high: lowered
  EXPECT_EQ(Text(FitToAspect({0, 0, 0, 10}, 320, 240)), "0,0,0,10");
}

TEST(FocusArea, KeptAcrossASizeChange) {
  EXPECT_EQ(Text(ScaleFocusArea({70, 35, 115, 69}, 320, 240, 640, 480)), "140,70,231,138");
  EXPECT_EQ(Text(ScaleFocusArea({70, 35, 115, 69}, 320, 240, 160, 120)), "35,17,57,34");
}

TEST(PreviewTimeout, CountsFromTheStartAcrossTheTickCountWrap) {
  struct Case {
    DWORD start, now;
    bool over;
  };
  for (const Case& c : {Case{1000, 180999, false}, Case{1000, 181000, true}, Case{0xFFFFF000u, 0x00010000u, false},
                        Case{0xFFFFF000u, 0xFFFFF000u + 180000u, true}, Case{0xFFFFFFFFu, 179998u, false}}) {
    EXPECT_EQ(PreviewTimedOut(c.now, c.start, 180), c.over) << c.start << " " << c.now;
  }
}

}  // namespace
