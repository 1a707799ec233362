// Remote capture and the camera's image buffer over simulated cameras: the trigger poll, the end of
// remote capture, buffer status and selection, the thumbnail factors and their degenerate windows,
// the thumbnail read and its colour correction, and a thumbnail written as BMP read back by
// ImageMagick (orientation and colour order).
#include <sstream>

#include "capture_test_util.h"
#include "kmvsim/remote.h"
#include "testsupport/temp_dir.h"

using namespace camtest;

namespace {

// Colour tables that exchange red and blue (identity curves, a swapping matrix).
void LoadSwappingTables() {
  std::vector<int16_t> input(3 * RXT_INPUT_LEVELS);
  std::vector<uint8_t> output(3 * RXT_OUTPUT_LEVELS);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < RXT_INPUT_LEVELS; ++v) input[c * RXT_INPUT_LEVELS + v] = static_cast<int16_t>(16 * v);
    for (int v = 0; v < RXT_OUTPUT_LEVELS; ++v) output[c * RXT_OUTPUT_LEVELS + v] = static_cast<uint8_t>(v / 16);
  }
  const float swap[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  ASSERT_EQ(RXT_BuildColorTables(input.data(), swap, output.data()), 0);
}

class RemoteTest : public ImageCameraTest {
 protected:
  void TearDown() override {
    RXT_FreeThumbnailBuffer();
    RXT_FreeColorProcessing();
    ImageCameraTest::TearDown();
  }
  // Remote capture armed with the full capture window, and `presses` presses of the button.
  void ArmAndPress(int presses) {
    ASSERT_EQ(RXT_SetRemoteCaptureMode(&handle_, 1), 0);
    Expose(RXT_MODE_FULL);
    for (int i = 0; i < presses; ++i) kmvsim::PressRemoteButton(Camera());
  }
};

}  // namespace

TEST_F(RemoteTest, TriggerPollOfFourTestUnitReadies) {
  OpenOne("KMV 2K");
  int pressed = -1;
  const uint64_t slept = clock_.SleptMs();
  EXPECT_EQ(RXT_PollRemoteTrigger(&handle_, &pressed), 0);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(Cdbs(sim_), std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(6, 0)));
  EXPECT_EQ(clock_.SleptMs() - slept, 300u);
  // The trigger on the second TEST UNIT READY ends the poll.
  sim_.ClearLog();
  Camera().InjectSense(2, 0x0B, 0x48);
  EXPECT_EQ(RXT_PollRemoteTrigger(&handle_, &pressed), 0);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(Cdbs(sim_).size(), 2u);
  // Another failure is the result.
  sim_.ClearLog();
  Camera().InjectSense(1, 0x04, 0x44);
  EXPECT_EQ(RXT_PollRemoteTrigger(&handle_, &pressed), scERR_CHECK_CONDITION);
  EXPECT_EQ(pressed, 0);
}

TEST_F(RemoteTest, ButtonPressesFillTheBuffer) {
  OpenWith("KMV 3K", kGrey);
  ArmAndPress(3);
  int pressed = 0;
  EXPECT_EQ(RXT_PollRemoteTrigger(&handle_, &pressed), 0);
  EXPECT_EQ(pressed, 1);
  uint16_t stored = 0, capacity = 0, index = 99;
  ASSERT_EQ(RXT_GetBufferStatus(&handle_, &stored, &capacity), 0);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(capacity, 20);
  ASSERT_EQ(RXT_GetSelectedBufferImage(&handle_, &index), 0);
  EXPECT_EQ(index, 3);  // the next image goes into slot 3
  sim_.ClearLog();
  ASSERT_EQ(RXT_SelectBufferImage(&handle_, 1), 0);
  EXPECT_EQ(Log().back().dataOut, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RXT_SelectBufferImage(&handle_, 7), scERR_CHECK_CONDITION);  // no such image
  // A stored image is read out as any capture: here at full size.
  int result = -1;
  Image image(RXT_CaptureDib48({&handle_, 0, 1, 0, &result}));
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->biWidth, 2000);
  // The end of remote capture.
  sim_.ClearLog();
  ASSERT_EQ(RXT_EndRemoteCapture(&handle_), 0);
  EXPECT_EQ(Cdbs(sim_), (std::vector<std::vector<uint8_t>>{{0xCD, 0, 0, 0, 0, 0}}));
  EXPECT_FALSE(kmvsim::BufferOf(Camera()).armed);
}

