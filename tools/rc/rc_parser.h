// The resource statements of a script: STRINGTABLE, DIALOG/DIALOGEX, MENU/MENUEX, ACCELERATORS,
// VERSIONINFO and data resources (BITMAP, ICON, CURSOR, RCDATA, user-defined types).
#pragma once

#include <string>
#include <vector>

#include "rc_expr.h"
#include "rc_model.h"

namespace kmvrc {

class Parser {
 public:
  // searchDirs: where embedded files are looked for after the folder of the script that names them.
  Parser(const std::vector<Token>& tokens, std::vector<std::string> searchDirs)
      : ts_(tokens), searchDirs_(std::move(searchDirs)) {}
  Script Parse();

 private:
  void StringTable();
  void Resource();
  void DataResource(ResName type, ResName name, const Loc& loc);
  void DialogResource(ResName name, bool extended, const Loc& loc);
  void Controls(Dialog& d);
  void MenuResource(ResName name, bool extended, const Loc& loc);
  void MenuItems(Menu& m, int depth, bool extended);
  void Accelerators(ResName name, const Loc& loc);
  void ToolbarResource(ResName name, const Loc& loc);
  void CheckUniqueData(const ResName& type, const ResName& name, const Loc& loc) const;
  void VersionResource(const Loc& loc);
  void StringFileInfo(VersionInfo& v);

  ResName Name();
  ResName TypeName(const Token& t);
  std::string String();
  std::string ControlText();
  int32_t Int();
  // A style expression OR-ed onto base (NOT removes bits); written gets the bits the script OR-ed in.
  uint32_t Style(uint32_t base, uint32_t* written = nullptr);
  void SkipMemoryFlags();
  bool CommonOption();  // LANGUAGE, VERSION, CHARACTERISTICS
  void Begin();
  bool AtEnd();  // END or '}' (consumed)
  std::string ResolveFile(const std::string& name, const Loc& loc);

  TokenStream ts_;
  std::vector<std::string> searchDirs_;
  Script script_;
};

}  // namespace kmvrc
