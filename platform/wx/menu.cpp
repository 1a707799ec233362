/*
 * Builds wx menu bars and popup menus from flat, depth-marked templates and lets callers check,
 * enable, read, rename, insert and delete items by command number. Commands that would clash with
 * wx's own ids are swapped for ids from a pool, recorded in one table that all menus share.
 * Building, inserting and looking up items all go through WxCommandId, so they agree on an item's
 * wx id, and CommandIdFromWx leads back from that id to the command. The operations on a bar or a
 * menu first find the item together with the menu that holds it, then pass both to a common
 * helper.
 */
#include "winplat_wx/menu.h"

#include <map>
#include <vector>

namespace winplat {

namespace {

constexpr int kPoolFirst = 0x6000, kPoolLast = 0x7FFE;

// The two maps mirror each other and entries are never removed, so a command keeps its wx id as
// long as the program runs, even when its menu is gone.
struct CommandIds {
  std::map<UINT, int> toWx;
  std::map<int, UINT> fromWx;
  int next = kPoolFirst;
};

CommandIds& Ids() {
  static CommandIds ids;
  return ids;
}

// Commands from kPoolFirst up are refused too, or they could equal an id handed out from the pool.
// With wx's reserved range of 4999 to 5999, command 100 stays 100, while 5000 and 0xE100 get pool
// ids.
bool KeepsItsNumber(UINT command) {
  return command < static_cast<UINT>(kPoolFirst) && !(command >= wxID_LOWEST && command <= wxID_HIGHEST);
}

wxString Label(const char* text) {
  return wxString::FromUTF8(text ? text : "");
}

// Items of depth `depth` from items[*at] on, into menu, until an item of smaller depth.
void FillMenu(wxMenu* menu, const KmvMenuTemplate& t, size_t* at, int depth) {
  // The cursor is shared with the caller. A shallower item ends the loop unread, so the level
  // above picks it up next.
  while (*at < t.itemCount && t.items[*at].depth >= depth) {
    const KmvMenuItem& it = t.items[(*at)++];
    if (it.depth > depth) continue;  // a stray deeper item: skipped
    if (it.flags & KMV_MENU_POPUP) {
      auto* sub = new wxMenu;
      FillMenu(sub, t, at, depth + 1);
      wxMenuItem* item = menu->AppendSubMenu(sub, Label(it.text));
      if (it.flags & (KMV_MENU_GRAYED | KMV_MENU_INACTIVE)) item->Enable(false);
    } else if (it.flags & KMV_MENU_SEPARATOR) {
      menu->AppendSeparator();
    } else {
      const bool checked = it.flags & KMV_MENU_CHECKED;
      // Only items checked in the template start as check items; the others stay normal until
      // MakeCheckable replaces them.
      wxMenuItem* item = menu->Append(WxCommandId(it.id), Label(it.text), "", checked ? wxITEM_CHECK : wxITEM_NORMAL);
      if (checked) item->Check(true);
      if (it.flags & (KMV_MENU_GRAYED | KMV_MENU_INACTIVE)) item->Enable(false);
    }
  }
}

struct Found {
  wxMenuItem* item = nullptr;
  wxMenu* menu = nullptr;  // the menu that holds it
};

// The search covers submenus, so f.menu may be a nested menu. Positions and deletions must use it,
// not the menu passed in.
Found Find(wxMenu* menu, int id) {
  Found f;
  if (!menu) return f;
  f.item = menu->FindItem(WxCommandId(static_cast<UINT>(id)), &f.menu);
  if (f.item && !f.menu) f.menu = menu;
  return f;
}

Found Find(wxMenuBar* bar, int id) {
  Found f;
  if (!bar) return f;
  for (size_t i = 0; i < bar->GetMenuCount() && !f.item; ++i) f = Find(bar->GetMenu(i), id);
  return f;
}

// Only check items show a check mark on GTK: an item to be checked becomes one, in its place.
wxMenuItem* MakeCheckable(const Found& f) {
  if (f.item->IsCheckable() || f.item->IsSubMenu() || f.item->IsSeparator()) return f.item;
  wxMenuItemList& items = f.menu->GetMenuItems();
  size_t pos = 0;
  for (auto node = items.GetFirst(); node && node->GetData() != f.item; node = node->GetNext()) ++pos;
  const int id = f.item->GetId();
  const wxString text = f.item->GetItemLabel();
  const bool enabled = f.item->IsEnabled();
  // Destroy frees the old item, which is why id, label and enabled state are read before it.
  // Afterwards f.item dangles, and callers must go on with the returned pointer.
  f.menu->Destroy(f.item);
  wxMenuItem* item = f.menu->Insert(pos, id, text, "", wxITEM_CHECK);
  item->Enable(enabled);
  return item;
}

bool Check(const Found& f, bool checked) {
  if (!f.item) return false;
  // A plain item already shows no mark, so clearing it succeeds without replacing the item.
  if (!checked && !f.item->IsCheckable()) return true;
  MakeCheckable(f)->Check(checked);
  return true;
}

bool Enable(const Found& f, bool enabled) {
  if (!f.item) return false;
  f.item->Enable(enabled);
  return true;
}

std::string Text(const Found& f) {
  return f.item ? f.item->GetItemLabel().ToStdString(wxConvUTF8) : std::string();
}

bool Delete(const Found& f) {
  if (!f.item) return false;
  f.menu->Destroy(f.item);
  return true;
}

bool InsertBefore(const Found& f, int id, const std::string& text) {
  if (!f.item) return false;
  wxMenuItemList& items = f.menu->GetMenuItems();
  size_t pos = 0;
  for (auto node = items.GetFirst(); node && node->GetData() != f.item; node = node->GetNext()) ++pos;
  f.menu->Insert(pos, WxCommandId(static_cast<UINT>(id)), wxString::FromUTF8(text));
  return true;
}

}  // namespace

int WxCommandId(UINT command) {
  if (KeepsItsNumber(command)) return static_cast<int>(command);
  CommandIds& ids = Ids();
  auto it = ids.toWx.find(command);
  if (it != ids.toWx.end()) return it->second;
  if (ids.next > kPoolLast) return wxID_NONE;  // more distinct commands than any program has
  const int wxId = ids.next++;
  ids.toWx[command] = wxId;
  ids.fromWx[wxId] = command;
  return wxId;
}

// Ids outside the pool come back unchanged, which covers both the commands that keep their number
// and wx's own ids.
UINT CommandIdFromWx(int wxId) {
  const CommandIds& ids = Ids();
  auto it = ids.fromWx.find(wxId);
  if (it != ids.fromWx.end()) return it->second;
  return static_cast<UINT>(wxId);
}

const KmvMenuTemplate* LoadMenuTemplate(UINT id) {
  const KmvResName name{id, nullptr};
  if (const KmvMenuTemplate* t = FindMenuTemplate(ResourceModule(), name)) return t;
  return FindMenuTemplate(nullptr, name);
}

wxMenuBar* BuildMenuBar(const KmvMenuTemplate& t) {
  auto* bar = new wxMenuBar;
  size_t at = 0;
  while (at < t.itemCount) {
    const KmvMenuItem& it = t.items[at++];
    if (it.depth != 0) continue;
    auto* menu = new wxMenu;
    // A top-level entry that is no popup still gets a menu, an empty one, because a wx menu bar
    // holds only menus.
    if (it.flags & KMV_MENU_POPUP) FillMenu(menu, t, &at, 1);
    bar->Append(menu, Label(it.text));
    if (it.flags & (KMV_MENU_GRAYED | KMV_MENU_INACTIVE)) bar->EnableTop(bar->GetMenuCount() - 1, false);
  }
  return bar;
}

wxMenu* BuildPopupMenu(const KmvMenuTemplate& t, int index) {
  size_t at = 0;
  int popup = -1;
  while (at < t.itemCount) {
    const KmvMenuItem& it = t.items[at++];
    // The order of the tests matters: popup advances only for top-level popups. For popup,
    // command, popup, index 1 gives the third entry.
    if (it.depth != 0 || !(it.flags & KMV_MENU_POPUP) || ++popup != index) continue;
    auto* menu = new wxMenu;
    FillMenu(menu, t, &at, 1);
    return menu;
  }
  return nullptr;
}

bool CheckMenuItem(wxMenuBar* bar, int id, bool checked) {
  return Check(Find(bar, id), checked);
}
bool CheckMenuItem(wxMenu* menu, int id, bool checked) {
  return Check(Find(menu, id), checked);
}
bool EnableMenuItem(wxMenuBar* bar, int id, bool enabled) {
  return Enable(Find(bar, id), enabled);
}
bool EnableMenuItem(wxMenu* menu, int id, bool enabled) {
  return Enable(Find(menu, id), enabled);
}
// False also when the bar has no such item.
bool IsMenuItemChecked(wxMenuBar* bar, int id) {
  const Found f = Find(bar, id);
  return f.item && f.item->IsCheckable() && f.item->IsChecked();
}
bool IsMenuItemEnabled(wxMenuBar* bar, int id) {
  const Found f = Find(bar, id);
  return f.item && f.item->IsEnabled();
}
bool HasMenuItem(wxMenuBar* bar, int id) {
  return Find(bar, id).item != nullptr;
}
bool HasMenuItem(wxMenu* menu, int id) {
  return Find(menu, id).item != nullptr;
}
std::string GetMenuItemText(wxMenuBar* bar, int id) {
  return Text(Find(bar, id));
}
std::string GetMenuItemText(wxMenu* menu, int id) {
  return Text(Find(menu, id));
}
bool SetMenuItemText(wxMenuBar* bar, int id, const std::string& text) {
  const Found f = Find(bar, id);
  if (!f.item) return false;
  f.item->SetItemLabel(wxString::FromUTF8(text));
  return true;
}
bool DeleteMenuItem(wxMenuBar* bar, int id) {
  return Delete(Find(bar, id));
}
bool DeleteMenuItem(wxMenu* menu, int id) {
  return Delete(Find(menu, id));
}
bool InsertMenuItemBefore(wxMenuBar* bar, int beforeId, int id, const std::string& text) {
  return InsertBefore(Find(bar, beforeId), id, text);
}
bool InsertMenuItemBefore(wxMenu* menu, int beforeId, int id, const std::string& text) {
  return InsertBefore(Find(menu, beforeId), id, text);
}
void AppendMenuItem(wxMenu* menu, int id, const std::string& text) {
  // Empty text stands for a separator, and id is then ignored.
  if (text.empty())
    menu->AppendSeparator();
  else
    menu->Append(WxCommandId(static_cast<UINT>(id)), wxString::FromUTF8(text));
}

}  // namespace winplat
