// Toolbars: from TOOLBAR resources (the button size and the commands, with a bitmap of the same id
// holding one picture per button) or from a table of buttons in code (the system's TBBUTTON
// entries), on wx toolbars. A button's command reaches the window's OnCommand as a menu command
// does; its tooltip is the string of the command's id (the part after "\n" when the string has a
// status text before it).
#pragma once

#include <wx/bitmap.h>
#include <wx/toolbar.h>

#include <string>
#include <vector>

#include "winplat/resources.h"

inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;
inline constexpr BYTE TBSTYLE_CHECK = 0x02;
#define RT_TOOLBAR_ID 241

namespace winplat {

struct ToolbarResource {
  int width = 0, height = 0;   // of a button's picture
  std::vector<UINT> commands;  // in order; 0 is a separator
};
// A TOOLBAR resource of module (NULL: the current resource module, else the program's own tables);
// false when there is none or it is malformed.
bool LoadToolbarResource(HMODULE module, UINT id, ToolbarResource* out);

struct ToolbarButton {
  int image;     // index of the picture in the strip (ignored for a separator)
  UINT command;  // 0 for a separator
  BYTE state;    // TBSTATE_ flags
  BYTE style;    // TBSTYLE_BUTTON, TBSTYLE_SEP, TBSTYLE_CHECK
};

// Appends the buttons to toolbar, their pictures cut from strip (pictures of imageSize side by
// side), then Realize()s it.
void AddToolbarButtons(wxToolBar* toolbar, const wxBitmap& strip, const wxSize& imageSize,
                       const std::vector<ToolbarButton>& buttons);
// The buttons of a TOOLBAR resource with the pictures of the bitmap of the same id (colours
// mapped as the system's toolbars map them); false when either is missing.
bool LoadToolBar(wxToolBar* toolbar, HMODULE module, UINT id);

// The state of a button by command (TB_SETSTATE, TB_GETSTATE): checked, enabled, indeterminate
// (shown disabled). A button that is checked becomes a check button, in its place. False when no
// button has the command.
bool SetToolbarButtonState(wxToolBar* toolbar, UINT command, BYTE state);
BYTE GetToolbarButtonState(wxToolBar* toolbar, UINT command);

// The tooltip of a command's string: "Zoom in the picture\n Zoom in" -> "Zoom in".
std::string ToolTipOfString(const std::string& text);

}  // namespace winplat
