// The modal-question seam: the installed user interface, or stderr and the default answer.
#include "winplat/msgbox.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "winplat/resources.h"

namespace {

std::atomic<winplat::ModalUi*> g_ui{nullptr};

// Without a user interface (tools, tests): the question is written out and the default button
// answers it, so that nothing waits for a user who cannot answer.
class StderrModalUi : public winplat::ModalUi {
 public:
  int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return winplat::DefaultMessageBoxAnswer(type);
  }
};

// The program file's name without its extension, as the framework titles a program by default.
std::string& Title() {
  static std::string title = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.stem().string();
  }();
  return title;
}

}  // namespace

namespace winplat {

int DefaultMessageBoxAnswer(UINT type) {
  static const int kOk[] = {IDOK};
  static const int kOkCancel[] = {IDOK, IDCANCEL};
  static const int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
  static const int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
  static const int kYesNo[] = {IDYES, IDNO};
  static const int kRetryCancel[] = {IDRETRY, IDCANCEL};
  struct Buttons {
    const int* ids;
    size_t count;
  };
  static const Buttons kTypes[] = {{kOk, 1},          {kOkCancel, 2}, {kAbortRetryIgnore, 3},
                                   {kYesNoCancel, 3}, {kYesNo, 2},    {kRetryCancel, 2}};
  UINT kind = type & MB_TYPEMASK;
  const Buttons& b = kind < std::size(kTypes) ? kTypes[kind] : kTypes[0];
  size_t def = (type & MB_DEFMASK) >> 8;
  // A default beyond the last button falls back to the first, as Windows does.
  return b.ids[def < b.count ? def : 0];
}

ModalUi& CurrentModalUi() {
  static StderrModalUi fallback;
  ModalUi* ui = g_ui.load();
  return ui ? *ui : fallback;
}

ModalUi* SetModalUi(ModalUi* ui) {
  return g_ui.exchange(ui);
}

void SetAppTitle(const std::string& title) {
  Title() = title;
}

const std::string& AppTitle() {
  return Title();
}

}  // namespace winplat

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  // Windows captions a box without a caption "Error".
  return winplat::CurrentModalUi().MessageBox(hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
  return winplat::CurrentModalUi().MessageBox(nullptr, lpszText ? lpszText : "", winplat::AppTitle(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT) {
  return winplat::CurrentModalUi().MessageBox(nullptr, winplat::LoadResString(nIDPrompt), winplat::AppTitle(), nType);
}

namespace winplat {

namespace {

// The description and pattern texts of a filter, in order.
std::vector<std::string> FilterParts(const std::string& filter) {
  std::string w = filter;
  while (!w.empty() && w.back() == '|') w.pop_back();  // the list ends with "||"
  std::vector<std::string> parts;
  size_t start = 0;
  while (!w.empty() && start <= w.size()) {
    size_t bar = w.find('|', start);
    if (bar == std::string::npos) bar = w.size();
    parts.push_back(w.substr(start, bar - start));
    start = bar + 1;
  }
  return parts;
}

}  // namespace

size_t FilterCount(const std::string& filter) {
  return FilterParts(filter).size() / 2;
}

std::string FilterExtension(const std::string& filter, DWORD index) {
  const std::vector<std::string> parts = FilterParts(filter);
  if (index < 1 || index > parts.size() / 2) return "";
  const std::string& pattern = parts[index * 2 - 1];
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return "";
  const std::string ext = pattern.substr(2);
  return ext.find_first_of("*?;.") == std::string::npos ? ext : "";
}

}  // namespace winplat
