// CPreviewWnd: the stacking tool's preview pane. It holds one 24-bit DIB made from a TIFF file at a
// reduced size that fits the window: a whole file, only the channel a file is chosen for, or the
// channels of several files added together.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <string>
#include <vector>

class CPreviewWnd : public wxWindow {
 public:
  CPreviewWnd(wxWindow* parent, int id, const wxRect& rect);

  // Loads path (empty: clears) with the channel mask (bit 0 red, bit 1 green, bit 2 blue); with
  // merge only the masked channels change. True when a DIB is shown afterwards (always for an
  // empty path).
  bool Load(const std::string& path, int mask, bool merge);
  // Width and height of the last loaded file.
  void GetSourceSize(int* width, int* height) const;
  // A new 24-bit bottom-up DIB of the file, reduced by a whole factor to fit maxWidth x
  // maxHeight, with the channels of the last Load's mask; empty when the file cannot be shown.
  std::vector<uint8_t> MakePreviewDib(const std::string& path, int maxWidth, int maxHeight);
  // Clears the masked channels of dib (no src), or copies them from src over the common part
  // (a narrower src cuts dib to its width first). False without a DIB.
  static bool MergeChannels(std::vector<uint8_t>& dib, int mask, const std::vector<uint8_t>* src);

  // Whether the DIB is drawn (the dialog's Preview check box).
  void SetShow(bool show);
  bool IsShowing() const { return show_; }
  const std::vector<uint8_t>& Dib() const { return dib_; }
  int ReductionFactor() const { return factor_; }

  // Drawn size of a DIB in a client area: the DIB's proportions, as wide as the window unless
  // that would be too high.
  static wxSize PaintSize(int dibWidth, int dibHeight, int clientWidth, int clientHeight);

 private:
  void OnPaint(wxPaintEvent& event);

  std::vector<uint8_t> dib_;  // empty: none
  bool show_ = true;
  uint8_t channelMask_[3] = {0xFF, 0xFF, 0xFF};  // red, green, blue
  int lastWidth_ = 0, lastHeight_ = 0, factor_ = 1;
};
