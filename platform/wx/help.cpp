#include "winplat_wx/help.h"

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <dlfcn.h>

#include <algorithm>
#include <sstream>

#include "kmv/ascii_case.h"
#include "winplat/framework_ids.h"
#include "winplat/resources.h"
#include "winplat_wx/template_host.h"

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

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// "C:\x\TPile.hlp" -> "TPILE".
std::string TopicResourceName(const std::string& file) {
  std::string base = file.substr(file.find_last_of("/\\") + 1);
  base = base.substr(0, base.find('.'));
  return kmv::AsciiUpper(base);
}

std::string TopicsOf(const std::string& file) {
  const std::string name = TopicResourceName(file);
  for (HMODULE m : {ResourceModule(), static_cast<HMODULE>(nullptr)}) {
    if (HRSRC r = FindResourceA(m, name.c_str(), "HELPTEXT"))
      return std::string(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
  }
  return "";
}

// One topic of a help text: its number, its title and its lines as written.
struct HelpTopic {
  DWORD id = 0;
  std::string title;
  std::vector<std::string> lines;
};

// A help text: its own title (the line before the first topic) and its topics in order.
struct HelpText {
  std::string title;
  std::vector<HelpTopic> topics;

  const HelpTopic* Find(DWORD id) const {
    for (const HelpTopic& t : topics)
      if (t.id == id) return &t;
    return nullptr;
  }
};

// A topic's first line, "#<number> <title>"; false for a line of text.
bool TopicHeading(const std::string& line, DWORD* id, std::string* title) {
  if (line.size() < 2 || line[0] != '#' || !IsAsciiDigit(line[1])) return false;
  DWORD n = 0;
  size_t i = 1;
  for (; i < line.size() && IsAsciiDigit(line[i]); ++i) n = n * 10 + static_cast<DWORD>(line[i] - '0');
  *id = n;
  *title = i < line.size() && line[i] == ' ' ? line.substr(i + 1) : "";
  return true;
}

HelpText ParseHelp(const std::string& file) {
  HelpText help;
  std::istringstream in(TopicsOf(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    HelpTopic heading;
    if (TopicHeading(line, &heading.id, &heading.title)) {
      help.topics.push_back(std::move(heading));
    } else if (!help.topics.empty()) {
      help.topics.back().lines.push_back(std::move(line));
    } else if (help.title.empty() && line.find_first_not_of(" \t") != std::string::npos) {
      help.title = line;
    }
  }
  // A topic's text starts and ends with text, not with empty lines.
  for (HelpTopic& t : help.topics) {
    while (!t.lines.empty() && t.lines.back().find_first_not_of(" \t") == std::string::npos) t.lines.pop_back();
    auto first = std::find_if(t.lines.begin(), t.lines.end(),
                              [](const std::string& l) { return l.find_first_not_of(" \t") != std::string::npos; });
    t.lines.erase(t.lines.begin(), first);
  }
  // Without a title of its own, the help is named by its file (never by the file's folder).
  if (help.title.empty()) help.title = file.substr(file.find_last_of("/\\") + 1);
  return help;
}

// A line of a topic as shown: its kind and its pieces, each plain or bold.
struct ShownLine {
  enum Kind { kText, kHeading, kItem } kind = kText;
  std::vector<std::pair<std::string, bool>> pieces;  // text, bold
};

ShownLine ShowLine(const std::string& line) {
  ShownLine shown;
  std::string rest = line;
  if (rest.rfind("## ", 0) == 0) {
    shown.kind = ShownLine::kHeading;
    rest = rest.substr(3);
  } else if (rest.rfind("- ", 0) == 0) {
    shown.kind = ShownLine::kItem;
    rest = "\u2022 " + rest.substr(2);
  }
  bool bold = shown.kind == ShownLine::kHeading;
  for (size_t from = 0;;) {
    const size_t mark = rest.find("**", from);
    const std::string piece = rest.substr(from, mark == std::string::npos ? std::string::npos : mark - from);
    if (!piece.empty()) shown.pieces.emplace_back(piece, bold);
    if (mark == std::string::npos) break;
    if (shown.kind != ShownLine::kHeading) bold = !bold;
    from = mark + 2;
  }
  return shown;
}

std::string PlainText(const ShownLine& line) {
  std::string text;
  for (const auto& piece : line.pieces) text += piece.first;
  return text;
}

std::string PlainText(const HelpTopic& topic) {
  std::string text;
  for (size_t i = 0; i < topic.lines.size(); ++i) text += (i ? "\n" : "") + PlainText(ShowLine(topic.lines[i]));
  return text;
}

wxString Wx(const std::string& utf8) {
  return wxString::FromUTF8(utf8);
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

// The topic's text reads as a page: no caret, a margin, a little room below each paragraph. (The
// text control's GTK widget is a scrolled window around the text view.)
void LookOfAPage(wxTextCtrl* text) {
#ifdef __WXGTK__
  using Child = void* (*)(void*);
  using SetInt = void (*)(void*, int);
  auto child = reinterpret_cast<Child>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
  auto cursor = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "gtk_text_view_set_cursor_visible"));
  auto below = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "gtk_text_view_set_pixels_below_lines"));
  auto left = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "gtk_text_view_set_left_margin"));
  auto right = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "gtk_text_view_set_right_margin"));
  void* view = child && text->GetHandle() ? child(text->GetHandle()) : nullptr;
  if (!view || !cursor || !below || !left || !right) return;
  cursor(view, 0);
  below(view, text->FromDIP(4));
  left(view, text->FromDIP(8));
  right(view, text->FromDIP(8));
