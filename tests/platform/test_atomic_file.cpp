// Atomic replacement of files: the temporary files' names and the removal of those whose process
// ended, the streaming replacement of the image writers, and the INI and registry writers killed
// in the middle of writes and on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/small_fs.h"
#include "testsupport/temp_dir.h"
#include "winplat/atomic_file.h"
#include "winplat/errors.h"
#include "winplat/profile.h"
#include "winplat/registry.h"

namespace {

using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The id of a process that has ended (and was reaped).
pid_t EndedProcessId() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// "@<host>.tmp", as this machine's temporary files end: read from a temporary file of our own.
std::string HostSuffix(const TempDir& dir) {
  winplat::FileReplacement r(dir.File("probe"));
  const std::string temp = r.TempPath();
  return temp.substr(temp.rfind('@'));
}

TEST(AtomicFile, TemporaryFilesOfEndedProcessesAreRemovedByTheNextWrite) {
  TempDir dir;
  const std::string host = HostSuffix(dir);
  const std::string dead = std::to_string(EndedProcessId());
  const std::string alive = std::to_string(getppid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".a.ini~" + dead + "-0123abcd" + host, true},
      {".photo 1.tif~" + dead + "-zz99zz99" + host, true},                 // any file of the folder
      {".a.ini~" + alive + "-0123abcd" + host, false},                     // its process still runs
      {".a.ini~" + std::to_string(getpid()) + "-0123abcd" + host, false},  // this process's
      {".a.ini~" + dead + "-0123abcd@another-machine.tmp", false},         // another machine's
      {".a.ini~" + dead + "-0123ABCD" + host, false},                      // not a name we make
      {".a.ini~" + dead + "-0123abc" + host, false},
      {"a.ini~" + dead + "-0123abcd" + host, false},
      {".a.ini~x" + dead + "-0123abcd" + host, false},
  };
  for (const auto& c : cases) WriteFile(dir.File(c.name), "left behind");
  const std::string folderLike = ".b~" + dead + "-0123abcd" + host;
  ASSERT_EQ(mkdir(dir.File(folderLike).c_str(), 0700), 0);  // a folder is never removed

  ASSERT_EQ(winplat::WriteFileAtomically(dir.File("other.ini"), "[S]\nA=1\n"), 0);
  for (const auto& c : cases) EXPECT_NE(testsupport::FileExists(dir.File(c.name)), c.removed) << c.name;
  EXPECT_TRUE(testsupport::FileExists(dir.File(folderLike)));
  EXPECT_EQ(ReadFile(dir.File("other.ini")), "[S]\nA=1\n");
}

TEST(AtomicFile, ReplacementTakesThePlaceOfItsTargetOnlyWhenCommitted) {
  TempDir dir;
  const std::string target = dir.File("image.tif");
  WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = dir.File("link.tif");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    winplat::FileReplacement r(link);
    ASSERT_EQ(r.Error(), 0);
    const std::string temp = r.TempPath();
    EXPECT_EQ(temp.substr(0, dir.path().size() + 12), dir.path() + "/.image.tif~");
    ASSERT_EQ(std::fputs("new contents", r.Stream()), 1);
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_EQ(r.Commit(), 0);
    EXPECT_FALSE(testsupport::FileExists(temp));
    EXPECT_EQ(r.Commit(), EBADF);  // once
  }
  EXPECT_EQ(ReadFile(target), "new contents");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays and its file changed
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Abandoned, or never committed: the target stays, nothing is left.
  for (bool abandon : {true, false}) {
    {
      winplat::FileReplacement r(target);
      ASSERT_EQ(r.Error(), 0);
      std::fputs("half written", r.Stream());
      if (abandon) r.Abandon();
    }
    EXPECT_EQ(ReadFile(target), "new contents");
    std::vector<std::string> names = FolderEntries(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"image.tif", "link.tif"}));
  }
  // A folder that does not exist.
  winplat::FileReplacement missing(dir.File("no folder/a.tif"));
  EXPECT_EQ(missing.Error(), ENOENT);
  EXPECT_EQ(missing.Stream(), nullptr);
  EXPECT_EQ(missing.Commit(), ENOENT);
}

