// Full-image capture of the newer models: sizes by resolution mode, rotations, cancel, flat field
// on the way, and a captured picture saved as BMP read back by ImageMagick.
#include <cstdio>
#include <sstream>

#include "capture_test_util.h"
#include "testsupport/temp_dir.h"

using namespace camtest;

namespace {

class CaptureTest : public ImageCameraTest {
 protected:
  // An exposure, then the capture.
  Image Capture(int mode, int rotation, int* result) {
    Expose();
    return Image(RXT_CaptureDib48({&handle_, 0, mode, rotation, result}));
  }
};

std::vector<int> g_progress;
void RecordProgress(int percent) {
  g_progress.push_back(percent);
}
void CancelAtFive(int percent) {
  g_progress.push_back(percent);
  if (percent >= 5 && percent < 100) RXT_Cancel();
}

}  // namespace

TEST_F(CaptureTest, SizesByResolutionMode) {
  OpenWith("KMV 2K", kGrey);
  struct Case {
    int mode, width, height;
  } cases[] = {{0, 800, 600}, {1, 1600, 1200}, {2, 400, 300}, {3, 1600, 1200}};
  for (const Case& c : cases) {
    int result = -1;
    Image image = Capture(c.mode, 0, &result);
    ASSERT_TRUE(image) << c.mode;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(image->biBitCount, 48);
    EXPECT_EQ(image->biWidth, c.width);
    EXPECT_EQ(image->biHeight, c.height);
    // The default matrix: red, the mean of the greens, blue.
    EXPECT_EQ(Word(image.get(), 0, 0, 0), kGreyRed);
    EXPECT_EQ(Word(image.get(), c.height - 1, c.width - 1, 1), kGreyGreen);
    EXPECT_EQ(Word(image.get(), c.height / 2, c.width / 2, 2), kGreyBlue);
  }
}

TEST_F(CaptureTest, RotationsTurnThePicture) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  int result;
  Image upright = Capture(2, 0, &result);
  ASSERT_TRUE(upright);
  const size_t w = 400, h = 300;
  for (int degrees : {90, 180, 270, -90}) {
    Image turned = Capture(2, degrees, &result);
    ASSERT_TRUE(turned) << degrees;
    const int d = degrees < 0 ? degrees + 360 : degrees;
    const size_t tw = d == 180 ? w : h, th = d == 180 ? h : w;
    EXPECT_EQ(static_cast<size_t>(turned->biWidth), tw);
    EXPECT_EQ(static_cast<size_t>(turned->biHeight), th);
    for (size_t y = 0; y < h; y += 7)
      for (size_t x = 0; x < w; x += 11) {
        size_t row, column;
        RXT_PlaceCameraPixel(d, x, y, tw, th, &row, &column);
        for (int j = 0; j < 3; ++j)
          ASSERT_EQ(Word(turned.get(), row, column, j), Word(upright.get(), y, x, j))
              << degrees << " at " << x << "," << y;
      }
  }
  // 90 degrees: the rightmost column holds the first camera line, top to bottom.
  Image ninety = Capture(2, 90, &result);
  for (size_t x = 0; x < w; x += 13) EXPECT_EQ(Word(ninety.get(), x, h - 1, 1), Word(upright.get(), 0, x, 1));
}

