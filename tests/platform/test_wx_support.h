// Shared pieces of the GUI tests: wxWidgets started under Xvfb, and a driver that acts on the
// modal dialog a test opens.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace wxtest {

// Every 20 ms looks for a shown modal dialog for which match answers true and runs act on it once
// (act ends the dialog). A dialog that never comes is a fault: at the wait limit every modal dialog
// is ended, so that the test fails instead of hanging.
class ModalDriver : public wxTimer {
 public:
  ModalDriver(std::function<bool(wxDialog*)> match, std::function<void(wxDialog*)> act);
  void Notify() override;
  bool Acted() const { return acted_; }

 private:
  std::function<bool(wxDialog*)> match_;
  std::function<void(wxDialog*)> act_;
  bool acted_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Lets the toolkit deliver what was sent: waits for the X server to have handled every request so far
// (a round trip), then dispatches the events that came back. No waiting on a clock.
void Settle();

// Runs the toolkit's events until done() holds (a window mapped, painted, given the keyboard; input
// delivered) and answers whether it does. It waits for events, not for a time: each round lets the
// server catch up, dispatches what came and waits for the next event. Only a display or program
// that never delivers (a fault the caller's assertion reports) meets the wait limit.
bool WaitFor(const std::function<bool()>& done);

// Whether the X server has mapped the window (and the windows it lies in): shown on the screen, where
// input can reach it. Show() alone does not wait for that.
bool Mapped(wxWindow* window);

// When KMV_SCREENSHOT_DIR is set, saves what the window shows as <dir>/<name>.png, for people to
// look at (after the pending paints); otherwise does nothing.
void SaveScreenshot(wxWindow* window, const std::string& name);

// The shown windows inside top (its own child windows included, other top-level windows not) that
// the Tab key stops at although they are not controls: a plain window draws no focus mark, so the
// keyboard seems lost there. Each is named by its class.
std::vector<std::string> UnmarkedTabStops(wxWindow* top);

// Acts on the first modal dialog of type T.
template <class T>
std::function<bool(wxDialog*)> OfType() {
  return [](wxDialog* d) { return dynamic_cast<T*>(d) != nullptr; };
}

}  // namespace wxtest
