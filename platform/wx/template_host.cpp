/*
 * Gives a wx window the behaviour of a Windows dialog: controls are addressed by template id and
 * their events arrive as id and notification code. AttachControls builds the controls and binds
 * their events; Dispatch turns each event into an OnCommand call, which looks for a registered
 * handler and then falls back to OnOK or OnCancel. Scroll events go through a table of their own.
 * UpdateData moves values between variables and controls by way of DoDataExchange and the DDX
 * functions, which report a refused value in the shared DataExchange.
 */
#include "winplat_wx/template_host.h"

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <cstdlib>

#include "kmv/numbers.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/menu.h"

namespace winplat {

namespace {

constexpr DWORD kWsGroup = 0x00020000;

// True for a plain or an automatic radio button, style types 4 and 9. The pointer is null for a
// control put in by ReplaceDlgItem, which therefore never counts as a radio button.
bool IsRadio(const KmvDialogControl* c) {
  return c && c->className && std::string(c->className) == "BUTTON" &&
         ((c->style & 0xF) == 0x4 || (c->style & 0xF) == 0x9);
}

}  // namespace

int ScrollCodeOf(wxEventType t) {
  // A control's scroll events and a window's own scroll bars' events.
  static const struct {
    wxEventType control, window;
    int code;
  } kCodes[] = {
      {wxEVT_SCROLL_LINEUP, wxEVT_SCROLLWIN_LINEUP, SB_LINEUP},
      {wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLLWIN_LINEDOWN, SB_LINEDOWN},
      {wxEVT_SCROLL_PAGEUP, wxEVT_SCROLLWIN_PAGEUP, SB_PAGEUP},
      {wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLLWIN_PAGEDOWN, SB_PAGEDOWN},
      {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLLWIN_THUMBTRACK, SB_THUMBTRACK},
      {wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLLWIN_THUMBRELEASE, SB_THUMBPOSITION},
      {wxEVT_SCROLL_TOP, wxEVT_SCROLLWIN_TOP, SB_TOP},
      {wxEVT_SCROLL_BOTTOM, wxEVT_SCROLLWIN_BOTTOM, SB_BOTTOM},
  };
  for (const auto& c : kCodes)
    if (t == c.control || t == c.window) return c.code;
  // wxEVT_SCROLL_CHANGED is bound in BindControlEvents but has no row above, so it arrives here as
  // the end of a scroll.
  return SB_ENDSCROLL;
}

// OK and Cancel get the wx stock ids so that wx knows them as such. GetDlgCtrlID is the way back,
// and both must change together.
int WxIdFromControlId(int id) {
  if (id == IDOK) return wxID_OK;
  if (id == IDCANCEL) return wxID_CANCEL;
  return id;
}

int GetDlgCtrlID(const wxWindow* w) {
  if (!w) return 0;
  const int id = w->GetId();
  if (id == wxID_OK) return IDOK;
  if (id == wxID_CANCEL) return IDCANCEL;
  // The negative ids that wx hands out by itself all become -1, so they can't be mistaken for a
  // template id.
  return id < 0 ? -1 : id;
}

// ---- Data exchange ----------------------------------------------------------------------------

void DDX_Check(DataExchange* dx, int id, int& value) {
  // In all these functions saveAndValidate true reads the control into the variable, and false
  // writes the variable to the control.
  if (dx->saveAndValidate)
    value = dx->dialog->IsDlgButtonChecked(id);
  else
    dx->dialog->CheckDlgButton(id, value);
}

// The value is the position in the group, not an id: with the second of three buttons checked it
// is 1, and with none checked -1.
void DDX_Radio(DataExchange* dx, int firstId, int& value) {
  const std::vector<int> group = dx->dialog->RadioGroup(firstId);
  if (dx->saveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (dx->dialog->IsDlgButtonChecked(group[i])) value = static_cast<int>(i);
    return;
  }
  // Checking the chosen button is what clears the others, since CheckDlgButton leaves a radio
  // button alone when asked to uncheck it.
  for (size_t i = 0; i < group.size(); ++i)
    dx->dialog->CheckDlgButton(group[i], static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Text(DataExchange* dx, int id, std::string& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->GetDlgItemText(id);
  else
    dx->dialog->SetDlgItemText(id, value);
}

void DDX_Text(DataExchange* dx, int id, int& value) {
  if (!dx->saveAndValidate) {
    dx->dialog->SetDlgItemInt(id, value);
    return;
  }
  const std::string text = dx->dialog->GetDlgItemText(id);
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12a" stops at the "a" and is refused, and so is a field of
  // blanks. The range test matters where long has 64 bits.
  if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
    MessageBoxA(ToHwnd(dx->dialog->HostWindow()), "Please enter an integer.", AppTitle().c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    if (wxWindow* w = dx->dialog->GetDlgItem(id)) w->SetFocus();
    // UpdateData returns false because of this flag. The variable keeps its old value, and the
    // exchange itself is not stopped.
    dx->failed = true;
    return;
  }
  value = static_cast<int>(v);
}

namespace {

// A refused value: the message, the focus back to the control.
void FailExchange(DataExchange* dx, int id, const std::string& text) {
  MessageBoxA(ToHwnd(dx->dialog->HostWindow()), text.c_str(), AppTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
  if (wxWindow* w = dx->dialog->GetDlgItem(id)) w->SetFocus();
  dx->failed = true;
}

}  // namespace

void DDX_Text(DataExchange* dx, int id, float& value) {
  if (!dx->saveAndValidate) {
    dx->dialog->SetDlgItemText(id, kmv::FormatGeneral(value, 6));
    return;
  }
  const std::string text = dx->dialog->GetDlgItemText(id);
  double v = 0;
  const char* end = kmv::ParseReal(text.data(), text.data() + text.size(), &v);
  while (end && end < text.data() + text.size() && (*end == ' ' || *end == '\t')) ++end;
  // Trailing blanks were skipped above, but anything else left over is refused. The negated range
  // test also catches NaN, which fails every comparison, and keeps the cast to float within range.
  if (!end || end != text.data() + text.size() || !(v >= -3.4e38 && v <= 3.4e38)) {
    FailExchange(dx, id, "Please enter a number.");
    return;
  }
  value = static_cast<float>(v);
}

// Call it after the DDX_Text of the same value. It stays silent if something has already failed,
// so the user doesn't get a second message. Both limits are allowed values.
void DDV_MinMaxFloat(DataExchange* dx, int id, float value, float minValue, float maxValue) {
  if (!dx->saveAndValidate || dx->failed || (value >= minValue && value <= maxValue)) return;
  FailExchange(dx, id,
               "Please enter a number between " + kmv::FormatGeneral(minValue, 6) + " and " +
                   kmv::FormatGeneral(maxValue, 6) + ".");
}

void DDX_CBIndex(DataExchange* dx, int id, int& index) {
  // wxItemContainer is the common base of list boxes, choices and combo boxes, so one function
  // serves them all. With no selection the index is -1.
  auto* items = dynamic_cast<wxItemContainer*>(dx->dialog->GetDlgItem(id));
  if (!items) return;
  if (dx->saveAndValidate)
    index = items->GetSelection();
  else
    items->SetSelection(index);
}

void DDX_LBIndex(DataExchange* dx, int id, int& index) {
  DDX_CBIndex(dx, id, index);
}

void DDX_Slider(DataExchange* dx, int id, int& position) {
  auto* slider = dynamic_cast<wxSlider*>(dx->dialog->GetDlgItem(id));
  // If the control is missing or of another kind, the variable is left unchanged.
  if (!slider) return;
  if (dx->saveAndValidate)
    position = slider->GetValue();
  else
    slider->SetValue(position);
}

// ---- The host ---------------------------------------------------------------------------------

TemplateHost::TemplateHost(UINT templateId) : templateId_(templateId), timers_([this](UINT id) { OnTimer(id); }) {}

TemplateHost::~TemplateHost() {
  // The timer callback holds this object, so no timer may outlive it.
  timers_.KillAll();
}

const KmvDialogTemplate* TemplateHost::FindTemplate(HMODULE* module) const {
  return LoadDialogTemplate(templateId_, module);
}

// The order matters: the font decides the dialog units, the units place the controls, and the
// events can be bound only when controls_ is filled. The host gets the menu events, while the
// controls may sit on a panel inside it.
void TemplateHost::AttachControls(wxWindow* host, wxWindow* controlParent, const KmvDialogTemplate& t, HMODULE module) {
  host_ = host;
  controlParent_ = controlParent;
  const wxFont font = TemplateFont(t);
  host->SetFont(font);
  controlParent->SetFont(font);
  units_ = ComputeDialogUnits(controlParent, font);
  controls_ = BuildTemplateControls(controlParent, t, units_, module);
  BindControlEvents();
  // Menu commands (the menu bar's, and context menus the window pops up).
  host->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    if (!OnCommand(static_cast<int>(CommandIdFromWx(e.GetId())), BN_CLICKED)) e.Skip();
  });
}

void TemplateHost::BindControlEvents() {
  // Command events travel up from a control to its parent, so one binding here serves every
  // control, including those added later by ReplaceDlgItem.
  wxWindow* w = controlParent_;
  w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  w->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  w->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { Dispatch(e, EN_CHANGE); });
  w->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { Dispatch(e, LBN_SELCHANGE); });
  w->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) { Dispatch(e, LBN_DBLCLK); });
  w->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { Dispatch(e, CBN_SELCHANGE); });
  w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { Dispatch(e, CBN_SELCHANGE); });
  // wx also sends this when the selection moves by keyboard, so NM_CLICK here doesn't prove a
  // mouse click.
  w->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { Dispatch(e, NM_CLICK); });
  w->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { Dispatch(e, NM_DBLCLK); });
  w->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent& e) { Dispatch(e, NM_RCLICK); });
  w->Bind(EVT_KMV_NOTIFY, [this](wxCommandEvent& e) { Dispatch(e, e.GetInt()); });
  for (const wxEventTypeTag<wxScrollEvent>& t :
       {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
        wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_CHANGED})
    w->Bind(t, &TemplateHost::OnScrollEvent, this);
  // Statics that report clicks: their own mouse events, sent as STN_ notifications.
  for (const auto& c : controls_) {
    // 0x100 is the SS_NOTIFY style; statics without it report nothing.
    if (!c.item || !c.item->className || std::string(c.item->className) != "STATIC" || !(c.item->style & 0x100))
      continue;
    wxWindow* s = c.window;
    // Mouse events do not travel up to the parent, so each static needs its own binding. A
    // replacement put in later does not get one.
    s->Bind(wxEVT_LEFT_UP, [this, s](wxMouseEvent&) { OnCommand(GetDlgCtrlID(s), STN_CLICKED); });
    s->Bind(wxEVT_LEFT_DCLICK, [this, s](wxMouseEvent&) { OnCommand(GetDlgCtrlID(s), STN_DBLCLK); });
  }
}

