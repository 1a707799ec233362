/*
 * Runs a test body in a forked child that sees a small tmpfs mounted over a folder, and can fill a
 * file system to its last byte. The mount lives in the child's own namespace and goes away with
 * it. Only the exit status comes back: 0 is passed, 77 unavailable, and any other status or a
 * signal is failed.
 */
#include "testsupport/small_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace testsupport {

namespace {

// Must differ from 0 and 1, the statuses that stand for the body's result.
constexpr int kUnavailableExit = 77;

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A mount namespace of the child's own: directly as root, else inside a new user namespace
// where the child is root.
bool EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  // Read before unshare: in a new user namespace without a map, both calls return the overflow id.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // Without privileges the kernel accepts gid_map only after this. The result is not checked,
  // since the gid_map write fails if the step was needed and did not work.
  WriteProcFile("/proc/self/setgroups", "deny");
  // "0 1000 1" makes user 1000 outside root inside, for a range of one id.
  return WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

SmallFsRun RunOnSmallFileSystem(const std::string& folder, size_t bytes, const std::function<bool()>& body,
                                std::string* why) {
  // Buffered output would otherwise be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    if (why) *why = "fork failed";
    return SmallFsRun::kUnavailable;
  }
  if (pid == 0) {
    if (!EnterMountNamespace()) _exit(kUnavailableExit);
    // Mounts made here must not reach the parent's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kUnavailableExit);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) _exit(kUnavailableExit);
    // The body works on the child's copy of memory: variables it changes keep their old values in
    // the parent.
    _exit(body() ? 0 : 1);  // no test framework teardown in the child
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailableExit) {
    if (why) *why = "no small file system can be mounted here (needs root or user namespaces)";
    return SmallFsRun::kUnavailable;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SmallFsRun::kPassed : SmallFsRun::kFailed;
}

// Returns the bytes written, or 0 if the file cannot be opened. O_APPEND lets a second call extend
// the same filler.
size_t FillFileSystem(const std::string& fillerPath) {
  const int fd = open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  static const char block[4096] = {};
  size_t total = 0;
  for (size_t chunk = sizeof block; chunk > 0;) {
    const ssize_t n = write(fd, block, chunk);
    if (n > 0) {
      total += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Any error but EINTR lands here. The chunk goes from 4096 down to 1, then to 0, which ends
      // the loop; it never grows again.
      chunk /= 2;  // the last pages are filled byte by byte
    }
  }
  close(fd);
  return total;
}

}  // namespace testsupport
