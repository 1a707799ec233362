// What every window built from a dialog template shares: the controls with the system's numeric
// ids, notifications by id, data exchange, window timers and the destruction-time work. The window
// kinds are a modal or modeless dialog (TemplateDialog), a top-level window with a menu bar
// (TemplateFrame) and a child panel inside another window (TemplatePanel); each is a wx window
// and a TemplateHost.
//
//   class CPanelDlg : public winplat::TemplatePanel {
//    public:
//     CPanelDlg() : TemplatePanel(IDD_PANEL) { OnCommandId(IDC_GO, [this] { Go(); }); }
//    protected:
//     bool OnInitDialog() override;          // the controls exist
//     void OnTimer(UINT id) override;        // SetTimer(id, ms) started it
//     void OnDestroy() override;             // DestroyWindow() runs it at once
//   };
#pragma once

#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "winplat/msgbox.h"
#include "winplat/resources.h"
#include "winplat_wx/window_timers.h"

// Notification codes of the controls, as the system's handlers know them.
inline constexpr int BN_CLICKED = 0;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int EN_CHANGE = 0x300;
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int TCN_SELCHANGING = -552;
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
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

// Commands of the window menu.
inline constexpr UINT SC_CLOSE = 0xF060;

namespace winplat {

// Windows of the system's code are wx windows; HWND is the same pointer.
inline HWND ToHwnd(wxWindow* w) {
  return reinterpret_cast<HWND>(w);
}
inline wxWindow* FromHwnd(HWND h) {
  return reinterpret_cast<wxWindow*>(h);
}

// The system's scroll code (SB_LINEUP ... SB_ENDSCROLL) of a wx scroll event of a control or of a
// window's own scroll bars; a finished move (wxEVT_SCROLL_CHANGED) is SB_ENDSCROLL.
int ScrollCodeOf(wxEventType type);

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

// wx style of a top-level window from the template's window style (caption, close box, sizing
// border, minimise box).
long TopLevelStyle(DWORD style);

// The template's font: the system's dialog fonts are mapped onto the desktop's interface font at
// the template's point size.
wxFont TemplateFont(const KmvDialogTemplate& t);

// A template by id from the current resource module, else from the program's own tables; *module
// (when given) gets the module it came from (null: the program).
const KmvDialogTemplate* LoadDialogTemplate(UINT id, HMODULE* module = nullptr);

struct TemplateControl {
  int id;
  wxWindow* window;
  const KmvDialogControl* item;
};

// Creates the template's controls as children of parent, in template order (which is the tab
// order). List and combo boxes get their initial items from the template's DLGINIT data in module.
std::vector<TemplateControl> BuildTemplateControls(wxWindow* parent, const KmvDialogTemplate& t,
                                                   const DialogUnits& units, HMODULE module);

class TemplateHost;

struct DataExchange {
  TemplateHost* dialog;
  bool saveAndValidate;
  bool failed = false;
};
void DDX_Check(DataExchange* dx, int id, int& value);
// Radio group from its first button: the index of the checked button, -1 when none is.
void DDX_Radio(DataExchange* dx, int firstId, int& value);
void DDX_Text(DataExchange* dx, int id, std::string& value);
// An integer edit: text that is not a number fails the exchange with a message.
void DDX_Text(DataExchange* dx, int id, int& value);
// A real-number edit, shown as the system shows a float ("%.6g", whatever the locale):
// text that is not a number fails the exchange with a message.
void DDX_Text(DataExchange* dx, int id, float& value);
// After the edit's DDX_Text, when saving: a value outside min..max fails the exchange with the
// system's range message, and the edit gets the focus.
void DDV_MinMaxFloat(DataExchange* dx, int id, float value, float minValue, float maxValue);
void DDX_CBIndex(DataExchange* dx, int id, int& index);
void DDX_LBIndex(DataExchange* dx, int id, int& index);
void DDX_Slider(DataExchange* dx, int id, int& position);

class TemplateHost {
 public:
  explicit TemplateHost(UINT templateId);
  virtual ~TemplateHost();
  TemplateHost(const TemplateHost&) = delete;
  TemplateHost& operator=(const TemplateHost&) = delete;

  // The window itself, and the window that holds the controls (the same for dialogs and panels;
  // a frame's client panel).
  wxWindow* HostWindow() const { return host_; }
  wxWindow* ControlParent() const { return controlParent_; }
  bool IsCreated() const { return controlParent_ != nullptr; }

