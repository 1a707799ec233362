// Capture processing and colour balance: WhiteToStops and the slider mappings against plain
// formulas, tone curves, the .mtx and .lut files (shipped and crafted), the 65-point tables, the
// dark-level curve, the levels analysis (grey images one sample per pixel), the colour balance
// with its question, and images through the image-processing library (row order, odd widths,
// errors).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "camera/result.h"
#include "camera/tables.h"
#include "camera/transport.h"
#include "kmv2/capture_processing.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"
#include "testsupport/locale.h"

namespace {

using apptest::AppEnv;
using apptest::ImagePtr;
using apptest::RecordingLibrary;
using apptest::SimCameraOpen;
using testsupport::WriteFile;

// WhiteToStops computed plainly in double precision.
double PlainStops(int r, int g, int b, int k) {
  // Each row sums to 1 within rounding, so white (1, 1, 1) comes out as 1 in all three rows and
  // gives 0 stops. For the same reason a grey gives one result whichever k is asked for.
  const double m[3][3] = {
      {0.386328, 0.191475, 0.422197}, {-0.025798, 0.771445, 0.254353}, {-0.085139, 0.268203, 0.816937}};
  // Levels 0..255 are scaled to 0..1 and raised to 1/2.2 before the matrix mixes them. Level 128
  // becomes about 0.73, not 0.5.
  const double a[3] = {std::pow(r / 255.0, 1 / 2.2), std::pow(g / 255.0, 1 / 2.2), std::pow(b / 255.0, 1 / 2.2)};
  auto row = [&](int i) { return m[i][0] * a[0] + m[i][1] * a[1] + m[i][2] * a[2]; };
  // k 0 to 2 picks one matrix row, and 3 takes the mean of the three.
  double f = k < 3 ? row(k) : (row(0) + row(1) + row(2)) / 3;
  const double darkest = std::pow(1 / 255.0, 1 / 2.2);  // the level-1 floor of saturated primaries
  // The negative matrix entries can push a row below zero. Pure red gives -0.0258 in row 1, whose
  // logarithm would be NaN. With the floor in place black ends at 2.64 * log2(255) / 2.2, about
  // 9.59 stops.
  if (f < darkest) f = darkest;
  // The minus sign makes darker colours give larger stops: white is 0, and the value rises from
  // there.
  return -2.64 * std::log2(f);
}

TEST(WhiteToStops, MatchesThePlainFormula) {
  // Besides white, a grey and two mixed colours, the list holds the saturated primaries and black,
  // because those reach the floor in PlainStops.
  const int colours[][3] = {{255, 255, 255}, {128, 128, 128}, {250, 200, 240}, {60, 90, 200},
                            {255, 0, 0},     {0, 0, 255},     {0, 255, 0},     {0, 0, 0}};
  for (const auto& c : colours)
    for (int k = 0; k < 4; ++k) {
      const float stops = WhiteToStops(c, k);
      // NEAR fails on a NaN as well, but this check names the cause when the logarithm got a value
      // at or below zero.
      EXPECT_TRUE(std::isfinite(stops));
      EXPECT_NEAR(stops, PlainStops(c[0], c[1], c[2], k), 2e-4) << c[0] << "," << c[1] << "," << c[2] << " k " << k;
    }
  const int white[3] = {255, 255, 255};
  EXPECT_NEAR(WhiteToStops(white, 3), 0.0, 1e-5);
  const int half[3] = {128, 128, 128};  // half the level: a little over one stop through the gamma
  // For a grey the matrix drops out, leaving 1.2 * log2(255 / 128), about 1.193 stops.
  EXPECT_NEAR(WhiteToStops(half, 1), 2.64 * std::log2(255.0 / 128) / 2.2, 2e-4);
}

TEST(SliderMappings, FollowThePlainFormulas) {
  // The 9s are a value that none of the calls below should produce, so a channel left unwritten
  // would show.
  float stops[3] = {9, 9, 9};
  // The arguments are the brightness slider, the array, the channel to write and a colour slider,
  // where -1 leaves the colour term out. Brightness runs linearly at 25 steps a stop: 0 gives -2,
  // 50 gives 0 and 100 gives 2.
  SliderToStops(50, stops, 0, -1);
  SliderToStops(0, stops, 1, -1);
  SliderToStops(100, stops, 2, -1);
  EXPECT_NEAR(stops[0], 0.0, 1e-6);
  EXPECT_NEAR(stops[1], -2.0, 1e-6);
  EXPECT_NEAR(stops[2], 2.0, 1e-6);
  // Brightness 75 gives 1 stop and colour 60 adds 0.0266 * 60 - 1.33 = 0.266, so 1.266 in all.
  SliderToStops(75, stops, 0, 60);
  EXPECT_NEAR(stops[0], 1.0 + (0.0266 * 60 - 1.33), 1e-5);
  // A brightness of -1 is treated as no setting and gives 0. The linear rule would have given
  // -2.04.
  SliderToStops(-1, stops, 1, -1);
  EXPECT_EQ(stops[1], 0.0f);

  ToneInputs t;
  ResetToneInputs(&t);
  // The gamma slider has a different slope on either side of the middle: 0.5 + 0.01 * index up to
  // 50, then 1 + 0.03 * (index - 50). The pairs at 49, 50 and 51 catch a wrong slope or a jump at
  // the joint.
  const struct {
    int index;
    double gamma;
  } gammas[] = {{0, 0.5}, {49, 0.99}, {50, 1.0}, {51, 1.03}, {100, 2.5}};
  for (const auto& g : gammas) {
    SliderToToneGamma(g.index, &t);
    for (float v : t.gamma) EXPECT_NEAR(v, g.gamma, 1e-6) << g.index;
  }
  SliderToToneOffset(0, &t);
  EXPECT_EQ(t.offset[2], -100.0f);
  // The offset moves two levels a step around 50, so 80 gives (80 - 50) * 2 = 60, and the inverse
  // below must return to 80.
  SliderToToneOffset(80, &t);
  EXPECT_EQ(t.offset[0], 60.0f);
  EXPECT_EQ(ToneOffsetToSlider(t.offset), 80);
  // These lie far outside the slider ranges, so the inverse mappings have to limit the result to
  // 0..100. Nine stops would otherwise be 50 + 9 * 25 = 275.
  const float low[3] = {-300, -300, -300}, high[3] = {9, 9, 9}, zero[3] = {0, 0, 0};
  EXPECT_EQ(ToneOffsetToSlider(low), 0);
  EXPECT_EQ(StopsToBrightnessSlider(zero), 50);
  EXPECT_EQ(StopsToBrightnessSlider(high), 100);
  EXPECT_EQ(StopsToBrightnessSlider(low), 0);
  // -1.33 stops is exactly the low end of the colour slider. The two calls after it go past the
  // ends and must stop at 100 and 0.
  EXPECT_EQ(StopsToColorSlider(-1.33f), 0);
  EXPECT_EQ(StopsToColorSlider(5.0f), 100);
  EXPECT_EQ(StopsToColorSlider(-4.0f), 0);
  // Offsets and gammas are passed as integers in ten-thousandths, so -2500 means -0.25 and, below,
  // 15000 means a gamma of 1.5.
  SetToneOffsets(-2500, 0, 10000, &t);
  EXPECT_NEAR(t.offset[0], -0.25, 1e-6);
  EXPECT_NEAR(t.offset[2], 1.0, 1e-6);
  SetToneGammas(10000, 15000, 5000, &t);
  EXPECT_NEAR(t.gamma[1], 1.5, 1e-6);
  SharpenBlock block{};
  // The levels agree with index * 16 / 100 cut to an integer: 6 gives 0.96 and so 0, 7 gives 1.12
  // and so 1. The pair 6 and 7 would catch rounding to nearest.
  for (auto [index, level] : {std::pair{0, 0}, {6, 0}, {7, 1}, {50, 8}, {100, 16}}) {
    SharpenIdxToLevel(index, &block);
    EXPECT_EQ(block.level, level) << index;
  }
  float offsets[3];
  // The colour value holds red in its lowest byte. Red 255 and green 200 both give 48, so the
  // offset does not grow in proportion to the level.
  ColorToOffsets(0x0000C8FFu, offsets);  // R 255, G 200, B 0
  EXPECT_EQ(offsets[0], 48.0f);
  EXPECT_EQ(offsets[1], 48.0f);
  EXPECT_EQ(offsets[2], 0.0f);
  // The 7s show whether the call wrote anything: a colour that is not bright must leave the array
  // as it was.
  float out[4] = {7, 7, 7, 7};
  ColorToStopsIfBright(0x00404040u, out);  // mean 64: not bright
  EXPECT_EQ(out[3], 7.0f);
  // Read from the low byte up this is R 250, G 200, B 240, with a mean of 230. All four results
  // are written, the fourth being the mean of the rows.
  ColorToStopsIfBright(0x00F0C8FAu, out);
  EXPECT_NEAR(out[0], PlainStops(250, 200, 240, 0), 2e-4);
  EXPECT_NEAR(out[3], PlainStops(250, 200, 240, 3), 2e-4);
}

// Tone curves computed plainly.
TEST(ToneCurves, MatchThePlainFormula) {
  // The three channels get different shapes, rising straight, rising in a curve and falling, so a
  // curve built from the wrong channel's table cannot pass.
  float lut[3][256];
  for (int i = 0; i < 256; ++i) {
    lut[0][i] = static_cast<float>(i);
    lut[1][i] = static_cast<float>(255.0 * std::sqrt(i / 255.0));
    lut[2][i] = static_cast<float>(255 - i);
  }
  // The first case is neutral and must return the tables themselves. The last one pushes channel 0
  // below the table and channel 1 above it for all 256 inputs, which tests both ends.
  const ToneInputs cases[] = {
      {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
      {{10, -20, 5.5f}, {1.2f, 0.8f, 2.0f}, {2.2f, 0.7f, 1.0f}},
      {{-300, 300, 0}, {1, 1, 0.1f}, {1, 1, 1}},
  };
  for (const auto& inputs : cases) {
    float curves[3][256];
    BuildToneCurves(curves, inputs, lut);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) {
        // Gamma is applied to the 0..1 value, then gain, and the offset is added last in levels,
        // so the gain does not scale the offset.
        const double t = std::pow(i / 255.0, 1.0 / inputs.gamma[c]) * inputs.gain[c] * 255.0 + inputs.offset[c];
        double want;
        // The two end cases come first because the interpolation reads entry int(t) + 1. With t
        // below 255 that index is at most 255. For example t = 77.25 takes entry 77 plus a quarter
        // of the step to entry 78.
        if (t <= 0.005)
          want = lut[c][0];
        else if (t >= 255)
          want = lut[c][255];
        else
          want = lut[c][int(t)] + (lut[c][int(t) + 1] - lut[c][int(t)]) * (t - int(t));
        ASSERT_NEAR(curves[c][i], want, 1e-3) << c << " " << i;
      }
  }
}

// Gives the file tests a temporary folder for the crafted .mtx and .lut files. The shipped files
// are read from the program folder instead.
class ColourFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  testsupport::TempDir dir_;
};

