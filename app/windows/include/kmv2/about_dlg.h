// CAboutDlg: the About box (dialog 100): the program's version, the camera's firmware version
// (read when the box opens; the line is hidden when the camera does not answer), the computer's
// physical memory and the free space where the images are saved.
#pragma once

#include <wx/font.h>

#include "winplat_wx/template_dialog.h"

class CAboutDlg : public winplat::TemplateDialog {
 public:
  explicit CAboutDlg(wxWindow* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  wxFont titleFont_;
};

// The product title's face: the named one when the system has it, else a bold sans face.
wxFont AboutTitleFont(const std::string& face);
