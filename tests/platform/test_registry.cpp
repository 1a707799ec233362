/*
 * Exercises the Reg* functions against a registry kept in a text file. The base fixture points
 * KMV_REGISTRY at a file in a temporary folder, and its helpers create keys, set values and read
 * them back. The tests compare status codes, returned bytes and often the store file's own text,
 * so the file format is pinned as well as the API. A derived fixture unsets KMV_REGISTRY and names
 * an installation folder, so that machine and user roots go to separate stores. The environment
 * and the installation folder are process-wide state, so the lifetimes of the ScopedEnv objects
 * and fixtures decide which store a call reaches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "paths_internal.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"
#include "winplat/paths.h"
#include "winplat/registry.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Every test has a store of its own.
class Registry : public ::testing::Test {
 protected:
  // Must stay the first member: store_ and env_ are initialized from it in declaration order, and
  // in reverse order the environment is put back before the folder object goes away.
  TempDir dir_;
  // The cfg folder does not exist at first. A test that writes the store by hand before any
  // registry call has to create it.
  std::string store_ = dir_.File("cfg/store.reg");
  ScopedEnv env_{"KMV_REGISTRY", store_};

  // Uses EXPECT_EQ because gtest's ASSERT macros cannot be used in a function that returns a
  // value. After a failure the test runs on, and the key stays null unless the call set it.
  static HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, disposition),
        ERROR_SUCCESS)
        << path;
    return key;
  }
  // The size passed includes the terminating NUL, as REG_SZ data does on Windows: "/home/lab" is
  // stored as 10 bytes. Tests that need other sizes call RegSetValueExA themselves.
  static LSTATUS SetString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  // Stores the value's bytes as they lie in memory. The expectations such as "\1\0\0\0" for 1
  // therefore hold on a little-endian machine.
  static LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // The value's bytes; the type in *type.
  static std::string Query(HKEY key, const char* name, DWORD* type = nullptr, LSTATUS* result = nullptr) {
    // Values over 512 bytes would come back as ERROR_MORE_DATA and so as an empty string. An empty
    // value gives the same string, so a caller that must tell the cases apart passes result.
    BYTE buf[512];
    DWORD size = sizeof buf;
    LSTATUS r = RegQueryValueExA(key, name, nullptr, type, buf, &size);
    if (result) *result = r;
    return r == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
  }
  // Asks for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS, and returns the names in the order
  // of enumeration. Only direct children are listed, not their subkeys.
  static std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      // The size is both input and output: the call replaces the buffer's size with the name's
      // length without the NUL. It must be reset on each round, or a short name would leave too
      // little room for a longer one.
      DWORD size = sizeof name;
      LSTATUS r = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (r == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) return names;
      EXPECT_EQ(r, ERROR_SUCCESS);
      EXPECT_EQ(size, std::strlen(name));
      names.push_back(name);
    }
  }
};

TEST_F(Registry, CreateSetQuery) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Veldmark\\Tintpile\\Settings", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(testsupport::FileExists(store_));  // the store's folder is made as needed

  ASSERT_EQ(SetString(key, "Image Path", "/home/lab/images"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "ImagePreview", 1), ERROR_SUCCESS);
  // Holds a zero byte and a byte above 0x7F, so the data would not survive being treated as a C
  // string or as ASCII text.
  const BYTE blob[] = {0, 1, 0xFF};
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

  DWORD type = 0;
  // The explicit length keeps the final NUL in the expected string: 16 characters and the NUL make
  // 17. Without it the literal would end at 16 and the comparison would fail.
  EXPECT_EQ(Query(key, "Image Path", &type), std::string("/home/lab/images\0", 17));  // the NUL counts
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(key, "imagepreview", &type), std::string("\1\0\0\0", 4));  // names without regard to case
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(Query(key, "Blob", &type), std::string("\0\1\xFF", 3));
  EXPECT_EQ(type, REG_BINARY);

  // Sizes: no buffer gives the size; a short buffer gives ERROR_MORE_DATA and the size needed.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Image Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 17u);
  char small[8] = "xxxxxxx";
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "Image Path", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 17u);
  // Exactly the size needed must be enough: 17 bytes for 17, with no spare byte asked for.
  size = 17;
  char exact[17];
  EXPECT_EQ(RegQueryValueExA(key, "Image Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(exact, "/home/lab/images");
  // A data buffer without a size pointer is refused, since the call cannot know how much it may
  // write.
  EXPECT_EQ(RegQueryValueExA(key, "Image Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), nullptr),
            static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));

  // Replacing keeps one value; missing values and an unset default value are not found.
  ASSERT_EQ(SetDword(key, "ImagePreview", 0), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "ImagePreview"), std::string(4, '\0'));
  LSTATUS r;
  Query(key, "Nothing", nullptr, &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // A null value name stands for the key's default value, which has not been set here. The Ex
  // query reports that as not found, unlike RegQueryValueA, which reads it as empty text.
  Query(key, nullptr, nullptr, &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

  // The disposition still holds REG_CREATED_NEW_KEY from the first call, so the next check also
  // shows that the call writes it when it only opens a key.
  HKEY again = Create(HKEY_CURRENT_USER, "SOFTWARE\\veldmark\\TINTPILE\\settings", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(Query(again, "Image Path"), std::string("/home/lab/images\0", 17));
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Keys and values are found in any spelling of their names, in every locale: in a Turkish session
// "IMAGEPREVIEW" is still "ImagePreview".
TEST_F(Registry, NamesInAnotherCaseInEveryLocale) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Veldmark\\Tintpile");
  ASSERT_EQ(SetDword(key, "ImagePreview", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "Image Path", "/home/lab"), ERROR_SUCCESS);
  // The subkey is needed only to exist, so its handle is closed at once. The loop below lists it
  // and opens it as "SETTINGS".
  RegCloseKey(Create(key, "Settings"));
  RegCloseKey(key);
  // The keys were written before the locale changes, so names stored under one locale are looked
  // up under others. An ASSERT that fails inside the lambda leaves only the lambda; the checks of
  // the file after it still run.
  testsupport::InUserLocales([&] {
    for (const char* path : {"SOFTWARE\\VELDMARK\\TINTPILE", "software\\veldmark\\tintpile"}) {
      SCOPED_TRACE(path);
      DWORD disposition = 0;
      HKEY again = Create(HKEY_CURRENT_USER, path, &disposition);
      EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
      for (const char* name : {"IMAGEPREVIEW", "imagepreview", "ImagePreview"})
        EXPECT_EQ(Query(again, name), std::string("\1\0\0\0", 4)) << name;
      ASSERT_EQ(SetString(again, "IMAGE PATH", "/home/lab"), ERROR_SUCCESS);  // the same value, not a second
      EXPECT_EQ(Subkeys(again), std::vector<std::string>{"Settings"});
      HKEY sub = nullptr;
      EXPECT_EQ(RegOpenKeyExA(again, "SETTINGS", 0, KEY_READ, &sub), ERROR_SUCCESS);
      RegCloseKey(sub);
      RegCloseKey(again);
    }
  });
  // One value of that name, spelt as first written.
  const std::string text = ReadFile(store_);
  // Both searches are needed: the first shows that the original spelling is still there, the
  // second that writing through "IMAGE PATH" neither renamed the value nor added another.
  EXPECT_NE(text.find("\"Image Path\""), std::string::npos) << text;
  EXPECT_EQ(text.find("IMAGE PATH"), std::string::npos) << text;
}

// Compares the whole file, so any change to the format breaks this test. Parents get sections of
// their own, values stand in the order they were set, the default value is written as @, and 42
// becomes eight hex digits, 0000002a.
TEST_F(Registry, PersistsAsReadableText) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Veldmark\\Common");
  ASSERT_EQ(SetString(key, "CommonFilesDir", "/opt/kmv/common"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, nullptr, "default"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "Count", 42), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ReadFile(store_),
            "; KMV registry store, format 1\n"
            "\n[HKEY_LOCAL_MACHINE\\Software]\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\Veldmark]\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\Veldmark\\Common]\n"
            "\"CommonFilesDir\"=sz:\"/opt/kmv/common\"\n"
            "@=sz:\"default\"\n"
            "\"Count\"=dword:0000002a\n");

  // A store written by hand (CRLF, comments, parents left out, names in another case) is read.
  WriteFile(store_,
            "; by hand\r\n[hkey_current_user\\Software\\Lab\\Deep]\r\n\"Name\"=sz:\"a \\\"b\\\" \\\\ c\\x0a\"\r\n"
            "\"Mask\"=hex:0f,f0\r\n\"Multi\"=hex(7):61,00,00\r\n");
  // The file has a section for Lab\Deep only. Opening Lab shows that a section brings its parents
  // into being.
  HKEY lab;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\lab", 0, KEY_READ, &lab), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(lab), std::vector<std::string>{"Deep"});
  HKEY deep;
  ASSERT_EQ(RegOpenKeyExA(lab, "deep", 0, KEY_READ, &deep), ERROR_SUCCESS);
  DWORD type;
  EXPECT_EQ(Query(deep, "name", &type), std::string("a \"b\" \\ c\n", 11));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(deep, "Mask", &type), "\x0f\xf0");
  EXPECT_EQ(type, REG_BINARY);
  // The number in hex(7) is the value's type and the bytes are taken as they stand. No NUL is
  // added as it is for sz, so 61,00,00 stays three bytes.
  EXPECT_EQ(Query(deep, "Multi", &type), std::string("a\0\0", 3));
  EXPECT_EQ(type, 7u);
  RegCloseKey(deep);
  RegCloseKey(lab);
}

TEST_F(Registry, OddNamesAndDataSurviveTheStore) {
  // Has characters that could be mistaken for the file's own syntax, such as the brackets of a
  // section and the semicolon of a comment, as well as a percent sign and two bytes of UTF-8.
  const std::string keyName = "100% [odd] key;\xC2\xB5m";
  HKEY key = Create(HKEY_CURRENT_USER, ("Software\\" + keyName).c_str());
  const std::string text = "quote \" backslash \\ newline \n tab \t end \xC2\xB5";
  // A backslash separates keys in a path but is an ordinary character in a value name, so this
  // name has to be escaped in the file, not split.
  ASSERT_EQ(SetString(key, "na\"me\\\n", text), ERROR_SUCCESS);
  // Data that the text forms cannot hold exactly: kept byte for byte.
  ASSERT_EQ(RegSetValueExA(key, "unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  // Four bytes are a, NUL, b and the literal's own final NUL. A reader that stopped at the first
  // NUL would return one character.
  ASSERT_EQ(RegSetValueExA(key, "embedded", 0, REG_SZ, reinterpret_cast<const BYTE*>("a\0b"), 4), ERROR_SUCCESS);
  // Two bytes under a type that normally has four. The type and the length must both come back
  // unchanged, not padded to a full DWORD.
  ASSERT_EQ(RegSetValueExA(key, "short", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\2"), 2), ERROR_SUCCESS);
  // Null data is allowed when the size is 0. With a size of 4, the Errors test expects
  // ERROR_NOACCESS.
  ASSERT_EQ(RegSetValueExA(key, "empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  const std::string expandable = "%HOME%/x";
  // The size 9 is the 8 characters of "%HOME%/x" and the NUL, so it has to change with the text.
  // The variable is stored and read back unexpanded.
  ASSERT_EQ(RegSetValueExA(key, "exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable.c_str()), 9),
            ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY software;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(software), std::vector<std::string>{keyName});
  ASSERT_EQ(RegOpenKeyExA(software, keyName.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type;
  EXPECT_EQ(Query(key, "NA\"ME\\\n", &type), text + '\0');
  EXPECT_EQ(Query(key, "unterminated", &type), "abc");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(key, "embedded"), std::string("a\0b\0", 4));
  EXPECT_EQ(Query(key, "short", &type), "\1\2");
  EXPECT_EQ(type, REG_DWORD);
  LSTATUS r;
  // An empty string alone would prove nothing, because Query returns it on failure too. The status
  // shows that the value exists with no data.
  EXPECT_EQ(Query(key, "empty", &type, &r), "");
  EXPECT_EQ(r, ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "exp", &type), expandable + '\0');
  EXPECT_EQ(type, REG_EXPAND_SZ);
  RegCloseKey(key);
  RegCloseKey(software);
  // The store is line-based text: no raw control characters in it.
  std::string file = ReadFile(store_);
  // The text set above contains a tab and the "embedded" value contains a NUL, so both characters
  // would be found here if they were written unescaped.
  EXPECT_EQ(file.find('\t'), std::string::npos);
  EXPECT_EQ(file.find(std::string(1, '\0')), std::string::npos);
}

// What a COM server's registration does, and what activation reads.
TEST_F(Registry, DefaultValuesOfSubkeys) {
  const char* clsid = "CLSID\\{40071B80-BF33-11D1-BF71-00104B291C47}";
  HKEY key = Create(HKEY_CLASSES_ROOT, clsid);
  ASSERT_EQ(SetString(key, nullptr, "Veldmark OptocamIO Class"), ERROR_SUCCESS);
  // RegSetValueA creates the subkey if needed and sets its default value. The length passed is 0,
  // yet the whole text is stored: the query below reads it back in full.
  ASSERT_EQ(RegSetValueA(key, "InprocServer32", REG_SZ, "/opt/kmv/zr_RodEZ.so", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueA(key, "ProgID", REG_SZ, "Veldmark.OptocamIO.1", 5), ERROR_SUCCESS);  // cbData ignored
  RegCloseKey(key);

  char buf[MAX_PATH];
  // RegQueryValueA takes a signed LONG for the size, not a DWORD. As with the Ex call, the result
  // counts the NUL: 20 characters give 21.
  LONG size = sizeof buf;
  std::string inproc = std::string(clsid) + "\\InprocServer32";
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, inproc.c_str(), buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "/opt/kmv/zr_RodEZ.so");
  EXPECT_EQ(size, 21);
  // The size is overwritten by each call, so it is set again before the next one. Here 4 is too
  // little for 21 bytes, and the call answers with the size needed.
  size = 4;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, inproc.c_str(), buf, &size), static_cast<LSTATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 21);
  // Without a buffer the call succeeds and returns just the size, even though the size passed in
  // is 0.
  size = 0;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 21);

  // A key without a default value reads as the empty text; a missing key is not found.
  HKEY bare = Create(HKEY_CLASSES_ROOT, "Bare");
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueA(bare, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(size, 1);
  // After the query above, size is 1, which is too small for a DWORD. The expected
  // ERROR_INVALID_DATA therefore also shows that a value that is not text is reported as such
  // before its length matters.
  EXPECT_EQ(SetDword(bare, nullptr, 7), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueA(bare, "", buf, &size), static_cast<LSTATUS>(ERROR_INVALID_DATA));
  RegCloseKey(bare);
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{missing}", buf, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "X", REG_DWORD, "1", 2), static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
}

TEST_F(Registry, EnumeratesSubkeysInNameOrder) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Enum");
  // Created out of order, so the sorted result cannot come from the order of creation.
  // "c\\grandchild" makes two levels, of which only c belongs in the list.
  for (const char* name : {"b", "A", "c\\grandchild", "a2"}) RegCloseKey(Create(key, name));
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "a2", "b", "c"}));

  char name[8];
  DWORD size = 1;  // no room for the NUL
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  // The class buffer starts as "x" so that the check can tell an empty class that was written from
  // a buffer left untouched.
  char cls[8] = "x";
  DWORD clsSize = sizeof cls;
  FILETIME ft{1, 1};
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, cls, &clsSize, &ft), ERROR_SUCCESS);
  EXPECT_STREQ(name, "a2");
  EXPECT_EQ(clsSize, 0u);
  EXPECT_STREQ(cls, "");
  // RegEnumKeyA takes the buffer size by value, so nothing needs resetting between these calls.
  // With four subkeys, index 3 is the last and index 4 ends the enumeration.
  EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "c");
  EXPECT_EQ(RegEnumKeyA(key, 4, name, sizeof name), static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 1), static_cast<LSTATUS>(ERROR_MORE_DATA));

  // The three roots are separate trees.
  HKEY root;
  // A null subkey on a root opens the root itself. The keys made above are all below
  // HKEY_CURRENT_USER, so this tree must be empty.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_TRUE(Subkeys(root).empty());
  RegCloseKey(root);
  EXPECT_EQ(Subkeys(HKEY_CURRENT_USER), std::vector<std::string>{"Software"});
  RegCloseKey(key);
}

TEST_F(Registry, DeletesKeysValuesAndTrees) {
  HKEY top = Create(HKEY_CLASSES_ROOT, "Veldmark.OptocamIO");
  RegCloseKey(Create(top, "CLSID"));
  RegCloseKey(Create(top, "CurVer\\Deeper\\Deepest"));
  ASSERT_EQ(SetString(top, "v", "1"), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyA(top, "CurVer"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));  // it has subkeys
  // The path may lead several levels down, and only its last key is deleted. CurVer and
  // CurVer\Deeper remain until the tree is deleted below.
  EXPECT_EQ(RegDeleteKeyA(top, "CurVer\\Deeper\\Deepest"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(top, "CurVer\\Deeper\\Deepest"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyA(top, nullptr), static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));

  // Deleting ignores case too: "V" removes the value set as "v", and the second attempt then finds
  // nothing.
  EXPECT_EQ(RegDeleteValueA(top, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(top, "v"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

  // A tree with NULL: the key's contents go, the key stays.
  ASSERT_EQ(SetString(top, "w", "2"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(top, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Subkeys(top).empty());
  LSTATUS r;
  Query(top, "w", nullptr, &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

  RegCloseKey(Create(top, "A\\B\\C"));
  // This sibling's name begins with the whole name of the tree deleted next. It must survive,
  // which shows that keys are matched by whole names and not by leading text.
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "Veldmark.OptocamIO.1\\CLSID"));
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "veldmark.optocamio"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Veldmark.OptocamIO"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT), std::vector<std::string>{"Veldmark.OptocamIO.1"});

  // The handle of a deleted key.
  EXPECT_EQ(SetString(top, "x", "1"), static_cast<LSTATUS>(ERROR_KEY_DELETED));
  Query(top, "x", nullptr, &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_KEY_DELETED));
  RegCloseKey(top);
}

TEST_F(Registry, Errors) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(testsupport::FileExists(store_));  // reads create no store

  // Handles that are not open.
  int something = 0;
  // The address of a local variable is a pointer that no registry call has returned, so it stands
  // for a handle that was never opened.
  HKEY bogus = reinterpret_cast<HKEY>(&something);
  EXPECT_EQ(RegOpenKeyExA(bogus, "x", 0, KEY_READ, &key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(bogus), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u))),
            static_cast<LSTATUS>(ERROR_INVALID_HANDLE));  // HKEY_USERS is not kept
  // The key itself outlives its handle: the checks of rights below open it again by name.
  HKEY closed = Create(HKEY_CURRENT_USER, "Software\\Closed");
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(closed, "x", 1), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // the roots stay open

  // Rights of the handle.
  HKEY readOnly;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Closed", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(readOnly, "x", 1), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  // Creating a subkey needs more than read access on the parent handle, just as setting a value
  // does.
  EXPECT_EQ(RegCreateKeyExA(readOnly, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  RegCloseKey(readOnly);
  HKEY writeOnly;
  // The opposite case: KEY_SET_VALUE alone lets the handle write a value but not read back the one
  // it has just written.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Closed", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(writeOnly, "x", 1), ERROR_SUCCESS);
  LSTATUS r;
  Query(writeOnly, "x", nullptr, &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  RegCloseKey(writeOnly);

  // Bad names.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
  // An empty name between two separators is a bad path, as is the leading separator above. Just
  // one separator at the end is accepted, as checked below.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
  // Windows limits a key name to 255 characters, so 256 is the shortest length over the limit.
  std::string longName(256, 'n');
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
  // One trailing separator is allowed.
  HKEY trailing = Create(HKEY_CURRENT_USER, "Software\\Closed\\");
  RegCloseKey(trailing);
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_BINARY, nullptr, 4), static_cast<LSTATUS>(ERROR_NOACCESS));
}

// The plain calls without a subkey return the handle they were given, while RegOpenKeyExA makes a
// new one with rights of its own. The difference matters for closing: a returned handle that
// equals key must not be closed a second time.
TEST_F(Registry, OpenAndCreateWithoutSubkeyGiveTheSameKey) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Same");
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyA(key, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, key);
  EXPECT_EQ(RegCreateKeyA(key, "", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, key);
  HKEY fresh = nullptr;
  EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &fresh), ERROR_SUCCESS);
  EXPECT_NE(fresh, key);
  ASSERT_EQ(SetDword(key, "v", 5), ERROR_SUCCESS);
  // The value was set through key and is read through fresh, so two handles on one key share its
  // data and hold no copies of their own.
  EXPECT_EQ(Query(fresh, "v"), std::string("\5\0\0\0", 4));
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Same\\Child", &created), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software\\same\\child", &same), ERROR_SUCCESS);
  // By now same no longer equals key: it was overwritten with a second handle on Child. The four
  // handles are distinct, so each can be closed once with success.
  for (HKEY h : {key, fresh, created, same}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(Registry, StoreThatCannotBeWritten) {
  // An ordinary file takes the place where the store's folder would have to be, so neither the
  // folder nor the store can be created.
  WriteFile(dir_.File("file"), "x");
  ScopedEnv env("KMV_REGISTRY", dir_.File("file/store.reg"));
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "x", 1), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFile(dir_.File("file")), "x");
}

TEST_F(Registry, DamagedStoreIsReadButNeverRewritten) {
  // No registry call has made the store's folder yet, and the file is written by hand.
  std::filesystem::create_directories(dir_.File("cfg"));
  const std::string damaged =
      "[HKEY_CURRENT_USER\\Software\\Good]\n\"Name\"=sz:\"kept\"\n\"Broken\"=sz:\"no end\n"
      "[HKEY_NOWHERE\\X]\n\"Lost\"=dword:1\n";
  WriteFile(store_, damaged);
  HKEY key;
  // Opened with full access, so that the refusal to write below can come only from the damage and
  // not from the handle's rights.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // The value before the damaged lines is still readable. The broken string and the unknown root
  // spoil writing, not reading.
  EXPECT_EQ(Query(key, "Name"), std::string("kept\0", 5));
  EXPECT_EQ(SetString(key, "Name", "changed"), static_cast<LSTATUS>(ERROR_BADDB));
  EXPECT_EQ(ReadFile(store_), damaged);
  RegCloseKey(key);
}

// A NUL written as such in a key's path is no name: the store is damaged and never rewritten (it
// was read, then written back as %00, which no later read took).
TEST_F(Registry, NulInAKeyPathIsDamage) {
  std::filesystem::create_directories(dir_.File("cfg"));
  const char text[] = "[HKEY_CURRENT_USER\\So\0ft]\n\"A\"=sz:\"a\"\n";
  // The length is given because a string built from the bare pointer would stop at the NUL in the
  // middle. Subtracting 1 drops only the terminator the compiler adds.
  const std::string damaged(text, sizeof text - 1);
  WriteFile(store_, damaged);
  HKEY key = nullptr;
  // The change concerns a key that has nothing to do with the damaged line. Any damage blocks
  // writes to the whole store, since a rewrite would lose what could not be read.
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Other", &key), static_cast<LSTATUS>(ERROR_BADDB));
  EXPECT_EQ(ReadFile(store_), damaged);
}

TEST_F(Registry, TwoStoresThroughTheEnvironment) {
  EXPECT_EQ(std::string(winplat::RegistryStorePath()), store_);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "Store", 1), ERROR_SUCCESS);
  {
    std::string other = dir_.File("other.reg");
    // The store is looked up anew after the variable changes, not fixed at first use, so the same
    // root handle now reaches the other file. When this object's scope ends, the first store is
    // back.
    ScopedEnv env("KMV_REGISTRY", other);
    EXPECT_EQ(std::string(winplat::RegistryStorePath()), other);
    LSTATUS r;
    Query(HKEY_CURRENT_USER, "Store", nullptr, &r);
    EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "Store", 2), ERROR_SUCCESS);
  }
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Store"), std::string("\1\0\0\0", 4));
  {
    ScopedEnv env("KMV_REGISTRY", dir_.File("other.reg"));
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Store"), std::string("\2\0\0\0", 4));
  }
}

TEST_F(Registry, StoreInTheConfigFolder) {
  ScopedEnv noStore("KMV_REGISTRY", std::nullopt);
  {
    ScopedEnv config("XDG_CONFIG_HOME", dir_.File("xdg"));
    EXPECT_EQ(std::string(winplat::RegistryStorePath()), dir_.File("xdg/kmv/registry.reg"));
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "Where", 1), ERROR_SUCCESS);
    EXPECT_TRUE(testsupport::FileExists(dir_.File("xdg/kmv/registry.reg")));
  }
  // Without XDG_CONFIG_HOME the path falls back to .config below HOME. Only the path is checked
  // here; nothing is written there.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", dir_.File("home"));
  EXPECT_EQ(std::string(winplat::RegistryStorePath()), dir_.File("home/.config/kmv/registry.reg"));
}

// Two processes change different values of one store many times; none is lost.
TEST_F(Registry, TwoProcessesLoseNoChanges) {
  constexpr int kWrites = 60;
  // Reports failure through its return value, because a gtest assertion that fails in a child
  // process would not be counted in this one.
  auto writer = [](const char* prefix) {
    HKEY key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, (std::string("Software\\") + prefix).c_str(), &key) != ERROR_SUCCESS)
      return false;
    // Each write changes one value in a file that the other process is changing too. A process
    // that wrote back contents read before the other's change would erase it, and the checks below
    // would miss a value.
    for (int i = 0; i < kWrites; ++i) {
      std::string name = "v" + std::to_string(i);
      if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return false;
    }
    return true;
  };
  pid_t a = testsupport::StartChild([&] { return writer("A"); });
  pid_t b = testsupport::StartChild([&] { return writer("B"); });
  // Both children have to be finished before the store is read, or values still to be written
  // would look lost.
  EXPECT_TRUE(testsupport::ChildSucceeded(a));
  EXPECT_TRUE(testsupport::ChildSucceeded(b));
  for (const char* prefix : {"Software\\A", "Software\\B"}) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, prefix, 0, KEY_READ, &key), ERROR_SUCCESS);
    for (int i = 0; i < kWrites; ++i) {
      // The initial 0 is also the right answer for v0, so for that value it is the status check
      // that proves it was written.
      DWORD v = 0, size = sizeof v;
      EXPECT_EQ(RegQueryValueExA(key, ("v" + std::to_string(i)).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v),
                                 &size),
                ERROR_SUCCESS);
      EXPECT_EQ(v, static_cast<DWORD>(i));
    }
    RegCloseKey(key);
  }
  EXPECT_EQ(Subkeys(HKEY_CURRENT_USER), std::vector<std::string>{"Software"});
}

// Without KMV_REGISTRY: the machine store of an installation (a package's files below inst/ here:
// the installation in inst/usr/lib/kmv, its store in inst/etc/kmv) and the user's store in the
// configuration folder.
class MachineAndUserStores : public Registry {
 protected:
  // The members below are initialized before this body runs, so installation_ is ready to use. The
  // folder is set for the whole process, and so the destructor replaces it for the tests that
  // follow.
  MachineAndUserStores() { winplat::detail::SetInstallationFolder(installation_); }
  ~MachineAndUserStores() override { winplat::detail::SetInstallationFolder(""); }

  std::string installation_ = dir_.File("inst/usr/lib/kmv");
  std::string machineStore_ = dir_.File("inst/etc/kmv/machine.reg");
  std::string userStore_ = dir_.File("xdg/kmv/registry.reg");
  // Overrides the base fixture's env_, which was set first. Derived members are destroyed before
  // those of the base, so the two undo their changes in the right order.
  ScopedEnv noStore_{"KMV_REGISTRY", std::nullopt};
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("xdg")};

  static LSTATUS SetIn(HKEY root, const char* path, const char* name, const std::string& text) {
    HKEY key = Create(root, path);
    LSTATUS r = SetString(key, name, text);
    RegCloseKey(key);
    return r;
  }
  // One status covers both steps: that of the open if it fails, otherwise that of the query. A
  // missing key and a missing value thus both give ERROR_FILE_NOT_FOUND and an empty string.
  static std::string Read(HKEY root, const char* path, const char* name, LSTATUS* result = nullptr) {
    HKEY key = nullptr;
    LSTATUS r = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    std::string data;
    if (r == ERROR_SUCCESS) {
      data = Query(key, name, nullptr, &r);
      RegCloseKey(key);
    }
    if (result) *result = r;
    return data;
  }
};

TEST_F(MachineAndUserStores, RootsLiveInTheirOwnStores) {
  EXPECT_EQ(std::string(winplat::InstallationFolder()), installation_);
  EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_CURRENT_USER)), userStore_);
  EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_LOCAL_MACHINE)), machineStore_);
  EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_CLASSES_ROOT)), machineStore_);
  struct Case {
    HKEY root;
    const char* rootName;
    const std::string* store;
    const std::string* otherStore;
  } cases[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", &machineStore_, &userStore_},
               {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", &machineStore_, &userStore_},
               {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", &userStore_, &machineStore_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rootName);
    // The value is named after its root, so the searches after the loop would catch a misplaced
    // entry by its value name as well as by its section.
    ASSERT_EQ(SetIn(c.root, "Software\\Where", c.rootName, "here"), ERROR_SUCCESS);
    EXPECT_EQ(Read(c.root, "Software\\Where", c.rootName), std::string("here\0", 5));
    EXPECT_NE(ReadFile(*c.store).find(std::string("[") + c.rootName + "\\Software\\Where]"), std::string::npos);
  }
  // Each store holds its own roots only.
  EXPECT_EQ(ReadFile(userStore_).find("HKEY_LOCAL_MACHINE"), std::string::npos);
  EXPECT_EQ(ReadFile(machineStore_).find("HKEY_CURRENT_USER"), std::string::npos);
  // A user's store of an earlier layout may still hold machine keys: they are not seen.
  std::filesystem::create_directories(dir_.File("xdg/kmv"));
  // Replaces the whole user store. The machine roots are looked up only in the machine store, so
  // the old key is not found although the file is well formed.
  WriteFile(userStore_, "[HKEY_LOCAL_MACHINE\\Software\\Old]\n\"x\"=sz:\"old\"\n");
  LSTATUS r;
  Read(HKEY_LOCAL_MACHINE, "Software\\Old", "x", &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

// The installation keeps its machine store in its prefix's configuration folder, /etc for the
// prefix /usr; the build folder (any folder not laid out as an installation) beside its programs.
TEST_F(MachineAndUserStores, MachineStoreInTheConfigurationFolderOfThePrefix) {
  // A folder that ends in lib/kmv is an installation. Those two names are dropped, then a last
  // folder named exactly usr, and etc/kmv/machine.reg is added: /tmp/unpacked/usr/lib/kmv gives
  // /tmp/unpacked/etc/kmv/machine.reg. Only whole names count, so kmv-usr stays in the path and
  // build-lib is not lib, which leaves that folder with a registry folder of its own.
  const struct {
    std::string installation, store;
  } cases[] = {{"/usr/lib/kmv", "/etc/kmv/machine.reg"},
               {"/usr/local/lib/kmv", "/usr/local/etc/kmv/machine.reg"},
               {"/opt/kmv/lib/kmv", "/opt/kmv/etc/kmv/machine.reg"},
               {"/home/lab/kmv-usr/lib/kmv", "/home/lab/kmv-usr/etc/kmv/machine.reg"},
               {"/tmp/unpacked/usr/lib/kmv", "/tmp/unpacked/etc/kmv/machine.reg"},
               {"/lib/kmv", "/etc/kmv/machine.reg"},
               {"/work/kmv/build", "/work/kmv/build/registry/machine.reg"},
               {"/work/kmv/build-lib/kmv", "/work/kmv/build-lib/kmv/registry/machine.reg"}};
  for (const auto& c : cases) {
    winplat::detail::SetInstallationFolder(c.installation);
    EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_LOCAL_MACHINE)), c.store) << c.installation;
    EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_CLASSES_ROOT)), c.store) << c.installation;
  }
}

TEST_F(MachineAndUserStores, TheEnvironmentsStoreHoldsEveryRoot) {
  ScopedEnv one("KMV_REGISTRY", store_);
  // An empty value name means the default value, just as null does elsewhere in these tests.
  ASSERT_EQ(SetIn(HKEY_CLASSES_ROOT, "CLSID", "", "classes"), ERROR_SUCCESS);
  ASSERT_EQ(SetIn(HKEY_CURRENT_USER, "Software", "", "user"), ERROR_SUCCESS);
  EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_LOCAL_MACHINE)), store_);
  EXPECT_EQ(std::string(winplat::RegistryStorePath(HKEY_CURRENT_USER)), store_);
  EXPECT_FALSE(testsupport::FileExists(machineStore_));
  EXPECT_FALSE(testsupport::FileExists(userStore_));
  const std::string text = ReadFile(store_);
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID]"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software]"), std::string::npos);
}

// Paths inside the installation are kept relative to it, so an installation moved as a whole (a
// staged install, a package unpacked elsewhere) finds its files; other texts stay as they are.
TEST_F(MachineAndUserStores, PathsInsideTheInstallationMoveWithIt) {
  struct Case {
    std::string written;
    // Only the beginning of what follows the equals sign, since the search is for a substring. It
    // may stop early where the rest depends on the temporary folder.
    const char* line;       // in the store file
    std::string afterMove;  // read back from the moved installation
  };
  const std::string moved = dir_.File("elsewhere/usr/lib/kmv");
  // The installation folder itself becomes an empty relative text and is read back as the folder
  // without a trailing slash. The folder ending in "-old" shares all the characters of the
  // installation's path but is a different folder, so it is kept in full and does not move.
  const Case cases[] = {
      {installation_ + "/bin/zr_RodEZ.so", "rootsz:\"bin/zr_RodEZ.so\"", moved + "/bin/zr_RodEZ.so"},
      {installation_, "rootsz:\"\"", moved},
      {installation_ + "/common-files", "rootsz:\"common-files\"", moved + "/common-files"},
      // Only whole folder names count; other texts are not paths inside the installation.
      {installation_ + "-old/bin/x.so", "sz:", installation_ + "-old/bin/x.so"},
      {"/usr/lib/other/x.so", "sz:\"/usr/lib/other/x.so\"", "/usr/lib/other/x.so"},
      {"bin/x.so", "sz:\"bin/x.so\"", "bin/x.so"},
      {"Veldmark camera still-image driver", "sz:\"Veldmark", "Veldmark camera still-image driver"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_EQ(SetIn(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", name.c_str(), cases[i].written), ERROR_SUCCESS);
    // Callers see the full text.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", name.c_str()), cases[i].written + '\0');
    EXPECT_NE(ReadFile(machineStore_).find("\"" + name + "\"=" + cases[i].line), std::string::npos) << cases[i].line;
  }
  // An expandable text is kept the same way.
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Expand");
  const std::string expand = installation_ + "/bin";
  ASSERT_EQ(RegSetValueExA(key, "e", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                           static_cast<DWORD>(expand.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(ReadFile(machineStore_).find("\"e\"=rootexpand:\"bin\""), std::string::npos);

  // The package's files unpacked elsewhere: the installation and its store move together.
  std::filesystem::rename(dir_.File("inst"), dir_.File("elsewhere"));
  // The rename took usr and etc along together, so the store is now elsewhere/etc/kmv/machine.reg,
  // which is where it is looked for once the installation is elsewhere/usr/lib/kmv.
  winplat::detail::SetInstallationFolder(moved);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "v" + std::to_string(i);
    // Nothing has been written since the move. The relative texts are joined to the new folder
    // when read, while v3, outside the installation, still gives its old path.
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", name.c_str()), cases[i].afterMove + '\0')
        << cases[i].line;
  }
  DWORD type = 0;
  HKEY moved_key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Expand", 0, KEY_READ, &moved_key), ERROR_SUCCESS);
  // The type is still REG_EXPAND_SZ, so the relative form is invisible to callers in the type as
  // well as in the text.
  EXPECT_EQ(Query(moved_key, "e", &type), moved + "/bin" + '\0');
  EXPECT_EQ(type, REG_EXPAND_SZ);
  RegCloseKey(moved_key);
}

// A path reached through a symbolic link to the installation is kept relative too.
TEST_F(MachineAndUserStores, PathThroughALinkToTheInstallation) {
  // The folders have to exist for the link to lead somewhere. The file zr_RodEZ.so is never
  // created, so a path need not name an existing file to be kept relative.
  std::filesystem::create_directories(installation_ + "/bin");
  std::filesystem::create_directory_symlink(installation_, dir_.File("link"));
  ASSERT_EQ(SetIn(HKEY_CLASSES_ROOT, "CLSID\\{Y}\\InprocServer32", "", dir_.File("link/bin/zr_RodEZ.so")),
            ERROR_SUCCESS);
  EXPECT_NE(ReadFile(machineStore_).find("@=rootsz:\"bin/zr_RodEZ.so\""), std::string::npos);
}

// A store named by KMV_REGISTRY keeps full texts; it reads relative ones against the installation
// when it is the installation's machine store (pointed at by hand), else against the folder above
// its own.
TEST_F(MachineAndUserStores, MachineStoreNamedThroughTheEnvironment) {
  // KMV_REGISTRY is still unset here, so the path is written in the relative form that the rest of
  // the test reads.
  ASSERT_EQ(SetIn(HKEY_CLASSES_ROOT, "CLSID\\{Z}\\InprocServer32", "", installation_ + "/bin/x.so"), ERROR_SUCCESS);
  ScopedEnv byHand("KMV_REGISTRY", machineStore_);
  // Shows that the installation is the base here. The folder above the store's own is inst/etc,
  // which would have given inst/etc/bin/x.so.
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "CLSID\\{Z}\\InprocServer32", ""), installation_ + "/bin/x.so" + '\0');
  ASSERT_EQ(SetIn(HKEY_CLASSES_ROOT, "CLSID\\{Z}\\InprocServer32", "full", installation_ + "/bin/y.so"), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(machineStore_).find("\"full\"=sz:\"" + installation_ + "/bin/y.so\""), std::string::npos);
  // Writing the "full" value rewrote the same file, yet the older relative entry kept its form and
  // was not turned into a full path.
  EXPECT_NE(ReadFile(machineStore_).find("@=rootsz:\"bin/x.so\""), std::string::npos);
  // A copy of it elsewhere is another store: relative to the folder above its own.
  std::filesystem::create_directories(dir_.File("copy/registry"));
  std::filesystem::copy_file(machineStore_, dir_.File("copy/registry/machine.reg"));
  ScopedEnv copy("KMV_REGISTRY", dir_.File("copy/registry/machine.reg"));
  // The store's own folder is copy/registry, so the base is copy and the entry bin/x.so reads as
  // copy/bin/x.so.
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "CLSID\\{Z}\\InprocServer32", ""), dir_.File("copy/bin/x.so") + '\0');
}

// An installation whose machine store cannot be written (installed by root, used by others; here
// a file is in the way): the machine roots refuse changes, the user's store takes them.
TEST_F(MachineAndUserStores, MachineStoreThatCannotBeWritten) {
  std::filesystem::create_directories(dir_.File("inst/etc"));
  // A file where the folder should be stops every user, including root, whom file permissions
  // would not stop. The result is therefore the same whoever runs the test.
  WriteFile(dir_.File("inst/etc/kmv"), "not a folder");
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  LSTATUS r;
  Read(HKEY_CLASSES_ROOT, "CLSID", "", &r);
  // Reading from a store that cannot be reached counts as reading an empty one: the key is
  // missing, and no access error is reported.
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SetIn(HKEY_CURRENT_USER, "Software\\X", "y", "z"), ERROR_SUCCESS);
}

// A damaged relative text (a form the store does not know) is read as damage, never rewritten.
TEST_F(MachineAndUserStores, UnknownRootForm) {
  std::filesystem::create_directories(dir_.File("inst/etc/kmv"));
  const std::string text = "[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=rootdword:00000001\n\"b\"=rootsz:\"bin\"\n";
  WriteFile(machineStore_, text);
  // The good relative value stands after the damaged line in the same section, so reading goes on
  // past the damage.
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "Software", "b"), installation_ + "/bin" + '\0');
  LSTATUS r;
  Read(HKEY_LOCAL_MACHINE, "Software", "a", &r);
  EXPECT_EQ(r, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // The key Software exists already, so opening it inside SetIn succeeds without a change to the
  // file. Only setting the value needs a rewrite and meets ERROR_BADDB.
  EXPECT_EQ(SetIn(HKEY_LOCAL_MACHINE, "Software", "c", "x"), static_cast<LSTATUS>(ERROR_BADDB));
  EXPECT_EQ(ReadFile(machineStore_), text);
}

}  // namespace
