// Resources: texts, dialog layouts, menus, accelerators and data blobs, by identifier.
//
// A resource script (.rc, in resources/) is compiled at build time by tools/kmvrc into the tables
// below. A program's own tables are registered when it starts; a module (a shared library, or a
// resource library that holds tables and no code) exports its directory under
// KMV_RESOURCE_DIRECTORY_SYMBOL and is reached through its module handle.
//
// The current resource module is where windows and texts are loaded from: the program's own
// tables, or a resource library that holds the same ids in another language. Texts missing from
// a resource library are taken from the program's own tables.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "winplat/types.h"

// ---- Compiled resource tables -------------------------------------------------------------

struct KmvStringEntry {
  UINT id;
  const char* text;  // UTF-8
};

// A resource name or type: an integer id (name == nullptr) or a name in upper case.
struct KmvResName {
  UINT id;
  const char* name;
};

// Any resource kept as bytes: RCDATA, user-defined types (e.g. "RT_BINFILE"), BITMAP, ICON and
// CURSOR files, DLGINIT data. A BITMAP is its file without the 14-byte file header (a packed DIB,
// as Windows keeps it); ICON and CURSOR are the whole .ico/.cur file. The bytes are followed by a
// NUL that size does not count.
struct KmvDataResource {
  KmvResName type;
  KmvResName name;
  const unsigned char* data;
  size_t size;
};

struct KmvDialogControl {
  const char* keyword;    // the statement: "CONTROL", "PUSHBUTTON", "LTEXT", "EDITTEXT", ...
  const char* className;  // window class: "BUTTON", "EDIT", "STATIC", "msctls_trackbar32", ...
  const char* text;       // caption (UTF-8); for ICON/bitmap statics the resource name text
  int id;
  int x, y, cx, cy;  // dialog units
  DWORD style;       // the statement's default style combined with the written one
  DWORD exStyle;
};

struct KmvDialogTemplate {
  KmvResName name;
  bool extended;  // DIALOGEX
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
  const char* caption;
  const char* fontName;
  int fontSize;
  KmvResName menu;  // {0, nullptr}: none
  const KmvDialogControl* controls;
  size_t controlCount;
  const char* className;  // CLASS statement; nullptr: the default dialog class
};

inline constexpr UINT KMV_MENU_POPUP = 0x10;  // item opens a submenu: the following items of depth+1
inline constexpr UINT KMV_MENU_SEPARATOR = 0x800;
inline constexpr UINT KMV_MENU_GRAYED = 0x1;
inline constexpr UINT KMV_MENU_CHECKED = 0x8;
inline constexpr UINT KMV_MENU_INACTIVE = 0x2;
inline constexpr UINT KMV_MENU_MENUBARBREAK = 0x20;
inline constexpr UINT KMV_MENU_MENUBREAK = 0x40;
inline constexpr UINT KMV_MENU_HELP = 0x4000;  // right-justified in the menu bar

struct KmvMenuItem {
  int depth;  // 0 for the menu bar's items
  const char* text;
  UINT id;
  UINT flags;  // KMV_MENU_ flags
};

struct KmvMenuTemplate {
  KmvResName name;
  const KmvMenuItem* items;  // in order, a popup followed by its items
  size_t itemCount;
};

inline constexpr UINT FVIRTKEY = 0x01;
inline constexpr UINT FNOINVERT = 0x02;
inline constexpr UINT FSHIFT = 0x04;
inline constexpr UINT FCONTROL = 0x08;
inline constexpr UINT FALT = 0x10;

struct KmvAccelEntry {
  UINT key;  // virtual-key code, or the character ("^C" is 3)
  UINT id;
  UINT flags;  // FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL, FALT
};

struct KmvAccelTable {
  KmvResName name;
  const KmvAccelEntry* entries;
  size_t entryCount;
};

struct KmvVersionString {
  const char* key;  // "FileVersion", "ProductName", ...
  const char* value;
};

// Texts of the string block, in script order.
struct KmvVersionInfo {
  DWORD fileVersionMS, fileVersionLS, productVersionMS, productVersionLS;
  DWORD fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype;
  const char* block;  // string block name, e.g. "040904b0"
  const KmvVersionString* strings;
  size_t stringCount;
};

struct KmvResourceDirectory {
  uint32_t magic;  // KMV_RESOURCE_MAGIC
  uint32_t formatVersion;
  const KmvStringEntry* strings;  // sorted by id
  size_t stringCount;
  const KmvDataResource* data;
  size_t dataCount;
  const KmvDialogTemplate* dialogs;
  size_t dialogCount;
  const KmvMenuTemplate* menus;
  size_t menuCount;
  const KmvAccelTable* accelerators;
  size_t acceleratorCount;
  const KmvVersionInfo* version;  // nullptr when the script has no VERSIONINFO
};
inline constexpr uint32_t KMV_RESOURCE_MAGIC = 0x4B4D5652;  // "KMVR"
inline constexpr uint32_t KMV_RESOURCE_FORMAT = 1;
#define KMV_RESOURCE_DIRECTORY_SYMBOL "kmv_resource_directory"

namespace winplat {

// Called by a program's compiled tables before main(): they become GetModuleHandleA(NULL)'s.
void RegisterProgramResources(const KmvResourceDirectory* dir);

// The tables of a module (NULL: the program's own), nullptr when it has none.
const KmvResourceDirectory* ModuleResources(HMODULE module);

const KmvDialogTemplate* FindDialogTemplate(HMODULE module, const KmvResName& name);
const KmvMenuTemplate* FindMenuTemplate(HMODULE module, const KmvResName& name);
const KmvAccelTable* FindAcceleratorTable(HMODULE module, const KmvResName& name);

// The current resource module (initially the program itself).
HINSTANCE ResourceModule();
void SetResourceModule(HINSTANCE module);

// Text of id from the current resource module, else from the program's own tables; "" and
// false when neither has it.
std::string LoadResString(UINT id);
bool TryLoadResString(UINT id, std::string* out);

// A text of the platform's own windows (an id of winplat/framework_ids.h) from the current
// resource module, else from the program's own tables; its English text when neither has it.
std::string PlatformText(UINT id);

// The text of id with "%1", "%2", ... replaced by the arguments ("%%" stays as it is).
std::string FormatResString(UINT id, std::initializer_list<std::string> args);
std::string FormatText(const std::string& templ, std::initializer_list<std::string> args);

}  // namespace winplat

// ---- Windows entries ------------------------------------------------------------------------

// Copies the text of id into buf (cut to cchBufferMax-1) and returns its length; 0 when missing.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

#define RT_CURSOR_ID 1
#define RT_BITMAP_ID 2
#define RT_ICON_ID 3
#define RT_RCDATA_ID 10
#define RT_DLGINIT_ID 240  // dialogs' initial data (list items), DLGINIT statements
inline LPCSTR RT_BITMAP_TYPE() {
  return MAKEINTRESOURCEA(RT_BITMAP_ID);
}
inline LPCSTR RT_RCDATA_TYPE() {
  return MAKEINTRESOURCEA(RT_RCDATA_ID);
}

// Names and types are integer resources (MAKEINTRESOURCE) or text ("#123" means the integer);
// text is compared without regard to case.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

// MFC-style entries over the current resource module.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE h);
HINSTANCE AfxGetInstanceHandle();
