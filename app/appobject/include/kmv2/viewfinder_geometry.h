// The viewfinders' and the main window's arithmetic: the zoom window sent to the camera, the
// capture-area frame and its percentages, mirroring for rotated captures, the viewfinder's place
// in the tab area, the focus area kept across a size change, and the preview's timeout.
#pragma once

#include "winplat/types.h"

inline int RectWidth(const RECT& r) {
  return r.right - r.left;
}
inline int RectHeight(const RECT& r) {
  return r.bottom - r.top;
}
inline bool RectEmpty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

// Point reflection of r inside the reference q: nothing when q is empty, r stays when it is
// empty; else (q.right + q.left - r.right, q.bottom + q.top - r.bottom, q.right + q.left - r.left,
// q.bottom + q.top - r.top).
void MirrorRect(RECT* r, const RECT& q);

// The capture area in percent of the picture (left, top, right, bottom).
struct CaptureArea {
  int left, top, right, bottom;
};
// The area mirrored within 0..100 (a rotated capture).
CaptureArea MirrorArea(const CaptureArea& a);

// The part of the preview the camera sends while the viewfinder zooms into a focus area (client
// coordinates of the viewfinder): left, top, width and height in preview pixels, multiples of four.
struct PreviewWindow {
  int left, top, width, height;
};
// previewWidth x previewHeight: the model's preview; area: the capture area (mirrored with rotate);
// scale: the capture area's size as a fraction of the sensor. The window stays inside the preview
// in both directions. False (nothing computed) for a client of zero width or height.
bool ComputeZoomWindow(RECT focus, const RECT& client, int previewWidth, int previewHeight, const CaptureArea& area,
                       bool rotate, float scale, PreviewWindow* window);

// The capture-area frame in the frame viewfinder's picture rectangle c (the client less its
// border), mirrored in c with rotate.
RECT FrameFromCaptureArea(const RECT& c, const CaptureArea& area, bool rotate);
// The percentages of a frame placed in c: its top left corner rounded to whole percent, its size
// the capture-area scale; mirrored within 0..100 with rotate.
CaptureArea CaptureAreaFromFrame(const RECT& frame, const RECT& c, float scale, bool rotate);

// The largest rectangle of the preview's aspect ratio in area, anchored at its top left corner.
RECT FitToAspect(const RECT& area, int previewWidth, int previewHeight);

// The focus area after the viewfinder changed size: its corner scaled, its size a seventh of the
// new size in each direction.
RECT ScaleFocusArea(const RECT& area, int oldWidth, int oldHeight, int newWidth, int newHeight);

// Whether a preview started at `start` (GetTickCount) has run for timeoutSeconds by `now`; the
// difference is taken in the tick count's own 32 bits, so a wrap neither ends nor prolongs it.
bool PreviewTimedOut(DWORD now, DWORD start, int timeoutSeconds);
