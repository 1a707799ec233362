// The micron marker without drawing: the bar's scale for calibrations that reach each choice of
// round value, refused calibrations, the box's size and layout, and the merge of a drawn box into
// images of every depth at every corner, also boxes larger than the image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app_test_support.h"
#include "kmv2/micron_marker.h"
#include "testsupport/locale.h"

namespace {

using apptest::ImagePtr;

// A camera of full width 2000 (half 1000) and a whole-frame capture area; an image of 2000
// pixels then has its bar at about c = 2000 / 8 x 2 = 500 pixels, and a calibration of P pixels
// per unit (of a half-width image) gives v = 2P pixels per unit in it.
const MarkerGeometry kGeometry{2000, 1000, 1.0f};

TEST(MicronMarker, ScaleIsARoundValueNearAQuarterOfTheImage) {
  struct Case {
    const char* name;
    float pixelsPerUnit;
    int width;
    float captureShare;
    uint16_t length;
    const char* text;
  } cases[] = {
      // l = 500 / v units; g = 125 / v.
      {"fifties (l 250)", 1.0f, 2000, 1.0f, 500, "250 micron"},
      {"tens (l 25)", 10.0f, 2000, 1.0f, 400, "20 micron"},
      {"fives (l 8)", 31.25f, 2000, 1.0f, 312, "5 micron"},
      {"units (l 4)", 62.5f, 2000, 1.0f, 500, "4 micron"},
      {"a half (l 0.625)", 400.0f, 2000, 1.0f, 400, "0.5 micron"},
      {"a tenth (l 0.25)", 1000.0f, 2000, 1.0f, 200, "0.1 micron"},
      {"a hundredth (l 0.025)", 10000.0f, 2000, 1.0f, 200, "0.01 micron"},
      // Half the capture area doubles the pixels per unit: l 12.5 -> 10 units of 40 pixels.
      {"half the frame", 10.0f, 2000, 0.5f, 400, "10 micron"},
      // A half-width image: r = 1, c = 250, v = P: l 25 -> 20 units.
      {"half-width image", 10.0f, 1000, 1.0f, 200, "20 micron"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t length = 0;
    std::string text;
    ChooseMarkerScale(c.pixelsPerUnit, "micron", c.width, {2000, 1000, c.captureShare}, &length, &text);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(text, c.text);
  }
}

TEST(MicronMarker, DecimalsAreWrittenWithAPointInEveryLocale) {
  testsupport::DecimalCommaLocale comma;
  uint16_t length = 0;
  std::string text;
  ChooseMarkerScale(400.0f, "mm", 2000, kGeometry, &length, &text);
  EXPECT_EQ(text, "0.5 mm");
  ChooseMarkerScale(1000000.0f, "mm", 2000, kGeometry, &length, &text);
  EXPECT_EQ(text, "0.0001 mm");
  EXPECT_EQ(length, 200);
}

TEST(MicronMarker, NoBarWithoutAUsableScale) {
  const struct {
    const char* name;
    float pixelsPerUnit;
    MarkerGeometry geometry;
  } cases[] = {
      {"zero", 0.0f, kGeometry},
      {"negative", -5.0f, kGeometry},
      {"infinite", INFINITY, kGeometry},
      {"not a number", NAN, kGeometry},
      {"no capture area", 10.0f, {2000, 1000, 0.0f}},
      {"no camera widths", 10.0f, {-1, -1, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t length = 0;
    std::string text = "unchanged";
    ChooseMarkerScale(c.pixelsPerUnit, "micron", 2000, c.geometry, &length, &text);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text, "unchanged");
  }
  // A calibration of very many pixels per unit still ends with the smallest value that fits.
  uint16_t length = 0;
  std::string text;
  ChooseMarkerScale(1.0e30f, "micron", 2000, kGeometry, &length, &text);
  EXPECT_GT(length, 0);
  EXPECT_LE(length, 500);
  EXPECT_EQ(text, "0.000000 micron");
}

TEST(MicronMarker, BoxAndPenFollowTheImageWidth) {
  const struct {
    int width;
    int boxHeight;
    int pen;
  } cases[] = {
      {4000, 160, 4}, {2000, 80, 2}, {500, 20, 2}, {400, 16, 1}, {300, 12, 1}, {100, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(MarkerBoxHeight(c.width, 2000), c.boxHeight);
    EXPECT_EQ(MarkerPenWidth(c.width, 2000), c.pen);
  }
}

TEST(MicronMarker, LayoutOfLabelBarAndText) {
  struct Case {
    const char* name;
    MarkerLayoutInput in;
    MarkerLayout out;
  } cases[] = {
      // Bar of 400 with text 90 wide (9 characters): cw 10.
      {"bar alone", {2000, 400, 90, 9, 0, 0}, {20 + 400 + 90 + 30, 20, 440, 0, 10}},
      // Label of 20 characters, 200 wide: cw 10, t = 30 + 90 + 400 = 520.
      {"label and bar", {2000, 400, 90, 9, 200, 20}, {520 + 200 + 20, 220, 640, 20, 10}},
      // The label does not leave room: cut to (1000 - 520) / 10 - 2 = 46 characters, the bar at
      // the right edge.
      {"long label", {1000, 400, 90, 9, 600, 60}, {1000, 1000 - 30 - 90 - 400, 1000 - 90 - 10, 46, 10}},
      // Just too wide for the margin: two characters less, the box as wide as the image.
      {"tight label", {735, 400, 90, 9, 200, 20}, {735, 735 - 520, 735 - 90 - 10, 18, 10}},
      {"label alone", {2000, 0, 0, 0, 200, 20}, {220, 0, 0, 20, 10}},
      {"nothing", {2000, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      // A box never leaves the image.
      {"narrow image", {300, 0, 0, 0, 400, 20}, {300, 0, 0, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MarkerLayout got = LayOutMarker(c.in);
    EXPECT_EQ(got.boxWidth, c.out.boxWidth);
    EXPECT_EQ(got.labelChars, c.out.labelChars);
    EXPECT_EQ(got.charWidth, c.out.charWidth);
    if (c.in.barLength > 0) {
      EXPECT_EQ(got.barX, c.out.barX);
      EXPECT_EQ(got.scaleTextX, c.out.scaleTextX);
    }
  }
}

TEST(MicronMarker, BarIsAPenWideStripInTheMiddleOfTheBox) {
  const struct {
    int box, pen, top, bottom;
  } cases[] = {{80, 2, 39, 41}, {80, 3, 38, 41}, {80, 1, 39, 40}, {12, 4, 4, 8}, {10, 30, 0, 10}};
  for (const auto& c : cases) {
    int top = -1, bottom = -1;
    MarkerBarRows(c.box, c.pen, &top, &bottom);
    EXPECT_EQ(top, c.top) << c.box << " " << c.pen;
    EXPECT_EQ(bottom, c.bottom) << c.box << " " << c.pen;
  }
}

// An overlay w x h with bytes per pixel bpp: value(x, y) for every byte, y counting from the top
// of the overlay's picture.
struct Overlay {
  int w, h, bpp;
  std::vector<uint8_t> bytes;
  Overlay(int width, int height, int bytesPerPixel, uint8_t (*value)(int x, int y))
      : w(width), h(height), bpp(bytesPerPixel) {
    const int stride = (w * bpp + 3) / 4 * 4;
    bytes.assign(static_cast<size_t>(stride) * h, 0xEE);  // padding that must not be merged
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < bpp; ++b) bytes[static_cast<size_t>((h - 1 - y) * stride + x * bpp + b)] = value(x, y);
  }
  OverlayPixels Pixels() const { return {w, h, bpp * 8, bytes.data()}; }
};

// A box with black (0) and near-black (1) pixels, text-like grey and white ones.
uint8_t BoxPattern(int x, int y) {
  static const uint8_t kValues[] = {0, 1, 255, 128, 2, 0, 200};
  return kValues[(x + 3 * y) % 7];
}

// The picture position (from the top-left) of a box pixel at a corner of an image.
struct Placement {
  int x0, y0;  // picture position of the box's top-left pixel (may lie outside the image)
};
Placement PlaceOf(int position, int imageW, int imageH, int boxW, int boxH) {
  const bool right = position == kOverlayTopRight || position == kOverlayBottomRight;
  const bool bottom = position == kOverlayBottomLeft || position == kOverlayBottomRight;
  return {right ? imageW - boxW : 0, bottom ? imageH - boxH : 0};
}

// Every image byte of an 8- or 24-bit image after a merge, from the picture's top row.
void ExpectMerged8(const CameraImage* image, uint8_t before, int position, int boxW, int boxH) {
  const int W = image->biWidth, H = image->biHeight, bpp = image->biBitCount / 8;
  const Placement p = PlaceOf(position, W, H, boxW, boxH);
  const size_t stride = RXT_DibStride(image);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image) + image->biSize + 4 * DibColours(image);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int b = 0; b < bpp; ++b) {
        const uint8_t got = pixels[static_cast<size_t>(H - 1 - y) * stride + static_cast<size_t>(x * bpp + b)];
        const int bx = x - p.x0, by = y - p.y0;
        uint8_t want = before;
        if (bx >= 0 && bx < boxW && by >= 0 && by < boxH) {
          const uint8_t o = BoxPattern(bx, by);
          want = o < 2 ? static_cast<uint8_t>((3 * before + 3 * o) / 4) : o;
        }
        ASSERT_EQ(got, want) << "x " << x << " y " << y << " byte " << b;
      }
}

void ExpectMerged16(const CameraImage* image, uint16_t before, int position, int boxW, int boxH) {
  const int W = image->biWidth, H = image->biHeight, samples = image->biBitCount / 16;
  const Placement p = PlaceOf(position, W, H, boxW, boxH);
  const size_t stride = RXT_DibStride(image);
  for (int y = 0; y < H; ++y)  // top row first
    for (int x = 0; x < W; ++x)
      for (int s = 0; s < samples; ++s) {
        const uint8_t* at = DibPixels(image) + static_cast<size_t>(y) * stride + static_cast<size_t>(2 * (x * samples + s));
        const uint16_t got = static_cast<uint16_t>(at[0] | (at[1] << 8));
        const int bx = x - p.x0, by = y - p.y0;
        uint16_t want = before;
        if (bx >= 0 && bx < boxW && by >= 0 && by < boxH) {
          const uint8_t o = BoxPattern(bx, by);
          want = o < 2 ? static_cast<uint16_t>((3 * before + 768 * o) / 4) : static_cast<uint16_t>(256 * o);
        }
        ASSERT_EQ(got, want) << "x " << x << " y " << y << " sample " << s;
      }
}

TEST(MicronMarker, OverlayMergesAtEachCornerOfEveryDepth) {
  struct Size {
    const char* name;
    int imageW, imageH, boxW, boxH;
  } sizes[] = {
      {"inside", 13, 9, 7, 4},
      {"box taller than the image", 13, 3, 7, 6},
      {"box larger than the image", 5, 3, 9, 6},
  };
  for (const Size& z : sizes) {
    for (int position = 0; position < 4; ++position) {
      SCOPED_TRACE(std::string(z.name) + " at corner " + std::to_string(position));
      for (unsigned bits : {8u, 24u}) {
        SCOPED_TRACE(bits);
        ImagePtr image(apptest::NewImage(z.imageW, z.imageH, bits));
        std::memset(DibPixels(image.get()), 100, RXT_DibStride(image.get()) * z.imageH);
        const Overlay box(z.boxW, z.boxH, static_cast<int>(bits / 8), BoxPattern);
        MergeOverlay8(image.get(), position, box.Pixels());
        ExpectMerged8(image.get(), 100, position, z.boxW, z.boxH);
        if (bits == 8) {
          EXPECT_EQ(reinterpret_cast<RGBQUAD*>(image.get() + 1)[255].rgbRed, 255);  // the table is kept
        }
      }
      for (unsigned bits : {16u, 48u}) {
        SCOPED_TRACE(bits);
        ImagePtr image = apptest::MakeImage16(z.imageW, z.imageH, bits, [](long, long, int) -> uint16_t { return 40000; });
        const Overlay box(z.boxW, z.boxH, static_cast<int>(bits / 16), BoxPattern);
        MergeOverlay16(image.get(), position, box.Pixels());
        ExpectMerged16(image.get(), 40000, position, z.boxW, z.boxH);
      }
    }
  }
}

TEST(MicronMarker, OverlayOfTheWrongLayoutIsNotMerged) {
  ImagePtr image(apptest::NewImage(8, 8, 24));
  const Overlay grey(4, 4, 1, BoxPattern);
  MergeOverlay8(image.get(), kOverlayBottomRight, grey.Pixels());
  MergeOverlay16(image.get(), kOverlayBottomRight, grey.Pixels());
  for (size_t i = 0; i < RXT_DibStride(image.get()) * 8; ++i) ASSERT_EQ(DibPixels(image.get())[i], 0) << i;
}

}  // namespace
