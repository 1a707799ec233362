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

}  // namespace testsupport
