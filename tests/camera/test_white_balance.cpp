// White balance: the gains from measured averages, the measurement of the newer models on a
// simulated camera (and its convergence), presets and user gains.
#include "capture_test_util.h"

using namespace camtest;

namespace {

class WhiteBalanceTest : public ImageCameraTest {};

std::vector<double> Gains2K(std::vector<double> averages, double black, int* state) {
  std::vector<double> gains(4, -1);
  *state = EKMV_WhiteBalanceGains2K(averages.data(), black, gains.data());
  return gains;
}

}  // namespace

TEST(WhiteBalanceGains, SecondGeneration) {
  int state;
  const std::vector<double> g = Gains2K({2000, 4000, 4000, 3000}, 0, &state);
  EXPECT_EQ(state, 0);
  EXPECT_DOUBLE_EQ(g[0], 2.0);
  EXPECT_DOUBLE_EQ(g[1], 1.0);
  EXPECT_DOUBLE_EQ(g[2], 1.0);
  EXPECT_NEAR(g[3], 1.3333, 1e-4);
  // A green of exactly 15850 is not too bright; 15851 is.
  Gains2K({8000, 15850, 15850, 8000}, 0, &state);
  EXPECT_EQ(state, 0);
  Gains2K({8000, 15851, 15850, 8000}, 0, &state);
  EXPECT_EQ(state, 1);
  Gains2K({2000, 1055, 2000, 2000}, 256, &state);
  EXPECT_EQ(state, -1);
  // A channel at or below black is too dark, not an endless or negative gain.
  for (double red : {256.0, 100.0, 0.0}) {
    const std::vector<double> dark = Gains2K({red, 4000, 4000, 3000}, 256, &state);
    EXPECT_EQ(state, -1) << red;
    EXPECT_EQ(dark[0], -1);
  }
}

TEST(WhiteBalanceGains, SecondGenerationLimits) {
  int state;
  // Green far below the others: all lifted so the smallest reaches 0.3.
  std::vector<double> g = Gains2K({10000, 1000, 1000, 10000}, 0, &state);
  EXPECT_DOUBLE_EQ(g[1], 3.0);
  EXPECT_DOUBLE_EQ(g[0], 0.3);
  EXPECT_DOUBLE_EQ(g[3], 0.3);
  // A red far below: capped at 5 with the greens (not blue), none below 0.3.
  g = Gains2K({1000, 12000, 12000, 12000}, 0, &state);
  EXPECT_DOUBLE_EQ(g[0], 5.0);
  EXPECT_NEAR(g[1], 5.0 / 12, 1e-12);
  EXPECT_DOUBLE_EQ(g[3], 1.0);
}

// Type 4's averages are 14-bit samples whose black is four times the block's 12-bit level: a
// grey whose red is 1.25 times and whose blue 0.6 times green above that black gets exactly the
// gains that undo it.
TEST(WhiteBalanceGains, FirstGenerationCountsTheSignalAboveTheSamplesBlack) {
  const double black = 64, b = 4 * black;
  const double averages[3] = {b + 1.25 * 4000, b + 4000, b + 0.6 * 4000};
  double g[3];
  ASSERT_EQ(EKMV_WhiteBalanceGainsEKMV(averages, black, g), 0);
  EXPECT_DOUBLE_EQ(g[0], 0.8);
  EXPECT_DOUBLE_EQ(g[1], 1.0);
  EXPECT_NEAR(g[2], 1 / 0.6, 1e-12);
  // A channel at the samples' black has no signal to balance.
  const double none[3] = {b, b + 4000, b + 4000};
  EXPECT_EQ(EKMV_WhiteBalanceGainsEKMV(none, black, g), -1);
}

TEST(WhiteBalanceGains, FirstGenerationAndEarliestModels) {
  const double averages[3] = {100, 8000, 8000};
  double g[3];
  EXPECT_EQ(EKMV_WhiteBalanceGainsEKMV(averages, 0, g), 0);
  EXPECT_DOUBLE_EQ(g[0], 2.2);
  EXPECT_DOUBLE_EQ(g[1], 0.5);
  EXPECT_DOUBLE_EQ(g[2], 1.0);
  const double dark[3] = {100, 800, 8000};
  EXPECT_EQ(EKMV_WhiteBalanceGainsEKMV(dark, 1, g), -1);
  // 37 levels brighter than green halves the gain, 37 darker doubles it.
  EXPECT_NEAR(RXT_WhiteBalanceStep(1.0f, 137, 100), 0.5f, 1e-5);
  EXPECT_NEAR(RXT_WhiteBalanceStep(1.0f, 63, 100), 2.0f, 1e-5);
}

