/*
 * Gives wx controls the behaviour of the Windows tab control, trackbar and progress bar, with
 * helpers for button labels and notifications. TabCtrl paints itself from items_ and selected_,
 * and GetItemRect supplies the geometry for both painting and hit testing. Mouse clicks and arrow
 * keys end in ClickTab, which sends EVT_KMV_NOTIFY before and after the change, while SetCurSel
 * changes the selection without an event. ProgressCtrl keeps range and position in its own fields,
 * and Apply maps them onto a gauge that starts at zero.
 */
#include "winplat_wx/controls.h"

#include <wx/dcbuffer.h>
#include <wx/stockitem.h>
#include <wx/settings.h>

#include <algorithm>

#include "winplat_wx/template_host.h"

namespace winplat {

wxDEFINE_EVENT(EVT_KMV_NOTIFY, wxCommandEvent);

void KeepProgramText(wxButton* button) {
  const wxWindowID id = button->GetId();
  const wxString text = button->GetLabel();
  if (!wxIsStockID(id) || text.empty()) return;
  // The stock look is chosen by id when the text is set: set it under an id of no stock item.
  button->SetId(wxID_ANY);
  button->SetLabel(text);
  // The real id has to come back, since event tables and lookups find the button by it.
  button->SetId(id);
}

// Walks all descendants depth first. The window passed in is not treated itself, even if it is a
// button.
void KeepProgramTexts(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child)) KeepProgramText(button);
    KeepProgramTexts(child);
  }
}

// The handlers run before this returns, so a caller can rely on their work being done. The code
// travels in the event's int, the sender in its event object.
void SendNotify(wxWindow* control, int code) {
  wxCommandEvent e(EVT_KMV_NOTIFY, control->GetId());
  e.SetEventObject(control);
  e.SetInt(code);
  control->GetEventHandler()->ProcessEvent(e);
}

// ---- Tab control ------------------------------------------------------------------------------

namespace {

constexpr int kTabPad = 6;  // left and right of a tab's text

// "&View" -> "View" and the index of the underlined letter (-1: none); "&&" is one '&'.
wxString StripMnemonic(const std::string& text, int* accel) {
  wxString out;
  *accel = -1;
  // Counting in a wxString makes the index one of characters, not of UTF-8 bytes.
  const wxString in = wxString::FromUTF8(text);
  for (size_t i = 0; i < in.length(); ++i) {
    if (in[i] == '&' && i + 1 < in.length()) {
      // The length of the output so far is the place the next character will take: "A&&B &C"
      // becomes "A&B C" with index 4. The first mnemonic wins, and a lone '&' at the end stays as
      // text.
      if (in[i + 1] != '&' && *accel < 0) *accel = static_cast<int>(out.length());
      ++i;
    }
    out += in[i];
  }
  return out;
}

}  // namespace

TabCtrl::TabCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxControl(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS) {
  // wxAutoBufferedPaintDC needs this style, and OnPaint fills the whole background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TabCtrl::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &TabCtrl::OnLeftDown, this);
  Bind(wxEVT_KEY_DOWN, &TabCtrl::OnKeyDown, this);
  // The dotted focus rectangle depends on the focus, so gaining or losing it repaints. Skip lets
  // the default focus handling run too.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh(false);
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh(false);
    e.Skip();
  });
}

// An index out of range is clamped to the nearest end. The first tab becomes the selected one;
// later, a tab put at or before the selection shifts it, so that the same tab stays selected: with
// 1 selected, inserting at 1 makes it 2.
int TabCtrl::InsertItem(int index, const std::string& text, LPARAM data) {
  const int at = std::clamp(index, 0, GetItemCount());
  items_.insert(items_.begin() + at, Item{text, data});
  if (selected_ < 0)
    selected_ = 0;
  else if (at <= selected_)
    ++selected_;
  Refresh(false);
  return at;
}