TEST_F(ColourFiles, ShippedFilesRead) {
  const std::string program = AppEnv::ProgramFolder();
  for (const char* folder : {"Matrix2K/", "MatrixJx/"})
    for (const char* name : {"crt", "identity", "portrait", "fluores", "r_bias", "g_bias", "b_bias", "c_bias", "m_bias",
                             "y_bias", "luma"}) {
      float m[9];
      const std::string path = program + folder + name + ".mtx";
      ASSERT_EQ(ReadMatrixFile(path.c_str(), m), 0) << path;
      // The matrix is stored row by row. A row sum of 1 means that equal red, green and blue come
      // out unchanged, so even the bias matrices leave greys neutral.
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[3 * r] + m[3 * r + 1] + m[3 * r + 2], 1.0, 1e-5) << path;
    }
  for (const char* name : {"trc_s.lut", "trc_ns.lut", "linear.lut", "log.lut"}) {
    float lut[3][256];
    ASSERT_EQ(ReadLutFile((program + name).c_str(), lut), 0) << name;
    EXPECT_EQ(lut[0][0], 0.0f);
    EXPECT_NEAR(lut[2][255], 255.0f, 1e-3);
    // A tone curve that fell anywhere would swap the order of neighbouring levels, so the middle
    // channel is checked for never decreasing.
    for (int i = 1; i < 256; ++i) EXPECT_GE(lut[1][i], lut[1][i - 1]) << name;
  }
  float lut[3][256];
  ASSERT_EQ(ReadLutFile((program + "linear.lut").c_str(), lut), 0);
  EXPECT_EQ(lut[1][77], 77.0f);
}

