#include "kmv2/micron_marker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kmv/numbers.h"

namespace {

double Frac(double x) {
  return x - std::trunc(x);
}

// "%.<decimals>f <unit>", or "%d <unit>" for decimals below 0.
std::string ScaleText(double value, int decimals, const std::string& unit) {
  std::string number;
  if (decimals < 0)
    number = std::to_string(static_cast<long long>(value));
  else
    number = kmv::FormatFixed(value, decimals);
  return number + " " + unit;
}

// Rows of 8- and 24-bit images and of overlays start at multiples of 4 bytes.
size_t PaddedRow(size_t bytes) {
  return (bytes + 3) / 4 * 4;
}

// The part of an overlay that falls into an image when the overlay is anchored at a corner: parts
// beyond the image's edges are left out.
struct Block {
  size_t rows = 0, columns = 0;  // of the overlay that fall into the image
  size_t imageColumn = 0;        // first image column, in pixels
  size_t overlayColumn = 0;      // first overlay column that falls into the image
  bool bottom = false;           // anchored at the image's bottom edge
};

Block Clip(const OverlayPixels& overlay, int position, size_t width, size_t height) {
  Block b;
  const size_t w = static_cast<size_t>(std::max(overlay.width, 0)), h = static_cast<size_t>(std::max(overlay.height, 0));
  b.rows = std::min(h, height);
  b.columns = std::min(w, width);
  const bool right = position == kOverlayTopRight || position == kOverlayBottomRight;
  b.imageColumn = right ? width - b.columns : 0;
  b.overlayColumn = right ? w - b.columns : 0;
  b.bottom = position == kOverlayBottomLeft || position == kOverlayBottomRight;
  return b;
}

}  // namespace

void ChooseMarkerScale(float pixelsPerUnit, const std::string& unit, int imageWidth, const MarkerGeometry& geometry,
                       uint16_t* length, std::string* text) {
  const float p = pixelsPerUnit, share = geometry.captureShare;
  if (!std::isfinite(p) || !(p > 0) || !std::isfinite(share) || !(share > 0)) return;
  if (geometry.halfWidth <= 0 || geometry.fullWidth <= 0 || imageWidth <= 0) return;
  // Pixels per unit in this image: the calibration counts pixels of a half-width image of the
  // whole frame.
  const float r = static_cast<float>(imageWidth) / static_cast<float>(geometry.halfWidth);
  const float v = r * p / share;
  if (!std::isfinite(v) || !(v > 0)) return;
  // The bar is about a quarter of the image (c pixels); g and l are the lengths in units of a bar
  // of c/4 and of c pixels.
  const long c = static_cast<long>(static_cast<float>(geometry.fullWidth / 8) * r) % 65536;
  const long c4 = c / 4;
  const double g = static_cast<float>(c4) / v;
  const double l = static_cast<float>(c) / v;
  auto T = [](double x) { return std::trunc(x); };

  double value;
  int decimals = -1;
  if (T(l * 0.02) != T(g * 0.02)) {
    value = 50 * T(l * 0.02);
  } else if (T(l * 0.1) != T(g * 0.1)) {
    value = 10 * T(l * 0.1);
  } else if (T(l * 0.2) != T(g * 0.2)) {
    value = 5 * T(l * 0.2);
  } else if (T(g) != T(l)) {
    value = T(l);
  } else if (Frac(g) < 0.5 && Frac(l) > 0.5) {
    value = T(g) + 0.5;
    decimals = 1;
  } else if (Frac(g) == g && Frac(l) == l) {
    // Below one unit: the largest of 0.1, 0.01, ... whose bar fits c pixels. The bar is compared
    // at its whole length (a bar of more than 65535 pixels never passes for a short one).
    value = 0.1;
    while (T(value * v) > static_cast<double>(c)) value *= 0.1;
    int n = 0;
    for (double x = value; T(x) == 0 && n < 6; x *= 10) ++n;
    decimals = n;
  } else {
    return;
  }
  *length = static_cast<uint16_t>(static_cast<long>(value * v));
  *text = ScaleText(value, decimals, unit);
}

int MarkerBoxHeight(int imageWidth, int fullWidth) {
  const float x = fullWidth > 0 ? static_cast<float>(imageWidth) / static_cast<float>(fullWidth) : 0.0f;
  int height = std::max(static_cast<int>(x * 80.0f), 12);
  return std::min(height, imageWidth / 10);
}

int MarkerPenWidth(int imageWidth, int fullWidth) {
  const float x = fullWidth > 0 ? static_cast<float>(imageWidth) / static_cast<float>(fullWidth) : 0.0f;
  int pen = std::max(static_cast<int>(2.0f * x), 1);
  if (imageWidth > 400 && pen == 1) pen = 2;
  return pen;
}

