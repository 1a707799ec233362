// romload_Jx: the firmware downloader of the EKMV camera and its boot code.
#include "romload_app.h"
#include "romload_ui.h"
#include "winplat_wx/dialog_program.h"

CAppFw theApp(kRomloadJx);

using RomloadWxApp = winplat::DialogProgramApp<RunRomloadProgram>;
wxIMPLEMENT_APP(RomloadWxApp);
