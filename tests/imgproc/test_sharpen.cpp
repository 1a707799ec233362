// Luminance sharpening: derivations, the box filters against a straightforward reference, edges,
// tiny images and flat images.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "iprxt/iprxt.h"
#include "iprxt_internal.h"
#include "iprxt_test_util.h"

namespace {

using iprxt_test::Convert;
using iprxt_test::Image;

// Checks the sharpening on two levels. The plain tests hand parameter blocks straight to the
// derivation, gain table and window mean functions and compare the numbers. The fixture tests send
// a block with ipRxt_SetParam, convert a small image and compare the result with the source
// luminance, with BoxReference run on it, or with a second conversion that does not sharpen. A
// block stays in force for later conversions, so it must be sent before the Convert it is meant
// for, and the fixture resets the parameters before and after a test.
class SharpenTest : public ::testing::Test {
 protected:
  void SetUp() override { ipRxt_ResetToIdentity(); }
  void TearDown() override {
    ipRxt_Done();
    ipRxt_ResetToIdentity();
  }
  static void Send(const SharpenBlock& b) { ipRxt_SetParam(IPRXT_SHARPEN, &b); }
};

// The block is zeroed first, so custom stays 0 and the amounts, noise bounds and limits have to
// come from level and method.
SharpenBlock Preset(int level, int method, int window) {
  SharpenBlock b{};
  b.level = static_cast<int16_t>(level);
  b.method = static_cast<int16_t>(method);
  b.windowSize = static_cast<int16_t>(window);
  return b;
}

// Level 1 is above the zero at which presets switch off. Method 0 is only a start: CustomValues
// expects nonzero noise bounds to turn it into method 1. The limits are in 8-bit steps, so -100
// becomes -6400 at 14 bits.
SharpenBlock Custom(int window, float amount, float amountLow, float noiseLow, float noiseHigh, int lower, int upper) {
  SharpenBlock b = Preset(1, 0, window);
  b.custom = 1;
  b.amount = amount;
  b.amountLow = amountLow;
  b.noiseLow = noiseLow;
  b.noiseHigh = noiseHigh;
  b.lowerLimit = static_cast<int16_t>(lower);
  b.upperLimit = static_cast<int16_t>(upper);
  return b;
}

TEST(SharpenSettings, WindowSize) {
  // Pairs of requested and expected size. An even size goes up to the next odd one, so that the
  // window has a centre sample, and the result is kept within 3 to 15: 4 gives 5, 16 gives 15, -7
  // gives 3.
  const int cases[][2] = {{4, 5}, {1, 3}, {16, 15}, {3, 3}, {15, 15}, {14, 15}, {0, 3}, {-7, 3}, {7, 7}};
  for (const auto& c : cases) {
    const iprxt::SharpenSettings s = iprxt::DeriveSharpenSettings(Preset(5, 0, c[0]), 14);
    EXPECT_EQ(s.n, c[1]) << c[0];
    EXPECT_EQ(s.h, c[1] / 2);
  }
}

TEST(SharpenSettings, PresetsByMethodAndLevel) {
  struct Case {
    int level, method, d;
    int method_used;
    bool adaptive;
    float amount, amountLow, noiseLow, noiseHigh;  // noise bounds before the window factor
    int upper;                                     // before the 2^(d-8) factor
  };
  const Case cases[] = {
      {8, 0, 14, 0, false, 1.0f, 0, 0, 0, 20},         // limits -1280..1280
      {10, 4, 14, 4, false, -0.5f, -0.5f, 0, 0, 100},  // smoothing
      {10, 4, 10, 4, false, -0.5f, -0.5f, 0, 0, 100},  //
      {5, 1, 14, 1, true, 0.7f, 0, 4, 9, 15},          //
      {12, 2, 12, 2, true, 1.4f, -0.6f, 0, 15, 25},    // -0.7 limited to -0.6
      {1, 2, 14, 2, true, 0.2f, -0.1f, 0, 15, 5},      //
      {15, 3, 14, 3, true, 0, -1.2f, 0, 14.5f, 30},    // noise high (15-10) x 0.1 x 11 + 9
      {5, 3, 14, 3, true, 0, -0.4f, 0, 9, 30},         //
      {25, 0, 14, 0, false, 2.0f, 0, 0, 0, 90},        // level limited to 20
      {19, 0, 9, 0, false, 2.0f, 0, 0, 0, 45},         //
      {6, 9, 14, 4, false, -0.3f, -0.3f, 0, 0, 100},   // method limited to 4
      {6, -2, 14, 0, false, 0.8f, 0, 0, 0, 18},        // method limited to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " method " << c.method);
    const iprxt::SharpenSettings s = iprxt::DeriveSharpenSettings(Preset(c.level, c.method, 5), c.d);
    // Limits are tabled in 8-bit steps. At d = 14 the factor is 64, so 20 becomes 1280; at d = 9
    // it is 2, so 45 becomes 90.
    const int sc = 1 << (c.d - 8);
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.method, c.method_used);
    EXPECT_EQ(s.adaptive, c.adaptive);
    EXPECT_FLOAT_EQ(s.amount, c.amount);
    EXPECT_FLOAT_EQ(s.amountLow, c.amountLow);
    // The noise bounds grow with the window side, here 5: the tabled 4 and 9 of method 1 become 20
    // and 45.
    EXPECT_FLOAT_EQ(s.noiseLow, c.noiseLow * 5);
    EXPECT_FLOAT_EQ(s.noiseHigh, c.noiseHigh * 5);
    EXPECT_EQ(s.upper, c.upper * sc);
    EXPECT_EQ(s.lower, -c.upper * sc);
  }
}

