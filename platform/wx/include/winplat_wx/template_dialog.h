// Dialogs from resource templates: the layout (controls with the system's numeric ids, positions in
// dialog units) comes from a compiled .rc template; the behaviour lives in a class derived from
// TemplateDialog, which finds its controls by id and gets their notifications by id (see
// template_host.h for what every template window shares).
//
//   class CMyDlg : public winplat::TemplateDialog {
//    public:
//     CMyDlg() : TemplateDialog(IDD_MY) { OnCommandId(IDC_GO, [this] { Go(); }); }
//    protected:
//     bool OnInitDialog() override;                     // controls exist; fill them
//     void DoDataExchange(winplat::DataExchange* dx) override { DDX_Check(dx, IDC_FLAG, m_flag); }
//   };
//   CMyDlg dlg; if (dlg.DoModal() == IDOK) ...
#pragma once

#include <wx/dialog.h>
#include <wx/menu.h>

#include <string>
#include <utility>
#include <vector>

#include "winplat_wx/template_host.h"

namespace winplat {

class TemplateDialog : public wxDialog, public TemplateHost {
 public:
  explicit TemplateDialog(UINT templateId, wxWindow* parent = nullptr);
  ~TemplateDialog() override;

  // Runs the dialog modally; the result is what EndDialog was given (IDOK, IDCANCEL ...), -1 when
  // the template is missing.
  int DoModal();
  // Creates the dialog modeless (shown when the template says WS_VISIBLE or when the caller
  // shows it); false when the template is missing.
  bool CreateModeless();
  // Ends a modal run with result; a modeless dialog is hidden.
  void EndDialog(int result);

  // The window menu of the dialog ("system menu"): opened by Alt+Space or a right click on the
  // dialog itself; its commands go to OnSysCommand.
  void AppendSystemMenuItem(UINT command, const std::string& text);
  void AppendSystemMenuSeparator();
  void ShowSystemMenu();

  // Sends the context-menu request of a window.
  void SendContextMenu(wxWindow* window, const wxPoint& screen) { OnContextMenu(window, screen); }
  // Sends a command of the window menu.
  void SendSysCommand(UINT command) { OnSysCommand(command); }

  using TemplateHost::OnInitDialog;

 protected:
  // OK saves the members and ends the dialog with IDOK; Cancel ends it with IDCANCEL.
  void OnOK() override;
  void OnCancel() override;
  virtual void OnSysCommand(UINT /*command*/) {}
  // Right click or the menu key on a window of the dialog (the dialog itself included).
  virtual void OnContextMenu(wxWindow* window, const wxPoint& screen);

 private:
  bool CreateFromTemplate();
  void OnCharHook(wxKeyEvent& event);

  wxWindow* parent_;
  int result_ = -1;
  std::vector<std::pair<UINT, std::string>> systemMenu_;  // text "" is a separator
};

}  // namespace winplat
