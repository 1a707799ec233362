// Tintpile: the colour stacking tool.
#include "tintpile_app.h"
#include "winplat_wx/dialog_program.h"

// The main dialog runs modally for the whole run.
int RunTintpile() {
  App().InitInstance();
  return App().ExitInstance();
}

using TintPileWxApp = winplat::DialogProgramApp<RunTintpile>;
wxIMPLEMENT_APP(TintPileWxApp);