TEST_F(CaptureTest, AnotherRotationIsRefusedBeforeTheCameraIsRead) {
  OpenWith("KMV 2K", kGrey);
  Expose();
  sim_.ClearLog();
  int result = 0;
  EXPECT_EQ(RXT_CaptureDib48({&handle_, 0, 1, 45, &result}), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_TRUE(Log().empty());
  int degrees = 0;
  EXPECT_EQ(RXT_CheckRotation(-90, &degrees), 0);
  EXPECT_EQ(degrees, 270);
  EXPECT_EQ(RXT_CheckRotation(360, &degrees), RXTERR_INVALIDPARAMETER);
}

TEST_F(CaptureTest, CancelDuringTheDemosaic) {
  OpenWith("KMV 2K", kGrey);
  g_progress.clear();
  EXPECT_EQ(RXT_SetProgressCallback(CancelAtFive), nullptr);
  int result = -1;
  Image image = Capture(1, 0, &result);
  EXPECT_FALSE(image);
  EXPECT_EQ(result, RXT_CANCELLED);
  EXPECT_EQ(g_progress, (std::vector<int>{0, 0, 2, 5, 100}));
  // A capture after it runs to its end.
  EXPECT_EQ(RXT_SetProgressCallback(RecordProgress), CancelAtFive);
  g_progress.clear();
  image = Capture(1, 0, &result);
  ASSERT_TRUE(image);
  EXPECT_EQ(g_progress.front(), 0);
  EXPECT_EQ(g_progress.back(), 100);
  EXPECT_EQ(g_progress.size(), 2u + 40u);
}

TEST_F(CaptureTest, CancelWithoutTheTransportOnlySetsTheLibrarysFlag) {
  RXT_ResetProgress();
  EXPECT_FALSE(RXT_CancelRequested());
  RXT_Cancel();
  EXPECT_TRUE(RXT_CancelRequested());
  RXT_SetProgressCallback(nullptr);
  EXPECT_FALSE(RXT_CancelRequested());
}

TEST_F(CaptureTest, FlatFieldIsAppliedBeforeTheDemosaic) {
  OpenWith("KMV 2K", kGrey);
  std::vector<float> grid(3 * 3 * 4, 2.0f);
  ASSERT_EQ(RXT_SetFlatFieldTable(&handle_, grid.data(), 3, 3), 0);
  int result;
  Image plain = Capture(2, 0, &result);
  ASSERT_EQ(RXT_EnableFlatField(1), 0);
  Image corrected = Capture(2, 0, &result);
  ASSERT_TRUE(plain && corrected);
  EXPECT_EQ(Word(plain.get(), 10, 10, 1), kGreyGreen);
  // Twice the level above black (the bilinear weights in single precision may lose the last unit).
  EXPECT_NEAR(Word(corrected.get(), 10, 10, 1), kBlack + 2 * (kGreyGreen - kBlack), 1);
}

TEST_F(CaptureTest, ReadFailuresAndOtherModels) {
  OpenWith("KMV 2K", kGrey);
  Expose();
  Camera().InjectSenseFor({0x28, 0, 0x00, 0, 0, 0}, 1, 4, 0x44);
  int result = 0;
  EXPECT_EQ(RXT_CaptureDib48({&handle_, 0, 1, 0, &result}), nullptr);
  EXPECT_EQ(result, scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_CurrentSenseData().bytes[12], 0x44);
  // Types read out line by line take another path: the line transfer (mode 1 doubles 800 x 600).
  RXT_Deinit(nullptr, &handle_);
  sim_.Configure({SimCamera("EKMV")});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, 1), 0);
  Image lines(RXT_CaptureDib48({&handle_, 0, 1, 0, &result}));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->biWidth, 1600);
  EXPECT_EQ(lines->biHeight, 1200);
}

TEST_F(CaptureTest, SavedAsBmpImageMagickSeesTheSamePicture) {
  if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  // The top left of the sensor (its resolution target): 640 x 300 pixels.
  ASSERT_EQ(RXT_SetRoi(&handle_, 0, 0, 40, 25), 0);
  int result;
  Image wide = Capture(1, 0, &result);
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->biWidth, 640);
  ASSERT_EQ(wide->biHeight, 300);
  Image narrow(RXT_ReduceDib(wide.get(), 1, 0));
  ASSERT_EQ(RXT_ConvertDibTo8Bit(narrow.get(), 0x8000), 1);  // shift 6
  testsupport::TempDir dir;
  WriteBmp(dir.File("capture.bmp"), narrow.get());
  std::string text;
  ASSERT_EQ(testsupport::RunCommand({"convert", dir.File("capture.bmp"), "txt:-"}, &text), 0);
  // Lines "x,y: (r,g,b) ...": y counts from the top of the picture.
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the header
  size_t pixels = 0, mismatches = 0;
  while (std::getline(in, line)) {
    int x, y, r, g, b;
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
    ++pixels;
    mismatches += r != Word(wide.get(), y, x, 0) >> 6 || g != Word(wide.get(), y, x, 1) >> 6 ||
                  b != Word(wide.get(), y, x, 2) >> 6;
  }
  EXPECT_EQ(pixels, 640u * 300);
  EXPECT_EQ(mismatches, 0u);
  // And the picture stands upright: the bars of 16-pixel period lie at sensor columns 440-447 from
  // sensor row 64 down (image columns 436-443, rows from 60).
  auto green = [&](int x, int y) { return Word(wide.get(), y, x, 1); };
  EXPECT_LT(green(439, 100) * 2, green(447, 100));
  EXPECT_LT(green(439, 100) * 2, green(439, 290));
}
