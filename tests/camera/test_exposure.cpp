// Exposure, channel gains and the exposure starts: gains against hand-worked numbers, the bytes
// the camera receives against byte vectors.
#include <cmath>
#include <limits>

#include "camera_test_util.h"

using namespace camtest;

namespace {

// The EKMV's calibration of the simulated camera: codes 51, 26, 77 give the factors
// 1 + code x 5 / 256.
constexpr double kR = 1 + 51 * 5 / 256.0, kG = 1 + 26 * 5 / 256.0, kB = 1 + 77 * 5 / 256.0;

CalibrationRecord EkmvRecord() {
  CalibrationRecord r{};
  const uint8_t codes[6] = {51, 0, 26, 0, 77, 0};
  std::copy(codes, codes + 6, r.ekmvGainCodes);
  r.lowSensitivity = 1800;
  r.highSensitivity = 2100;
  r.blackLevel = 64;
  r.sensitivityMode = 1;
  r.exposureThreshold = 0.5f;
  for (float& g : r.userGains) g = 1;
  return r;
}

CalibrationRecord Record2K() {
  CalibrationRecord r{};
  const float f[3][4] = {{1.25f, 1, 1, 1.6f}, {1, 1, 1, 2.1f}, {1.1f, 1, 1, 1.8f}};
  std::copy(&f[0][0], &f[0][0] + 12, &r.factors[0][0]);
  r.lowSensitivity = 2400;
  r.highSensitivity = 2600;
  r.blackLevel = 64;
  for (float& g : r.userGains) g = 1;
  return r;
}

// A handle of an open camera of this type over a record (no device needed for the computations).
CameraHandle HandleOver(CalibrationRecord* r, int type) {
  CameraHandle h{};
  h.modelType = type;
  h.state = RXT_STATE_OPEN;
  h.calibration = r;
  return h;
}

void ExpectGains(const CalibrationRecord& r, double red, double green, double blue) {
  EXPECT_NEAR(r.channelGains[0], red, 1e-5 * red);
  EXPECT_NEAR(r.channelGains[1], green, 1e-5 * green);
  EXPECT_NEAR(r.channelGains[2], blue, 1e-5 * blue);
}

}  // namespace

// Preset 0, normal gain, 0.1 s (below the 0.5 s threshold: low sensitivity 1800). v = k; the
// smallest, kG, gives level 64 + 1800 kG <= 4095, so the target is m = 4031 / 1800 and every
// value is scaled by m / kG: each gain is m / kG.
TEST(GainsTest, EkmvScaledToTheTarget) {
  CalibrationRecord r = EkmvRecord();
  CameraHandle h = HandleOver(&r, RXT_MODEL_EKMV);
  ASSERT_EQ(EKMV_ComputeChannelGains(&h, 0, 1, 0.1f, 1), 0);
  const double g = 4031.0 / 1800.0 / kG;
  ExpectGains(r, g, g, g);
  EXPECT_EQ(r.gainMode, 1);
  EXPECT_EQ(r.optionFlag, 1);
  EXPECT_EQ(r.captureWindow.wbMode, 0);
  EXPECT_FLOAT_EQ(r.previewWindow.exposure, 0.1f);
}

// Custom gains (1, 1, 8), double gain, 1 s (high sensitivity 2100): v = 2 kR, 2 kG, 16 kB =
// 3.992, 3.016, 40.06; the level 64 + 2100 x 3.016 is above 4095 so m = 1. The largest, 40.06,
// is above 11.98: all scaled by 11.98 / 40.06 and the largest counts as 12; the spread
// 12 / (3.016 x 11.98 / 40.06) is above 5.99, so the values below 12 x 0.16694492 = 2.0033 are
// raised to it.
TEST(GainsTest, EkmvLargestAboveTheCapCountsAsTwelve) {
  CalibrationRecord r = EkmvRecord();
  r.userGains[2] = 8;
  CameraHandle h = HandleOver(&r, RXT_MODEL_EKMV);
  ASSERT_EQ(EKMV_ComputeChannelGains(&h, 3, 2, 1.0f, 0), 0);
  const double floor = 12 * 0.16694492;
  ExpectGains(r, floor / kR, floor / kG, 11.98 / kB);
  EXPECT_EQ(r.gainMode, 2);
}

