/*
 * Converts positions between a viewfinder's client pixels, whole percent of the picture and
 * preview pixels. The functions hold no state and can be called in any order. For a rotated
 * capture, positions are reflected by MirrorArea in percent and by MirrorRect in pixels.
 * Degenerate sizes are caught before they can become a divisor.
 */
#include "kmv2/viewfinder_geometry.h"

#include <algorithm>
#include <cstdint>

#include "kmv2/image_tools.h"

namespace {

// Round half down to the nearest integer: trunc(v) + 1 when the fraction is above one half.
int RoundHalfDown(float v) {
  // The cast truncates toward zero: 2.5 gives 2, 2.6 gives 3, and -0.7 gives 0.
  const int t = static_cast<int>(v);
  return v - static_cast<float>(t) > 0.5f ? t + 1 : t;
}

int MultipleOfFour(float v) {
  return 4 * RoundHalfDown(v / 4.0f);
}

int Trunc16(float v) {
  return static_cast<int16_t>(static_cast<int>(v));
}

}  // namespace

void MirrorRect(RECT* r, const RECT& q) {
  if (RectEmpty(q) || RectEmpty(*r)) return;
  // All edges are computed from the old r before it is overwritten. Opposite edges swap, which
  // keeps left below right: 10..30 in 0..100 becomes 70..90.
  const RECT m = {q.right + q.left - r->right, q.bottom + q.top - r->bottom, q.right + q.left - r->left,
                  q.bottom + q.top - r->top};
  *r = m;
}

CaptureArea MirrorArea(const CaptureArea& a) {
  return {100 - a.right, 100 - a.bottom, 100 - a.left, 100 - a.top};
}

bool ComputeZoomWindow(RECT z, const RECT& c, int pw, int ph, const CaptureArea& area, bool rotate, float scale,
                       PreviewWindow* window) {
  const int cw = RectWidth(c), ch = RectHeight(c);
  if (cw <= 0 || ch <= 0) return false;
  if (z.left < 0) {
    // Past the left or top edge the focus area is shifted and keeps its size; past the right or
    // bottom edge it is clipped.
    z.right -= z.left;
    z.left = 0;
  }
  if (z.top < 0) {
    z.bottom -= z.top;
    z.top = 0;
  }
  z.right = std::min(z.right, c.right);
  z.bottom = std::min(z.bottom, c.bottom);
  const CaptureArea a = rotate ? MirrorArea(area) : area;
  const float fw = static_cast<float>(pw), fh = static_cast<float>(ph);
  auto xAt = [&](LONG zx) {
    // With left 25 and scale 0.5, the middle of the client is 25 + 50 x 0.5 = 50 percent, column
    // 640 of 1280.
    return fw * 0.01f * (static_cast<float>(a.left) + static_cast<float>(zx) * 100.0f / static_cast<float>(cw) * scale);
  };
  auto yAt = [&](LONG zy) {
    return fh * 0.01f * (static_cast<float>(a.top) + static_cast<float>(zy) * 100.0f / static_cast<float>(ch) * scale);
  };
  float x1 = xAt(z.left), x2 = xAt(z.right), y1 = yAt(z.top), y2 = yAt(z.bottom);
  if (rotate) {
    const float nx1 = fw - x2, nx2 = fw - x1, ny1 = fh - y2, ny2 = fh - y1;
    x1 = nx1, x2 = nx2, y1 = ny1, y2 = ny2;
  }
  // A window reaching past the preview is moved back inside it, in both directions.
  if (x2 > fw) {
    x1 = fw - (x2 - x1);
    x2 = fw;
  }
  if (y2 > fh) {
    y1 = fh - (y2 - y1);
    y2 = fh;
  }
  // The edges are rounded and the size is their difference, so both are multiples of four: 10..50
  // gives 8..48, width 40.
  const int l = MultipleOfFour(x1), r = MultipleOfFour(x2), t = MultipleOfFour(y1), b = MultipleOfFour(y2);
  *window = {l, t, r - l, b - t};
  return true;
}

RECT FrameFromCaptureArea(const RECT& c, const CaptureArea& a, bool rotate) {
  const float w = static_cast<float>(RectWidth(c)), h = static_cast<float>(RectHeight(c));
  RECT r;
  r.top = c.top + Trunc16(h * static_cast<float>(a.top) * 0.01f);
  r.left = c.left + Trunc16(w * static_cast<float>(a.left) * 0.01f);
  // The size is truncated apart from the position, so it does not change as the frame moves.
  r.bottom = r.top + Trunc16(h * static_cast<float>(a.bottom - a.top) * 0.01f);
  r.right = r.left + Trunc16(w * static_cast<float>(a.right - a.left) * 0.01f);
  if (rotate) MirrorRect(&r, c);
  return r;
}

CaptureArea CaptureAreaFromFrame(const RECT& frame, const RECT& c, float scale, bool rotate) {
  const int w = std::max(1, RectWidth(c)), h = std::max(1, RectHeight(c));
  CaptureArea a;
  a.top = CImageTools::RoundToInt(static_cast<float>(frame.top - c.top) * 100.0f / static_cast<float>(h));
  a.left = CImageTools::RoundToInt(static_cast<float>(frame.left - c.left) * 100.0f / static_cast<float>(w));
  // k is the negated size in percent: scale 0.75 gives -75, so left 10 gives right 85.
  const int k = static_cast<int>(-scale * 100.0f);
  a.right = a.left - k;
  a.bottom = a.top - k;
  return rotate ? MirrorArea(a) : a;
}

RECT FitToAspect(const RECT& area, int pw, int ph) {
  RECT r = area;
  const int w = RectWidth(area), h = RectHeight(area);
  if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return r;
  // The direction with less room decides: 800 x 800 for a 1280 x 1024 preview keeps the width and
  // gets height 640.
  if (static_cast<double>(h) / ph > static_cast<double>(w) / pw)
    r.bottom = r.top + static_cast<int>(static_cast<double>(w) * ph / pw);
  else
    r.right = r.left + static_cast<int>(static_cast<double>(h) * pw / ph);
  return r;
}

RECT ScaleFocusArea(const RECT& area, int oldWidth, int oldHeight, int newWidth, int newHeight) {
  RECT r = area;
  if (oldWidth > 0) r.left = static_cast<int>(static_cast<float>(newWidth) / static_cast<float>(oldWidth) * area.left);
  if (oldHeight > 0) r.top = static_cast<int>(static_cast<float>(newHeight) / static_cast<float>(oldHeight) * area.top);
  r.right = r.left + newWidth / 7;
  r.bottom = r.top + newHeight / 7;
  return r;
}

bool PreviewTimedOut(DWORD now, DWORD start, int timeoutSeconds) {
  // Unsigned subtraction survives the wrap: start 0xFFFFFF00 and now 500 give 756 ms.
  return static_cast<DWORD>(now - start) >= static_cast<DWORD>(timeoutSeconds) * 1000u;
}
