/*
 * Sets environment variables and builds small folder trees, then asks winplat for its folders, its
 * path limits and its file search and compares the answers with paths made from the same trees.
 * The Windows-style functions are also checked for what they return and leave behind when a buffer
 * is too small. Environment, working directory and program folder belong to the whole process, so
 * a test that changes one puts it back before it ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/com.h"
#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/paths.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// TEMP goes before TMPDIR, and /tmp/ serves when neither gives a folder. The answer ends in one
// slash whether or not the variable had one: /data/tmp and /data/tmp/ both give /data/tmp/.
TEST(Paths, TempFolder) {
  struct Case {
    std::optional<std::string> temp, tmpdir;
    const char* expected;
  } cases[] = {
      {"/data/tmp", "/other", "/data/tmp/"},   {"/data/tmp/", std::nullopt, "/data/tmp/"},
      {std::nullopt, "/scratch", "/scratch/"}, {"", "/scratch", "/scratch/"},  // an empty value counts as unset
      {std::nullopt, std::nullopt, "/tmp/"},
  };
  for (const auto& c : cases) {
    ScopedEnv temp("TEMP", c.temp), tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(winplat::TempFolder(), c.expected);
    char buf[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buf, buf);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_STREQ(buf, c.expected);
  }
}

// Two different counts come back. A call that fits returns the length without the NUL, 10, and one
// that does not returns the size with it, 11, so a result not below the size passed means that
// nothing was copied.
TEST(Paths, GetTempPathSizes) {
  ScopedEnv temp("TEMP", "/data/tmp");  // "/data/tmp/": 10 characters
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetTempPathA(10, buf), 11u);  // no room for the NUL: the size needed
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(GetTempPathA(0, nullptr), 11u);
  EXPECT_EQ(GetTempPathA(11, buf), 10u);
  EXPECT_STREQ(buf, "/data/tmp/");
}

// The user's documents and pictures folders, each found alike: its variable, its line of
// user-dirs.dirs (xdg-user-dirs), else the home folder's sub-folder.
TEST(Paths, DocumentsAndPicturesFolders) {
  const struct {
    const char* variable;
    const char* fallback;
    std::string (*folder)();
  } kinds[] = {{"XDG_DOCUMENTS_DIR", "Documents", winplat::DocumentsFolder},
               {"XDG_PICTURES_DIR", "Pictures", winplat::PicturesFolder}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.variable);
    const std::string variable = k.variable;
    TempDir dir;
    ScopedEnv home("HOME", dir.File("home"));
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    // user-dirs.dirs is written into this folder further down, so the folder has to exist by then.
    // The home folder is not made here: the fallback is named whether or not it exists.
    std::filesystem::create_directories(dir.File("config"));
    {
      ScopedEnv set(variable, "/srv/lab/docs/");
      EXPECT_EQ(k.folder(), "/srv/lab/docs");
    }
    ScopedEnv unset(variable, std::nullopt);
    const std::string fallback = dir.File(std::string("home/") + k.fallback);
    EXPECT_EQ(k.folder(), fallback);  // no user-dirs.dirs
    struct Case {
      std::string line;
      std::string expected;
    } cases[] = {
        {variable + "=\"$HOME/Dokumente\"", dir.File("home/Dokumente")},
        {"  " + variable + "=\"/mnt/papers\"", "/mnt/papers"},
        {variable + "=\"relative\"", fallback},  // not allowed: the fallback
        {"# " + variable + "=\"/commented\"", fallback},
    };
    // The file is rewritten for each case and the answer follows, so it cannot be kept from an
    // earlier call. XDG_DOCUMENTS_DIR_X is there for the documents round: a search that compared
    // only the start of the name would take /no from it.
    for (const auto& c : cases) {
      // The other folder's line, before and after, is not this one's.
      WriteFile(
          dir.File("config/user-dirs.dirs"),
          "# made by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR_X=\"/no\"\n" +
              std::string(variable == "XDG_PICTURES_DIR" ? "XDG_DOCUMENTS_DIR=\"/d\"\n" : "XDG_PICTURES_DIR=\"/p\"\n") +
              c.line + "\n");
      EXPECT_EQ(k.folder(), c.expected) << c.line;
    }
  }
}

TEST(Paths, ConfigFolder) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path());
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-user/");
    EXPECT_EQ(winplat::ConfigFolder(), "/etc/xdg-user");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");  // only absolute paths count
    EXPECT_EQ(winplat::ConfigFolder(), dir.File(".config"));
  }
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(winplat::ConfigFolder(), dir.File(".config"));
}

TEST(Paths, ProgramFolderHoldsTheRunningProgram) {
  std::string folder = winplat::ProgramFolder();
  EXPECT_TRUE(testsupport::FileExists(folder + "/" + program_invocation_short_name)) << folder;
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(testsupport::BinDir()));
}

TEST(Paths, AComponentMakesItsOwnFolderTheProgramFolder) {
  TempDir dir;
  // An empty file will do, since the module is only looked up here, not loaded. The lookup swaps
  // .dll for .so and ignores case.
  testsupport::WriteFile(dir.File("KmvTestComponent.so"), "");
  winplat::SetProgramFolder(dir.path() + "/");
  EXPECT_EQ(winplat::ProgramFolder(), dir.path());
  // Modules named without a folder are found there.
  EXPECT_EQ(winplat::ResolveModulePath("kmvtestcomponent.dll"), dir.File("KmvTestComponent.so"));
  // Puts the default back. The setting outlives the test, and
  // DefaultFoldersAreProgramCurrentAndPath needs the real program folder if it runs later in the
  // same process.
  winplat::SetProgramFolder("");
  EXPECT_EQ(std::filesystem::canonical(winplat::ProgramFolder()), std::filesystem::canonical(testsupport::BinDir()));
}

TEST(Paths, ToNativePath) {
  EXPECT_EQ(winplat::ToNativePath("C:\\Users\\lab\\Settings 0.ini"), "C:/Users/lab/Settings 0.ini");
  EXPECT_EQ(winplat::ToNativePath("/already/native"), "/already/native");
  EXPECT_EQ(winplat::ToNativePath(nullptr), "");
}

// Within the system's limits, as open() takes a path: at most 4095 bytes, no name in it longer
// than 255; a path that fits is opened, the first that does not is refused by the system too.
TEST(Paths, PathFitsTheSystemsLimits) {
  const std::string name255(255, 'n');
  // Grows by 201 bytes a step to 1 + 20 * 201 = 4021. The last two cases then add a name of 74 or
  // 75 bytes and reach 4095 or 4096; as no name in them is longer than 200, only the whole length
  // can decide.
  std::string deep = "/";
  while (deep.size() < 4000) deep += std::string(200, 'd') + "/";
  const struct {
    std::string path;
    bool fits;
  } cases[] = {
      {"", true},
      {"/", true},
      {"/home/lab/Documents/Veldmark KMV 2/Settings 0.ini", true},
      {"/home/" + name255 + "/x", true},
      {"/home/" + name255 + "n/x", false},
      {name255, true},
      {name255 + "n", false},
      {deep + std::string(4095 - deep.size(), 'f'), true},
      {deep + std::string(4096 - deep.size(), 'f'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(winplat::PathFits(c.path), c.fits) << c.path.size();
  // The system agrees at its limits.
  TempDir dir;
  const std::string fits = dir.File(name255), tooLong = dir.File(name255 + "n");
  EXPECT_TRUE(winplat::PathFits(fits));
  EXPECT_FALSE(winplat::PathFits(tooLong));
  WriteFile(fits, "x");
  EXPECT_TRUE(testsupport::FileExists(fits));
  // The last name is 256 bytes, one over the limit for a name. errno is read right after, before
  // another call can change it.
  EXPECT_EQ(open(tooLong.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(Paths, ShellDocumentsFolder) {
  TempDir dir;
  ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.File("My Documents"));
  LPITEMIDLIST pidl = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &pidl), S_OK);
  ASSERT_NE(pidl, nullptr);
  char path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDListA(pidl, path));
  EXPECT_EQ(std::string(path), dir.File("My Documents"));
  CoTaskMemFree(pidl);

  // A pointer that is not null and points to no list: the null found after the refused call shows
  // that the call cleared it.
  pidl = reinterpret_cast<LPITEMIDLIST>(&path);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES_COMMON, &pidl), E_INVALIDARG);
  EXPECT_EQ(pidl, nullptr);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, nullptr), E_INVALIDARG);
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));

  // A path that does not fit MAX_PATH is refused, not cut.
  ScopedEnv longDocs("XDG_DOCUMENTS_DIR", "/" + std::string(MAX_PATH, 'd'));
  // Making the list succeeds with the long path, a slash and MAX_PATH letters; only the copy into
  // the caller's fixed buffer is refused. The list still has to be freed.
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &pidl), S_OK);
  EXPECT_FALSE(SHGetPathFromIDListA(pidl, path));
  CoTaskMemFree(pidl);
}

class SearchPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("one"));
    // Makes the folder two as well, as the parent, before files are written into it.
    // Matrix2Kuser.mtx.d looks like a file by its name, for the check that a search skips folders.
    std::filesystem::create_directories(dir_.File("two/Matrix2Kuser.mtx.d"));
    WriteFile(dir_.File("two/Matrix2Kuser.mtx"), "matrix");
    WriteFile(dir_.File("two/KMVTEST_SP.lml"), "lml");
    WriteFile(dir_.File("one/kmvtest_identity.mtx"), "id");
  }
  // Runs SearchPathA; the found path, or "" with *result 0.
  static std::string Search(const char* path, const char* name, const char* ext, DWORD* result = nullptr) {
    char buf[PATH_MAX];
    LPSTR part = nullptr;
    DWORD n = SearchPathA(path, name, ext, sizeof buf, buf, &part);
    if (result) *result = n;
    if (n == 0) return "";
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_EQ(part, std::strrchr(buf, '/') + 1);
    return buf;
  }
  TempDir dir_;
};

TEST_F(SearchPath, FindsInTheGivenFolders) {
  // A list given by the caller is split at semicolons, as on Windows; PATH in the default search
  // is split at colons.
  std::string folders = dir_.File("one") + ";" + dir_.File("two");
  EXPECT_EQ(Search(folders.c_str(), "Matrix2Kuser.mtx", nullptr), dir_.File("two/Matrix2Kuser.mtx"));
  EXPECT_EQ(Search(folders.c_str(), "kmvtest_identity", ".mtx"),
            dir_.File("one/kmvtest_identity.mtx"));  // extension added
  EXPECT_EQ(Search(folders.c_str(), "kmvtest_identity.mtx", ".lut"),
            dir_.File("one/kmvtest_identity.mtx"));  // name has one
  // Names as the code spells them, found without regard to case, in every locale.
  testsupport::InUserLocales([&] {
    EXPECT_EQ(Search(folders.c_str(), "kmvtest_sp.LML", nullptr), dir_.File("two/KMVTEST_SP.lml"));
    EXPECT_EQ(Search(folders.c_str(), "MATRIX2KUSER.MTX", nullptr), dir_.File("two/Matrix2Kuser.mtx"));
  });
  // A Windows-style folder with its trailing backslash.
  std::string windowsFolder = dir_.File("two") + "\\";
  EXPECT_EQ(Search(windowsFolder.c_str(), "Matrix2Kuser.mtx", nullptr), dir_.File("two/Matrix2Kuser.mtx"));
  // An absolute name is taken as it is.
  EXPECT_EQ(Search("/nowhere", dir_.File("one/kmvtest_identity.mtx").c_str(), nullptr),
            dir_.File("one/kmvtest_identity.mtx"));

  DWORD n = 1;
  SetLastError(0);
  // No extension is guessed: Matrix2Kuser.mtx is there, but neither the name nor the ext argument
  // says .mtx.
  EXPECT_EQ(Search(folders.c_str(), "Matrix2Kuser", nullptr, &n), "");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Search(folders.c_str(), "Matrix2Kuser.mtx.d", nullptr, &n), "");  // a folder is no file
  EXPECT_EQ(Search(folders.c_str(), "", nullptr, &n), "");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SearchPath, BufferTooSmallGivesTheSizeNeeded) {
  std::string full = dir_.File("one/kmvtest_identity.mtx");
  char buf[8] = "xxxxxxx";
  LPSTR part = buf;
  EXPECT_EQ(SearchPathA(dir_.File("one").c_str(), "kmvtest_identity.mtx", nullptr, sizeof buf, buf, &part),
            full.size() + 1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(part, buf);  // untouched
  // Exactly enough, the length and one for the NUL. The result is now the length alone, and a null
  // part pointer is accepted.
  std::string exact(full.size() + 1, 'x');
  EXPECT_EQ(SearchPathA(dir_.File("one").c_str(), "kmvtest_identity.mtx", nullptr, static_cast<DWORD>(exact.size()),
                        exact.data(), nullptr),
            full.size());
  EXPECT_STREQ(exact.c_str(), full.c_str());
}

TEST_F(SearchPath, DefaultFoldersAreProgramCurrentAndPath) {
  EXPECT_EQ(Search(nullptr, program_invocation_short_name, nullptr),
            winplat::ProgramFolder() + "/" + program_invocation_short_name);

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory belongs to the whole process, so only the search runs between the two
  // chdir calls, and its result is compared once the old folder is back.
  ASSERT_EQ(chdir(dir_.File("one").c_str()), 0);
  std::string found = Search(nullptr, "kmvtest_identity.mtx", nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(found, dir_.File("one/kmvtest_identity.mtx"));

  // A folder that does not exist is passed over and the search goes on to the next one in PATH.
  ScopedEnv path("PATH", "/nonexistent:" + dir_.File("two"));
  EXPECT_EQ(Search(nullptr, "KMVTEST_SP", ".lml"), dir_.File("two/KMVTEST_SP.lml"));
}

}  // namespace
