// The colour-processing file and the library's colour tables.
#include <string>

#include "image_test_util.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"

using namespace camtest;

namespace {

struct ColorFile {
  std::string head = "LUTS\n";
  int inputLines = 256;
  std::string matrix = "1 0 0\n0 1 0\n0 0 1\n";
  int badOutputLine = -1;  // a line with two numbers
  // Input v -> 16 v, output s -> s / 16: correction leaves every byte as it is.
  std::string Text() const {
    std::string t = head;
    for (int i = 0; i < inputLines; ++i)
      t += std::to_string(16 * i) + " " + std::to_string(16 * i) + " " + std::to_string(16 * i) + "\n";
    t += "MATRIX\n" + matrix + "LUTS\n";
    for (int s = 0; s < 4096; ++s)
      t += s == badOutputLine ? "1 2\n"
                              : std::to_string(s / 16) + " " + std::to_string(s / 16) + " " +
                                    std::to_string(s / 16 + 256) + "\n";  // blue: low byte kept
    return t;
  }
};

class ColorProcessingTest : public ::testing::Test {
 protected:
  void TearDown() override { RXT_FreeColorProcessing(); }
  int Load(const ColorFile& f, int premultiply = 0, const float* matrix = nullptr) {
    testsupport::WriteFile(dir_.File("colors.lml"), f.Text());
    return RXT_LoadColorProcessing(premultiply, dir_.File("colors.lml").c_str(), matrix);
  }
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(ColorProcessingTest, FilesThatLoadAndFilesThatDoNot) {
  EXPECT_EQ(Load(ColorFile{}), 0);
  EXPECT_TRUE(RXT_IsColorProcessingLoaded());
  ColorFile comments;
  comments.head = "; colours of the KMV 2K\n; daylight\nLUTS\n";
  EXPECT_EQ(Load(comments), 0);
  ColorFile shortInput;
  shortInput.inputLines = 255;
  EXPECT_EQ(Load(shortInput), 1);
  ColorFile badOutput;
  badOutput.badOutputLine = 3000;
  EXPECT_EQ(Load(badOutput), 1);
  ColorFile badMatrix;
  badMatrix.matrix = "1 0 0\n0 1\n0 0 1\n";
  EXPECT_EQ(Load(badMatrix), 1);
  EXPECT_EQ(RXT_LoadColorProcessing(0, dir_.File("missing.lml").c_str(), nullptr), 1);
  // A failed load leaves the tables in force.
  EXPECT_TRUE(RXT_IsColorProcessingLoaded());
}

// The matrix is read with a decimal point whatever the program's locale: under a decimal-comma
// locale a file with fractions loads and corrects as it does in the "C" locale.
TEST_F(ColorProcessingTest, FractionsReadTheSameInADecimalCommaLocale) {
  ColorFile f;
  f.matrix = "0.5 0 0\n0 1.5 0\n0 0 0.25\n";
  testsupport::InBothLocales([&](bool) {
    ASSERT_EQ(Load(f), 0);
    uint8_t rgb[3] = {100, 100, 100};
    RXT_ColorCorrectPixels(nullptr, rgb, 3, 1);
    EXPECT_EQ(rgb[0], 50);
    EXPECT_EQ(rgb[1], 150);
    EXPECT_EQ(rgb[2], 25);
  });
}

TEST_F(ColorProcessingTest, IdentityLeavesEveryByte) {
  ASSERT_EQ(Load(ColorFile{}), 0);
  std::vector<uint8_t> rgb(3 * 256);
  for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
  rgb[30] = 7;
  const std::vector<uint8_t> before = rgb;
  EXPECT_EQ(RXT_ColorCorrectPixels(nullptr, rgb.data(), rgb.size(), 1), 1);
  EXPECT_EQ(rgb, before);
  EXPECT_EQ(RXT_ColorCorrectPixels(nullptr, rgb.data(), 0, 0), 0);
}

TEST_F(ColorProcessingTest, MatrixRowsAndPixelOrder) {
  ColorFile f;
  f.matrix = "0 1 0\n0 0 1\n1 0 0\n";  // red from green, green from blue, blue from red
  ASSERT_EQ(Load(f), 0);
  uint8_t rgb[3] = {10, 20, 30}, out[3];
  RXT_ColorCorrectPixels(out, rgb, 3, 1);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[1], 30);
  EXPECT_EQ(out[2], 10);
  uint8_t bgr[3] = {30, 20, 10};  // the same pixel in DIB order
  RXT_ColorCorrectRows(nullptr, bgr, 3, 1);
  EXPECT_EQ(bgr[2], 20);
  EXPECT_EQ(bgr[1], 30);
  EXPECT_EQ(bgr[0], 10);
}

TEST_F(ColorProcessingTest, CallersMatrixInFrontOfTheFilesOne) {
  ColorFile f;
  f.matrix = "0 1 0\n1 0 0\n0 0 1\n";
  const float p[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  ASSERT_EQ(Load(f, 1, p), 0);
  // P x F: red from blue, green from red, blue from green.
  uint8_t rgb[3] = {10, 20, 30};
  RXT_ColorCorrectPixels(nullptr, rgb, 3, 1);
  EXPECT_EQ(rgb[0], 30);
  EXPECT_EQ(rgb[1], 10);
  EXPECT_EQ(rgb[2], 20);
  float r[9];
  RXT_PremultiplyColorMatrix(p, std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0, 1}.data(), r);
  const float product[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(r[k], product[k]) << k;
}

TEST_F(ColorProcessingTest, ProductsSaturateInsteadOfWrapping) {
  ColorFile f;
  f.matrix = "10 0 0\n-10 0 0\n0 0 1\n";
  ASSERT_EQ(Load(f), 0);
  uint8_t rgb[3] = {250, 0, 0};  // 10 x 4000 is beyond 16 bits
  RXT_ColorCorrectPixels(nullptr, rgb, 3, 1);
  EXPECT_EQ(rgb[0], 255);  // the top of the output curve, not its bottom
  EXPECT_EQ(rgb[1], 0);
}

TEST_F(ColorProcessingTest, RowRemainderIsSkipped) {
  ColorFile f;
  f.matrix = "0 0 1\n0 1 0\n1 0 0\n";
  ASSERT_EQ(Load(f), 0);
  Image image(RXT_NewDib(5, 2, 24));
  uint8_t* p = RXT_GetDibBits(image.get());
  for (size_t i = 0; i < 32; ++i) p[i] = static_cast<uint8_t>(i + 1);
  int result = -1;
  EXPECT_EQ(RXT_ColorCorrectDib(image.get(), 1, &result), image.get());
  EXPECT_EQ(result, 0);
  for (size_t row = 0; row < 2; ++row) {
    for (size_t x = 0; x < 5; ++x) {
      const uint8_t b = static_cast<uint8_t>(16 * row + 3 * x + 1);
      EXPECT_EQ(p[16 * row + 3 * x], b + 2);
      EXPECT_EQ(p[16 * row + 3 * x + 2], b);
    }
    EXPECT_EQ(p[16 * row + 15], 16 * row + 16);  // the row's last byte stays
  }
}

TEST_F(ColorProcessingTest, CorrectedCopyAndRefusals) {
  Image image(RXT_NewDib(4, 2, 24));
  int result = -1;
  EXPECT_EQ(RXT_ColorCorrectDib(image.get(), 0, &result), nullptr);
  EXPECT_EQ(result, RXTERR_NOCOLORFILE);
  ASSERT_EQ(Load(ColorFile{}), 0);
  Image wide(RXT_NewDib(4, 2, 48));
  EXPECT_EQ(RXT_ColorCorrectDib(wide.get(), 1, &result), nullptr);
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  std::memset(RXT_GetDibBits(image.get()), 77, image->biSizeImage);
  Image copy(RXT_ColorCorrectDib(image.get(), 0, &result));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), image.get());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(copy->biWidth, 4);
  EXPECT_EQ(std::memcmp(RXT_GetDibBits(copy.get()), RXT_GetDibBits(image.get()), image->biSizeImage), 0);
}
