// Images as the application passes them (CameraImage: a packed DIB, that is a 40-byte
// BITMAPINFOHEADER, biClrUsed colour-table entries, then the pixel rows, in one buffer), and the
// image-buffer calls of the camera library that the application's core uses.
//
// Row conventions (every reader and writer of the application follows them): rows of 8, 16 and
// 24 bits are padded to four bytes, 48-bit rows are not; 8- and 24-bit images are bottom-up with
// B, G, R pixels; 16-bit grey and 48-bit images hold the top row first (although biHeight is
// positive), with R, G, B 16-bit words.
//
// The imagebuf functions are the camera library's RXT_AllocBuffer, RXT_FreeBuffer, RXT_FlipDib,
// RXT_ReduceDib and RXT_ConvertDibTo8Bit with the same results; an image allocated by one of them
// is freed with imagebuf::FreeBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "winplat/types.h"

using CameraImage = BITMAPINFOHEADER;

// Bytes from one stored row to the next for a bit count and width.
inline size_t DibStride(unsigned bitCount, long width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (bitCount == 48) return w * 6;
  return (w * bitCount + 31) / 32 * 4;
}
inline size_t DibStride(const CameraImage* image) {
  return DibStride(image->biBitCount, image->biWidth);
}
inline size_t DibRows(const CameraImage* image) {
  return image->biHeight < 0 ? 0u - static_cast<size_t>(image->biHeight) : static_cast<size_t>(image->biHeight);
}
// Colour-table entries: biClrUsed, or for bit counts up to 8 with biClrUsed 0 the full table.
inline size_t DibColours(const CameraImage* image) {
  if (image->biClrUsed != 0) return image->biClrUsed;
  return image->biBitCount <= 8 ? size_t{1} << image->biBitCount : 0;
}
// The pixel array: behind the header and biClrUsed colour-table entries.
inline uint8_t* DibPixels(CameraImage* image) {
  return reinterpret_cast<uint8_t*>(image) + image->biSize + size_t{4} * image->biClrUsed;
}
inline const uint8_t* DibPixels(const CameraImage* image) {
  return reinterpret_cast<const uint8_t*>(image) + image->biSize + size_t{4} * image->biClrUsed;
}
// Header, colour table and pixel rows.
inline size_t DibTotalBytes(const CameraImage* image) {
  return image->biSize + size_t{4} * image->biClrUsed + DibStride(image) * DibRows(image);
}

namespace imagebuf {

// size usable bytes, or null.
void* AllocBuffer(size_t size);
// 0 for null, else frees and returns 1.
int FreeBuffer(void* buffer);
// A new image of width x height with a header (bit count 8, 16, 24 or 48; 8-bit images get a
// grey colour table of 256 entries), pixels zeroed; null when it cannot be allocated.
CameraImage* NewImage(long width, long height, unsigned bitCount);
// Exchanges the rows top to bottom. 1, or 0 for a null image.
int FlipDib(CameraImage* image);
// Every factor-th pixel of every factor-th row (mode 0); factor 1..10, else null. Averaging
// (mode non-zero) is not offered by the application's core: null.
CameraImage* ReduceDib(const CameraImage* image, int factor, int mode);
// 48-bit R, G, B words to 24-bit B, G, R bytes, or 16-bit grey to 8-bit grey without a colour
// table, each sample shifted right (shift word: bit 15 set means 6, else its low 5 bits), rows
// re-laid in place to the new stride, then flipped to bottom-up. Other depths are left as they
// are. Returns the flip's result (1), 0 for a null image or another depth.
int ConvertDibTo8Bit(CameraImage* image, unsigned shiftWord);

}  // namespace imagebuf

// An image buffer freed when it goes out of scope.
struct ImageBufferDeleter {
  void operator()(CameraImage* image) const { imagebuf::FreeBuffer(image); }
};
using OwnedImage = std::unique_ptr<CameraImage, ImageBufferDeleter>;
