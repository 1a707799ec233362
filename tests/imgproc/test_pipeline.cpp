// The conversion pipeline against a floating-point model, round trips, formats and line handling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iprxt/iprxt.h"
#include "iprxt_internal.h"
#include "iprxt_test_util.h"
#include "kmv/bands.h"

namespace {

using iprxt_test::Convert;
using iprxt_test::Image;
using iprxt_test::Model;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ipRxt_ResetToIdentity(); }
  void TearDown() override {
    ipRxt_Done();
    iprxt::ProcessParameters().internalBitsSet = false;  // no reset clears it
  }
};

TEST(FormatRecord, DerivedFromCode) {
  struct Case {
    uint16_t code;
    uint32_t width;
    uint32_t bytesPerPixel, lineBytes, bits;
  };
  const Case cases[] = {
      {792, 5, 3, 16, 8},   // 15 bytes rounded up to 16
      {536, 5, 3, 15, 8},   // not padded
      {554, 5, 6, 30, 14},  //
      {270, 5, 2, 10, 14},  //
      {264, 5, 1, 5, 8},    //
      {280, 5, 3, 15, 8},   // three equal bytes of 8 bits each
      {792, 4, 3, 12, 8},   //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const iprxt::ImageFormatRecord r = iprxt::DeriveFormat(c.code, c.width, 3, false);
    EXPECT_EQ(r.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(r.lineBytes, c.lineBytes);
    EXPECT_EQ(r.bitsPerChannel, c.bits);
    EXPECT_EQ(r.levels, uint64_t{1} << c.bits);
    EXPECT_EQ(r.maxValue, (uint64_t{1} << c.bits) - 1);
    EXPECT_EQ(r.lines, 3u);
  }
  EXPECT_EQ(iprxt::DeriveFormat(270, 5, 3, true).shift, 2u);
  EXPECT_EQ(iprxt::DeriveFormat(264, 5, 3, true).shift, 0u);
}

TEST_F(PipelineTest, InternalBitsAutomatic) {
  Image src = iprxt_test::TestImage(554, 4, 2);
  ipRxtSource s{src.bytes.data(), 554, 4, 2, 0};
  ipRxtTarget t{792, 0};
  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  EXPECT_EQ(iprxt::RunningConversion().internalBits(), 14);  // 14 + 2, limited to 14
  EXPECT_EQ(iprxt::RunningConversion().mode(), 0x221u);

  Image grey = iprxt_test::TestImage(264, 4, 2);
  ipRxtSource g{grey.bytes.data(), 264, 4, 2, 0};
  ipRxtTarget gt{264, 0};
  ASSERT_EQ(ipRxt_Initialize(&g, &gt), 0);
  EXPECT_EQ(iprxt::RunningConversion().internalBits(), 10);
  EXPECT_EQ(iprxt::RunningConversion().mode(), 0x111u);
}

TEST_F(PipelineTest, InternalBitsSettingLimitedAndKeptByReset) {
  Image src = iprxt_test::TestImage(554, 4, 2);
  ipRxtSource s{src.bytes.data(), 554, 4, 2, 0};
  ipRxtTarget t{792, 0};
  const struct {
    uint16_t given;
    int used;
  } cases[] = {{0, 9}, {9, 9}, {12, 12}, {14, 14}, {20, 14}};
  for (const auto& c : cases) {
    ipRxt_SetParam(IPRXT_INTERNAL_BITS, &c.given);
    ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
    EXPECT_EQ(iprxt::RunningConversion().internalBits(), c.used) << c.given;
  }
  ipRxt_ResetToIdentity();
  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  EXPECT_EQ(iprxt::RunningConversion().internalBits(), 14);  // still the given 20, limited
}

TEST(Entries, VersionAndReset) {
  char text[8];
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(ipRxt_GetVersion(text), 4);
  EXPECT_STREQ(text, "1.5");
  EXPECT_EQ(text[4], 'x');
  EXPECT_EQ(ipRxt_ResetToIdentity(), 256);
}

TEST_F(PipelineTest, ResetGivesTheIdentity) {
  Model m;
  m.exposure[1] = 0.5f;
  m.colour[1] = 0.3f;
  m.Send();
  SharpenBlock sb{};
  sb.level = 5;
  ipRxt_SetParam(IPRXT_SHARPEN, &sb);
  EXPECT_EQ(ipRxt_ResetToIdentity(), 256);
  const iprxt::Parameters& p = iprxt::ProcessParameters();
  for (int k = 0; k < 9; ++k) {
    for (int i = 0; i < 256; i += 51) {
      EXPECT_EQ(p.lutMatrix[k][i], k % 4 == 0 ? float(i) : 0.0f);
    }
    EXPECT_EQ(p.colorMatrix[k], k % 4 == 0 ? 1.0f : 0.0f);
  }
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(p.toneCurves[c][200], 200.0f);
    EXPECT_EQ(p.exposure[c], 0.0f);
    EXPECT_EQ(p.offset[c], 0.0f);
  }
  EXPECT_EQ(p.sharpen.level, 0);
  EXPECT_EQ(p.negate, 0);
}

