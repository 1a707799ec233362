// CHistogramDlg: the Histogram window (template 133), a small modeless window that shows the level
// distribution of what the user looks at: the Enhance window's preview while one is open,
// otherwise the live viewfinder's frame. Luminosity, red, green or blue as bars, or the three
// colours as curves, with the channel's mean, standard deviation and median, and a read-out of
// the level under the mouse. The figures are CImageTools::ComputeHistogram's.
#pragma once

#include <wx/window.h>

#include <cstdint>

#include "kmv2/image_tools.h"
#include "winplat_wx/template_dialog.h"

class CHistogramDlg;

// The plot: bars of one channel or the three colour curves, painted in its paint handler.
class CHistogramPlotWnd : public wxWindow {
 public:
  CHistogramPlotWnd(CHistogramDlg* owner, wxWindow* parent, int id, const wxRect& rect);
  // A picture, not a tab stop: the Tab key passes it by.
  bool AcceptsFocusFromKeyboard() const override { return false; }
  // Stores the channel and repaints at once.
  void SetChannel(int channel);
  int Channel() const { return channel_; }
  // The plot as painted (tests read it back).
  wxBitmap Picture();

 private:
  void OnPaint(wxPaintEvent&);
  void Draw(wxDC& dc, int width, int height);

  CHistogramDlg* owner_;
  int channel_ = 0;
};

class CHistogramDlg : public winplat::TemplateDialog {
 public:
  explicit CHistogramDlg(wxWindow* parent);

  // New figures from the application's histogram image (nothing without one).
  void RefreshHistogram();
  // Channel rules, the plot's channel, the value texts.
  void UpdateDisplay();
  // The read-out of the level at plot coordinate x.
  void ShowReadout(int x);
  // Closing: the place is remembered, the main window's menu item follows, the window goes.
  void CloseWindow();

  int Channel() const { return channel_; }
  const HistogramRecord& Statistics() const { return statistics_; }
  int ReadoutLevel() const { return readoutLevel_; }
  CHistogramPlotWnd* Plot() const { return plot_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  void OnOK() override { CloseWindow(); }
  void OnCancel() override { CloseWindow(); }
  void OnDestroy() override;

 private:
  int channel_ = 0;
  CHistogramPlotWnd* plot_ = nullptr;
  HistogramRecord statistics_{};
  bool haveStatistics_ = false;
  int readoutLevel_ = 128;
};

// The Histogram window brought to the top and focused, or created with parent (the main window
// or the Enhance window).
void OpenHistogramWindow(wxWindow* parent);

// Whether a live preview of the main window runs.
bool LiveViewfinderRunning();