TEST(SharpenSettings, LevelAtOrBelowZeroIsOff) {
  EXPECT_FALSE(iprxt::DeriveSharpenSettings(Preset(0, 0, 5), 14).on);
  EXPECT_FALSE(iprxt::DeriveSharpenSettings(Preset(-3, 1, 5), 14).on);
}

TEST(SharpenSettings, CustomValues) {
  // Noise bounds 0 and 0: the plain filter whatever the method says.
  SharpenBlock plain = Custom(5, 1.5f, 0, 0, 0, -100, 200);
  plain.method = 2;
  iprxt::SharpenSettings s = iprxt::DeriveSharpenSettings(plain, 14);
  EXPECT_EQ(s.method, 0);
  EXPECT_FALSE(s.adaptive);
  EXPECT_FLOAT_EQ(s.amount, 1.5f);
  EXPECT_EQ(s.lower, -100 * 64);
  EXPECT_EQ(s.upper, 200 * 64);

  // Out-of-range values on purpose: the amounts 15 and -20 are limited to 10 and -10, and noise
  // low 60 to 50 before the window factor 3 makes it 150.
  s = iprxt::DeriveSharpenSettings(Custom(3, 15, -20, 60, 30, -1, 1), 10);
  EXPECT_EQ(s.method, 1);
  EXPECT_TRUE(s.adaptive);
  EXPECT_FLOAT_EQ(s.amountLow, -10);
  EXPECT_FLOAT_EQ(s.amount, 10);
  EXPECT_FLOAT_EQ(s.noiseLow, 50 * 3);
  EXPECT_FLOAT_EQ(s.noiseHigh, 50 * 3);  // not above noise low: noise low
  EXPECT_EQ(s.upper, 4);

  s = iprxt::DeriveSharpenSettings(Custom(3, 0.1f, 0.5f, 2, 70, -1, 1), 10);
  EXPECT_FLOAT_EQ(s.amount, 0.5f);  // not above amount low: amount low
  EXPECT_FLOAT_EQ(s.noiseHigh, 50 * 3);
}

