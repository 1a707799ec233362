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

// Installed for its lifetime. Answers come from the queue; when it is empty, the default
// button's answer is given.
class ScriptedModalUi : public winplat::ModalUi {
 public:
  ScriptedModalUi();
  ~ScriptedModalUi() override;
  ScriptedModalUi(const ScriptedModalUi&) = delete;
  ScriptedModalUi& operator=(const ScriptedModalUi&) = delete;

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

  void QueueAnswer(int answer) { answers_.push_back(answer); }
  const std::vector<MessageBoxCall>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }

 private:
  winplat::ModalUi* previous_;
  std::deque<int> answers_;
  std::vector<MessageBoxCall> calls_;
};

}  // namespace testsupport