void TemplateHost::Dispatch(wxEvent& event, int code) {
  wxWindow* w = dynamic_cast<wxWindow*>(event.GetEventObject());
  // Only direct children count. Events from deeper windows, such as the controls of a nested
  // panel, pass on untouched.
  if (!w || w->GetParent() != controlParent_) {
    event.Skip();
    return;
  }
  // A click without a handler ends here and doesn't reach the default button handling of wx. Other
  // notifications go on, so wx can still act on them.
  if (!OnCommand(GetDlgCtrlID(w), code)) event.Skip(code != BN_CLICKED);
}

void TemplateHost::OnScrollEvent(wxScrollEvent& event) {
  wxWindow* w = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!w || w->GetParent() != controlParent_) {
    event.Skip();
    return;
  }
  auto it = scrollHandlers_.find(GetDlgCtrlID(w));
  if (it == scrollHandlers_.end()) {
    event.Skip();
    return;
  }
  auto handler = it->second;  // a handler may change the table
  handler(ScrollCodeOf(event.GetEventType()), event.GetPosition());
}

// Lets code run a control's scroll handler as if the user had moved it; without a handler it does
// nothing.
void TemplateHost::SendScroll(int id, int code, int position) {
  auto it = scrollHandlers_.find(id);
  if (it == scrollHandlers_.end()) return;
  auto handler = it->second;
  handler(code, position);
}

