// Controls of the templates beyond wx's own: the tab control (a strip of tabs over a display
// area; the windows shown "on" a tab are the program's own windows placed over that area), and
// the trackbar and progress bar with the system's operations (ranges with a lower bound, tick
// frequency, StepIt). The template builder makes them for "SysTabControl32",
// "msctls_trackbar32" and "msctls_progress32"; GetDlgItem gives them back.
#pragma once

#include <wx/button.h>
#include <wx/control.h>
#include <wx/gauge.h>
#include <wx/slider.h>

#include <string>
#include <vector>

#include "winplat/types.h"

namespace winplat {

// The notifications of the layer's own controls (WM_NOTIFY): a command event whose GetInt() is the
// notification code (TCN_SELCHANGE ...); the template windows dispatch it by control id and code.
wxDECLARE_EVENT(EVT_KMV_NOTIFY, wxCommandEvent);
// Sends notification code from control to its parent.
void SendNotify(wxWindow* control, int code);

// A button keeps the program's text in any locale. wxGTK shows a button whose id and text are a
// stock pair (wxID_CANCEL with "Cancel") as GTK's stock button, in the user's language: an
// English program in a German session would show "Abbrechen" beside its English texts. Other
// buttons are left as they are. KeepProgramTexts does it for every button in the window.
void KeepProgramText(wxButton* button);
void KeepProgramTexts(wxWindow* window);

class TabCtrl : public wxControl {
 public:
  TabCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = 0);

  // index at or beyond the end appends; the answer is the new tab's index. The first tab becomes
  // the selected one. The text may carry a mnemonic ("&View").
  int InsertItem(int index, const std::string& text, LPARAM data = 0);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  std::string GetItemText(int index) const;
  LPARAM GetItemData(int index) const;
  // -1 when there is no tab.
  int GetCurSel() const { return selected_; }
  // Selects a tab without notifying; the answer is the previous selection, -1 for a bad index.
  int SetCurSel(int index);
  // Rectangle of a tab in the control's client coordinates; the tab at a point (-1: none).
  wxRect GetItemRect(int index) const;
  int HitTest(const wxPoint& point) const;
  // larger false: the display area for the control's rectangle rect (both in the parent's
  // coordinates); true: the control's rectangle for a display area.
  void AdjustRect(bool larger, wxRect* rect) const;

  // What a click on tab index does: TCN_SELCHANGING, the selection, TCN_SELCHANGE.
  void ClickTab(int index);

 protected:
  wxSize DoGetBestSize() const override;

 private:
  struct Item {
    std::string text;
    LPARAM data;
  };
  int TabHeight() const;
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);

  std::vector<Item> items_;
  int selected_ = -1;
};

// The trackbar: a slider with the system's operations.
class SliderCtrl : public wxSlider {
 public:
  SliderCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void SetRange(int minimum, int maximum, bool redraw = false);
  int GetRangeMin() const { return GetMin(); }
  int GetRangeMax() const { return GetMax(); }
  void SetPos(int position) { SetValue(position); }
  int GetPos() const { return GetValue(); }
  void SetTicFreq(int frequency);
  int GetTicFreq() const { return ticFreq_; }

 private:
  int ticFreq_ = 1;
};

// The progress bar: a range from lower to upper, a position, a step.
class ProgressCtrl : public wxGauge {
 public:
  ProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void SetRange(int lower, int upper);
  void GetRange(int* lower, int* upper) const;
  using wxGauge::GetRange;  // the gauge's own span, upper - lower
  // The answers are the previous position.
  int SetPos(int position);
  int GetPos() const { return pos_; }
  int SetStep(int step);
  // Past the upper bound the position starts over from the lower one, as the system's bar does.
  int StepIt();
  int OffsetPos(int delta);

 private:
  void Apply();
  int lower_ = 0, upper_ = 100, pos_ = 0, step_ = 10;
};

}  // namespace winplat
