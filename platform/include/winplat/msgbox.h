// Message boxes and other modal questions go through one seam: a GUI program installs the
// wxWidgets implementation, a test installs a scripted one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "winplat/types.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Flags of the file dialogs.
inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x8;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x2000;

namespace winplat {

// An open or save file dialog as the system's code asks for it.
struct FileDialogRequest {
  bool open = true;
  std::string defaultExt;  // appended when the chosen name has no extension ("tif")
  std::string fileName;    // initial name; a pattern such as "*.tif" gives none
  DWORD flags = 0;         // OFN_ flags
  std::string filter;      // "TIFF Files (*.tif)|*.tif||": pairs of description and patterns
  DWORD filterIndex = 0;   // the filter chosen at the start, from 1 (nFilterIndex); 0 or beyond the list: the first
  std::string initialDir;
  std::string title;  // "": the usual "Open" or "Save As"
};

// The multiple-file save dialog: a folder, a file type and a base name, no file name (the code that
// saves numbers the files).
struct MultiFileSaveRequest {
  std::string title;
  std::string folder;     // where it starts
  std::string filter;     // "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp||"
  DWORD filterIndex = 0;  // the type it starts with, from 1; 0 or beyond the list: the first
  std::string baseName;   // what the base-name field starts with
  // A child template of the program's (or its resource library's) whose edit kMultiSaveBaseNameId
  // (101) is the base-name field, labelled as the template says; 0: the dialog's own row.
  UINT baseNameTemplate = 0;
  // Every change of the base-name field: the answer is what the field is to hold (the caller may
  // cut the text or refuse characters, and say so once).
  std::function<std::string(const std::string& text)> onBaseNameChange;
  // OK with the field's text (which the caller may change): false keeps the dialog open.
  std::function<bool(std::string* baseName)> onOK;
};

struct MultiFileSaveResult {
  std::string folder;     // without a trailing '/'
  DWORD filterIndex = 1;  // the chosen type, from 1
  std::string extension;  // of the chosen type's pattern ("tif")
  std::string baseName;
};

// What the print dialog chose: a printer (the toolkit's own description of it, kept opaque here)
// or a PostScript file to print into ("print to file"; tests print this way). Where the toolkit's
// print dialog is part of the printing itself (GTK), the dialog answers at once and the printer
// is asked for when the document is printed, in a dialog owned by owner.
struct PrintSetup {
  std::string outputFile;
  std::shared_ptr<void> printer;
  bool askWhenPrinting = false;
  HWND owner = nullptr;
};

// The modal user interface of the process. Later slices add further questions.
class ModalUi {
 public:
  virtual ~ModalUi() = default;
  // Shows text with caption and the buttons/icon of type; returns the button's IDxxx.
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  // Asks for a file: IDOK with *path set to the chosen file, or IDCANCEL. Without a user
  // interface that can ask, the answer is IDCANCEL.
  virtual int FileDialog(HWND /*owner*/, const FileDialogRequest& /*request*/, std::string* /*path*/) {
    return IDCANCEL;
  }
  // The multiple-file save dialog: IDOK with *result filled, or IDCANCEL.
  virtual int MultiFileSaveDialog(HWND /*owner*/, const MultiFileSaveRequest& /*request*/,
                                  MultiFileSaveResult* /*result*/) {
    return IDCANCEL;
  }
  // The print dialog (not only the page setup): IDOK with *setup filled, or IDCANCEL. Without a
  // user interface that can ask, IDCANCEL.
  virtual int PrintDialog(HWND /*owner*/, PrintSetup* /*setup*/) { return IDCANCEL; }
};

// Filters of the file dialogs ("TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp||"): how many
// description/pattern pairs there are, and the extension of the pattern of filter index (from 1):
// "bmp" for "*.bmp"; "" for "*.*", several patterns or an index outside the list.
size_t FilterCount(const std::string& filter);
std::string FilterExtension(const std::string& filter, DWORD index);

// The answer of the default button of a message-box type (MB_DEFBUTTONn of its buttons).
int DefaultMessageBoxAnswer(UINT type);

// The installed modal UI; without one, questions are written to stderr and get the default
// button's answer.
ModalUi& CurrentModalUi();
ModalUi* SetModalUi(ModalUi* ui);  // returns the previous one (nullptr: none installed)

// Title of the program: caption of AfxMessageBox.
void SetAppTitle(const std::string& title);
const std::string& AppTitle();

}  // namespace winplat

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
inline int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  return MessageBoxA(hWnd, lpText, lpCaption, uType);
}
// Caption is the program title.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The text is loaded by id from the current resource module.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