TEST_F(PipelineTest, ParameterIds) {
  float s[3] = {1.5f, 0.8f, 2.0f};
  ipRxt_SetParam(IPRXT_SATURATION, s);
  const float* m = iprxt::ProcessParameters().colorMatrix;
  const float expected[9] = {1.5f, -0.25f, -0.25f, 0.1f, 0.8f, 0.1f, -0.5f, -0.5f, 2.0f};
  for (int k = 0; k < 9; ++k) {
    EXPECT_FLOAT_EQ(m[k], expected[k]) << k;
  }

  float g[9] = {2, 0, -1, 1, 0.5f, 1, 1, 2, 0.5f};  // offsets, gains, gammas
  ipRxt_SetParam(IPRXT_TONE_GAMMA, g);
  const auto& tone = iprxt::ProcessParameters().toneCurves;
  EXPECT_FLOAT_EQ(tone[0][255], 257.0f);
  EXPECT_FLOAT_EQ(tone[0][51], 0.2f * 255 + 2);
  EXPECT_NEAR(tone[1][64], std::sqrt(64 / 255.0) * 127.5, 1e-3);
  EXPECT_NEAR(tone[2][128], std::pow(128 / 255.0, 2.0) * 255 - 1, 1e-3);

  std::vector<float> cm(3 * 256 + 9);
  for (int i = 0; i < 256; ++i) {
    cm[i] = i / 2.0f;
    cm[256 + i] = 255.0f - i;
    cm[512 + i] = 7;
  }
  for (int k = 0; k < 9; ++k) {
    cm[768 + k] = k + 1.0f;
  }
  ipRxt_SetParam(IPRXT_CURVES_AND_MATRIX, cm.data());
  const auto& lut = iprxt::ProcessParameters().lutMatrix;
  EXPECT_FLOAT_EQ(lut[0][100], 50.0f);
  EXPECT_FLOAT_EQ(lut[4][100], 5 * 155.0f);
  EXPECT_FLOAT_EQ(lut[8][3], 63.0f);
  EXPECT_FLOAT_EQ(lut[3][10], 4 * 5.0f);

  const float before = iprxt::ProcessParameters().exposure[0];
  const float ignored[1024] = {};
  ipRxt_SetParam(2, ignored);
  ipRxt_SetParam(7, ignored);
  ipRxt_SetParam(99, ignored);
  EXPECT_EQ(iprxt::ProcessParameters().exposure[0], before);
}

TEST(StageOne, ExposureAndOffsetResampleTheCurve) {
  iprxt::Parameters p{};
  iprxt::ResetParameters(&p);
  for (int i = 0; i < 256; ++i) {
    p.lutMatrix[3][i] = float(i * i) / 255.0f;  // row 1, input channel 0
  }
  p.exposure[0] = 1;
  double curve[256];
  iprxt::StageOneCurve(p, 3, curve);
  for (int i = 0; i < 128; ++i) {
    EXPECT_FLOAT_EQ(curve[i], p.lutMatrix[3][2 * i]) << i;
  }
  for (int i = 128; i < 256; ++i) {
    EXPECT_FLOAT_EQ(curve[i], p.lutMatrix[3][255]) << i;
  }
  p.negate = 1;  // the same value now halves
  iprxt::StageOneCurve(p, 3, curve);
  EXPECT_DOUBLE_EQ(curve[100], p.lutMatrix[3][50]);
  EXPECT_DOUBLE_EQ(curve[101], (double(p.lutMatrix[3][50]) + p.lutMatrix[3][51]) / 2);

  p.negate = 0;
  p.exposure[0] = 0;
  p.offset[0] = -10;
  iprxt::StageOneCurve(p, 3, curve);
  EXPECT_DOUBLE_EQ(curve[5], p.lutMatrix[3][0]);
  EXPECT_DOUBLE_EQ(curve[30], p.lutMatrix[3][20]);
  iprxt::StageOneCurve(p, 4, curve);  // channel 1 has neither
  EXPECT_DOUBLE_EQ(curve[30], 30.0);
}

