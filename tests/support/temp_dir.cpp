/*
 * Gives tests temporary folders, scoped environment variables, whole-file access and a way to run
 * programs and collect their output. RunCommand keeps that output in a TempDir of its own, and
 * HaveTool is built on RunCommand. Programs inherit the environment as it is when they start, so a
 * ScopedEnv reaches them while it lives.
 */
#include "testsupport/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/kmvtest-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, as setenv may invalidate the pointer. An empty old_ means the variable was
  // unset, which the destructor restores as distinct from an empty value.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// A file that cannot be opened reads as "", just like an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// A variable set to nothing counts as unset.
static std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string EnvValue(const char* name) { return EnvOr(name, ""); }

std::string SourceDir() { return EnvOr("KMV_SOURCE_DIR", KMV_TEST_SOURCE_DIR); }
std::string BinDir() { return EnvOr("KMV_BIN_DIR", KMV_TEST_BIN_DIR); }

// Takes over the descriptor and closes it. A failed open, passed in as -1, gives "".
static std::string Slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Returns the exit status, or -1 for an empty argv, a failed start or wait, or an end by signal.
// out and err may be null; they are filled only once the program has ended, and after a failed
// start they keep their old contents.
int RunCommand(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  if (argv.empty()) return -1;
  // Output goes to temporary files, so that a chatty program cannot fill a pipe and block.
  TempDir tmp;
  std::string outPath = tmp.File("out"), errPath = tmp.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers lead into argv's strings, which outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  if (out) *out = Slurp(open(outPath.c_str(), O_RDONLY));
  if (err) *err = Slurp(open(errPath.c_str(), O_RDONLY));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

bool HaveTool(const std::string& name) {
  // The name arrives as $0 rather than as script text, so the shell does not interpret spaces or
  // special characters in it.
  return RunCommand({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

// Only builds the command line; when the limit is reached, timeout itself exits with 124.
std::vector<std::string> WithWaitLimit(const std::vector<std::string>& argv) {
  std::vector<std::string> bounded{"timeout", std::to_string(kWaitLimitSeconds)};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  return bounded;
}

bool HavePython3() {
  return access(kPython3, X_OK) == 0;
}

}  // namespace testsupport
