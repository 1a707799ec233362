/*
 * Builds a wxFrame from a dialog template, with an optional menu bar, and lets it serve as a main
 * window with its own event loop. The frame is the host, while the controls sit on an inner panel.
 * Closing or EndDialog leads to DestroyWindow, and the frame's destructor passes the result to
 * RunMainLoop and ends the loop. TemplatePanel builds the same kind of template as a child panel.
 */
#include "winplat_wx/template_frame.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "winplat_wx/menu.h"
#include "winplat_wx/modeless.h"

namespace winplat {

namespace {
constexpr DWORD kWsVisible = 0x10000000;
}  // namespace

// Lives on the stack of RunMainLoop, so it outlasts the frame and can carry the result out after
// the frame is deleted.
struct TemplateFrame::Run {
  wxGUIEventLoop loop;
  int result = 0;
};

TemplateFrame::TemplateFrame(UINT templateId, wxWindow* parent, UINT menuId)
    : TemplateHost(templateId), parent_(parent), menuId_(menuId) {}

TemplateFrame::~TemplateFrame() {
  if (run_) {
    run_->result = result_;
    run_->loop.Exit(result_);
  }
}

bool TemplateFrame::CreateFromTemplate() {
  if (IsCreated()) return true;
  HMODULE module = nullptr;
  const KmvDialogTemplate* t = FindTemplate(&module);
  if (!t) return false;
  long style = TopLevelStyle(t->style);
  // Floating on the parent is asked for only when there is one, as wx requires a parent for that
  // style.
  if (parent_) style |= wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;
  if (!wxFrame::Create(parent_, wxID_ANY, wxString::FromUTF8(t->caption ? t->caption : ""), wxDefaultPosition,
                       wxDefaultSize, style))
    return false;
  const KmvMenuTemplate* menu = nullptr;
  // A menu id given to the constructor wins over the menu named in the template.
  if (menuId_)
    menu = LoadMenuTemplate(menuId_);
  else if (t->menu.id || t->menu.name)
    menu = t->menu.name ? FindMenuTemplate(ResourceModule(), t->menu) : LoadMenuTemplate(t->menu.id);
  if (menu) SetMenuBar(BuildMenuBar(*menu));
  // The panel gives the controls Tab navigation, which a plain frame does not provide.
  client_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  AttachControls(this, client_, *t, module);
  templateClient_ = wxSize(Units().X(t->cx), Units().Y(t->cy));
  SetClientSize(templateClient_);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that can be refused is left to OnClose; a forced one destroys the window at once.
    if (e.CanVeto()) {
      e.Veto();
      OnClose();
    } else {
      DestroyWindow();
    }
  });
  Bind(wxEVT_CHAR_HOOK, &TemplateFrame::OnCharHook, this);
  if (parent_)
    CentreOnParent();
  else
    CentreOnScreen();
  // Runs last, when controls, menu and size are in place. Unlike TemplateDialog, creation itself
  // calls it, so it runs once per window.
  OnInitDialog();
  if (t->style & kWsVisible) ShowActive(this);
  return true;
}

int TemplateFrame::RunMainLoop() {
  if (!CreateFromTemplate()) return -1;
  Run run;
  run_ = &run;
  Show();
  Raise();
  run.loop.Run();
  // The window is gone: its destructor stored the result and ended the loop.
  return run.result;
}

void TemplateFrame::SetToolBar(wxToolBar* toolbar) {
  wxFrame::SetToolBar(toolbar);
  // A bar takes room from the client area, so the frame is resized to give the controls their
  // template size again. Before creation that size isn't known yet.
  if (IsCreated()) SetClientSize(templateClient_);
}

void TemplateFrame::SetStatusBar(wxStatusBar* statusBar) {
  wxFrame::SetStatusBar(statusBar);
  if (IsCreated()) SetClientSize(templateClient_);
}

void TemplateFrame::EndDialog(int result) {
  // Must be stored before DestroyWindow, because the destructor reads it.
  result_ = result;
  DestroyWindow();
}

void TemplateFrame::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void TemplateFrame::OnCancel() {
  EndDialog(IDCANCEL);
}

void TemplateFrame::OnSysCommand(UINT command) {
  if (command == SC_CLOSE) OnCommand(IDCANCEL, BN_CLICKED);
}

// Looks for the first BUTTON whose low four style bits are 1, the default push button; style
// 0x50010001 qualifies. Without one, Enter means IDOK.
int TemplateFrame::DefaultCommandId() const {
  for (const auto& c : Controls())
    if (c.item && c.item->className && std::string(c.item->className) == "BUTTON" && (c.item->style & 0xF) == 0x1)
      return c.id;
  return IDOK;
}

void TemplateFrame::OnCharHook(wxKeyEvent& event) {
  // Accelerators come first, so they may use modifiers or replace Escape and Enter.
  if (UINT id = TranslateAcceleratorKey(accelerators_, event)) {
    OnCommand(static_cast<int>(id), BN_CLICKED);
    return;
  }
  const int key = event.GetKeyCode();
  // Past the accelerators, modified keys are left to the controls, so Shift+Enter does not press
  // the default button.
  if (event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  if (key == WXK_F1) {
    HelpFromFocus();
    return;
  }
  if (key == WXK_ESCAPE) {
    OnCommand(IDCANCEL, BN_CLICKED);
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // As in a dialog: a focused button takes Enter itself, a multi-line edit or a list keeps it;
    // everywhere else it is the default button's command.
    wxWindow* focus = wxWindow::FindFocus();
    auto* edit = dynamic_cast<wxTextCtrl*>(focus);
    if (dynamic_cast<wxButton*>(focus) || (edit && edit->IsMultiLine()) || dynamic_cast<wxListCtrl*>(focus)) {
      event.Skip();
      return;
    }
    OnCommand(DefaultCommandId(), BN_CLICKED);
    return;
  }
  event.Skip();
}

// ---- Child panel ------------------------------------------------------------------------------

TemplatePanel::TemplatePanel(UINT templateId) : TemplateHost(templateId) {}

bool TemplatePanel::CreateFromTemplate(wxWindow* parent) {
  if (IsCreated()) return true;
  HMODULE module = nullptr;
  const KmvDialogTemplate* t = FindTemplate(&module);
  if (!t) return false;
  if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE))
    return false;
  AttachControls(this, this, *t, module);
  // Unlike the top-level windows, a panel also takes its position from the template, converted
  // from dialog units.
  SetSize(Units().X(t->x), Units().Y(t->y), Units().X(t->cx), Units().Y(t->cy));
  OnInitDialog();
  return true;
}

}  // namespace winplat