// Any nonzero direction moves up by one and zero moves down. At the limit, say 10 of 10, the value
// stays but the handler is still called.
void TemplateHost::NudgeTrackbar(int id, int direction) {
  auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(id));
  if (!slider) return;
  int p = slider->GetValue();
  p = direction ? std::min(p + 1, slider->GetMax()) : std::max(p - 1, slider->GetMin());
  slider->SetValue(p);
  // Setting the value from code does not call the scroll handler, so it is told here.
  SendScroll(id, SB_ENDSCROLL, p);
}

void TemplateHost::SendHelp(wxWindow* control) {
  // OnHelpInfo returns true if it has shown help for the control; otherwise the window's general
  // help follows.
  if (control && OnHelpInfo(GetDlgCtrlID(control), control)) return;
  OnHelp();
}

void TemplateHost::HelpFromFocus() {
  wxWindow* focus = wxWindow::FindFocus();
  // The control of this window that has the focus (or holds it, for composite controls).
  while (focus && focus->GetParent() != controlParent_ && focus != host_) focus = focus->GetParent();
  // If the climb ended at the host, or the focus was outside this window, there is no control to
  // explain.
  if (focus && focus != host_ && focus != controlParent_ && OnHelpInfo(GetDlgCtrlID(focus), focus)) return;
  OnHelp();
}

