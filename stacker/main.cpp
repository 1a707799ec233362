// Tintpile: the colour stacking tool.
#include <wx/app.h>

#include "tintpile_app.h"
#include "winplat/msgbox.h"
#include "winplat_wx/modal_ui.h"

class TintPileWxApp : public wxApp {
 public:
  bool OnInit() override {
    winplat::SetModalUi(&ui_);
    return true;
  }
  // The main dialog runs modally for the whole run, in place of a main loop.
  int OnRun() override {
    theApp.InitInstance();
    return theApp.ExitInstance();
  }

 private:
  winplat::WxModalUi ui_;
};

wxIMPLEMENT_APP(TintPileWxApp);
