/*
 * Shows the histogram of the application's current image, with its statistics and a readout for
 * the level under the pointer. RefreshHistogram computes the record, UpdateDisplay decides which
 * channel and controls apply, and the plot draws from the dialog's record whenever it paints.
 * Pointer movements in the plot go back to the dialog through ShowReadout. The application holds
 * one such window at a time: OpenHistogramWindow registers it and OnDestroy takes it off again.
 */
#include "kmv2/histogram_dlg.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>

#include <algorithm>
#include <cstdio>

#include "kmv/numbers.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/viewer_geometry.h"
#include "resource.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/modeless.h"

namespace {

constexpr int kMinimumWidth = 280;
// The plot's 256 columns and a border of 2 on each side.
constexpr int kFrameWidth = 260;
// One pixel for each level, so a pointer's x in the plot is directly a level.
constexpr int kPlotWidth = 256;
// Channels 0 to 3 have bins and statistics of their own. A channel number of 4 or more means the
// combined colour curves, and must not be used as an index.
constexpr int kCurves = 4;

const wxColour& ChannelColour(int channel) {
  static const wxColour colours[4] = {wxColour(0, 0, 0), wxColour(255, 0, 0), wxColour(0, 128, 0), wxColour(0, 0, 255)};
  return colours[std::clamp(channel, 0, 3)];
}

}  // namespace

bool LiveViewfinderRunning() {
  const CKMV2Dlg* main = App().mainDlg;
  // Without a main window the answer is false.
  return main && (main->viewfinderRunning || main->frameViewfinderRunning);
}

void OpenHistogramWindow(wxWindow* parent) {
  CKMV2App& app = App();
  // An open window is brought forward instead of making a second one.
  if (app.histogramDlg) {
    app.histogramDlg->Raise();
    app.histogramDlg->SetFocus();
    return;
  }
  auto* dlg = new CHistogramDlg(parent);
  app.histogramDlg = dlg;
  if (!dlg->CreateModeless()) {
    app.histogramDlg = nullptr;
    // Once the native window exists, wx must take it down and delete the object; before that, a
    // plain delete is enough.
    if (dlg->GetHandle())
      dlg->Destroy();
    else
      delete dlg;
    return;
  }
  winplat::ShowActive(dlg);
}

// ---- Plot ------------------------------------------------------------------------------------

CHistogramPlotWnd::CHistogramPlotWnd(CHistogramDlg* owner, wxWindow* parent, int id, const wxRect& rect)
    : owner_(owner) {
  wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CHistogramPlotWnd::OnPaint, this);
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    // The combined view has no single count for a level, so it gives no readout.
    if (channel_ >= kCurves) return;
    SetCursor(wxCursor(wxCURSOR_CROSS));
    owner_->ShowReadout(e.GetPosition().x);
  });
}

void CHistogramPlotWnd::SetChannel(int channel) {
  channel_ = channel;
  Refresh(false);
  // Paints at once instead of waiting for the next paint event.
  Update();
}

void CHistogramPlotWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Draw(dc, GetClientSize().x, GetClientSize().y);
}

wxBitmap CHistogramPlotWnd::Picture() {
  const wxSize size = GetClientSize();
  // A bitmap needs at least one pixel each way, even when the plot has no size yet.
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  Draw(dc, size.x, size.y);
  // The bitmap must leave the drawing context before others can use it.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

void CHistogramPlotWnd::Draw(wxDC& dc, int width, int height) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(GetParent()->GetBackgroundColour()));
  dc.DrawRectangle(0, 0, width, height);
  // Without an image only the background is drawn.
  if (!App().histogramImage || height <= 0) return;
  dc.SetBrush(wxBrush(wxColour(192, 192, 192)));
  dc.DrawRectangle(0, 0, kPlotWidth, height);
  const HistogramRecord& r = owner_->Statistics();
  int16_t tops[kCurves][256];
  if (channel_ < kCurves) {
    if (!HistogramBarTops(r.bins[channel_], r.pixelCount, height, tops[channel_])) return;
    // Each bar a column of one pixel from its top to the bottom.
    dc.SetBrush(wxBrush(ChannelColour(channel_)));
    // Tops count downwards from the upper edge: at a height of 100, a top of 40 gives a bar 60
    // high.
    for (int i = 0; i < 256; ++i) dc.DrawRectangle(i, tops[channel_][i], 1, height - tops[channel_][i]);
    return;
  }
  // The three colour curves; nothing when the luminosity, red or green channel is empty.
  bool drawn[kCurves];
  for (int k = 0; k < kCurves; ++k) drawn[k] = HistogramBarTops(r.bins[k], r.pixelCount, height, tops[k]);
  if (!drawn[0] || !drawn[1] || !drawn[2]) return;
  // Starts at 1, because luminosity is checked but not drawn as a curve. Only blue can still be
  // missing here, and it is then left out alone.
  for (int k = 1; k < kCurves; ++k) {
    if (!drawn[k]) continue;
    wxPoint points[256];
    for (int i = 0; i < 256; ++i) points[i] = wxPoint(i, tops[k][i]);
    dc.SetPen(wxPen(ChannelColour(k), 1));
    dc.DrawLines(256, points);
  }
}

