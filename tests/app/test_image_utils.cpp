// Image utilities: histogram statistics against a plain computation, grey images read one sample
// per pixel, grey conversion, copies, crops by percent, the image-size text and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app_test_support.h"
#include "camera/capture.h"
#include "camera/exposure.h"
#include "camera/scsi.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"

namespace {

using apptest::ImagePtr;

// Levels follow the stored sample order, so index 0 is blue, and each channel gets a level of its
// own: a mix-up of channels shows in the expected values.
uint8_t Uniform(long, long, int b) {
  return b == 0 ? 10 : b == 1 ? 200 : 50;
}  // B, G, R
// The products wrap at 256, so neighbouring pixels differ irregularly: Mixed(2, 1, 2) is 74 + 91 +
// 106 + 2 = 273, stored as 17. The tests call it again to learn what a pixel held.
uint8_t Mixed(long x, long y, int b) {
  return static_cast<uint8_t>((x * 37 + y * 91 + b * 53 + x * y) % 256);
}
// A sample tells its row and channel but not its column: blue of row 2 is 6.
uint8_t Index(long x, long y, int b) {
  return static_cast<uint8_t>(y * 3 + b + x * 0);
}

// Members are built in declaration order, and tools_ takes both others, so app_ and store_ must
// stay ahead of it.
class ImageUtils : public ::testing::Test {
 protected:
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CImageTools tools_{app_, store_};
};

// The statistics of one channel's levels, computed plainly.
struct Plain {
  // The extremes start at the opposite ends of 0..255, so the first level replaces them.
  double mean = 0, sd = 0;
  int lowest = 255, highest = 0, median = 0;
  float percent = 0;
};

// Needs at least one level, because it divides by the count and indexes the sorted copy.
Plain Reference(const std::vector<int>& levels, int level) {
  Plain p;
  const double n = static_cast<double>(levels.size());
  for (int v : levels) p.mean += v;
  p.mean /= n;
  for (int v : levels) p.sd += (v - p.mean) * (v - p.mean);
  // Divides by n, not n - 1: the deviation of the whole population.
  p.sd = std::sqrt(p.sd / n);
  for (int v : levels) {
    if (v < p.lowest) p.lowest = v;
    if (v > p.highest) p.highest = v;
  }
  std::vector<int> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  // Takes the level of rank n / 2, but at least rank 1: 143 levels give index 70, and a single
  // level gives index 0 instead of wrapping below zero.
  p.median = sorted[(levels.size() / 2 == 0 ? 1 : levels.size() / 2) - 1];
  size_t below = 0;
  for (int v : levels) below += v <= level;
  p.percent = level < 0 ? 0.0f : static_cast<float>(100.0 * below / n);
  return p;
}

TEST_F(ImageUtils, HistogramOfAUniformImage) {
  ImagePtr image = apptest::MakeImage(6, 5, 24, Uniform);
  HistogramRecord r;
  // Level 116 lies just under the grey level 117 and above blue's 10, so the share must be 0 for
  // grey and 100 for blue.
  tools_.ComputeHistogram(image.get(), &r, 116);
  EXPECT_EQ(r.pixelCount, 30u);
  const int expected[4] = {117, 50, 200, 10};  // (1000 + 150 + 20 + 5) / 10, R, G, B
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(r.lowest[c], expected[c]);
    EXPECT_EQ(r.highest[c], expected[c]);
    EXPECT_EQ(r.median[c], expected[c]);
    EXPECT_DOUBLE_EQ(r.mean[c], expected[c]);
    EXPECT_DOUBLE_EQ(r.standardDeviation[c], 0.0);
    EXPECT_EQ(r.bins[c][expected[c]], 30u);
  }
  EXPECT_FLOAT_EQ(r.percentAtOrBelow[0], 0.0f);
  EXPECT_FLOAT_EQ(r.percentAtOrBelow[3], 100.0f);
  // A level of -1 is below every sample and 255 covers all of them, so the shares are exactly 0
  // and 100.
  tools_.ComputeHistogram(image.get(), &r, -1);
  for (float p : r.percentAtOrBelow) EXPECT_EQ(p, 0.0f);
  tools_.ComputeHistogram(image.get(), &r, 255);
  for (float p : r.percentAtOrBelow) EXPECT_EQ(p, 100.0f);
}