  wxWindow* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }
  // Check boxes, radio buttons and push-like check buttons.
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  void EnableDlgItem(int id, bool enable);
  void ShowDlgItem(int id, bool show);
  // The picture of a bitmap button or bitmap static.
  void SetDlgItemBitmap(int id, const wxBitmap& bitmap);
  // Rectangle of a control in the control parent's client coordinates.
  wxRect GetDlgItemRect(int id) const;
  // Puts a window of the behaviour class (a picture window, a custom control) where the template's
  // control stands: same id, rectangle and tab position; the template's control is destroyed. The
  // replacement must be a child of ControlParent().
  void ReplaceDlgItem(int id, wxWindow* replacement);
  // Controls of a radio group, from its first button to the next group.
  std::vector<int> RadioGroup(int firstId) const;
  const std::vector<TemplateControl>& Controls() const { return controls_; }

  // Load (false) or save (true) the members through DoDataExchange; false when a value is refused.
  bool UpdateData(bool saveAndValidate = true);

  // Handlers by control id and notification code. A scroll handler gets every scroll event of
  // its trackbar or scroll bar, and what SendScroll sends for it (the step squares beside a
  // trackbar).
  void OnCommandId(int id, std::function<void()> handler) { OnNotify(id, BN_CLICKED, std::move(handler)); }
  void OnNotify(int id, int code, std::function<void()> handler);
  void OnScrollId(int id, std::function<void(int code, int position)> handler);

  // Sends a command as the control, the menu or an accelerator would (tests, and code that
  // presses its own buttons); true when handled.
  bool SendCommand(int id, int code = BN_CLICKED) { return OnCommand(id, code); }
  // Sends the scroll notification of a trackbar or scroll bar, as the control does.
  void SendScroll(int id, int code, int position);
  // Moves trackbar id one step up (direction 1) or down (0) within its range and sends
  // SB_ENDSCROLL with the new position, as a finished slider move.
  void NudgeTrackbar(int id, int direction);

  // Window timers: SetTimer starts (or restarts) timer id, whose ticks call OnTimer(id). A tick
  // that arrives while OnTimer(id) still runs (from a message pump inside it) is dropped.
  void SetTimer(UINT id, UINT milliseconds) { timers_.Set(id, milliseconds); }
  bool KillTimer(UINT id) { return timers_.Kill(id); }
  bool HasTimer(UINT id) const { return timers_.Has(id); }
  // One tick of a running timer, now (tests); false when the timer does not run or is busy.
  bool FireTimer(UINT id) { return timers_.Fire(id); }

  // Sends F1 as it comes from a control (null: from the window itself).
  void SendHelp(wxWindow* control);

  // The system's window destruction: OnDestroy runs once, at once, then the timers stop and the
  // wx window is destroyed (a top-level window goes away later, at wx's idle time; everything the
  // system does at destruction is done by then).
  void DestroyWindow();
  bool IsDestroying() const { return destroyed_; }

  UINT TemplateId() const { return templateId_; }
  const DialogUnits& Units() const { return units_; }

 protected:
  // The controls exist; the default loads the members into them.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange*) {}
  virtual void OnOK();
  virtual void OnCancel();
  // A control's, menu's or accelerator's command; the default calls the registered handler, then
  // IDOK/IDCANCEL. True when handled.
  virtual bool OnCommand(int id, int code);
  virtual void OnTimer(UINT /*id*/) {}
  // The window's destruction (WM_DESTROY): release what the window holds.
  virtual void OnDestroy() {}
  // The close box; the default is the Cancel command, as in a dialog.
  virtual void OnClose() { OnCommand(IDCANCEL, BN_CLICKED); }
  // F1 on a control: ctrlId is its id (-1 for IDC_STATIC). True when handled.
  virtual bool OnHelpInfo(int /*ctrlId*/, wxWindow* /*control*/) { return false; }
  // F1 that no control took (the program's Help command).
  virtual void OnHelp() {}

  // For the window kinds: the template's controls become children of controlParent; events are
  // taken where they arrive at controlParent (and its children's bubbling).
  const KmvDialogTemplate* FindTemplate(HMODULE* module) const;
  void AttachControls(wxWindow* host, wxWindow* controlParent, const KmvDialogTemplate& t, HMODULE module);
  // F1: from the focused control of this window, else the window's own help.
  void HelpFromFocus();

 private:
  void BindControlEvents();
  void Dispatch(wxEvent& event, int code);
  void OnScrollEvent(wxScrollEvent& event);

  UINT templateId_;
  wxWindow* host_ = nullptr;
  wxWindow* controlParent_ = nullptr;
  bool destroyed_ = false;
  DialogUnits units_;
  std::vector<TemplateControl> controls_;
  std::map<std::pair<int, int>, std::function<void()>> handlers_;
  std::map<int, std::function<void(int, int)>> scrollHandlers_;
  WindowTimers timers_;
};

}  // namespace winplat
