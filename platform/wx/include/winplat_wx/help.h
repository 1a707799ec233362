// Help: the system's help calls with their context ids. Every call is recorded (tests read the
// record); where the help file's topic has text, it is shown in a help window of our own.
//
// Topics are a resource of the program (or of its resource library): type "HELPTEXT", named after
// the help file without its extension ("TPile.hlp" -> "TPILE"), UTF-8 text with one topic per block:
//   Title of the help (one line before the first topic; the contents window's title)
//   #7 Title of the topic
//   Text of the topic, any number of lines.
#pragma once

#include <string>
#include <vector>

#include "winplat/types.h"

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_INDEX = 0x0003;
inline constexpr UINT HELP_HELPONHELP = 0x0004;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_WM_HELP = 0x000C;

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

// The text of a topic of a help file ("" when there is none); *title gets its title.
std::string HelpTopicText(const std::string& helpFile, DWORD topic, std::string* title = nullptr);

// The help window now open, or null.
class HelpWindowInfo {
 public:
  static bool IsOpen();
  static std::string Title();
  static std::string Text();
};

}  // namespace winplat