// The files are read with a decimal point whatever the program's locale.
TEST_F(ColourFiles, DecimalCommaLocaleReadsTheSameNumbers) {
  const std::string program = AppEnv::ProgramFolder();
  const std::string matrix = program + "Matrix2K/portrait.mtx", curve = program + "trc_s.lut";
  // The reference values are read before the locale object below exists, so they come from the
  // program's usual number format.
  float m[9], lut[3][256];
  ASSERT_EQ(ReadMatrixFile(matrix.c_str(), m), 0);
  ASSERT_EQ(ReadLutFile(curve.c_str(), lut), 0);
  testsupport::DecimalCommaLocale german;
  // Without this check the test could pass on a system that lacks such a locale, comparing two
  // reads made with the same decimal point.
  ASSERT_TRUE(german.Active());
  float mGerman[9], lutGerman[3][256];
  ASSERT_EQ(ReadMatrixFile(matrix.c_str(), mGerman), 0);
  ASSERT_EQ(ReadLutFile(curve.c_str(), lutGerman), 0);
  // Exact equality is right here: the same text parsed by the same rules must give the same bits,
  // while a parser expecting a comma would stop at the point and lose the fraction.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(mGerman[k], m[k]) << k;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lutGerman[c][i], lut[c][i]) << c << " " << i;
}

// Makes value lines of the form "3 3.5 252", with a different rule for each column so that swapped
// channels show. Starting from 1 leaves room for a caller's own first line.
std::string LutLines(int from = 0) {
  std::string s;
  for (int i = from; i < 256; ++i)
    s += std::to_string(i) + " " + std::to_string(i) + ".5 " + std::to_string(255 - i) + "\n";
  return s;
}

TEST_F(ColourFiles, SectionIsLookedForInTheFirstTenLines) {
  float lut[3][256];
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "comment " + std::to_string(i) + "\n";
  // Nine comment lines put the section word on line ten, the last line where it is still looked
  // for.
  WriteFile(Path("ten.lut"), nine + "LUTS\n" + LutLines());
  ASSERT_EQ(ReadLutFile(Path("ten.lut").c_str(), lut), 0);
  EXPECT_EQ(lut[1][3], 3.5f);
  EXPECT_EQ(lut[2][0], 255.0f);
  WriteFile(Path("eleven.lut"), nine + "one more\nLUTS\n" + LutLines());
  EXPECT_EQ(ReadLutFile(Path("eleven.lut").c_str(), lut), 1);  // "LUTS" is taken as the first value line
  // Without any section line the eleventh line is the first value line.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "x\n";
  WriteFile(Path("none.lut"), ten + LutLines());
  ASSERT_EQ(ReadLutFile(Path("none.lut").c_str(), lut), 0);
  EXPECT_EQ(lut[0][255], 255.0f);
}

TEST_F(ColourFiles, ShortOrMissingFilesFail) {
  float lut[3][256] = {};
  // The first 200 characters hold 18 whole lines, for 0 to 17, and a piece of the next, so the
  // reader runs out of values long before 256.
  WriteFile(Path("short.lut"), "LUTS\n" + LutLines().substr(0, 200));
  EXPECT_EQ(ReadLutFile(Path("short.lut").c_str(), lut), 1);
  EXPECT_EQ(lut[0][2], 2.0f);  // values read before the failure stay
  // The file has its full 256 value lines, but the first holds two numbers. The read must fail and
  // not borrow the missing value from the next line.
  WriteFile(Path("two.lut"), "LUTS\n1 2\n" + LutLines(1));
  EXPECT_EQ(ReadLutFile(Path("two.lut").c_str(), lut), 1);
  EXPECT_EQ(ReadLutFile(Path("missing.lut").c_str(), lut), 1);
  float m[9];
  EXPECT_EQ(ReadMatrixFile(Path("missing.mtx").c_str(), m), 1);
  WriteFile(Path("short.mtx"), "MATRIX\n1 0 0\n0 1\n0 0 1\n");
  EXPECT_EQ(ReadMatrixFile(Path("short.mtx").c_str(), m), 1);
  // Here the count of words is right and one of them is not a number, which has to fail as well.
  WriteFile(Path("text.mtx"), "MATRIX\n1 0 0\n0 one 0\n0 0 1\n");
  EXPECT_EQ(ReadMatrixFile(Path("text.mtx").c_str(), m), 1);
}

TEST_F(ColourFiles, CrlfFilesRead) {
  // Apart from the line ends, this covers text before the section word, a leading and a trailing
  // space, a double space and a number with an exponent.
  WriteFile(Path("crlf.mtx"), "A matrix\r\nMATRIX\r\n1.5 -0.25 -0.25\r\n0 1 0\r\n -1e-1  0.6 0.5 \r\n");
  float m[9];
  ASSERT_EQ(ReadMatrixFile(Path("crlf.mtx").c_str(), m), 0);
  const float want[9] = {1.5f, -0.25f, -0.25f, 0, 1, 0, -0.1f, 0.6f, 0.5f};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], want[i]);
  std::string lines = LutLines();
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(Path("crlf.lut"), "LUTS\r\n" + crlf);
  float lut[3][256];
  ASSERT_EQ(ReadLutFile(Path("crlf.lut").c_str(), lut), 0);
  EXPECT_EQ(lut[2][255], 0.0f);
}

