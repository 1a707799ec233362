// Version information of module files through GetFileVersionInfo/VerQueryValue.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/version.h"

namespace {

// Fetches the version data in the order the calls need: size first, then the copy into a buffer of
// that size. An empty result means there is no version data, so callers assert on it before using
// the pointer. The handle starts at 99 to show that the call resets it to 0.
std::vector<unsigned char> VersionBlock(const std::string& file) {
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
  return block;
}

std::string Query(const void* block, const char* path, UINT* len = nullptr) {
  void* p = nullptr;
  UINT n = 0;
  if (!VerQueryValueA(block, path, &p, &n)) return "<none>";
  if (len) *len = n;
  return static_cast<const char*>(p);
}

// Copies the structure out with memcpy, since the block may start at an odd address, as in the
// unaligned test below. If the lookup fails, the caller gets a zeroed structure along with the
// failed expectation.
VS_FIXEDFILEINFO Fixed(const void* block) {
  void* p = nullptr;
  UINT n = 0;
  VS_FIXEDFILEINFO f{};
  EXPECT_TRUE(VerQueryValueA(block, "\\", &p, &n));
  EXPECT_EQ(n, sizeof(VS_FIXEDFILEINFO));
  if (p) std::memcpy(&f, p, sizeof f);
  return f;
}

TEST(Version, FixedInformationOfAModule) {
  std::vector<unsigned char> block = VersionBlock("KmvTestVersion.dll");
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO f = Fixed(block.data());
  EXPECT_EQ(f.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(f.dwStrucVersion, 0x00010000u);
  // Two 16-bit numbers share one value: the upper half is 2 and the lower half is 1.
  EXPECT_EQ(f.dwFileVersionMS, 0x00020001u);  // 2.1
  EXPECT_EQ(f.dwFileVersionLS, 0x00030000u);  // .3.0
  EXPECT_EQ(f.dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(f.dwProductVersionLS, 0x00000005u);
  EXPECT_EQ(f.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(f.dwFileFlags, VS_FF_PRERELEASE);
  EXPECT_EQ(f.dwFileOS, 0x00040004u);
  EXPECT_EQ(f.dwFileType, 2u);  // VFT_DLL
}

TEST(Version, TextsOfTheStringBlock) {
  std::vector<unsigned char> block = VersionBlock("KmvTestVersion.dll");
  ASSERT_FALSE(block.empty());
  UINT len = 0;
  // The middle part of the path is the language and the code page, four hexadecimal digits each;
  // the translation test reads the same pair as numbers.
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\041104B0\\CompanyName", &len), "KMV test");
  EXPECT_EQ(len, 9u);  // with the NUL
  // Names are compared without regard to case, in every locale.
  testsupport::InUserLocales([&] {
    EXPECT_EQ(Query(block.data(), "\\stringfileinfo\\041104b0\\productname"), "KMV test module");
    EXPECT_EQ(Query(block.data(), "\\STRINGFILEINFO\\041104B0\\FILEVERSION"), "2, 1, 3, 0");
  });
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\041104B0\\FileDescription"), "バージョン情報のテスト");
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\041104B0\\FileVersion"), "2, 1, 3, 0");
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\041104B0\\Comments"), "<none>");
  // This block has no table under that language, and the lookup doesn't fall back to the one that
  // exists.
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\040904B0\\CompanyName"), "<none>");
  // Starting with a non-null pointer and a non-zero length proves that a failed lookup clears
  // both.
  void* p = reinterpret_cast<void*>(1);
  UINT n = 7;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\Nothing", &p, &n));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(Version, TranslationFromTheBlockName) {
  std::vector<unsigned char> block = VersionBlock("KmvTestVersion.dll");
  ASSERT_FALSE(block.empty());
  void* p = nullptr;
  UINT n = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &n));
  // Four bytes are one pair of 16-bit words, language first, matching the 0411 and 04B0 in the
  // string block's name.
  ASSERT_EQ(n, 4u);
  WORD pair[2];
  std::memcpy(pair, p, sizeof pair);
  EXPECT_EQ(pair[0], 0x0411);  // language
  EXPECT_EQ(pair[1], 0x04B0);  // code page
}

TEST(Version, FullPathAndUnalignedCopy) {
  std::string path = testsupport::BinDir() + "/KmvTestVersion.so";
  std::vector<unsigned char> block = VersionBlock(path);
  ASSERT_FALSE(block.empty());
  // One spare byte lets the copy begin at offset 1, an odd address, so neither lookup may rely on
  // alignment.
  std::vector<unsigned char> shifted(block.size() + 1);
  std::memcpy(shifted.data() + 1, block.data(), block.size());
  EXPECT_EQ(Fixed(shifted.data() + 1).dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(Query(shifted.data() + 1, "\\StringFileInfo\\041104B0\\CompanyName"), "KMV test");
}

TEST(Version, TheModuleIsNotLeftLoaded) {
  std::string path = testsupport::BinDir() + "/KmvTestVersion.so";
  ASSERT_GT(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
  // With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded, so null shows
  // that the size query released it. A handle obtained this way adds a reference, hence the
  // dlclose.
  void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still) dlclose(still);
}

TEST(Version, TheProgramsOwnFile) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  std::vector<unsigned char> block = VersionBlock(path);
  ASSERT_FALSE(block.empty());
  // 1 in the upper half and 2 in the lower: version 1.2, which sets the program's own data apart
  // from the test module's 2.1.
  EXPECT_EQ(Fixed(block.data()).dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(Query(block.data(), "\\StringFileInfo\\040904b0\\FileDescription"), "KMV test program");
}

TEST(Version, FilesWithoutVersionInformation) {
  struct Case {
    std::string file;
    DWORD error;
  } const cases[] = {
      {"KmvTestResJa.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},  // tables, but no VERSIONINFO
      {"KmvTestNoRes.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},  // no tables at all
      {"KmvTestNotThere.dll", ERROR_FILE_NOT_FOUND},
      {std::string(KMV_RES_FIXTURES) + "/camlist.txt", ERROR_RESOURCE_DATA_NOT_FOUND},  // not a module
  };
  // The error and the handle are set again for each file, so no row can pass on values left by the
  // row before. The copying call must fail as well, although its buffer is large enough to write
  // to.
  for (const auto& c : cases) {
    SetLastError(0);
    DWORD handle = 5;
    EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), &handle), 0u) << c.file;
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    unsigned char buf[256];
    EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), 0, sizeof buf, buf)) << c.file;
  }
}

TEST(Version, BufferTooSmall) {
  DWORD size = GetFileVersionInfoSizeA("KmvTestVersion.dll", nullptr);
  // Keeps size - 1 above zero, so that the call below is refused for a short buffer and not for an
  // empty one.
  ASSERT_GT(size, 1u);
  std::vector<unsigned char> block(size);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoA("KmvTestVersion.dll", 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  void* p = nullptr;
  // The vector starts out zeroed, so a block that stays untouched holds no root entry to find.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &p, nullptr));  // nothing was copied
}

}  // namespace
