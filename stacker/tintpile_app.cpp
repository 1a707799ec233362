#include "tintpile_app.h"

#include "resource.h"
#include "tintpile_dlg.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"

CTintPileApp theApp;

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
  m_imagePath = m_profile.GetProfileString(section, LoadResString(IDS_IMAGE_PATH), "");
  // The file dialogs start in the user's pictures folder: the program folder, where images were
  // once looked for first (and which earlier runs stored here without the user choosing it), is
  // no place for them, and cannot be written after an install.
  if (m_imagePath.empty() || SameFolder(m_imagePath, winplat::ProgramFolder()))
    m_imagePath = winplat::PicturesFolder() + "/";
  m_imagePreview = static_cast<int>(m_profile.GetProfileInt(section, LoadResString(IDS_IMAGE_PREVIEW), 1));
  m_previewOptions = static_cast<uint8_t>(m_profile.GetProfileInt(section, LoadResString(IDS_PREVIEW_OPTIONS), 1));
  m_settingsLoaded = true;
}

bool CTintPileApp::SaveSettings() {
  if (!m_settingsLoaded) return true;
  using winplat::LoadResString;
  const std::string section = LoadResString(IDS_SETTINGS_SECTION);
  bool written = m_profile.WriteProfileString(section, LoadResString(IDS_IMAGE_PATH), m_imagePath);
  written &= m_profile.WriteProfileInt(section, LoadResString(IDS_IMAGE_PREVIEW), m_imagePreview);
  written &= m_profile.WriteProfileInt(section, LoadResString(IDS_PREVIEW_OPTIONS), m_previewOptions);
  return written;
}

BOOL CTintPileApp::InitInstance() {
  m_settingsLoaded = false;
  m_profile.SetRegistryKey(winplat::LoadResString(IDS_REGISTRY_KEY), winplat::ProgramName());
  LoadSettings();
  CTintPileDlg dlg;
  m_helpFile = "TPile.hlp";
  // The resource library, when present, holds the texts and dialogs from now on; without it the
  // program's own are used, without a word.
  m_resourceLibrary = LoadLibraryA(m_resourceLibraryName.c_str());
  if (m_resourceLibrary) winplat::SetResourceModule(m_resourceLibrary);
  dlg.DoModal();
  return FALSE;
}

int CTintPileApp::ExitInstance() {
  (void)SaveSettings();  // the program ends either way
  if (m_resourceLibrary) {
    winplat::SetResourceModule(nullptr);
    FreeLibrary(m_resourceLibrary);
    m_resourceLibrary = nullptr;
  }
  return 0;
}
