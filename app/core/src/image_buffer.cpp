/*
 * Creates and transforms packed DIBs, in which header, colour table and pixels share one
 * allocation. NewImage and ReduceDib return new buffers that the caller must release, while
 * FlipDib and ConvertDibTo8Bit rewrite the caller's buffer. All find the pixels through biSize and
 * biClrUsed, so those fields must be right before any pixel is touched.
 */
#include "kmv2/image_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imagebuf {

void* AllocBuffer(size_t size) {
  // A request for 0 bytes still gets a block, so a null result means only that memory ran out.
  return std::malloc(size ? size : 1);
}

int FreeBuffer(void* buffer) {
  if (!buffer) return 0;
  std::free(buffer);
  return 1;
}

// Makes a zeroed image, or returns nullptr for an empty size, another bit count or lack of memory.
// Only 8-bit images get a colour table, a grey ramp of 256 entries (1024 bytes) in which each
// index stands for its own brightness.
CameraImage* NewImage(long width, long height, unsigned bitCount) {
  if (width <= 0 || height <= 0 || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 48))
    return nullptr;
  const size_t colours = bitCount == 8 ? 256 : 0;
  const size_t pixels = DibStride(bitCount, width) * static_cast<size_t>(height);
  const size_t total = sizeof(BITMAPINFOHEADER) + 4 * colours + pixels;
  auto* image = static_cast<CameraImage*>(AllocBuffer(total));
  if (!image) return nullptr;
  std::memset(image, 0, total);
  image->biSize = sizeof(BITMAPINFOHEADER);
  image->biWidth = static_cast<LONG>(width);
  image->biHeight = static_cast<LONG>(height);
  image->biPlanes = 1;
  image->biBitCount = static_cast<WORD>(bitCount);
  image->biSizeImage = static_cast<DWORD>(pixels);
  image->biClrUsed = static_cast<DWORD>(colours);
  auto* table = reinterpret_cast<RGBQUAD*>(image + 1);
  for (size_t i = 0; i < colours; ++i) table[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  return image;
}

// Swaps rows from both ends towards the middle: with five rows, 0 and 4, then 1 and 3, while row 2
// stays. The header is unchanged, so this switches between top-first and bottom-first storage.
int FlipDib(CameraImage* image) {
  if (!image) return 0;
  const size_t stride = DibStride(image), rows = DibRows(image);
  uint8_t* bits = DibPixels(image);
  std::vector<uint8_t> row(stride);
  for (size_t i = 0; i < rows / 2; ++i) {
    uint8_t* a = bits + i * stride;
    uint8_t* b = bits + (rows - 1 - i) * stride;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  return 1;
}

// Shrinks by picking the first pixel of each factor x factor block, without averaging. Remainders
// are dropped: a width of 10 with factor 3 gives 3 pixels, from columns 0, 3 and 6. Only mode 0
// and factors 1 to 10 are accepted.
CameraImage* ReduceDib(const CameraImage* image, int factor, int mode) {
  if (!image || mode != 0 || factor < 1 || factor > 10) return nullptr;
  const long width = image->biWidth / factor;
  const size_t rows = DibRows(image) / static_cast<size_t>(factor);
  const size_t stride = DibStride(image->biBitCount, width);
  const size_t head = image->biSize + size_t{4} * image->biClrUsed;
  auto* out = static_cast<CameraImage*>(AllocBuffer(head + stride * rows));
  if (!out) return nullptr;
  // Copying the header and table first also gives DibPixels(out) the values it needs to find the
  // new pixels.
  std::memcpy(out, image, head);
  out->biWidth = static_cast<LONG>(width);
  // Keeps the sign of the height, and with it the row order the source declares.
  out->biHeight = static_cast<LONG>(image->biHeight < 0 ? -static_cast<long>(rows) : static_cast<long>(rows));
  out->biSizeImage = static_cast<DWORD>(stride * rows);
  const size_t pixelBytes = image->biBitCount / 8;
  const size_t srcStride = DibStride(image);
  const uint8_t* src = DibPixels(image);
  uint8_t* dst = DibPixels(out);
  for (size_t i = 0; i < rows; ++i) {
    const uint8_t* s = src + i * static_cast<size_t>(factor) * srcStride;
    uint8_t* d = dst + i * stride;
    std::memset(d, 0, stride);
    for (long j = 0; j < width; ++j)
      std::memcpy(d + static_cast<size_t>(j) * pixelBytes, s + static_cast<size_t>(j) * factor * pixelBytes,
                  pixelBytes);
  }
  return out;
}

// Converts in place, 48 bits to 24 or 16 bits to 8, and leaves the buffer at its old size. Returns
// 0 for other bit counts.
int ConvertDibTo8Bit(CameraImage* image, unsigned shiftWord) {
  if (!image || (image->biBitCount != 48 && image->biBitCount != 16)) return 0;
  // Bit 15 selects a fixed shift of 6; otherwise the low five bits are the shift. Only the low
  // byte of the shifted word is kept, so the shift must bring the data down to 8 bits: 0x0ABC
  // shifted by 4 gives 0xAB.
  const unsigned shift = (shiftWord & 0x8000) ? 6 : (shiftWord & 0x1F);
  const bool colour = image->biBitCount == 48;
  const size_t width = image->biWidth > 0 ? static_cast<size_t>(image->biWidth) : 0;
  const size_t rows = DibRows(image);
  const size_t srcStride = DibStride(image);
  const unsigned newBits = colour ? 24 : 8;
  const size_t dstStride = DibStride(newBits, image->biWidth);
  uint8_t* bits = DibPixels(image);
  // The new rows are never longer than the old ones, so rewriting front to back is safe.
  std::vector<uint8_t> row(dstStride);
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* s = bits + y * srcStride;
    std::fill(row.begin(), row.end(), 0);
    auto word = [s](size_t i) { return static_cast<unsigned>(s[2 * i] | (s[2 * i + 1] << 8)); };
    if (colour) {
      for (size_t x = 0; x < width; ++x) {
        // Words arrive as R, G, B and leave as B, G, R. The separate row buffer is needed because
        // writing blue straight into the image would overwrite red before it is read.
        row[3 * x] = static_cast<uint8_t>(word(3 * x + 2) >> shift);
        row[3 * x + 1] = static_cast<uint8_t>(word(3 * x + 1) >> shift);
        row[3 * x + 2] = static_cast<uint8_t>(word(3 * x) >> shift);
      }
    } else {
      for (size_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(word(x) >> shift);
    }
    std::memcpy(bits + y * dstStride, row.data(), dstStride);
  }
  // The new bit count must be set before FlipDib, which takes its stride from the header. The flip
  // turns the top-first source rows into the bottom-up order of 8- and 24-bit images.
  image->biBitCount = static_cast<WORD>(newBits);
  image->biSizeImage = static_cast<DWORD>(dstStride * rows);
  return FlipDib(image);
}

}  // namespace imagebuf
