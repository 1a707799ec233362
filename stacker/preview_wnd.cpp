/*
 * Turns a TIFF file into a reduced 24-bit DIB held in memory and paints it scaled to the window.
 * Load translates the mask into channelMask_, has MakePreviewDib read the file, then either
 * replaces dib_ or lets MergeChannels copy the masked channels into it. MakePreviewDib reads
 * channelMask_, so the mask has to be set before it runs. OnPaint works from dib_ alone and never
 * goes back to the file.
 */
#include "preview_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "composite_builder.h"
#include "tiff_reader.h"
#include "winplat/types.h"
#include "winplat_wx/dib_image.h"

namespace {

constexpr size_t kHeader = sizeof(BITMAPINFOHEADER);

// Copies the header out, because a byte vector is no BITMAPINFOHEADER object to point into. The
// caller makes sure that dib holds at least kHeader bytes.
BITMAPINFOHEADER HeaderOf(const std::vector<uint8_t>& dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  return h;
}

// DIB rows are padded to a multiple of four bytes: a width of 10 gives 30 bytes, rounded up to 32.
size_t Stride(int width) {
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

}  // namespace

// The drawn size depends on the whole client area, so a resize must repaint everything and not
// just the uncovered strip.
CPreviewWnd::CPreviewWnd(wxWindow* parent, int id, const wxRect& rect)
    : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  Bind(wxEVT_PAINT, &CPreviewWnd::OnPaint, this);
}

void CPreviewWnd::SetShow(bool show) {
  show_ = show;
  Refresh();
}

void CPreviewWnd::GetSourceSize(int* width, int* height) const {
  *width = lastWidth_;
  *height = lastHeight_;
}

bool CPreviewWnd::Load(const std::string& path, int mask, bool merge) {
  // Requested up front so that the early returns below are followed by a repaint too.
  Refresh();
  if (path.empty()) {
    if (merge)
      MergeChannels(dib_, mask, nullptr);
    else
      dib_.clear();
    return true;
  }
  // One mask bit becomes one byte to AND with: mask 2 gives 0, 0xFF, 0 and keeps green only.
  for (int c = 0; c < 3; ++c) channelMask_[c] = (mask & (1 << c)) ? 0xFF : 0;
  std::vector<uint8_t> made;
  {
    wxBusyCursor wait;
    const wxSize client = GetClientSize();
    made = MakePreviewDib(path, client.x - 4, client.y - 4);
  }
  if (made.empty()) {
    // A failed merge leaves the channels gathered so far; a failed plain load leaves nothing.
    if (!merge) dib_.clear();
    return false;
  }
  // The first file of a merge becomes the DIB itself. Its unmasked channels are already zero,
  // ready for later files to fill.
  if (dib_.empty() || !merge)
    dib_ = std::move(made);
  else
    MergeChannels(dib_, mask, &made);
  Refresh();
  return !dib_.empty();
}

// Leaves dib_ alone but does change the source size and factor_. Every failure, even one halfway
// through the rows, gives an empty vector.
std::vector<uint8_t> CPreviewWnd::MakePreviewDib(const std::string& path, int maxWidth, int maxHeight) {
  CTiffReader reader;
  if (reader.Open(path.c_str()) != 0) return {};
  const TiffImageInfo& info = *reader.GetInfo();
  if (!IsAcceptedSource(info)) return {};
  uint32_t factor = 1;
  // The division truncates, so the result can stay somewhat wider than maxWidth: 1000 over 300
  // gives factor 3 and 333 columns. PaintSize settles the final size. A limit of zero or less is
  // ignored.
  if (maxWidth > 0) factor = std::max(factor, info.width / static_cast<uint32_t>(maxWidth));
  if (maxHeight > 0) factor = std::max(factor, info.height / static_cast<uint32_t>(maxHeight));
  lastWidth_ = static_cast<int>(info.width);
  lastHeight_ = static_cast<int>(info.height);
  factor_ = static_cast<int>(factor);
  const uint32_t width = info.width / factor, height = info.height / factor;
  // Applies after the reduction: a 2000x50 file at factor 10 becomes 200x5 and is refused.
  if (width < 10 || height < 10) return {};
  if (width > 0x7FFF || height > 0x7FFF) return {};  // never the case for a window-sized preview

  const size_t stride = Stride(static_cast<int>(width));
  std::vector<uint8_t> dib;
  std::vector<uint8_t> row;
  try {
    dib.assign(kHeader + stride * height, 0);
    row.resize(reader.RowBytes());
  } catch (const std::bad_alloc&) {
    return {};
  }
  BITMAPINFOHEADER h{};
  h.biSize = kHeader;
  h.biWidth = static_cast<LONG>(width);
  h.biHeight = static_cast<LONG>(height);
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  std::memcpy(dib.data(), &h, sizeof h);

  const unsigned bpp = info.bytesPerPixel;
  const uint8_t mr = channelMask_[0], mg = channelMask_[1], mb = channelMask_[2];
  // The product is formed in 64 bits for the test; once below info.height, it also fits the 32-bit
  // row number passed on.
  for (uint32_t i = 0; i < height && uint64_t{i} * factor < info.height; ++i) {
    // Set anew for each row, since ReadRowsAt overwrites it with the rows delivered.
    uint32_t one = 1;
    if (reader.ReadRowsAt(row.data(), i * factor, &one) != 0) return {};
    uint8_t* out = dib.data() + kHeader + (height - 1 - i) * stride;  // top of the picture first
    for (uint32_t j = 0; j < width; ++j, out += 3) {
      // Takes every factor-th pixel of every factor-th row, without averaging.
      const uint8_t* p = row.data() + size_t{j} * factor * bpp;
      uint8_t r = 0, g = 0, b = 0;
      switch (bpp) {
        case 3:
          r = p[0], g = p[1], b = p[2];
          break;
        case 1:
          r = g = b = p[0];
          break;
        case 6:  // high bytes of host-order 16-bit samples
          r = p[1], g = p[3], b = p[5];
          break;
        case 2:
          r = g = b = p[1];
          break;
        default:
          break;
      }
      out[0] = b & mb;
      out[1] = g & mg;
      out[2] = r & mr;
    }
  }
  return dib;
}

