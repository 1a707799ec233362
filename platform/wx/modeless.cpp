#include "winplat_wx/modeless.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <map>

namespace winplat {

namespace {

struct Entry {
  int count = 0;
  bool wasDisabled = false;  // disabled by someone else before the first hold
  uint64_t serial = 0;
  wxWeakRef<wxWindow> focus;  // the owner's control that had the keyboard at the first hold
};

std::map<wxWindow*, Entry>& Entries() {
  // Never destroyed: a data source's windows, which run on a thread of their own, may go after the
  // host program's statics (its exit does not wait for them).
  static auto* entries = new std::map<wxWindow*, Entry>;
  return *entries;
}

uint64_t NextSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

// Gives the keyboard back to a window that is enabled or activated again: to its control that had
// it, else to the control its client remembers (or its first), so that keys reach the window. A
// window disabled meanwhile has lost its focus, and one whose keyboard was elsewhere (in a window
// of its own, closed since) had none to give back.
void GiveKeyboardBack(wxWindow* owner, wxWindow* focus) {
  if (focus && !focus->IsBeingDeleted() && focus->IsShownOnScreen() && focus->IsEnabled()) {
    focus->SetFocus();
    return;
  }
  for (wxWindow* child : owner->GetChildren())
    if (auto* client = dynamic_cast<wxPanel*>(child); client && client->IsShown() && client->IsEnabled()) {
      client->SetFocus();
      return;
    }
  owner->SetFocus();
}

}  // namespace

wxWindow* SafeOwner(wxWindow* parent) {
  if (parent) return wxGetTopLevelParent(parent);
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

void OwnerDisable::Disable(wxWindow* owner) {
  Release();
  if (!owner) return;
  auto& entries = Entries();
  auto it = entries.find(owner);
  if (it == entries.end()) {
    // One entry per living owner: its destruction removes it, so that a later window at the same
    // address starts afresh and holds on the old one are never applied to it.
    const uint64_t serial = NextSerial();
    it = entries.emplace(owner, Entry{0, false, serial, nullptr}).first;
    owner->Bind(wxEVT_DESTROY, [owner, serial](wxWindowDestroyEvent& event) {
      auto found = Entries().find(owner);
      if (event.GetEventObject() == owner && found != Entries().end() && found->second.serial == serial)
        Entries().erase(found);
      event.Skip();
    });
  }
  Entry& e = it->second;
  if (e.count++ == 0) {
    e.wasDisabled = !owner->IsEnabled();
    wxWindow* focus = wxWindow::FindFocus();
    e.focus = focus && focus != owner && wxGetTopLevelParent(focus) == owner ? focus : nullptr;
  }
  owner->Disable();
  owner_ = owner;
  serial_ = e.serial;
}

void OwnerDisable::Release() {
  wxWindow* owner = owner_;
  owner_ = nullptr;
  if (!owner) return;
  auto it = Entries().find(owner);
  if (it == Entries().end() || it->second.serial != serial_ || it->second.count == 0) return;  // the owner is gone
  if (--it->second.count == 0 && !it->second.wasDisabled) {
    owner->Enable();
    // A disabled window loses its keyboard focus: the control that had it gets it back, as the
    // system's dialogs restore theirs, so that Escape and Enter reach the window again.
    wxWindow* focus = it->second.focus.get();
    it->second.focus = nullptr;
    GiveKeyboardBack(owner, focus);
  }
}

int OwnerDisable::Count(wxWindow* owner) {
  auto it = Entries().find(owner);
  return it == Entries().end() ? 0 : it->second.count;
}

void ShowActive(wxWindow* window) {
  if (!window) return;
  window->Show();
  window->Raise();
}

ReturnActivation::ReturnActivation(wxWindow* owner) {
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* top = owner ? owner : focus;
  owner_ = top ? wxGetTopLevelParent(top) : nullptr;
  if (focus && owner_ && wxGetTopLevelParent(focus) == owner_.get()) focus_ = focus;
}

ReturnActivation::~ReturnActivation() {
  wxWindow* owner = owner_.get();
  if (!owner || owner->IsBeingDeleted() || !owner->IsShown() || !owner->IsEnabled()) return;
  owner->Raise();
  // As the system gives an activated window's focus back to its control: disabled under the
  // dialog, the owner may have lost it.
  GiveKeyboardBack(owner, focus_.get());
}

bool PumpMessages() {
  static int depth = 0;
  if (depth > 0 || !wxTheApp) return false;
  ++depth;
  // Yield(true) also refuses to run inside a yield that is not ours (a wx modal loop's).
  const bool pumped = wxTheApp->Yield(true);
  --depth;
  return pumped;
}

}  // namespace winplat
