// Child processes for tests of what several processes do to shared files at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Runs body in a forked child, which exits with 0 when body returns true, else 1.
// Returns the child's id, -1 when it could not be started.
pid_t StartChild(const std::function<bool()>& body);

// Runs body in a forked child that holds no privilege over files: a child of root first takes the
// ids of UnprivilegedUser() (no supplementary groups); others keep their own. The child exits with
// 1 when it cannot drop root. Returns its id, -1 when it could not be started.
pid_t StartUnprivilegedChild(const std::function<bool()>& body);

// Runs body in such a child and returns the text body returned; nullopt when the child could not
// start or drop root, or ended otherwise than by returning.
std::optional<std::string> UnprivilegedChildOutput(const std::function<std::string()>& body);

// The user such a child runs as: "nobody" (65534 when there is none) for root, else this process's.
struct UnprivilegedIds {
  uid_t uid;
  gid_t gid;
};
UnprivilegedIds UnprivilegedUser();

// True when the child exited with 0. Waits for it.
bool ChildSucceeded(pid_t pid);

// Whether the child succeeded once it has ended; nullopt while it runs.
std::optional<bool> PollChild(pid_t pid);

// Kills writers in the middle of their work, rounds times: each round forks a child that calls
// write(n) for n = 0, 1, 2, ... and reports every call it completed; the parent kills it with
// SIGKILL after one to three reports (varying), so that it dies inside a later call, reaps it and
// calls afterKill (when given). Returns the number of children killed (a round whose child could
// not start counts nothing).
int KillWritersMidway(int rounds, const std::function<void(unsigned n)>& write,
                      const std::function<void()>& afterKill = nullptr);

// The names in folder (without "." and "..").
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace testsupport
