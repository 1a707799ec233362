// CDownloadProgressDlg: the modeless dialog the download shows while it works on the cameras: a
// status line, a progress bar and its percentage. Its owner is disabled while it is shown; it
// empties the message queue whenever the bar moves, because the download runs on the
// user-interface thread. Escape and its hidden Cancel button only set a flag that CheckCancel
// reports (the download never asks it).
#pragma once

#include <string>

#include "romload_app.h"
#include "winplat_wx/template_dialog.h"

class wxGauge;

class CDownloadProgressDlg : public winplat::TemplateDialog, public IDownloadProgress {
 public:
  // titleId 0: IDS_PROGRESS_TITLE_DEFAULT. The owner is the top-level window of parent, or the program's main
  // window when no parent is given.
  explicit CDownloadProgressDlg(UINT titleId = 0, int upper = 100, wxWindow* parent = nullptr);
  ~CDownloadProgressDlg() override;

  // Makes the dialog; an enabled owner is disabled until DestroyDialog. False (the owner enabled
  // again) when the dialog cannot be made.
  bool Create();
  // Enables the owner again when this dialog disabled it; the window goes.
  void DestroyDialog();

  void SetStatus(const std::string& text) override;
  void SetPos(int pos) override;
  void StepIt() override;
  void OffsetPos(int delta);
  void SetRange(int lower, int upper);
  void SetStep(int step);
  // Empties the message queue; returns the cancel flag and clears it.
  bool CheckCancel();

  int Pos() const { return pos_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { cancel_ = true; }
  // F1: the dialog's topic, as in the main dialog.
  void OnHelp() override;

 private:
  void PumpMessages();
  void ApplyPos();
  void UpdatePercent(int pos);

  UINT titleId_;
  int lower_ = 0;
  int upper_;
  int step_ = 10;
  int pos_ = 0;
  bool cancel_ = false;
  bool ownerDisabled_ = false;
  wxWindow* owner_ = nullptr;
};
