// The focus tool: a sharpness figure for every preview frame of the focus area (or the whole
// zoomed frame), the current and the best figure as numbers, and a level bar in the main window.
// CFocusTool belongs to the application object; its bar CFocusBarWnd is a child of the main
// window, placed over the hidden edit 1186.
#pragma once

#include <wx/window.h>

#include "kmv2/focus_measure.h"

class CFocusBarWnd : public wxWindow {
 public:
  CFocusBarWnd();
  bool Create(wxWindow* parent, const wxRect& rect, int id);
  // A level display, not a tab stop.
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // The current value; the peak follows the highest. Repaints when the value changed.
  void SetValue(int value);
  // Tick lines across the bar (negative counts are ignored).
  void SetTicks(int count);
  void SetRange(int minimum, int maximum);
  void ResetPeak();

  int Value() const { return value_; }
  int Peak() const { return peak_; }
  int RangeMin() const { return min_; }
  int RangeMax() const { return max_; }
  int Ticks() const { return ticks_; }

 private:
  void OnPaint(wxPaintEvent& event);

  int min_ = 0, max_ = 0, value_ = 0, peak_ = 0, ticks_ = 40;
};

class CFocusTool {
 public:
  // Places (creating when needed) and shows the bar, starts a series, shows the tool's controls.
  // 1 when all controls exist, else 0.
  int Show();
  // Hides the bar and the controls.
  void Hide();
  void DestroyBar();
  // A new series (when active).
  void Reset();
  // Clears the bar's peak (when active).
  void ResetPeak();
  // The figure of the viewfinder's focus area, or of its whole (zoomed) frame.
  void MeasureRegion();
  void MeasureFrame();
  void SetValue(int value);
  void SetTicks(int count);
  void SetRange(int minimum, int maximum);

  const FocusSeries& Series() const { return series_; }

  // 1 while the tool is shown: the focus mode.
  int active = 0;

 private:
  void Update(int figure);

  FocusSeries series_;
};
