// Scan windows, region of interest and image geometry against hand-worked numbers.
#include "camera_test_util.h"

using namespace camtest;

namespace {

struct Shape {
  uint16_t top, left, lines, pixels;
};

Shape ShapeOf(const ScanWindowRecord& w) {
  return {w.top, w.left, w.lines, w.pixels};
}

bool operator==(const Shape& a, const Shape& b) {
  return a.top == b.top && a.left == b.left && a.lines == b.lines && a.pixels == b.pixels;
}

std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << "top " << s.top << " left " << s.left << " lines " << s.lines << " pixels " << s.pixels;
}

RxtRegion Region(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
  return {l, t, r, b, true};
}
const RxtRegion kNoRegion{};

ScanWindowRecord Build(int type, int mode, const RxtRegion& region = kNoRegion, bool colorPreview = false) {
  ScanWindowRecord w{};
  RXT_BuildScanWindow(type, mode, &w, region, colorPreview);
  return w;
}

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override { RXT_SetCaptureFlags(0, 0); }
};

}  // namespace

TEST_F(WindowTest, CaptureWindowsOfTheRawReadoutModels) {
  ScanWindowRecord w = Build(RXT_MODEL_KMV2K, RXT_MODE_FULL);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 1208, 1608}));
  EXPECT_EQ(w.channelCode, 8);
  EXPECT_EQ(w.bitsPerSample, 16);
  EXPECT_EQ(w.vFactor * w.vStep * w.hFactor * w.hStep, 1);
  EXPECT_EQ(w.windowFlag, 0);
  EXPECT_EQ(w.previewFlag, 0);
  EXPECT_FLOAT_EQ(w.exposure, 0.2f);
  w = Build(RXT_MODEL_KMV3K, RXT_MODE_HALF);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 1608, 2008}));
  EXPECT_EQ(w.bitsPerSample, 8);
}

// Region (10, 20, 90, 80) on a type 6 capture: top 1200 x 20 / 100 = 240, left 1600 x 10 / 100
// = 160, lines 1200 x 60 / 100 = 720, pixels 80 x 1600 x 0.01 = 1280, then 8 more each.
TEST_F(WindowTest, RegionOfInterestOnTypeSix) {
  EXPECT_EQ(ShapeOf(Build(RXT_MODEL_KMV2K, RXT_MODE_FULL, Region(10, 20, 90, 80))), (Shape{240, 160, 728, 1288}));
}

TEST_F(WindowTest, PreviewWindows) {
  ScanWindowRecord w{};
  w.channelCode = 5;  // the grey preview keeps the channel code it had
  RXT_BuildScanWindow(RXT_MODEL_KMV2K, RXT_MODE_PREVIEW, &w, kNoRegion, false);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 240 * 5, 320 * 5}));
  EXPECT_EQ(w.channelCode, 5);
  EXPECT_EQ(w.vFactor, 1);
  EXPECT_EQ(w.vStep, 5);
  EXPECT_EQ(w.hStep, 5);
  EXPECT_EQ(w.bitsPerSample, 8);
  EXPECT_EQ(w.windowFlag, 1);
  EXPECT_EQ(w.previewFlag, 1);
  // Colour: one preview pixel more on each side.
  w = Build(RXT_MODEL_KMV2K, RXT_MODE_PREVIEW, kNoRegion, true);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 242 * 5, 322 * 5}));
  EXPECT_EQ(w.channelCode, 8);
  // Type 8 colour with region (25, 10, 75, 90): without the border 1568 x 1988; top 1568 x 10 /
  // 100 = 156, left 1988 x 25 / 100 = 497 -> 496, lines 1568 x 80 / 100 = 1254 -> 1252, pixels 50 x
  // 1988 x 0.01 = 994 -> 992; the border back (2 x 7 each way), the left edge down to 490.
  w = Build(RXT_MODEL_KMV3K, RXT_MODE_PREVIEW, Region(25, 10, 75, 90), true);
  EXPECT_EQ(ShapeOf(w), (Shape{156, 490, 1266, 1006}));
  EXPECT_EQ(w.vFactor, 1);
  EXPECT_EQ(w.vStep, 7);
}

