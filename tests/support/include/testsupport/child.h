// Child processes for tests of what several processes do to shared files at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace testsupport {

// Runs body in a forked child, which exits with 0 when body returns true, else 1.
// Returns the child's id, -1 when it could not be started.
pid_t StartChild(const std::function<bool()>& body);

// True when the child exited with 0. Waits for it.
bool ChildSucceeded(pid_t pid);

// Whether the child succeeded once it has ended; nullopt while it runs.
std::optional<bool> PollChild(pid_t pid);

}  // namespace testsupport