TEST_F(ImageUtils, HistogramMatchesAPlainComputation) {
  ImagePtr image = apptest::MakeImage(13, 11, 24, Mixed);  // odd width: padded rows
  for (int level : {0, 77, 200}) {
    HistogramRecord r;
    tools_.ComputeHistogram(image.get(), &r, level);
    std::vector<int> channels[4];
    for (long y = 0; y < 11; ++y)
      for (long x = 0; x < 13; ++x) {
        // Samples are stored blue first, while the record's channels run grey, red, green, blue.
        const int b = Mixed(x, y, 0), g = Mixed(x, y, 1), red = Mixed(x, y, 2);
        // Grey weighs green, red and blue 5:3:2 in integers; the added 5 rounds to the nearest
        // level.
        channels[0].push_back((5 * g + 3 * red + 2 * b + 5) / 10);
        channels[1].push_back(red);
        channels[2].push_back(g);
        channels[3].push_back(b);
      }
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      Plain p = Reference(channels[c], level);
      EXPECT_NEAR(r.mean[c], p.mean, 1e-9);
      EXPECT_NEAR(r.standardDeviation[c], p.sd, 1e-9);
      EXPECT_EQ(r.lowest[c], p.lowest);
      EXPECT_EQ(r.highest[c], p.highest);
      EXPECT_EQ(r.median[c], p.median);
      EXPECT_NEAR(r.percentAtOrBelow[c], p.percent, 1e-4);
    }
  }
}

TEST_F(ImageUtils, GreyImagesAreReadOneSamplePerPixel) {
  // Odd widths, with the row padding filled with a level no pixel has.
  ImagePtr grey8 = apptest::MakeImage(5, 3, 8, [](long x, long y, int) { return static_cast<uint8_t>(x + 10 * y); });
  // The level sits in the high byte, over a constant low byte: x = 4, y = 2 gives 0x187F, which
  // must count as level 24.
  ImagePtr grey16 = apptest::MakeImage16(
      5, 3, 16, [](long x, long y, int) { return static_cast<uint16_t>((x + 10 * y) << 8 | 0x7F); });
  for (CameraImage* image : {grey8.get(), grey16.get()}) {
    // The pixels of a row take 5 bytes at 8 bits and 10 at 16; the rest of the stride is padding.
    // If it were read as pixels, bin 0xEE would fill and the highest level would pass 24.
    const size_t stride = RXT_DibStride(image), used = image->biWidth * image->biBitCount / 8;
    for (size_t y = 0; y < 3; ++y) std::memset(DibPixels(image) + y * stride + used, 0xEE, stride - used);
    HistogramRecord r;
    // The rows hold 0..4, 10..14 and 20..24, so the mean is 12 and level 4 covers just the first
    // row, 5 of 15 pixels. One sample serves all four channels, so their figures agree.
    tools_.ComputeHistogram(image, &r, 4);
    EXPECT_EQ(r.pixelCount, 15u);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(r.lowest[c], 0);
      EXPECT_EQ(r.highest[c], 24);
      EXPECT_EQ(r.bins[c][0xEE], 0u);
      EXPECT_DOUBLE_EQ(r.mean[c], 12.0);
      EXPECT_FLOAT_EQ(r.percentAtOrBelow[c], 100.0f / 3);
    }
  }
}

TEST_F(ImageUtils, NullImagesDoNothing) {
  HistogramRecord r;
  // A known pattern in every byte shows afterwards that the record was not written to.
  std::memset(&r, 0x55, sizeof r);
  tools_.ComputeHistogram(nullptr, &r, 0);
  EXPECT_EQ(r.pixelCount, 0x55555555u);
  tools_.ConvertToGrey(nullptr);
  EXPECT_EQ(tools_.DuplicateImage(nullptr), nullptr);
  CameraImage* none = nullptr;
  EXPECT_EQ(tools_.CropToPercent(&none, 0, 0, 50, 50, 0), 0);
}