TEST_F(WindowTest, WindowsOfTheEkmv) {
  ScanWindowRecord w = Build(RXT_MODEL_EKMV, RXT_MODE_HALF);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 600, 532}));
  EXPECT_EQ(w.bitsPerSample, 8);
  EXPECT_EQ(w.channelCode, 0);
  EXPECT_EQ(w.windowFlag, 1);
  EXPECT_EQ(w.previewFlag, 0);
  w = Build(RXT_MODEL_EKMV, RXT_MODE_FULL);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 600, 533}));
  EXPECT_EQ(w.bitsPerSample, 16);
  w = Build(RXT_MODEL_EKMV, RXT_MODE_PREVIEW);
  EXPECT_EQ(ShapeOf(w), (Shape{0, 0, 603, 540}));
  EXPECT_EQ(w.channelCode, 2);
  EXPECT_EQ(w.vStep, 3);
  EXPECT_EQ(w.hStep, 2);
  EXPECT_EQ(w.previewFlag, 1);
  EXPECT_EQ(Build(RXT_MODEL_EKMV, RXT_MODE_COLOR_PREVIEW).channelCode, 0);
}

TEST_F(WindowTest, RegionTooNarrowGivesTwentyPixels) {
  // 532 x 50 / 100 = 266 -> 264; 2 x 532 x 0.01 = 10.64 -> 11 -> 8 -> at least 20.
  EXPECT_EQ(ShapeOf(Build(RXT_MODEL_EKMV, RXT_MODE_HALF, Region(50, 0, 52, 100))), (Shape{0, 264, 600, 20}));
  // Lines: at least 4.
  EXPECT_EQ(ShapeOf(Build(RXT_MODEL_EKMV, RXT_MODE_HALF, Region(0, 50, 100, 51))), (Shape{300, 0, 4, 532}));
}

// At the right or bottom edge a window widened to its least size is moved back onto the sensor.
TEST_F(WindowTest, RegionAtTheEdgeStaysOnTheSensor) {
  // Type 4: left 532 x 99 / 100 = 526 -> 524 would end at 544; moved to 532 - 20 = 512.
  EXPECT_EQ(ShapeOf(Build(RXT_MODEL_EKMV, RXT_MODE_HALF, Region(99, 99, 100, 100))), (Shape{592, 512, 4, 20}));
  // Type 6: left 1584 with 20 pixels would end at 1604 (1612 with the 8 added); moved to 1580.
  EXPECT_EQ(ShapeOf(Build(RXT_MODEL_KMV2K, RXT_MODE_FULL, Region(99, 99, 100, 100))), (Shape{1188, 1580, 20, 28}));
  // Bottom: a window of 97 lines, region from 99 %: top 96 and 4 lines would end at 100; moved to 92.
  ScanWindowRecord w{};
  w.lines = 97;
  w.pixels = 400;
  RXT_ApplyRegion(Region(0, 99, 100, 100), &w);
  EXPECT_EQ(ShapeOf(w), (Shape{92, 0, 4, 400}));
}

TEST_F(WindowTest, RegionSetAndSwitchedOff) {
  CameraHandle h{};
  RXT_SetRoi(&h, 10, 20, 90, 80);
  EXPECT_TRUE(RXT_CurrentRegion().set);
  uint16_t l, t, r, b;
  RXT_GetRoi(&h, &l, &t, &r, &b);
  EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({10, 20, 90, 80}));
  RXT_SetRoi(&h, 30, 20, 30, 80);  // left equal to right
  EXPECT_FALSE(RXT_CurrentRegion().set);
  RXT_SetRoi(&h, 10, 20, 90, 80);
  RXT_SetRoi(&h, 10, 20, 101, 80);
  EXPECT_FALSE(RXT_CurrentRegion().set);
  RXT_SetRoi(&h, 10, 80, 90, 20);
  EXPECT_FALSE(RXT_CurrentRegion().set);
}

