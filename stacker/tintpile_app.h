// CTintPileApp: the stacking tool's application object: settings in the registry, the help file,
// the optional resource library TPRCV01, and the main dialog run modally for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "winplat/types.h"
#include "winplat_wx/app_profile.h"

class CTintPileApp {
 public:
  // Reads the settings, loads the resource library when present and runs the main dialog.
  // Returns FALSE: the program ends when the dialog closes.
  BOOL InitInstance();
  // Writes the settings (when they were read) and frees the resource library. Returns 0.
  int ExitInstance();

  void LoadSettings();
  // Writes the three values (when they were read); false when one could not be written.
  [[nodiscard]] bool SaveSettings();

  // Settings (registry values "Image Path", "ImagePreview", "PreviewOptions").
  std::string imagePath;  // folder of the file dialogs, with a trailing '/'
  int imagePreview = 1;
  uint8_t previewOptions = 1;  // 0 whole image, 1 relevant channel, 2 channels added progressively
  bool settingsLoaded = false;

  std::string helpFile = "TPile.hlp";
  std::string resourceLibraryName = "TPRCV01.DLL";
  HMODULE resourceLibrary = nullptr;
  winplat::AppProfile profile;
};

// The one application object.
CTintPileApp& App();

// The folder of a path, with its trailing '/'.
std::string FolderOf(const std::string& path);
