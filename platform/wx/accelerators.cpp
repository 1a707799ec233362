/*
 * Finds accelerator tables and turns wxWidgets key events into the command ids they hold. A key
 * event is reduced to a virtual key, a typed character and the modifier states, which are then
 * compared with the table's entries in order. For program-wide shortcuts, one event filter holds
 * the current table and command; SetProgramAccelerators creates, updates or removes it. An id of 0
 * means no match throughout.
 */
#include "winplat_wx/accelerators.h"

#include <wx/eventfilter.h>

#include <cstdlib>
#include <memory>

HACCEL LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName) {
  KmvResName name{0, nullptr};
  // A table may be named by a number in the pointer itself, by text such as "#101", which gives
  // the same id 101, or by a plain name.
  if (IS_INTRESOURCE(lpTableName))
    name.id = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpTableName));
  else if (lpTableName && lpTableName[0] == '#')
    name.id = static_cast<UINT>(std::strtoul(lpTableName + 1, nullptr, 10));
  else
    name.name = lpTableName;
  using winplat::FindAcceleratorTable;
  using winplat::ToHaccel;
  // A given module is the only one searched; without one, the resource module comes first and the
  // search with a null module second.
  if (hInstance) return ToHaccel(FindAcceleratorTable(hInstance, name));
  if (const KmvAccelTable* t = FindAcceleratorTable(winplat::ResourceModule(), name)) return ToHaccel(t);
  return ToHaccel(FindAcceleratorTable(nullptr, name));
}

namespace winplat {

UINT VirtualKeyFromWx(int k) {
  // Letters and digits have virtual keys equal to their upper-case ASCII codes, so 'q' and 'Q'
  // both give 'Q'.
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return static_cast<UINT>(k);
  if (k >= 'a' && k <= 'z') return static_cast<UINT>(k - 'a' + 'A');
  if (k >= WXK_F1 && k <= WXK_F24) return VK_F1 + static_cast<UINT>(k - WXK_F1);
  // Keypad digits keep codes of their own, 0x60 to 0x69, while the keypad's Enter and navigation
  // keys below merge with the main ones.
  if (k >= WXK_NUMPAD0 && k <= WXK_NUMPAD9) return 0x60 + static_cast<UINT>(k - WXK_NUMPAD0);
  switch (k) {
    case WXK_BACK:
      return VK_BACK;
    case WXK_TAB:
    case WXK_NUMPAD_TAB:
      return VK_TAB;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return VK_RETURN;
    case WXK_ESCAPE:
      return VK_ESCAPE;
    case WXK_SPACE:
    case WXK_NUMPAD_SPACE:
      return VK_SPACE;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      return VK_PRIOR;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      return VK_NEXT;
    case WXK_END:
    case WXK_NUMPAD_END:
      return VK_END;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      return VK_HOME;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      return VK_LEFT;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      return VK_UP;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      return VK_RIGHT;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      return VK_DOWN;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
      return VK_INSERT;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      return VK_DELETE;
    case WXK_MULTIPLY:
    case WXK_NUMPAD_MULTIPLY:
      return 0x6A;
    case WXK_ADD:
    case WXK_NUMPAD_ADD:
      return 0x6B;
    case WXK_SUBTRACT:
    case WXK_NUMPAD_SUBTRACT:
      return 0x6D;
    case WXK_DECIMAL:
    case WXK_NUMPAD_DECIMAL:
      return 0x6E;
    case WXK_DIVIDE:
    case WXK_NUMPAD_DIVIDE:
      return 0x6F;
    default:
      return 0;
  }
}

UINT TranslateAcceleratorKey(HACCEL handle, int wxKeyCode, int character, bool shift, bool control, bool alt) {
  const KmvAccelTable* table = AccelTableOf(handle);
  if (!table) return 0;
  const UINT vk = VirtualKeyFromWx(wxKeyCode);
  for (size_t i = 0; i < table->entryCount; ++i) {
    const KmvAccelEntry& e = table->entries[i];
    if (e.flags & FVIRTKEY) {
      // Modifiers must match exactly, so Ctrl+Shift+S does not trigger an entry for Ctrl+S.
      // Testing vk first keeps an unmapped key, which is 0, from matching an entry whose key is 0.
      if (vk && e.key == vk && shift == bool(e.flags & FSHIFT) && control == bool(e.flags & FCONTROL) &&
          alt == bool(e.flags & FALT))
        return e.id;
    } else if (e.key >= 1 && e.key <= 26) {
      // A control character: Ctrl with its letter.
      if (control && !alt && vk == 'A' + e.key - 1) return e.id;
    } else if (character > 0 && static_cast<UINT>(character) == e.key && !control && alt == bool(e.flags & FALT)) {
      return e.id;
    }
  }
  return 0;
}

UINT TranslateAcceleratorKey(HACCEL table, const wxKeyEvent& key) {
  const wxChar32 c = key.GetUnicodeKey();
  // A key without a character becomes 0, which the character entries do not match.
  int character = c == WXK_NONE ? 0 : static_cast<int>(c);
  // Key events carry the letter in upper case: the character typed follows Shift.
  if (character >= 'A' && character <= 'Z' && !key.ShiftDown()) character += 'a' - 'A';
  // RawControlDown is the physical Control key; on macOS ControlDown would mean Command.
  return TranslateAcceleratorKey(table, key.GetKeyCode(), character, key.ShiftDown(), key.RawControlDown(),
                                 key.AltDown());
}

namespace {

// Active for exactly as long as it exists, because construction registers it and destruction
// removes it.
class ProgramFilter : public wxEventFilter {
 public:
  ProgramFilter() { wxEvtHandler::AddFilter(this); }
  ~ProgramFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    // This test also makes the cast below valid, since wxEVT_CHAR_HOOK events are wxKeyEvent
    // objects.
    if (event.GetEventType() != wxEVT_CHAR_HOOK) return Event_Skip;
    return TranslateProgramAccelerator(static_cast<wxKeyEvent&>(event)) ? Event_Processed : Event_Skip;
  }
  HACCEL table = nullptr;
  std::function<void(UINT)> command;
};

std::unique_ptr<ProgramFilter>& Filter() {
  static std::unique_ptr<ProgramFilter> filter;
  return filter;
}

}  // namespace

void SetProgramAccelerators(HACCEL table, std::function<void(UINT)> command) {
  if (!table || !command) {
    Filter().reset();
    return;
  }
  if (!Filter()) Filter() = std::make_unique<ProgramFilter>();
  Filter()->table = table;
  Filter()->command = std::move(command);
}

HACCEL ProgramAccelerators() {
  return Filter() ? Filter()->table : nullptr;
}

bool TranslateProgramAccelerator(const wxKeyEvent& key) {
  if (!Filter()) return false;
  const UINT id = TranslateAcceleratorKey(Filter()->table, key);
  if (!id) return false;
  // Without the copy, a command that calls SetProgramAccelerators could destroy the function
  // object while it is running.
  auto command = Filter()->command;  // the command may replace the table
  command(id);
  return true;
}

}  // namespace winplat