TEST_F(WindowTest, PendingOneShotGoesIntoTheNextWindow) {
  RXT_SetCaptureFlags(1, 0);
  EXPECT_EQ(RXT_PendingOneShot(), 1);
  EXPECT_EQ(RXT_OneShotValue(), 0);
  EXPECT_EQ(Build(RXT_MODEL_KMV2K, RXT_MODE_FULL).oneShot, 1);
  EXPECT_EQ(RXT_PendingOneShot(), 0);
  EXPECT_EQ(Build(RXT_MODEL_KMV2K, RXT_MODE_FULL).oneShot, 0);
  // A preview window takes the flag too, but is never a one-shot window.
  RXT_SetCaptureFlags(1, 1);
  EXPECT_EQ(RXT_OneShotValue(), 1);
  EXPECT_EQ(Build(RXT_MODEL_KMV2K, RXT_MODE_PREVIEW).oneShot, 0);
  EXPECT_EQ(RXT_PendingOneShot(), 0);
}

TEST_F(WindowTest, ExposureOfAWindowKeptUnlessZero) {
  for (int type : {RXT_MODEL_EKMV, RXT_MODEL_KMV2K, RXT_MODEL_KMV3K}) {
    ScanWindowRecord w{};
    w.exposure = 1.25f;
    RXT_BuildScanWindow(type, RXT_MODE_FULL, &w, kNoRegion, false);
    EXPECT_FLOAT_EQ(w.exposure, 1.25f) << type;
    w.exposure = 0;
    RXT_BuildScanWindow(type, RXT_MODE_FULL, &w, kNoRegion, false);
    EXPECT_FLOAT_EQ(w.exposure, 0.2f) << type;
  }
}

TEST_F(WindowTest, GeometryOfCaptures) {
  struct Case {
    int type, buildMode, mode;
    int width, height, bits, planes;
  } cases[] = {
      {RXT_MODEL_EKMV, 0, 0, 800, 600, 8, 3},     // 532 -> 533, x 3 / 2 = 799 -> 800
      {RXT_MODEL_EKMV, 1, 1, 1600, 1200, 16, 3},  // doubled
      {RXT_MODEL_EKMV, 0, 2, 400, 300, 8, 3},     // halved
      {RXT_MODEL_EKMV, 0, 3, 200, 150, 8, 3},     // quartered
      {RXT_MODEL_EKMV, 10, 0, 270, 201, 8, 1},    // a grey window: one plane, no scaling
      {RXT_MODEL_EKMV, 0, 10, 533, 600, 8, 3},    // mode 10: the window's own size
      {RXT_MODEL_KMV2K, 1, 1, 1600, 1200, 16, 3},
      {RXT_MODEL_KMV2K, 0, 0, 800, 600, 8, 3},
      {RXT_MODEL_KMV2K, 0, 2, 400, 300, 8, 3},
      {RXT_MODEL_KMV2K, 0, 3, 200, 150, 8, 3},
      {RXT_MODEL_KMV3K, 1, 1, 2000, 1600, 16, 3},
      {RXT_MODEL_KMV3K, 1, 0, 1000, 800, 16, 3},
      {RXT_MODEL_KMV2K, 10, 10, 320, 240, 8, 3},  // preview: 1 x 1600 / 5, 1200 x 1 / 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " window mode " << c.buildMode << " mode " << c.mode);
    const ScanWindowRecord w = Build(c.type, c.buildMode);
    int width = 0, height = 0, bits = 0, planes = 0;
    RXT_WindowGeometry(c.type, w, c.mode, &width, &height, &bits, &planes);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(planes, c.planes);
  }
}

