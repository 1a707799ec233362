// File dialogs of the wxWidgets user interface.
#include <wx/filedlg.h>
#include <wx/window.h>

#include "winplat_wx/modal_ui.h"

namespace winplat {

std::string WxWildcardFromFilter(const std::string& filter) {
  std::string w = filter;
  while (!w.empty() && w.back() == '|') w.pop_back();  // the list ends with "||"
  return w;
}

std::string AppendDefaultExtension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (ext.empty() || name.empty() || name.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

int WxFilterIndex(const std::string& filter, DWORD filterIndex) {
  return filterIndex >= 1 && filterIndex <= FilterCount(filter) ? static_cast<int>(filterIndex) - 1 : 0;
}

int WxModalUi::FileDialog(HWND owner, const FileDialogRequest& request, std::string* path) {
  long style = request.open ? wxFD_OPEN : wxFD_SAVE;
  if (!request.open && (request.flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
  if (request.open && (request.flags & OFN_FILEMUSTEXIST)) style |= wxFD_FILE_MUST_EXIST;
  // A pattern in the name field only narrows the list, as the filter does here already.
  const bool pattern = request.fileName.find_first_of("*?") != std::string::npos;
  wxWindow* parent = owner ? reinterpret_cast<wxWindow*>(owner) : wxGetActiveWindow();
  wxFileDialog dlg(parent,
                   request.title.empty() ? wxString(wxFileSelectorPromptStr) : wxString::FromUTF8(request.title),
                   wxString::FromUTF8(request.initialDir), pattern ? "" : wxString::FromUTF8(request.fileName),
                   wxString::FromUTF8(WxWildcardFromFilter(request.filter)), style);
  dlg.SetFilterIndex(WxFilterIndex(request.filter, request.filterIndex));
  if (dlg.ShowModal() != wxID_OK) return IDCANCEL;
  std::string ext =
      request.defaultExt.empty() ? "" : FilterExtension(request.filter, static_cast<DWORD>(dlg.GetFilterIndex()) + 1);
  if (ext.empty()) ext = request.defaultExt;
  *path = AppendDefaultExtension(dlg.GetPath().ToStdString(wxConvUTF8), ext);
  return IDOK;
}

}  // namespace winplat
