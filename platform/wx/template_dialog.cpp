/*
 * Builds a wxDialog from a Windows dialog template and runs it modal or modeless. DoModal and
 * CreateModeless both go through CreateFromTemplate, which makes the window, lets TemplateHost add
 * the controls and binds close, key and context menu events, and only then call OnInitDialog.
 * Escape comes back as the IDCANCEL command, and EndDialog finishes either kind. Extra system menu
 * entries are kept in a list and shown as a popup.
 */
#include "winplat_wx/template_dialog.h"

#include "winplat_wx/modeless.h"

namespace winplat {

namespace {

constexpr DWORD kWsCaption = 0x00C00000, kWsSysMenu = 0x00080000, kWsThickFrame = 0x00040000;
constexpr DWORD kWsMinimizeBox = 0x00020000, kWsVisible = 0x10000000;
constexpr DWORD kWsChild = 0x40000000;

}  // namespace

long TopLevelStyle(DWORD style) {
  long s = 0;
  // The caption value has two bits and both must be set; a style with only 0x00800000 gets no
  // title bar.
  if ((style & kWsCaption) == kWsCaption) s |= wxCAPTION;
  if (style & kWsSysMenu) s |= wxSYSTEM_MENU | wxCLOSE_BOX;
  // In a child's style 0x00020000 is the group bit, so it may be read as a minimize box only for
  // other windows.
  if (!(style & kWsChild)) {
    if (style & kWsThickFrame) s |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
    if (style & kWsMinimizeBox) s |= wxMINIMIZE_BOX;
  }
  return s;
}

TemplateDialog::TemplateDialog(UINT templateId, wxWindow* parent) : TemplateHost(templateId), parent_(parent) {}

TemplateDialog::~TemplateDialog() = default;

bool TemplateDialog::CreateFromTemplate() {
  if (IsCreated()) return true;
  HMODULE module = nullptr;
  const KmvDialogTemplate* t = FindTemplate(&module);
  if (!t) return false;
  if (!wxDialog::Create(parent_, wxID_ANY, wxString::FromUTF8(t->caption ? t->caption : ""), wxDefaultPosition,
                        wxDefaultSize, TopLevelStyle(t->style)))
    return false;
  AttachControls(this, this, *t, module);
  // Units() is valid only after AttachControls has measured the dialog font.
  SetClientSize(Units().X(t->cx), Units().Y(t->cy));
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // The close is vetoed so that OnClose alone decides whether the window goes.
    if (e.CanVeto()) e.Veto();
    OnClose();  // the close box is the Cancel command, as in Windows
  });
  Bind(wxEVT_CHAR_HOOK, &TemplateDialog::OnCharHook, this);
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
    wxWindow* w = dynamic_cast<wxWindow*>(e.GetEventObject());
    OnContextMenu(w ? w : this, e.GetPosition());
  });
  CentreOnParent();
  return true;
}

void TemplateDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_F1) {
    HelpFromFocus();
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

void TemplateDialog::OnOK() {
  // If a field is refused, the dialog stays open for the user to correct it.
  if (UpdateData(true)) EndDialog(IDOK);
}

void TemplateDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void TemplateDialog::OnContextMenu(wxWindow* window, const wxPoint&) {
  if (window == this && !systemMenu_.empty()) ShowSystemMenu();
}

void TemplateDialog::AppendSystemMenuItem(UINT command, const std::string& text) {
  systemMenu_.emplace_back(command, text);
}

void TemplateDialog::AppendSystemMenuSeparator() {
  // An empty text is what marks a separator in ShowSystemMenu.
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
  // Undoes the shift by one: command 100 is shown as id 101 and comes back as 100. A dismissed
  // menu gives a negative id and sends nothing.
  if (chosen > 0) OnSysCommand(static_cast<UINT>(chosen - 1));
}

// Returns -1 if the window can't be made. A second call reuses the window and its controls but
// runs OnInitDialog again.
int TemplateDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  result_ = IDCANCEL;
  OnInitDialog();  // its answer only says who gets the focus
  ReturnActivation back(GetParent());
  return ShowModal();
}

bool TemplateDialog::CreateModeless() {
  if (!CreateFromTemplate()) return false;
  const KmvDialogTemplate* t = LoadDialogTemplate(TemplateId());
  OnInitDialog();
  // Without the visible style the dialog stays hidden and the caller has to show it.
  if (t && (t->style & kWsVisible)) ShowActive(this);
  return true;
}

// A modeless dialog is only hidden, so its window and controls remain and can still be read.
void TemplateDialog::EndDialog(int result) {
  result_ = result;
  if (IsModal())
    EndModal(result);
  else
    Hide();
}

}  // namespace winplat