TEST(ToneTable65, TakesEveryFourthEntryLimitedToBytes) {
  float lut[3][256], dark[3][256];
  for (int i = 0; i < 256; ++i) {
    // Every second level from -20 makes the table leave the byte range at both ends: entry 0 is
    // -20 and entry 252 is 484.
    lut[0][i] = static_cast<float>(i * 2 - 20);  // -20 .. 490: a hand-made file beyond 0..255
    dark[0][i] = static_cast<float>(255 - i);
  }
  uint8_t table[65];
  ASSERT_EQ(BuildToneTable65(lut, table, false, dark), 0);
  // Point k stands for table entry 4 * k, so point 10 is entry 40, which holds 60. Point 64 would
  // be entry 256, one past the end of the table, and needs its own handling.
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[10], 60);
  EXPECT_EQ(table[63], 255);  // 484
  EXPECT_EQ(table[64], 255);
  // With the flag set, the limited value becomes an index into the dark table. Limiting first is
  // what keeps -20 and 484 inside its 256 entries.
  ASSERT_EQ(BuildToneTable65(lut, table, true, dark), 0);
  EXPECT_EQ(table[0], 255);   // below 0: dark[0]
  EXPECT_EQ(table[10], 195);  // dark[60]
  EXPECT_EQ(table[63], 0);    // above 255: dark[255]
  EXPECT_EQ(BuildToneTable65(nullptr, table, false, dark), -1);
  EXPECT_EQ(BuildToneTable65(lut, nullptr, false, dark), -1);
}

// A source over an image of the application's own (rows padded to four bytes).
ipRxtSource SourceOf(const CameraImage* image) {
  // The pixel format follows from the depth: 16 bits is described as 270 and any other depth as
  // 792, the code whose results have 24 bits. A 48-bit image would therefore be misread.
  ipRxtSource s;
  ipRxtTarget t;
  BuildIpRxtSource(image, image->biBitCount == 16 ? 270 : 792, &s, &t);
  return s;
}

TEST(LevelsAnalysis, PointsFromTheHistograms) {
  // 100 x 100 pixels; T = 30 samples. Blue: 40 samples at 250, the rest 100. Green: 40 at 10
  // (black), the rest 100. Red: all 40 (below 65) .
  ImagePtr image = apptest::MakeImage(100, 100, 24, [](long x, long y, int b) -> uint8_t {
    // Forty samples are above the threshold of 30, so this small group is enough to set a white or
    // black point.
    const bool first40 = y == 0 && x < 40;
    if (b == 0) return first40 ? 250 : 100;
    if (b == 1) return first40 ? 10 : 100;
    return 40;
  });
  LevelsAnalysis a;
  ComputeLevelsAnalysis(&a, SourceOf(image.get()));
  // The points are in R, G, B order while the pixels and histograms are in B, G, R, hence index 2
  // for the sample b == 0.
  EXPECT_EQ(a.whitePoint[2], 250);  // blue
  EXPECT_EQ(a.whitePoint[1], 100);
  EXPECT_EQ(a.whitePoint[0], 65);      // red never reaches T at 65 or above
  EXPECT_EQ(a.blackPoint[1], 6);       // trunc(0.6 x 10)
  EXPECT_EQ(a.blackPoint[2], 60);      // trunc(0.6 x 100)
  EXPECT_EQ(a.blackPoint[0], 24);      // trunc(0.6 x 40)
  EXPECT_EQ(a.histogram[0][250], 40);  // the histograms keep B, G, R
  EXPECT_EQ(a.colorCast, 1);
}

TEST(LevelsAnalysis, CastNeedsASpreadOfTwenty) {
  LevelsAnalysis a{};
  const int white[3] = {250, 200, 240}, black[3] = {10, 10, 12};
  std::memcpy(a.whitePoint, white, sizeof white);
  std::memcpy(a.blackPoint, black, sizeof black);
  EXPECT_EQ(HasColorCast(a), 1);  // 50 + 2
  // The spreads of the white and black points, largest minus smallest, are added up. White 250,
  // 235, 240 gives 15 and black 10, 10, 13 gives 3, so 18 is no cast. The next change makes it
  // exactly 20, which counts as one.
  a.whitePoint[1] = 235;
  a.blackPoint[2] = 13;
  EXPECT_EQ(HasColorCast(a), 0);  // 15 + 3
  a.whitePoint[1] = 233;
  EXPECT_EQ(HasColorCast(a), 1);  // 17 + 3
}

TEST(LevelsAnalysis, GreyImagesAreAnalysedOneSamplePerPixel) {
  // 5 x 400 grey 16-bit samples (odd width: two pad bytes a row, filled with a bright level);
  // levels 20..219, ten samples each; T = 6.
  ImagePtr image = apptest::MakeImage16(
      5, 400, 16, [](long x, long y, int) { return static_cast<uint16_t>(((x + y * 5) % 200 + 20) << 8); });
  // A row has 10 bytes of pixels and 2 of padding. If the padding were read as samples, 400 of
  // them would land at level 255, far above the threshold of 6, and move the white point there.
  for (size_t y = 0; y < 400; ++y) std::memset(DibPixels(image.get()) + y * 12 + 10, 0xFF, 2);
  LevelsAnalysis a;
  ComputeLevelsAnalysis(&a, SourceOf(image.get()));
  int total = 0;
  for (int v = 0; v < 256; ++v) total += a.histogram[0][v];
  // 5 x 400 pixels give 2000 samples. Reading three samples per pixel would show up in this total.
  EXPECT_EQ(total, 2000);
  EXPECT_EQ(a.histogram[0][255], 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.whitePoint[c], 219);
    EXPECT_EQ(a.blackPoint[c], 12);  // trunc(0.6 x 20)
  }
  EXPECT_EQ(a.colorCast, 0);
}

