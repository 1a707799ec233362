// Dialogs from resource templates: the layout (controls with the system's numeric ids, positions in
// dialog units) comes from a compiled .rc template; the behaviour lives in a class derived from
// TemplateDialog, which finds its controls by id and gets their notifications by id.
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
#include <wx/font.h>
#include <wx/menu.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "winplat/msgbox.h"
#include "winplat/resources.h"

// Notification codes of the controls, as the system's handlers know them.
inline constexpr int BN_CLICKED = 0;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int EN_CHANGE = 0x300;
// Scroll codes of trackbars and scroll bars.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

namespace winplat {

// Windows of the system's code are wx windows; HWND is the same pointer.
inline HWND ToHwnd(wxWindow* w) {
  return reinterpret_cast<HWND>(w);
}
inline wxWindow* FromHwnd(HWND h) {
  return reinterpret_cast<wxWindow*>(h);
}

// wx id of a control id (IDOK and IDCANCEL become wx's own, so that Enter and Escape work) and back;
// GetDlgCtrlID answers -1 for controls without an id of their own (IDC_STATIC).
int WxIdFromControlId(int id);
int GetDlgCtrlID(const wxWindow* w);

// Dialog base units of a font, as Windows computes them: the average width of the letters A-Z and
// a-z and the character height. A dialog unit is a quarter of the first and an eighth of the
// second.
struct DialogUnits {
  int baseX = 6, baseY = 13;
  int X(int dlu) const;
  int Y(int dlu) const;
  wxRect Rect(int x, int y, int cx, int cy) const;
};
DialogUnits ComputeDialogUnits(wxWindow* window, const wxFont& font);

// The template's font: the system's dialog fonts are mapped onto the desktop's interface font at
// the template's point size.
wxFont TemplateFont(const KmvDialogTemplate& t);

// A template by id from the current resource module, else from the program's own tables.
const KmvDialogTemplate* LoadDialogTemplate(UINT id);

struct TemplateControl {
  int id;
  wxWindow* window;
  const KmvDialogControl* item;
};

// Creates the template's controls as children of parent, in template order (which is the tab
// order). List and combo boxes get their initial items from the template's DLGINIT data in module.
std::vector<TemplateControl> BuildTemplateControls(wxWindow* parent, const KmvDialogTemplate& t,
                                                   const DialogUnits& units, HMODULE module);

class TemplateDialog;

struct DataExchange {
  TemplateDialog* dialog;
  bool saveAndValidate;
  bool failed = false;
};
void DDX_Check(DataExchange* dx, int id, int& value);
// Radio group from its first button: the index of the checked button, -1 when none is.
void DDX_Radio(DataExchange* dx, int firstId, int& value);
void DDX_Text(DataExchange* dx, int id, std::string& value);
// An integer edit: text that is not a number fails the exchange with a message.
void DDX_Text(DataExchange* dx, int id, int& value);
void DDX_CBIndex(DataExchange* dx, int id, int& index);
void DDX_LBIndex(DataExchange* dx, int id, int& index);
void DDX_Slider(DataExchange* dx, int id, int& position);

class TemplateDialog : public wxDialog {
 public:
  explicit TemplateDialog(UINT templateId, wxWindow* parent = nullptr);
  ~TemplateDialog() override;

  // Runs the dialog modally; the result is what EndDialog was given (IDOK, IDCANCEL ...), -1 when
  // the template is missing.
  int DoModal();
  // Creates the dialog modeless (shown when the template says WS_VISIBLE or when the caller
  // shows it); false when the template is missing.
  bool CreateModeless();
  bool IsCreated() const { return created_; }
  void EndDialog(int result);

  wxWindow* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  void EnableDlgItem(int id, bool enable);
  void ShowDlgItem(int id, bool show);
  // Rectangle of a control in the dialog's client coordinates.
  wxRect GetDlgItemRect(int id) const;
  // Puts a window of the behaviour class (a picture window, a custom control) where the template's
  // control stands: same id, rectangle and tab position; the template's control is destroyed.
  void ReplaceDlgItem(int id, wxWindow* replacement);
  // Controls of a radio group, from its first button to the next group.
  std::vector<int> RadioGroup(int firstId) const;

  // Load (false) or save (true) the members through DoDataExchange; false when a value is refused.
  bool UpdateData(bool saveAndValidate = true);

  // Handlers by control id and notification code.
  void OnCommandId(int id, std::function<void()> handler) { OnNotify(id, BN_CLICKED, std::move(handler)); }
  void OnNotify(int id, int code, std::function<void()> handler);
  void OnScrollId(int id, std::function<void(int code, int position)> handler);

  // The window menu of the dialog ("system menu"): opened by Alt+Space or a right click on the
  // dialog itself; its commands go to OnSysCommand.
  void AppendSystemMenuItem(UINT command, const std::string& text);
  void AppendSystemMenuSeparator();
  void ShowSystemMenu();

  // Sends a command as the control would (tests, and code that presses its own buttons).
  bool SendCommand(int id, int code = BN_CLICKED) { return OnCommand(id, code); }
  // Sends F1 as it comes from a control (null: from the dialog itself), or the context-menu
  // request of a window.
  void SendHelp(wxWindow* control);
  void SendContextMenu(wxWindow* window, const wxPoint& screen) { OnContextMenu(window, screen); }
  // Sends a command of the window menu.
  void SendSysCommand(UINT command) { OnSysCommand(command); }

  UINT TemplateId() const { return templateId_; }
  const DialogUnits& Units() const { return units_; }

 protected:
  // The controls exist; the default loads the members into them.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange*) {}
  virtual void OnOK();
  virtual void OnCancel();
  // A control's notification; the default calls the registered handler, then IDOK/IDCANCEL.
  // True when handled.
  virtual bool OnCommand(int id, int code);
  virtual void OnSysCommand(UINT /*command*/) {}
  // F1 on a control: ctrlId is its id (-1 for IDC_STATIC). True when handled.
  virtual bool OnHelpInfo(int /*ctrlId*/, wxWindow* /*control*/) { return false; }
  // F1 that no control took (the program's Help command).
  virtual void OnHelp() {}
  // Right click or the menu key on a window of the dialog (the dialog itself included).
  virtual void OnContextMenu(wxWindow* window, const wxPoint& screen);

 private:
  bool CreateFromTemplate();
  void BindEvents();
  void Dispatch(wxEvent& event, int code);
  void OnScrollEvent(wxScrollEvent& event);
  void OnCharHook(wxKeyEvent& event);

  UINT templateId_;
  wxWindow* parent_;
  bool created_ = false;
  int result_ = -1;
  DialogUnits units_;
  std::vector<TemplateControl> controls_;
  std::map<std::pair<int, int>, std::function<void()>> handlers_;
  std::map<int, std::function<void(int, int)>> scrollHandlers_;
  std::vector<std::pair<UINT, std::string>> systemMenu_;  // text "" is a separator
};

}  // namespace winplat
