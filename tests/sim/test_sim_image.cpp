// The image side of the simulated cameras: buffer status, raw frames in chunks, 8-bit and grey
// frames, the scenes and the exposure, the white-balance rows of the earliest models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "kmvsim/camera.h"
#include "kmvsim/scene.h"
#include "sim_test_util.h"
#include "testsupport/locale.h"

using kmvsim::Direction;
using simtest::Answer;
using simtest::Cdb10;
using simtest::PutFloat;
using simtest::PutU16;

namespace {

unsigned Sample16(const std::vector<uint8_t>& d, size_t i) {
  return static_cast<unsigned>(d[2 * i] << 8 | d[2 * i + 1]);
}

struct Window {
  unsigned top = 0, left = 0, lines = 40, pixels = 60, vStep = 1, hStep = 1;
  float exposure = 0.2f;
  uint8_t wbMode = 0, channelCode = 8, bits = 16;
};

class SimImageTest : public ::testing::Test {
 protected:
  void SetUp() override { Use("KMV 2K"); }
  void TearDown() override { kmvsim::Bus::Instance().Reset(); }
  void Use(const char* model) {
    kmvsim::Bus::Instance().Configure(simtest::OneCamera(model, 0, 2, false));
    cam_ = kmvsim::Bus::Instance().Camera(0, 2);
  }
  Answer Read(uint8_t type, uint16_t qualifier, uint32_t length) {
    return simtest::Send(0, 2, Cdb10(0x28, type, qualifier, length), Direction::kIn, length);
  }
  Answer SendBlock(uint8_t type, uint16_t qualifier, std::vector<uint8_t> data) {
    Answer a;
    a.result = simtest::SendData(0, 2, Cdb10(0x2A, type, qualifier, static_cast<uint32_t>(data.size())), data);
    return a;
  }
  void SetWindow(const Window& w) {
    std::vector<uint8_t> b(28, 0);
    const unsigned fields[8] = {w.top, w.left, w.lines, w.pixels, 1, w.vStep, 1, w.hStep};
    for (int i = 0; i < 8; ++i) PutU16(b, 2 * i, fields[i]);
    PutFloat(b, 16, w.exposure);
    b[20] = w.wbMode;
    b[21] = w.channelCode;
    b[22] = w.bits;
    ASSERT_EQ(SendBlock(0x80, 1, b).result.status, kmvsim::kStatusGood);
  }
  void SetGains(float r, float g, float b) {
    std::vector<uint8_t> d(12);
    PutFloat(d, 0, r);
    PutFloat(d, 4, g);
    PutFloat(d, 8, b);
    ASSERT_EQ(SendBlock(0x87, 1, d).result.status, kmvsim::kStatusGood);
  }
  void Expose() {
    ASSERT_EQ(simtest::Send(0, 2, {0xC1, 0, 0, 0, 0, 0}, Direction::kNone, 0).result.status, kmvsim::kStatusGood);
  }
  unsigned BufferStatus() {
    const Answer a = Read(0x80, 3, 2);
    return static_cast<unsigned>(a.data[0] << 8 | a.data[1]);
  }
  // Uniform grey of 4000 without noise: with unit channel gains and white-balance mode 0 (the
  // calibration block's factors 1.25, 1, 1, 1.6) red 256 + 5000, green 4256, blue 6656.
  void Grey(double level = 4000) { kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kGrey, level, 0}); }

  kmvsim::SimCamera* cam_ = nullptr;
};

constexpr unsigned kRed = 5256, kGreen = 4256, kBlue = 6656;

}  // namespace

TEST_F(SimImageTest, BufferStatusReportsTheStoredImage) {
  EXPECT_EQ(BufferStatus(), 0u);
  EXPECT_EQ(BufferStatus(), 0u);
  Expose();
  EXPECT_EQ(BufferStatus(), 1u);
  kmvsim::SetReadyAfterPolls(*cam_, 2);
  Expose();
  EXPECT_EQ(BufferStatus(), 0u);
  EXPECT_EQ(BufferStatus(), 0u);
  EXPECT_EQ(BufferStatus(), 1u);
}

TEST_F(SimImageTest, RawFrameInBigEndianSamplesOfTheBayerColours) {
  Grey();
  SetGains(1, 1, 1);
  SetWindow({});
  Expose();
  const Answer a = Read(0, 1, 40 * 60 * 2);
  ASSERT_EQ(a.result.outcome, kmvsim::BusOutcome::kCompleted);
  EXPECT_EQ(Sample16(a.data, 0), kRed);
  EXPECT_EQ(Sample16(a.data, 1), kGreen);
  EXPECT_EQ(Sample16(a.data, 60), kGreen);
  EXPECT_EQ(Sample16(a.data, 61), kBlue);
  EXPECT_EQ(Sample16(a.data, 39 * 60 + 59), kBlue);
}

