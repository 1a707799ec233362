// A modal UI for tests: records every question and answers as the test says.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "winplat/msgbox.h"

namespace testsupport {

struct MessageBoxCall {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

struct FileDialogCall {
  HWND owner;
  winplat::FileDialogRequest request;
};

// Installed for its lifetime. Answers come from the queue; when it is empty, the default
// button's answer is given. File dialogs answer from their own queue (empty: cancelled).
class ScriptedModalUi : public winplat::ModalUi {
 public:
  ScriptedModalUi();
  ~ScriptedModalUi() override;
  ScriptedModalUi(const ScriptedModalUi&) = delete;
  ScriptedModalUi& operator=(const ScriptedModalUi&) = delete;

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

  int FileDialog(HWND owner, const winplat::FileDialogRequest& request, std::string* path) override;

  void QueueAnswer(int answer) { answers_.push_back(answer); }
  // The next file dialog chooses path; "" cancels it.
  void QueueFileName(const std::string& path) { fileNames_.push_back(path); }
  const std::vector<FileDialogCall>& FileDialogCalls() const { return fileCalls_; }
  const std::vector<MessageBoxCall>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  winplat::ModalUi* previous_;
  std::deque<int> answers_;
  std::vector<MessageBoxCall> calls_;
  std::deque<std::string> fileNames_;
  std::vector<FileDialogCall> fileCalls_;
};

}  // namespace testsupport