TEST_F(ImageUtils, ConvertToGreyAveragesEachPixel) {
  ImagePtr image = apptest::MakeImage(5, 2, 24, Mixed);
  // Five pixels fill bytes 0..14 of a 16-byte row, so byte 15 is padding; the mark must outlast
  // the conversion.
  for (size_t y = 0; y < 2; ++y) DibPixels(image.get())[y * 16 + 15] = 0xAB;
  tools_.ConvertToGrey(image.get());
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 5; ++x) {
      const uint8_t* p = DibPixels(image.get()) + y * 16 + x * 3;
      // An unweighted average, cut to an integer, unlike the histogram's grey: at x = 2, y = 1 the
      // samples 167, 220 and 17 give 134.
      const int mean = (Mixed(x, y, 0) + Mixed(x, y, 1) + Mixed(x, y, 2)) / 3;
      EXPECT_EQ(p[0], mean);
      EXPECT_EQ(p[1], mean);
      EXPECT_EQ(p[2], mean);
    }
  for (size_t y = 0; y < 2; ++y) EXPECT_EQ(DibPixels(image.get())[y * 16 + 15], 0xAB) << "padding of row " << y;
}

TEST_F(ImageUtils, DuplicateCopiesHeaderTableAndRows) {
  for (unsigned bits : {8u, 24u, 48u}) {
    ImagePtr image = apptest::MakeImage(7, 3, bits, Mixed);
    ImagePtr copy(tools_.DuplicateImage(image.get()));
    ASSERT_NE(copy, nullptr);
    // The length comes from the original, so the comparison also takes in the padding of its rows.
    const size_t size = DibTotalBytes(image.get());
    EXPECT_EQ(std::memcmp(copy.get(), image.get(), size), 0) << bits;
  }
}

TEST_F(ImageUtils, CropCountsPercentFromTheTopOfThePicture) {
  // Blue holds the column and green the stored row, so each cropped pixel tells where it came
  // from.
  ImagePtr original = apptest::MakeImage(100, 80, 24, [](long x, long y, int b) {
    return static_cast<uint8_t>(b == 0 ? x : b == 1 ? y : 7);
  });
  // The crop may put another image behind the pointer, so ownership is released first and the
  // result is wrapped again after the call.
  CameraImage* image = original.release();
  ASSERT_EQ(tools_.CropToPercent(&image, 25, 25, 50, 50, 0), 1);
  ImagePtr cropped(image);
  EXPECT_EQ(cropped->biWidth, 50);
  EXPECT_EQ(cropped->biHeight, 40);
  // Columns 25..74 and stored rows 20..59.
  for (long y = 0; y < 40; ++y)
    for (long x = 0; x < 50; ++x) {
      const uint8_t* p = DibPixels(cropped.get()) + y * 152 + x * 3;  // rows of 150 bytes and 2 pad bytes
      ASSERT_EQ(p[0], 25 + x);
      ASSERT_EQ(p[1], 20 + y);
    }
  image = cropped.release();
  ASSERT_EQ(tools_.CropToPercent(&image, 0, 0, 100, 100, 0), 1);
  ImagePtr same(image);
  EXPECT_EQ(same->biWidth, 50);
  // Only borrowed: both crops below are refused, so same stays the owner.
  CameraImage* raw = same.get();
  // Left 60 plus width 50 passes 100 percent, and the next call starts below 0; both must return
  // 0.
  EXPECT_EQ(tools_.CropToPercent(&raw, 60, 0, 50, 10, 0), 0);
  EXPECT_EQ(tools_.CropToPercent(&raw, -1, 0, 50, 10, 0), 0);
}

