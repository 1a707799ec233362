// Help: the system's help calls with their context ids. Every call is recorded (tests read the
// record); the platform turns a context into a topic of the help file and shows it in a help
// window of our own: a contents page listing every topic (a click or Enter opens one) and a topic
// page with a button back to the contents. Escape closes the window.
//
// Topics are a resource of the program (or of its resource library, so that a translated session
// gets translated help): type "HELPTEXT", named after the help file without its extension
// ("TPile.hlp" -> "TPILE"), UTF-8 text with one topic per block:
//   Title of the help (one line before the first topic; the contents page's title)
//   #7 Title of the topic
//   Text of the topic, one paragraph a line; an empty line leaves a gap.
//   ## A heading inside the topic
//   - an item of a list
//   Words between **two stars** are shown in bold (the labels of controls).
// The contents list the topics in the order of the text.
#pragma once

#include <string>
#include <vector>

#include "winplat/types.h"

class wxWindow;
class wxRect;

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_INDEX = 0x0003;
inline constexpr UINT HELP_HELPONHELP = 0x0004;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_WM_HELP = 0x000C;

// The framework's help ids of windows made from a resource: HID_BASE_RESOURCE + the dialog's id.
inline constexpr DWORD HID_BASE_RESOURCE = 0x00020000;

// WM_HELP's record: which control asked.
inline constexpr int HELPINFO_WINDOW = 0x0001;
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
};

// dwData: HELP_CONTEXT and HELP_CONTEXTPOPUP a topic; HELP_WM_HELP and HELP_CONTEXTMENU the
// address of a table of DWORD pairs {control id, topic}, ended by {0, 0}, in which hWnd's control
// id is looked up. TRUE when the call was taken (always, unless the file name is missing).
// A topic the help has not got (a context without topic, F1 on a control outside the table) opens
// the contents with a line that says so; a help file without text opens nothing; a right click on
// a control outside the table opens nothing either. The window is placed beside hWndMain's window.
BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);

namespace winplat {

struct HelpCall {
  std::string file;
  UINT command;
  int controlId;  // HELP_WM_HELP, HELP_CONTEXTMENU: the control's id; else 0
  DWORD topic;    // the topic the call resolved to (0: none, or the contents)
};

// The calls so far, oldest first.
const std::vector<HelpCall>& HelpCalls();
void ClearHelpCalls();

// Whether help windows are shown (on by default; tests without a display turn it off).
void SetHelpWindowsEnabled(bool enabled);

// The text of a topic of a help file ("" when there is none), without its markup; *title gets
// its title.
std::string HelpTopicText(const std::string& helpFile, DWORD topic, std::string* title = nullptr);
// The topics of a help file, in the order of its contents.
std::vector<DWORD> HelpTopics(const std::string& helpFile);

// The help window now open.
class HelpWindowInfo {
 public:
  static bool IsOpen();
  // The window's title: the topic's title, or the help's title on the contents page.
  static std::string Title();
  // What the page shows: the topic's text as shown, or the contents' entries, a line each.
  static std::string Text();
  // The topic shown, 0 on the contents page.
  static DWORD Topic();
  // The line over the contents ("" when none is shown).
  static std::string Note();
  // The contents entry chosen (from 0), -1 when none or on a topic page.
  static int SelectedEntry();
  // Where contents entry `index` is on the screen (scrolled into view first); empty on a topic
  // page or for an index beyond the list.
  static wxRect EntryScreenRect(size_t index);
  // The window itself (null when none), for screenshots and real input in tests.
  static wxWindow* Window();
};

}  // namespace winplat