#else
  (void)text;
#endif
}

// The contents: the topics' titles as links, one a row. A click on a title, or Enter on the
// chosen one, opens its topic; the arrow keys choose.
class TopicList : public wxVListBox {
 public:
  TopicList(wxWindow* parent, std::function<void(size_t)> open)
      : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME), open_(std::move(open)) {
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      pressed_ = VirtualHitTest(e.GetY());
      e.Skip();  // the list chooses the entry and takes the keyboard
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      const int item = VirtualHitTest(e.GetY());
      const bool click = item != wxNOT_FOUND && item == pressed_;
      pressed_ = wxNOT_FOUND;
      e.Skip();
      if (click) CallAfter([this, item] { open_(static_cast<size_t>(item)); });
    });
  }
  void SetTitles(std::vector<wxString> titles) {
    titles_ = std::move(titles);
    SetItemCount(titles_.size());
    RefreshAll();
  }
  void OpenChosen() {
    if (GetSelection() != wxNOT_FOUND) open_(static_cast<size_t>(GetSelection()));
  }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    const bool chosen = IsSelected(n);
    wxFont font = GetFont();
    font.SetUnderlined(!chosen);
    dc.SetFont(font);
    dc.SetTextForeground(chosen ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : LinkColour());
    const int h = dc.GetCharHeight();
    dc.DrawText(titles_[n], rect.x + FromDIP(6), rect.y + (rect.height - h) / 2);
  }
  wxCoord OnMeasureItem(size_t) const override { return GetCharHeight() + FromDIP(8); }

 private:
  static wxColour LinkColour() {
    const wxColour link = wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
    return link.IsOk() ? link : wxColour(0, 0, 238);
  }
  std::vector<wxString> titles_;
  std::function<void(size_t)> open_;
  int pressed_ = wxNOT_FOUND;
};

// The one help window of the process: the contents page and the topic page.
class HelpWindow : public wxDialog {
 public:
  HelpWindow()
      : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    book_ = new wxSimplebook(this);

