// Statics with the path ellipsis (SS_PATHELLIPSIS): a text too long for the control is shortened
// in the middle so that what follows its last separator, a path's file name, stays visible.
#pragma once

#include <wx/generic/stattextg.h>

#include <functional>
#include <string>

namespace winplat {

// The text as it fits maxWidth, measured by width(): the whole text when it fits; otherwise as
// much of the text before its last separator ('/' or '\') as fits, "...", and the rest; a text
// whose last part alone does not fit keeps the end of that part.
std::string PathEllipsis(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width);

class PathStaticText : public wxGenericStaticText {
 public:
  PathStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                 long style);
  // The text as the control shows it now; GetLabel() is the whole text.
  std::string ShownText();

 private:
  void OnPaintPath(wxPaintEvent& event);
};

}  // namespace winplat