TEST(CurveExpansion, RoundingHalfAwayFromZero) {
  const struct {
    double x;
    int64_t want;
  } cases[] = {{2.5, 3},   {-2.5, -3},  {2.4999, 2}, {-0.5, -1}, {0.49999999999999994, 0}, {-0.3, 0}, {1e9, 100},
               {-1e9, -7}, {99.5, 100}, {-6.5, -7},  {-7.5, -7}, {std::nan(""), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(iprxt::RoundLimit(c.x, -7, 100), c.want) << c.x;
  }
  EXPECT_EQ(iprxt::RoundLimit(4503599627370495.5, 0, int64_t{1} << 60), 4503599627370496);
}

TEST(CurveExpansion, LinearBetweenPointsRoundedAwayFromZero) {
  double q[256];
  for (int i = 0; i < 256; ++i) {
    q[i] = i % 2 ? -1.25 : 0.0;
  }
  std::vector<int16_t> e(1024);
  iprxt::ExpandCurve(q, 1024, 2.0, -32768, 32767, e.data());
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], -1);  // -0.625
  EXPECT_EQ(e[2], -1);  // -1.25
  EXPECT_EQ(e[3], -2);  // -1.875
  EXPECT_EQ(e[4], -3);  // -2.5, away from zero
  EXPECT_EQ(e[1020], -3);
  EXPECT_EQ(e[1023], -3);  // the last point repeats
}

struct ReferenceCase {
  uint16_t in;
  uint16_t out;
  int negate = 0;
  bool strong = false;  // kStrongMatrix
  bool luma = false;    // through luminance and chroma: sharpening on with a zero amount
};

// Large gains and negative terms: stage-1 entries beyond 16 bits, many sums outside the range.
constexpr float kStrongMatrix[9] = {2.6f, -0.9f, -0.7f, -1.2f, 3.1f, -0.5f, 0.3f, -1.4f, 2.2f};

class ReferenceTest : public PipelineTest, public ::testing::WithParamInterface<ReferenceCase> {};

// Non-trivial curves, matrix, exposure, offset and tone curves: the table pipeline stays within one
// output step of the floating-point model.
TEST_P(ReferenceTest, WithinOneStepOfTheModel) {
  const ReferenceCase rc = GetParam();
  Model m;
  for (int i = 0; i < 256; ++i) {
    m.curves[0][i] = static_cast<float>(255.0 * std::pow(i / 255.0, 0.9));
    m.curves[1][i] = static_cast<float>(i * 0.95 + 4);
    m.curves[2][i] = static_cast<float>(255.0 * (1 - std::pow(1 - i / 255.0, 1.2)));
  }
  const float matrix[9] = {1.1f, 0.f, 0.f, 0.f, 0.9f, 0.f, 0.f, 0.f, 1.05f};
  std::copy(std::begin(matrix), std::end(matrix), m.matrix);
  if (rc.strong) {
    std::copy(std::begin(kStrongMatrix), std::end(kStrongMatrix), m.matrix);
  }
  m.exposure[0] = 0.3f;
  m.exposure[2] = -0.4f;
  m.offset[1] = 3;
  m.negate = rc.negate;
  const float tone[9] = {2, 0, -3, 0.95f, 1, 1.02f, 1.3f, 1.1f, 0.9f};
  std::copy(std::begin(tone), std::end(tone), m.tone);
  const float colour[9] = {1.2f, -0.1f, -0.1f, -0.15f, 1.3f, -0.15f, -0.05f, -0.2f, 1.25f};
  std::copy(std::begin(colour), std::end(colour), m.colour);
  m.Send();
  if (rc.luma) {
    const SharpenBlock none = {1, 0, 5, 1, {}, 0, 0, 0, 0, 0, 0};  // custom, amount 0
    ipRxt_SetParam(IPRXT_SHARPEN, &none);
  }

  const Image src = iprxt_test::TestImage(rc.in, 67, 21);
  const Image out = Convert(src, rc.out, 0, 4);
  const int d = 14 - (iprxt_test::Bits(rc.in) == 8 && iprxt_test::Bits(rc.out) == 8 ? 4 : 0);
  const int tolerance = 1;
  int worst = 0;
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      unsigned in[3];
      for (int c = 0; c < 3; ++c) {
        in[c] = iprxt_test::Grey(rc.in) ? src.get(x, y, 0) : src.rgb(x, y, c);
      }
      const std::vector<int> want = m.Pixel(in, rc.in, rc.out, d, rc.luma);
      for (size_t c = 0; c < want.size(); ++c) {
        const int got = iprxt_test::Grey(rc.out) ? int(out.get(x, y, 0)) : int(out.rgb(x, y, int(c)));
        worst = std::max(worst, std::abs(got - want[c]));
        ASSERT_LE(std::abs(got - want[c]), tolerance) << "x " << x << " y " << y << " c " << c;
      }
    }
  }
  RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReferenceTest,
    ::testing::Values(ReferenceCase{554, 792}, ReferenceCase{554, 554}, ReferenceCase{270, 264},
                      ReferenceCase{792, 792}, ReferenceCase{554, 536}, ReferenceCase{270, 270},
                      ReferenceCase{554, 264}, ReferenceCase{554, 792, 1}, ReferenceCase{554, 792, 0, true},
                      ReferenceCase{264, 264}, ReferenceCase{536, 792, 0, true}, ReferenceCase{270, 792},
                      ReferenceCase{554, 792, 0, false, true}, ReferenceCase{792, 792, 0, false, true},
                      ReferenceCase{554, 536, 0, true, true}, ReferenceCase{270, 264, 0, false, true}),
    [](const auto& info) {
      return std::to_string(info.param.in) + "to" + std::to_string(info.param.out) +
             (info.param.negate ? "Negated" : "") + (info.param.strong ? "StrongMatrix" : "") +
             (info.param.luma ? "ViaLuma" : "");
    });

