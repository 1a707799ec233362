#include "tintpile_app.h"

#include "resource.h"
#include "tintpile_dlg.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"

namespace {

CTintPileApp g_app;

}  // namespace

CTintPileApp& App() {
  return g_app;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

namespace {

bool SameFolder(std::string a, std::string b) {
  while (a.size() > 1 && a.back() == '/') a.pop_back();
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  return a == b;
}

}  // namespace

void CTintPileApp::LoadSettings() {
  using winplat::LoadResString;
  const std::string section = LoadResString(IDS_SETTINGS_SECTION);
  imagePath = profile.GetProfileString(section, LoadResString(IDS_IMAGE_PATH), "");
  // The file dialogs start in the user's pictures folder: the program folder, where images were
  // once looked for first (and which earlier runs stored here without the user choosing it), is
  // no place for them, and cannot be written after an install.
  if (imagePath.empty() || SameFolder(imagePath, winplat::ProgramFolder())) imagePath = winplat::PicturesFolder() + "/";
  imagePreview = static_cast<int>(profile.GetProfileInt(section, LoadResString(IDS_IMAGE_PREVIEW), 1));
  previewOptions = static_cast<uint8_t>(profile.GetProfileInt(section, LoadResString(IDS_PREVIEW_OPTIONS), 1));
  settingsLoaded = true;
}

bool CTintPileApp::SaveSettings() {
  if (!settingsLoaded) return true;
  using winplat::LoadResString;
  const std::string section = LoadResString(IDS_SETTINGS_SECTION);
  bool written = profile.WriteProfileString(section, LoadResString(IDS_IMAGE_PATH), imagePath);
  written &= profile.WriteProfileInt(section, LoadResString(IDS_IMAGE_PREVIEW), imagePreview);
  written &= profile.WriteProfileInt(section, LoadResString(IDS_PREVIEW_OPTIONS), previewOptions);
  return written;
}

BOOL CTintPileApp::InitInstance() {
  settingsLoaded = false;
  profile.SetRegistryKey(winplat::LoadResString(IDS_REGISTRY_KEY), winplat::ProgramName());
  LoadSettings();
  CTintPileDlg dlg;
  helpFile = "TPile.hlp";
  // The resource library, when present, holds the texts and dialogs from now on; without it the
  // program's own are used, without a word.
  resourceLibrary = LoadLibraryA(resourceLibraryName.c_str());
  if (resourceLibrary) winplat::SetResourceModule(resourceLibrary);
  dlg.DoModal();
  return FALSE;
}

int CTintPileApp::ExitInstance() {
  (void)SaveSettings();  // the program ends either way
  if (resourceLibrary) {
    winplat::SetResourceModule(nullptr);
    FreeLibrary(resourceLibrary);
    resourceLibrary = nullptr;
  }
  return 0;
}