TEST(GainsTest, EkmvPresetsAndHalfGain) {
  // Preset 1 (0.8, 1, 1.67), half gain: w = 0.4, 0.5, 0.835; v = w k; the smallest is v[R] =
  // 0.4 kR = 0.798; m = 4031 / 1800; all scaled by m / 0.798.
  CalibrationRecord r = EkmvRecord();
  CameraHandle h = HandleOver(&r, RXT_MODEL_EKMV);
  ASSERT_EQ(EKMV_ComputeChannelGains(&h, 1, 0, 0.1f, 0), 0);
  const double vR = 0.4 * kR, vG = 0.5 * kG, vB = 0.835 * kB;
  const double lo = std::min({vR, vG, vB}), s = 4031.0 / 1800.0 / lo;
  ExpectGains(r, vR * s / kR, vG * s / kG, vB * s / kB);
}

// Mode 0 factors (1.25, 1, 1, 1.6), normal gain: the smallest is 1; level 64 + 2400 x 1 x 0.25 =
// 664, so m = 4031 x 1.1 / 600 and every gain is m.
TEST(GainsTest, SecondGenerationScaledToTheTarget) {
  CalibrationRecord r = Record2K();
  CameraHandle h = HandleOver(&r, RXT_MODEL_KMV2K);
  ASSERT_EQ(EKMV_ComputeChannelGains(&h, 0, 1, 0.05f, 0), 0);
  const double m = 4031 * 1.1 / 600;
  ExpectGains(r, m, m, m);
  EXPECT_EQ(r.gainMode, 0);  // not stored by the second generation
}

// Custom gains (1, 1, 1, 200), double gain: v = 2.5, 2, 2, 640; m = 4031 x 1.1 / 600 (level
// 64 + 2400 x 2 x 0.25 = 1264); scaled by m / 2, the largest is 2364.9 > 1024: all scaled by
// 1024 / 2364.9, which leaves the green values at 3.2 < m, raised to m. Gains v / b: R m / 1.25,
// G m, B 1024 / 320.
TEST(GainsTest, SecondGenerationCappedAt1024) {
  CalibrationRecord r = Record2K();
  r.userGains[3] = 200;
  CameraHandle h = HandleOver(&r, RXT_MODEL_KMV3K);
  ASSERT_EQ(EKMV_ComputeChannelGains(&h, 3, 2, 0.05f, 1), 0);
  const double m = 4031 * 1.1 / 600;
  ExpectGains(r, m / 1.25, m, 1024.0 / 320);
  EXPECT_EQ(r.optionFlag, 1);
}

// With a sensitivity that puts the level above 4095 (m = 1) and custom gains (1, 1, 1, 1000):
// b = 1.25, 1, 1, 1600; capped: scaled by 0.64 (0.8, 0.64, 0.64, 1024), raised to 1; the spread
// 1024 / 0.64 is above 255, so the values below 1024 x 0.003921569 are raised to it.
TEST(GainsTest, SecondGenerationSpreadLimited) {
  CalibrationRecord r = Record2K();
  r.lowSensitivity = 20000;
  r.userGains[3] = 1000;
  CameraHandle h = HandleOver(&r, RXT_MODEL_KMV2K);
  ASSERT_EQ(EKMV_ComputeChannelGains2K(&h, 3, 1, 0.05f, 0), 0);
  const double floor = 1024 * 0.003921569;
  ExpectGains(r, floor / 1.25, floor, 1024.0 / 1600);
}

