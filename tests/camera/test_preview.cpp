// Live preview over simulated cameras: options, the zoom window, frame sizes of each model in colour
// and grey, zoomed and not, the commands of a frame, colour order, the mean level, and the remote
// trigger reported by a preview read.
#include "capture_test_util.h"
#include "kmvsim/remote.h"

using namespace camtest;

namespace {

class PreviewTest : public ImageCameraTest {
 protected:
  void TearDown() override {
    // Whatever a test left running is stopped; the result is the test's business, not the tear-down's.
    if (handle_.state == RXT_STATE_OPEN) (void)RXT_StopPreview(&handle_);
    RXT_FreePreviewBuffers();
    EXPECT_EQ(RXT_SetPreviewOptions(0, 0, 0), 0);  // the defaults for the next test
    ImageCameraTest::TearDown();
  }
  // Starts the preview with these options; the first frame sets the camera up.
  void Start(bool color, uint16_t channel = 0) {
    ASSERT_EQ(RXT_SetPreviewOptions(color ? 1 : 0, 0, channel), 0);
    ASSERT_EQ(RXT_StartPreview(&handle_), 0);
  }
  CameraImage* Frame(int* result, int* level = nullptr) { return RXT_GetPreviewFrame(&handle_, level, result); }
  // The size of the next frame.
  std::pair<LONG, LONG> FrameSize() {
    int result = -1;
    CameraImage* image = Frame(&result);
    EXPECT_EQ(result, 0);
    if (!image) return {0, 0};
    return {image->biWidth, image->biHeight};
  }
};

}  // namespace

TEST_F(PreviewTest, OptionsOfThePart) {
  RXT_FreeColorProcessing();
  EXPECT_EQ(RXT_SetPreviewOptions(1, 1, 0), RXTERR_NOCOLORFILE);
  EXPECT_TRUE(RXT_PreviewState().color);
  EXPECT_TRUE(RXT_PreviewState().correct);  // selected all the same
  EXPECT_EQ(RXT_PreviewState().greyChannel, 0);
  EXPECT_TRUE(RXT_ColorPreviewFlag());
  EXPECT_EQ(RXT_SetPreviewOptions(0, 1, 3), 0);
  EXPECT_FALSE(RXT_PreviewState().color);
  EXPECT_FALSE(RXT_PreviewState().correct);
  EXPECT_EQ(RXT_PreviewState().greyChannel, 3);
  EXPECT_FALSE(RXT_ColorPreviewFlag());
  EXPECT_EQ(RXT_SetPreviewOptions(0, 0, 0), 0);
  EXPECT_EQ(RXT_PreviewState().greyChannel, 7);
}

TEST_F(PreviewTest, ZoomWindowInSensorPixels) {
  OpenOne("KMV 2K");
  struct Case {
    uint16_t x, y, w, h;
    bool zoom;
    uint16_t zx, zy, zw, zh;
  } cases[] = {
      {10, 10, 2, 2, true, 50, 50, 20, 20},            // raised to 20 x 20
      {0, 0, 0, 30, false, 0, 0, 20, 150},             // zoom off
      {0, 0, 100, 30, true, 0, 0, 320, 150},           // at most the preview width
      {300, 200, 40, 40, true, 1500, 1000, 100, 200},  // cut at the end of the preview area
      {400, 300, 40, 40, true, 1580, 1180, 20, 20},    // beyond it: the last 20 pixels
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RXT_SetPreviewWindow(&handle_, c.x, c.y, c.w, c.h), 0);
    const RxtPreviewState& s = RXT_PreviewState();
    EXPECT_EQ(s.zoom, c.zoom) << c.x;
    EXPECT_EQ(s.zoomX, c.zx) << c.x;
    EXPECT_EQ(s.zoomY, c.zy) << c.x;
    EXPECT_EQ(s.zoomWidth, c.zw) << c.x;
    EXPECT_EQ(s.zoomHeight, c.zh) << c.x;
  }
  // Type 4: 2 across and 3 down.
  RXT_Deinit(nullptr, &handle_);
  OpenOne("EKMV");
  EXPECT_EQ(RXT_SetPreviewWindow(&handle_, 10, 10, 50, 40), 0);
  EXPECT_EQ(RXT_PreviewState().zoomX, 20);
  EXPECT_EQ(RXT_PreviewState().zoomY, 30);
  EXPECT_EQ(RXT_PreviewState().zoomWidth, 100);
  EXPECT_EQ(RXT_PreviewState().zoomHeight, 120);
}

