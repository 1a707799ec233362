// The auto-exposure controller: the first frame's jumps, the estimate between frames, untried
// indices, the ends of the range, the ten-frame limit, and convergence on a model scene.
#include <gtest/gtest.h>

#include <cmath>

#include "app_test_support.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"

namespace {

class AutoExposure : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings.AutoExpTarget = 130;
    Start();
  }
  void Start() {
    tools_.ResetAutoExposure();
    CImageTools::SetAutoExposureRunning(true);
  }
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CImageTools tools_{app_, store_};
};

TEST_F(AutoExposure, FirstFrameJumps) {
  const struct {
    int brightness, index, target, next;
  } cases[] = {
      {10, 5, 130, 23},  {25, 5, 130, 11}, {60, 5, 130, 8},   {230, 5, 130, 3},  {200, 12, 130, 9},
      {219, 20, 130, 3}, {19, 5, 250, 23}, {40, 5, 250, 22},  {140, 5, 250, 11}, {240, 15, 250, 15},
      {235, 5, 30, 3},   {215, 20, 10, 2}, {150, 20, 30, 14}, {130, 9, 100, 6},
  };
  for (const auto& c : cases) {
    app_.settings.AutoExpTarget = c.target;
    Start();
    EXPECT_EQ(tools_.AutoExposureStep(c.brightness, c.index), c.next)
        << c.brightness << " at " << c.index << " for " << c.target;
  }
}

TEST_F(AutoExposure, FrameWithinToleranceStops) {
  EXPECT_EQ(tools_.AutoExposureStep(120, 5), 5);
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(tools_.AutoExposureResult(), 0);
  Start();
  EXPECT_EQ(tools_.AutoExposureStep(144, 7), 7);
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  Start();
  EXPECT_EQ(tools_.AutoExposureStep(145, 7), 4);
  EXPECT_TRUE(CImageTools::AutoExposureRunning());
}

TEST_F(AutoExposure, EstimateBetweenTwoFrames) {
  EXPECT_EQ(tools_.AutoExposureStep(80, 8), 11);
  EXPECT_EQ(tools_.AutoExposureStep(160, 12), 10);  // 8 + 4 x 50 / 80
  EXPECT_TRUE(CImageTools::AutoExposureRunning());
}

TEST_F(AutoExposure, TriedEstimateMovesToTheNextUntriedIndex) {
  EXPECT_EQ(tools_.AutoExposureStep(60, 8), 11);
  EXPECT_EQ(tools_.AutoExposureStep(230, 10), 9);  // 8 + 2 x 70 / 170 = 8, tried already
  EXPECT_EQ(tools_.IsTried(8), 1);
  EXPECT_EQ(tools_.IsTried(10), 1);
  EXPECT_EQ(tools_.IsTried(9), 0);
  EXPECT_EQ(tools_.FindUntried(10), 11);
  EXPECT_EQ(tools_.FindUntried(-3), -3);
}

TEST_F(AutoExposure, SearchThatKeepsAskingForLongerStopsAtTheLongestIndex) {
  // A scene too dark for any exposure.
  EXPECT_EQ(tools_.AutoExposureStep(5, 10), 23);
  EXPECT_EQ(tools_.AutoExposureStep(8, 23), 26);  // 10 + 13 x 125 / 3 is far above the range
  EXPECT_TRUE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(tools_.AutoExposureStep(9, 26), 26);
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(tools_.AutoExposureResult(), 1);
}

TEST_F(AutoExposure, SearchThatKeepsAskingForShorterStopsAtTheShortestIndex) {
  EXPECT_EQ(tools_.AutoExposureStep(250, 10), 3);
  EXPECT_EQ(tools_.AutoExposureStep(240, 3), 0);  // 3 + 7 x (-110) / (-10) ... below 0
  EXPECT_TRUE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(tools_.AutoExposureStep(235, 0), 0);
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(tools_.AutoExposureResult(), -1);
}

TEST_F(AutoExposure, TenthFrameIsTheLast) {
  // A scene whose brightness never changes: the estimate keeps finding untried indices.
  int index = 5, calls = 0;
  while (CImageTools::AutoExposureRunning() && calls < 20) {
    index = tools_.AutoExposureStep(calls % 2 ? 100 : 170, index);
    ++calls;
  }
  EXPECT_LE(calls, 11);
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  // Ten frames and none near the target is a failure, not a success: the tenth was too dark.
  EXPECT_EQ(tools_.AutoExposureResult(), 1);
  for (int last : {60, 200}) {
    Start();
    for (int i = 0; i < 9; ++i) tools_.AutoExposureStep(i % 2 ? 60 : 200, 3 + 2 * i);
    tools_.AutoExposureStep(last, 21);
    CImageTools::SetAutoExposureRunning(true);
    EXPECT_EQ(tools_.AutoExposureStep(60, 17), 17);  // the eleventh call
    EXPECT_FALSE(CImageTools::AutoExposureRunning());
    EXPECT_EQ(tools_.AutoExposureResult(), last < 130 ? 1 : -1) << last;
  }
}

// A model scene: brightness grows linearly with the exposure time of the index (the exposure
// table's divisors), clipped at 255.
int SceneBrightness(double radiance, int index) {
  static const int kDivisors[27] = {50000, 40000, 31250, 25000, 20000, 15625, 12500, 10000, 8000,
                                    6250,  5000,  4000,  3125,  2500,  2000,  1562,  1250,  1000,
                                    800,   625,   500,   400,   312,   250,   200,   156,   125};
  const double seconds = 1000.0 / kDivisors[index];
  return static_cast<int>(std::min(255.0, radiance * seconds));
}

TEST_F(AutoExposure, ConvergesOnAModelSceneWithinTenFrames) {
  for (double radiance : {40.0, 120.0, 400.0, 1500.0, 6000.0}) {
    SCOPED_TRACE(radiance);
    Start();
    int index = 5, frames = 0;
    while (CImageTools::AutoExposureRunning()) {
      index = tools_.AutoExposureStep(SceneBrightness(radiance, index), index);
      ASSERT_LE(++frames, 11);
    }
    EXPECT_EQ(tools_.AutoExposureResult(), 0);
    EXPECT_LE(std::abs(SceneBrightness(radiance, index) - 130), 14) << "index " << index;
  }
}

TEST_F(AutoExposure, SceneOutOfReachEndsWithinTenFrames) {
  for (double radiance : {20000.0, 2.0}) {  // saturated even at 20 ms; dark even at 8 s
    SCOPED_TRACE(radiance);
    Start();
    int index = 5, calls = 0;
    while (CImageTools::AutoExposureRunning()) {
      index = tools_.AutoExposureStep(SceneBrightness(radiance, index), index);
      ASSERT_LE(++calls, 11);
    }
    EXPECT_GE(index, 0);
    EXPECT_LE(index, 26);
    // Out of reach is a failure that says which way: 1 too dark, -1 too bright.
    EXPECT_EQ(tools_.AutoExposureResult(), radiance > 130 ? -1 : 1);
  }
}

}  // namespace
