// CProgressDlg: the application's progress window (dialog 218): a bar, a percent text and Cancel.
// While shown it disables its owner, and it lets the program's other windows run each time its
// position is set or its cancel state is asked. ProgressWindow puts it behind the capture
// sequence's progress interface.
#pragma once

#include <string>

#include "kmv2/capture_sequence.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/template_dialog.h"

class CProgressDlg : public winplat::TemplateDialog {
 public:
  // captionId 0: string 37 "Preparing image...". The owner is the parent's top-level window, or
  // the main window when there is no parent.
  explicit CProgressDlg(UINT captionId = 0, wxWindow* parent = nullptr);
  ~CProgressDlg() override;

  // Creates the window modeless and disables its owner while it is shown. 1, or 0 when the window
  // could not be created (the owner is enabled again).
  int Create();
  // Range of the bar.
  void SetRange(int lower, int upper);
  // Lets other windows run, moves the bar and updates the percent text (only when it changes).
  void SetPos(int position);
  // Lets other windows run; whether Cancel (or Escape) was pressed since the last question.
  int CheckCancel();
  // DestroyWindow() enables the owner again (when Create disabled it) and destroys the window.

  std::string PercentText() const;
  bool IsShownWindow() const { return created_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  // Cancel and Escape set the cancelled flag; the window stays open.
  void OnCancel() override { cancelled_ = 1; }
  void OnDestroy() override;

 private:
  UINT captionId_;
  int lower_ = 0, upper_ = 100;
  int step_ = 10;
  wxWindow* owner_ = nullptr;
  winplat::OwnerDisable ownerHold_;
  int cancelled_ = 0;
  bool created_ = false;
};

// A progress window for the exposure wait and the camera's progress callback, with the parent
// the application gives long operations.
class ProgressWindow : public CaptureProgress {
 public:
  explicit ProgressWindow(wxWindow* parent) : parent_(parent) {}
  ~ProgressWindow() override { Destroy(); }
  bool Create(UINT titleId) override;
  void SetRange(int lower, int upper) override;
  void SetPos(int position) override;
  bool CheckCancel() override;
  void Destroy() override;

 private:
  wxWindow* parent_;
  CProgressDlg* dlg_ = nullptr;
};
