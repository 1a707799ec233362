// A build without windows: the source never shows one, and every call is carried out where it
// comes.
#include "source_ui.h"

namespace twainui {

bool Ensure() {
  return false;
}

Mode CurrentMode() {
  return Mode::kNone;
}

bool CanShowWindows() {
  return false;
}

bool CallsGoElsewhere() {
  return false;
}

TW_UINT16 RunOnWindowsThread(const std::function<TW_UINT16()>& call) {
  return call();
}

bool RunInHostLoop(std::function<void()> /*work*/) {
  return false;
}

bool PostToOwnThread(std::function<void()> /*work*/) {
  return false;
}

}  // namespace twainui