TEST(SharpenSettings, GainTable) {
  iprxt::SharpenSettings s = iprxt::DeriveSharpenSettings(Preset(10, 1, 5), 14);  // low 20, high 45
  // The filler -99 shows whether the table writes past its reported size: entry 45 must still hold
  // it.
  std::vector<float> gain(100, -99);
  // One entry per whole variance below noise high, 0 to 44 here. From 45 on the full amount
  // applies, so no entry is needed.
  ASSERT_EQ(iprxt::BuildGainTable(s, gain.data(), gain.size()), 45u);
  EXPECT_FLOAT_EQ(gain[0], 0);
  EXPECT_FLOAT_EQ(gain[19], 0);
  EXPECT_FLOAT_EQ(gain[20], 0);
  // With a noise low above zero the ramp starts from 0 at that bound: (30 - 20) / (45 - 20) x 1.2
  // = 0.48.
  EXPECT_FLOAT_EQ(gain[30], 10.0f / 25 * 1.2f);
  EXPECT_FLOAT_EQ(gain[44], 24.0f / 25 * 1.2f);
  EXPECT_EQ(gain[45], -99);

  s = iprxt::DeriveSharpenSettings(Preset(4, 2, 3), 14);  // low 0, high 45, amount 0.6, low amount -0.3
  ASSERT_EQ(iprxt::BuildGainTable(s, gain.data(), gain.size()), 45u);
  EXPECT_FLOAT_EQ(gain[0], -0.3f);
  // With noise low at 0 there is one ramp from the low amount to the full one, a span of 0.6 + 0.3
  // = 0.9. It crosses zero at a third of the way, variance 15.
  EXPECT_FLOAT_EQ(gain[15], 15.0f / 45 * 0.9f - 0.3f);

  s = iprxt::DeriveSharpenSettings(Custom(3, 1, -0.5f, 2, 4, -9, 9), 14);  // low 6, high 12
  ASSERT_EQ(iprxt::BuildGainTable(s, gain.data(), gain.size()), 12u);
  // Below noise low the low amount fades out towards the bound: (1 - 3/6) x -0.5 = -0.25.
  EXPECT_FLOAT_EQ(gain[3], 0.5f * -0.5f);
  EXPECT_FLOAT_EQ(gain[9], 0.5f * 1);
}

