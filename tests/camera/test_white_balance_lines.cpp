// The white-balance measurements of type 4 and the earliest models over simulated cameras: the
// averages of lines 100-199 read through the line transfer, checked against the same frame read
// again here, and what the measurement leaves in the record and the camera.
#include "capture_test_util.h"

using namespace camtest;

namespace {

class WhiteBalanceLinesTest : public ImageCameraTest {
 protected:
  // Channel averages of lines 100-199 of the picture the camera holds, read again in raw lines.
  template <typename T>
  std::vector<double> Averages() {
    int perRead = 0;
    EXPECT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_RAW, &perRead), 0);
    const size_t width = static_cast<size_t>(RXT_LineTransferInfo().inputWidth);
    std::vector<T> lines(200 * width * 3);
    for (int done = 0; done < 200; done += 10) {
      int count = 10;
      EXPECT_EQ(RXT_ReadImageLines(&handle_, reinterpret_cast<uint8_t*>(lines.data() + done * width * 3), &count), 0);
    }
    RXT_EndImageTransfer();
    std::vector<double> sums(3, 0.0);
    for (size_t line = 100; line < 200; ++line)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (size_t x = 0; x < width; ++x) sum += lines[(line * width + x) * 3 + c];
        sums[c] += sum / static_cast<double>(width);
      }
    for (double& s : sums) s /= 100;
    return sums;
  }
};

}  // namespace

TEST_F(WhiteBalanceLinesTest, TypeFourMeasuresItsReferenceWithUnityGains) {
  // A specimen seen under the lamp's colour: red brighter than green, blue darker.
  OpenWith("EKMV", {kmvsim::SceneKind::kSpecimen, 9000, 0});
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  for (float& g : Record().channelGains) g = 2.0f;
  const ScanWindowRecord window = Record().captureWindow;
  sim_.ClearLog();
  int state = 9;
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, nullptr), 0);
  EXPECT_EQ(state, 0);
  // Unity gains sent, the 16-bit frame exposed and twenty blocks of ten lines read.
  EXPECT_EQ(With({0x2A, 0, 0x87, 0, 0, 1}).front().dataOut, FloatsBE({1, 1, 1}));
  EXPECT_EQ(With({0xC1}).size(), 1u);
  EXPECT_EQ(With({0x28, 0, 0x87, 0, 0, 6}).size(), 1u);  // the black level
  const auto reads = With({0x28, 0, 0x00});
  ASSERT_EQ(reads.size(), 20u);
  EXPECT_EQ(reads[0].cdb[5], 1);
  EXPECT_EQ(reads[0].cdb[6] << 16 | reads[0].cdb[7] << 8 | reads[0].cdb[8], 10 * 3198);
  // The gains of the averages (the rule of EKMV_WhiteBalanceGainsEKMV), the record as it was.
  EXPECT_EQ(std::memcmp(&Record().captureWindow, &window, sizeof window), 0);
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);  // the window of the frame read again
  const std::vector<double> a = Averages<uint16_t>();
  double expected[3];
  ASSERT_EQ(EKMV_WhiteBalanceGainsEKMV(a.data(), 64, expected), 0);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(Record().userGains[c], static_cast<float>(expected[c])) << c;
  EXPECT_GT(std::abs(Record().userGains[0] - 1) + std::abs(Record().userGains[2] - 1), 0.02);  // a stained view
  EXPECT_EQ(Record().channelGains[0], 2.0f);
}

TEST_F(WhiteBalanceLinesTest, TypeFourTooDarkIsAState) {
  OpenWith("EKMV", {kmvsim::SceneKind::kTooDark, 0, 0});
  int state = 0;
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, nullptr), 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(Record().captureWindow.wbMode, 3);  // left as set for the measurement
}

TEST_F(WhiteBalanceLinesTest, EarliestModelsStepTheirRedAndBlueGains) {
  sim_.Configure({SimCamera("VKC-3000")});
  DirectCamera camera(&handle_, RXT_MODEL_VKC3000, 3.0f);
  kmvsim::SetScene(Camera(), {kmvsim::SceneKind::kGrey, 100000, 0});
  // A red cast: the active row's red gain 2, blue 0.5.
  const float cast[4] = {2.0f, 1.0f, 0.5f, 0};
  ASSERT_EQ(RXT_SetWhiteBalanceGains(&handle_, cast), 0);
  sim_.ClearLog();
  int state = 9;
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, nullptr), 0);
  EXPECT_EQ(state, 0);
  // Exposed at 18 % of the exposure field (1000: 180), then the field and the white-balance mode
  // put back.
  const auto constants = With({0x2A, 0, 0x87, 0, 0, 4});
  ASSERT_EQ(constants.size(), 2u);
  EXPECT_EQ(constants[0].dataOut[10] << 8 | constants[0].dataOut[11], 180);
  EXPECT_EQ(constants[1].dataOut[10] << 8 | constants[1].dataOut[11], 1000);
  const auto blocks = With({0x2A, 0, 0x82});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].dataOut[5], 2);
  EXPECT_EQ(blocks[1].dataOut[5], 0);
  // One step from the averages of the picture.
  const std::vector<double> a = Averages<uint8_t>();
  const int r = static_cast<int>(a[0]), g = static_cast<int>(a[1]), b = static_cast<int>(a[2]);
  ASSERT_GT(r - g, 5);
  ASSERT_GT(g - b, 5);
  float gains[4] = {};
  ASSERT_EQ(RXT_GetWhiteBalanceGains(&handle_, gains), 0);
  EXPECT_FLOAT_EQ(gains[0], RXT_WhiteBalanceStep(2.0f, r, g));
  EXPECT_FLOAT_EQ(gains[1], 1.0f);
  EXPECT_FLOAT_EQ(gains[2], RXT_WhiteBalanceStep(0.5f, b, g));
  EXPECT_LT(gains[0], 2.0f);
  EXPECT_GT(gains[2], 0.5f);
  // Balanced within 5 levels: nothing changes.
  const float even[4] = {1.0f, 1.0f, 1.0f, 0};
  ASSERT_EQ(RXT_SetWhiteBalanceGains(&handle_, even), 0);
  sim_.ClearLog();
  ASSERT_EQ(RXT_MeasureWhiteBalance(&handle_, &state, 0, nullptr), 0);
  EXPECT_TRUE(With({0x2A, 0, 0x87, 0, 0, 0x0A}).empty());
}