// ---- Window ----------------------------------------------------------------------------------

CHistogramDlg::CHistogramDlg(wxWindow* parent) : TemplateDialog(IDD_HISTOGRAM, parent) {
  OnNotify(IDC_HISTOGRAM_CHANNEL, CBN_SELCHANGE, [this] {
    // The selection must be read into channel_ first, since UpdateDisplay works from that field.
    UpdateData(true);
    UpdateDisplay();
  });
}

void CHistogramDlg::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_CBIndex(dx, IDC_HISTOGRAM_CHANNEL, channel_);
}

bool CHistogramDlg::OnInitDialog() {
  CKMV2App& app = App();
  if (GetSize().x < kMinimumWidth) SetSize(kMinimumWidth, GetSize().y);
  SetIcons(winplat::LoadIconBundle(nullptr, {IDI_KMV2, nullptr}));
  wxRect frame = GetDlgItemRect(IDC_HISTOGRAM_FRAME);
  frame.width = kFrameWidth;
  if (wxWindow* f = GetDlgItem(IDC_HISTOGRAM_FRAME)) f->SetSize(frame);
  // Inset by 2 on each side: a frame 104 high gives a plot 100 high, and a very low frame still
  // gives 1.
  const wxRect place(frame.x + 2, frame.y + 2, kPlotWidth, std::max(frame.height - 4, 1));
  plot_ = new CHistogramPlotWnd(this, ControlParent(), IDC_HISTOGRAM_PLOT, place);
  ReplaceDlgItem(IDC_HISTOGRAM_PLOT, plot_);
  plot_->SetSize(place);
  channel_ = 0;
  // The level passed to ComputeHistogram until the pointer picks another.
  readoutLevel_ = 128;
  TemplateDialog::OnInitDialog();
  RefreshHistogram();
  // Comes after RefreshHistogram, whose UpdateDisplay sets the visibility of the two labels
  // itself.
  if (LiveViewfinderRunning()) {
    ShowDlgItem(IDC_HISTOGRAM_COUNT_LABEL, false);
    ShowDlgItem(IDC_HISTOGRAM_LEVEL_LABEL, false);
    ShowDlgItem(IDC_HISTOGRAM_PERCENTILE, false);
  }
  app.app.histogramWindowOpen = true;
  if (app.mainDlg) app.mainDlg->SetHistogramMenuState(true, true);
  KmvSettings& s = app.app.settings;
  // Both at zero counts as no saved place, and the window stays where it was created.
  if (s.HistDlgLeft != 0 || s.HistDlgTop != 0) {
    // The saved place, brought back onto the screen (a place saved off the screen or negative
    // would leave the window out of reach).
    const int display = wxDisplay::GetFromPoint(wxPoint(s.HistDlgLeft, s.HistDlgTop));
    const wxRect work = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    int left = 0, top = 0;
    PlaceOnScreen(s.HistDlgLeft, s.HistDlgTop, GetSize().x, GetSize().y, {work.x, work.y, work.width, work.height},
                  &left, &top);
    Move(left, top);
  }
  return true;
}

