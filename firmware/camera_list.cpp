/*
 * Shows text lines as table rows, a tick box first and then the columns that Fields cuts from each
 * line. The uncut lines stay in lines_, where entry n belongs to row n, so adding, changing and
 * clearing must touch both the control and lines_. Ticks live only in the control. Text column i
 * is control column i + 1, because the tick takes column 0.
 */
#include "camera_list.h"

#include <algorithm>

namespace {

// The template's line has model, revision and serial; a header may name more.
constexpr unsigned kLineFields = 3;

}  // namespace

std::vector<std::string> CCameraList::Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = text.find_first_not_of(' ');
  while (at != std::string::npos) {
    // Only a double blank ends a field, so "KMV 2K   12" gives "KMV 2K" and "12".
    size_t end = text.find("  ", at);
    if (end == std::string::npos) end = text.size();
    std::string field = text.substr(at, end - at);
    // Drops a single blank left at the end of the text. The field starts with a non-blank, so the
    // search always finds one.
    field.erase(field.find_last_not_of(' ') + 1);
    fields.push_back(field);
    at = text.find_first_not_of(' ', end);
  }
  return fields;
}

CCameraList::CCameraList(wxWindow* parent, const wxRect& place, const std::string& header)
    : wxDataViewListCtrl(parent, wxID_ANY, place.GetPosition(), place.GetSize(), wxDV_SINGLE | wxDV_ROW_LINES) {
  const std::vector<std::string> titles = Fields(header);
  // A header with fewer than three titles still gets three columns, the extra ones untitled.
  textColumns_ = std::max(kLineFields, static_cast<unsigned>(titles.size()));
  AppendToggleColumn("", wxDATAVIEW_CELL_ACTIVATABLE, wxCOL_WIDTH_AUTOSIZE);
  for (unsigned i = 0; i < textColumns_; ++i)
    AppendTextColumn(wxString::FromUTF8(i < titles.size() ? titles[i] : ""), wxDATAVIEW_CELL_INERT,
                     wxCOL_WIDTH_AUTOSIZE);
}

wxVector<wxVariant> CCameraList::Row(const std::string& line, bool ticked) const {
  const std::vector<std::string> fields = Fields(line);
  wxVector<wxVariant> row;
  row.push_back(wxVariant(ticked));
  for (unsigned i = 0; i < textColumns_; ++i) {
    // Fields beyond the columns stay with the last one.
    std::string field = i < fields.size() ? fields[i] : "";
    // Runs for the last column only: with three columns, fields a, b, c, d show "c  d" in the
    // third.
    for (size_t more = textColumns_; i + 1 == textColumns_ && more < fields.size(); ++more)
      field += "  " + fields[more];
    row.push_back(wxVariant(wxString::FromUTF8(field)));
  }
  return row;
}

void CCameraList::Append(const std::string& line, bool ticked) {
  lines_.push_back(line);
  AppendItem(Row(line, ticked));
}

void CCameraList::SetString(unsigned n, const std::string& line) {
  if (n >= lines_.size()) return;
  lines_[n] = line;
  const wxVector<wxVariant> row = Row(line, IsChecked(n));
  // Starts at 1 to leave the tick cell alone.
  for (unsigned col = 1; col < row.size(); ++col) SetValue(row[col], n, col);
}

std::string CCameraList::GetString(unsigned n) const {
  return n < lines_.size() ? lines_[n] : std::string();
}

void CCameraList::Check(unsigned n, bool ticked) {
  if (n < lines_.size()) SetToggleValue(ticked, n, 0);
}

bool CCameraList::IsChecked(unsigned n) const {
  return n < lines_.size() && GetToggleValue(n, 0);
}

void CCameraList::Clear() {
  DeleteAllItems();
  lines_.clear();
}

void CCameraList::SetSelection(int n) {
  // An index out of range, such as -1, leaves the selection as it was.
  if (n >= 0 && static_cast<unsigned>(n) < lines_.size()) SelectRow(static_cast<unsigned>(n));
}

std::string CCameraList::ColumnTitle(unsigned i) const {
  if (i >= textColumns_) return "";
  return std::string(GetColumn(i + 1)->GetTitle().utf8_str());
}

// Reads the cell rather than lines_, so the last column includes any fields joined to it by Row.
std::string CCameraList::Field(unsigned n, unsigned i) const {
  if (n >= lines_.size() || i >= textColumns_) return "";
  return std::string(GetTextValue(n, i + 1).utf8_str());
}