// The vector passes (one pixel straight from source to output without sharpening; stage 1 and the
// luminance-chroma tables with it) give the same bytes as the plain per-sample passes.
TEST_P(ReferenceTest, VectorPassesEqualPlainPasses) {
  const ReferenceCase rc = GetParam();
  Model m;
  m.exposure[1] = 0.7f;
  m.offset[2] = -5;
  m.colour[2] = 0.2f;
  m.colour[3] = -0.3f;
  m.tone[8] = 0.6f;
  if (rc.strong) {
    std::copy(std::begin(kStrongMatrix), std::end(kStrongMatrix), m.matrix);
  }
  m.Send();
  if (rc.luma) {
    const SharpenBlock sharpen = {10, 0, 3, 0, {}, 0, 0, 0, 0, 0, 0};
    ipRxt_SetParam(IPRXT_SHARPEN, &sharpen);
  }
  const Image src = iprxt_test::RandomImage(rc.in, 29, 6);
  const Image vector = Convert(src, rc.out);
  iprxt::SetVectorPasses(false);
  const Image plain = Convert(src, rc.out);
  iprxt::SetVectorPasses(true);
  EXPECT_EQ(vector.bytes, plain.bytes);
}

// The pixels of an image's lines, without the padding of DIB lines (which a conversion leaves as it
// finds it).
std::vector<uint8_t> Pixels(const Image& image) {
  const size_t used = size_t(image.width) * iprxt_test::Channels(image.code) * iprxt_test::SampleBytes(image.code);
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height; ++y) {
    const auto line = image.bytes.begin() + static_cast<std::ptrdiff_t>(y * image.lineBytes());
    out.insert(out.end(), line, line + static_cast<std::ptrdiff_t>(used));
  }
  return out;
}

// One conversion of a whole image in one call, into its own buffer or (inPlace) over the source
// the way the application converts, its output lines from the start of the source's buffer.
Image ConvertInOneCall(const Image& src, uint16_t outCode, bool inPlace) {
  Image out(outCode, src.width, src.height);
  std::vector<uint8_t> place(std::max(src.bytes.size(), out.bytes.size()));
  std::copy(src.bytes.begin(), src.bytes.end(), place.begin());
  ipRxtSource s{inPlace ? place.data() : src.bytes.data(), src.code, static_cast<uint16_t>(src.width),
                static_cast<uint16_t>(src.height), 0};
  ipRxtTarget t{outCode, 0};
  EXPECT_EQ(ipRxt_Initialize(&s, &t), 0);
  EXPECT_EQ(ipRxt_GetImageData(inPlace ? place.data() : out.bytes.data(), static_cast<uint16_t>(src.height)), 0);
  ipRxt_Done();
  if (inPlace) {
    std::copy(place.begin(), place.begin() + static_cast<std::ptrdiff_t>(out.bytes.size()), out.bytes.begin());
  }
  return out;
}

