#include "winplat_wx/template_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cstdlib>

namespace winplat {

namespace {

constexpr DWORD kWsCaption = 0x00C00000, kWsSysMenu = 0x00080000, kWsThickFrame = 0x00040000;
constexpr DWORD kWsMinimizeBox = 0x00020000, kWsVisible = 0x10000000, kWsGroup = 0x00020000;
constexpr DWORD kWsChild = 0x40000000;

long FrameStyle(DWORD style) {
  long s = 0;
  if ((style & kWsCaption) == kWsCaption) s |= wxCAPTION;
  if (style & kWsSysMenu) s |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (!(style & kWsChild)) {
    if (style & kWsThickFrame) s |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
    if (style & kWsMinimizeBox) s |= wxMINIMIZE_BOX;
  }
  return s;
}

bool IsRadio(const KmvDialogControl* c) {
  return c && c->className && std::string(c->className) == "BUTTON" &&
         ((c->style & 0xF) == 0x4 || (c->style & 0xF) == 0x9);
}

// Scroll codes of the wx scroll events.
int ScrollCode(wxEventType t) {
  if (t == wxEVT_SCROLL_LINEUP) return SB_LINEUP;
  if (t == wxEVT_SCROLL_LINEDOWN) return SB_LINEDOWN;
  if (t == wxEVT_SCROLL_PAGEUP) return SB_PAGEUP;
  if (t == wxEVT_SCROLL_PAGEDOWN) return SB_PAGEDOWN;
  if (t == wxEVT_SCROLL_THUMBTRACK) return SB_THUMBTRACK;
  if (t == wxEVT_SCROLL_THUMBRELEASE) return SB_THUMBPOSITION;
  if (t == wxEVT_SCROLL_TOP) return SB_TOP;
  if (t == wxEVT_SCROLL_BOTTOM) return SB_BOTTOM;
  return SB_ENDSCROLL;
}

}  // namespace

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
  return id < 0 ? -1 : id;
}

// ---- Data exchange ----------------------------------------------------------------------------

void DDX_Check(DataExchange* dx, int id, int& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->IsDlgButtonChecked(id);
  else
    dx->dialog->CheckDlgButton(id, value);
}

void DDX_Radio(DataExchange* dx, int firstId, int& value) {
  const std::vector<int> group = dx->dialog->RadioGroup(firstId);
  if (dx->saveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (dx->dialog->IsDlgButtonChecked(group[i])) value = static_cast<int>(i);
    return;
  }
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
  if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
    MessageBoxA(ToHwnd(dx->dialog), "Please enter an integer.", AppTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
    if (wxWindow* w = dx->dialog->GetDlgItem(id)) w->SetFocus();
    dx->failed = true;
    return;
  }
  value = static_cast<int>(v);
}

void DDX_CBIndex(DataExchange* dx, int id, int& index) {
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
  if (!slider) return;
  if (dx->saveAndValidate)
    position = slider->GetValue();
  else
    slider->SetValue(position);
}

// ---- The dialog -------------------------------------------------------------------------------

TemplateDialog::TemplateDialog(UINT templateId, wxWindow* parent) : templateId_(templateId), parent_(parent) {}

TemplateDialog::~TemplateDialog() = default;

bool TemplateDialog::CreateFromTemplate() {
  if (created_) return true;
  const KmvResName name{templateId_, nullptr};
  HMODULE module = ResourceModule();
  const KmvDialogTemplate* t = FindDialogTemplate(module, name);
  if (!t) {
    module = nullptr;
    t = FindDialogTemplate(nullptr, name);
  }
  if (!t) return false;
  if (!wxDialog::Create(parent_, wxID_ANY, wxString::FromUTF8(t->caption ? t->caption : ""), wxDefaultPosition,
                        wxDefaultSize, FrameStyle(t->style)))
    return false;
  created_ = true;
  const wxFont font = TemplateFont(*t);
  SetFont(font);
  units_ = ComputeDialogUnits(this, font);
  SetClientSize(units_.X(t->cx), units_.Y(t->cy));
  controls_ = BuildTemplateControls(this, *t, units_, module);
  BindEvents();
  CentreOnParent();
  return true;
}