    auto* contents = new wxPanel(book_);
    contentsTitle_ = new wxStaticText(contents, wxID_ANY, "");
    contentsTitle_->SetFont(contentsTitle_->GetFont().Bold().Scaled(1.25f));
    note_ = new wxStaticText(contents, wxID_ANY, "");
    list_ = new TopicList(contents, [this](size_t i) {
      if (i < help_.topics.size()) ShowTopic(help_.topics[i].id);
    });
    auto* c = new wxBoxSizer(wxVERTICAL);
    c->Add(contentsTitle_, 0, wxALL, FromDIP(8));
    c->Add(note_, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, FromDIP(8));
    c->Add(list_, 1, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));
    contents->SetSizer(c);

    auto* topic = new wxPanel(book_);
    topicTitle_ = new wxStaticText(topic, wxID_ANY, "");
    topicTitle_->SetFont(topicTitle_->GetFont().Bold().Scaled(1.25f));
    text_ = new wxTextCtrl(topic, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_WORDWRAP);
    LookOfAPage(text_);
    auto* t = new wxBoxSizer(wxVERTICAL);
    t->Add(topicTitle_, 0, wxALL | wxEXPAND, FromDIP(8));
    t->Add(text_, 1, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));
    topic->SetSizer(t);

    book_->AddPage(contents, "");
    book_->AddPage(topic, "");

    back_ = new wxButton(this, wxID_ANY, Wx(PlatformText(KMV_IDS_HELP_CONTENTS)));
    auto* close = new wxButton(this, wxID_CLOSE, Wx(PlatformText(KMV_IDS_HELP_CLOSE)));
    back_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowContents(); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(back_, 0, wxRIGHT, FromDIP(8));
    buttons->Add(close, 0);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book_, 1, wxEXPAND);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(8));
    SetSizer(sizer);
    SetSize(FromDIP(wxSize(560, 560)));
    SetMinSize(FromDIP(wxSize(320, 260)));

    OwnWindowGroup(this);
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
      Instance() = nullptr;
      static_cast<wxWindow*>(e.GetEventObject())->Destroy();
    });
    // The help window's keys never reach the program's windows: Escape closes it, Enter opens
    // the chosen topic, Backspace (or Alt+Left) goes back to the contents.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      const int key = e.GetKeyCode();
      if (key == WXK_ESCAPE && !e.HasAnyModifiers()) {
        Close();
        return;
      }
      const bool onContents = book_->GetSelection() == 0;
      if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers() && onContents &&
          wxWindow::FindFocus() == list_) {
        list_->OpenChosen();
        return;
      }
      if (!onContents &&
          ((key == WXK_BACK && !e.HasAnyModifiers()) || (key == WXK_LEFT && e.GetModifiers() == wxMOD_ALT))) {
        ShowContents();
        return;
      }
      e.Skip();
    });
  }

  static HelpWindow*& Instance() {
    static HelpWindow* window = nullptr;
    return window;
  }
  // The window of this help, made when none is open (beside `beside`, the window that asked).
  static HelpWindow* Open(const std::string& file, HelpText help, wxWindow* beside) {
    const bool made = !Instance();
    if (made) Instance() = new HelpWindow;
    HelpWindow* w = Instance();
    w->file_ = file;
    w->help_ = std::move(help);
    w->contentsTitle_->SetLabel(Wx(w->help_.title));
    std::vector<wxString> titles;
    for (const HelpTopic& t : w->help_.topics) titles.push_back(Wx(t.title));
    w->list_->SetTitles(std::move(titles));
    if (made) w->PlaceBeside(beside);
    return w;
  }
  static void Quit() {
    if (Instance()) {
      Instance()->Destroy();
      Instance() = nullptr;
    }
  }

  void ShowContents(const std::string& note = "") {
    note_->SetLabel(Wx(note));
    note_->Show(!note.empty());
    note_->Wrap(std::max(FromDIP(200), book_->GetClientSize().x - FromDIP(16)));
    SetTitle(Wx(help_.title));
    // The entry of the topic last shown stays chosen, so that Back returns to where one was.
    int chosen = 0;
    for (size_t i = 0; i < help_.topics.size(); ++i)
      if (help_.topics[i].id == topic_) chosen = static_cast<int>(i);
    topic_ = 0;
    book_->ChangeSelection(0);
    back_->Hide();
    if (!help_.topics.empty()) {
      list_->SetSelection(chosen);
      if (!list_->IsRowVisible(static_cast<size_t>(chosen))) list_->ScrollToRow(static_cast<size_t>(chosen));
    }
    list_->GetParent()->Layout();
    Layout();
    Present(list_);
  }

  void ShowTopic(DWORD id) {
    const HelpTopic* topic = help_.Find(id);
    if (!topic) return;
    topic_ = id;
    SetTitle(Wx(topic->title));
    topicTitle_->SetLabel(Wx(topic->title));
    Fill(*topic);
    book_->ChangeSelection(1);
    back_->Show();
    text_->GetParent()->Layout();
    Layout();
    Present(text_);
  }

  DWORD topic_ = 0;
  std::string file_;
  HelpText help_;
  wxSimplebook* book_;
  wxStaticText* contentsTitle_;
  wxStaticText* note_;
  TopicList* list_;
  wxStaticText* topicTitle_;
  wxTextCtrl* text_;
  wxButton* back_;

 private:
  // The topic's text with its headings and bold words; list items indented under their mark.
  void Fill(const HelpTopic& topic) {
    text_->Clear();
    const wxFont font = text_->GetFont();
    for (size_t i = 0; i < topic.lines.size(); ++i) {
      const ShownLine line = ShowLine(topic.lines[i]);
      for (const auto& [piece, bold] : line.pieces) {
        wxTextAttr attr;
        attr.SetFont(line.kind == ShownLine::kHeading ? font.Bold().Scaled(1.1f) : bold ? font.Bold() : font);
        if (line.kind == ShownLine::kItem) attr.SetLeftIndent(30, 30);
        text_->SetDefaultStyle(attr);
        text_->AppendText(Wx(piece));
      }
      if (i + 1 < topic.lines.size()) {
        text_->SetDefaultStyle(wxTextAttr());
        text_->AppendText("\n");
      }
    }
    text_->SetDefaultStyle(wxTextAttr());
    text_->SetInsertionPoint(0);
    text_->ShowPosition(0);
  }
  void Present(wxWindow* focus) {
    // A modal dialog that began while the window was open disabled it with the program's other
    // windows: help asked for from that dialog must be usable.
    Enable();
    Show();
    Raise();
    // The keyboard goes to the help window while it is in front.
    focus->SetFocus();
  }
  // Beside the window that asked, where the screen has room; else where the system puts it.
  void PlaceBeside(wxWindow* beside) {
    wxWindow* top = beside ? wxGetTopLevelParent(beside) : nullptr;
    if (!top || !top->IsShown()) {
      CentreOnScreen();
      return;
    }
    const wxRect owner = top->GetScreenRect();
    const int d = wxDisplay::GetFromWindow(top);
    const wxRect screen = wxDisplay(d == wxNOT_FOUND ? 0u : static_cast<unsigned>(d)).GetClientArea();
    const wxSize size = GetSize();
    const int gap = FromDIP(8);
    int x = owner.GetRight() + gap;
    if (x + size.x > screen.GetRight()) x = owner.x - gap - size.x;
    if (x < screen.x) x = screen.GetRight() - size.x;
    const int y = std::clamp(owner.y, screen.y, std::max(screen.y, screen.GetBottom() - size.y));
    Move(std::max(screen.x, x), y);
  }
};