// Over an open camera: the capture window is built on demand, and the region's geometry leaves
// the region and the capture window as they were.
TEST_F(CameraTest, ImageGeometryOfTheOpenCamera) {
  OpenOne("KMV 2K");
  int w = 0, h = 0, bits = 0, planes = 0;
  EXPECT_EQ(RXT_GetImageGeometry(&handle_, &w, &h, &bits, &planes, 0), 0);
  EXPECT_EQ(std::vector<int>({w, h, bits, planes}), std::vector<int>({800, 600, 16, 3}));
  EXPECT_EQ(handle_.calibration->captureWindow.pixels, 1608);
  EXPECT_TRUE(Log().empty());  // no one-shot: nothing sent

  EXPECT_EQ(RXT_GetRoiImageSize(&handle_, 10, 20, 90, 80, &w, &h, 1), 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_FALSE(RXT_CurrentRegion().set);
  EXPECT_EQ(handle_.calibration->captureWindow.pixels, 1608);
  EXPECT_EQ(RXT_QueryImageGeometry(&handle_, &w, &h, nullptr, nullptr, 1), 0);
  EXPECT_EQ(w, 1600);
  // A capture's picture of the region: the full capture's window, reduced by the mode.
  EXPECT_EQ(RXT_GetCaptureImageSize(&handle_, 10, 20, 90, 80, RXT_MODE_QUARTER, &w, &h), 0);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({320, 180}));
  EXPECT_FALSE(RXT_CurrentRegion().set);
  EXPECT_EQ(handle_.calibration->captureWindow.pixels, 1608);

  // The one-shot flag of a capture window sends the one-shot value.
  RXT_SetCaptureFlags(1, 1);
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, 1), 0);
  const std::optional<kmvsim::LogEntry> oneShot = Last(Log(), {0x2A, 0, 0x87, 0, 0, 0x0D});
  ASSERT_TRUE(oneShot);
  EXPECT_EQ(oneShot->dataOut, std::vector<uint8_t>({1}));
}

// The line path's capture (type 4): the full capture window's base picture, scaled by the mode:
// half the base for quarter resolution, twice it for full.
TEST_F(CameraTest, CaptureImageSizeOfTheLinePath) {
  OpenOne("EKMV");
  int w = 0, h = 0;
  EXPECT_EQ(RXT_GetCaptureImageSize(&handle_, 0, 0, 0, 0, RXT_MODE_QUARTER, &w, &h), 0);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({400, 300}));
  EXPECT_EQ(RXT_GetCaptureImageSize(&handle_, 0, 0, 0, 0, RXT_MODE_FULL, &w, &h), 0);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({1600, 1200}));
  EXPECT_TRUE(Log().empty());  // asked of no camera
}

TEST_F(CameraTest, CaptureModeBuildsWindowsByRemoteMode) {
  OpenOne("KMV 3K");
  CalibrationRecord* rec = handle_.calibration;
  EXPECT_EQ(RXT_SetRemoteCaptureMode(&handle_, 2), 0);
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_PREVIEW), 0);
  EXPECT_EQ(rec->previewWindow.previewFlag, 1);
  EXPECT_EQ(rec->captureWindow.bitsPerSample, 8);  // mode 0 for remote mode 2
  EXPECT_EQ(RXT_SetRemoteCaptureMode(&handle_, 1), 0);
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_PREVIEW), 0);
  EXPECT_EQ(rec->captureWindow.bitsPerSample, 16);
  EXPECT_EQ(RXT_SetRemoteCaptureMode(&handle_, 3), 0);
  EXPECT_EQ(rec->remoteMode, 0);
  rec->captureWindow.bitsPerSample = 99;
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_PREVIEW), 0);
  EXPECT_EQ(rec->captureWindow.bitsPerSample, 99);  // remote off: the capture window stays
}

// The EKMV's window near its edge, as the camera checks it: accepted now that it stays on the sensor.
TEST_F(CameraTest, WindowAtTheEdgeIsAcceptedByTheCamera) {
  OpenOne("EKMV");
  RXT_SetRoi(&handle_, 99, 99, 100, 100);
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  EXPECT_EQ(RXT_SendScanWindow(&handle_, &handle_.calibration->captureWindow), 0);
  RXT_SetRoi(&handle_, 0, 0, 0, 0);
}