TEST_F(RemoteTest, ThumbnailFactorsOfThePart) {
  struct Case {
    int type, pixels, lines;
    int fx, fy, width, height;
  } cases[] = {
      {RXT_MODEL_KMV2K, 1600, 1200, 20, 20, 80, 60},
      {RXT_MODEL_EKMV, 533, 600, 7, 10, 76, 60},  // 533 / 6 = 88 is too wide
      {RXT_MODEL_KMV3K, 2008, 1608, 25, 25, 80, 64},
      {RXT_MODEL_KMV2K, 600, 1600, 20, 20, 30, 80},  // taller than wide
      {RXT_MODEL_KMV2K, 40, 30, 1, 1, 40, 30},       // small windows are not sub-sampled
      {RXT_MODEL_KMV2K, 1, 1, 1, 1, 1, 1},
      {RXT_MODEL_KMV2K, 1, 1000, 1, 13, 1, 76},
      {RXT_MODEL_KMV2K, 1000, 1, 13, 1, 76, 1},
  };
  for (const Case& c : cases) {
    int fx = 0, fy = 0, w = 0, h = 0;
    ASSERT_EQ(RXT_ThumbnailFactors(c.type, c.pixels, c.lines, &fx, &fy, &w, &h), 0) << c.pixels << "x" << c.lines;
    EXPECT_EQ(fx, c.fx) << c.pixels << "x" << c.lines;
    EXPECT_EQ(fy, c.fy) << c.pixels << "x" << c.lines;
    EXPECT_EQ(w, c.width) << c.pixels << "x" << c.lines;
    EXPECT_EQ(h, c.height) << c.pixels << "x" << c.lines;
  }
  // Windows of no width or height, and factors beyond a byte.
  int fx, fy, w, h;
  EXPECT_EQ(RXT_ThumbnailFactors(RXT_MODEL_KMV2K, 0, 100, &fx, &fy, &w, &h), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_ThumbnailFactors(RXT_MODEL_KMV2K, 100, 0, &fx, &fy, &w, &h), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_ThumbnailFactors(RXT_MODEL_EKMV, 0, 0, &fx, &fy, &w, &h), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_ThumbnailFactors(RXT_MODEL_KMV2K, 65535, 10, &fx, &fy, &w, &h), RXTERR_INVALIDPARAMETER);
}