bool TemplateHost::OnInitDialog() {
  // Fills the controls from the variables. An override that leaves this call out has to do it
  // itself.
  UpdateData(false);
  return true;
}

void TemplateHost::OnOK() {
  UpdateData(true);
}

void TemplateHost::OnCancel() {}

// Returns whether the command was dealt with, which decides if callers let the wx event go on. A
// handler registered for IDOK or IDCANCEL comes before OnOK and OnCancel.
bool TemplateHost::OnCommand(int id, int code) {
  auto it = handlers_.find({id, code});
  if (it != handlers_.end()) {
    auto handler = it->second;  // a handler may change the table
    handler();
    return true;
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return true;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

void TemplateHost::OnNotify(int id, int code, std::function<void()> handler) {
  // A second registration for the same id and code replaces the first. The handler must not be
  // empty, since OnCommand calls it unchecked.
  handlers_[{id, code}] = std::move(handler);
}

void TemplateHost::OnScrollId(int id, std::function<void(int, int)> handler) {
  scrollHandlers_[id] = std::move(handler);
}

void TemplateHost::DestroyWindow() {
  if (destroyed_) return;
  // Set before OnDestroy, so that a call made from there returns at once.
  destroyed_ = true;
  OnDestroy();
  // Comes after OnDestroy, so a timer started in it is stopped too.
  timers_.KillAll();
  if (host_) {
    host_->Hide();
    // Must stay last: for a panel this deletes the object at once, while wx deletes top-level
    // windows later.
    host_->Destroy();
  }
}

// Searches by template id in template order; if an id occurs twice, the first control wins.
wxWindow* TemplateHost::GetDlgItem(int id) const {
  for (const auto& c : controls_)
    if (c.id == id) return c.window;
  return nullptr;
}

void TemplateHost::SetDlgItemText(int id, const std::string& text) {
  wxWindow* w = GetDlgItem(id);
  if (!w) return;
  const wxString s = wxString::FromUTF8(text);
  // Edits and combo boxes keep their text as a value, not a label. SetValue on an edit also raises
  // wxEVT_TEXT, so an EN_CHANGE handler runs for changes made by code as well.
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
    edit->SetValue(s);
  else if (auto* combo = dynamic_cast<wxComboBox*>(w))
    combo->SetValue(s);
  else
    w->SetLabel(s);
  if (auto* button = dynamic_cast<wxButton*>(w)) KeepProgramText(button);
}

// UTF-8 in both directions. A missing control and a choice with nothing selected both give an
// empty string.
std::string TemplateHost::GetDlgItemText(int id) const {
  wxWindow* w = GetDlgItem(id);
  if (!w) return "";
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue().ToStdString(wxConvUTF8);
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo->GetValue().ToStdString(wxConvUTF8);
  if (auto* choice = dynamic_cast<wxChoice*>(w)) return choice->GetStringSelection().ToStdString(wxConvUTF8);
  return w->GetLabel().ToStdString(wxConvUTF8);
}

void TemplateHost::CheckDlgButton(int id, int state) {
  wxWindow* w = GetDlgItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    // wx accepts the third state only on a box created with it; on any other, BST_INDETERMINATE
    // ends up unchecked.
    if (check->Is3State())
      check->Set3StateValue(state == BST_CHECKED         ? wxCHK_CHECKED
                            : state == BST_INDETERMINATE ? wxCHK_UNDETERMINED
                                                         : wxCHK_UNCHECKED);
    else
      check->SetValue(state == BST_CHECKED);
  } else if (auto* toggle = dynamic_cast<wxToggleButton*>(w)) {
    toggle->SetValue(state == BST_CHECKED);
  } else if (auto* bitmapToggle = dynamic_cast<wxBitmapToggleButton*>(w)) {
    bitmapToggle->SetValue(state == BST_CHECKED);
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
    // wx cannot clear a radio button directly: only checking another one clears it.
    if (state == BST_CHECKED) radio->SetValue(true);
  }
}

int TemplateHost::IsDlgButtonChecked(int id) const {
  wxWindow* w = GetDlgItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    if (check->Is3State()) {
      const wxCheckBoxState s = check->Get3StateValue();
      return s == wxCHK_CHECKED ? BST_CHECKED : s == wxCHK_UNDETERMINED ? BST_INDETERMINATE : BST_UNCHECKED;
    }
    return check->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  }
  if (auto* toggle = dynamic_cast<wxToggleButton*>(w)) return toggle->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  if (auto* bitmapToggle = dynamic_cast<wxBitmapToggleButton*>(w))
    return bitmapToggle->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  if (auto* radio = dynamic_cast<wxRadioButton*>(w)) return radio->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  // Also the answer for a missing control: a cast of null gives null, so no separate test is
  // needed.
  return BST_UNCHECKED;
}

