// Window timers by id (the system's SetTimer/KillTimer -> OnTimer(id)) on wx timers. A tick is
// handled when the program is idle, after painting and input, and the ticks that fall due
// meanwhile count as one, as the system's timer messages do. A tick whose handler is still running
// (a message pump inside the handler let the next one in) is dropped, so a handler never runs
// inside itself. Handlers read the time from the replaceable clock
// (winplat::CurrentClock); tests call Fire() instead of waiting for a tick.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "winplat/types.h"

namespace winplat {

class WindowTimers {
 public:
  explicit WindowTimers(std::function<void(UINT id)> onTick);
  ~WindowTimers();
  WindowTimers(const WindowTimers&) = delete;
  WindowTimers& operator=(const WindowTimers&) = delete;

  // Starts timer id with the period, or restarts it with the new period.
  void Set(UINT id, UINT milliseconds);
  // False when the timer was not running.
  bool Kill(UINT id);
  void KillAll();
  bool Has(UINT id) const;
  // One tick now, as the timer would deliver it: false when the timer does not run or its handler
  // is running.
  bool Fire(UINT id);

 private:
  class Timer;
  // A due tick, handled once the program is idle.
  void Deliver(UINT id);
  std::function<void(UINT)> onTick_;
  // Timers are stopped, never freed, until the owner goes: a handler may kill its own timer.
  std::map<UINT, std::unique_ptr<Timer>> timers_;
  std::set<UINT> busy_;
  std::set<UINT> queued_;  // due ticks not handled yet
  std::shared_ptr<bool> alive_;
};

}  // namespace winplat
