// Template windows besides dialogs (see template_host.h for what all of them share):
//
// TemplateFrame: a top-level window built from a dialog template that carries a menu bar (GTK
// dialogs have none): the template's controls fill the client area below the menu bar, at the
// template's client size; menu commands and accelerators reach OnCommand like control commands;
// the keys of a dialog work as in a dialog (Escape is IDCANCEL, Enter the default button, F1
// help). A program's main window runs as the program's main loop (RunMainLoop).
//
// TemplatePanel: a template hosted as a child panel of another window (a control panel at the
// edge of a main window); it gets its own controls' notifications.
#pragma once

#include <wx/frame.h>
#include <wx/panel.h>

#include "winplat_wx/accelerators.h"
#include "winplat_wx/template_host.h"

namespace winplat {

class TemplateFrame : public wxFrame, public TemplateHost {
 public:
  // menuId 0 takes the template's MENU statement; a frame without either has no menu bar. A
  // frame with a parent stays above it and has no task-bar entry of its own.
  explicit TemplateFrame(UINT templateId, wxWindow* parent = nullptr, UINT menuId = 0);
  ~TemplateFrame() override;

  // Creates the window, its controls and menu bar, runs OnInitDialog, and shows the window when
  // the template says WS_VISIBLE (or when the caller shows it). False when the template is
  // missing.
  bool CreateFromTemplate();
  // Shows the window (creating it first when needed) and runs the event loop until the window is
  // destroyed; the result is what EndDialog was given (0 when destroyed otherwise), -1 when the
  // template is missing. The program's main window runs this way, as its modal run did.
  int RunMainLoop();
  // Ends the window with result: DestroyWindow.
  void EndDialog(int result);

  // The window's own accelerator table (null: none); the program's table comes first.
  void SetAccelerators(HACCEL table) { accelerators_ = table; }
  // The client panel that holds the template's controls.
  wxPanel* Client() const { return client_; }
  // A toolbar or status bar added to the window takes room of its own: the client keeps the
  // template's size and the window grows.
  void SetToolBar(wxToolBar* toolbar) override;
  void SetStatusBar(wxStatusBar* statusBar) override;

  using TemplateHost::OnInitDialog;

 protected:
  // As a dialog's: OK saves the members and ends the window with IDOK, Cancel ends it with
  // IDCANCEL (a main window overrides them to ignore the keys).
  void OnOK() override;
  void OnCancel() override;
  // Commands of the window menu: SC_CLOSE comes from the close box; the default closes as the
  // host's OnClose does.
  virtual void OnSysCommand(UINT command);
  void OnClose() override { OnSysCommand(SC_CLOSE); }

 private:
  void OnCharHook(wxKeyEvent& event);
  int DefaultCommandId() const;

  wxWindow* parent_;
  UINT menuId_;
  wxPanel* client_ = nullptr;
  HACCEL accelerators_ = nullptr;
  int result_ = 0;
  wxSize templateClient_;
  struct Run;
  Run* run_ = nullptr;  // the running main loop, while RunMainLoop runs
};

class TemplatePanel : public wxPanel, public TemplateHost {
 public:
  explicit TemplatePanel(UINT templateId);
  // Creates the panel as a child of parent at the template's position and size (dialog units of
  // the template's font), its controls, and runs OnInitDialog. False when the template is missing.
  bool CreateFromTemplate(wxWindow* parent);

  using TemplateHost::OnInitDialog;
};

}  // namespace winplat