MarkerLayout LayOutMarker(const MarkerLayoutInput& in) {
  MarkerLayout out;
  const int w = in.imageWidth, length = in.barLength, sw = in.scaleTextWidth;
  const bool label = in.labelChars > 0;
  out.labelChars = std::max(in.labelChars, 0);
  if (length > 0) {
    if (label) {
      const int cw = in.labelWidth / in.labelChars;
      out.charWidth = cw;
      const int t = 3 * cw + sw + length;
      if (in.labelWidth > w - t) {
        out.boxWidth = w;
        out.labelChars = cw > 0 ? (w - t) / cw - 2 : 0;
        out.barX = w - 3 * cw - sw - length;
      } else if (t + in.labelWidth + 2 * cw < w) {
        out.boxWidth = t + in.labelWidth + 2 * cw;
        out.barX = in.labelWidth + 2 * cw;
      } else {
        out.labelChars -= 2;
        out.boxWidth = w;
        out.barX = w - 3 * cw - sw - length;
      }
    } else {
      const int cw = in.scaleTextChars > 0 ? sw / in.scaleTextChars : 0;
      out.charWidth = cw;
      out.barX = 2 * cw;
      out.boxWidth = 5 * cw + sw + length;
    }
    out.scaleTextX = out.barX + length + 2 * out.charWidth;
  } else if (label) {
    out.charWidth = in.labelWidth / in.labelChars;
    out.boxWidth = in.labelWidth + 2 * out.charWidth;
  }
  out.labelChars = std::clamp(out.labelChars, 0, std::max(in.labelChars, 0));
  out.boxWidth = std::clamp(out.boxWidth, 0, std::max(w, 0));
  return out;
}

void MarkerBarRows(int boxHeight, int penWidth, int* top, int* bottom) {
  const int odd = penWidth % 2;
  *top = std::max(boxHeight / 2 - penWidth / 2 - odd, 0);
  *bottom = std::min(boxHeight / 2 + penWidth / 2, boxHeight);
}

void MergeOverlay8(CameraImage* image, int position, const OverlayPixels& overlay) {
  if (!image || !overlay.pixels || (image->biBitCount != 8 && image->biBitCount != 24)) return;
  const size_t width = RXT_DibWidth(image), height = RXT_DibRows(image);
  const size_t pixelBytes = image->biBitCount / 8;
  if (static_cast<size_t>(overlay.bitCount / 8) != pixelBytes) return;
  const Block b = Clip(overlay, position, width, height);
  // The pixels follow the colour table (a full table for an 8-bit image that names none).
  uint8_t* pixels = reinterpret_cast<uint8_t*>(image) + image->biSize + 4 * DibColours(image);
  const size_t stride = RXT_DibStride(image);
  const size_t overlayStride = PaddedRow(pixelBytes * static_cast<size_t>(overlay.width));
  // Image and overlay rows both count from the bottom.
  const size_t imageRow = b.bottom ? 0 : height - b.rows;
  const size_t overlayRow = b.bottom ? 0 : static_cast<size_t>(overlay.height) - b.rows;
  for (size_t i = 0; i < b.rows; ++i) {
    uint8_t* row = pixels + (imageRow + i) * stride + b.imageColumn * pixelBytes;
    const uint8_t* o = overlay.pixels + (overlayRow + i) * overlayStride + b.overlayColumn * pixelBytes;
    for (size_t k = 0; k < b.columns * pixelBytes; ++k)
      row[k] = o[k] < 2 ? static_cast<uint8_t>((3 * row[k] + 3 * o[k]) >> 2) : o[k];
  }
}

void MergeOverlay16(CameraImage* image, int position, const OverlayPixels& overlay) {
  if (!image || !overlay.pixels || (image->biBitCount != 16 && image->biBitCount != 48)) return;
  const size_t width = RXT_DibWidth(image), height = RXT_DibRows(image);
  const size_t samples = image->biBitCount / 16;
  if (static_cast<size_t>(overlay.bitCount / 8) != samples) return;
  const Block b = Clip(overlay, position, width, height);
  uint8_t* pixels = DibPixels(image);
  const size_t stride = RXT_DibStride(image);
  const size_t overlayStride = PaddedRow(samples * static_cast<size_t>(overlay.width));
  // The image's top row comes first, the overlay's rows count from the bottom.
  const size_t imageRow = b.bottom ? height - b.rows : 0;
  const size_t topStored = b.bottom ? b.rows - 1 : static_cast<size_t>(overlay.height) - 1;
  for (size_t i = 0; i < b.rows; ++i) {
    uint8_t* row = pixels + (imageRow + i) * stride + b.imageColumn * samples * 2;
    const uint8_t* o = overlay.pixels + (topStored - i) * overlayStride + b.overlayColumn * samples;
    for (size_t k = 0; k < b.columns * samples; ++k) {
      uint16_t s;
      std::memcpy(&s, row + 2 * k, 2);
      s = o[k] < 2 ? static_cast<uint16_t>((3u * s + 768u * o[k]) / 4) : static_cast<uint16_t>(256u * o[k]);
      std::memcpy(row + 2 * k, &s, 2);
    }
  }
}
