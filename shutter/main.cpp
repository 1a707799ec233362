// KMVShutterTool: opens the camera's shutter for cleaning.
#include <wx/app.h>

#include "shutter_tool.h"
#include "winplat/msgbox.h"
#include "winplat/text.h"
#include "winplat_wx/modal_ui.h"

class ShutterToolWxApp : public wxApp {
 public:
  // wx makes the application object before it starts GTK.
  ShutterToolWxApp() { winplat::TakeUserLocale(); }
  bool OnInit() override {
    winplat::SetModalUi(&ui_);
    return true;
  }
  // The whole job, in place of a main loop: the program ends when it is done.
  int OnRun() override {
    theApp.InitInstance();
    return 0;
  }

 private:
  winplat::WxModalUi ui_;
};

wxIMPLEMENT_APP(ShutterToolWxApp);