// Zero or not-a-number factors or gains would send inf or NaN to the camera: refused.
TEST(GainsTest, ZeroOrNonFiniteFactorsAndGainsAreRefused) {
  const float bad[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (float v : bad) {
    CalibrationRecord r = EkmvRecord();
    r.userGains[1] = v;
    r.channelGains[0] = 7;
    CameraHandle h = HandleOver(&r, RXT_MODEL_EKMV);
    EXPECT_EQ(EKMV_ComputeChannelGains(&h, 3, 1, 0.1f, 0), RXTERR_INVALIDPARAMETER);
    EXPECT_EQ(r.channelGains[0], 7);
    EXPECT_EQ(r.captureWindow.exposure, 0);  // nothing stored
    EXPECT_EQ(EKMV_ComputeChannelGains(&h, 0, 1, 0.1f, 0), 0);  // the presets do not use them

    CalibrationRecord r2 = Record2K();
    r2.factors[1][2] = v;
    CameraHandle h2 = HandleOver(&r2, RXT_MODEL_KMV2K);
    EXPECT_EQ(EKMV_ComputeChannelGains(&h2, 1, 1, 0.1f, 0), RXTERR_INVALIDPARAMETER);
    EXPECT_EQ(EKMV_ComputeChannelGains(&h2, 0, 1, 0.1f, 0), 0);
    r2.userGains[0] = v;
    EXPECT_EQ(EKMV_ComputeChannelGains(&h2, 3, 1, 0.1f, 0), RXTERR_INVALIDPARAMETER);
  }
}

TEST(GainsTest, ExposureTimeFromTheShutterRate) {
  struct Case {
    float rate;
    float time;
  } cases[] = {{200, 0.01f}, {0.01f, 60}, {10, 0.1f}, {0, 60}, {-5, 0.01f}};
  for (const Case& c : cases) {
    CalibrationRecord r = Record2K();
    CameraHandle h = HandleOver(&r, RXT_MODEL_KMV2K);
    ASSERT_EQ(RXT_SetExposure(&h, 2, 1, c.rate, 0x103), 0);
    EXPECT_FLOAT_EQ(r.captureWindow.exposure, c.time) << c.rate;
    EXPECT_EQ(r.captureWindow.wbMode, 3);  // selector 2: custom
    EXPECT_EQ(r.optionFlag, 1);            // low byte 3
  }
  CalibrationRecord r = Record2K();
  CameraHandle h = HandleOver(&r, RXT_MODEL_KMV2K);
  ASSERT_EQ(RXT_SetExposure(&h, 1, 1, 10, 2), 0);
  EXPECT_EQ(r.captureWindow.wbMode, 1);
  EXPECT_EQ(r.optionFlag, 0);
  h.calibration = nullptr;
  EXPECT_EQ(RXT_SetExposure(&h, 1, 1, 10, 2), RXTERR_NOTOPEN);
}

TEST(GainsTest, MultiFrameBlockArming) {
  EXPECT_EQ(RXT_SetMultiFrame(1, 4, 2, 1, 300), 0);
  EXPECT_TRUE(RXT_MultiFrameArmed());
  EXPECT_EQ(RXT_CurrentMultiFrame().lightFrames, 4);
  EXPECT_EQ(RXT_SetMultiFrame(1, 0, 0, 0, 0), 0);
  EXPECT_FALSE(RXT_MultiFrameArmed());
  EXPECT_EQ(RXT_SetMultiFrame(1, 65535, 1, 0, 0), 0);  // 65536: 0 modulo 65536
  EXPECT_FALSE(RXT_MultiFrameArmed());
  EXPECT_EQ(RXT_SetMultiFrame(0, 3, 0, 0, 0), 0);
  EXPECT_FALSE(RXT_MultiFrameArmed());
}

namespace {

class ExposureStartTest : public CameraTest {
 protected:
  void TearDown() override {
    RXT_SetMultiFrame(0, 0, 0, 0, 0);
    CameraTest::TearDown();
  }
  std::vector<std::vector<uint8_t>> Sent() const {
    std::vector<std::vector<uint8_t>> out;
    for (const kmvsim::LogEntry& e : Log()) out.push_back(e.cdb);
    return out;
  }
};

const std::vector<uint8_t> kGainCodes = {0x2A, 0, 0x87, 0, 0, 2, 0, 0, 6, 0};
const std::vector<uint8_t> kGains = {0x2A, 0, 0x87, 0, 0, 1, 0, 0, 12, 0};
const std::vector<uint8_t> kWindow = {0x2A, 0, 0x80, 0, 0, 1, 0, 0, 28, 0};
const std::vector<uint8_t> kWindow2 = {0x2A, 0, 0x80, 0, 0, 5, 0, 0, 28, 0};
const std::vector<uint8_t> kGains2 = {0x2A, 0, 0x87, 0, 0, 9, 0, 0, 12, 0};
const std::vector<uint8_t> kMultiFrame = {0x2A, 0, 0x87, 0, 0, 0x0C, 0, 0, 12, 0};
const std::vector<uint8_t> kUserGains = {0x2A, 0, 0x87, 0, 0, 2, 0, 0, 16, 0};

}  // namespace

TEST_F(ExposureStartTest, EkmvCommandsAndBytes) {
  OpenOne("EKMV");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  ASSERT_EQ(RXT_SetExposure(&handle_, 0, 1, 10, 1), 0);  // 0.1 s, preset 0, option
  const float g = handle_.calibration->channelGains[0];
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0x85), 0);
  const std::vector<kmvsim::LogEntry> log = Log();
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>({kGainCodes, kGains, kWindow, {0xC1, 0, 0x0D, 0, 0, 0}}));
  EXPECT_EQ(log[0].dataOut, std::vector<uint8_t>({0x33, 0, 0x1A, 0, 0x4D, 0}));
  EXPECT_EQ(log[1].dataOut, FloatsBE({g, g, g}));
  // The window goes with white-balance mode 3 (byte 20); the record keeps its own.
  EXPECT_EQ(log[2].dataOut[20], 3);
  EXPECT_EQ(std::vector<uint8_t>(log[2].dataOut.begin(), log[2].dataOut.begin() + 8),
            std::vector<uint8_t>({0, 0, 0, 0, 0x02, 0x58, 0x02, 0x14}));  // 600 x 532
  EXPECT_EQ(handle_.calibration->captureWindow.wbMode, 0);
  EXPECT_EQ(Camera().State().Value("exposure-mode"), "13");  // 85h & 7Fh, bit 3 for the option
}