TEST_F(WhiteBalanceTest, MeasuredOnANeutralReferenceAndConverging) {
  OpenWith("KMV 2K", kGrey);
  sim_.ClearLog();
  int state = 9;
  uint32_t averages[4] = {};
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, averages), 0);
  EXPECT_EQ(state, 0);
  // The user gains sent for the measurement: 1 times the factors of mode 0.
  const auto sent = With({0x2A, 0, 0x87, 0, 0, 2});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().dataOut, FloatsBE({1.25f, 1, 1, 1.6f}));
  EXPECT_EQ(averages[0], kGreyRed);
  EXPECT_EQ(averages[1], kGreyGreen);
  EXPECT_EQ(averages[2], kGreyGreen);
  EXPECT_EQ(averages[3], kGreyBlue);
  float gains[4];
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 0.8f);
  EXPECT_FLOAT_EQ(gains[1], 1.0f);
  EXPECT_FLOAT_EQ(gains[2], 1.0f);
  EXPECT_FLOAT_EQ(gains[3], 0.625f);
  // The record is put back, but for the user gains.
  EXPECT_EQ(Record().captureWindow.wbMode, 0);
  // Measured again relative to these gains: the camera now sees a neutral grey.
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 1, averages), 0);
  EXPECT_EQ(averages[0], kGreyGreen);
  EXPECT_EQ(averages[3], kGreyGreen);
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 0.8f);
  EXPECT_FLOAT_EQ(gains[3], 0.625f);
  // A capture with the custom balance is neutral.
  Record().captureWindow.wbMode = 3;
  Expose();
  int result;
  Image image(RXT_CaptureDib48({&handle_, 0, 2, 0, &result}));
  ASSERT_TRUE(image);
  EXPECT_EQ(Word(image.get(), 5, 5, 0), kGreyGreen);
  EXPECT_EQ(Word(image.get(), 5, 5, 2), kGreyGreen);
}

TEST_F(WhiteBalanceTest, TooBrightOrTooDarkIsAStateNotAFailure) {
  OpenWith("KMV 3K", {kmvsim::SceneKind::kTooBright, 0, 0});
  float before[4] = {1.1f, 1, 1, 0.9f}, after[4];
  ASSERT_EQ(RXT_SetWhiteBalanceGains(&handle_, before), 0);
  int state = 0;
  EXPECT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 1, nullptr), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(Record().captureWindow.wbMode, 3);  // as set for the measurement
  kmvsim::SetScene(Camera(), {kmvsim::SceneKind::kTooDark, 0, 0});
  EXPECT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 1, nullptr), 0);
  EXPECT_EQ(state, -1);
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, after), 0);
  EXPECT_EQ(after[0], 1.1f);
}

TEST_F(WhiteBalanceTest, AChannelAtTheBlackLevelIsTooDark) {
  // A camera whose red factor of mode 0 leaves red at black.
  sim_.Configure({SimCamera("KMV 2K")});
  std::vector<uint8_t> calibration(144);
  {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(RXTS_Read(&handle_, RXT_DT_CONSTANTS, 4, calibration.data(), 144), 0);
    RXT_Deinit(nullptr, &handle_);
  }
  RXT_PutFloatBE(&calibration[0], 1e-6f);
  Camera().State().SetBlob("calibration", calibration);
  ASSERT_EQ(Open(), 0);
  kmvsim::SetScene(Camera(), kGrey);
  for (float& g : Record().channelGains) g = 1.0f;
  int state = 0;
  uint32_t averages[4] = {};
  EXPECT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, averages), 0);
  EXPECT_EQ(state, -1);
  float gains[4];
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_EQ(gains[0], 1.0f);
}

TEST_F(WhiteBalanceTest, PresetsAndUserGainsOfTheNewerModels) {
  OpenWith("KMV 2K", kGrey);
  const float mine[4] = {1.5f, 1, 1, 0.5f};
  ASSERT_EQ(RXT_SetWhiteBalanceGains(&handle_, mine), 0);
  sim_.ClearLog();
  ASSERT_EQ(RXT_SetWhiteBalancePreset(&handle_, 1), 0);
  float gains[4];
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  for (float g : gains) EXPECT_EQ(g, 1.0f);
  const auto sent = With({0x2A, 0, 0x87, 0, 0, 2});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dataOut, FloatsBE({1.25f, 1, 1, 1.6f}));
  // Type 4 sends its six gain codes; it measures over its line transfer (test_white_balance_lines.cpp).
  RXT_Deinit(nullptr, &handle_);
  sim_.Configure({SimCamera("EKMV")});
  ASSERT_EQ(Open(), 0);
  sim_.ClearLog();
  ASSERT_EQ(EKMV_InitializeUserWhiteBalanceGains(&handle_, 1), 0);
  EXPECT_EQ(With({0x2A, 0, 0x87, 0, 0, 2}).back().dataOut.size(), 6u);
  int state;
  sim_.ClearLog();
  EXPECT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 1, nullptr), 0);
  EXPECT_TRUE(Log().empty());  // relative: nothing
}

TEST_F(WhiteBalanceTest, RowsOfTheEarliestModels) {
  sim_.Configure({SimCamera("RXT")});
  DirectCamera camera(&handle_, RXT_MODEL_RXT, 2.05f);
  ASSERT_EQ(RXT_SetWhiteBalancePreset(&handle_, 1), 0);
  float gains[4] = {};
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 0.7f);
  EXPECT_FLOAT_EQ(gains[2], 1.6f);
  const float mine[4] = {0.9f, 1.0f, 1.2f, 0};
  ASSERT_EQ(RXT_SetWhiteBalanceGains(&handle_, mine), 0);
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[2], 1.2f);
  ASSERT_EQ(RXT_SetWhiteBalancePreset(&handle_, 0), 0);
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 1.0f);
  EXPECT_EQ(RXT_SetWhiteBalancePreset(&handle_, 2), RXTERR_INVALIDPARAMETER);
}