// Many lines in one call are made in row bands on several threads, from the source straight or
// (sharpening) from rings each band primes itself; in place, the bands' lines are made apart and
// copied at the end. All of it gives the bytes of the plain per-sample passes on one thread, the
// lines fetched a few at a time.
TEST_F(PipelineTest, BandsAndVectorPassesGiveTheBytesOfThePlainPasses) {
  struct Case {
    uint16_t in, out;
    SharpenBlock sharpen;
    bool strong;  // stage-1 sums beyond 16 bits: the 32-bit tables
  } cases[] = {
      {554, 792, {}, false},
      {554, 554, {}, false},
      {554, 536, {}, true},
      {270, 264, {}, false},
      {792, 792, {}, false},
      {264, 264, {}, false},
      {554, 792, {8, 0, 5, 0, {}, 0, 0, 0, 0, 0, 0}, false},    // plain filter
      {554, 554, {12, 0, 15, 0, {}, 0, 0, 0, 0, 0, 0}, false},  // the widest window
      {554, 792, {10, 4, 3, 0, {}, 0, 0, 0, 0, 0, 0}, true},    // smoothing
      {554, 792, {6, 2, 7, 0, {}, 0, 0, 0, 0, 0, 0}, false},    // noise-adaptive
      {270, 264, {8, 0, 5, 0, {}, 0, 0, 0, 0, 0, 0}, false},    // grey output
      {792, 792, {20, 0, 9, 0, {}, 0, 0, 0, 0, 0, 0}, false},
      {554, 554, {1, 0, 5, 1, {}, 0, 0, -2.5f, 4.0f, -32768, 32767}, false},  // custom: wide limits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.out << " level " << c.sharpen.level << " method "
                                    << c.sharpen.method << " window " << c.sharpen.windowSize);
    Model m;
    m.exposure[0] = 0.4f;
    m.offset[1] = -6;
    m.colour[1] = 0.15f;
    m.colour[5] = -0.25f;
    m.tone[7] = 0.7f;
    if (c.strong) {
      std::copy(std::begin(kStrongMatrix), std::end(kStrongMatrix), m.matrix);
    }
    m.Send();
    ipRxt_SetParam(IPRXT_SHARPEN, &c.sharpen);
    // Rows enough for several bands; a width of several vector runs and a rest.
    const Image src = iprxt_test::TestImage(c.in, 263, 211, 3);
    iprxt::SetVectorPasses(false);
    Image plain;
    {
      const kmv::ScopedBandThreads one(1);
      plain = Convert(src, c.out, 0, 7);
    }
    iprxt::SetVectorPasses(true);
    // The widest vectors where the processor has them, and the four-lane filter.
    for (bool avx2 : {true, false}) {
      const bool was = iprxt::UseAvx2(avx2);
      for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, AVX2 " << avx2);
        const kmv::ScopedBandThreads pin(threads);
        EXPECT_EQ(ConvertInOneCall(src, c.out, false).bytes, plain.bytes);
        EXPECT_EQ(Pixels(ConvertInOneCall(src, c.out, true)), Pixels(plain)) << "in place";
        EXPECT_EQ(Convert(src, c.out, 0, 70).bytes, plain.bytes) << "70 lines a call";
      }
      iprxt::UseAvx2(was);
    }
    // The cases reach both kinds of stage-1 tables.
    ipRxtSource s{src.bytes.data(), src.code, 263, 211, 0};
    ipRxtTarget t{c.out, 0};
    ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
    EXPECT_EQ(iprxt::RunningConversion().narrowStageOne(), !c.strong);
    ipRxt_Done();
  }
}

