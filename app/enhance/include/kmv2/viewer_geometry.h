// Arithmetic of the windows that show the Enhance window's image: the zoom viewer's steps, fit,
// scroll limits and zoom clicks; the histogram plot's bar heights and read-out; the place of the
// Histogram window on the screen; the page geometry of a printed image.
#pragma once

#include <cstdint>

// ---- Zoom viewer ----
inline constexpr int kZoomStepMin = -3;
inline constexpr int kZoomStepMax = 3;

// -3 .. 3 -> 0.25, 0.5, 0.75, 1, 2, 3, 4; any other step 1.
float ZoomStepFactor(int step);
// The step of a factor (after fitting): below 0.5 -3, below 0.75 -2, below 1 -1, below 2 0,
// below 3 1, below 4 2, else 3.
int ZoomStepFromFactor(float factor);

struct ViewSize {
  int width = 0, height = 0;
};
// The image fitted into the client (the viewer's canvas, toolbar and status bar not included),
// keeping its proportions. False (nothing computed) for an image or a client without area.
bool FitDisplaySize(int clientWidth, int clientHeight, int imageWidth, int imageHeight, ViewSize* display);
// The largest scroll position: display less client, never below 0.
int ScrollMaximum(int displaySize, int clientSize);
// A scroll request (SB_ code, thumb position) from position: lines 5 pixels, pages 20 (horizontal)
// or 10 (vertical), SB_THUMBPOSITION the thumb; other codes keep the position. Kept to 0..maximum.
int ScrollRequest(bool horizontal, int code, int thumb, int position, int maximum);
// A zoom click at a client point: the position that brings the clicked point of the old display
// to the middle of the client at the new factor, never below 0. -1 for an old factor of 0 (nothing
// is computed).
int ZoomClickPosition(float newFactor, float oldFactor, int point, int position, int clientSize);

// ---- Histogram plot ----
// Tops of the 256 bars of bins in a plot height pixels high: bars taller than 3 % of all pixels
// are cut, the others scaled to the cut (at least one pixel of count). False when every bin is 0
// (nothing is drawn).
bool HistogramBarTops(const unsigned int bins[256], unsigned int pixelCount, int height, int16_t tops[256]);
// Percentage (0..100) of the pixels at or below level; 0 without pixels.
float PercentAtOrBelow(const unsigned int bins[256], unsigned int pixelCount, int level);

// The Histogram window's saved position (16-bit settings) as a place on a screen area: a
// position saved as negative is taken as such, and a window that would lie outside the area
// (partly or wholly) comes back inside it.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};
void PlaceOnScreen(int savedLeft, int savedTop, int windowWidth, int windowHeight, const ScreenArea& area, int* left,
                   int* top);

// ---- Printing ----
struct PrintTarget {
  int width = 0, height = 0;
};
// The size of an image of width x height printed on one page (device pixels horzRes x vertRes over
// horzSize x vertSize millimetres): the page width at the image's proportions, or the page height
// for images taller than the page allows; pixels taller than wide shorten it. The pixel shape is
// taken from the real pixels per millimetre. False for an image or a page without size.
bool PrintDibTarget(int horzRes, int vertRes, int horzSize, int vertSize, int imageWidth, int imageHeight,
                    PrintTarget* target);