// The vector filters' window mean is the integer quotient for every sum a window of 14-bit samples
// can have, at every window size.
TEST(SharpenSettings, WindowMeanIsTheQuotientOfEverySum) {
  for (uint32_t n = 3; n <= 15; n += 2) {
    SCOPED_TRACE(n);
    const uint32_t nn = n * n;
    const float inverse = iprxt::WindowInverse(n);
    uint32_t wrong = 0;
    for (uint32_t sum = 0; sum <= nn * 16383; ++sum) {
      // Mismatches are counted instead of asserted one by one, as the loops run through about
      // eleven million sums.
      wrong += iprxt::WindowMean(sum, inverse) != sum / nn;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Luminance of a grey 14-bit sample through the identity tables (d = 14): the three rounded
// products of the luminance row.
int Luma(unsigned v) {
  // Rounding the products one by one can move the grey value: 4 gives 1 + 2 + 0 = 3. Expected
  // values must therefore start from this luminance, not from the source sample.
  const long y = std::lround(0.299 * v) + std::lround(0.587 * v) + std::lround(0.114 * v);
  // The clamp is needed at white: 16383 gives 4899 + 9617 + 1868 = 16384.
  return static_cast<int>(std::clamp(y, 0L, 16383L));
}

// The expected parameters are written out by hand, not taken from DeriveSharpenSettings, so a
// wrong derivation shows up as wrong pixels. Limits are at sample scale. The cases fill the
// members by position, so their order matters.
struct Filter {
  int n;
  float amount;
  int lower, upper;
  // Noise-adaptive: variance bounds (window factor included) and the low amount.
  bool adaptive = false;
  float amountLow = 0, noiseLow = 0, noiseHigh = 0;
  int d = 14;

  float Gain(double v) const {
    // Testing the upper bound first also covers equal bounds: the last ramp, which divides by
    // their difference, is then never reached.
    if (v >= noiseHigh) {
      return amount;
    }
    const auto i = static_cast<float>(v);
    if (i < noiseLow) {
      return (1 - i / noiseLow) * amountLow;
    }
    if (noiseLow == 0) {
      return (i / noiseHigh) * (amount - amountLow) + amountLow;
    }
    return (i - noiseLow) / (noiseHigh - noiseLow) * amount;
  }
};

// Unsharp mask computed window by window.
std::vector<int> BoxReference(const std::vector<int>& y, int w, int h, const Filter& f) {
  // Starting from a copy leaves the samples without a full window as they were.
  std::vector<int> out = y;
  const int r = f.n / 2;
  const int nn = f.n * f.n;
  // Only rows with a full window above and below are visited. With fewer rows than the window the
  // loop does not run: r = 2 and h = 4 fails at once.
  for (int row = r; row + r < h; ++row) {
    for (int x = r; x + r < w; ++x) {
      // 64 bits are needed: a 15 x 15 window of 14-bit squares can reach about 60 thousand
      // million.
      long long sum = 0, sq = 0;
      for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
          // Reads the input y, never out, so samples already sharpened do not feed into later
          // windows.
          const long long v = y[(row + j) * w + x + i];
          sum += v;
          sq += v * v;
        }
      }
      float amount = f.amount;
      if (f.adaptive) {
        // Window variance in 8-bit units.
        const long long variance = (nn * sq - sum * sum) / (static_cast<long long>(nn) * nn << (2 * (f.d - 8)));
        // The variance divides by 2^12 at d = 14, the square of the 64 between 14-bit and 8-bit
        // steps, so a deviation of 64 counts as 1. The integer division drops the fraction, giving
        // whole variances like the indices of the gain table.
        amount = f.Gain(static_cast<double>(variance));
      }
      const int e = y[row * w + x];
      const int mean = static_cast<int>(sum / nn);
      // The cast cuts towards zero: 0.7 x -5 = -3.5 becomes -3. Rounding here would differ from
      // the filter by one in places.
      int g = static_cast<int>(amount * static_cast<float>(e - mean));
      g = std::min(std::max(g, f.lower), f.upper);
      if (g != 0) {
        out[row * w + x] = std::clamp(e + g, 0, 16383);
      }
    }
  }
  return out;
}

std::vector<int> LumaOf(const Image& grey) {
  std::vector<int> y;
  for (int row = 0; row < grey.height; ++row) {
    for (int x = 0; x < grey.width; ++x) {
      y.push_back(Luma(grey.get(x, row, 0)));
    }
  }
  return y;
}

std::vector<int> Samples(const Image& img) {
  std::vector<int> v;
  for (int row = 0; row < img.height; ++row) {
    for (int x = 0; x < img.width; ++x) {
      v.push_back(static_cast<int>(img.get(x, row, 0)));
    }
  }
  return v;
}

// A 14-bit grey image with steps and noise: sharpening has something to do everywhere.
Image Busy(int w, int h, unsigned seed = 3) {
  // Cells of 4 x 3 samples alternate between 3000 to 4999 and 12000 to 13999. A window of 5 or
  // more cannot fit inside one cell, so it meets a step.
  Image img = iprxt_test::RandomImage(270, w, h, seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned base = ((x / 4 + y / 3) % 2) ? 12000 : 3000;
      img.set(x, y, 0, base + img.get(x, y, 0) % 2000);
    }
  }
  return img;
}

struct PlainCase {
  const char* name;
  SharpenBlock block;
  Filter filter;
};

TEST_F(SharpenTest, PlainFilterMatchesTheBoxReference) {
  const PlainCase cases[] = {
      {"level 8", Preset(8, 0, 5), {5, 1.0f, -1280, 1280}},
      {"level 20 window 15", Preset(20, 0, 15), {15, 2.0f, -5760, 5760}},
      {"smoothing", Preset(10, 4, 3), {3, -0.5f, -6400, 6400}},
      {"custom", Custom(7, 0.7f, 0, 0, 0, -300, 200), {7, 0.7f, -300 * 64, 200 * 64}},
  };
  const Image src = Busy(41, 23);
  const std::vector<int> y = LumaOf(src);
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.block);
    const std::vector<int> want = BoxReference(y, src.width, src.height, c.filter);
    EXPECT_EQ(Samples(Convert(src, 270, 0, 5)), want);
    // Without this, a filter that did nothing could pass wherever the reference did nothing too.
    EXPECT_NE(want, y);
  }
}