// A window of channel code 2 (green) sends the red gain kG x gG / kR.
TEST_F(ExposureStartTest, EkmvRedGainOfAChannelWindow) {
  OpenOne("EKMV");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  CalibrationRecord* r = handle_.calibration;
  r->captureWindow.channelCode = 2;
  r->channelGains[0] = 1.5f;
  r->channelGains[1] = 2.0f;
  r->channelGains[2] = 3.0f;
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
  EXPECT_EQ(Log()[1].dataOut, FloatsBE({static_cast<float>(kG * 2.0 / kR), 2.0f, 3.0f}));
  // Code 7 (all three): x = kR gR, e = x / (x / (kG gG) + x / (kB gB) + 1), at least 1.01.
  r->captureWindow.channelCode = 7;
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
  const double x = kR * 1.5, e = std::max(x / (x / (kG * 2.0) + x / (kB * 3.0) + 1), 1.01);
  EXPECT_EQ(Log()[1].dataOut, FloatsBE({static_cast<float>(e / kR), 2.0f, 3.0f}));
}

TEST_F(ExposureStartTest, RemoteCaptureAndMultiFrame) {
  OpenOne("EKMV");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);
  ASSERT_EQ(RXT_SetExposure(&handle_, 0, 1, 10, 0), 0);
  ASSERT_EQ(RXT_SetRemoteCaptureMode(&handle_, 1), 0);
  ASSERT_EQ(RXT_SetMultiFrame(1, 4, 2, 1, 0x0300), 0);
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0x10), 0);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>(
                        {kMultiFrame, kGainCodes, kGains, kWindow, kWindow2, kGains2, {0xC1, 0, 0xC0, 0, 0, 0}}));
  const std::vector<kmvsim::LogEntry> log = Log();
  EXPECT_EQ(log[0].dataOut, std::vector<uint8_t>({0, 4, 0, 2, 0, 1, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(log[4].dataOut[20], 3);  // the second window with custom white balance
}

TEST_F(ExposureStartTest, FailedStartPutsTheWhiteBalanceModeBack) {
  OpenOne("EKMV");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  ASSERT_EQ(RXT_SetExposure(&handle_, 1, 1, 10, 0), 0);
  ASSERT_EQ(handle_.calibration->captureWindow.wbMode, 1);
  for (const std::vector<uint8_t>& failing : {kGainCodes, kGains, kWindow}) {
    Camera().InjectSenseFor({failing.begin(), failing.begin() + 6}, 1, 4, 0x44);
    EXPECT_EQ(RXTS_StartExposure(&handle_, 0), scERR_CHECK_CONDITION);
    EXPECT_EQ(handle_.calibration->captureWindow.wbMode, 1);
  }
  EXPECT_FALSE(Camera().State().Value("exposures"));
}

TEST_F(ExposureStartTest, SecondGenerationCommandsAndBytes) {
  OpenOne("KMV 2K");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);
  handle_.calibration->userGains[3] = 2;
  ASSERT_EQ(RXT_SetExposure(&handle_, 3, 1, 10, 0), 0);  // custom white balance
  const float* g = handle_.calibration->channelGains;
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0x58), 0);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>({kUserGains, kGains, kWindow, {0xC1, 0, 0x08, 0, 0, 0}}));
  const std::vector<kmvsim::LogEntry> log = Log();
  EXPECT_EQ(log[0].dataOut, FloatsBE({1.25f, 1.0f, 1.0f, 3.2f}));  // user gain x mode-0 factor
  EXPECT_EQ(log[1].dataOut, FloatsBE({g[0], g[1], g[2]}));
  EXPECT_EQ(log[2].dataOut[20], 3);
  // Not custom: no user gains; remote capture sends the window as it is.
  ASSERT_EQ(RXT_SetExposure(&handle_, 0, 1, 10, 0), 0);
  ASSERT_EQ(RXT_SetRemoteCaptureMode(&handle_, 2), 0);
  sim_.ClearLog();
  ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>({kGains, kWindow, kWindow2, kGains2, {0xC1, 0, 0x40, 0, 0, 0}}));
  EXPECT_EQ(Log()[2].dataOut[20], 0);
}

