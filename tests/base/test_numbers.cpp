// Numbers of files and protocol texts: read and written as the C run time does in the "C" locale,
// also while the process runs in a locale with a decimal comma.
#include <gtest/gtest.h>

#include <string>

#include "kmv/numbers.h"
#include "testsupport/locale.h"

namespace {

// When number is false the parser must return null, and value and used are not compared.
struct RealCase {
  const char* text;
  bool number;
  double value;
  size_t used;  // characters up to the end of the number
};

// The used count includes leading white space: "  -1.25e2 x" gives 2 + 7 = 9. A comma ends the
// number, so "1,5" is 1 in either locale, and the overflowing "1e999" counts as no number.
const RealCase kReals[] = {
    {"0.53", true, 0.53, 4}, {"  -1.25e2 x", true, -125, 9}, {"+7", true, 7, 2},
    {"1,5", true, 1, 1},     {".5", true, 0.5, 2},           {"3.", true, 3, 2},
    {"", false, 0, 0},       {"abc", false, 0, 0},           {"--1", false, 0, 0},
    {"1e999", false, 0, 0},  {"\t\n42", true, 42, 4},
};

struct IntCase {
  const char* text;
  bool number;
  long value;
};

// Decimal only: "0x10" gives 0 and stops at the x, and "1.9" gives 1.
const IntCase kInts[] = {{"12 3", true, 12}, {" -40", true, -40}, {"+5", true, 5}, {"0x10", true, 0},
                         {"1.9", true, 1},   {"x", false, 0},     {"", false, 0}};

TEST(Numbers, ParseRealAsStrtodInTheCLocale) {
  testsupport::InBothLocales([](bool) {
    for (const RealCase& c : kReals) {
      SCOPED_TRACE(c.text);
      const std::string text = c.text;
      // No row expects -1, so an end returned without a stored value is noticed.
      double v = -1;
      const char* end = kmv::ParseReal(text.data(), text.data() + text.size(), &v);
      ASSERT_EQ(end != nullptr, c.number);
      if (!c.number) continue;
      EXPECT_DOUBLE_EQ(v, c.value);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.used);
      EXPECT_DOUBLE_EQ(kmv::TextToReal(text), c.value);
    }
    // Text without a number gives 0, which TextToReal's result alone cannot tell from a real zero.
    EXPECT_EQ(kmv::TextToReal("no number"), 0.0);
  });
}

TEST(Numbers, ParseIntAsStrtol) {
  testsupport::InBothLocales([](bool) {
    for (const IntCase& c : kInts) {
      SCOPED_TRACE(c.text);
      const std::string text = c.text;
      long v = -1;
      const char* end = kmv::ParseInt(text.data(), text.data() + text.size(), &v);
      ASSERT_EQ(end != nullptr, c.number);
      if (c.number) {
        EXPECT_EQ(v, c.value);
      }
    }
  });
}

// Scanning ends at the first item that is no number, so "1.5 x 3" counts 1, or when the array is
// full, so four integers with room for three count 3.
TEST(Numbers, ScanCountsTheNumbersOfALineAsSscanf) {
  testsupport::InBothLocales([](bool) {
    double r[3] = {};
    EXPECT_EQ(kmv::ScanReals("1.5 -0.25\t2e-1\n", r, 3), 3);
    EXPECT_DOUBLE_EQ(r[0], 1.5);
    EXPECT_DOUBLE_EQ(r[1], -0.25);
    EXPECT_DOUBLE_EQ(r[2], 0.2);
    EXPECT_EQ(kmv::ScanReals("1.5 x 3", r, 3), 1);
    EXPECT_EQ(kmv::ScanReals("", r, 3), 0);
    long n[3] = {};
    EXPECT_EQ(kmv::ScanInts("0 128 255 9", n, 3), 3);
    EXPECT_EQ(n[1], 128);
    EXPECT_EQ(kmv::ScanInts("1 2", n, 3), 2);
  });
}

TEST(Numbers, FormatAsPrintfInTheCLocale) {
  testsupport::InBothLocales([](bool) {
    EXPECT_EQ(kmv::FormatFixed(0.53, 2), "0.53");
    EXPECT_EQ(kmv::FormatFixed(-1234.5678, 3), "-1234.568");
    EXPECT_EQ(kmv::FormatFixed(2, 0), "2");
    EXPECT_EQ(kmv::FormatGeneral(0.2, 9), "0.2");
    EXPECT_EQ(kmv::FormatGeneral(1.0 / 3, 9), "0.333333333");
    // General format counts significant digits, drops trailing zeros and turns to an exponent for
    // small values.
    EXPECT_EQ(kmv::FormatGeneral(1e-7, 9), "1e-07");
    // Written and read back: the same number.
    const double v = 1.1754943508222875e-38 * 3.7;
    // Seventeen significant digits identify any double, so the comparison is exact, even for a
    // value near 4.3e-38.
    EXPECT_EQ(kmv::TextToReal(kmv::FormatGeneral(v, 17)), v);
  });
}

}  // namespace