TEST_F(PreviewTest, FrameSizesOfEachModel) {
  struct Case {
    const char* model;
    bool color;
    uint16_t zx, zy, zw, zh;  // zoom in preview pixels, none when zw is 0
    LONG width, height;
  } cases[] = {
      {"EKMV", true, 0, 0, 0, 0, 270, 201},       {"EKMV", false, 0, 0, 0, 0, 270, 201},
      {"EKMV", true, 10, 10, 60, 40, 120, 120},   {"EKMV", false, 10, 10, 60, 40, 120, 120},
      {"KMV 2K", true, 0, 0, 0, 0, 320, 240},     {"KMV 2K", false, 0, 0, 0, 0, 320, 240},
      {"KMV 2K", true, 10, 10, 40, 30, 198, 148},  // 200 x 150 at step 1, less the demosaic's border
      {"KMV 2K", false, 10, 10, 40, 30, 100, 75},  // grey zoom at step 2
      {"KMV 3K", true, 0, 0, 0, 0, 284, 224},     {"KMV 3K", false, 0, 0, 0, 0, 284, 224},
      {"KMV 3K", true, 5, 5, 20, 20, 138, 138},   {"KMV 3K", false, 5, 5, 20, 20, 70, 70},
  };
  for (const Case& c : cases) {
    OpenWith(c.model, kGrey);
    if (c.zw) {
      ASSERT_EQ(RXT_SetPreviewWindow(&handle_, c.zx, c.zy, c.zw, c.zh), 0);
    }
    Start(c.color);
    EXPECT_EQ(FrameSize(), std::make_pair(c.width, c.height)) << c.model << " " << c.color << " " << c.zw;
    EXPECT_EQ(FrameSize(), std::make_pair(c.width, c.height)) << "second frame";
    EXPECT_EQ(RXT_StopPreview(&handle_), 0);
    RXT_Deinit(nullptr, &handle_);
  }
}

TEST_F(PreviewTest, TypeFourFrameIsThreeReadsOfOneStreamWrittenBlueFirst) {
  OpenWith("EKMV", kGrey);
  StraightToneCurves();
  Start(true);
  int result = -1;
  ASSERT_TRUE(Frame(&result));  // the set-up frame
  // Blue brighter than red and green at the next exposure start.
  Record().channelGains[2] = 2.0f;
  ASSERT_EQ(RXT_StartPreview(&handle_), 0);
  sim_.ClearLog();
  int level = 0;
  CameraImage* image = Frame(&result, &level);
  ASSERT_TRUE(image);
  const auto reads = With({0x28, 0, 0x00});
  ASSERT_EQ(reads.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reads[i].cdb[5], i == 0 ? 1 : 0);
    EXPECT_EQ(reads[i].cdb[6] << 16 | reads[i].cdb[7] << 8 | reads[i].cdb[8], 270 * 201);
  }
  // Red and green 4256, blue 256 + 2 x 4000, through the straight tone curve; B, G, R in the DIB.
  const uint8_t red = Straight(4256), blue = Straight(8256);
  for (size_t row : {0, 100, 200})
    for (size_t col : {0, 135, 269}) {
      EXPECT_EQ(Byte(image, row, col, 0), blue);
      EXPECT_EQ(Byte(image, row, col, 1), red);
      EXPECT_EQ(Byte(image, row, col, 2), red);
    }
  EXPECT_NEAR(level, (2 * red + blue) / 3.0, 1);
  // Grey: one READ of one plane, each byte in all three of its pixel's.
  Start(false, 2);
  ASSERT_TRUE(Frame(&result));
  sim_.ClearLog();
  image = Frame(&result, &level);
  ASSERT_TRUE(image);
  ASSERT_EQ(With({0x28, 0, 0x00}).size(), 1u);
  EXPECT_EQ(Byte(image, 0, 0, 0), red);  // channel 2 is green
  EXPECT_EQ(Byte(image, 0, 0, 2), red);
  EXPECT_EQ(level, red);
}

