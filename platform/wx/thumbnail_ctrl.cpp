/*
 * Shows pictures with captions in a vertically scrolling grid with multiple selection. Items live
 * in one vector and are known by index; cell size, column count and position are worked out from
 * that index whenever needed, so ItemRect, HitTest and OnPaint must agree on the same layout.
 * Adding or clearing items, resizing or a new thumbnail size goes through Relayout. Mouse and
 * arrow keys both end in ClickItem, the one place where a user's selection is made.
 */
#include "winplat_wx/thumbnail_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

namespace winplat {

namespace {
constexpr int kGap = 8;  // around each cell
}  // namespace

ThumbnailCtrl::ThumbnailCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxScrolledCanvas(parent, id, pos, size, wxVSCROLL | wxBORDER_THEME | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Vertical scroll steps are 10 pixels, and OnKey divides by the same number. Zero turns
  // horizontal scrolling off.
  SetScrollRate(0, 10);
  Bind(wxEVT_PAINT, &ThumbnailCtrl::OnPaint, this);
  for (const wxEventTypeTag<wxMouseEvent>& t : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
    Bind(t, &ThumbnailCtrl::OnMouse, this);
  Bind(wxEVT_KEY_DOWN, &ThumbnailCtrl::OnKey, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Relayout();
    e.Skip();
  });
}

wxSize ThumbnailCtrl::CellSize() const {
  // The three gaps in height lie above the picture, around the caption and below. A 100 x 80
  // thumbnail with text 16 high gives a cell of 116 x 120.
  return wxSize(thumb_.x + 2 * kGap, thumb_.y + GetCharHeight() + 3 * kGap);
}

int ThumbnailCtrl::Columns() const {
  // At least one column, because other methods divide by this number even when the window is
  // narrower than a cell.
  return std::max(1, GetClientSize().x / CellSize().x);
}

void ThumbnailCtrl::Relayout() {
  // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = (Count() + Columns() - 1) / Columns();
  SetVirtualSize(Columns() * CellSize().x, rows * CellSize().y);
  Refresh(false);
}

wxBitmap ThumbnailCtrl::Fit(const wxBitmap& picture) const {
  if (!picture.IsOk() || picture.GetWidth() <= 0 || picture.GetHeight() <= 0) return wxBitmap();
  // Fitted into the thumbnail size with its proportions kept.
  const double s =
      std::min(static_cast<double>(thumb_.x) / picture.GetWidth(), static_cast<double>(thumb_.y) / picture.GetHeight());
  // The scale fits the tighter side: 400 x 200 in 100 x 100 gives 0.25, so 100 x 50. Small
  // pictures are enlarged. A very flat picture could round to 0 pixels, hence the minimum of 1.
  const int w = std::max(1, static_cast<int>(picture.GetWidth() * s)),
            h = std::max(1, static_cast<int>(picture.GetHeight() * s));
  return wxBitmap(picture.ConvertToImage().Scale(w, h, wxIMAGE_QUALITY_BILINEAR));
}

int ThumbnailCtrl::AddItem(void* image, const wxBitmap& picture, const std::string& caption) {
  // The image pointer is only kept and handed back by ItemImage; this class never frees it.
  items_.push_back(Item{image, Fit(picture), caption});
  Relayout();
  return Count() - 1;
}

// The caption and the selection of the item stay as they were.
bool ThumbnailCtrl::ReplaceItem(int index, void* image, const wxBitmap& picture) {
  if (index < 0 || index >= Count()) return false;
  items_[index].image = image;
  items_[index].picture = Fit(picture);
  RefreshRect(ItemRect(index), false);
  return true;
}

void* ThumbnailCtrl::ItemImage(int index) const {
  return index >= 0 && index < Count() ? items_[index].image : nullptr;
}

bool ThumbnailCtrl::SetCaption(int index, const std::string& caption) {
  if (index < 0 || index >= Count()) return false;
  items_[index].caption = caption;
  RefreshRect(ItemRect(index), false);
  return true;
}

std::string ThumbnailCtrl::Caption(int index) const {
  return index >= 0 && index < Count() ? items_[index].caption : std::string();
}

void ThumbnailCtrl::Clear() {
  items_.clear();
  // Both indexes would otherwise point at items that are gone.
  current_ = anchor_ = -1;
  Relayout();
}

int ThumbnailCtrl::SelectedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

bool ThumbnailCtrl::IsSelected(int index) const {
  return index >= 0 && index < Count() && items_[index].selected;
}

void ThumbnailCtrl::ClickItem(int index, bool control, bool shift) {
  // A click on empty space clears the selection but keeps the current item and the anchor.
  if (index < 0 || index >= Count()) {
    for (Item& i : items_) i.selected = false;
    Refresh(false);
    return;
  }
  // The anchor stays put during Shift clicks: with anchor 2, a click on 5 selects 2 to 5, and a
  // following one on 3 selects 2 to 3. With Control held as well, the range is added to the
  // selection.
  if (shift && anchor_ >= 0) {
    if (!control)
      for (Item& i : items_) i.selected = false;
    for (int k = std::min(anchor_, index); k <= std::max(anchor_, index); ++k) items_[k].selected = true;
  } else if (control) {
    items_[index].selected = !items_[index].selected;
    anchor_ = index;
  } else {
    for (Item& i : items_) i.selected = false;
    items_[index].selected = true;
    anchor_ = index;
  }
  current_ = index;
  Refresh(false);
}

void ThumbnailCtrl::SetThumbnailSize(int width, int height) {
  // Set the size before adding items: pictures are scaled when added and are not scaled again
  // here.
  thumb_ = wxSize(std::max(8, width), std::max(8, height));
  Relayout();
}

wxRect ThumbnailCtrl::ItemRect(int index) const {
  if (index < 0 || index >= Count()) return wxRect();
  const wxSize cell = CellSize();
  // Items run row by row: in 3 columns, index 7 is column 1 of row 2. The result is in client
  // coordinates, so it changes with scrolling.
  const wxPoint at = CalcScrolledPosition(wxPoint(index % Columns() * cell.x, index / Columns() * cell.y));
  return wxRect(at, cell);
}

int ThumbnailCtrl::HitTest(const wxPoint& point) const {
  const wxPoint p = CalcUnscrolledPosition(point);
  const wxSize cell = CellSize();
  // Without the right-hand limit, a point beyond the last column would count as an item of the
  // next row.
  if (p.x < 0 || p.y < 0 || p.x >= Columns() * cell.x) return -1;
  const int index = p.y / cell.y * Columns() + p.x / cell.x;
  // The last row may be only partly filled.
  return index < Count() ? index : -1;
}

void ThumbnailCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.Clear();
  const wxRect client(GetClientSize());
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  dc.SetFont(GetFont());
  for (int i = 0; i < Count(); ++i) {
    const wxRect cell = ItemRect(i);
    if (!cell.Intersects(client)) continue;  // only what shows is drawn
    const Item& item = items_[i];
    const wxRect frame(cell.x + kGap / 2, cell.y + kGap / 2, thumb_.x + kGap, thumb_.y + kGap);
    dc.SetPen(
        wxPen(item.selected ? highlight : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), item.selected ? 3 : 1));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(frame);
    // The picture is centred in the thumbnail area: one 60 wide in 100 starts 20 further in.
    if (item.picture.IsOk())
      dc.DrawBitmap(item.picture, frame.x + kGap / 2 + (thumb_.x - item.picture.GetWidth()) / 2,
                    frame.y + kGap / 2 + (thumb_.y - item.picture.GetHeight()) / 2);
    const wxRect text(cell.x, frame.GetBottom() + kGap / 2, cell.width, GetCharHeight());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.DrawLabel(wxString::FromUTF8(item.caption), text, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
    if (i == current_ && HasFocus()) {
      dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(wxRect(cell).Deflate(1));
    }
  }
}

