// Events: a flag under a mutex. Waits without a time-out block on a condition variable; timed
// waits look at the event between short sleeps of the current clock, so that a test's fake clock
// ends them at once.
#include "winplat/sync.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "handles_internal.h"
#include "winplat/clock.h"
#include "winplat/errors.h"

namespace {

class EventObject : public winplat::detail::KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void Set() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    if (manualReset_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // Takes the signal when there is one (an auto-reset event lets one waiter through).
  bool TryTake() {
    std::lock_guard lock(mutex_);
    return TakeLocked();
  }
  void WaitForever() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
    TakeLocked();
  }

 private:
  bool TakeLocked() {
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }

  const bool manualReset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

constexpr DWORD kPollMs = 5;

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE h = winplat::detail::InsertHandle(std::make_shared<EventObject>(bManualReset != 0, bInitialState != 0));
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = winplat::detail::LookupAs<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = winplat::detail::LookupAs<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto event = winplat::detail::LookupAs<EventObject>(hHandle);
  if (!event) return WAIT_FAILED;
  if (dwMilliseconds == INFINITE) {
    event->WaitForever();
    return WAIT_OBJECT_0;
  }
  winplat::Clock& clock = winplat::CurrentClock();
  const uint64_t deadline = clock.MonotonicMs() + dwMilliseconds;
  for (;;) {
    if (event->TryTake()) return WAIT_OBJECT_0;
    const uint64_t now = clock.MonotonicMs();
    if (now >= deadline) return WAIT_TIMEOUT;
    clock.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kPollMs)));
  }
}
