/*
 * Wraps an eventfd as a manual-reset event: Wait polls without consuming the counter, so the event
 * stays signalled until Reset reads it down.
 */
#include "aspi_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace rodez {

AspiEvent::AspiEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AspiEvent::~AspiEvent() {
  if (fd_ >= 0) close(fd_);
}

void* AspiEvent::Handle() const {
  return reinterpret_cast<void*>(static_cast<intptr_t>(fd_));
}

bool AspiEvent::Wait() {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, -1);
    if (r > 0) return true;
    // A signal interrupting poll restarts the wait.
    if (r < 0 && errno != EINTR) return false;
  }
}

void AspiEvent::Reset() {
  uint64_t value;
  while (read(fd_, &value, sizeof value) > 0) {
  }
}

}  // namespace rodez
