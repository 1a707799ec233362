// Accelerator tables (ACCELERATORS resources): keys that send commands. A program installs one
// table for all its windows, as the system's application translates every message with the main
// window's table before any window sees it: the key then sends its command and goes no further,
// in every top-level window and modal dialog of the program. A window can also have a table of
// its own (TemplateFrame::SetAccelerators).
#pragma once

#include <wx/event.h>

#include <functional>

#include "winplat/resources.h"

// The table from the module (NULL: the current resource module, else the program's own tables);
// null when there is none. The handle is the compiled table (AccelTableOf).
HACCEL LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName);

inline constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70;

namespace winplat {

inline const KmvAccelTable* AccelTableOf(HACCEL h) {
  return reinterpret_cast<const KmvAccelTable*>(h);
}
inline HACCEL ToHaccel(const KmvAccelTable* t) {
  return reinterpret_cast<HACCEL>(const_cast<KmvAccelTable*>(t));
}

// The virtual-key code of a wx key code (0 when it has none).
UINT VirtualKeyFromWx(int wxKeyCode);

// The command of the entry that matches a key (0: none). Virtual-key entries match the key with
// exactly their Shift, Ctrl and Alt; character entries match the typed character ("^C": Ctrl+C).
UINT TranslateAcceleratorKey(HACCEL table, int wxKeyCode, int character, bool shift, bool control, bool alt);
UINT TranslateAcceleratorKey(HACCEL table, const wxKeyEvent& key);

// Installs the program's table: from now on a key that matches sends its command through
// command and is not seen by any window. Another call replaces the table; null removes it.
void SetProgramAccelerators(HACCEL table, std::function<void(UINT id)> command);
HACCEL ProgramAccelerators();
// What the program's table does with a key event that arrives at a window: true when it sent a
// command (tests send keys through here as the toolkit would).
bool TranslateProgramAccelerator(const wxKeyEvent& key);

}  // namespace winplat
