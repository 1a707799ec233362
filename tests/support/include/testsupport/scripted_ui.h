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
  // Print dialogs answer from their own queue: a PostScript file to print into ("" cancels; empty
  // queue: cancelled).
  int PrintDialog(HWND owner, winplat::PrintSetup* setup) override;
  // Multiple-file save dialogs answer from their own queue as a user would: the base name is
  // typed into the field (through the request's change handler), then OK is pressed; an OK the
  // request refuses is followed by Cancel. Empty queue: cancelled.
  struct MultiFileSaveAnswer {
    std::string folder;
    DWORD filterIndex = 1;
    std::string typedBaseName;
  };
  int MultiFileSaveDialog(HWND owner, const winplat::MultiFileSaveRequest& request,
                          winplat::MultiFileSaveResult* result) override;
  void QueueMultiFileSave(const MultiFileSaveAnswer& answer) { multiAnswers_.push_back(answer); }
  const std::vector<winplat::MultiFileSaveRequest>& MultiFileSaveCalls() const { return multiCalls_; }
  void QueuePrintFile(const std::string& path) { printFiles_.push_back(path); }
  int PrintDialogCount() const { return printCalls_; }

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
  std::deque<std::string> printFiles_;
  std::deque<MultiFileSaveAnswer> multiAnswers_;
  std::vector<winplat::MultiFileSaveRequest> multiCalls_;
  int printCalls_ = 0;
};

}  // namespace testsupport