TEST(LevelsAnalysis, OffsetsAndGainsFromThePoints) {
  LevelsAnalysis a{};
  const int white[3] = {200, 255, 30}, black[3] = {51, 0, 102};
  std::memcpy(a.whitePoint, white, sizeof white);
  std::memcpy(a.blackPoint, black, sizeof black);
  ToneInputs v;
  ResetToneInputs(&v);
  // Mode 1 treats the channels separately. Black 51 is 0.2 of the range, so the gain is 1 / 0.8 =
  // 1.25 and the offset 255 - 318.75 = -63.75.
  BlackPointsToOffsetGain(&a, &v, 1);
  EXPECT_NEAR(v.gain[0], 1.25, 1e-5);  // 1 / (1 - 0.2)
  EXPECT_NEAR(v.offset[0], 255 - 255 / 0.8, 1e-3);
  EXPECT_NEAR(v.gain[1], 1.0, 1e-6);
  // This step builds on the offset and gain left by the black points, so it has to run second. For
  // channel 0 the gain becomes 318.75 * 1.25 / 263.75, about 1.51.
  WhitePointsToGain(&a, &v, 1);
  EXPECT_EQ(a.whitePoint[2], 50);  // limited to 50..255
  const double offset0 = 255 - 255 / 0.8;
  EXPECT_NEAR(v.gain[0], (255 - offset0) * 1.25 / (200 - offset0), 1e-4);
  EXPECT_NEAR(v.gain[1], 1.0, 1e-6);
  // Keeping the colour: black points averaged, gains scaled alike.
  std::memcpy(a.whitePoint, white, sizeof white);
  // The earlier calls write limited points back into the analysis, so both sets are restored
  // before the second mode is tried.
  std::memcpy(a.blackPoint, black, sizeof black);
  ResetToneInputs(&v);
  // In mode 2 the three black points are replaced by their mean, (51 + 0 + 102) / 3 = 51.
  BlackPointsToOffsetGain(&a, &v, 2);
  EXPECT_EQ(a.blackPoint[0], 51);
  EXPECT_EQ(a.blackPoint[2], 51);
  WhitePointsToGain(&a, &v, 2);
  EXPECT_NEAR(v.gain[0] / v.gain[1], 1.0, 1e-5);
  EXPECT_NEAR(v.gain[1], v.gain[2], 1e-5);
}

// Fixture that runs the processing object on the loaded image-processing library. The members
// refer to one another, so their order matters: the context comes before the store, the store
// before the image tools and the processing object last.
class CaptureProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ipRxtLoad(&library_), 0u);
    app_.ipRxt = &library_;
    store_.ReadSettings(0);
    // The display tone table and the library's own state are set to identity, so the tests can
    // compare output pixels directly with the input samples.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) app_.processing.displayToneLut[c][i] = static_cast<float>(i);
    library_.ResetToIdentity();
    // The recording library keeps its data in static members, which outlive a test. Clearing them
    // here stops recorded calls or a forced error from reaching the next test.
    RecordingLibrary::params.clear();
    RecordingLibrary::initializeResult = 0;
  }
  void TearDown() override { ipRxtUnload(&library_); }
  std::vector<std::string> Texts() { return apptest::MessageTexts(env_.Ui()); }

  AppEnv env_;
  ipRxtModule library_;
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CImageTools tools_{app_, store_};
  CCaptureProcessing processing_{app_, store_, tools_};
};

// Gives 14-bit samples that differ in row, column and channel, so a swapped axis or channel is
// noticed. The sizes used here stay below 16384, so the mask does not wrap them: pixel (4, 2),
// sample 0 is 5200.
uint16_t Rows48(long x, long y, int s) {
  return static_cast<uint16_t>((y * 2000 + x * 300 + s * 90) & 0x3FFF);
}
uint16_t Grey14(long x, long y, int) {
  return static_cast<uint16_t>((y * 1500 + x * 700 + 100) & 0x3FFF);
}