HelpWindow* OpenWindow() {
  HelpWindow* w = HelpWindow::Instance();
  return w && w->IsShown() ? w : nullptr;
}

}  // namespace

std::string HelpTopicText(const std::string& helpFile, DWORD topic, std::string* title) {
  const HelpText help = ParseHelp(helpFile);
  const HelpTopic* t = help.Find(topic);
  if (!t) return "";
  if (title) *title = t->title;
  return PlainText(*t);
}

std::vector<DWORD> HelpTopics(const std::string& helpFile) {
  std::vector<DWORD> ids;
  for (const HelpTopic& t : ParseHelp(helpFile).topics) ids.push_back(t.id);
  return ids;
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
  return OpenWindow() != nullptr;
}
std::string HelpWindowInfo::Title() {
  return OpenWindow() ? OpenWindow()->GetTitle().utf8_string() : "";
}
std::string HelpWindowInfo::Text() {
  HelpWindow* w = OpenWindow();
  if (!w) return "";
  if (w->topic_) return w->text_->GetValue().utf8_string();
  std::string entries;
  for (const HelpTopic& t : w->help_.topics) entries += t.title + "\n";
  return entries;
}
DWORD HelpWindowInfo::Topic() {
  return OpenWindow() ? OpenWindow()->topic_ : 0;
}
std::string HelpWindowInfo::Note() {
  HelpWindow* w = OpenWindow();
  return w && !w->topic_ && w->note_->IsShown() ? w->note_->GetLabel().utf8_string() : "";
}
int HelpWindowInfo::SelectedEntry() {
  HelpWindow* w = OpenWindow();
  return w && !w->topic_ ? w->list_->GetSelection() : -1;
}
wxRect HelpWindowInfo::EntryScreenRect(size_t index) {
  HelpWindow* w = OpenWindow();
  if (!w || w->topic_ || index >= w->help_.topics.size()) return wxRect();
  if (!w->list_->IsRowVisible(index)) w->list_->ScrollToRow(index);
  wxRect r = w->list_->GetItemRect(index);
  r.SetPosition(w->list_->ClientToScreen(r.GetPosition()));
  return r;
}
wxWindow* HelpWindowInfo::Window() {
  return OpenWindow();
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
  HelpText help = ParseHelp(call.file);
  if (help.topics.empty()) return TRUE;  // no help to show
  const bool contents = uCommand == HELP_CONTENTS || uCommand == HELP_FINDER;
  const bool asked = uCommand == HELP_CONTEXT || uCommand == HELP_CONTEXTPOPUP || uCommand == HELP_WM_HELP;
  const bool found = call.topic && help.Find(call.topic);
  // A right click on a control that has no topic asks for nothing.
  if (!contents && !found && !asked) return TRUE;
  HelpWindow* w = HelpWindow::Open(call.file, std::move(help), FromHwnd(hWndMain));
  if (found)
    w->ShowTopic(call.topic);
  else
    w->ShowContents(contents ? "" : PlatformText(KMV_IDS_HELP_NO_TOPIC));
  return TRUE;
}
