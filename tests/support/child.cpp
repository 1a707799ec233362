#include "testsupport/child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

pid_t StartChild(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);  // no test framework teardown in the child
  return pid;
}

static bool Succeeded(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ChildSucceeded(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && Succeeded(status);
}

std::optional<bool> PollChild(pid_t pid) {
  int status = 0;
  pid_t r = pid > 0 ? waitpid(pid, &status, WNOHANG) : -1;
  if (r == 0) return std::nullopt;
  return r == pid && Succeeded(status);
}

}  // namespace testsupport