TEST_F(CaptureProcessing, DeepCapturesBecomeBottomUpWhenReducedToBytes) {
  ImagePtr capture = apptest::MakeImage16(6, 4, 48, Rows48);
  // A copy is kept because processing must leave the capture untouched. It is compared byte for
  // byte after both conversions.
  ImagePtr before(tools_.DuplicateImage(capture.get()));
  ImagePtr deep(processing_.ProcessImage(capture.get(), 1, 554));
  ImagePtr bytes(processing_.ProcessImage(capture.get(), 1, 792));
  ASSERT_NE(deep, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(capture.get(), before.get(), DibTotalBytes(before.get())), 0);  // input unchanged
  EXPECT_EQ(deep->biBitCount, 48);
  EXPECT_EQ(bytes->biBitCount, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int s = 0; s < 3; ++s) {
        // Six pixels of 6 bytes make rows of 36 bytes. The 24-bit rows below take 18 bytes and are
        // padded to 20.
        const uint8_t* w = DibPixels(deep.get()) + y * 36 + x * 6 + s * 2;
        const int word = w[0] | w[1] << 8;
        // Stored row 3 - y of the 24-bit image is row y of the 48-bit one; B, G, R order.
        const int byte = DibPixels(bytes.get())[(3 - y) * 20 + x * 3 + (2 - s)];
        EXPECT_NEAR(byte, word >> 8, 1) << x << "," << y << "," << s;
        // Sample (1, 1, 1) is 2390. Moved up two bits it is 9560 as a word, and its high byte, 37,
        // is what the 24-bit image should hold.
        EXPECT_NEAR(word >> 2, Rows48(x, y, s), 1);  // identity: 14 bits to the top of the word
      }
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(CaptureProcessing, GreyRowsOfOddWidthFollowThePaddedConvention) {
  ImagePtr odd = apptest::MakeImage16(5, 3, 16, Grey14);
  // The even width serves as the reference: the samples depend on the position alone, so the first
  // five pixels of a row must be the same in both images.
  ImagePtr even = apptest::MakeImage16(6, 3, 16, Grey14);
  for (PixelFormatCode code : {PixelFormatCode{270}, PixelFormatCode{264}, PixelFormatCode{792}}) {
    SCOPED_TRACE(code);
    ImagePtr a(processing_.ProcessImage(odd.get(), 1, code));
    ImagePtr b(processing_.ProcessImage(even.get(), 1, code));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const size_t bytesPerPixel = a->biBitCount / 8;
    EXPECT_EQ(a->biWidth, 5);
    // Five pixels take 10, 5 or 15 bytes, rounded up to the next multiple of four.
    EXPECT_EQ(RXT_DibStride(a.get()), code == 270 ? 12u : code == 264 ? 8u : 16u);
    for (int y = 0; y < 3; ++y) {
      const uint8_t* ra = DibPixels(a.get()) + y * RXT_DibStride(a.get());
      const uint8_t* rb = DibPixels(b.get()) + y * RXT_DibStride(b.get());
      EXPECT_EQ(std::memcmp(ra, rb, 5 * bytesPerPixel), 0) << "row " << y;
      for (size_t pad = 5 * bytesPerPixel; pad < RXT_DibStride(a.get()); ++pad) EXPECT_EQ(ra[pad], 0);
    }
    if (code == 264) {
      EXPECT_EQ(a->biClrUsed, 256u);
      const uint8_t* row0 = DibPixels(a.get());  // bottom-up: the picture's last row
      // The sample at (1, 2) is 3800. Shifted to the top of the word it is 15200, whose high byte
      // is 59.
      EXPECT_NEAR(row0[1], (Grey14(1, 2, 0) << 2) >> 8, 1);
    }
  }
  EXPECT_FALSE(app_.processing.greyRowsUnpadded);
}

TEST_F(CaptureProcessing, ReductionTakesEveryNthPixel) {
  ImagePtr capture = apptest::MakeImage16(9, 7, 48, Rows48);
  ImagePtr half(processing_.ProcessImage(capture.get(), 2, 554));
  ASSERT_NE(half, nullptr);
  // Sizes are divided and cut: 9 / 2 gives 4 and 7 / 2 gives 3, so the last column and row of the
  // source are dropped.
  EXPECT_EQ(half->biWidth, 4);
  EXPECT_EQ(half->biHeight, 3);
  const uint8_t* w = DibPixels(half.get()) + 1 * 24 + 2 * 6;  // row 1, pixel 2 = source row 2, pixel 4
  EXPECT_NEAR((w[0] | w[1] << 8) >> 2, Rows48(4, 2, 0), 1);
}

TEST_F(CaptureProcessing, FailuresGiveNoImage) {
  ImagePtr capture = apptest::MakeImage16(6, 4, 48, Rows48);
  // The first two failures come from the arguments, a reduction of 11 and a pixel format of 536.
  // The three after them come from the library's initialization.
  EXPECT_EQ(processing_.ProcessImage(capture.get(), 11, 792), nullptr);
  EXPECT_EQ(processing_.ProcessImage(capture.get(), 1, 536), nullptr);
  ipRxtModule failing = RecordingLibrary::Module();
  RecordingLibrary::initializeResult = IPRXT_ERR_NOMEM;
  app_.ipRxt = &failing;
  EXPECT_EQ(processing_.ProcessImage(capture.get(), 1, 792), nullptr);
  EXPECT_EQ(processing_.ProcessImage(capture.get(), 1, 264), nullptr);
  ImagePtr odd = apptest::MakeImage16(5, 3, 16, Grey14);
  EXPECT_EQ(processing_.ProcessImage(odd.get(), 1, 270), nullptr);
  const std::string tail =
      ").\n\nReboot your camera and restart the KMV software.\nIf the error persists contact Veldmark Technical "
      "support \nand refer to the error number (above).";
  // Five calls fail and five messages are expected in the same order, so a failure must be
  // reported once and not passed over in silence.
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"Unhandled camera error (68" + tail,
                                      "Please notify Veldmark about error RXTERR_INVALIDPARAMETER.",
                                      "Unhandled camera error (9617" + tail, "Unhandled camera error (9617" + tail,
                                      "Unhandled camera error (9617" + tail}));
}

TEST_F(CaptureProcessing, AdjustmentsBecomeExposureToneCurvesAndSharpening) {
  ipRxtModule recording = RecordingLibrary::Module();
  app_.ipRxt = &recording;
  KmvSettings& s = app_.settings;
  s.CaptureType = 1;
  s.BrightnessIdx = 75;
  s.RedIdx = 60;
  s.GreenIdx = 50;
  s.BlueIdx = 0;
  s.SharpenIdx = 100;
  // Offsets and gammas in the settings are in ten-thousandths: 100000 is 10 levels and, on the
  // next line, 20000 is a gamma of 2.
  s.RedOffset = s.GreenOffset = s.BlueOffset = 100000;  // 10 levels
  s.RedGamma = s.GreenGamma = s.BlueGamma = 20000;
  processing_.PrepareProcessing(nullptr, 1);
  const std::vector<float> exposure = RecordingLibrary::Last(IPRXT_EXPOSURE);
  ASSERT_EQ(exposure.size(), 3u);
  // Brightness 75 is one stop for all channels and the colour sliders add to it: red 60 adds
  // 0.266, green 50 adds nothing and blue 0 takes away 1.33.
  EXPECT_NEAR(exposure[0], 1.0 + (0.0266 * 60 - 1.33), 1e-5);
  EXPECT_NEAR(exposure[1], 1.0, 1e-5);
  EXPECT_NEAR(exposure[2], 1.0 - 1.33, 1e-5);
  EXPECT_EQ(app_.processing.sharpen.level, 16);
  const std::vector<float> curves = RecordingLibrary::Last(IPRXT_TONE_CURVES);
  ASSERT_EQ(curves.size(), 768u);
  EXPECT_NEAR(curves[0], 10.0, 1e-4);                                     // offset 10
  // The curves lie one channel after another, 256 entries each, so this is entry 64 of the second
  // channel, about 137.75. The identity display table leaves the tone formula's result as it is.
  EXPECT_NEAR(curves[256 + 64], 10 + 255 * std::sqrt(64 / 255.0), 1e-2);  // gamma 2
  // CaptureType 0 starts from the default adjustments every time.
  s.CaptureType = 0;
  processing_.PrepareProcessing(nullptr, 1);
  // The defaults are written back into the settings themselves, so the adjustments made above are
  // gone after this call.
  EXPECT_EQ(s.BrightnessIdx, 50);
  EXPECT_EQ(s.RedOffset, 0);
  for (float e : RecordingLibrary::Last(IPRXT_EXPOSURE)) EXPECT_NEAR(e, 0.0, 1e-5);
}