// The vector passes (a run of pixels per table stage; the luminance-chroma tables two pixels at a
// time where the processor has AVX2) against the plain per-sample passes at every sharpening level,
// every method at several: random samples (sums beyond the range, every limit reached), bytes and words, grey and
// colour, a width below one run and widths of one and two pixels past it, a few lines each.
TEST_F(PipelineTest, VectorPassesGiveThePlainBytesAtEveryLevel) {
  struct Format {
    uint16_t in, out;
    int msbAlign = 0;  // output words shifted to the top
  } formats[] = {{554, 792}, {554, 554}, {554, 554, 1}, {536, 792}, {270, 554}, {264, 792}, {554, 264}};
  for (const Format& f : formats) {
    for (bool strong : {false, true}) {
      Model m;
      m.exposure[2] = -0.6f;
      m.offset[0] = 9;
      m.colour[1] = -0.35f;
      m.colour[6] = 0.3f;
      m.tone[6] = 0.45f;  // a steep tone curve: Y, Cb and Cr reach both ends
      if (strong) {
        std::copy(std::begin(kStrongMatrix), std::end(kStrongMatrix), m.matrix);
      }
      for (int width : {15, 257, 258}) {
        const Image src = iprxt_test::RandomImage(f.in, width, 17, static_cast<unsigned>(width + f.in));
        for (int level = 0; level <= 20; ++level) {
          const int method = level % 5;  // each method at four levels
          SCOPED_TRACE(testing::Message()
                       << f.in << " to " << f.out << (f.msbAlign ? " at the top" : "") << (strong ? " strong" : "")
                       << " width " << width << " level " << level << " method " << method);
          m.Send();
          const SharpenBlock sharpen = {static_cast<int16_t>(level),
                                        static_cast<int16_t>(method),
                                        static_cast<int16_t>(3 + 2 * (level % 7)),
                                        0,
                                        {},
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
          ipRxt_SetParam(IPRXT_SHARPEN, &sharpen);
          iprxt::SetVectorPasses(false);
          const Image plain = Convert(src, f.out, f.msbAlign, 5);
          iprxt::SetVectorPasses(true);
          for (bool avx2 : {true, false}) {
            const bool was = iprxt::UseAvx2(avx2);
            ASSERT_EQ(Convert(src, f.out, f.msbAlign, 5).bytes, plain.bytes) << "AVX2 " << avx2;
            iprxt::UseAvx2(was);
          }
        }
      }
    }
  }
}

// The output table of the usual outputs is a rounding shift (8-bit outputs) or a shift to the top
// of the word, which the vector passes take as lane arithmetic; outputs beyond 16 bits keep to the
// table.
TEST_F(PipelineTest, OutputStepsOfTheOutputTable) {
  struct Case {
    uint16_t out;
    int msbAlign;
    uint16_t internalBits;
    bool exact;
    uint16_t add, right, left, top;
  } cases[] = {
      {792, 0, 14, true, 32, 6, 0, 255},     // the camera's display output
      {536, 0, 10, true, 2, 2, 0, 255},      // 10 internal bits
      {554, 0, 14, true, 0, 0, 0, 16383},    // 14 bits as they are
      {554, 1, 14, true, 0, 0, 2, 65532},    // at the top of the word
      {554, 1, 9, true, 0, 0, 7, 65532},     // 9 internal bits widened
      {0x230, 0, 12, true, 0, 0, 4, 65535},  // 16 bits per channel
      {0x23F, 0, 14, false, 0, 0, 0, 0},     // 21 bits: beyond the words
  };
  const Image src = iprxt_test::RandomImage(554, 4, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.out << " msb " << c.msbAlign << " d " << c.internalBits);
    ipRxt_SetParam(IPRXT_INTERNAL_BITS, &c.internalBits);
    ipRxtSource s{src.bytes.data(), 554, 4, 2, 0};
    ipRxtTarget t{c.out, c.msbAlign};
    ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
    const iprxt::OutputSteps& steps = iprxt::RunningConversion().outputSteps();
    EXPECT_EQ(steps.exact, c.exact);
    if (c.exact) {
      EXPECT_EQ(steps.add, c.add);
      EXPECT_EQ(steps.right, c.right);
      EXPECT_EQ(steps.left, c.left);
      EXPECT_EQ(steps.top, c.top);
    }
    ipRxt_Done();
  }
}

TEST_F(PipelineTest, IdentityRoundTripsAreExact) {
  for (uint16_t code : {uint16_t{792}, uint16_t{264}}) {
    SCOPED_TRACE(code);
    const Image src = iprxt_test::RandomImage(code, 13, 5);
    const Image out = Convert(src, code);
    for (int y = 0; y < src.height; ++y) {
      for (int x = 0; x < src.width; ++x) {
        for (int c = 0; c < iprxt_test::Channels(code); ++c) {
          ASSERT_EQ(out.get(x, y, c), src.get(x, y, c)) << x << "," << y << "," << c;
        }
      }
    }
  }
}

