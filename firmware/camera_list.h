// CCameraList: the downloader's camera list. One line per camera (message 1100: model, revision,
// serial or "Boot Code") with its tick, the line's fields in columns under the titles of the
// header text that stands above the list in the template, so that each title lines up with its
// column whatever the font. The list takes the header's place: the titles are its own.
#pragma once

#include <wx/dataview.h>

#include <string>
#include <vector>

class CCameraList : public wxDataViewListCtrl {
 public:
  CCameraList(wxWindow* parent, const wxRect& place, const std::string& header);

  // A line at the end, ticked or not; its text stays as it is (GetString).
  void Append(const std::string& line, bool ticked);
  void SetString(unsigned n, const std::string& line);
  std::string GetString(unsigned n) const;
  void Check(unsigned n, bool ticked);
  bool IsChecked(unsigned n) const;
  unsigned GetCount() const { return static_cast<unsigned>(lines_.size()); }
  void Clear();
  void SetSelection(int n);
  // The title of text column i (0: the model's), "" beyond the header's titles.
  std::string ColumnTitle(unsigned i) const;
  // The field of line n in text column i, as it is shown.
  std::string Field(unsigned n, unsigned i) const;

  // The fields of a line or the titles of a header: its texts between runs of two or more blanks
  // (a single blank belongs to a field, as in "KMV 2K" and "Serial #").
  static std::vector<std::string> Fields(const std::string& text);

 private:
  wxVector<wxVariant> Row(const std::string& line, bool ticked) const;

  unsigned textColumns_;
  std::vector<std::string> lines_;
};
