/*
 * Answers modal dialogs from queues filled beforehand, so that code which asks its user runs
 * unattended. A call is recorded first and then takes the front answer of its own queue. With an
 * empty queue a message box gets its default answer and the other dialogs are cancelled.
 */
#include "testsupport/scripted_ui.h"

namespace testsupport {

ScriptedModalUi::ScriptedModalUi() : previous_(winplat::SetModalUi(this)) {}

ScriptedModalUi::~ScriptedModalUi() {
  // Objects that overlap must end in reverse order of creation, or an ended one is installed
  // again.
  winplat::SetModalUi(previous_);
}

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
  // A queued empty name is a scripted cancel: it is used up and *path stays as it was.
  if (chosen.empty()) return IDCANCEL;
  *path = chosen;
  return IDOK;
}

int ScriptedModalUi::PrintDialog(HWND, winplat::PrintSetup* setup) {
  ++printCalls_;
  if (printFiles_.empty()) return IDCANCEL;
  std::string file = printFiles_.front();
  printFiles_.pop_front();
  if (file.empty()) return IDCANCEL;
  setup->outputFile = file;
  setup->printer.reset();
  return IDOK;
}

int ScriptedModalUi::MultiFileSaveDialog(HWND, const winplat::MultiFileSaveRequest& request,
                                         winplat::MultiFileSaveResult* result) {
  multiCalls_.push_back(request);
  if (multiAnswers_.empty()) return IDCANCEL;
  const MultiFileSaveAnswer answer = multiAnswers_.front();
  multiAnswers_.pop_front();
  // The request's callback may rewrite the typed name; everything below uses what it returned.
  std::string base = request.onBaseNameChange ? request.onBaseNameChange(answer.typedBaseName) : answer.typedBaseName;
  if (base.empty()) return IDCANCEL;  // OK stays disabled on an empty field
  // onOK may change the name through the pointer. If it refuses, the result is left untouched.
  if (request.onOK && !request.onOK(&base)) return IDCANCEL;
  result->folder = answer.folder;
  // Filters count from 1: of three, 1 to 3 are kept, while 0 or 4 becomes 1.
  const bool known = answer.filterIndex >= 1 && answer.filterIndex <= winplat::FilterCount(request.filter);
  result->filterIndex = known ? answer.filterIndex : 1;
  result->extension = winplat::FilterExtension(request.filter, result->filterIndex);
  result->baseName = base;
  return IDOK;
}

}  // namespace testsupport