TEST_F(CaptureProcessing, ColourCastIsRemovedOnlyWhenTheUserSaysSo) {
  // A capture whose blue channel is much brighter than red and green.
  ImagePtr capture = apptest::MakeImage16(40, 30, 48, [](long x, long y, int s) {
    // The base runs from 3000 to 6999. Blue gets one and a half times that and the other two half,
    // so blue is three times as bright throughout.
    const int base = static_cast<int>((x * 97 + y * 61) % 4000 + 3000);
    return static_cast<uint16_t>(s == 2 ? std::min(base * 3 / 2, 16383) : base / 2);
  });
  KmvSettings& s = app_.settings;
  s.Color = 1;
  s.CastRemoval = 2;
  s.CaptureType = 2;
  // The white points the balance works from.
  ImagePtr analysis(processing_.ProcessForAnalysis(capture.get(), 1, 792));
  ASSERT_NE(analysis, nullptr);
  ToneInputs scratch;
  LevelsAnalysis a;
  // The expected points are computed here by the same analysis. The returned 1 confirms that a
  // cast is found, without which no question would be asked.
  ASSERT_EQ(AnalyzeLevels(SourceOf(analysis.get()), &scratch, kLevelsKeepColour, &a), 1);

  env_.Ui().QueueAnswer(IDNO);
  // A value away from the default makes the reset to 50 visible below.
  s.BrightnessIdx = 80;
  processing_.PrepareProcessing(capture.get(), 1);
  ASSERT_EQ(env_.Ui().Calls().size(), 1u);
  EXPECT_EQ(env_.Ui().Calls()[0].text, "A color cast has been detected.  Do you want to remove it?");
  EXPECT_EQ(env_.Ui().Calls()[0].caption, "Veldmark KMV 2");
  EXPECT_EQ(env_.Ui().Calls()[0].type, MB_YESNO | MB_TASKMODAL);
  EXPECT_EQ(s.BrightnessIdx, 50);
  for (int c = 0; c < 3; ++c) {
    // After No, all three channels get the same brightness, taken from the mean of the rows (k =
    // 3), and no colour change, so the cast stays.
    EXPECT_NEAR(app_.processing.brightnessStops[c], WhiteToStops(a.whitePoint, 3), 1e-5);
    EXPECT_EQ(app_.processing.colorStops[c], 0.0f);
  }

  env_.Ui().Clear();
  env_.Ui().QueueAnswer(IDYES);
  processing_.PrepareProcessing(capture.get(), 1);
  ASSERT_EQ(env_.Ui().Calls().size(), 1u);
  LevelsAnalysis removed;
  AnalyzeLevels(SourceOf(analysis.get()), &scratch, kLevelsRemoveCast, &removed);
  // After Yes, green sets the brightness. Red and blue are stored as their difference from it,
  // which is why the green colour term is 0.
  const float b = WhiteToStops(removed.whitePoint, 1);
  EXPECT_NEAR(app_.processing.brightnessStops[0], b, 1e-5);
  EXPECT_NEAR(app_.processing.colorStops[0], WhiteToStops(removed.whitePoint, 0) - b, 1e-5);
  EXPECT_NEAR(app_.processing.colorStops[2], WhiteToStops(removed.whitePoint, 2) - b, 1e-5);
  EXPECT_EQ(app_.processing.colorStops[1], 0.0f);
  EXPECT_LT(app_.processing.colorStops[2], app_.processing.colorStops[0]);  // blue is brought down

  // Keep never asks; remove never asks.
  env_.Ui().Clear();
  s.CastRemoval = 1;
  processing_.PrepareProcessing(capture.get(), 1);
  s.CastRemoval = 0;
  processing_.PrepareProcessing(capture.get(), 1);
  EXPECT_TRUE(env_.Ui().Calls().empty());
  // The last call ran with CastRemoval 0, so the result must equal that of answering Yes.
  EXPECT_NEAR(app_.processing.colorStops[0], WhiteToStops(removed.whitePoint, 0) - b, 1e-5);
}

TEST_F(CaptureProcessing, GreyCapturesAreBalancedWithoutAQuestion) {
  ImagePtr capture = apptest::MakeImage16(21, 15, 16, Grey14);
  app_.settings.Color = 2;
  app_.settings.CastRemoval = 2;
  app_.settings.CaptureType = 2;
  processing_.PrepareProcessing(capture.get(), 1);
  EXPECT_TRUE(env_.Ui().Calls().empty());
  EXPECT_TRUE(std::isfinite(app_.processing.brightnessStops[0]));
  EXPECT_NEAR(app_.processing.colorStops[0], 0.0, 1e-4);  // one grey: no colour change
  EXPECT_NEAR(app_.processing.colorStops[2], 0.0, 1e-4);
  // No analysis image: nothing changes.
  app_.processing.brightnessStops[0] = 0.75f;
  // The value set just above stands for an earlier balance, which a null analysis image must leave
  // alone.
  processing_.AutoColorBalance(nullptr);
  EXPECT_EQ(app_.processing.brightnessStops[0], 0.75f);
}

// The same over a simulated camera (type 6) opened into the application's handle.
class CaptureProcessingOnCamera : public CaptureProcessing {
 protected:
  // The camera is opened first, so the handle in the context is already in use when the base class
  // reads the settings. The camera member is built after the context it fills and destroyed before
  // it.
  void SetUp() override {
    ASSERT_EQ(camera_.OpenResult(), 0);
    CaptureProcessing::SetUp();
  }
  // The tone tables the camera received (SEND 95h), channel by channel.
  std::vector<std::vector<uint8_t>> ToneTablesSent() {
    std::vector<std::vector<uint8_t>> tables;
    // The length is tested first because shorter commands are logged too, and byte 2 would lie
    // beyond their end.
    for (const kmvsim::LogEntry& e : camera_.Sim().CommandsTo())
      if (e.cdb.size() >= 3 && e.cdb[0] == 0x2A && e.cdb[2] == 0x95) tables.push_back(e.dataOut);
    return tables;
  }
  // The level goes into the last two bytes of the four-byte block, and the first two stay zero.
  void SetBlackLevel(uint16_t level) {
    uint8_t block[4] = {};
    std::memcpy(block + 2, &level, 2);
    ASSERT_EQ(RXT_SetBlackLevel(&app_.camera, block), 0);
  }