bool TabCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  items_.erase(items_.begin() + index);
  // With tabs 0 to 2 and 2 selected, deleting 0 leaves the same tab selected as 1, and deleting 2
  // selects its left neighbour. Deleting a selected tab 0 selects the one that moves into its
  // place.
  if (items_.empty())
    selected_ = -1;
  else if (index < selected_ || selected_ >= GetItemCount())
    --selected_;
  Refresh(false);
  return true;
}

void TabCtrl::DeleteAllItems() {
  items_.clear();
  selected_ = -1;
  Refresh(false);
}

std::string TabCtrl::GetItemText(int index) const {
  return index >= 0 && index < GetItemCount() ? items_[index].text : std::string();
}

LPARAM TabCtrl::GetItemData(int index) const {
  return index >= 0 && index < GetItemCount() ? items_[index].data : 0;
}

int TabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return -1;
  const int previous = selected_;
  selected_ = index;
  Refresh(false);
  return previous;
}

// Taken from the current font, so painting, hit areas and AdjustRect stay in step when the font
// changes.
int TabCtrl::TabHeight() const {
  return GetCharHeight() + 8;
}

wxRect TabCtrl::GetItemRect(int index) const {
  if (index < 0 || index >= GetItemCount()) return wxRect();
  int x = 2;
  const int h = TabHeight();
  // Tabs lie side by side from x = 2: with texts 30 and 40 pixels wide, tab 0 is 42 wide and tab 1
  // starts at 44 with a width of 52.
  for (int i = 0; i <= index; ++i) {
    int accel = 0;
    const int w = GetTextExtent(StripMnemonic(items_[i].text, &accel)).x + 2 * kTabPad;
    if (i == index) return wxRect(x, 2, w, h - 2);
    x += w;
  }
  return wxRect();
}

int TabCtrl::HitTest(const wxPoint& point) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    wxRect r = GetItemRect(i);
    if (i == selected_) r.Inflate(2, 2);  // the selected tab stands out a little
    if (r.Contains(point)) return i;
  }
  return -1;
}

// Converts between the display area and the whole control. With a TabHeight of 24, a control of
// 200 x 100 at the origin has its display area at (2, 26), sized 196 x 72; larger goes the other
// way. Sizes stop at zero, so a very small rectangle does not convert back exactly.
void TabCtrl::AdjustRect(bool larger, wxRect* rect) const {
  const int top = TabHeight() + 2, side = 2;
  if (larger) {
    rect->x -= side;
    rect->width += 2 * side;
    rect->y -= top;
    rect->height += top + side;
  } else {
    rect->x += side;
    rect->width = std::max(0, rect->width - 2 * side);
    rect->y += top;
    rect->height = std::max(0, rect->height - top - side);
  }
}

// Choosing the selected tab again, or no tab (-1), sends nothing. During the first event the old
// tab is still selected, during the second the new one, so handlers can put away the old page and
// then show the new.
void TabCtrl::ClickTab(int index) {
  if (index < 0 || index >= GetItemCount() || index == selected_) return;
  SendNotify(this, TCN_SELCHANGING);
  SetCurSel(index);
  SendNotify(this, TCN_SELCHANGE);
}

wxSize TabCtrl::DoGetBestSize() const {
  // Without tabs this asks for index -1 and gets an empty rectangle, so the minimum width of 60
  // applies.
  const wxRect last = GetItemRect(GetItemCount() - 1);
  return wxSize(std::max(60, last.GetRight() + 4), TabHeight() + 40);
}

void TabCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour edge = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour behind = face.ChangeLightness(92);  // tabs that are not selected
  const wxSize size = GetClientSize();
  const int h = TabHeight();
  // The strip beside the tabs takes the parent's colour and so looks like part of the parent.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  // The display area, framed.
  dc.SetPen(wxPen(edge));
  dc.SetBrush(wxBrush(face));
  dc.DrawRectangle(0, h, size.x, size.y - h);
  dc.SetFont(GetFont());
  // The selected tab last, so that it stands over the frame's top line.
  std::vector<int> order;
  for (int i = 0; i < GetItemCount(); ++i)
    if (i != selected_) order.push_back(i);
  if (selected_ >= 0) order.push_back(selected_);
  for (int i : order) {
    wxRect r = GetItemRect(i);
    const bool sel = i == selected_;
    // Grows the selected tab by 2 pixels to either side and up to the top edge, over its
    // neighbours.
    if (sel) r = wxRect(r.x - 2, 0, r.width + 4, h + 1);
    dc.SetPen(wxPen(edge));
    dc.SetBrush(wxBrush(sel ? face : behind));
    dc.DrawRoundedRectangle(r.x, r.y, r.width, r.height + 3, 2);
    if (sel) {  // open towards the display area
      dc.SetPen(wxPen(face));
      dc.DrawLine(r.x + 1, h, r.GetRight(), h);
    }
    int accel = -1;
    const wxString label = StripMnemonic(items_[i].text, &accel);
    dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
    dc.DrawLabel(label, wxRect(r.x, r.y, r.width, h - r.y), wxALIGN_CENTRE, accel);
    if (sel && HasFocus()) {
      dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT), 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(wxRect(r.x, r.y, r.width, h - r.y).Deflate(3, 3));
    }
  }
}

void TabCtrl::OnLeftDown(wxMouseEvent& event) {
  const int hit = HitTest(event.GetPosition());
  if (AcceptsFocus()) SetFocus();
  ClickTab(hit);
}

void TabCtrl::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if ((key == WXK_LEFT || key == WXK_RIGHT) && GetItemCount() > 0) {
    // At either end the clamp gives the selected index again, which ClickTab ignores; the key
    // counts as handled all the same.
    const int next = std::clamp(selected_ + (key == WXK_RIGHT ? 1 : -1), 0, GetItemCount() - 1);
    ClickTab(next);
    return;
  }
  if (key == WXK_TAB) {  // the tab control takes arrows only; Tab moves on
    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  event.Skip();
}

// ---- Trackbar and progress bar ----------------------------------------------------------------

SliderCtrl::SliderCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxSlider(parent, id, 0, 0, 100, pos, size, style) {}

// A maximum below the minimum collapses the range to the minimum. The third argument has no effect
// here.
void SliderCtrl::SetRange(int minimum, int maximum, bool) {
  wxSlider::SetRange(minimum, std::max(minimum, maximum));
}

void SliderCtrl::SetTicFreq(int frequency) {
  if (frequency <= 0) return;
  ticFreq_ = frequency;
  SetTickFreq(frequency);
}

ProgressCtrl::ProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxGauge(parent, id, 100, pos, size, style) {}

void ProgressCtrl::Apply() {
  // The gauge counts from zero: a range of -50 to 50 at position 0 shows as 50 of 100. An empty
  // range still gets a length of 1.
  wxGauge::SetRange(std::max(1, upper_ - lower_));
  SetValue(std::clamp(pos_, lower_, upper_) - lower_);
}

void ProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = std::max(lower, upper);
  // The old position may lie outside the new range, so it is pulled in before Apply shows it.
  pos_ = std::clamp(pos_, lower_, upper_);
  Apply();
}

void ProgressCtrl::GetRange(int* lower, int* upper) const {
  *lower = lower_;
  *upper = upper_;
}

int ProgressCtrl::SetPos(int position) {
  const int previous = pos_;
  pos_ = std::clamp(position, lower_, upper_);
  Apply();
  return previous;
}

int ProgressCtrl::SetStep(int step) {
  const int previous = step_;
  step_ = step;
  return previous;
}

int ProgressCtrl::StepIt() {
  const int previous = pos_;
  const int next = pos_ + step_;
  // Wraps round at the ends: in 0 to 100 with step 10, 95 goes to 5; with step -10, 5 goes to 95.
  // A step longer than the range can overshoot even after wrapping, which the clamp below catches.
  pos_ = next > upper_ ? lower_ + (next - upper_) : next < lower_ ? upper_ - (lower_ - next) : next;
  pos_ = std::clamp(pos_, lower_, upper_);
  Apply();
  return previous;
}

// Stops at the ends of the range, where StepIt wraps round.
int ProgressCtrl::OffsetPos(int delta) {
  return SetPos(pos_ + delta);
}

}  // namespace winplat
