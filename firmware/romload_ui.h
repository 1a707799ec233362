// The wxWidgets side of the downloader's application object: the message pump, the wait cursor,
// the main dialog, and bringing the program to the front when a second start asks.
#pragma once

#include <string>

#include "winplat/types.h"

class wxWindow;

// F1 in a dialog of the downloader: the framework's help context of the dialog (HID_BASE_RESOURCE
// + its id) in the program's help file, its name with ".HLP".
void RomloadHelp(wxWindow* dialog, UINT dialogId);
std::string RomloadHelpFile();

// Installs the user-interface hooks of theApp.
void InstallRomloadUi();
// The whole program: hooks, title, CAppFw::InitInstance and ExitInstance. The exit code.
int RunRomloadProgram();
// Restores the main window when it is minimised and raises it, and then the window it shows
// above itself (a message box, the progress dialog), if any; without a main window, the message
// box the program shows (the error box of its start).
void BringRomloadToFront();
