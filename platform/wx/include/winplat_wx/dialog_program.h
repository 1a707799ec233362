// The wxWidgets application of a dialog program (Tintpile, the shutter tool, the downloaders ...):
// takes the user's locale before the toolkit starts, installs the wx modal user interface, then
// runs the program's own start-up, which runs its main dialog modally, in place of a main loop;
// its result is the exit code.
//
//   int RunTintpile() { theApp.InitInstance(); return theApp.ExitInstance(); }
//   using TintPileWxApp = winplat::DialogProgramApp<RunTintpile>;
//   wxIMPLEMENT_APP(TintPileWxApp);
#pragma once

#include <wx/app.h>

#include "winplat/msgbox.h"
#include "winplat/text.h"
#include "winplat_wx/modal_ui.h"

namespace winplat {

template <int (*Run)()>
class DialogProgramApp : public wxApp {
 public:
  // wx makes the application object before it starts GTK.
  DialogProgramApp() { TakeUserLocale(); }
  bool OnInit() override {
    SetModalUi(&ui_);
    return true;
  }
  int OnRun() override { return Run(); }
  int OnExit() override {
    SetModalUi(nullptr);
    return wxApp::OnExit();
  }

 private:
  WxModalUi ui_;
};

}  // namespace winplat