TEST_F(SimImageTest, WindowOriginGivesThePhase) {
  Grey();
  SetGains(1, 1, 1);
  struct Case {
    unsigned top, left, first, second;
  } cases[] = {{0, 0, kRed, kGreen}, {1, 0, kGreen, kBlue}, {0, 1, kGreen, kRed}, {1, 1, kBlue, kGreen}};
  for (const Case& c : cases) {
    Window w;
    w.top = c.top;
    w.left = c.left;
    SetWindow(w);
    Expose();
    const Answer a = Read(0, 1, 4);
    EXPECT_EQ(Sample16(a.data, 0), c.first) << c.top << "," << c.left;
    EXPECT_EQ(Sample16(a.data, 1), c.second) << c.top << "," << c.left;
  }
}

TEST_F(SimImageTest, ChunksContinueTheFrameAndQualifierOneRestartsIt) {
  kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kSpecimen, 0, -1});
  SetWindow({});
  Expose();
  const Answer whole = Read(0, 1, 40 * 60 * 2);
  std::vector<uint8_t> chunked;
  for (int i = 0; i < 4; ++i) {
    const Answer part = Read(0, i == 0 ? 1 : 0, 10 * 60 * 2);
    ASSERT_EQ(part.result.outcome, kmvsim::BusOutcome::kCompleted);
    chunked.insert(chunked.end(), part.data.begin(), part.data.end());
  }
  EXPECT_EQ(chunked, whole.data);
  // Past the end of the frame nothing is left.
  EXPECT_EQ(Read(0, 0, 100).result.outcome, kmvsim::BusOutcome::kDataLength);
  // The same window at another origin reads the same light.
  Window shifted;
  shifted.top = 5;
  shifted.left = 7;
  shifted.lines = 10;
  shifted.pixels = 20;
  SetWindow(shifted);
  const Answer part = Read(0, 1, 10 * 20 * 2);
  for (size_t r = 0; r < 10; ++r)
    for (size_t c = 0; c < 20; ++c)
      ASSERT_EQ(Sample16(part.data, r * 20 + c), Sample16(whole.data, (r + 5) * 60 + c + 7));
  // A new exposure brings new noise to the same specimen.
  SetWindow({});
  Expose();
  EXPECT_NE(Read(0, 1, 40 * 60 * 2).data, whole.data);
}

TEST_F(SimImageTest, BrightnessFollowsExposureAndGainsAndClips) {
  Grey(1000);
  SetGains(2, 1, 1);
  Window w;
  w.exposure = 0.4f;
  SetWindow(w);
  Expose();
  const Answer a = Read(0, 1, 4);
  EXPECT_EQ(Sample16(a.data, 0), 256 + 1000u * 2 * 2 * 5 / 4);  // red: twice the time, gain 2, factor 1.25
  EXPECT_EQ(Sample16(a.data, 1), 256 + 1000u * 2);
  // White-balance mode 3: the user gains block instead of the calibration factors.
  std::vector<uint8_t> user(16);
  for (int c = 0; c < 4; ++c) PutFloat(user, 4 * c, c == 0 ? 0.5f : 1.0f);
  ASSERT_EQ(SendBlock(0x87, 2, user).result.status, kmvsim::kStatusGood);
  w.wbMode = 3;
  SetWindow(w);
  Expose();
  EXPECT_EQ(Sample16(Read(0, 1, 2).data, 0), 256 + 1000u * 2 * 2 / 2);
  kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kTooBright, 0, 0});
  EXPECT_EQ(Sample16(Read(0, 1, 2).data, 0), 16383u);
  kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kTooDark, 0, 0});
  EXPECT_EQ(Sample16(Read(0, 1, 2).data, 0), 256u);
}

// The scene and the exposure of the stored image are text of the state, which a program running
// in another locale reads: written under a decimal-comma locale, they read the same in "C".
TEST_F(SimImageTest, SceneAndExposureInTheStateReadTheSameInEveryLocale) {
  SetGains(1, 1, 1);
  Window w;
  w.exposure = 0.1f;
  // The first sample of an image exposed at 0.1 s whose window then changes to 0.4 s, the scene
  // and exposure written under one locale and read under the other.
  auto firstSample = [&](bool writeGerman) {
    {
      std::optional<testsupport::DecimalCommaLocale> german;
      if (writeGerman) {
        german.emplace();
        EXPECT_TRUE(german->Active());
      }
      kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kGrey, 2500.5, 0});
      w.exposure = 0.1f;
      SetWindow(w);
      Expose();
    }
    EXPECT_EQ(kmvsim::SceneOf(*cam_).level, 2500.5);
    w.exposure = 0.4f;
    SetWindow(w);
    return Sample16(Read(0, 1, 2).data, 0);
  };
  const unsigned inC = firstSample(false);
  EXPECT_EQ(inC, 256u + static_cast<unsigned>(std::lround(2500.5 * 1.25 * 0.5)));  // not the 0.4 s image
  EXPECT_EQ(firstSample(true), inC);
}

