// A property sheet whose pages are template dialogs: a modal dialog with a tab per page, OK and
// Cancel. As the system's sheets do, a page's window (and its OnInitDialog) is made when the page
// is first shown; OK runs the OK work only of the pages that were shown, Cancel their cancel work;
// a page shown again refreshes its controls from its members; leaving a page saves its members
// and may refuse. F1 in the sheet asks the active page for help, which reaches the same help
// context as the program's help command (the page sets it when it is activated).
//
//   winplat::PropertySheet sheet("Set Preferences", mainWindow);
//   auto* general = new CPrefGen;  sheet.AddPage(general);   // the sheet owns its pages
//   if (sheet.DoModal() == IDOK) ... general->m_member ...    // pages live as long as the sheet
#pragma once

#include <wx/dialog.h>
#include <wx/notebook.h>

#include <string>
#include <vector>

#include "winplat_wx/template_frame.h"

namespace winplat {

class PropertySheet;

class PropertyPage : public TemplatePanel {
 public:
  explicit PropertyPage(UINT templateId);
  // The tab's text: the template's caption.
  std::string Caption() const;
  // True once the page's window exists (it was shown).
  bool WasShown() const { return IsCreated(); }

 protected:
  // Each activation; the default refreshes the controls from the members, except at the first.
  virtual bool OnSetActive();
  // Leaving the page or OK: saves the members; false keeps the page (a refused value).
  virtual bool OnKillActive();
  // The sheet's OK and Cancel, for a page that was shown. OK's default does nothing more (the
  // members were saved when the page was left); Cancel's nothing.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  friend class PropertySheet;
  bool firstActive_ = true;
};

class PropertySheet : public wxDialog {
 public:
  PropertySheet(const std::string& caption, wxWindow* parent, int firstPage = 0);
  ~PropertySheet() override;

  // The sheet owns the page (also one that is never shown).
  void AddPage(PropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const;
  PropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
  // Activates a page as a click on its tab does (the active page may refuse to be left).
  bool SetActivePage(int index);

  // Runs the sheet: IDOK or IDCANCEL.
  int DoModal();
  // What the OK and Cancel buttons do (tests press them through here).
  void PressOK();
  void PressCancel();
  // F1: the active page's help.
  void SendHelp();

 protected:
  // The sheet exists and its first page is active.
  virtual bool OnInitDialog() { return true; }

 private:
  void Build();
  void Activate(int index);
  bool LeaveActive();

  std::string caption_;
  wxWindow* parent_;
  int firstPage_;
  wxNotebook* book_ = nullptr;
  std::vector<PropertyPage*> pages_;
  std::vector<wxPanel*> holders_;
  bool built_ = false;
};

}  // namespace winplat