TEST_F(PreviewTest, FirstCameraLineIsTheTopOfThePicture) {
  OpenWith("EKMV", {kmvsim::SceneKind::kSpecimen, 0, 0});
  Start(false, 7);
  int result = -1;
  ASSERT_TRUE(Frame(&result));
  // Out of the camera's live mode the frames are the same picture: the frame and the plane as the
  // camera sends it.
  ASSERT_EQ(RXT_StopPreviewCommand(&handle_), 0);
  CameraImage* image = Frame(&result);
  ASSERT_TRUE(image);
  std::vector<uint8_t> plane(270 * 201);
  ASSERT_EQ(EKMV_ReadPreviewPlanes(&handle_, plane.data()), 0);
  size_t mismatches = 0, differ = 0;
  for (size_t r = 0; r < 201; ++r)
    for (size_t c = 0; c < 270; ++c) {
      mismatches += Byte(image, 200 - r, c, 1) != plane[r * 270 + c];
      differ += plane[r * 270 + c] != plane[(200 - r) * 270 + c];
    }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(differ, 1000u);  // upside down would be another picture
}

TEST_F(PreviewTest, ColourFrameOfTheNewerModelsWithItsMeanLevel) {
  OpenWith("KMV 2K", kGrey);
  Start(true);
  int result = -1, level = -5;
  CameraImage* image = Frame(&result, &level);
  ASSERT_TRUE(image);
  EXPECT_EQ(result, 0);
  EXPECT_GT(level, 0);
  // Without the level the frame is read as the transport's colour preview: the same picture.
  std::vector<uint8_t> withLevel(RXT_GetDibBits(image), RXT_GetDibBits(image) + image->biSizeImage);
  image = Frame(&result);
  ASSERT_TRUE(image);
  EXPECT_TRUE(std::equal(withLevel.begin(), withLevel.end(), RXT_GetDibBits(image)));
  // Grey with the level: the mean of the replicated bytes.
  Start(false);
  image = Frame(&result, &level);
  ASSERT_TRUE(image);
  EXPECT_EQ(level, Byte(image, 0, 0, 0));
}

TEST_F(PreviewTest, RemoteTriggerEndsAFrameWith10132) {
  for (const char* model : {"EKMV", "KMV 2K"}) {
    for (bool color : {true, false}) {
      OpenWith(model, kGrey);
      ASSERT_EQ(RXT_SetRemoteCaptureMode(&handle_, 1), 0);
      Start(color);
      int result = -1;
      ASSERT_TRUE(Frame(&result)) << model;
      kmvsim::PressRemoteButton(Camera());
      EXPECT_EQ(Frame(&result), nullptr) << model << color;
      EXPECT_EQ(result, RXTSENSEERR_REMOTETRIGGER) << model << color;
      // The preview buffer stays; another check condition is 10024.
      ASSERT_EQ(RXT_StartPreview(&handle_), 0);
      ASSERT_TRUE(Frame(&result));
      Camera().InjectSenseFor({0x28, 0, 0x00}, 1, 4, 0x44);
      EXPECT_EQ(Frame(&result), nullptr);
      EXPECT_EQ(result, scERR_CHECK_CONDITION);
      EXPECT_EQ(RXT_StopPreview(&handle_), 0);
      RXT_Deinit(nullptr, &handle_);
    }
  }
}

TEST_F(PreviewTest, FailuresGiveNoImage) {
  int result = 0;
  // Not started: no buffer.
  OpenWith("KMV 2K", kGrey);
  EXPECT_EQ(Frame(&result), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  // Colour correction of type 4 without tables.
  RXT_Deinit(nullptr, &handle_);
  OpenWith("EKMV", kGrey);
  RXT_FreeColorProcessing();
  EXPECT_EQ(RXT_SetPreviewOptions(1, 1, 0), RXTERR_NOCOLORFILE);
  ASSERT_EQ(RXT_StartPreview(&handle_), 0);
  EXPECT_EQ(Frame(&result), nullptr);
  EXPECT_EQ(result, RXTERR_NOCOLORFILE);
  // A closed camera and a model without a preview.
  EXPECT_EQ(RXT_StopPreview(&handle_), 0);
  RXT_Deinit(nullptr, &handle_);
  handle_.state = RXT_STATE_CLOSED;
  EXPECT_EQ(Frame(&result), nullptr);
  EXPECT_EQ(result, RXTERR_NOTOPEN);
  handle_.modelType = RXT_MODEL_KMV;
  EXPECT_EQ(RXT_StartPreview(&handle_), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(Frame(&result), nullptr);
  EXPECT_EQ(result, RXTERR_NOTSUPPORTED);
  EXPECT_EQ(RXT_ReadPreviewData(&handle_, nullptr), RXTERR_NOTOPEN);
}
