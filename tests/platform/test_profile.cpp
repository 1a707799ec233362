/*
 * Writes small INI files into a temporary folder, calls the private-profile functions on them and
 * compares both the answers and the bytes left on disk. Read fetches one value, kSettings is text
 * that several tests share, and the tables of ReadCase and WriteCase hold one rule a row. The
 * functions take the file afresh on each call, and a change puts a whole new file in the place of
 * the old one, which is why some tests also look at inode numbers, folder permissions and leftover
 * entries. ProfileText and EditProfile offer the same parser on text in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"
#include "winplat/profile.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns exactly the n characters reported, so the NULs inside a list of names survive. The
// buffer has one character more than the size passed on: buf[n] is then a valid index even if n
// came back as size, and since it starts as 'x', the NUL found there must have been written by the
// call.
std::string Read(const char* app, const char* key, const char* def, const std::string& file, DWORD size = 256,
                 DWORD* result = nullptr) {
  std::vector<char> buf(size + 1, 'x');
  DWORD n = GetPrivateProfileStringA(app, key, def, buf.data(), size, file.c_str());
  if (result) *result = n;
  EXPECT_EQ(buf[n], '\0');
  return std::string(buf.data(), n);
}

// Names as a list: each terminated by a NUL.
std::string List(std::initializer_list<const char*> names) {
  std::string list;
  // The NUL is appended as a character, which a std::string can hold: List({"A", "B"}) has 4
  // characters. The second NUL that ends a whole list is not included; the tests add it where they
  // compare it.
  for (const char* name : names) (list += name) += '\0';
  return list;
}

// The place of a line counts: stray comes before the first header, Dup stands twice, and
// [settings] repeats [Settings] in another case so that Later can be asked for and not found. The
// listing test expects these names in this order, so a key or section added here changes the lists
// and lengths there.
const char kSettings[] =
    "; written by hand\n"
    "stray=before any section\n"
    "[Settings]\n"
    "BaseFileName=Image\n"
    "  Spaced Key   =   padded value   \n"
    "Quoted=\"  inside quotes  \"\n"
    "Single='single'\n"
    "Mismatched=\"open'\n"
    "LoneQuote=\"\n"
    "Empty=\n"
    "EmptyQuotes=\"\"\n"
    "Equation=a=b=c\n"
    "Color Matrix=3\n"
    "Dup=first\n"
    "Dup=second\n"
    "NoEquals\n"
    ";Commented=1\n"
    "[ Files ]\n"
    "0=Settings 0\n"
    "Default=Settings 0\n"
    "[settings]\n"
    "Later=only in the second section of that name\n";

// size is the buffer in characters, the NUL counted in. The length returned needs no field, as it
// has to be the strlen of expected.
struct ReadCase {
  const char* what;
  const char* app;
  const char* key;
  const char* def;
  DWORD size;
  const char* expected;
  DWORD lastError;
};

TEST(Profile, ReadsValuesWithWindowsRules) {
  TempDir dir;
  std::string file = dir.File("set.ini");
  WriteFile(file, kSettings);
  // Where a text is cut, the NUL takes one place: size 4 leaves "Ima" of "Image" and returns 3.
  // The cut also decides the error code, for a default cut to "de" reports ERROR_MORE_DATA
  // although its key is missing. One matching outer pair of quotes is removed after the blanks
  // around it, so blanks inside the quotes stay.
  const ReadCase cases[] = {
      {"plain value", "Settings", "BaseFileName", "def", 256, "Image", ERROR_SUCCESS},
      {"names without regard to case", "SETTINGS", "basefilename", "def", 256, "Image", ERROR_SUCCESS},
      {"blanks around key and value", "Settings", "Spaced Key", "def", 256, "padded value", ERROR_SUCCESS},
      {"blanks around the asked name", "Settings", "  Spaced Key ", "def", 256, "padded value", ERROR_SUCCESS},
      {"double quotes removed", "Settings", "Quoted", "def", 256, "  inside quotes  ", ERROR_SUCCESS},
      {"single quotes removed", "Settings", "Single", "def", 256, "single", ERROR_SUCCESS},
      {"quotes that do not match stay", "Settings", "Mismatched", "def", 256, "\"open'", ERROR_SUCCESS},
      {"a lone quote stays", "Settings", "LoneQuote", "def", 256, "\"", ERROR_SUCCESS},
      {"empty value is empty, not the default", "Settings", "Empty", "def", 256, "", ERROR_SUCCESS},
      {"empty quotes", "Settings", "EmptyQuotes", "def", 256, "", ERROR_SUCCESS},
      {"value holding '='", "Settings", "Equation", "def", 256, "a=b=c", ERROR_SUCCESS},
      {"key with a blank", "Settings", "Color Matrix", "def", 256, "3", ERROR_SUCCESS},
      {"first of two keys", "Settings", "Dup", "def", 256, "first", ERROR_SUCCESS},
      {"line without '=' is a key without value", "Settings", "NoEquals", "def", 256, "", ERROR_SUCCESS},
      {"digit key, section name with blanks", "Files", "0", "def", 256, "Settings 0", ERROR_SUCCESS},
      {"cut to size-1", "Settings", "BaseFileName", "def", 4, "Ima", ERROR_MORE_DATA},
      {"size 1 gives the empty text", "Settings", "BaseFileName", "def", 1, "", ERROR_MORE_DATA},
      {"missing key", "Settings", "Nothing", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"key of another section", "Files", "BaseFileName", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"missing section", "Nowhere", "BaseFileName", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"only the first section of a name counts", "Settings", "Later", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"nothing before the first section", "Settings", "stray", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"a comment is no key", "Settings", ";Commented", "def", 256, "def", ERROR_FILE_NOT_FOUND},
      {"null default", "Settings", "Nothing", nullptr, 256, "", ERROR_FILE_NOT_FOUND},
      {"default loses trailing blanks", "Settings", "Nothing", " def  ", 256, " def", ERROR_FILE_NOT_FOUND},
      {"default cut to size-1", "Settings", "Nothing", "default", 3, "de", ERROR_MORE_DATA},
  };
  // Names compare alike in every locale ("SETTINGS" is "Settings" in a Turkish session too).
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) {
      // No case expects 12345, so ERROR_SUCCESS afterwards shows that a successful read sets the
      // code too and does not just leave it.
      SetLastError(12345);
      DWORD n = 0;
      EXPECT_EQ(Read(c.app, c.key, c.def, file, c.size, &n), c.expected) << c.what;
      EXPECT_EQ(n, std::strlen(c.expected)) << c.what;
      EXPECT_EQ(GetLastError(), c.lastError) << c.what;
    }
  });
}

TEST(Profile, MissingFileGivesDefaults) {
  TempDir dir;
  std::string file = dir.File("none.ini");
  EXPECT_EQ(Read("Settings", "Key", "fallback", file), "fallback");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Settings", "Key", -17, file.c_str())), -17);
  EXPECT_FALSE(testsupport::FileExists(file));
}

TEST(Profile, ReadsIntegers) {
  TempDir dir;
  std::string file = dir.File("n.ini");
  WriteFile(file,
            "[N]\nplain=42\nnegative=-7\nplus=+5\npadded=   13   \nquoted=\"14\"\ntext=abc\nleading=12abc\n"
            "sign=-\nempty=\nhex=0x10\nbig=4294967295\n");
  // Digits are read up to the first character that is none: 12abc gives 12, and 0x10 gives 0
  // because the x stops it. Text without a leading number gives 0 and not the default, which is
  // kept for an empty value or a missing key. 4294967295 does not fit INT and comes out as -1, the
  // same 32 bits.
  struct Case {
    const char* key;
    INT def;
    INT expected;
  } cases[] = {
      {"plain", 9, 42},   {"negative", 9, -7}, {"plus", 9, 5},  {"padded", 9, 13},   {"quoted", 9, 14}, {"text", 9, 0},
      {"leading", 9, 12}, {"sign", 9, 0},      {"empty", 9, 9}, {"missing", -1, -1}, {"hex", 9, 0},     {"big", 9, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("n", c.key, c.def, file.c_str())), c.expected) << c.key;
}

TEST(Profile, ReadsCrlfAndByteOrderMark) {
  TempDir dir;
  std::string file = dir.File("win.ini");
  // The mark stands before the first bracket, so unless it is skipped [First] is not seen as a
  // header. The CR belongs to the line end and must not stay on the values.
  WriteFile(file, "\xEF\xBB\xBF[First]\r\nKey=one\r\nNum = 7 \r\n\r\n[Second]\r\nKey=\"two\"\r\n");
  EXPECT_EQ(Read("First", "Key", "", file), "one");
  EXPECT_EQ(GetPrivateProfileIntA("First", "Num", 0, file.c_str()), 7u);
  EXPECT_EQ(Read("Second", "Key", "", file), "two");
  DWORD n;
  EXPECT_EQ(Read(nullptr, nullptr, "", file, 256, &n), std::string("First\0Second\0", 13));
}

TEST(Profile, ListsKeysAndSections) {
  TempDir dir;
  std::string file = dir.File("set.ini");
  WriteFile(file, kSettings);
  // Asking for settings takes the keys of the first section of that name, so Later is not among
  // them. A key that stands twice is listed twice, one without '=' is listed as well, and the
  // commented line is not.
  const std::string keys = List({"BaseFileName", "Spaced Key", "Quoted", "Single", "Mismatched", "LoneQuote", "Empty",
                                 "EmptyQuotes", "Equation", "Color Matrix", "Dup", "Dup", "NoEquals"});
  DWORD n;
  std::vector<char> buf(300, 'x');
  n = GetPrivateProfileStringA("settings", nullptr, "def", buf.data(), 300, file.c_str());
  EXPECT_EQ(n, keys.size());
  EXPECT_EQ(std::string(buf.data(), n + 1), keys + '\0');

  n = GetPrivateProfileStringA(nullptr, "ignored", "def", buf.data(), 300, file.c_str());
  const std::string sections = List({"Settings", "Files", "settings"});
  EXPECT_EQ(n, sections.size());
  EXPECT_EQ(std::string(buf.data(), n + 1), sections + '\0');

  // Exactly fitting, then one short: the last name is cut and followed by two NULs, size-2 returned.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf.data(), 25, file.c_str());
  // The three names take 9 + 6 + 9 = 24 characters with their NULs, and the NUL that ends the list
  // makes 25.
  EXPECT_EQ(n, 24u);
  // Filled again so that nothing of the last list can pass for this one. At size 24 the names may
  // use 22 characters, which leaves 7 for the third, "setting"; the 'x' compared at index 24 shows
  // that nothing is written past the size.
  std::fill(buf.begin(), buf.end(), 'x');
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf.data(), 24, file.c_str());
  EXPECT_EQ(n, 22u);
  EXPECT_EQ(std::string(buf.data(), 25), std::string("Settings\0Files\0setting\0\0x", 25));
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf.data(), 10, file.c_str());
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buf.data(), 10), std::string("Settings\0\0", 10));

  // A missing section or file lists nothing.
  n = GetPrivateProfileStringA("Nowhere", nullptr, "def", buf.data(), 300, file.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], '\0');
  n = GetPrivateProfileStringA(nullptr, nullptr, "def", buf.data(), 300, dir.File("none.ini").c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], '\0');
}

// Entries and sections without a name ("=value", "[]") are read by their empty name and kept by
// writes elsewhere (names were once compared through a null pointer, which the sanitizers stop).
TEST(Profile, EntriesAndSectionsWithoutAName) {
  TempDir dir;
  const std::string file = dir.File("empty names.ini");
  const std::string text = "[S]\n=no name\n  = blank name\nA=1\n[]\nB=2\n";
  WriteFile(file, text);
  char buf[64];
  EXPECT_EQ(GetPrivateProfileStringA("S", "A", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_STREQ(buf, "1");
  // Both entries before A have an empty name, and the first of them wins, as with Dup in
  // kSettings: "no name" is 7 characters.
  EXPECT_EQ(GetPrivateProfileStringA("S", "", "", buf, sizeof buf, file.c_str()), 7u);
  EXPECT_STREQ(buf, "no name");
  EXPECT_EQ(GetPrivateProfileStringA("", "B", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_STREQ(buf, "2");
  EXPECT_EQ(GetPrivateProfileStringA("", "", "none", buf, sizeof buf, file.c_str()), 4u);
  EXPECT_STREQ(buf, "none");
  // C lands after A and before [], which shows that [] starts a section of its own.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "C", "3", file.c_str()));
  EXPECT_EQ(ReadFile(file), "[S]\n=no name\n  = blank name\nA=1\nC=3\n[]\nB=2\n");
}

// A last line that ends in a CR alone: the CR ends the line, and a key added after it leaves the
// line's entry as it was read.
TEST(Profile, LastLineEndingInACrAlone) {
  TempDir dir;
  const std::string file = dir.File("cr.ini");
  WriteFile(file, "[S]\nA=1\nLast=2\r");
  char buf[16];
  EXPECT_EQ(GetPrivateProfileStringA("S", "Last", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_STREQ(buf, "2");
  // The new section needs the last line ended first: the CR gets an LF and the two are read as one
  // line end, so the value stays 2. Then come the blank line and [T], with the LF that the file's
  // other lines use.
  ASSERT_TRUE(WritePrivateProfileStringA("T", "B", "3", file.c_str()));
  EXPECT_EQ(GetPrivateProfileStringA("S", "Last", "", buf, sizeof buf, file.c_str()), 1u);
  EXPECT_STREQ(buf, "2");
  EXPECT_EQ(ReadFile(file), "[S]\nA=1\nLast=2\r\n\n[T]\nB=3\n");  // its CR gets its LF
  // A last line ending in two CRs: the first stays in the line, which keeps its value.
  WriteFile(file, "[S]\nLast=2\r\r");
  // Only the last CR counts as the line end, so the value is "2" and a CR, 2 characters. The LF
  // added by the next write joins that last CR, and the value does not change.
  EXPECT_EQ(GetPrivateProfileStringA("S", "Last", "", buf, sizeof buf, file.c_str()), 2u);
  EXPECT_STREQ(buf, "2\r");
  ASSERT_TRUE(WritePrivateProfileStringA("T", "B", "3", file.c_str()));
  EXPECT_EQ(GetPrivateProfileStringA("S", "Last", "", buf, sizeof buf, file.c_str()), 2u);
  EXPECT_STREQ(buf, "2\r");
  // Written back without an addition, the file keeps its CR.
  WriteFile(file, "[S]\nA=1\r");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "A", "4", file.c_str()));
  EXPECT_EQ(ReadFile(file), "[S]\nA=4\r");
}

// before and after are the whole bytes of the file. A null key or value is part of the call under
// test and asks for a deletion.
struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: no file
  const char* app;
  const char* key;
  const char* value;
  std::optional<std::string> after;  // nullopt: still no file
};

TEST(Profile, WritesKeepTheRestOfTheFile) {
  const std::string file = "; settings of the lab\n[S]\nA=1\n; about B\nB=2\n\n[T]\nC=3\n";
  // An entry that changes is written anew as key=value with the key's spelling from the file, so
  // blanks around the old one go: "  Key = 1" becomes "Key=2". If the value is the same, the line
  // is left as it is. A value goes in quotes when reading it plain would lose something at its
  // ends: a blank, a CR or a matching pair of quotes. A new line takes the file's own line end,
  // and a new section is set off by a blank line unless it starts the file.
  const WriteCase cases[] = {
      {"creates file, section and key", std::nullopt, "S", "K", "V", "[S]\nK=V\n"},
      {"replaces in place", file, "S", "B", "5", "; settings of the lab\n[S]\nA=1\n; about B\nB=5\n\n[T]\nC=3\n"},
      {"keeps the key's spelling", "[Sec]\n  Key = 1\n", "SEC", "KEY", "2", "[Sec]\nKey=2\n"},
      {"I and i are one letter", "[ControlPanel]\nShutterSpeedIdx=3\n", "CONTROLPANEL", "shutterspeedidx", "4",
       "[ControlPanel]\nShutterSpeedIdx=4\n"},
      {"same value: untouched", "[S]\n  A =  1 \n", "S", "A", "1", "[S]\n  A =  1 \n"},
      {"adds after the section's last key", file, "S", "New Key", "x y",
       "; settings of the lab\n[S]\nA=1\n; about B\nB=2\nNew Key=x y\n\n[T]\nC=3\n"},
      {"digit key into an empty section", "[Files]\n[Other]\nX=1\n", "Files", "0", "Settings 0",
       "[Files]\n0=Settings 0\n[Other]\nX=1\n"},
      {"new section at the end", file, "U", "D", "4", file + "\n[U]\nD=4\n"},
      {"file without a last line end", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
      {"CRLF kept", "[S]\r\nA=1\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
      {"CRLF for a new section", "[S]\r\nA=1\r\n", "T", "B", "2", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", "9", "\xEF\xBB\xBF[S]\nA=9\n"},
      {"empty value", "[S]\nA=1\n", "S", "A", "", "[S]\nA=\n"},
      {"blanks at a value's ends: in quotes", std::nullopt, "S", "K", " padded\t", "[S]\nK=\" padded\t\"\n"},
      {"a value in quotes of its own: in quotes again", std::nullopt, "S", "K", "'x'", "[S]\nK=\"'x'\"\n"},
      {"a CR at a value's end: in quotes", std::nullopt, "S", "K", "a\r", "[S]\nK=\"a\r\"\n"},
      {"quotes inside a value: plain", std::nullopt, "S", "K", "say \"hi\" 'now", "[S]\nK=say \"hi\" 'now\n"},
      {"NULL value deletes the key", file, "S", "B", nullptr,
       "; settings of the lab\n[S]\nA=1\n; about B\n\n[T]\nC=3\n"},
      {"deleting a missing key", file, "S", "Z", nullptr, file},
      {"NULL key deletes the section", file, "s", nullptr, nullptr, "; settings of the lab\n[T]\nC=3\n"},
      {"NULL key deletes every section of the name", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", "A", nullptr, "ignored",
       "[B]\ny=2\n"},
      {"deleting from a missing file creates none", std::nullopt, "S", "K", nullptr, std::nullopt},
      {"deleting a section of a missing file creates none", std::nullopt, "S", nullptr, nullptr, std::nullopt},
  };
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) {
      TempDir dir;
      std::string path = dir.File("w.ini");
      if (c.before) WriteFile(path, *c.before);
      SetLastError(12345);
      EXPECT_EQ(WritePrivateProfileStringA(c.app, c.key, c.value, path.c_str()), TRUE) << c.what;
      EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << c.what;
      if (c.after)
        EXPECT_EQ(ReadFile(path), *c.after) << c.what;
      else
        EXPECT_FALSE(testsupport::FileExists(path)) << c.what;
      // Nothing but the file itself is left in the folder: no lock or temporary files.
      EXPECT_EQ(FolderEntries(dir.path()), c.after ? std::vector<std::string>{"w.ini"} : std::vector<std::string>{})
          << c.what;
    }
  });
}

TEST(Profile, WriteThenReadBack) {
  TempDir dir;
  std::string file = dir.File("rt.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("ControlPanel", "ExternalAppPath", "/usr/bin/gimp", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "MicronMarkerIndex", "-1", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "MicronMarkerLabel", "10 \xC2\xB5m", file.c_str()));
  EXPECT_EQ(Read("ControlPanel", "ExternalAppPath", "", file), "/usr/bin/gimp");
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Settings", "MicronMarkerIndex", 5, file.c_str())), -1);
  EXPECT_EQ(Read("Settings", "MicronMarkerLabel", "", file), "10 \xC2\xB5m");
  // Windows-style separators name the same file.
  std::string windowsPath = file;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  EXPECT_EQ(Read("Settings", "MicronMarkerLabel", "", windowsPath), "10 \xC2\xB5m");
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Other", "1", windowsPath.c_str()));
  EXPECT_EQ(Read("Settings", "Other", "", file), "1");
}

// Whatever a value holds at its ends (blanks, quotes, a carriage return) it reads back as it was
// written; as does a text cut to a buffer that ends in a blank, written again.
TEST(Profile, ValuesReadBackAsWritten) {
  TempDir dir;
  const std::string file = dir.File("values.ini");
  // Reading strips blanks at the ends and one matching pair of quotes, so such values are stored
  // inside an extra pair: 'single' goes into the file as "'single'" and only the outer pair is
  // lost again. All values go to the same key, so each write also replaces the one before.
  for (const char* value : {" leading", "trailing ", "\ttab\t", "  ", "'single'", "\"double\"", "\"", "''", "\"\"",
                            "\" both ends \"", "cr\r", "in\rside", "plain value", ""}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", value, file.c_str()));
    EXPECT_EQ(Read("S", "K", "def", file), value);
  }
  ASSERT_TRUE(WritePrivateProfileStringA("S", "Long", "abcdef ghij", file.c_str()));
  // Size 8 leaves 7 characters and the NUL, which cuts right behind the blank. Written back
  // without quotes, the blank would be gone on the next read.
  const std::string cut = Read("S", "Long", "", file, 8);
  ASSERT_EQ(cut, "abcdef ");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "Long", cut.c_str(), file.c_str()));
  EXPECT_EQ(Read("S", "Long", "", file), "abcdef ");
}

// The parser in memory is the one the file functions use: the same answers on the same text, the
// text itself back byte for byte, and one replacement of the file for any number of changes.
TEST(Profile, TextInMemoryAnswersAsTheFile) {
  TempDir dir;
  const std::string file = dir.File("s.ini");
  // Besides the shared text: one with a byte-order mark, mixed line ends and a CR at the end, one
  // of broken lines, and one without a byte. Contents has to return each unchanged, so the parser
  // may not tidy what it cannot use.
  for (const std::string& text : {std::string(kSettings), std::string("\xEF\xBB\xBF[A]\r\nx = 1\r\n\r\n[B]\ny\r"),
                                  std::string("no section\n=\n[\n"), std::string()}) {
    WriteFile(file, text);
    const winplat::ProfileText ini(text);
    EXPECT_EQ(ini.Contents(), text);
    for (const char* section : {"Settings", "Files", "A", "B", "settings", "None", static_cast<const char*>(nullptr)}) {
      for (const char* key :
           {"BaseFileName", "Spaced Key", "Quoted", "Dup", "0", "x", "Missing", static_cast<const char*>(nullptr)}) {
        // The two buffers start with different letters, so equal results cannot come from buffers
        // that neither call wrote. 64 is too small for the list of keys in [Settings], so the cut
        // of a list is compared as well.
        std::vector<char> fromFile(64, 'x'), fromText(64, 'y');
        const DWORD a = GetPrivateProfileStringA(section, key, "def", fromFile.data(), 64, file.c_str());
        // Saved at once, as GetString sets the same error code.
        const DWORD errFile = GetLastError();
        const DWORD b = ini.GetString(section, key, "def", fromText.data(), 64);
        EXPECT_EQ(GetLastError(), errFile);
        ASSERT_EQ(a, b);
        EXPECT_EQ(std::string(fromFile.data(), a), std::string(fromText.data(), b));
        if (section && key) {
          EXPECT_EQ(GetPrivateProfileIntA(section, key, 7, file.c_str()), ini.GetInt(section, key, 7));
        }
      }
    }
  }
  // Many changes, one replacement: the file is written once, as a whole.
  WriteFile(file, "; kept\n[S]\nA=1\n");
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  // EditProfile hands the file's text to the callback and writes the result once the callback is
  // done; 0 means success. Write returns true only if it changed the text, so the second C=3 gives
  // false, and so does a null section.
  ASSERT_EQ(winplat::EditProfile(file,
                                 [](winplat::ProfileText& ini) {
                                   EXPECT_TRUE(ini.Write("S", "A", "2"));
                                   EXPECT_TRUE(ini.Write("S", "B", " b "));
                                   EXPECT_TRUE(ini.Write("T", "C", "3"));
                                   EXPECT_FALSE(ini.Write("T", "C", "3"));
                                   EXPECT_FALSE(ini.Write(nullptr, "C", "3"));
                                 }),
            0);
  EXPECT_EQ(ReadFile(file), "; kept\n[S]\nA=2\nB=\" b \"\n\n[T]\nC=3\n");
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written into
  // No change, no replacement; and no file for a missing one.
  ASSERT_EQ(winplat::EditProfile(file, [](winplat::ProfileText& ini) { (void)ini.Write("S", "A", "2"); }), 0);
  struct stat unchanged;
  ASSERT_EQ(stat(file.c_str(), &unchanged), 0);
  EXPECT_EQ(unchanged.st_ino, after.st_ino);
  ASSERT_EQ(winplat::EditProfile(dir.File("none.ini"), [](winplat::ProfileText&) {}), 0);
  EXPECT_FALSE(testsupport::FileExists(dir.File("none.ini")));
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"s.ini"});
}

TEST(Profile, NoCachingBetweenCalls) {
  TempDir dir;
  std::string file = dir.File("c.ini");
  WriteFile(file, "[S]\nA=1\n");
  EXPECT_EQ(Read("S", "A", "", file), "1");
  WriteFile(file, "[S]\nA=2\n");  // another program changes the file
  EXPECT_EQ(Read("S", "A", "", file), "2");
  // The write starts from the file as it is now. Had it used the text of the first read, A would
  // be back at 1.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "B", "3", file.c_str()));
  EXPECT_EQ(ReadFile(file), "[S]\nA=2\nB=3\n");
}

TEST(Profile, WriteNeedsTheFolder) {
  TempDir dir;
  std::string file = dir.File("missing/set.ini");
  SetLastError(0);
  EXPECT_EQ(WritePrivateProfileStringA("S", "A", "1", file.c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(testsupport::FileExists(dir.File("missing")));
  // A file where the folder should be.
  WriteFile(dir.File("plain"), "x");
  // The caller gets the same code here as for a folder that is missing.
  EXPECT_EQ(WritePrivateProfileStringA("S", "A", "1", dir.File("plain/set.ini").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadFile(dir.File("plain")), "x");
}

TEST(Profile, WriteRefusedInAReadOnlyFolder) {
  // Root writes anywhere: the write is tried by a child without root's privileges, which owns the
  // folder and the file (as a user owns their settings folder) but may not write the folder.
  if (!testsupport::ChildSucceeded(testsupport::StartUnprivilegedChild([] { return true; })))
    GTEST_SKIP() << "no unprivileged user can be taken here (a user namespace without it?)";
  TempDir dir;
  std::string file = dir.File("ro.ini");
  WriteFile(file, "[S]\nA=1\n");
  const testsupport::UnprivilegedIds user = testsupport::UnprivilegedUser();
  // 0500 lets the owner list and enter the folder but not add entries. The file's own permissions
  // are not touched: what is refused is the replacement of the file, which needs a new entry in
  // the folder.
  ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
  ASSERT_EQ(chown(file.c_str(), user.uid, user.gid), 0);
  chmod(dir.path().c_str(), 0500);
  const pid_t child = testsupport::StartUnprivilegedChild([&] {
    // The file can be read: the refusal is the folder's, not a path the child cannot reach.
    char value[8] = {};
    if (GetPrivateProfileStringA("S", "A", "", value, sizeof value, file.c_str()) != 1 || value[0] != '1') return false;
    // Checked inside the child, since the last error belongs to the process that made the call.
    return WritePrivateProfileStringA("S", "A", "2", file.c_str()) == FALSE && GetLastError() == ERROR_ACCESS_DENIED;
  });
  EXPECT_TRUE(testsupport::ChildSucceeded(child)) << "the write was not refused as access denied, or uid "
                                                   << user.uid << " cannot read " << file;
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(ReadFile(file), "[S]\nA=1\n");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"ro.ini"});  // no temporary file left
}

TEST(Profile, BadArguments) {
  TempDir dir;
  std::string file = dir.File("a.ini");
  char buf[8];
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", buf, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "K", "V", file.c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WritePrivateProfileStringA("S", "K", "V", nullptr), FALSE);
  // Section, key and value NULL ask Windows to flush its cache, which answers FALSE.
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), FALSE);
  // ERROR_SUCCESS tells this FALSE from the ones above, which are refusals.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(testsupport::FileExists(file));
}

TEST(Profile, ReplacedFileKeepsPermissionsAndLinks) {
  TempDir dir;
  std::string file = dir.File("p.ini");
  WriteFile(file, "[S]\nA=1\n");
  // The write puts a new file in place, which would have a mode of its own unless the old one were
  // carried over.
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "A", "2", file.c_str()));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the usual mode of new files.
  mode_t mask = umask(022);
  std::string fresh = dir.File("fresh.ini");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "A", "1", fresh.c_str()));
  // The mask belongs to the whole process, so it is put back right after the write. New files
  // start from 0666, and 0666 without 022 is 0644.
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Writing through a link changes the file it points to and keeps the link.
  std::string link = dir.File("link.ini");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "B", "3", link.c_str()));
  // lstat looks at the link itself, where stat would follow it. A replacement made at the link's
  // own path would have left a plain file here and the old text in p.ini.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(file), "[S]\nA=2\nB=3\n");
}

// Two processes each write their own keys of one file many times, while a third reads.
TEST(Profile, TwoProcessesLoseNoWrites) {
  TempDir dir;
  std::string file = dir.File("shared.ini");
  WriteFile(file, "; shared\n[Fixed]\nSentinel=here\n");
  // Each writer goes round its 50 keys three times, so the last value of key k is 100 + k, and
  // Count ends at 149.
  constexpr int kWrites = 150;
  auto writer = [&](const char* prefix) {
    for (int i = 0; i < kWrites; ++i) {
      std::string key = prefix + std::to_string(i % 50);
      std::string value = std::to_string(i);
      // Each call reads the file, changes its text and replaces it. Unless the two processes take
      // turns over all three steps, one would put back a text that lacks what the other had just
      // written. The first call puts both writers in one section under different keys, the second
      // gives each a section of its own.
      if (!WritePrivateProfileStringA("Shared", key.c_str(), value.c_str(), file.c_str()) ||
          !WritePrivateProfileStringA(prefix, "Count", value.c_str(), file.c_str()))
        return false;
    }
    return true;
  };
  pid_t a = testsupport::StartChild([&] { return writer("A"); });
  pid_t b = testsupport::StartChild([&] { return writer("B"); });
  // A reader never sees a half-written file.
  int reads = 0, missed = 0;
  std::optional<bool> doneA, doneB;
  while (!doneA || !doneB) {
    if (!doneA) doneA = testsupport::PollChild(a);
    if (!doneB) doneB = testsupport::PollChild(b);
    // A missing or half-written file would give "gone". Misses are counted and not reported one by
    // one, as the loop runs for as long as the writers do.
    if (Read("Fixed", "Sentinel", "gone", file) != "here") ++missed;
    ++reads;
  }
  EXPECT_TRUE(*doneA);
  EXPECT_TRUE(*doneB);
  EXPECT_EQ(missed, 0) << "of " << reads << " reads";
  for (const char* prefix : {"A", "B"}) {
    EXPECT_EQ(GetPrivateProfileIntA(prefix, "Count", -1, file.c_str()), static_cast<UINT>(kWrites - 1)) << prefix;
    for (int k = 0; k < 50; ++k) {
      std::string key = prefix + std::to_string(k);
      EXPECT_EQ(GetPrivateProfileIntA("Shared", key.c_str(), -1, file.c_str()), static_cast<UINT>(kWrites - 50 + k))
          << key;
    }
  }
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"shared.ini"});
}

// Python's INI reader agrees with what we write.
TEST(Profile, WrittenFileIsPlainIni) {
  if (!testsupport::HavePython3()) GTEST_SKIP() << "python3 not installed";
  TempDir dir;
  std::string file = dir.File("plain.ini");
  WriteFile(file, "; comment\n[Settings]\nOld=1\n");
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Color Matrix", "4", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Files", "0", "Settings 0", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("ControlPanel", "SettingsFilename", "/home/lab/Settings 0.ini", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Old", nullptr, file.c_str()));
  // strict makes the parser refuse a section or key that stands twice, optionxform = str keeps the
  // case of the keys, and without interpolation a percent sign is plain text.
  const char* script =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "for s in c.sections():\n"
      "    for k, v in c[s].items(): print(f'{s}|{k}|{v}')\n";
  std::string out, err;
  ASSERT_EQ(testsupport::RunCommand({testsupport::kPython3, "-c", script, file}, &out, &err), 0) << err;
  // Settings was in the file from the start, and the other sections follow in the order they were
  // written. Old is gone, since the null value deleted it.
  EXPECT_EQ(out,
            "Settings|Color Matrix|4\n"
            "Files|0|Settings 0\n"
            "ControlPanel|SettingsFilename|/home/lab/Settings 0.ini\n");
}

}  // namespace