TEST_F(RemoteTest, DegenerateWindowFromTheCameraIsRefused) {
  OpenOne("KMV 2K");
  // The camera's status block names a window of no pixels (type 6: at byte 188).
  std::vector<uint8_t> status(860, 0);
  status[188 + 5] = 100;  // 100 lines, 0 pixels
  Camera().State().SetBlob("status-block", status);
  ASSERT_EQ(RXT_AllocThumbnailBuffer(), 0);
  int result = 0;
  sim_.ClearLog();
  EXPECT_EQ(RXT_GetThumbnailDib(&handle_, 0, &result), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(Cdbs(sim_).size(), 1u);  // the status block only: no factors sent
  status[188 + 5] = 0;
  status[188 + 7] = 100;  // 0 lines, 100 pixels
  Camera().State().SetBlob("status-block", status);
  EXPECT_EQ(RXT_GetThumbnailDib(&handle_, 0, &result), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
}

TEST_F(RemoteTest, ThumbnailOfTheSelectedImage) {
  OpenWith("KMV 2K", kGrey);
  ArmAndPress(1);
  int result = -1;
  // Without the thumbnail buffer there is no image.
  EXPECT_EQ(RXT_GetThumbnailDib(&handle_, 0, &result), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  ASSERT_EQ(RXT_AllocThumbnailBuffer(), 0);
  sim_.ClearLog();
  CameraImage* thumb = RXT_GetThumbnailDib(&handle_, 0, &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(thumb);
  // The capture window 1608 x 1208: factors 20, an 80 x 60 thumbnail.
  EXPECT_EQ(thumb->biWidth, 80);
  EXPECT_EQ(thumb->biHeight, 60);
  const auto cdbs = Cdbs(sim_);
  ASSERT_EQ(cdbs.size(), 4u);
  EXPECT_EQ(cdbs[0], (std::vector<uint8_t>{0x28, 0, 0x80, 0, 0, 0, 0, 0x03, 0x5C, 0}));  // 860 bytes
  EXPECT_EQ(cdbs[1], (std::vector<uint8_t>{0x2A, 0, 0x80, 0, 0, 4, 0, 0, 2, 0}));
  EXPECT_EQ(Log()[1].dataOut, (std::vector<uint8_t>{20, 20}));
  EXPECT_EQ(cdbs[2][0], 0xC5);
  EXPECT_EQ(cdbs[3], (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 2, 0, 0x38, 0x40, 0}));  // 80 x 60 x 3
  // A boot-code camera has no image buffer.
  CameraHandle boot{};
  boot.modelType = RXT_MODEL_KMV2K_BOOT;
  boot.state = RXT_STATE_OPEN;
  int w, h;
  EXPECT_EQ(RXT_ReadThumbnail(&boot, nullptr, &w, &h, 0), RXTERR_NOTSUPPORTED);
}

TEST_F(RemoteTest, ColourCorrectionOfAThumbnailOfItsOwnSize) {
  OpenWith("EKMV", {kmvsim::SceneKind::kSpecimen, 0, 0});
  ArmAndPress(1);
  // Type 4: 533 x 600, a thumbnail of 76 x 60 (rows of 228 bytes), in a buffer of exactly that size.
  std::vector<uint8_t> raw(76 * 60 * 3), corrected(76 * 60 * 3);
  int w = 0, h = 0;
  ASSERT_EQ(RXT_ReadThumbnail(&handle_, raw.data(), &w, &h, 0), 0);
  ASSERT_EQ(w, 76);
  ASSERT_EQ(h, 60);
  EXPECT_EQ(RXT_ReadThumbnail(&handle_, corrected.data(), &w, &h, 1), RXTERR_NOCOLORFILE);
  LoadSwappingTables();
  ASSERT_EQ(RXT_ReadThumbnail(&handle_, corrected.data(), &w, &h, 1), 0);
  size_t swapped = 0, coloured = 0;
  for (size_t i = 0; i < raw.size(); i += 3) {
    swapped += corrected[i] == raw[i + 2] && corrected[i + 2] == raw[i];
    coloured += raw[i] != raw[i + 2];
  }
  EXPECT_EQ(swapped, 76u * 60);
  EXPECT_GT(coloured, 100u);
}

TEST_F(RemoteTest, ThumbnailAsBmpImageMagickSeesItUprightInItsColours) {
  if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  ArmAndPress(1);
  std::vector<uint8_t> data(80 * 80 * 3);
  int w = 0, h = 0;
  ASSERT_EQ(RXT_ReadThumbnail(&handle_, data.data(), &w, &h, 0), 0);  // top row first, R, G, B
  ASSERT_EQ(RXT_AllocThumbnailBuffer(), 0);
  int result = -1;
  CameraImage* thumb = RXT_GetThumbnailDib(&handle_, 0, &result);
  ASSERT_TRUE(thumb);
  testsupport::TempDir dir;
  WriteBmp(dir.File("thumb.bmp"), thumb);
  std::string text;
  ASSERT_EQ(testsupport::RunCommand({"convert", dir.File("thumb.bmp"), "txt:-"}, &text), 0);
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  size_t pixels = 0, mismatches = 0;
  while (std::getline(in, line)) {
    int x, y, r, g, b;
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
    ++pixels;
    const uint8_t* px = &data[(static_cast<size_t>(y) * w + x) * 3];
    mismatches += r != px[0] || g != px[1] || b != px[2];
  }
  EXPECT_EQ(pixels, 80u * 60);
  EXPECT_EQ(mismatches, 0u);
  // The picture is neither flat nor grey: its top differs from its bottom, red from blue.
  size_t rows = 0, colours = 0;
  for (int x = 0; x < w; ++x) {
    rows += data[x * 3 + 1] != data[((h - 1) * w + x) * 3 + 1];
    colours += data[x * 3] != data[x * 3 + 2];
  }
  EXPECT_GT(rows, 10u);
  EXPECT_GT(colours, 10u);
}
