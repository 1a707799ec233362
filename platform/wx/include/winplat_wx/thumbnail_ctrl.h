// The gallery's thumbnail control, our own in place of the outside control of the original
// platform, with its operations: items that show pictures as thumbnails (90 x 90 unless set
// otherwise) with a caption, added or replaced by index; a current item; multiple selection
// (Ctrl+click adds or removes, Shift+click takes a range, arrows move); a mouse-click notice with
// the item, the button and the point. Each item keeps the caller's image pointer for the caller
// (the control only draws the picture it was given); the caller frees its images.
#pragma once

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

#include <functional>
#include <string>
#include <vector>

namespace winplat {

class ThumbnailCtrl : public wxScrolledCanvas {
 public:
  ThumbnailCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

  // Appends an item; the answer is its index.
  int AddItem(void* image, const wxBitmap& picture, const std::string& caption = "");
  // Gives item index another image and picture (the caption and selection stay); false for a bad
  // index.
  bool ReplaceItem(int index, void* image, const wxBitmap& picture);
  // The image given to an item (null for a bad index).
  void* ItemImage(int index) const;
  bool SetCaption(int index, const std::string& caption);
  std::string Caption(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear();

  // The item the user chose last (-1: none), how many are selected, and whether one is.
  int CurrentIndex() const { return current_; }
  int SelectedCount() const;
  bool IsSelected(int index) const;
  // A click on an item as the user makes it: alone, adding (Ctrl) or a range from the current
  // item (Shift). -1 clears the selection.
  void ClickItem(int index, bool control = false, bool shift = false);

  void SetThumbnailSize(int width, int height);
  wxSize ThumbnailSize() const { return thumb_; }
  // The item under a point of the window (-1: none), and an item's rectangle in window coordinates.
  int HitTest(const wxPoint& point) const;
  wxRect ItemRect(int index) const;

  // Mouse clicks on an item: index, button (1 left, 2 right, 3 middle), point in the window.
  std::function<void(int index, int button, const wxPoint& point)> onItemClick;

 private:
  struct Item {
    void* image;
    wxBitmap picture;  // already fitted into the thumbnail size
    std::string caption;
    bool selected = false;
  };
  wxSize CellSize() const;
  int Columns() const;
  void Relayout();
  wxBitmap Fit(const wxBitmap& picture) const;
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);

  std::vector<Item> items_;
  wxSize thumb_{90, 90};
  int current_ = -1;
  int anchor_ = -1;
};

}  // namespace winplat
