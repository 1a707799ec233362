// File dialogs of the wxWidgets user interface.
#include <wx/filedlg.h>
#include <wx/window.h>

#include <filesystem>

#include "kmv/ascii_case.h"
#include "winplat/framework_ids.h"
#include "winplat/resources.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/modeless.h"

namespace winplat {

namespace {

// A pattern that matches names without regard to case, as the system's dialogs match them: the
// GTK chooser compares letters exactly, so each letter becomes a class of both cases ("*.tif" ->
// "*.[tT][iI][fF]"). A pattern with a class of its own is left as it is.
std::string AnyCasePattern(const std::string& pattern) {
  if (pattern.find('[') != std::string::npos) return pattern;
  std::string out;
  for (char c : pattern) {
    if (kmv::AsciiLower(c) != kmv::AsciiUpper(c)) {
      out += '[';
      out += kmv::AsciiLower(c);
      out += kmv::AsciiUpper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string WxWildcardFromFilter(const std::string& filter) {
  std::string w = filter;
  while (!w.empty() && w.back() == '|') w.pop_back();  // the list ends with "||"
  // Description|patterns pairs: the patterns (";" between them) match without regard to case.
  std::string out;
  size_t field = 0;
  for (size_t at = 0; at <= w.size(); ++field) {
    size_t end = w.find('|', at);
    if (end == std::string::npos) end = w.size();
    const std::string part = w.substr(at, end - at);
    if (field % 2 == 0) {
      out += part;
    } else {
      for (size_t p = 0; p <= part.size();) {
        size_t semi = part.find(';', p);
        if (semi == std::string::npos) semi = part.size();
        out += AnyCasePattern(part.substr(p, semi - p));
        if (semi < part.size()) out += ';';
        p = semi + 1;
      }
    }
    if (end < w.size()) out += '|';
    at = end + 1;
  }
  return out;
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

std::string FileDialogTitle(const FileDialogRequest& request) {
  if (!request.title.empty()) return request.title;
  return PlatformText(request.open ? KMV_IDS_FILE_OPEN : KMV_IDS_FILE_SAVE_AS);
}

std::string ExistingFolder(const std::string& folder) {
  std::string dir = folder;
  std::error_code ec;
  while (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/") return "";
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  return dir;
}

int WxModalUi::FileDialog(HWND owner, const FileDialogRequest& request, std::string* path) {
  long style = request.open ? wxFD_OPEN : wxFD_SAVE;
  if (!request.open && (request.flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
  if (request.open && (request.flags & OFN_FILEMUSTEXIST)) style |= wxFD_FILE_MUST_EXIST;
  // A pattern in the name field only narrows the list, as the filter does here already.
  const bool pattern = request.fileName.find_first_of("*?") != std::string::npos;
  wxWindow* parent = owner ? reinterpret_cast<wxWindow*>(owner) : wxGetActiveWindow();
  wxFileDialog dlg(parent, wxString::FromUTF8(FileDialogTitle(request)),
                   wxString::FromUTF8(ExistingFolder(request.initialDir)),
                   pattern ? "" : wxString::FromUTF8(request.fileName),
                   wxString::FromUTF8(WxWildcardFromFilter(request.filter)), style);
  dlg.SetFilterIndex(WxFilterIndex(request.filter, request.filterIndex));
  ReturnActivation back(parent);
  if (dlg.ShowModal() != wxID_OK) return IDCANCEL;
  std::string ext =
      request.defaultExt.empty() ? "" : FilterExtension(request.filter, static_cast<DWORD>(dlg.GetFilterIndex()) + 1);
  if (ext.empty()) ext = request.defaultExt;
  *path = AppendDefaultExtension(dlg.GetPath().ToStdString(wxConvUTF8), ext);
  return IDOK;
}

}  // namespace winplat
