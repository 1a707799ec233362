/*
 * Joins the application object to wxWidgets. RunRomloadProgram installs the hooks before
 * InitInstance, so that the application's start code already finds the message pump, cursor and
 * dialog calls in place. RunMainDialog publishes the dialog's handle in theApp.m_pMainWnd for as
 * long as it is modal, and BringRomloadToFront reads it there.
 */
#include "romload_ui.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "firmware_dlg.h"
#include "resource.h"
#include "romload_app.h"
#include "winplat/msgbox.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"

namespace {

bool g_waitCursor = false;

void SetWaitCursor(bool on) {
  // wxWidgets counts nested busy cursors; dropping repeats makes on, on, off one begin and one
  // end.
  if (on == g_waitCursor) return;
  g_waitCursor = on;
  if (on)
    wxBeginBusyCursor();
  else
    wxEndBusyCursor();
}

void RunMainDialog() {
  CFirmwareDlg dlg;
  theApp.m_pMainWnd = winplat::ToHwnd(&dlg);
  dlg.DoModal();
  theApp.m_pMainWnd = nullptr;
}

}  // namespace

std::string RomloadHelpFile() {
  return winplat::ProgramFolder() + "/" + theApp.Model().programName + ".HLP";
}

void RomloadHelp(wxWindow* dialog, UINT dialogId) {
  WinHelpA(winplat::ToHwnd(dialog), RomloadHelpFile().c_str(), HELP_CONTEXT, HID_BASE_RESOURCE + dialogId);
}

void BringRomloadToFront() {
  wxWindow* main = winplat::FromHwnd(theApp.m_pMainWnd);
  if (main) {
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(main); frame && frame->IsIconized()) frame->Iconize(false);
    main->Raise();
  }
  // The window last shown above it (the newest top-level window that is shown); before the main
  // window exists, the error box of the start.
  wxWindow* popup = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (w != main && w->IsShown()) popup = w;
  // Raised after the main window, so that it ends up above it.
  if (popup) popup->Raise();
}

void InstallRomloadUi() {
  RomloadUiHooks hooks;
  hooks.pumpMessages = [] {
    if (wxTheApp) wxTheApp->Yield(true);
  };
  hooks.setWaitCursor = SetWaitCursor;
  hooks.runMainDialog = RunMainDialog;
  hooks.bringToFront = [] {
    // Deferred to the event loop, so the windows are not touched from inside the hook's caller.
    if (wxTheApp) wxTheApp->CallAfter([] { BringRomloadToFront(); });
  };
  theApp.SetUiHooks(std::move(hooks));
}

int RunRomloadProgram() {
  InstallRomloadUi();
  winplat::SetAppTitle(winplat::LoadResString(IDS_APP_TITLE));
  theApp.InitInstance();
  return theApp.ExitInstance();
}
