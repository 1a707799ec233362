#include "testsupport/scripted_ui.h"

namespace testsupport {

ScriptedModalUi::ScriptedModalUi() : previous_(winplat::SetModalUi(this)) {}

ScriptedModalUi::~ScriptedModalUi() { winplat::SetModalUi(previous_); }

int ScriptedModalUi::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  calls_.push_back({owner, text, caption, type});
  if (answers_.empty()) return winplat::DefaultMessageBoxAnswer(type);
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int ScriptedModalUi::FileDialog(HWND owner, const winplat::FileDialogRequest& request, std::string* path) {
  fileCalls_.push_back({owner, request});
  if (fileNames_.empty()) return IDCANCEL;
  std::string chosen = fileNames_.front();
  fileNames_.pop_front();
  if (chosen.empty()) return IDCANCEL;
  *path = chosen;
  return IDOK;
}

}  // namespace testsupport