TEST_F(ExposureStartTest, SecondGenerationRefusesUnusableCustomGains) {
  OpenOne("KMV 3K");
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);
  ASSERT_EQ(RXT_SetExposure(&handle_, 3, 1, 10, 0), 0);
  handle_.calibration->userGains[1] = std::numeric_limits<float>::quiet_NaN();
  sim_.ClearLog();
  EXPECT_EQ(RXTS_StartExposure(&handle_, 0), RXTERR_INVALIDPARAMETER);
  EXPECT_TRUE(Log().empty());
}

// The earliest models keep the exposure in their exposure constants: (1000 / rate) x 31 in a
// 16-bit field, which a long exposure no longer wraps.
TEST_F(ExposureStartTest, EarliestModelsExposureFieldIsClamped) {
  sim_.Configure({SimCamera("KMV")});
  DirectCamera camera(&handle_, RXT_MODEL_KMV, 2.03f);
  struct Case {
    float rate;
    uint16_t field;
  } cases[] = {{100, 310}, {1, 31000}, {0.5f, 62000}, {0.25f, 65535}, {0.01f, 65535}, {0, 65535}};
  for (const Case& c : cases) {
    ASSERT_EQ(RXT_SetExposure(&handle_, 1, 2, c.rate, 1), 0);
    std::vector<uint8_t> constants = *Camera().State().Blob("calibration");
    EXPECT_EQ(RXT_GetU16BE(&constants[10]), c.field) << c.rate;
    EXPECT_EQ(constants[13], 2);  // gain mode
    std::vector<uint8_t> block = *Camera().State().Blob("exposure-block");
    EXPECT_EQ(block[4], 1);  // kind 1
    EXPECT_EQ(block[5], 1);  // white-balance selector
  }
  ASSERT_EQ(RXT_SetExposure(&handle_, 0, 1, 10, 2), 0);
  EXPECT_EQ((*Camera().State().Blob("exposure-block"))[4], 2);
}
