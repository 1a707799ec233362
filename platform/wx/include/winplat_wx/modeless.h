// Modeless windows that act as modal ones: they disable their owner while they are open, and long
// operations pump the program's messages so that other windows keep running.
//
// The disabling is counted per owner: two windows that disable the same owner (a gallery and the
// Enhance window opened from it) leave it disabled until the last one releases it. An owner that
// was disabled already before the first hold stays disabled.
#pragma once

#include <wx/window.h>

#include <wx/weakref.h>  // after wx/window.h, which brings the standard traits it needs

#include <cstdint>

namespace winplat {

// The window a modeless window disables: the top-level window of parent, or the program's top
// window when there is no parent.
wxWindow* SafeOwner(wxWindow* parent);

class OwnerDisable {
 public:
  OwnerDisable() = default;
  ~OwnerDisable() { Release(); }
  OwnerDisable(const OwnerDisable&) = delete;
  OwnerDisable& operator=(const OwnerDisable&) = delete;

  // Holds owner disabled (null: nothing). A second call releases the first hold first.
  void Disable(wxWindow* owner);
  // Gives the hold back (once; later calls do nothing). The owner is enabled when this was the
  // last hold and the owner was enabled before the first; the control of the owner that had the
  // keyboard at the first hold gets it back (a disabled window loses its focus).
  void Release();
  bool Holds() const { return owner_ != nullptr; }
  wxWindow* Owner() const { return owner_; }

  // How many holds keep the owner disabled.
  static int Count(wxWindow* owner);

 private:
  wxWindow* owner_ = nullptr;
  uint64_t serial_ = 0;  // the owner's entry, so that a window destroyed meanwhile is never touched
};

// Shows a new top-level window as the system shows one: on top and active, so that the keyboard
// reaches it (a window left inactive over its disabled owner would get no key at all).
void ShowActive(wxWindow* window);

// While it lives a modal dialog runs; at its end the dialog's owner (the top-level window of
// owner, else the window that had the keyboard) is activated again, as the system activates a
// dialog's owner: a window manager may activate another window instead, such as the disabled main
// window under the Enhance window, which takes no key. The owner's control that had the keyboard
// when the dialog began gets it back.
class ReturnActivation {
 public:
  explicit ReturnActivation(wxWindow* owner);
  ~ReturnActivation();
  ReturnActivation(const ReturnActivation&) = delete;
  ReturnActivation& operator=(const ReturnActivation&) = delete;

 private:
  wxWeakRef<wxWindow> owner_;
  wxWeakRef<wxWindow> focus_;
};

// Lets the program's other windows run their handlers (timers, paints, commands of other windows)
// while a long operation runs, as the progress windows do. A pump inside a pump (a handler that
// runs from it and pumps again) returns at once. Answers false when it returned without pumping.
bool PumpMessages();

}  // namespace winplat
