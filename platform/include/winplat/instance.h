// One running instance of a program per user: in place of looking for the running program's
// window by its title. The first instance holds a lock file and listens on a Unix socket beside it
// (both named after the title, in the user's runtime folder); a later instance finds the lock
// taken, asks the first one through the socket to come to the front, and ends.
//
// The runtime folder is $XDG_RUNTIME_DIR/kmv, else $TMPDIR (or /tmp)/kmv-<uid>; it is created
// with mode 0700 and used only when it is a folder of the user's own that no one else may enter.
// The first instance answers only peers of the same user; a request does nothing but call the
// activation handler. The lock goes with the process, so a crashed instance leaves nothing that
// stops the next start.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace winplat {

enum class InstanceStatus {
  kFirst,         // this process is the one: later starts call onActivate
  kOtherRunning,  // another instance runs; it was asked to come to the front
  kUnavailable,   // no private runtime folder or no lock: the program runs without the check
};

class InstanceLock {
 public:
  // name: what tells programs apart (a window title); characters other than letters, digits,
  // '.', '-' and '_' become '_' in the file names.
  explicit InstanceLock(std::string name);
  // Stops listening and gives the lock up.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock or asks the running instance. onActivate runs on a thread of the lock's own,
  // once for each later start; it must hand its work to the user-interface thread.
  InstanceStatus Acquire(std::function<void()> onActivate);
  // kOtherRunning: whether the running instance answered the request.
  bool OtherAnswered() const { return answered_; }

  // The runtime folder (created when missing), "" when there is no private one.
  static std::string RuntimeFolder();
  // The socket path of a name in the runtime folder.
  static std::string SocketPath(const std::string& name);

 private:
  void Listen();
  bool AskRunning(const std::string& socketPath);

  std::string name_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  bool answered_ = false;
  std::atomic<bool> stopping_{false};
  std::function<void()> onActivate_;
  std::thread listener_;
};

}  // namespace winplat