// 7 lines, window 5: rows 2, 3 and 4 are sharpened, the others pass unchanged.
TEST_F(SharpenTest, SevenLinesWindowFive) {
  Send(Preset(8, 0, 5));
  const Image src = Busy(12, 7);
  const std::vector<int> y = LumaOf(src);
  const std::vector<int> got = Samples(Convert(src, 270, 0, 1));
  EXPECT_EQ(got, BoxReference(y, 12, 7, {5, 1.0f, -1280, 1280}));
  for (int row = 0; row < 7; ++row) {
    const bool same = std::equal(got.begin() + row * 12, got.begin() + row * 12 + 12, y.begin() + row * 12);
    EXPECT_EQ(same, row < 2 || row > 4) << row;
  }
}

TEST_F(SharpenTest, NoiseAdaptiveFilterMatchesTheReference) {
  const Image src = Busy(33, 19);
  const std::vector<int> y = LumaOf(src);
  const struct {
    SharpenBlock block;
    Filter filter;
  } cases[] = {
      {Preset(10, 1, 5), {5, 1.2f, -1600, 1600, true, 0, 20, 45}},
      {Preset(4, 2, 3), {3, 0.6f, -768, 768, true, -0.3f, 0, 45}},
      {Preset(15, 3, 5), {5, 0, -1920, 1920, true, -1.2f, 0, 72.5f}},
      {Custom(7, 1.0f, -0.4f, 3, 8, -500, 500), {7, 1.0f, -500 * 64, 500 * 64, true, -0.4f, 21, 56}},
  };
  for (const auto& c : cases) {
    Send(c.block);
    EXPECT_EQ(Samples(Convert(src, 270)), BoxReference(y, 33, 19, c.filter));
  }
}

// A mid-grey patch with small noise is left alone by the noise-adaptive sharpening, while an edge
// next to it is sharpened.
TEST_F(SharpenTest, NoiseAdaptiveLeavesSmallNoiseAlone) {
  Image src(270, 40, 20);
  std::mt19937 rng(11);
  // Its variance is about 1 in 8-bit units, far below the noise low of 20 that this preset has
  // with window 5, where the gain is 0.
  std::normal_distribution<double> noise(0, 64);  // one 8-bit step
  for (int row = 0; row < 20; ++row) {
    for (int x = 0; x < 40; ++x) {
      const double base = x < 30 ? 8192 : 14000;
      src.set(x, row, 0, static_cast<unsigned>(base + noise(rng)));
    }
  }
  const std::vector<int> y = LumaOf(src);
  Send(Preset(10, 1, 5));
  const std::vector<int> got = Samples(Convert(src, 270));
  for (int row = 0; row < 20; ++row) {
    // The step lies at column 30 and the window reaches two columns, so the windows of columns 0
    // to 25 hold noise alone.
    for (int x = 0; x < 26; ++x) {
      ASSERT_EQ(got[row * 40 + x], y[row * 40 + x]) << x << "," << row;
    }
    if (row >= 2 && row < 18) {
      // Column 29 sees three dark and two bright columns, a mean near 10515. The difference of
      // about -2323 times 1.2 is cut to the limit of -1600, far more than the noise.
      EXPECT_LT(got[row * 40 + 29], y[row * 40 + 29]) << row;  // dark side of the edge darker
      EXPECT_GT(got[row * 40 + 30], y[row * 40 + 30]) << row;
    }
  }
}

