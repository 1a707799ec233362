// CMicronMarkerDlg: the Micron Marker dialog (template 223), opened from the Enhance window's
// calibration list: it lists the objective calibrations and deletes the one chosen.
#pragma once

#include "winplat_wx/template_dialog.h"

class CMicronMarkerDlg : public winplat::TemplateDialog {
 public:
  explicit CMicronMarkerDlg(wxWindow* parent = nullptr);

  // Fills the list from the held calibrations (reading KMV.cal when they are not loaded).
  void FillList();

 protected:
  bool OnInitDialog() override;

 private:
  void OnSelect();
  void OnDelete();
};