void CHistogramDlg::RefreshHistogram() {
  CKMV2App& app = App();
  // Without an image the earlier statistics and display are kept.
  if (!app.histogramImage) return;
  app.tools.ComputeHistogram(app.histogramImage, &statistics_, readoutLevel_);
  haveStatistics_ = true;
  UpdateDisplay();
}

void CHistogramDlg::UpdateDisplay() {
  CKMV2App& app = App();
  bool readout = false, enabled = true;
  // An image with a colour table counts as grey.
  const bool grey = app.histogramImage && app.histogramImage->biClrUsed != 0;
  if (app.enhanceDlg) {
    readout = true;
    // Grey images have only the luminosity to show, so the channel is forced to 0 and the list is
    // locked.
    if (grey) channel_ = 0, enabled = false;
  } else if (app.app.settings.ColorViewfinder == 0) {
    channel_ = 0, enabled = false;
  }
  // Writes the forced channel back to the list, which would otherwise still show the old choice.
  if (!enabled) UpdateData(false);
  EnableDlgItem(IDC_HISTOGRAM_CHANNEL, enabled);
  if (plot_) plot_->SetChannel(channel_);
  const bool single = channel_ < kCurves;
  for (int id : {IDC_HISTOGRAM_MEAN_LABEL, IDC_HISTOGRAM_STDDEV_LABEL, IDC_HISTOGRAM_MEDIAN_LABEL})
    ShowDlgItem(id, single);
  for (int id : {IDC_HISTOGRAM_LEVEL_LABEL, IDC_HISTOGRAM_COUNT_LABEL, IDC_HISTOGRAM_PERCENTILE_LABEL})
    ShowDlgItem(id, readout);
  // The readout belongs to the previous channel or image, so it is emptied until the pointer moves
  // over the plot again.
  for (int id : {IDC_HISTOGRAM_LEVEL, IDC_HISTOGRAM_COUNT, IDC_HISTOGRAM_PERCENTILE}) SetDlgItemText(id, "");
  // The check of single also keeps channel_ within the statistics arrays.
  if (single && haveStatistics_) {
    SetDlgItemText(IDC_HISTOGRAM_MEAN, kmv::FormatFixed(statistics_.mean[channel_], 2));
    SetDlgItemText(IDC_HISTOGRAM_STDDEV, kmv::FormatFixed(statistics_.standardDeviation[channel_], 2));
    SetDlgItemText(IDC_HISTOGRAM_MEDIAN, std::to_string(static_cast<unsigned>(statistics_.median[channel_])));
  } else {
    for (int id : {IDC_HISTOGRAM_MEAN, IDC_HISTOGRAM_STDDEV, IDC_HISTOGRAM_MEDIAN}) SetDlgItemText(id, "");
  }
}

void CHistogramDlg::ShowReadout(int x) {
  if (LiveViewfinderRunning() || channel_ >= kCurves || !haveStatistics_) return;
  // The plot can report positions past the last column: an x of 300 reads as level 255.
  const int level = std::clamp(x, 0, 255);
  // Kept for the next RefreshHistogram, which passes it on to ComputeHistogram.
  readoutLevel_ = level;
  const float percent = PercentAtOrBelow(statistics_.bins[channel_], statistics_.pixelCount, level);
  SetDlgItemText(IDC_HISTOGRAM_LEVEL, std::to_string(level));
  SetDlgItemText(IDC_HISTOGRAM_COUNT, std::to_string(static_cast<int>(statistics_.bins[channel_][level])));
  SetDlgItemText(IDC_HISTOGRAM_PERCENTILE, kmv::FormatFixed(percent, 2));
}

void CHistogramDlg::CloseWindow() {
  // A close request that arrives while the window is already going is ignored.
  if (IsDestroying()) return;
  DestroyWindow();
}

void CHistogramDlg::OnDestroy() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  // The position is read while the window still exists; OnInitDialog uses it for the next window.
  const wxPoint p = GetPosition();
  s.HistDlgLeft = static_cast<int16_t>(p.x);
  s.HistDlgTop = static_cast<int16_t>(p.y);
  if (app.mainDlg) app.mainDlg->SetHistogramMenuState(false, true);
  app.app.histogramWindowOpen = false;
  // Only its own registration is removed, so another registered window stays known.
  if (app.histogramDlg == this) app.histogramDlg = nullptr;
}
