// romload_2K: the firmware downloader of the KMV 2K and KMV 3K cameras and their boot code.
#include "romload_app.h"
#include "romload_ui.h"
#include "winplat_wx/dialog_program.h"

CAppFw theApp(kRomload2K);

using RomloadWxApp = winplat::DialogProgramApp<RunRomloadProgram>;
wxIMPLEMENT_APP(RomloadWxApp);
