/*
 * Turns sizes, positions and pixel counts into what a zoom view, its scroll bars, a histogram
 * plot, a window placement and a printed page need. Every function works only on its arguments and
 * keeps no state. The caller carries results onward: the limit from ScrollMaximum goes into
 * ScrollRequest, and a fitted factor goes through ZoomStepFromFactor to rejoin the fixed steps.
 */
#include "kmv2/viewer_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Scroll codes of the scroll bars.
constexpr int kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4;

}  // namespace

float ZoomStepFactor(int step) {
  switch (step) {
    case -3:
      return 0.25f;
    case -2:
      return 0.5f;
    case -1:
      return 0.75f;
    case 1:
      return 2.0f;
    case 2:
      return 3.0f;
    case 3:
      return 4.0f;
    default:
      return 1.0f;
  }
}

// The first limit above the factor decides, so a fitted factor takes the step below it: 1.7 gives
// 0, which ZoomStepFactor turns back into 1.
int ZoomStepFromFactor(float f) {
  if (f < 0.5f) return -3;
  if (f < 0.75f) return -2;
  if (f < 1.0f) return -1;
  if (f < 2.0f) return 0;
  if (f < 3.0f) return 1;
  if (f < 4.0f) return 2;
  return 3;
}

bool FitDisplaySize(int cx, int cy, int iw, int ih, ViewSize* display) {
  if (iw <= 0 || ih <= 0 || cx <= 0 || cy <= 0) return false;
  // Width the image would need at full client height, multiplied in 64 bits against overflow. An
  // 800 x 600 client and a 1600 x 1000 image give 960, too wide, so the width becomes 800 and the
  // height 500.
  const long long fitWidth = static_cast<long long>(cy) * iw / ih;
  if (fitWidth < cx) {
    display->height = cy;
    display->width = static_cast<int>(fitWidth);
  } else {
    display->width = cx;
    display->height = static_cast<int>(static_cast<long long>(cx) * ih / iw);
  }
  return true;
}

int ScrollMaximum(int displaySize, int clientSize) {
  return std::max(0, displaySize - clientSize);
}

int ScrollRequest(bool horizontal, int code, int thumb, int position, int maximum) {
  int p = position;
  switch (code) {
    case kLineUp:
      p -= 5;
      break;
    case kLineDown:
      p += 5;
      break;
    case kPageUp:
      p -= horizontal ? 20 : 10;
      break;
    case kPageDown:
      p += horizontal ? 20 : 10;
      break;
    case kThumbPosition:
      p = thumb;
      break;
    default:
      break;
  }
  // The clamp also runs for ignored codes, so a position left beyond a shrunken maximum is pulled
  // back. The inner max keeps the bounds in the order std::clamp requires.
  return std::clamp(p, 0, std::max(maximum, 0));
}

int ZoomClickPosition(float newFactor, float oldFactor, int point, int position, int clientSize) {
  if (!(oldFactor > 0)) return -1;
  // Point 100 at position 50, going from factor 1 to 2 in a client of 400, gives 300 - 200 = 100.
  // No upper limit is applied here.
  const int p = static_cast<int>(newFactor * static_cast<float>(point + position) / oldFactor) - clientSize / 2;
  return std::max(p, 0);
}

bool HistogramBarTops(const unsigned int bins[256], unsigned int pixelCount, int height, int16_t tops[256]) {
  unsigned int m = *std::max_element(bins, bins + 256);
  if (m == 0) return false;
  // Bars above 3 % of all pixels are cut; with fewer than 34 pixels the cut is one pixel.
  if (m > 0.03 * pixelCount) m = std::max(1u, static_cast<unsigned int>(0.03 * pixelCount));
  for (int i = 0; i < 256; ++i) {
    const unsigned long long b = bins[i];
    // Tops count downward from the plot's top edge, so 0 is a full bar. With 1000 pixels the cut
    // is 30, and a bin of 15 in a height of 100 gets 50.
    long long y = b < m ? height - static_cast<long long>(b * static_cast<unsigned long long>(height) / m) : 0;
    // An empty bin would land on height itself, one row below the plot.
    y = std::min<long long>(y, height - 1);
    tops[i] = static_cast<int16_t>(y);
  }
  return true;
}

float PercentAtOrBelow(const unsigned int bins[256], unsigned int pixelCount, int level) {
  if (pixelCount == 0 || level < 0) return 0;
  unsigned long long sum = 0;
  for (int i = 0; i <= std::min(level, 255); ++i) sum += bins[i];
  return static_cast<float>(100.0 * static_cast<double>(sum) / pixelCount);
}

// A saved 65526 is read as -10. A window larger than the area ends up at the area's left or top
// edge, because the upper bound never falls below the origin.
void PlaceOnScreen(int savedLeft, int savedTop, int windowWidth, int windowHeight, const ScreenArea& area, int* left,
                   int* top) {
  // The settings hold 16 bits: a window left of or above the screen's origin was saved negative.
  const int x = static_cast<int16_t>(static_cast<uint16_t>(savedLeft));
  const int y = static_cast<int16_t>(static_cast<uint16_t>(savedTop));
  *left = std::clamp(x, area.x, std::max(area.x, area.x + area.width - windowWidth));
  *top = std::clamp(y, area.y, std::max(area.y, area.y + area.height - windowHeight));
}

bool PrintDibTarget(int horzRes, int vertRes, int horzSize, int vertSize, int imageWidth, int imageHeight,
                    PrintTarget* target) {
  if (horzRes <= 0 || vertRes <= 0 || imageWidth <= 0 || imageHeight <= 0) return false;
  const double w = imageWidth, h = imageHeight;
  // Height in device pixels when the image fills the page width. On a 2000 x 3000 page, a 1000 x
  // 500 image gives 1000 and fits; a 1000 x 2000 image gives 4000, so the page height decides and
  // the width becomes 1500.
  const int h1 = static_cast<int>(horzRes / (w / h));
  if (h1 <= vertRes) {
    target->width = horzRes;
    target->height = h1;
  } else {
    target->width = static_cast<int>(vertRes / (h / w));
    target->height = vertRes;
  }
  // The shape of a device pixel from the real pixels per millimetre (a device with less than one
  // pixel per millimetre has none as an integer).
  if (horzSize > 0 && vertSize > 0) {
    const double r = (static_cast<double>(horzRes) / horzSize) / (static_cast<double>(vertRes) / vertSize);
    if (r > 1.1) target->height = static_cast<int>(h1 / r);
    if (r < 0.09) target->width = static_cast<int>(target->width * r);
  }
  // Truncation can bring a side of a very narrow image to 0; target has been written even when
  // this returns false.
  return target->width > 0 && target->height > 0;
}
