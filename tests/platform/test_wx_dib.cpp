// Packed DIBs as wx images: 8-bit with a colour table, 24-bit bottom-up and top-down with padded
// rows, 16-bit grey (padded rows) and 48-bit colour (top row first), and refused layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winplat_wx/dib_image.h"

namespace {

std::vector<uint8_t> Dib(int width, int height, int bits, uint32_t clrUsed, const std::vector<uint8_t>& table,
                         const std::vector<uint8_t>& rows) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biClrUsed = clrUsed;
  std::vector<uint8_t> d(sizeof h);
  std::memcpy(d.data(), &h, sizeof h);
  d.insert(d.end(), table.begin(), table.end());
  d.insert(d.end(), rows.begin(), rows.end());
  return d;
}

// R, G, B of image pixel (x, y), y from the top.
std::vector<int> Rgb(const wxImage& image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

TEST(WxDib, EightBitThroughTheColourTable) {
  // 3 x 2, bottom-up, rows padded to 4 bytes; table of 3 entries (B, G, R, 0).
  std::vector<uint8_t> table = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  std::vector<uint8_t> rows = {2, 1, 0, 0xEE, /* top row: */ 0, 1, 2, 0xEE};
  auto dib = Dib(3, 2, 8, 3, table, rows);
  wxImage image;
  ASSERT_EQ(winplat::DibToImage(dib.data(), dib.size(), &image), 0);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(Rgb(image, 0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Rgb(image, 1, 0), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(Rgb(image, 2, 0), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(Rgb(image, 0, 1), (std::vector<int>{0, 0, 255}));
}

TEST(WxDib, TwentyFourBitBottomUpAndTopDown) {
  // 1 x 2: rows of 3 bytes padded to 4.
  std::vector<uint8_t> rows = {10, 20, 30, 0xEE, 40, 50, 60, 0xEE};
  for (int height : {2, -2}) {
    auto dib = Dib(1, height, 24, 0, {}, rows);
    wxImage image;
    ASSERT_EQ(winplat::DibToImage(dib.data(), dib.size(), &image), 0);
    // Stored first is the bottom row when the height is positive.
    EXPECT_EQ(Rgb(image, 0, height > 0 ? 1 : 0), (std::vector<int>{30, 20, 10})) << height;
    EXPECT_EQ(Rgb(image, 0, height > 0 ? 0 : 1), (std::vector<int>{60, 50, 40})) << height;
  }
}

TEST(WxDib, SixteenBitGreyAndFortyEightBitTopRowFirst) {
  // Grey 3 x 1: 6 bytes padded to 8; 12 significant bits: 0xABC shows as 0xAB.
  std::vector<uint8_t> grey = {0xBC, 0x0A, 0xFF, 0x0F, 0x00, 0x00, 0xEE, 0xEE, /* second row */ 0x10,
                               0x00, 0,    0,    0,    0,    0xEE, 0xEE};
  auto dib = Dib(3, 2, 16, 0, {}, grey);
  wxImage image;
  ASSERT_EQ(winplat::DibToImage(dib.data(), dib.size(), &image, 12), 0);
  EXPECT_EQ(Rgb(image, 0, 0), (std::vector<int>{0xAB, 0xAB, 0xAB}));
  EXPECT_EQ(Rgb(image, 1, 0), (std::vector<int>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Rgb(image, 0, 1), (std::vector<int>{1, 1, 1}));
  // 48-bit 1 x 2, no padding, R, G, B words.
  std::vector<uint8_t> colour = {0x00, 0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x78, 0x00, 0x9A, 0x00, 0xBC};
  dib = Dib(1, 2, 48, 0, {}, colour);
  ASSERT_EQ(winplat::DibToImage(dib.data(), dib.size(), &image), 0);
  EXPECT_EQ(Rgb(image, 0, 0), (std::vector<int>{0x12, 0x34, 0x56}));
  EXPECT_EQ(Rgb(image, 0, 1), (std::vector<int>{0x78, 0x9A, 0xBC}));
}

TEST(WxDib, RefusedLayoutsAndShortData) {
  wxImage image;
  auto ok = Dib(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(winplat::DibToImage(ok.data(), ok.size(), &image), 0);
  EXPECT_EQ(winplat::DibToImage(ok.data(), ok.size() - 1, &image), 2);
  EXPECT_EQ(winplat::DibToImage(ok.data(), 20, &image), 2);
  EXPECT_EQ(winplat::DibToImage(nullptr, 0, &image), 2);
  auto four = Dib(2, 2, 4, 0, {}, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(winplat::DibToImage(four.data(), four.size(), &image), 1);
  auto rle = ok;
  reinterpret_cast<BITMAPINFOHEADER*>(rle.data())->biCompression = BI_RLE8;
  EXPECT_EQ(winplat::DibToImage(rle.data(), rle.size(), &image), 1);
  auto table = Dib(2, 2, 8, 0, {}, std::vector<uint8_t>(8, 0));  // 256 entries expected, none given
  EXPECT_EQ(winplat::DibToImage(table.data(), table.size(), &image), 2);
  EXPECT_FALSE(winplat::DibToBitmap(four.data(), four.size()).IsOk());
  EXPECT_TRUE(winplat::DibToBitmap(ok.data(), ok.size()).IsOk());
}

}  // namespace
