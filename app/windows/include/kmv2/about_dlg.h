// CAboutDlg: the About box (dialog 100): the program's version, the camera's firmware version
// (read when the box opens; the line is hidden when the camera does not answer), the computer's
// physical memory and the free space where the images are saved.
#pragma once

#include <wx/font.h>

#include <functional>

#include "winplat_wx/modeless.h"
#include "winplat_wx/template_dialog.h"

class CAboutDlg : public winplat::TemplateDialog {
 public:
  explicit CAboutDlg(wxWindow* parent = nullptr);

  // The data source's box, which lives in the host's loop beside the camera window: made modeless
  // over its parent, which stays disabled while the box is open (when it was enabled). onGone runs
  // once the window is gone. False when the window could not be made: the parent is enabled again
  // and the object deleted.
  bool CreateModeless(std::function<void()> onGone);
  using TemplateDialog::CreateModeless;
  // OK and Cancel of the modeless box: the parent enabled again, the window destroyed (wx deletes
  // the object).
  void CloseModeless();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  wxFont titleFont_;
  bool modeless_ = false;
  winplat::OwnerDisable ownerHold_;
  std::function<void()> onGone_;
};

// The product title's face: the named one when the system has it, else a bold sans face.
wxFont AboutTitleFont(const std::string& face);