void TemplateDialog::BindEvents() {
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { Dispatch(e, BN_CLICKED); });
  Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { Dispatch(e, EN_CHANGE); });
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { Dispatch(e, LBN_SELCHANGE); });
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) { Dispatch(e, LBN_DBLCLK); });
  Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { Dispatch(e, CBN_SELCHANGE); });
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { Dispatch(e, CBN_SELCHANGE); });
  for (const wxEventTypeTag<wxScrollEvent>& t :
       {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
        wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_CHANGED})
    Bind(t, &TemplateDialog::OnScrollEvent, this);
  // Statics that report clicks: their own mouse events, sent as STN_ notifications.
  for (const auto& c : controls_) {
    if (!c.item || !c.item->className || std::string(c.item->className) != "STATIC" || !(c.item->style & 0x100))
      continue;
    wxWindow* w = c.window;
    w->Bind(wxEVT_LEFT_UP, [this, w](wxMouseEvent&) { OnCommand(GetDlgCtrlID(w), STN_CLICKED); });
    w->Bind(wxEVT_LEFT_DCLICK, [this, w](wxMouseEvent&) { OnCommand(GetDlgCtrlID(w), STN_DBLCLK); });
  }
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    if (e.CanVeto()) e.Veto();
    OnCommand(IDCANCEL, BN_CLICKED);  // the close box is the Cancel command, as in Windows
  });
  Bind(wxEVT_CHAR_HOOK, &TemplateDialog::OnCharHook, this);
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
    wxWindow* w = dynamic_cast<wxWindow*>(e.GetEventObject());
    OnContextMenu(w ? w : this, e.GetPosition());
  });
}

void TemplateDialog::Dispatch(wxEvent& event, int code) {
  wxWindow* w = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!w || w->GetParent() != this) {
    event.Skip();
    return;
  }
  if (!OnCommand(GetDlgCtrlID(w), code)) event.Skip(code != BN_CLICKED);
}

void TemplateDialog::OnScrollEvent(wxScrollEvent& event) {
  wxWindow* w = dynamic_cast<wxWindow*>(event.GetEventObject());
  auto it = scrollHandlers_.find(GetDlgCtrlID(w));
  if (it == scrollHandlers_.end()) {
    event.Skip();
    return;
  }
  it->second(ScrollCode(event.GetEventType()), event.GetPosition());
}

void TemplateDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_F1) {
    wxWindow* focus = wxWindow::FindFocus();
    SendHelp(focus && focus != this && focus->GetParent() == this ? focus : nullptr);
    return;
  } else if (event.GetKeyCode() == WXK_ESCAPE) {
    OnCommand(IDCANCEL, BN_CLICKED);
    return;
  } else if (event.GetKeyCode() == WXK_SPACE && event.AltDown() && !systemMenu_.empty()) {
    ShowSystemMenu();
    return;
  }
  event.Skip();
}

void TemplateDialog::SendHelp(wxWindow* control) {
  if (control && OnHelpInfo(GetDlgCtrlID(control), control)) return;
  OnHelp();
}

bool TemplateDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void TemplateDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void TemplateDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

bool TemplateDialog::OnCommand(int id, int code) {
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

void TemplateDialog::OnContextMenu(wxWindow* window, const wxPoint&) {
  if (window == this && !systemMenu_.empty()) ShowSystemMenu();
}

void TemplateDialog::OnNotify(int id, int code, std::function<void()> handler) {
  handlers_[{id, code}] = std::move(handler);
}

void TemplateDialog::OnScrollId(int id, std::function<void(int, int)> handler) {
  scrollHandlers_[id] = std::move(handler);
}

void TemplateDialog::AppendSystemMenuItem(UINT command, const std::string& text) {
  systemMenu_.emplace_back(command, text);
}

void TemplateDialog::AppendSystemMenuSeparator() {
  systemMenu_.emplace_back(0, "");
}

void TemplateDialog::ShowSystemMenu() {
  wxMenu menu;
  for (const auto& [command, text] : systemMenu_) {
    if (text.empty())
      menu.AppendSeparator();
    else
      menu.Append(static_cast<int>(command) + 1, wxString::FromUTF8(text));  // wx ids start at 1
  }
  const int chosen = GetPopupMenuSelectionFromUser(menu);
  if (chosen > 0) OnSysCommand(static_cast<UINT>(chosen - 1));
}

int TemplateDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  result_ = IDCANCEL;
  OnInitDialog();  // its answer only says who gets the focus
  return ShowModal();
}