TEST_F(ImageUtils, CropInStoredOrderAndToAnOddWidth) {
  ImagePtr original = apptest::MakeImage(100, 10, 24, Index);
  CameraImage* image = original.release();
  // With the last argument 1, rows count in stored order: 20 percent of 10 rows starts at row 2,
  // and 50 percent takes 5. Counted from the top of the picture, it would be stored rows 3..7.
  ASSERT_EQ(tools_.CropToPercent(&image, 0, 20, 33, 50, 1), 1);
  ImagePtr cropped(image);
  EXPECT_EQ(cropped->biWidth, 33);
  EXPECT_EQ(cropped->biHeight, 5);
  // The size includes the 40 header bytes; 33 pixels take 99 bytes, padded to 100 per row.
  EXPECT_EQ(cropped->biSizeImage, 40u + 5u * 100u);
  for (long y = 0; y < 5; ++y) {
    const uint8_t* row = DibPixels(cropped.get()) + y * 100;
    EXPECT_EQ(row[0], (2 + y) * 3);  // stored rows 2..6
    EXPECT_EQ(row[99], 0);           // the pad byte
  }
  // 48-bit rows have no padding; 16-bit grey rows do.
  for (unsigned bits : {48u, 16u}) {
    ImagePtr deep = apptest::MakeImage16(
        10, 10, bits, [](long x, long y, int s) { return static_cast<uint16_t>(x * 1000 + y * 10 + s); });
    CameraImage* d = deep.release();
    // Column 1 and stored row 5 come first, 3 columns by 2 rows.
    ASSERT_EQ(tools_.CropToPercent(&d, 10, 50, 30, 20, 1), 1);
    ImagePtr c(d);
    EXPECT_EQ(c->biWidth, 3);
    EXPECT_EQ(RXT_DibStride(c.get()), bits == 48 ? 18u : 8u);
    const uint8_t* p = DibPixels(c.get()) + RXT_DibStride(c.get());  // stored row 6
    // Joins the low and high byte of the first sample: column 1 in row 6 holds 1060.
    EXPECT_EQ(p[0] | p[1] << 8, 1000 + 60);
  }
}

// The size text of each image-size choice is the size that a capture of the capture area gives
// on the camera.
TEST(ImageSizeText, IsTheSizeOfACaptureOfTheCaptureArea) {
  apptest::AppEnv env;
  KmvAppContext app;
  apptest::SimCameraOpen camera(&app.camera);
  ASSERT_EQ(camera.OpenResult(), 0);
  CSettingsStore store(app);
  CImageTools tools(app, store);
  // The same four figures go to RXT_SetRoi below; the text and the capture are comparable only
  // while they agree.
  app.settings.VFROILeft = 10;
  app.settings.VFROITop = 20;
  app.settings.VFROIRight = 90;
  app.settings.VFROIBottom = 75;
  // Image-size choice and the camera library's resolution mode of the capture.
  const struct {
    // Code 7 is none of the choices 0 to 2 and must read as full size.
    int code, mode;
  } cases[] = {{0, RXT_MODE_FULL}, {1, RXT_MODE_HALF}, {2, RXT_MODE_QUARTER}, {7, RXT_MODE_FULL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string text;
    // The text is made before this case's exposure and capture, so it cannot be taken from the
    // resulting image.
    tools.FormatImageSize(c.code, &text);
    // The capture sequence: exposure, capture area, full-frame mode, exposure start, capture.
    ASSERT_EQ(RXT_SetExposure(&app.camera, 1, 1, 10.0f, 2), 0);
    ASSERT_EQ(RXT_SetRoi(&app.camera, 10, 20, 90, 75), 0);
    // Full mode is set in every case; the reduction enters only through c.mode in the capture
    // call.
    ASSERT_EQ(RXT_SetCaptureMode(&app.camera, RXT_MODE_FULL), 0);
    ASSERT_EQ(RXTS_StartExposure(&app.camera, 0), 0);
    int result = -1;
    ImagePtr image(RXT_CaptureDib48({&app.camera, 0, c.mode, 0, &result}));
    ASSERT_TRUE(image) << result;
    EXPECT_EQ(text, std::to_string(image->biWidth) + " x " + std::to_string(image->biHeight));
  }
}

TEST(ImageSizeText, WithoutACameraIsZero) {
  apptest::AppEnv env;
  KmvAppContext app;
  CSettingsStore store(app);
  CImageTools tools(app, store);
  std::string text;
  // No camera was opened, yet the text must still be written, not left empty.
  tools.FormatImageSize(0, &text);
  EXPECT_EQ(text, "0 x 0");
}

TEST_F(ImageUtils, RoundToIntRoundsHalvesUpAndTruncatesNegatives) {
  // The negative cases tell truncation from rounding: -1.7 gives -1, not -2. 1e12 does not fit an
  // int, and a plain cast would be undefined, so the largest int is expected.
  const struct {
    float in;
    int out;
  } cases[] = {{2.5f, 3}, {2.49f, 2}, {0.0f, 0}, {-1.7f, -1}, {-0.5f, 0}, {99.999f, 100}, {1e12f, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(CImageTools::RoundToInt(c.in), c.out) << c.in;
}

}  // namespace
