#include "winplat_wx/window_timers.h"

#include <wx/app.h>
#include <wx/timer.h>

namespace winplat {

class WindowTimers::Timer : public wxTimer {
 public:
  Timer(WindowTimers* owner, UINT id) : owner_(owner), id_(id) {}
  void Notify() override { owner_->Deliver(id_); }

 private:
  WindowTimers* owner_;
  UINT id_;
};

WindowTimers::WindowTimers(std::function<void(UINT)> onTick)
    : onTick_(std::move(onTick)), alive_(std::make_shared<bool>(true)) {}

WindowTimers::~WindowTimers() {
  *alive_ = false;
  KillAll();
}

void WindowTimers::Set(UINT id, UINT milliseconds) {
  auto& t = timers_[id];
  if (!t) t = std::make_unique<Timer>(this, id);
  t->Start(static_cast<int>(std::max<UINT>(1, milliseconds)));
}

bool WindowTimers::Kill(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end() || !it->second->IsRunning()) return false;
  it->second->Stop();
  return true;
}

void WindowTimers::KillAll() {
  for (auto& [id, t] : timers_) t->Stop();
}

bool WindowTimers::Has(UINT id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->IsRunning();
}

// As the system's WM_TIMER: a tick is handled once nothing else waits (painting included), and
// ticks that fall due meanwhile are one. A handler slower than its period (a slow camera read)
// thus never keeps the windows from painting or the user's input from being handled.
void WindowTimers::Deliver(UINT id) {
  if (!wxTheApp) {
    Fire(id);
    return;
  }
  if (!queued_.insert(id).second) return;
  std::shared_ptr<bool> alive = alive_;
  wxTheApp->CallAfter([this, alive, id] {
    if (!*alive) return;
    queued_.erase(id);
    Fire(id);
  });
}

bool WindowTimers::Fire(UINT id) {
  if (!Has(id) || busy_.count(id)) return false;
  std::shared_ptr<bool> alive = alive_;  // the handler may destroy the window and these timers
  busy_.insert(id);
  onTick_(id);
  if (*alive) busy_.erase(id);
  return true;
}

}  // namespace winplat
