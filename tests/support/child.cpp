/*
 * Forks child processes and turns the way they end into plain results. StartChild is the base;
 * StartUnprivilegedChild wraps its body in the drop of root, and UnprivilegedChildOutput adds a
 * pipe that carries text back. A started child stays a zombie until ChildSucceeded or PollChild
 * collects it. KillWritersMidway forks and reaps its own.
 */
#include "testsupport/child.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace testsupport {

pid_t StartChild(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);  // no test framework teardown in the child
  return pid;
}

UnprivilegedIds UnprivilegedUser() {
  if (geteuid() != 0) return {geteuid(), getegid()};
  if (const passwd* nobody = getpwnam("nobody")) return {nobody->pw_uid, nobody->pw_gid};
  return {65534, 65534};
}

pid_t StartUnprivilegedChild(const std::function<bool()>& body) {
  const UnprivilegedIds user = UnprivilegedUser();
  const bool root = geteuid() == 0;
  return StartChild([&body, user, root] {
    // Groups first: once the uid is not root's, they can no longer be changed. Leaving uid 0 in
    // every slot drops the capabilities too.
    if (root && (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                 setresuid(user.uid, user.uid, user.uid) != 0 || geteuid() == 0))
      return false;
    return body();
  });
}

std::optional<std::string> UnprivilegedChildOutput(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  // Output still buffered here would be copied into the child and appear twice if body flushes.
  std::fflush(nullptr);
  const pid_t pid = StartUnprivilegedChild([&body, &out] {
    close(out[0]);
    const std::string text = body();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(out[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  });
  // The read loop meets end of file only once no write end is open, this one included. Reading
  // comes before waiting, because a child with more text than the pipe holds blocks until it is
  // drained.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!ChildSucceeded(pid)) return std::nullopt;
  return text;
}

static bool Succeeded(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ChildSucceeded(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && Succeeded(status);
}

// The guard keeps -1 from waitpid, where it means any child. The call that reports the end also
// reaps the child, so keep its answer: asking again gives false even after success.
std::optional<bool> PollChild(pid_t pid) {
  int status = 0;
  pid_t r = pid > 0 ? waitpid(pid, &status, WNOHANG) : -1;
  if (r == 0) return std::nullopt;
  return r == pid && Succeeded(status);
}

int KillWritersMidway(int rounds, const std::function<void(unsigned n)>& write,
                      const std::function<void()>& afterKill) {
  int killed = 0;
  for (int round = 0; round < rounds; ++round) {
    int report[2];
    if (pipe(report) != 0) return killed;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      for (unsigned n = 0;; ++n) {
        write(n);
        const char done = 1;
        if (::write(report[1], &done, 1) != 1) _exit(0);
      }
    }
    close(report[1]);
    if (pid < 0) {
      close(report[0]);
      continue;
    }
    // One to three completed calls, then the kill lands somewhere in the next one.
    const int reports = 1 + round % 3;
    char done;
    int seen = 0;
    while (seen < reports) {
      const ssize_t n = read(report[0], &done, 1);
      if (n == 1) {
        ++seen;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the child ended by itself
      }
    }
    // The child is not reaped yet, so the id is still its own even if it has exited; such a child
    // is not counted below.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    // The writer is reaped by now and changes nothing more; a child that ended by itself gets this
    // call too.
    if (afterKill) afterKill();
  }
  return killed;
}

// A folder that cannot be opened gives an empty list; names keep readdir's order, unsorted.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace testsupport
