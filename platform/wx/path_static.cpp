#include "winplat_wx/path_static.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace winplat {

namespace {

constexpr const char* kEllipsis = "...";

// Bytes of the UTF-8 character that starts at text[i].
bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string PathEllipsis(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width) {
  if (width(text) <= maxWidth) return text;
  const size_t sep = text.find_last_of("/\\");
  std::string tail = sep == std::string::npos ? text : text.substr(sep);
  const std::string head = sep == std::string::npos ? std::string() : text.substr(0, sep);
  // The last part alone does not fit: its end is kept.
  if (width(kEllipsis + tail) > maxWidth) {
    while (!tail.empty() && width(kEllipsis + tail) > maxWidth) {
      size_t cut = 1;
      while (cut < tail.size() && IsContinuation(tail[cut])) ++cut;
      tail.erase(0, cut);
    }
    return kEllipsis + tail;
  }
  // The longest start of the head (whole characters) that fits before the ellipsis.
  size_t lo = 0, hi = head.size();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    while (mid > lo && mid < head.size() && IsContinuation(head[mid])) --mid;
    if (mid == lo) break;
    if (width(head.substr(0, mid) + kEllipsis + tail) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && lo < head.size() && IsContinuation(head[lo])) --lo;
  return head.substr(0, lo) + kEllipsis + tail;
}

PathStaticText::PathStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxGenericStaticText(parent, id, label, pos, size, style) {
  // Drawn here instead of by the base class; a new size shortens the text anew.
  Bind(wxEVT_PAINT, &PathStaticText::OnPaintPath, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Refresh();
    e.Skip();
  });
}

std::string PathStaticText::ShownText() {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  return PathEllipsis(GetLabelText().ToStdString(wxConvUTF8), GetClientSize().GetWidth(),
                      [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s)).GetWidth(); });
}

void PathStaticText::OnPaintPath(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetFont(GetFont());
  dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  dc.DrawLabel(wxString::FromUTF8(ShownText()), GetClientRect(), GetAlignment() | wxALIGN_TOP);
}

}  // namespace winplat