  SimCameraOpen camera_{&app_.camera};
};

TEST_F(CaptureProcessingOnCamera, DarkLevelCurveFromTheCamerasBlackLevel) {
  float lut[3][256];
  SetBlackLevel(64);
  ASSERT_EQ(processing_.BuildDarkLevelLut(lut), 0);
  // Level 64 is the base where nothing is cut off. Entries 0 to 248 are then stretched over 0..255
  // and the rest stay at 255.
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(lut[1][i], i > 248 ? 255.0 : i * 255.0 / 248, 1e-3) << i;
  // 136 / 16 is 8.5, cut to 8. Entry 8 becomes black and the remaining 240 steps up to 248 span
  // the full range, so entry 9 is 255 / 240.
  SetBlackLevel(200);  // (200 - 64) / 16 = 8
  ASSERT_EQ(processing_.BuildDarkLevelLut(lut), 0);
  EXPECT_EQ(lut[0][8], 0.0f);
  EXPECT_NEAR(lut[2][9], 255.0 / 240, 1e-4);
  EXPECT_EQ(lut[0][249], 255.0f);
  // The camera fails the read: its code, and the curve as it was.
  camera_.Camera().InjectSenseFor({0x28, 0, 0x87, 0, 0, 0x06}, 1, 4, 0x44);
  // The curve never holds a negative value, so -7 shows whether a failed read wrote to it.
  lut[0][5] = -7;
  EXPECT_EQ(processing_.BuildDarkLevelLut(lut), 10024);
  EXPECT_EQ(lut[0][5], -7.0f);
  // No camera open.
  KmvAppContext closed;
  CSettingsStore store(closed);
  CImageTools tools(closed, store);
  CCaptureProcessing processing(closed, store, tools);
  EXPECT_EQ(processing.BuildDarkLevelLut(lut), RXTERR_NOTOPEN);
}

TEST_F(CaptureProcessingOnCamera, FilesLoadAndTablesReachTheCamera) {
  ipRxtModule recording = RecordingLibrary::Module();
  app_.ipRxt = &recording;
  // The dark-level curve is needed here because the block checked near the end of the test is
  // compared with it.
  ASSERT_EQ(processing_.BuildDarkLevelLut(app_.processing.darkLevelLut), 0);
  app_.settings.Color = 1;
  EXPECT_EQ(processing_.LoadColorDisplayFiles(), 0);
  EXPECT_FLOAT_EQ(app_.processing.displayMatrix[0], 1.45f);  // Matrix2K/crt.mtx
  EXPECT_EQ(processing_.LoadGreyDisplayFiles(), 0);
  EXPECT_FLOAT_EQ(app_.processing.displayMatrix[1], 0.587f);  // luma
  // The camera refuses the second tone table: the load ends with the camera's code.
  camera_.Sim().ClearLog();
  // Byte 5 of the command is the channel, counted from 0, so the second of the three tables is
  // refused.
  camera_.Camera().InjectSenseFor({0x2A, 0, 0x95, 0, 0, 1}, 1, 5, 0x26);
  EXPECT_EQ(processing_.LoadCameraToneFiles(), 10024);
  const std::vector<uint8_t> colour(app_.processing.colorToneTable, app_.processing.colorToneTable + 65);
  // The refused command is in the log as well, which makes two. The third channel must not be sent
  // after a failure.
  ASSERT_EQ(ToneTablesSent().size(), 2u);
  EXPECT_EQ(ToneTablesSent()[0], colour);
  EXPECT_EQ(std::vector<uint8_t>(RXT_UserToneTable(), RXT_UserToneTable() + 65), colour);
  EXPECT_EQ(app_.processing.colorToneTable[64], 255);
  // Grey image types send the grey table to all three channels.
  app_.settings.Color = 3;
  // The log still holds the two colour tables, which would otherwise be counted with the grey
  // ones.
  camera_.Sim().ClearLog();
  EXPECT_EQ(processing_.SendToneTable(), 0);
  const std::vector<uint8_t> grey(app_.processing.greyToneTable, app_.processing.greyToneTable + 65);
  EXPECT_EQ(ToneTablesSent(), std::vector<std::vector<uint8_t>>(3, grey));
  EXPECT_NE(grey, colour);
  processing_.ApplyColorMatrix();
  // The camera library's preview pipeline took the grey image type's output curve.
  const CCameraTransport* transport = RXTIO_Transport();
  ASSERT_NE(transport, nullptr);
  // The transport's output curve has four entries for each level of the grey table, hence the
  // index 4 * k. The values are cut to bytes, not rounded.
  for (int k : {0, 40, 100, 255})
    EXPECT_EQ(transport->OutputCurve()[4 * k], static_cast<uint8_t>(app_.processing.cameraGreyLut[0][k])) << k;
  const std::vector<float> block = RecordingLibrary::Last(IPRXT_CURVES_AND_MATRIX);
  // The block is three curves of 256 values followed by the nine matrix values, 777 in all, so the
  // matrix starts at index 768.
  ASSERT_EQ(block.size(), 777u);
  EXPECT_EQ(block[100], app_.processing.darkLevelLut[0][100]);
  EXPECT_EQ(block[768 + 1], app_.processing.displayMatrix[1]);

  // One missing curve file makes both loads return 1, the file reader's failure code, and not a
  // camera error.
  store_.colorLutFilePath = AppEnv::ProgramFolder() + "missing.lut";
  EXPECT_EQ(processing_.LoadColorDisplayFiles(), 1);
  EXPECT_EQ(processing_.LoadCameraToneFiles(), 1);
}

}  // namespace
