// CMultiFileSaveDlg: the multiple-file save dialog of numbered files. The user chooses a folder, a
// file type and a base name, not a file name; the numbers are added by the code that saves. The
// Remote preference page's Change uses it in its remote form (DefaultFilePath, BaseFileName), the
// gallery's Save of several images in its gallery form (ThumbnailFilePath, the gallery's base
// name under ThumbnailFileExt). The dialog is the platform's (winplat::ModalUi), with the base
// name part of template 241.
//
// The base name reaches the settings only when the user presses OK; Cancel keeps the old one. A
// base name is at most 16 bytes without '/' (a longer paste is cut at once, with one message); an
// empty one is refused; dots become underscores.
#pragma once

#include <string>

#include "winplat/msgbox.h"

class CSettingsStore;
class wxWindow;

class CMultiFileSaveDlg {
 public:
  enum Mode { kGallery = 0, kRemote = 1 };
  // defaultExt: the extension the file type starts with ("TIF"); initialName: its file name
  // ("<base>.<ext>"), whose extension chooses the file type.
  CMultiFileSaveDlg(CSettingsStore& store, Mode mode, const std::string& defaultExt, const std::string& initialName,
                    wxWindow* owner = nullptr);

  // IDOK (the base name of the mode is stored) or IDCANCEL (nothing changes; also after
  // IDS_NAME_TOO_LONG for a folder too long for the numbered names).
  int DoModal();
  // After OK: the chosen folder (without a trailing '/') and the file type's extension ("tif";
  // the default extension for a type without one).
  const std::string& GetFolderPath() const { return folder_; }
  const std::string& GetFileExt() const { return extension_; }

  // The request the dialog is run with (tests look at it).
  const winplat::MultiFileSaveRequest& Request() const { return request_; }

 private:
  std::string& BaseNameBuffer();
  std::string OnBaseNameChange(const std::string& text);
  bool OnOkCheck(std::string* baseName);
  void ShowMessage(UINT text);

  CSettingsStore& store_;
  Mode mode_;
  std::string defaultExt_;
  wxWindow* owner_;
  winplat::MultiFileSaveRequest request_;
  std::string folder_;
  std::string extension_;
};
