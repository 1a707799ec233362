// KMV2: the camera application.
#include "kmv2/kmv2_app.h"
#include "winplat_wx/dialog_program.h"

// The one application object, for the life of the process.
static CKMV2App theApp;

// The main window runs as the program's main loop; the program ends when it has closed.
int RunKMV2() {
  theApp.InitInstance();
  return theApp.ExitInstance();
}

using KMV2WxApp = winplat::DialogProgramApp<RunKMV2>;
wxIMPLEMENT_APP(KMV2WxApp);