void ThumbnailCtrl::OnMouse(wxMouseEvent& event) {
  // The arrow keys reach OnKey only while the control has the focus.
  SetFocus();
  const int index = HitTest(event.GetPosition());
  const int button = event.GetEventType() == wxEVT_LEFT_DOWN ? 1 : event.GetEventType() == wxEVT_RIGHT_DOWN ? 2 : 3;
  if (button == 1)
    ClickItem(index, event.ControlDown(), event.ShiftDown());
  else if (index >= 0 && !IsSelected(index))
    ClickItem(index);  // a right click on an item not selected selects it first
  // Called after the selection has changed, so the callback already sees the clicked item
  // selected, unless a Control click has just deselected it.
  if (index >= 0 && onItemClick) onItemClick(index, button, event.GetPosition());
}

void ThumbnailCtrl::OnKey(wxKeyEvent& event) {
  int step = 0;
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
      step = -1;
      break;
    case WXK_RIGHT:
      step = 1;
      break;
    case WXK_UP:
      step = -Columns();
      break;
    case WXK_DOWN:
      step = Columns();
      break;
    default:
      event.Skip();
      return;
  }
  if (Count() == 0) return;
  // With no current item any arrow goes to the first. Otherwise the step is cut at the ends: with
  // 10 items in 4 columns, Down from 8 gives 12 and so 9.
  const int next = std::clamp(current_ < 0 ? 0 : current_ + step, 0, Count() - 1);
  ClickItem(next, false, event.ShiftDown());
  const wxRect r = ItemRect(next);
  // Scrolls only if the cell is not fully in view. Scroll takes steps, not pixels: a row starting
  // at 240 gives 24, and -1 leaves the horizontal position alone.
  if (r.y < 0 || r.GetBottom() > GetClientSize().y) Scroll(-1, CalcUnscrolledPosition(r.GetPosition()).y / 10);
}

}  // namespace winplat
