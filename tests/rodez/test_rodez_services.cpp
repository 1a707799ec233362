// The component's service routines and the ASPI layer's status mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aspi_status.h"
#include "services.h"

using namespace rodez;

namespace {

// Builds the 24 identification bytes, vendor in the first 8 and product in the next 16, and
// returns the formatted name. Shorter fields stay padded with NULs. The longest result is 8 + 1 +
// 16 characters and a NUL, 26 bytes, which fits the 38 of the output.
std::string Name(const std::string& vendor, const std::string& product) {
  uint8_t in[24] = {};
  std::memcpy(in, vendor.data(), std::min<size_t>(8, vendor.size()));
  std::memcpy(in + 8, product.data(), std::min<size_t>(16, product.size()));
  char out[38];
  // Filled with 'X' so that the terminator in the result must come from the formatter.
  std::memset(out, 'X', sizeof out);
  RodEzFormatInquiryName(out, in);
  return out;
}

}  // namespace

TEST(RodezServices, InquiryNames) {
  EXPECT_EQ(Name("VELDMARK", "KMV 2K          "), "VELDMARK KMV 2K");
  EXPECT_EQ(Name("VELDMARK", "EKMV            "), "VELDMARK EKMV");
  EXPECT_EQ(Name("VELDMARK", "KMV 3K BOOT CODE"), "VELDMARK KMV 3K BOOT CODE");
  EXPECT_EQ(Name("VELDMARK", "EKMVBOOT CODE   "), "VELDMARK EKMVBOOT CODE");
  // Eight letters and a product without blanks still get one blank between them.
  EXPECT_EQ(Name("VELDMARK", "ABCDEFGHIJKLMNOP"), "VELDMARK ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Name("ACME    ", "DISK            "), "ACME DISK");
  EXPECT_EQ(Name("ACME", "DISK"), "ACME DISK");  // NUL padding counts as blanks
  // Runs of blanks inside the product shrink to one and trailing blanks go, so "A  B    C" becomes
  // "A B C".
  EXPECT_EQ(Name("SONY    ", "A  B    C       "), "SONY A B C");
}

TEST(RodezServices, VersionTexts) {
  struct Case {
    DWORD ms, ls, flags;
    const char* text;
  } cases[] = {
      {0x00020001, 0x00000000, 0, "2.1"},
      {0x00020001, 0x00030000, 0, "2.1.3"},
      {0x00020001, 0x00000005, 0, "2.1.0.5"},
      {0x00020001, 0x00030004, 0, "2.1.3.4"},
      {0x00020001, 0x00000000, VS_FF_PRERELEASE, "2.1b"},
      // Cut to the 16-byte field of the layer information.
      {0xFFFFFFFF, 0xFFFFFFFF, VS_FF_PRERELEASE, "65535.65535.655"},
  };
  for (const Case& c : cases) {
    char field[16];
    // The last row needs more than the field holds: 15 characters and the NUL fit, so the "b" is
    // lost along with the end of the number.
    std::memset(field, 'X', sizeof field);
    RodEzFormatVersion(c.ms, c.ls, c.flags, field, sizeof field);
    EXPECT_STREQ(field, c.text);
  }
}

TEST(RodezServices, VersionTextOfAFileWithoutVersionIsEmpty) {
  // The old content must be gone afterwards, so that a caller who ignores the result does not show
  // a stale text.
  char field[16] = "junk";
  EXPECT_EQ(RodEzGetVersionText("/nonexistent/file.dll", field, sizeof field), 0);
  EXPECT_STREQ(field, "");
}

TEST(RodezServices, WindowsVersionCodes) {
  struct Case {
    // False stands for a failed version query, which gives 0 whatever the other values are.
    // Otherwise the high byte follows the platform and the low byte the release. Unlisted releases
    // have fallbacks: 5.0 on platform 1 gives 0x101, 6.1 on platform 2 gives 0x200.
    BOOL ok;
    DWORD platform, major, minor, build;
    uint16_t code;
  } cases[] = {
      {FALSE, 2, 5, 1, 2600, 0x000}, {TRUE, 0, 3, 10, 0, 0x001},         {TRUE, 1, 4, 0, 950, 0x101},
      {TRUE, 1, 4, 10, 1998, 0x102}, {TRUE, 1, 4, 10, 0x40A08AE, 0x103}, {TRUE, 1, 4, 90, 3000, 0x104},
      {TRUE, 1, 5, 0, 0, 0x101},     {TRUE, 2, 3, 51, 0, 0x201},         {TRUE, 2, 4, 0, 1381, 0x202},
      {TRUE, 2, 5, 0, 2195, 0x203},  {TRUE, 2, 5, 1, 2600, 0x204},       {TRUE, 2, 5, 2, 3790, 0x204},
      {TRUE, 2, 6, 1, 7601, 0x200},  {TRUE, 3, 5, 1, 0, 0x000},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOA v{};
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.dwBuildNumber = c.build;
    EXPECT_EQ(WinVersionCodeOf(c.ok, v), c.code) << c.platform << " " << c.major << "." << c.minor;
  }
  // This platform reports Windows XP, on which both layers open.
  EXPECT_EQ(WinVersionCode(), 0x204);
}

TEST(RodezServices, MessageFormattingTakesOnlyIntegers) {
  char buf[80];
  RodEzFormatMessage(buf, sizeof buf, "Unknown ASPI error: device=%02xH host=%02xH aspi=%02xH", {2, 0x11, 4});
  EXPECT_STREQ(buf, "Unknown ASPI error: device=02H host=11H aspi=04H");
  // The unsupported conversions stay as text and use up no argument, so 42 goes to "%5d" and is
  // padded to five places.
  RodEzFormatMessage(buf, sizeof buf, "%d%% %s %n %5d", {7, 42});
  EXPECT_STREQ(buf, "7% %s %n    42");
  // Conversions left without an argument are copied unchanged; nothing is read beyond the list.
  RodEzFormatMessage(buf, sizeof buf, "%d %d %d", {1});
  EXPECT_STREQ(buf, "1 %d %d");
  // The size counts the NUL: six bytes take five characters.
  RodEzFormatMessage(buf, 6, "Unknown STI error: %d", {5});
  EXPECT_STREQ(buf, "Unkno");
}

TEST(RodezServices, MissingTextIsBounded) {
  char buf[10];
  RodEzFormatMissingText(buf, sizeof buf, 10024);
  EXPECT_STREQ(buf, "Missing r");
  char big[80];
  RodEzFormatMissingText(big, sizeof big, 10024);
  EXPECT_STREQ(big, "Missing resource string (10024) in zrRodEZ.dll");
}

TEST(RodezAspiStatus, CodeTable) {
  struct Case {
    // Layer statuses are translated, while the component's own codes pass through, as 10066 does.
    // Values without a meaning here, such as 1, 5 or 10100, end as 10099.
    unsigned v;
    RodEzStatus st;
  } cases[] = {
      {0, 0},         {2, 10035},     {3, 10036},     {4, 10032},   {8, 10026},   {9, 10042},   {10, 10038},
      {11, 10041},    {13, 10043},    {14, 10044},    {15, 10040},  {16, 10045},  {17, 10038},  {18, 10037},
      {19, 10033},    {20, 10034},    {69, 10046},    {128, 10067}, {129, 10066}, {130, 10009}, {224, 10065},
      {228, 10001},   {229, 10026},   {230, 10039},   {1, 10099},   {5, 10099},   {255, 10099}, {10000, 10000},
      {10066, 10066}, {10099, 10099}, {10100, 10099},
  };
  for (const Case& c : cases) EXPECT_EQ(AspiMapCode(c.v), c.st) << c.v;
}

TEST(RodezAspiStatus, StatusTable) {
  struct Case {
    uint8_t opcode;
    // The target status counts even when the ASPI status is 1, the success value: with target
    // status 8 the result is busy. A target status of FFh hands over to the host status, so host
    // 0Eh, 14 in the code table, gives 10044.
    unsigned aspi, target, host;
    bool special;
    RodEzStatus st;
  } cases[] = {
      {0x28, 1, 0, 0, false, 0},
      {0x28, 4, 0, 0, false, 0},      // SS_ERR with nothing behind it: success for any opcode
      {0x12, 0, 0, 0, false, 10009},  // INQUIRY never completed: no device
      {0x28, 0, 0, 0, false, 10032},
      {0x28, 4, 2, 0, false, 10024},        // CHECK CONDITION
      {0x28, 4, 8, 0, false, 10026},        // BUSY
      {0x28, 4, 0, 0x11, false, 10038},     // selection time-out
      {0x28, 4, 0, 0x12, false, 10037},     // data over/underrun
      {0x28, 4, 0xFF, 0x0E, false, 10044},  // target FFh: the host status tells
      {0x28, 4, 0xFF, 0, false, 10099},
      {0x28, 1, 8, 0, false, 10026},
      {0x28, 0x81, 0, 0, false, 10066},
      {0x28, 0xE0, 0, 0, false, 10065},
      {0x28, 2, 0, 0, false, 10035},
      // The special product's rules.
      {0x28, 4, 3, 0, true, 10025},
      {0x28, 1, 3, 0, true, 10025},
      {0xE0, 4, 0, 0, true, 0},
      {0xE1, 4, 0, 0, true, 0},
      {0xE4, 4, 0, 0, true, 0},
      {0xF0, 4, 0, 0, true, 0},
      {0x28, 4, 0, 0, true, 10032},
      {0x28, 4, 0xFF, 0, true, 0},
      {0x12, 0, 0, 0, true, 10032},
      {0x28, 4, 3, 0, false, 10036},  // without the special product, target status 3 is just a code
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so no row can depend on statuses kept by an earlier one.
    AspiLastStatus last;
    EXPECT_EQ(AspiMapStatus(c.opcode, c.aspi, c.target, c.host, c.special, &last), c.st)
        << std::hex << int(c.opcode) << " " << c.aspi << " " << c.target << " " << c.host << " " << c.special;
  }
}

TEST(RodezAspiStatus, KeepsTheLastStatusesOfRequestsThatDidNotPlainlySucceed) {
  AspiLastStatus last;
  // All three statuses are kept as they came in, although the result is decided by just one of
  // them.
  EXPECT_NE(AspiMapStatus(0x28, 4, 8, 0x11, false, &last), 0);
  EXPECT_EQ(last.aspi, 4);
  EXPECT_EQ(last.target, 8);
  EXPECT_EQ(last.host, 0x11);
  EXPECT_EQ(AspiMapStatus(0x28, 1, 0, 0, false, &last), 0);  // success keeps the last failure's
  EXPECT_EQ(last.target, 8);
}
