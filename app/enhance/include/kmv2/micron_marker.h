// The micron marker and the label of an image, without the drawing: the bar's calibrated length
// and its text, the box they are drawn in at the image's bottom-right corner, and the merge of
// the drawn box into the image's own samples (black parts of the box darken the image to three
// quarters, white text and bar replace it).
#pragma once

#include <cstdint>
#include <string>

#include "kmv2/image_buffer.h"

// What the bar's scale depends on besides the calibration: the camera's full and half image
// widths (RXT_GetMaxImageWidth modes 1 and 0) and the capture area's share of the frame width
// ((VFROIRight - VFROILeft) / 100).
struct MarkerGeometry {
  int fullWidth = 0;
  int halfWidth = 0;
  float captureShare = 1.0f;
};

// The bar for a calibration of pixelsPerUnit (pixels of a half-width image per unit) on an image
// imageWidth wide: *length the bar in pixels (about a quarter of the image, rounded to a
// round number of units) and *text its value and unit ("50 micron", "0.5 mm", "0.01 mm").
// *length stays 0 (no bar) for a calibration that is not a finite number above 0, a geometry
// without widths or capture area, or a scale that cannot be chosen.
void ChooseMarkerScale(float pixelsPerUnit, const std::string& unit, int imageWidth, const MarkerGeometry& geometry,
                       uint16_t* length, std::string* text);

// Size of the box and pen for an image width: box height (12 at least, then a tenth of the image
// width at most) and the bar's pen width (2 at least on images wider than 400 pixels).
int MarkerBoxHeight(int imageWidth, int fullWidth);
int MarkerPenWidth(int imageWidth, int fullWidth);

// The box's layout from the widths of the texts in the box's font.
struct MarkerLayoutInput {
  int imageWidth = 0;
  int barLength = 0;      // 0: no bar
  int scaleTextWidth = 0;
  int scaleTextChars = 0;
  int labelWidth = 0;     // 0 with labelChars 0: no label
  int labelChars = 0;
};
struct MarkerLayout {
  int boxWidth = 0;
  int barX = 0;          // where the bar starts (with a bar)
  int scaleTextX = 0;    // where the scale text starts (with a bar)
  int labelChars = 0;    // characters of the label that are drawn (a long label is cut)
  int charWidth = 0;     // the average character width the layout used
};
MarkerLayout LayOutMarker(const MarkerLayoutInput& in);

// Rows of the bar (a strip of the pen's width centred in the box): [top, bottom).
void MarkerBarRows(int boxHeight, int penWidth, int* top, int* bottom);

// Corners of the image an overlay is merged into.
enum OverlayPosition { kOverlayTopLeft = 0, kOverlayTopRight = 1, kOverlayBottomLeft = 2, kOverlayBottomRight = 3 };

// An overlay read back in the image's sample layout: bitCount 24 (B, G, R bytes) for 24- and
// 48-bit images, 8 (one grey byte) for 8- and 16-bit ones; rows bottom-up, each starting at a
// multiple of 4 bytes.
struct OverlayPixels {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  const uint8_t* pixels = nullptr;
};

// Merges into 8-bit (with colour table) and 24-bit images, whose rows are bottom-up. A box larger
// than the image is cut to it. Each overlay byte o: o < 2 -> image = (3 image + 3 o) / 4, else o.
void MergeOverlay8(CameraImage* image, int position, const OverlayPixels& overlay);
// Merges into 16-bit grey and 48-bit images, whose rows hold the top row first; the overlay's top
// row goes to the block's top row. Each overlay byte o and sample s: o < 2 ->
// s = (3 s + 768 o) / 4, else 256 o. A box larger than the image is cut to it.
void MergeOverlay16(CameraImage* image, int position, const OverlayPixels& overlay);