// The platform's writers of shared files, as the tests below drive them: one value of a given size
// written, read back, and the file that holds it.
struct SharedWriter {
  const char* name;
  std::string file;  // in the test's folder
  // 0 or the Win32 error of the write.
  DWORD (*write)(const std::string& file, const std::string& value);
  std::string (*read)(const std::string& file);
};

DWORD WriteIni(const std::string& file, const std::string& value) {
  return WritePrivateProfileStringA("Section", "Key", value.c_str(), file.c_str()) ? 0 : GetLastError();
}
std::string ReadIni(const std::string& file) {
  std::string value(1 << 20, '\0');
  const DWORD n =
      GetPrivateProfileStringA("Section", "Key", "", value.data(), static_cast<DWORD>(value.size()), file.c_str());
  value.resize(n);
  return value;
}

DWORD WriteRegistry(const std::string& file, const std::string& value) {
  setenv("KMV_REGISTRY", file.c_str(), 1);
  HKEY key = nullptr;
  LSTATUS r = RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Veldmark\\Test", &key);
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  return static_cast<DWORD>(r);
}
std::string ReadRegistry(const std::string& file) {
  setenv("KMV_REGISTRY", file.c_str(), 1);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Veldmark\\Test", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  std::string value(1 << 20, '\0');
  DWORD type = 0, size = static_cast<DWORD>(value.size());
  const LSTATUS r = RegQueryValueExA(key, "Value", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return "";
  value.resize(size ? size - 1 : 0);
  return value;
}

const SharedWriter kWriters[] = {
    {"INI file", "settings.ini", WriteIni, ReadIni},
    {"registry store", "registry.reg", WriteRegistry, ReadRegistry},
};

// A value that tells which write it was and is whole only when every byte of it arrived.
std::string Value(unsigned n, size_t bytes) {
  std::string v = "write " + std::to_string(n) + " ";
  while (v.size() < bytes - 4) v += static_cast<char>('a' + (n + v.size()) % 26);
  return v + "end.";
}

// Killed in the middle of writes, 200 times: the file holds one whole value after every kill, and
// the temporary files of the killed writers are gone after the next write.
TEST(AtomicFile, WritersKilledMidwayLeaveAWholeFileAndNoTemporaries) {
  testsupport::ScopedEnv restore("KMV_REGISTRY", std::nullopt);
  for (const SharedWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string file = dir.File(w.file);
    ASSERT_EQ(w.write(file, Value(0, 30000)), 0u);
    int broken = 0;
    const int killed = testsupport::KillWritersMidway(
        200, [&](unsigned n) { (void)w.write(file, Value(n + 1, 30000 + 997 * (n % 7))); },
        [&] {
          const std::string value = w.read(file);
          const bool whole =
              value.size() >= 30000 && value.rfind("write ", 0) == 0 && value.substr(value.size() - 4) == "end.";
          broken += whole ? 0 : 1;
        });
    EXPECT_EQ(killed, 200);
    EXPECT_EQ(broken, 0);  // after every kill
    // The killed writers' temporary files are removed by the next write.
    ASSERT_EQ(w.write(file, Value(7, 100)), 0u);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{w.file});
    EXPECT_EQ(w.read(file), Value(7, 100));
  }
}

// On a full disk a write fails as a write fault and the file keeps what it held.
TEST(AtomicFile, FullDiskIsAWriteFaultAndKeepsTheFile) {
  testsupport::ScopedEnv restore("KMV_REGISTRY", std::nullopt);
  for (const SharedWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string why;
    const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
        dir.path(), 256 * 1024,
        [&] {
          const std::string file = dir.File(w.file);
          if (w.write(file, Value(1, 2000)) != 0) return false;
          const std::string before = ReadFile(file);
          testsupport::FillFileSystem(dir.File("filler"));
          const DWORD error = w.write(file, Value(2, 50000));
          std::vector<std::string> names = FolderEntries(dir.path());
          std::sort(names.begin(), names.end());
          return error == ERROR_WRITE_FAULT && ReadFile(file) == before && w.read(file) == Value(1, 2000) &&
                 names == std::vector<std::string>{"filler", w.file};
        },
        &why);
    if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
    EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
  }
}

}  // namespace
