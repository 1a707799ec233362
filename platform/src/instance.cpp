/*
 * Lets one process per name hold an exclusive lock on a file in the runtime folder, and lets later
 * starts ask that process to activate itself over a Unix socket beside the file. Acquire either
 * takes the lock and starts a thread running Listen, or finds the lock held and records in
 * answered_ what AskRunning reports. The callback runs on the listener thread, so it is stored
 * before that thread starts. The destructor goes the other way: it stops and joins the thread,
 * removes the socket, and gives up the lock last.
 */
#include "winplat/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "winplat/clock.h"

namespace winplat {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
// A later start looks for the first one's socket for up to 2 s (it may be starting itself).
constexpr int kConnectTries = 40;
constexpr uint32_t kConnectPauseMs = 50;

// Slashes become underscores, so the result stays a single path component: "my app/1" gives
// "my_app_1".
std::string FileName(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
  return out.empty() ? "_" : out;
}

void SetTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Fails when the path and its terminator do not fit sun_path, since a cut path would name another
// socket.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

InstanceLock::InstanceLock(std::string name) : name_(std::move(name)) {}

InstanceLock::~InstanceLock() {
  if (listenFd_ >= 0) {
    // Set before the shutdown, so a listener busy with a client leaves its loop when it comes back
    // to the condition.
    stopping_ = true;
    shutdown(listenFd_, SHUT_RDWR);  // wakes the listener's accept
    if (listener_.joinable()) listener_.join();
    // Closed after the join: the listener could otherwise call accept on a descriptor number
    // already reused.
    close(listenFd_);
    unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) close(lockFd_);  // gives the lock up
}

std::string InstanceLock::RuntimeFolder() {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    dir = std::string(runtime) + "/kmv";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kmv-" + std::to_string(getuid());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  // lstat does not follow a symbolic link, so a link in place of the folder is refused. So is any
  // group or other permission: 0755 & 077 leaves 055, while 0700 leaves 0.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return "";
  return dir;
}

std::string InstanceLock::SocketPath(const std::string& name) {
  const std::string dir = RuntimeFolder();
  return dir.empty() ? "" : dir + "/" + FileName(name) + ".sock";
}

InstanceStatus InstanceLock::Acquire(std::function<void()> onActivate) {
  const std::string dir = RuntimeFolder();
  if (dir.empty() || lockFd_ >= 0) return InstanceStatus::kUnavailable;
  const std::string base = dir + "/" + FileName(name_);
  socketPath_ = base + ".sock";
  lockFd_ = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return InstanceStatus::kUnavailable;
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    close(lockFd_);
    lockFd_ = -1;
    if (!held) return InstanceStatus::kUnavailable;
    answered_ = AskRunning(socketPath_);
    return InstanceStatus::kOtherRunning;
  }
  // This is the first instance: a socket left by one that ended is ours to replace.
  sockaddr_un address;
  // bind fails on a path that exists. Holding the lock makes the removal right, as no other
  // instance can be listening here.
  unlink(socketPath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ >= 0 && MakeAddress(socketPath_, &address) &&
      bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listenFd_, 4) == 0) {
    onActivate_ = std::move(onActivate);
    listener_ = std::thread([this] { Listen(); });
  } else if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
  // The lock alone decides this result: without a socket the instance is still the first, but
  // later starts get no answer.
  return InstanceStatus::kFirst;
}

void InstanceLock::Listen() {
  while (!stopping_) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid()) {
      SetTimeouts(fd, 2);
      char request[sizeof kRequest] = {};
      const ssize_t n = read(fd, request, sizeof request - 1);
      // The whole request must arrive in one read: 9 bytes, the terminator not counted.
      if (n == static_cast<ssize_t>(sizeof kRequest - 1) && std::memcmp(request, kRequest, n) == 0) {
        // Runs before the answer is written, so a callback longer than the asker's 3 s timeout
        // makes AskRunning return false.
        if (onActivate_) onActivate_();
        ssize_t ignored = write(fd, kAnswer, sizeof kAnswer - 1);
        (void)ignored;
      }
    }
    close(fd);
  }
}

bool InstanceLock::AskRunning(const std::string& socketPath) {
  sockaddr_un address;
  if (!MakeAddress(socketPath, &address)) return false;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    // A fresh socket for each try, because the state of a socket after a failed connect is
    // unspecified.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      SetTimeouts(fd, 3);
      char answer[sizeof kAnswer] = {};
      const bool sent = write(fd, kRequest, sizeof kRequest - 1) == static_cast<ssize_t>(sizeof kRequest - 1);
      const ssize_t n = sent ? read(fd, answer, sizeof answer - 1) : -1;
      close(fd);
      return n == static_cast<ssize_t>(sizeof kAnswer - 1) && std::memcmp(answer, kAnswer, n) == 0;
    }
    close(fd);
    CurrentClock().SleepMs(kConnectPauseMs);
  }
  return false;
}

}  // namespace winplat
