#include "winplat_wx/help.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "winplat/ascii_case.h"
#include "winplat/resources.h"
#include "winplat_wx/template_dialog.h"

namespace winplat {

namespace {

std::vector<HelpCall>& Calls() {
  static std::vector<HelpCall> calls;
  return calls;
}

bool& WindowsEnabled() {
  static bool enabled = true;
  return enabled;
}

// "C:\x\TPile.hlp" -> "TPILE".
std::string TopicResourceName(const std::string& file) {
  std::string base = file.substr(file.find_last_of("/\\") + 1);
  base = base.substr(0, base.find('.'));
  return winplat::AsciiUpper(base);
}

std::string TopicsOf(const std::string& file) {
  const std::string name = TopicResourceName(file);
  for (HMODULE m : {ResourceModule(), static_cast<HMODULE>(nullptr)}) {
    if (HRSRC r = FindResourceA(m, name.c_str(), "HELPTEXT"))
      return std::string(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
  }
  return "";
}

// The help window is a program of its own on the system: the modal dialogs of the program never
// block it. GTK blocks every window of a modal window's group, so the help window gets a group of
// its own. (The build has no GTK headers: the two functions are found in the loaded toolkit.)
void OwnWindowGroup(wxWindow* window) {
#ifdef __WXGTK__
  using GroupNew = void* (*)();
  using GroupAdd = void (*)(void*, void*);
  auto groupNew = reinterpret_cast<GroupNew>(dlsym(RTLD_DEFAULT, "gtk_window_group_new"));
  auto groupAdd = reinterpret_cast<GroupAdd>(dlsym(RTLD_DEFAULT, "gtk_window_group_add_window"));
  if (groupNew && groupAdd && window->GetHandle()) {
    void* group = groupNew();
    groupAdd(group, window->GetHandle());
    // The window holds its group from now on.
    if (auto unref = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_object_unref"))) unref(group);
  }
#else
  (void)window;
#endif
}

// The one help window of the process.
class HelpWindow : public wxDialog {
 public:
  HelpWindow()
      : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(420, 300), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    text_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text_, 1, wxEXPAND | wxALL, 6);
    SetSizer(sizer);
    OwnWindowGroup(this);
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
      Instance() = nullptr;
      static_cast<wxWindow*>(e.GetEventObject())->Destroy();
    });
    // Escape closes the help window itself; it never reaches the program's windows.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers()) {
        Close();
        return;
      }
      e.Skip();
    });
  }
  static HelpWindow*& Instance() {
    static HelpWindow* window = nullptr;
    return window;
  }
  static void ShowTopic(const std::string& title, const std::string& text) {
    if (!Instance()) Instance() = new HelpWindow;
    Instance()->SetTitle(wxString::FromUTF8(title));
    Instance()->text_->SetValue(wxString::FromUTF8(text));
    Instance()->Show();
    Instance()->Raise();
    // The keyboard goes to the help window while it is in front.
    Instance()->text_->SetFocus();
  }
  static void Quit() {
    if (Instance()) {
      Instance()->Destroy();
      Instance() = nullptr;
    }
  }
  wxTextCtrl* text_;
};

// The lines of a topics text, without their line ends.
std::vector<std::string> TopicLines(const std::string& file) {
  std::istringstream in(TopicsOf(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// A topic's first line, "#<number> <title>"; false for a line of text.
bool TopicHeading(const std::string& line, unsigned long* topic, std::string* title) {
  if (line.size() < 2 || line[0] != '#' || !std::isdigit(static_cast<unsigned char>(line[1]))) return false;
  *topic = std::strtoul(line.c_str() + 1, nullptr, 10);
  const size_t blank = line.find(' ');
  *title = blank == std::string::npos ? "" : line.substr(blank + 1);
  return true;
}

// The help's own title: a line before its first topic; without one, the help file's name.
std::string HelpTitle(const std::string& file) {
  unsigned long topic = 0;
  std::string heading;
  for (const std::string& line : TopicLines(file)) {
    if (TopicHeading(line, &topic, &heading)) break;
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
  }
  return file.substr(file.find_last_of("/\\") + 1);
}

// The titles of every topic: the contents of a help file.
std::string Contents(const std::string& file) {
  std::string out, title;
  unsigned long topic = 0;
  for (const std::string& line : TopicLines(file))
    if (TopicHeading(line, &topic, &title) && !title.empty()) out += title + "\n";
  return out;
}

}  // namespace

std::string HelpTopicText(const std::string& helpFile, DWORD topic, std::string* title) {
  std::string text, heading;
  unsigned long id = 0;
  bool inTopic = false;
  for (const std::string& line : TopicLines(helpFile)) {
    if (TopicHeading(line, &id, &heading)) {
      if (inTopic) break;
      inTopic = id == topic;
      if (inTopic && title) *title = heading;
      continue;
    }
    if (inTopic) text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

const std::vector<HelpCall>& HelpCalls() {
  return Calls();
}
void ClearHelpCalls() {
  Calls().clear();
}
void SetHelpWindowsEnabled(bool enabled) {
  WindowsEnabled() = enabled;
}

bool HelpWindowInfo::IsOpen() {
  return HelpWindow::Instance() && HelpWindow::Instance()->IsShown();
}
std::string HelpWindowInfo::Title() {
  return IsOpen() ? HelpWindow::Instance()->GetTitle().ToStdString(wxConvUTF8) : "";
}
std::string HelpWindowInfo::Text() {
  return IsOpen() ? HelpWindow::Instance()->text_->GetValue().ToStdString(wxConvUTF8) : "";
}

}  // namespace winplat

BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  using namespace winplat;
  if (!lpszHelp && uCommand != HELP_QUIT) return FALSE;
  HelpCall call{lpszHelp ? lpszHelp : "", uCommand, 0, 0};
  switch (uCommand) {
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
      call.topic = static_cast<DWORD>(dwData);
      break;
    case HELP_WM_HELP:
    case HELP_CONTEXTMENU: {
      call.controlId = GetDlgCtrlID(FromHwnd(hWndMain));
      for (const DWORD* ids = reinterpret_cast<const DWORD*>(dwData); ids && ids[0]; ids += 2)
        if (static_cast<int>(ids[0]) == call.controlId) {
          call.topic = ids[1];
          break;
        }
      break;
    }
    default:
      break;
  }
  Calls().push_back(call);
  if (uCommand == HELP_QUIT) {
    HelpWindow::Quit();
    return TRUE;
  }
  if (!WindowsEnabled()) return TRUE;
  std::string title, text;
  if (call.topic) {
    text = HelpTopicText(call.file, call.topic, &title);
  } else if (uCommand == HELP_CONTENTS || uCommand == HELP_FINDER) {
    text = Contents(call.file);
    title = HelpTitle(call.file);
  }
  if (!text.empty()) HelpWindow::ShowTopic(title, text);
  return TRUE;
}