void TemplateHost::CheckRadioButton(int firstId, int lastId, int checkId) {
  // Chooses by id range, both ends included, unlike RadioGroup, which follows template order.
  for (const auto& c : controls_)
    if (c.id >= firstId && c.id <= lastId)
      if (auto* radio = dynamic_cast<wxRadioButton*>(c.window)) radio->SetValue(c.id == checkId);
}

// Collects radio buttons from firstId up to the next one with the group style or the first other
// control. With radios 10, 11, 12 and a group start at 13, the result is 10, 11, 12. It is empty
// if firstId is not a radio button.
std::vector<int> TemplateHost::RadioGroup(int firstId) const {
  std::vector<int> group;
  bool in = false;
  for (const auto& c : controls_) {
    if (!in) {
      in = c.id == firstId && IsRadio(c.item);
      if (in) group.push_back(c.id);
      continue;
    }
    if (!IsRadio(c.item) || (c.item->style & kWsGroup)) break;
    group.push_back(c.id);
  }
  return group;
}

void TemplateHost::EnableDlgItem(int id, bool enable) {
  if (wxWindow* w = GetDlgItem(id)) w->Enable(enable);
}

void TemplateHost::ShowDlgItem(int id, bool show) {
  if (wxWindow* w = GetDlgItem(id)) w->Show(show);
}

void TemplateHost::SetDlgItemBitmap(int id, const wxBitmap& bitmap) {
  wxWindow* w = GetDlgItem(id);
  if (auto* button = dynamic_cast<wxAnyButton*>(w)) {
    button->SetBitmap(bitmap);
    if (!button->GetLabel().empty() && bitmap.IsOk()) button->SetLabel("");  // the picture replaces the text
  } else if (auto* picture = dynamic_cast<wxStaticBitmap*>(w)) {
    picture->SetBitmap(bitmap);
  }
}

wxRect TemplateHost::GetDlgItemRect(int id) const {
  wxWindow* w = GetDlgItem(id);
  return w ? w->GetRect() : wxRect();
}

// The replacement must already be a child of the same parent, as the tab order call needs
// siblings. It should carry the wx id that WxIdFromControlId gives, because events are matched by
// that id. With an unknown id nothing happens.
void TemplateHost::ReplaceDlgItem(int id, wxWindow* replacement) {
  for (auto& c : controls_) {
    if (c.id != id) continue;
    replacement->SetSize(c.window->GetRect());
    replacement->MoveAfterInTabOrder(c.window);
    c.window->Destroy();
    c.window = replacement;
    // The template entry no longer describes this control, so searches by class and style pass
    // over it.
    c.item = nullptr;
    return;
  }
}

bool TemplateHost::UpdateData(bool saveAndValidate) {
  DataExchange dx{this, saveAndValidate};
  DoDataExchange(&dx);
  return !dx.failed;
}

}  // namespace winplat