// Rows and columns within half a window of the border pass unchanged; tested in colour (Y is
// sharpened, Cb and Cr go through untouched) against the same path with a zero amount.
TEST_F(SharpenTest, BorderRowsAndColumnsUnchanged) {
  const Image src = iprxt_test::TestImage(554, 30, 16);
  Send(Custom(7, 0, 0, 0, 0, -100, 100));
  const Image flat = Convert(src, 792);
  Send(Preset(16, 0, 7));
  const Image sharp = Convert(src, 792, 0, 3);
  bool interiorChanged = false;
  for (int row = 0; row < 16; ++row) {
    for (int x = 0; x < 30; ++x) {
      // Half of window 7 is 3, so in 30 x 16 the full windows have their centres in columns 3 to
      // 26 and rows 3 to 12.
      const bool border = row < 3 || row >= 13 || x < 3 || x >= 27;
      for (int c = 0; c < 3; ++c) {
        if (border) {
          ASSERT_EQ(sharp.get(x, row, c), flat.get(x, row, c)) << x << "," << row;
        } else if (sharp.get(x, row, c) != flat.get(x, row, c)) {
          interiorChanged = true;
        }
      }
    }
  }
  // One changed sample is enough, since a correction can come out as zero; it proves that the
  // border check compared a sharpened image.
  EXPECT_TRUE(interiorChanged);
}

// Images down to one pixel: those narrower or shorter than the window pass unchanged.
TEST_F(SharpenTest, TinyImages) {
  for (int window : {3, 5}) {
    for (int w = 1; w <= 6; ++w) {
      for (int h = 1; h <= 6; ++h) {
        SCOPED_TRACE(testing::Message() << window << ": " << w << " x " << h);
        const Image grey = Busy(w, h, w * 10 + h);
        Send(Preset(12, 0, window));
        const std::vector<int> y = LumaOf(grey);
        EXPECT_EQ(Samples(Convert(grey, 270, 0, 2)), BoxReference(y, w, h, {window, 1.4f, -1600, 1600}));
        Send(Preset(12, 1, window));  // noise-adaptive
        const std::vector<int> adaptive = Samples(Convert(grey, 270));
        // Only the pass-through is checked for the adaptive filter; its values are compared in
        // NoiseAdaptiveFilterMatchesTheReference.
        if (w < window || h < window) {
          EXPECT_EQ(adaptive, y);
        }

        const Image colour = iprxt_test::RandomImage(554, w, h, w + h);
        Send(Custom(window, 0, 0, 0, 0, 0, 0));
        const Image unchanged = Convert(colour, 792);
        Send(Preset(12, 0, window));
        const Image sharp = Convert(colour, 792, 0, 3);
        if (w < window || h < window) {
          EXPECT_EQ(sharp.bytes, unchanged.bytes);
        }
      }
    }
  }
}

// A flat image comes out the same with sharpening on and off, and grey stays grey.
TEST_F(SharpenTest, FlatImagesSameWithAndWithoutSharpening) {
  for (uint16_t code : {uint16_t{792}, uint16_t{554}}) {
    const unsigned max = code == 792 ? 255 : 16383;
    // All 256 values of the 8-bit code are tried, but only every 59th of the 14-bit one, 278
    // values up to 16343.
    for (unsigned v = 0; v <= max; v += (code == 792 ? 1 : 59)) {
      SCOPED_TRACE(testing::Message() << code << " grey " << v);
      // 9 x 7 leaves room for full 5 x 5 windows, so the filter does run. There the sample equals
      // its mean and the correction is 0.
      Image src(code, 9, 7);
      for (int row = 0; row < 7; ++row) {
        for (int x = 0; x < 9; ++x) {
          for (int c = 0; c < 3; ++c) {
            src.set(x, row, c, v);
          }
        }
      }
      Send(Preset(0, 0, 5));
      const Image off = Convert(src, 792);
      Send(Preset(10, 0, 5));
      const Image on = Convert(src, 792);
      ASSERT_EQ(on.bytes, off.bytes);
      ASSERT_EQ(on.get(4, 3, 0), on.get(4, 3, 1));
      ASSERT_EQ(on.get(4, 3, 1), on.get(4, 3, 2));
    }
  }
}

}  // namespace
