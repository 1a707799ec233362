// Images as the application passes them: the camera library's CameraImage (a packed DIB in one of
// its image buffers, camera/image_buffer.h), allocated and freed with RXT_AllocBuffer and
// RXT_FreeBuffer and changed with its DIB utilities.
//
// Row conventions (every reader and writer of the application follows the library's): rows of 8,
// 16 and 24 bits are padded to four bytes, 48-bit rows are not (RXT_DibStride); 8- and 24-bit
// images are bottom-up with B, G, R pixels; 16-bit grey and 48-bit images hold the top row first
// (although biHeight is positive), with R, G, B 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "camera/image_buffer.h"

// Colour-table entries: biClrUsed, or for bit counts up to 8 with biClrUsed 0 the full table.
inline size_t DibColours(const CameraImage* image) {
  if (image->biClrUsed != 0) return image->biClrUsed;
  return image->biBitCount <= 8 ? size_t{1} << image->biBitCount : 0;
}
// The pixel array: behind the header and biClrUsed colour-table entries. Unlike RXT_GetDibBits an
// 8-bit image without a table (what RXT_ConvertDibTo8Bit makes of a grey one) has its pixels
// right behind the header.
inline uint8_t* DibPixels(CameraImage* image) {
  return reinterpret_cast<uint8_t*>(image) + image->biSize + size_t{4} * image->biClrUsed;
}
inline const uint8_t* DibPixels(const CameraImage* image) {
  return reinterpret_cast<const uint8_t*>(image) + image->biSize + size_t{4} * image->biClrUsed;
}
// Header, colour table and pixel rows.
inline size_t DibTotalBytes(const CameraImage* image) {
  return image->biSize + size_t{4} * image->biClrUsed + RXT_DibStride(image) * RXT_DibRows(image);
}

// An image buffer freed when it goes out of scope.
struct ImageBufferDeleter {
  void operator()(CameraImage* image) const { RXT_FreeBuffer(image); }
};
using OwnedImage = std::unique_ptr<CameraImage, ImageBufferDeleter>;