// A lamp's colour on the sensor is what the calibration block's factors for it undo: a grey card
// under each lamp gives equal samples in every Bayer colour with its white-balance mode, and the
// lamp is kept with the scene.
TEST_F(SimImageTest, EachLampIsBalancedByItsWhiteBalanceMode) {
  struct Case {
    kmvsim::Lamp lamp;
    uint8_t wbMode;
  } cases[] = {{kmvsim::Lamp::kDaylight, 0}, {kmvsim::Lamp::kTungsten, 1}};
  SetGains(1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wbMode);
    kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kGrey, 3000, 0, c.lamp});
    EXPECT_EQ(kmvsim::SceneOf(*cam_).lamp, c.lamp);
    Window w;
    w.wbMode = c.wbMode;
    SetWindow(w);
    Expose();
    const Answer a = Read(0, 1, 2 * 60 * 2);
    for (size_t i : {0, 1, 60, 61}) EXPECT_EQ(Sample16(a.data, i), 256u + 3000) << i;
  }
  // Under the tungsten lamp without its factors (mode 0, daylight's) the sensor sees it warm.
  Window w;
  SetWindow(w);
  Expose();
  const Answer warm = Read(0, 1, 2 * 60 * 2);
  EXPECT_GT(Sample16(warm.data, 0), Sample16(warm.data, 61));
  // The specimen is lit by the tungsten lamp unless a scene says otherwise.
  kmvsim::SetScene(*cam_, {});
  EXPECT_EQ(kmvsim::SceneOf(*cam_).lamp, kmvsim::Lamp::kSceneDefault);
}

TEST_F(SimImageTest, WhiteReferenceFallsOffTowardsTheCorners) {
  kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kWhiteReference, 8000, 0});
  SetGains(1, 1, 1);
  Window w;
  w.lines = 1208;
  w.pixels = 1608;
  SetWindow(w);
  Expose();
  const Answer a = Read(0, 1, 1208 * 1608 * 2);
  const double centre = Sample16(a.data, 604 * 1608 + 805) - 256.0;  // green of the red rows
  const double corner = Sample16(a.data, 1) - 256.0;
  EXPECT_NEAR(centre, 8000, 2);
  EXPECT_NEAR(corner / centre, 1 - kmvsim::kVignetting, 0.01);
}

TEST_F(SimImageTest, EightBitFramesAreDecimatedAndToneMapped) {
  Grey();
  SetGains(1, 1, 1);
  std::vector<uint8_t> tone(65);
  for (int k = 0; k < 65; ++k) tone[k] = static_cast<uint8_t>(std::min(255, 4 * k));
  for (uint16_t channel = 0; channel < 3; ++channel) ASSERT_EQ(SendBlock(0x95, channel, tone).result.status, 0);
  Window w;
  w.bits = 8;
  w.lines = 30;
  w.pixels = 50;
  w.vStep = 3;
  w.hStep = 5;
  SetWindow(w);
  Expose();
  // 10 lines of 10 samples; odd steps keep the colours alternating. A 14-bit level s becomes
  // ((s >> 4) + 2) >> 2 through this curve.
  const Answer a = Read(0, 1, 100);
  ASSERT_EQ(a.result.outcome, kmvsim::BusOutcome::kCompleted);
  EXPECT_EQ(a.data[0], ((kRed >> 4) + 2) >> 2);
  EXPECT_EQ(a.data[1], ((kGreen >> 4) + 2) >> 2);
  EXPECT_EQ(a.data[11], ((kBlue >> 4) + 2) >> 2);
  // A grey frame: the mean of the Bayer quad, through the green curve.
  w.channelCode = 7;
  SetWindow(w);
  const Answer grey = Read(0, 1, 100);
  const unsigned mean = (kRed + 2 * kGreen + kBlue) / 4;
  EXPECT_EQ(grey.data[0], ((mean >> 4) + 2) >> 2);
  EXPECT_EQ(grey.data[99], grey.data[0]);
}

TEST_F(SimImageTest, ImageDataOfTheCameraModelsNotOfTheBootCodes) {
  Use("EKMV");
  EXPECT_EQ(Read(0, 1, 100).result.status, kmvsim::kStatusGood);  // its stripe lines
  Expose();
  EXPECT_EQ(BufferStatus(), 1u);  // the multi-frame wait of type 4 reads it
  Use("KMV 2K BOOT CODE");
  EXPECT_EQ(Read(0, 1, 100).result.status, kmvsim::kStatusCheckCondition);
}

TEST_F(SimImageTest, WhiteBalanceRowsOfTheEarliestModels) {
  Use("RXT");
  const Answer a = Read(0x87, 0x0A, 36);
  ASSERT_EQ(a.result.status, kmvsim::kStatusGood);
  std::vector<uint8_t> rows = a.data;
  rows.at(24) = 0x3F;  // 0.7 as the active red gain
  rows.at(25) = rows.at(26) = rows.at(27) = 0x33;
  ASSERT_EQ(SendBlock(0x87, 0x0A, rows).result.status, kmvsim::kStatusGood);
  EXPECT_EQ(Read(0x87, 0x0A, 36).data, rows);
  EXPECT_EQ(SendBlock(0x87, 0x0A, std::vector<uint8_t>(35)).result.status, kmvsim::kStatusCheckCondition);
  Use("KMV 3K");
  EXPECT_EQ(Read(0x87, 0x0A, 36).result.status, kmvsim::kStatusCheckCondition);
}
