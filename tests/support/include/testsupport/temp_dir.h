// Temporary folders and environment for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The value of an environment variable, "" when it is not set.
std::string EnvValue(const char* name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);

// Folders of the build: the source tree and the program folder (from the test environment).
std::string SourceDir();
std::string BinDir();

// Runs a command given as an argument vector; returns its exit status (-1 when it could not run)
// and its standard output in *out when given.
int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);
// True when a program of that name is on PATH.
bool HaveTool(const std::string& name);

// The longest a test waits for another program or the display (a window to come, a child to end or
// report): only a safety limit for one that never does, a fault. Generous, so that a machine under
// heavy load never reaches it; the test runner's own time-out per test is longer still.
inline constexpr int kWaitLimitSeconds = 240;
// The command under timeout(1) with that limit: one that waits for what never comes (xdotool's
// --sync) fails instead of holding the test.
std::vector<std::string> WithWaitLimit(const std::vector<std::string>& argv);

// Debian's own Python (./dev installs it, with Pillow), the outside reader some tests check files
// with: not one found first on PATH, which may start through a version manager's shell scripts
// (seconds each on a busy machine) and lack Pillow.
inline constexpr const char* kPython3 = "/usr/bin/python3";
// True when it is installed.
bool HavePython3();

}  // namespace testsupport