// Rows are matched from the bottom, as both DIBs are bottom-up. Where src is shorter but not
// narrower, the rows of dib above it keep all their channels.
bool CPreviewWnd::MergeChannels(std::vector<uint8_t>& dib, int mask, const std::vector<uint8_t>* src) {
  if (dib.size() < kHeader) return false;
  BITMAPINFOHEADER d = HeaderOf(dib);
  // B, G, R bytes of a pixel: bit 0 red is byte 2.
  const bool ch[3] = {(mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0};
  if (!src || src->size() < kHeader) {
    if (src) return true;
    for (int y = 0; y < d.biHeight; ++y) {
      uint8_t* p = dib.data() + kHeader + y * Stride(d.biWidth);
      for (int x = 0; x < d.biWidth; ++x, p += 3)
        for (int k = 0; k < 3; ++k)
          if (ch[k]) p[k] = 0;
    }
    return true;
  }
  const BITMAPINFOHEADER s = HeaderOf(*src);
  const int height = std::min(d.biHeight, s.biHeight), width = std::min(d.biWidth, s.biWidth);
  if (s.biWidth < d.biWidth) {
    // Cut in place to the narrower width: rows re-packed with the new stride.
    const size_t oldStride = Stride(d.biWidth), newStride = Stride(width);
    // Going upwards is what keeps this intact: the new stride is no larger than the old, so a row
    // never lands on one still to be moved. From width 100 to 50 the strides are 300 and 152, and
    // row 1 moves from 300 to 152. Neighbouring ranges can overlap, hence memmove.
    for (int y = 0; y < height; ++y)
      std::memmove(dib.data() + kHeader + y * newStride, dib.data() + kHeader + y * oldStride, size_t(width) * 3);
    // The loop below takes its stride from d, so d has to follow the cut as well as the stored
    // header.
    d.biWidth = width;
    d.biHeight = height;
    std::memcpy(dib.data(), &d, sizeof d);
    dib.resize(kHeader + newStride * height);
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* p = dib.data() + kHeader + y * Stride(d.biWidth);
    const uint8_t* q = src->data() + kHeader + y * Stride(s.biWidth);
    for (int x = 0; x < width; ++x, p += 3, q += 3)
      for (int k = 0; k < 3; ++k)
        if (ch[k]) p[k] = q[k];
  }
  return true;
}

// A 200x100 DIB in a 100x100 window gives scale 2 and 100x50. A 100x200 one would be 200 high at
// full width, so the height decides instead and gives 50x100.
wxSize CPreviewWnd::PaintSize(int dibWidth, int dibHeight, int clientWidth, int clientHeight) {
  // In floating point: a DIB narrower than the window scales up instead of dividing by zero.
  if (dibWidth <= 0 || dibHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return wxSize(0, 0);
  double s = static_cast<double>(dibWidth) / clientWidth;
  const int h = static_cast<int>(dibHeight / s);
  if (h > clientHeight) {
    s = static_cast<double>(dibHeight) / clientHeight;
    return wxSize(static_cast<int>(dibWidth / s), clientHeight);
  }
  return wxSize(clientWidth, h);
}

void CPreviewWnd::OnPaint(wxPaintEvent&) {
  // Created before the early returns: wxWidgets requires a paint handler to make its wxPaintDC
  // even when it draws nothing.
  wxPaintDC dc(this);
  if (dib_.empty() || !show_) return;
  const BITMAPINFOHEADER h = HeaderOf(dib_);
  const wxSize client = GetClientSize();
  const wxSize drawn = PaintSize(h.biWidth, h.biHeight, client.x, client.y);
  if (drawn.x < 2 || drawn.y < 2) return;
  wxImage image;
  if (winplat::DibToImage(dib_.data(), dib_.size(), &image) != 0) return;
  // One pixel short each way, which leaves the last column and row to the light frame lines; the
  // test for 2 above keeps both sizes at least 1.
  dc.DrawBitmap(wxBitmap(image.Scale(drawn.x - 1, drawn.y - 1, wxIMAGE_QUALITY_NEAREST)), 0, 0);
  // One-pixel sunken frame on the drawn rectangle.
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
  dc.DrawLine(0, 0, drawn.x, 0);
  dc.DrawLine(0, 0, 0, drawn.y);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(drawn.x - 1, 0, drawn.x - 1, drawn.y);
  dc.DrawLine(0, drawn.y - 1, drawn.x, drawn.y - 1);
}
