// What a resource script defines, as the writer needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rc_lexer.h"

namespace kmvrc {

// A resource name or type, given as a number or as text. Comparison looks only at the member in
// use, so the number 5 and the text "5" differ. Text must be stored in upper case for names to
// match whatever their case in the script.
struct ResName {
  bool isId = true;
  uint32_t id = 0;
  std::string name;  // upper case

  bool operator==(const ResName& o) const { return isId == o.isId && (isId ? id == o.id : name == o.name); }
  std::string Text() const { return isId ? std::to_string(id) : name; }
};

struct StringRes {
  uint32_t id;
  std::string text;
  Loc loc;
};

// With fromFile set, the content is size bytes of file starting at offset; otherwise it is bytes,
// and size is their count. A bitmap file of 1000 bytes gives offset 14 and size 986.
struct DataRes {
  ResName type;
  ResName name;
  bool fromFile = false;
  std::string file;  // embedded from offset to its end
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string bytes;  // inline data
  Loc loc;
};

struct Control {
  std::string keyword, className, text;
  int32_t id = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0, exStyle = 0;
};

struct Dialog {
  ResName name;
  bool extended = false;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0, exStyle = 0;
  std::string caption;
  bool hasFont = false;
  std::string fontName;
  int32_t fontSize = 0;
  bool hasMenu = false;
  ResName menu;
  bool hasClass = false;
  std::string className;
  std::vector<Control> controls;
  Loc loc;
};

// A menu is a flat list in script order: the items of a popup follow it directly, with a depth one
// greater.
struct MenuItem {
  int depth;
  std::string text;
  uint32_t id;
  uint32_t flags;
};

struct Menu {
  ResName name;
  std::vector<MenuItem> items;
  Loc loc;
};

struct Accel {
  uint32_t key, id, flags;
};

struct AccelTable {
  ResName name;
  std::vector<Accel> entries;
  Loc loc;
};

// A version takes two words: 1,2,3,4 gives MS 0x00010002 and LS 0x00030004.
struct VersionInfo {
  uint32_t fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
  uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
  std::string block;
  std::vector<std::pair<std::string, std::string>> strings;
  Loc loc;
};

// The parser sorts strings by id; the other lists keep the order of the script.
struct Script {
  std::vector<StringRes> strings;
  std::vector<DataRes> data;
  std::vector<Dialog> dialogs;
  std::vector<Menu> menus;
  std::vector<AccelTable> accelerators;
  std::optional<VersionInfo> version;
  std::vector<std::string> embeddedFiles;
};

}  // namespace kmvrc
