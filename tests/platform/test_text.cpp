/*
 * Converts one sample text between UTF-8 and UTF-16 through the winplat helpers and through the
 * Windows-style calls, and compares results, sizes and error codes. Both spellings of the sample
 * are file constants that the round-trip, size and cutting tests share, so an edit to one needs
 * the same edit to the other. The helpers are expected to replace bad input and carry on, while
 * the Windows-style calls, given their strict flags, return 0 and set the last error. Further
 * tests cover cutting text to a buffer, case mapping under several locales, and the last error
 * being separate for each thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "testsupport/locale.h"
#include "winplat/errors.h"
#include "winplat/text.h"

namespace {

// "Grüße, µm, 日本, 😀": one-, two-, three- and four-byte UTF-8 sequences.
const char kUtf8[] =
    "Gr\xC3\xBC\xC3\x9F"
    "e, \xC2\xB5m, \xE6\x97\xA5\xE6\x9C\xAC, \xF0\x9F\x98\x80";
// The same 16 characters as kUtf8: 26 bytes there, 17 code units here, because the emoji takes a
// surrogate pair. Both fit the 64-element buffers below with their terminator.
const char16_t kUtf16[] = u"Grüße, µm, 日本, 😀";

TEST(Text, RoundTripsNonAscii) {
  EXPECT_EQ(winplat::ToUtf16(kUtf8), std::u16string(kUtf16));
  EXPECT_EQ(winplat::ToUtf8(std::u16string(kUtf16)), std::string(kUtf8));
  EXPECT_EQ(winplat::ToUtf8(kUtf16), std::string(kUtf8));
  EXPECT_EQ(winplat::ToUtf8(static_cast<LPCWSTR>(nullptr)), "");
  // The length is in code units, not characters, so the emoji counts as two.
  EXPECT_EQ(lstrlenW(kUtf16), static_cast<int>(std::char_traits<char16_t>::length(kUtf16)));
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(Text, WideToMultiByteSizes) {
  int wlen = lstrlenW(kUtf16);
  int blen = static_cast<int>(std::strlen(kUtf8));
  // -1 counts the terminating NUL, an explicit length does not.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, -1, nullptr, 0, nullptr, nullptr), blen + 1);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, wlen, nullptr, 0, nullptr, nullptr), blen);

  char buf[64];
  // The filler leaves no zero byte in the buffer, so the string comparison passes only if the call
  // wrote the terminator itself.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, -1, buf, sizeof buf, nullptr, nullptr), blen + 1);
  EXPECT_STREQ(buf, kUtf8);

  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kUtf16, 2, buf, sizeof buf, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(buf, 3), "Grx");  // nothing written beyond the count, no NUL added

  // Clearing the error first means the code checked afterwards must come from the call in between.
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, -1, buf, blen, nullptr, nullptr), 0);  // no room for the NUL
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Text, MultiByteToWideSizes) {
  int wlen = lstrlenW(kUtf16);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, nullptr, 0), wlen + 1);
  // Four bytes are G, r and the two bytes of ü, which make three code units; with an explicit
  // length no terminator is added to the count.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, 4, nullptr, 0), 3);  // "Grü"

  char16_t buf[64];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, buf, 64), wlen + 1);
  EXPECT_EQ(std::u16string(buf), kUtf16);

  SetLastError(0);
  // The text needs 18 units with its terminator and the buffer is declared as 17, so the call
  // fails instead of returning cut text.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, buf, wlen), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Text, BadArguments) {
  char buf[8];
  char16_t wbuf[8];
  // The calls run while the table is being filled, and a row keeps just the return value. The
  // error code is therefore checked afterwards by repeating one of the calls.
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"null source", WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, buf, 8, nullptr, nullptr)},
      {"zero length", WideCharToMultiByte(CP_UTF8, 0, u"a", 0, buf, 8, nullptr, nullptr)},
      {"length below -1", WideCharToMultiByte(CP_UTF8, 0, u"a", -2, buf, 8, nullptr, nullptr)},
      {"null output with size", WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 8, nullptr, nullptr)},
      {"default char with CP_UTF8", WideCharToMultiByte(CP_UTF8, 0, u"a", -1, buf, 8, "?", nullptr)},
      {"mb null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wbuf, 8)},
      {"mb zero length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wbuf, 8)},
      {"mb negative output", MultiByteToWideChar(CP_UTF8, 0, "a", -1, wbuf, -1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.what;
  SetLastError(0);
  MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wbuf, 8);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // CP_ACP may ask whether the default character was used; every character has a UTF-8 form.
  BOOL used = TRUE;
  // Two bytes for é and one for the terminator. The flag starts as TRUE, so reading FALSE shows
  // that the call stored it.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9", -1, buf, 8, nullptr, &used), 3);
  EXPECT_EQ(used, FALSE);
}

TEST(Text, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    const char* in;
    std::u16string out;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},          // byte that is never UTF-8
      {"a\xC3", u"a\uFFFD"},  // sequence cut off at the end
      {"\xE6\x97"
       "x",
       u"\uFFFDx"},                                       // cut off inside: one replacement for the valid part
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  // Each input goes through both routes: the helper substitutes U+FFFD, and the strict flag makes
  // the direct call fail. A cut-off but valid beginning such as E6 97 gives one replacement,
  // whereas C0 AF gives two because C0 can't begin a sequence.
  for (const auto& c : cases) {
    EXPECT_EQ(winplat::ToUtf16(c.in), c.out) << c.in;
    char16_t buf[16];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.in, -1, buf, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  // A high surrogate followed by an ordinary letter has no partner. The closing 0 is written out
  // because the array is not a string literal.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(winplat::ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
  char buf[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, buf, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// The size includes the terminator and the result doesn't. With size 4 there is room for three
// bytes, which would split ü after its first byte, so just "Gr" is kept. In the last row 25 bytes
// are free, but the emoji would need bytes 23 to 26 and is dropped whole.
TEST(Text, CopyTextCutsWholeCharacters) {
  struct Case {
    size_t size;
    const char* expected;
  } cases[] = {
      {100, kUtf8},
      {1, ""},
      {3, "Gr"},
      {4, "Gr"},
      {5, "Gr\xC3\xBC"},
      {6, "Gr\xC3\xBC"},
      {std::strlen(kUtf8),
       "Gr\xC3\xBC\xC3\x9F"
       "e, \xC2\xB5m, \xE6\x97\xA5\xE6\x9C\xAC, "},
  };
  for (const auto& c : cases) {
    char buf[100];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(winplat::CopyText(buf, c.size, kUtf8), std::strlen(c.expected)) << c.size;
    EXPECT_STREQ(buf, c.expected) << c.size;
  }
  char buf[4] = "abc";
  EXPECT_EQ(winplat::CopyText(buf, 0, "zzz"), 0u);
  EXPECT_STREQ(buf, "abc");  // a zero-size buffer is not touched
  // A null source counts as empty text: the old "abc" is replaced by a terminator.
  EXPECT_EQ(winplat::CopyText(buf, 4, nullptr), 0u);
  EXPECT_STREQ(buf, "");
  // Not UTF-8 (continuation bytes only): a plain cut.
  EXPECT_EQ(winplat::CopyText(buf, 4, "\x80\x80\x80\x80\x80"), 3u);
}

// Letters people type map by Unicode's tables, in every locale: 'i' is 'I' in a Turkish session too.
TEST(UnicodeCase, MapsLettersAlikeInEveryLocale) {
  const struct {
    char32_t c, upper, lower;
  } cases[] = {
      {U'i', U'I', U'i'}, {U'I', U'I', U'i'}, {U'ü', U'Ü', U'ü'},    {U'Ä', U'Ä', U'ä'}, {U'ı', U'I', U'ı'},
      {U'α', U'Α', U'α'}, {U'й', U'Й', U'й'}, {U'あ', U'あ', U'あ'}, {U'1', U'1', U'1'},
  };
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) {
      // Adds the code point to a failure message, which would otherwise not say which row failed.
      SCOPED_TRACE(static_cast<unsigned>(c.c));
      EXPECT_EQ(winplat::UnicodeUpper(c.c), c.upper);
      EXPECT_EQ(winplat::UnicodeLower(c.c), c.lower);
    }
  });
}

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  DWORD other = 0;
  std::thread t([&] {
    other = GetLastError();
    SetLastError(99);
  });
  // Joining before the checks makes the other thread's write to the shared variable complete and
  // visible here.
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
