// Menus from compiled MENU resources, and the system's menu operations by command id (the item is
// looked for in every submenu, as MF_BYCOMMAND does). Texts keep their mnemonics ("&File").
#pragma once

#include <wx/menu.h>

#include <string>

#include "winplat/resources.h"

namespace winplat {

// wx takes menu and tool ids below 0x7FFF only, and keeps 4999-5999 for its stock items; the
// system's commands run up to 0xFFFF (57665 "&Exit"). Commands from 0x6000 up and in wx's stock
// range get wx ids of a pool of their own (0x6000-0x7FFE), one per command for the life of the
// process; others keep their number. Menu events come back through CommandIdFromWx.
int WxCommandId(UINT command);
UINT CommandIdFromWx(int wxId);

// A MENU resource by id from the current resource module, else from the program's own tables.
const KmvMenuTemplate* LoadMenuTemplate(UINT id);

// The menu bar of a template (its popups become the bar's menus), or the popup at position
// index of the bar as a menu of its own (for context menus); null when there is none.
wxMenuBar* BuildMenuBar(const KmvMenuTemplate& t);
wxMenu* BuildPopupMenu(const KmvMenuTemplate& t, int index = 0);

// The operations work on a whole menu bar or on one menu with its submenus. Each answers false
// when no item has the id.
bool CheckMenuItem(wxMenuBar* bar, int id, bool checked);
bool CheckMenuItem(wxMenu* menu, int id, bool checked);
bool EnableMenuItem(wxMenuBar* bar, int id, bool enabled);
bool EnableMenuItem(wxMenu* menu, int id, bool enabled);
bool IsMenuItemChecked(wxMenuBar* bar, int id);
bool IsMenuItemEnabled(wxMenuBar* bar, int id);
bool HasMenuItem(wxMenuBar* bar, int id);
bool HasMenuItem(wxMenu* menu, int id);
// The item's text with its mnemonic ("Calibrate &Flat Field"); "" when missing.
std::string GetMenuItemText(wxMenuBar* bar, int id);
std::string GetMenuItemText(wxMenu* menu, int id);
bool SetMenuItemText(wxMenuBar* bar, int id, const std::string& text);
// Removes the item (and its submenu, if any).
bool DeleteMenuItem(wxMenuBar* bar, int id);
bool DeleteMenuItem(wxMenu* menu, int id);
// Inserts a command item before the item beforeId, in beforeId's menu.
bool InsertMenuItemBefore(wxMenuBar* bar, int beforeId, int id, const std::string& text);
bool InsertMenuItemBefore(wxMenu* menu, int beforeId, int id, const std::string& text);
// Appends a command item (text "" appends a separator).
void AppendMenuItem(wxMenu* menu, int id, const std::string& text);

}  // namespace winplat
