// CFirmwareDlg: the downloader's one window. It shows the firmware versions the program carries,
// lists the attached cameras of its family in a check list, and on Download runs the download
// sequence for every ticked camera, with the progress dialog while it works.
#pragma once

#include <string>

#include "download_progress_dlg.h"
#include "download_sequence.h"
#include "winplat_wx/template_dialog.h"

class CCameraList;

class CFirmwareDlg : public winplat::TemplateDialog, public DownloadHost {
 public:
  CFirmwareDlg();
  ~CFirmwareDlg() override;

  // The four images from the program's resources; the first missing one shows kFwImageMissing.
  void LoadImages();
  // Lists the cameras of the family again (all ticked). The status: 0, scERR_NOT_FOUND when there
  // is none (shown), or the failing serial read (not shown).
  int FillList();
  // Runs the download sequence for the ticked cameras.
  void OnDownload();
  // Download is enabled while a camera is ticked.
  void OnCheckChange();

  CCameraList* CameraList() const { return list_; }
  CDownloadSequence& Sequence() { return sequence_; }
  CDownloadProgressDlg* ProgressDialog() const { return progress_; }

  void SelectItem(int index) override;
  void CreateProgress() override;
  void DestroyProgress() override;
  void ShowCamera(int index) override;

 protected:
  bool OnInitDialog() override;
  // F1: the program's Help command, which the framework answers with the dialog's topic.
  void OnHelp() override;

 private:
  CDownloadSequence sequence_;
  CDownloadProgressDlg* progress_ = nullptr;
  CCameraList* list_ = nullptr;
};
