// Names compared without regard to case, in ASCII only: the same answers in every locale.
#include <gtest/gtest.h>

#include <string>

#include "kmv/ascii_case.h"
#include "testsupport/locale.h"

namespace {

struct NoCaseCase {
  const char* a;
  const char* b;
  int order;  // of a against b
};

const NoCaseCase kNoCase[] = {
    {"SETTINGS.INI", "settings.ini", 0},
    {"Image.Tif", ".TIF", 1},  // 'i' > '.'
    {"I", "i", 0},
    {"ID", "ie", -1},
    {"Z", "a", 1},   // by the lower case: 'z' > 'a', although 'Z' < 'a'
    {"_", "a", -1},  // '_' (0x5F) sorts before 'a' (0x61), as strcasecmp in the "C" locale
    {"abc", "ABCD", -1},
    {"", "", 0},
    // Bytes outside ASCII compare as they stand: 'İ' (C4 B0) is neither 'i' nor 'I', 'Ä' not 'ä'.
    {"\xC4\xB0", "i", 1},
    {"\xC3\x84", "\xC3\xA4", -1},
    {"\xC4\xB1", "I", 1},
};

TEST(AsciiCase, ComparesNamesAlikeInEveryLocale) {
  testsupport::InUserLocales([] {
    for (const NoCaseCase& c : kNoCase) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b);
      const int order = kmv::CompareNoCaseAscii(c.a, c.b);
      EXPECT_EQ((order > 0) - (order < 0), c.order);
      EXPECT_EQ(kmv::CompareNoCaseAscii(c.b, c.a), -order);
      EXPECT_EQ(kmv::EqualsNoCaseAscii(c.a, c.b), c.order == 0);
    }
    EXPECT_EQ(kmv::AsciiUpper("file.tif, \xC3\xA4, i"), "FILE.TIF, \xC3\xA4, I");
    EXPECT_EQ(kmv::AsciiLower("FILE.TIF, \xC3\x84, I"), "file.tif, \xC3\x84, i");
    EXPECT_EQ(kmv::AsciiUpper('i'), 'I');
    EXPECT_EQ(kmv::AsciiLower('I'), 'i');
    EXPECT_EQ(kmv::AsciiLower('\xC4'), '\xC4');
  });
}

TEST(AsciiCase, PrefixesAndExtensions) {
  testsupport::InUserLocales([] {
    EXPECT_TRUE(kmv::StartsWithNoCaseAscii("ESDI_506 adapter", "esdi_506"));
    EXPECT_TRUE(kmv::StartsWithNoCaseAscii("USBSCAN3", "usbscan"));
    EXPECT_TRUE(kmv::StartsWithNoCaseAscii("x", ""));
    EXPECT_FALSE(kmv::StartsWithNoCaseAscii("usb", "usbscan"));
    EXPECT_FALSE(kmv::StartsWithNoCaseAscii("\xC4\xB0MAGE", "image"));
    for (const char* name : {"a.tif", "A.TIF", "a.Tif", "a.tIF"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(kmv::EndsWithNoCaseAscii(name, ".TIF"));
      EXPECT_TRUE(kmv::EndsWithNoCaseAscii(name, ".tif"));
    }
    EXPECT_FALSE(kmv::EndsWithNoCaseAscii("a.tiff", ".tif"));
    EXPECT_FALSE(kmv::EndsWithNoCaseAscii("if", ".tif"));
  });
}

// Usable where a constant is needed (tables of names, the resource compiler).
static_assert(kmv::EqualsNoCaseAscii("VarFileInfo", "VARFILEINFO"));
static_assert(kmv::CompareNoCaseAscii("a", "B") < 0);
static_assert(kmv::AsciiUpper('z') == 'Z' && kmv::AsciiUpper('{') == '{');

}  // namespace