bool TemplateDialog::CreateModeless() {
  if (!CreateFromTemplate()) return false;
  const KmvDialogTemplate* t = LoadDialogTemplate(templateId_);
  OnInitDialog();
  if (t && (t->style & kWsVisible)) Show();
  return true;
}

void TemplateDialog::EndDialog(int result) {
  result_ = result;
  if (IsModal())
    EndModal(result);
  else
    Hide();
}

wxWindow* TemplateDialog::GetDlgItem(int id) const {
  for (const auto& c : controls_)
    if (c.id == id) return c.window;
  return nullptr;
}

void TemplateDialog::SetDlgItemText(int id, const std::string& text) {
  wxWindow* w = GetDlgItem(id);
  if (!w) return;
  const wxString s = wxString::FromUTF8(text);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
    edit->SetValue(s);
  else if (auto* combo = dynamic_cast<wxComboBox*>(w))
    combo->SetValue(s);
  else
    w->SetLabel(s);
}

std::string TemplateDialog::GetDlgItemText(int id) const {
  wxWindow* w = GetDlgItem(id);
  if (!w) return "";
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue().ToStdString(wxConvUTF8);
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo->GetValue().ToStdString(wxConvUTF8);
  if (auto* choice = dynamic_cast<wxChoice*>(w)) return choice->GetStringSelection().ToStdString(wxConvUTF8);
  return w->GetLabel().ToStdString(wxConvUTF8);
}

void TemplateDialog::CheckDlgButton(int id, int state) {
  wxWindow* w = GetDlgItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    if (check->Is3State())
      check->Set3StateValue(state == BST_CHECKED         ? wxCHK_CHECKED
                            : state == BST_INDETERMINATE ? wxCHK_UNDETERMINED
                                                         : wxCHK_UNCHECKED);
    else
      check->SetValue(state == BST_CHECKED);
  } else if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
    // wx cannot clear a radio button directly: only checking another one clears it.
    if (state == BST_CHECKED) radio->SetValue(true);
  }
}

int TemplateDialog::IsDlgButtonChecked(int id) const {
  wxWindow* w = GetDlgItem(id);
  if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
    if (check->Is3State()) {
      const wxCheckBoxState s = check->Get3StateValue();
      return s == wxCHK_CHECKED ? BST_CHECKED : s == wxCHK_UNDETERMINED ? BST_INDETERMINATE : BST_UNCHECKED;
    }
    return check->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  }
  if (auto* radio = dynamic_cast<wxRadioButton*>(w)) return radio->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

void TemplateDialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  for (const auto& c : controls_)
    if (c.id >= firstId && c.id <= lastId)
      if (auto* radio = dynamic_cast<wxRadioButton*>(c.window)) radio->SetValue(c.id == checkId);
}

std::vector<int> TemplateDialog::RadioGroup(int firstId) const {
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

void TemplateDialog::EnableDlgItem(int id, bool enable) {
  if (wxWindow* w = GetDlgItem(id)) w->Enable(enable);
}

void TemplateDialog::ShowDlgItem(int id, bool show) {
  if (wxWindow* w = GetDlgItem(id)) w->Show(show);
}

wxRect TemplateDialog::GetDlgItemRect(int id) const {
  wxWindow* w = GetDlgItem(id);
  return w ? w->GetRect() : wxRect();
}

void TemplateDialog::ReplaceDlgItem(int id, wxWindow* replacement) {
  for (auto& c : controls_) {
    if (c.id != id) continue;
    replacement->SetSize(c.window->GetRect());
    replacement->MoveAfterInTabOrder(c.window);
    c.window->Destroy();
    c.window = replacement;
    c.item = nullptr;
    return;
  }
}

bool TemplateDialog::UpdateData(bool saveAndValidate) {
  DataExchange dx{this, saveAndValidate};
  DoDataExchange(&dx);
  return !dx.failed;
}

}  // namespace winplat