TEST_F(PipelineTest, PureRedPixel) {
  Image red(554, 1, 1);
  red.setRgb(0, 0, 0, 16383);
  const Image dib = Convert(red, 792);
  EXPECT_EQ(dib.bytes[0], 0);  // B
  EXPECT_EQ(dib.bytes[1], 0);  // G
  EXPECT_EQ(dib.bytes[2], 255);
  const Image rgb = Convert(red, 536);
  EXPECT_EQ(rgb.bytes, (std::vector<uint8_t>{255, 0, 0}));
  // Curves are 256 points on a 0-255 scale: the top 64 input levels all meet point 255.
  const Image wide = Convert(red, 554);
  EXPECT_EQ(wide.rgb(0, 0, 0), 255u * 64);
  EXPECT_EQ(wide.rgb(0, 0, 1), 0u);
  EXPECT_EQ(wide.rgb(0, 0, 2), 0u);

  Image dibRed(792, 1, 1);
  dibRed.setRgb(0, 0, 0, 255);
  EXPECT_EQ(Convert(dibRed, 536).bytes, (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(Convert(dibRed, 264).bytes, (std::vector<uint8_t>{76}));  // 0.299 x 255
}

TEST_F(PipelineTest, LineBytesOfTheOutput) {
  const Image src = iprxt_test::RandomImage(554, 5, 3);
  ipRxtSource s{src.bytes.data(), 554, 5, 3, 0};
  for (const auto& [code, lineBytes, written] :
       {std::tuple{792, 16, 15}, std::tuple{536, 15, 15}, std::tuple{554, 30, 30}, std::tuple{264, 5, 5}}) {
    SCOPED_TRACE(code);
    ipRxtTarget t{static_cast<uint16_t>(code), 0};
    ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
    std::vector<uint8_t> buf(3 * lineBytes + 8, 0xA5);
    ASSERT_EQ(ipRxt_GetImageData(buf.data(), 3), 0);
    for (int line = 0; line < 3; ++line) {
      for (int k = written; k < lineBytes; ++k) {
        EXPECT_EQ(buf[line * lineBytes + k], 0xA5) << "padding of line " << line;
      }
    }
    for (size_t k = 3 * lineBytes; k < buf.size(); ++k) {
      EXPECT_EQ(buf[k], 0xA5) << "past the last line";
    }
    const Image whole = Convert(src, static_cast<uint16_t>(code));
    for (int line = 0; line < 3; ++line) {
      EXPECT_EQ(0, std::memcmp(buf.data() + line * lineBytes, whole.at(0, line, 0), written)) << line;
    }
  }
}

TEST_F(PipelineTest, LinesAreDeliveredUntilTheLast) {
  const Image src = iprxt_test::RandomImage(792, 4, 5);
  ipRxtSource s{src.bytes.data(), 792, 4, 5, 0};
  ipRxtTarget t{792, 0};
  std::vector<uint8_t> buf(12 * 10, 0);
  EXPECT_EQ(ipRxt_GetImageData(buf.data(), 1), IPRXT_ERR_NO_MORE_LINES);  // nothing initialised
  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  EXPECT_EQ(ipRxt_GetImageData(buf.data(), 2), 0);
  EXPECT_EQ(ipRxt_GetImageData(buf.data() + 24, 10), 0);  // 3 left: 3 converted
  EXPECT_EQ(ipRxt_GetImageData(buf.data(), 10), IPRXT_ERR_NO_MORE_LINES);
  EXPECT_EQ(0, std::memcmp(buf.data(), src.bytes.data(), src.bytes.size()));
  EXPECT_EQ(buf[60], 0);

  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  EXPECT_EQ(ipRxt_GetImageData(buf.data(), 0), 0);
  ipRxt_Done();
  EXPECT_EQ(ipRxt_GetImageData(buf.data(), 1), IPRXT_ERR_NO_MORE_LINES);  // after Done
}

TEST_F(PipelineTest, EmptyImages) {
  uint8_t pixel[8] = {};
  SharpenBlock sb{};
  sb.level = 5;
  for (int level : {0, 5}) {
    sb.level = static_cast<int16_t>(level);
    ipRxt_SetParam(IPRXT_SHARPEN, &sb);
    const ipRxtSource noLines{pixel, 554, 1, 0, 0};
    const ipRxtTarget dib{792, 0};
    ASSERT_EQ(ipRxt_Initialize(&noLines, &dib), 0);
    EXPECT_EQ(ipRxt_GetImageData(pixel, 1), IPRXT_ERR_NO_MORE_LINES);
    const ipRxtSource noColumns{pixel, 554, 0, 2, 0};
    ASSERT_EQ(ipRxt_Initialize(&noColumns, &dib), 0);
    EXPECT_EQ(ipRxt_GetImageData(pixel, 2), 0);
    EXPECT_EQ(ipRxt_GetImageData(pixel, 1), IPRXT_ERR_NO_MORE_LINES);
  }
}

TEST_F(PipelineTest, ParametersActAtTheNextInitialize) {
  const Image src = iprxt_test::RandomImage(792, 6, 2);
  ipRxtSource s{src.bytes.data(), 792, 6, 2, 0};
  ipRxtTarget t{792, 0};
  Image out(792, 6, 2);
  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  const float dark[3] = {-1, -1, -1};
  ipRxt_SetParam(IPRXT_EXPOSURE, dark);
  ASSERT_EQ(ipRxt_GetImageData(out.bytes.data(), 2), 0);
  EXPECT_EQ(out.bytes, src.bytes);
  ASSERT_EQ(ipRxt_Initialize(&s, &t), 0);
  ASSERT_EQ(ipRxt_GetImageData(out.bytes.data(), 2), 0);
  EXPECT_NE(out.bytes, src.bytes);
}

TEST_F(PipelineTest, MsbAlignedSamples) {
  const Image low = iprxt_test::RandomImage(270, 9, 3);
  Image high(270, 9, 3, 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 9; ++x) {
      high.set(x, y, 0, low.get(x, y, 0));
    }
  }
  EXPECT_EQ(Convert(high, 264).bytes, Convert(low, 264).bytes);
  // Output aligned to the top of the word.
  const Image plain = Convert(low, 270);
  const Image aligned = Convert(low, 270, 1);
  for (int x = 0; x < 9; ++x) {
    uint16_t a, p;
    std::memcpy(&a, aligned.at(x, 1, 0), 2);
    std::memcpy(&p, plain.at(x, 1, 0), 2);
    EXPECT_EQ(a, p << 2);
  }
}

// Samples above the 14-bit range of an unaligned source are taken as the largest sample.
TEST_F(PipelineTest, SamplesAboveTheInputRangeAreLimited) {
  Image over(554, 4, 1);
  Image top(554, 4, 1);
  const unsigned overValues[4] = {16384, 20000, 40000, 65535};
  for (int x = 0; x < 4; ++x) {
    for (int c = 0; c < 3; ++c) {
      over.set(x, 0, c, overValues[x]);
      top.set(x, 0, c, 16383);
    }
  }
  EXPECT_EQ(Convert(over, 792).bytes, Convert(top, 792).bytes);
  Image greyOver(270, 2, 1);
  greyOver.set(0, 0, 0, 65535);
  greyOver.set(1, 0, 0, 30000);
  EXPECT_EQ(Convert(greyOver, 264).bytes, (std::vector<uint8_t>{255, 255}));
}

// Code 280: the grey byte three times, the same byte as the 8-bit grey output.
TEST_F(PipelineTest, GreyAsThreeBytes) {
  const Image src = iprxt_test::TestImage(270, 11, 4);
  const Image grey = Convert(src, 264);
  const Image triple = Convert(src, 280);
  ASSERT_EQ(triple.bytes.size(), 3 * grey.bytes.size());
  for (size_t i = 0; i < grey.bytes.size(); ++i) {
    ASSERT_EQ(triple.bytes[3 * i], grey.bytes[i]) << i;
    ASSERT_EQ(triple.bytes[3 * i + 1], grey.bytes[i]);
    ASSERT_EQ(triple.bytes[3 * i + 2], grey.bytes[i]);
  }
}

TEST_F(PipelineTest, GreySourceIntoColourOutput) {
  const Image src = iprxt_test::RandomImage(270, 7, 2);
  const Image grey = Convert(src, 264);
  const Image dib = Convert(src, 792);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 7; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(int(dib.get(x, y, c)), int(grey.get(x, y, 0)), 1);
      }
    }
  }
}

