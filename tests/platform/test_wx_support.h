// Shared pieces of the GUI tests: wxWidgets started under Xvfb, and a driver that acts on the
// modal dialog a test opens.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

namespace wxtest {

// Every 20 ms looks for a shown modal dialog for which match answers true and runs act on it once
// (act ends the dialog). After 10 s every modal dialog is ended, so that a test never hangs.
class ModalDriver : public wxTimer {
 public:
  ModalDriver(std::function<bool(wxDialog*)> match, std::function<void(wxDialog*)> act);
  void Notify() override;
  bool Acted() const { return acted_; }

 private:
  std::function<bool(wxDialog*)> match_;
  std::function<void(wxDialog*)> act_;
  bool acted_ = false;
  int ticks_ = 0;
};

// When KMV_SCREENSHOT_DIR is set, saves what the window shows as <dir>/<name>.png, for people to
// look at (after the pending paints); otherwise does nothing.
void SaveScreenshot(wxWindow* window, const std::string& name);

// The shown windows inside top (its own child windows included, other top-level windows not) that
// the Tab key stops at although they are not controls: a plain window draws no focus mark, so the
// keyboard seems lost there. Each is named by its class.
std::vector<std::string> UnmarkedTabStops(wxWindow* top);

// Lets the toolkit deliver what was sent through the X server (real input, a window shown or
// raised): each round waits for the server to have handled everything sent so far (a round trip)
// and then lets the toolkit dispatch the events that came back, until done() answers true, at most
// 20 rounds. No waiting on a clock.
void Settle(const std::function<bool()>& done = [] { return false; });

// Acts on the first modal dialog of type T.
template <class T>
std::function<bool(wxDialog*)> OfType() {
  return [](wxDialog* d) { return dynamic_cast<T*>(d) != nullptr; };
}

}  // namespace wxtest
