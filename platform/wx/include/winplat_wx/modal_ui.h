// The wxWidgets user interface behind the modal-question seam. A GUI program installs one at
// start: static winplat::WxModalUi ui; winplat::SetModalUi(&ui);
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>

#include "winplat/msgbox.h"

namespace winplat {

// Control ids of the multiple-file save dialog (tests find the controls by them).
inline constexpr int kMultiSaveBaseNameId = 101;
inline constexpr int kMultiSaveFolderId = 102;
inline constexpr int kMultiSaveTypeId = 103;

// Message boxes as wxGenericMessageDialog: the buttons, icon and default button of the MB_
// flags; the answer is the button's IDxxx. The box is placed over the active window. As on the
// original platform, a box is at most 5/8 of the screen wide: longer lines of its text wrap.
class WxModalUi : public ModalUi {
 public:
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  // wxFileDialog with the request's filter (starting at its filter index), folder, name and flags;
  // a name without extension gets the chosen filter's extension, else the default extension, as
  // the system's dialogs do.
  int FileDialog(HWND owner, const FileDialogRequest& request, std::string* path) override;
  // A dialog of our own (GTK's file chooser cannot do without its file name): folder, file type,
  // base name, OK enabled only with a base name.
  int MultiFileSaveDialog(HWND owner, const MultiFileSaveRequest& request, MultiFileSaveResult* result) override;
  // GTK's print dialog prints as it closes, so on its own it can only be cancelled: IDOK at once,
  // and the dialog comes up when the document is printed (setup->askWhenPrinting).
  int PrintDialog(HWND owner, PrintSetup* setup) override;
};

// The text with every line wider than maxWidth (as measure gives widths) wrapped: at the last
// blank that fits, and a word wider than a whole line where it no longer fits. Line ends of the
// text stay; the blank a line is wrapped at goes.
wxString WrapMessageText(const wxString& text, int maxWidth, const std::function<int(const wxString&)>& measure);

// "TIFF Files (*.tif)|*.tif||" as a wx wildcard whose patterns match names without regard to case
// ("TIFF Files (*.tif)|*.[tT][iI][fF]").
std::string WxWildcardFromFilter(const std::string& filter);
// path, or path + "." + ext when the file name of path has no extension (and ext is not empty).
std::string AppendDefaultExtension(const std::string& path, const std::string& ext);
// The filter a request starts with, from 0 (wx counts from 0, the system's index from 1): an index
// of 0 or beyond the filter's list gives the first.
int WxFilterIndex(const std::string& filter, DWORD filterIndex);
// A dialog's title: the caller's, else the system's "Open" or "Save As" in the language of the
// resource module.
std::string FileDialogTitle(const FileDialogRequest& request);
// The folder a dialog starts in: the given one, else its nearest parent that exists (a user's
// pictures folder that was never made starts the dialog in the home folder, not in the toolkit's
// choice); "" for "".
std::string ExistingFolder(const std::string& folder);

}  // namespace winplat
