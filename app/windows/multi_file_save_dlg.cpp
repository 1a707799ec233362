#include "kmv2/multi_file_save_dlg.h"

#include <cstdint>

#include "kmv2/base_name.h"
#include "kmv2/error_message.h"
#include "kmv2/image_tools.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/settings_store.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat_wx/template_host.h"

namespace {

constexpr const char* kFilter = "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg||";

}  // namespace

CMultiFileSaveDlg::CMultiFileSaveDlg(CSettingsStore& store, Mode mode, const std::string& defaultExt,
                                     const std::string& initialName, wxWindow* owner)
    : store_(store), mode_(mode), defaultExt_(defaultExt), owner_(owner) {
  request_.title = winplat::LoadResString(mode == kRemote ? IDS_REMOTE_FILE_TRANSFER : IDS_MULTIPLE_FILE_SAVE);
  request_.folder = mode == kRemote ? store.DefaultFilePath : store.ThumbnailFilePath;
  while (request_.folder.size() > 1 && request_.folder.back() == '/') request_.folder.pop_back();
  request_.filter = kFilter;
  // The type of the initial name: TIF 1, BMP 2, JPG 3 (another extension: the first).
  const int kind = CImageTools::ClassifyExtension(initialName);
  request_.filterIndex = kind == kFileTiff || kind == kFileBmp || kind == kFileJpeg ? static_cast<DWORD>(kind) + 1 : 1;
  request_.baseName = BaseNameBuffer();
  request_.baseNameTemplate = IDD_MULTI_FILE_SAVE;
  request_.onBaseNameChange = [this](const std::string& text) { return OnBaseNameChange(text); };
  request_.onOK = [this](std::string* baseName) { return OnOkCheck(baseName); };
}

std::string& CMultiFileSaveDlg::BaseNameBuffer() {
  return mode_ == kRemote ? store_.BaseFileName : store_.ThumbnailFileExt;
}

void CMultiFileSaveDlg::ShowMessage(UINT text) {
  // The data source's boxes hold the host application's every window while they are up.
  const UINT type = App().dataSource ? MB_OK | MB_TASKMODAL : MB_OK;
  MessageBoxA(winplat::ToHwnd(owner_), winplat::LoadResString(text).c_str(), ProgramTitle().c_str(), type);
}

std::string CMultiFileSaveDlg::OnBaseNameChange(const std::string& text) {
  const TypedBaseName typed = CheckTypedBaseName(text);
  // One message for a whole paste, not one a character.
  if (typed.slashes) ShowMessage(IDS_BASE_NAME_SLASH);
  if (typed.cut) ShowMessage(IDS_BASE_NAME_TOO_LONG);
  return typed.kept;
}

bool CMultiFileSaveDlg::OnOkCheck(std::string* baseName) {
  const std::string name = FinalBaseName(*baseName);
  if (name.empty()) {
    ShowMessage(IDS_BASE_NAME_EMPTY);
    return false;
  }
  *baseName = name;
  return true;
}

int CMultiFileSaveDlg::DoModal() {
  winplat::MultiFileSaveResult result;
  if (winplat::CurrentModalUi().MultiFileSaveDialog(winplat::ToHwnd(owner_), request_, &result) != IDOK) return IDCANCEL;
  const std::string extension = result.extension.empty() ? defaultExt_ : result.extension;
  const std::string baseName = result.baseName.substr(0, kMaxBaseNameBytes);
  // The files' names must fit whole, with the largest number the pictures may get: a folder too
  // long for them is refused, and nothing is taken.
  if (!winplat::PathFits(result.folder + "/" + baseName + std::to_string(UINT32_MAX) + "." + extension)) {
    ShowMessage(IDS_NAME_TOO_LONG);
    return IDCANCEL;
  }
  folder_ = result.folder;
  extension_ = extension;
  BaseNameBuffer() = baseName;
  return IDOK;
}