TEST_F(PipelineTest, AllocationFailureLeavesNoConversion) {
  const Image src = iprxt_test::RandomImage(554, 8, 8);
  ipRxtSource s{src.bytes.data(), 554, 8, 8, 0};
  ipRxtTarget t{792, 0};
  static int allowed;
  iprxt::SetAllocator([](size_t bytes) -> void* { return allowed-- > 0 ? std::calloc(1, bytes) : nullptr; });
  SharpenBlock sb{};
  sb.level = 4;
  sb.windowSize = 3;
  for (int a : {0, 1}) {  // the work buffer, then the sharpening ring
    allowed = a;
    ipRxt_SetParam(IPRXT_SHARPEN, &sb);
    EXPECT_EQ(ipRxt_Initialize(&s, &t), IPRXT_ERR_NOMEM) << a;
    EXPECT_FALSE(iprxt::RunningConversion().active());
    std::vector<uint8_t> buf(24 * 8);
    EXPECT_EQ(ipRxt_GetImageData(buf.data(), 1), IPRXT_ERR_NO_MORE_LINES);
  }
  iprxt::SetAllocator(nullptr);
  EXPECT_EQ(ipRxt_Initialize(&s, &t), 0);
}

// Without memory for the bands' rows (or for lines made apart), the lines are made one after the
// other as ever: same bytes, no failure.
TEST_F(PipelineTest, BandsWithoutMemoryFallBackToOneThread) {
  const kmv::ScopedBandThreads four(4);
  SharpenBlock sb{};
  sb.level = 8;
  sb.windowSize = 5;
  const Image src = iprxt_test::TestImage(554, 120, 150);
  for (int level : {0, 8}) {
    sb.level = static_cast<int16_t>(level);
    ipRxt_SetParam(IPRXT_SHARPEN, &sb);
    const Image want = ConvertInOneCall(src, 792, true);
    static int allowed;
    allowed = 2;  // the work buffer and the ring; nothing for the bands
    iprxt::SetAllocator([](size_t bytes) -> void* { return allowed-- > 0 ? std::calloc(1, bytes) : nullptr; });
    for (bool inPlace : {false, true}) {
      allowed = 2;
      EXPECT_EQ(Pixels(ConvertInOneCall(src, 792, inPlace)), Pixels(want)) << level << " " << inPlace;
    }
    iprxt::SetAllocator(nullptr);
  }
}

}  // namespace
