// DIB utilities: new images, headers, the pixel array, flip, mirror, reduction, red/blue swap and
// the conversion to 8 bits per channel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "camera/image_buffer.h"
#include "winplat/globalmem.h"

namespace {

// Spare bytes the library's new images carry behind their pixels.
constexpr size_t kNewDibSpare = 25;

// A new image of width x rows with the header and colour table of `image`; NULL when it cannot be
// had.
CameraImage* NewLike(const CameraImage* image, size_t width, size_t rows) {
  // The cast is sound only for a width that fits a LONG; the callers pass an existing image's
  // width divided by at least 1.
  const size_t stride = RXT_DibStride(image->biBitCount, static_cast<long>(width));
  // The colour table is counted by biClrUsed alone. That matches RXT_GetDibBits for 8 bits and up,
  // the only depths the callers let through.
  const size_t head = image->biSize + size_t{4} * image->biClrUsed;
  size_t pixels;
  // The size has to fit biSizeImage, a DWORD, so a product that fits size_t can still be refused.
  if (__builtin_mul_overflow(stride, rows, &pixels) || pixels > std::numeric_limits<DWORD>::max()) return nullptr;
  auto* out = static_cast<CameraImage*>(RXT_AllocBuffer(head + pixels));
  if (!out) return nullptr;
  // Depth, planes and colour table come over with the copy, so the size fields must be set after
  // it. The pixels are not written here; callers fill each row, padding included.
  std::memcpy(out, image, head);
  out->biWidth = static_cast<LONG>(width);
  // The sign of biHeight is the row order (negative is top-down) and is kept, so rows can be
  // copied in storage order.
  out->biHeight = image->biHeight < 0 ? -static_cast<LONG>(rows) : static_cast<LONG>(rows);
  out->biSizeImage = static_cast<DWORD>(pixels);
  return out;
}

// Sample i of an array of T. It goes through memcpy because p need not be aligned for T.
template <typename T>
T At(const uint8_t* p, size_t i) {
  T v;
  std::memcpy(&v, p + i * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
void Put(uint8_t* p, size_t i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

// Means of N x N blocks, `channels` samples of type T per pixel.
template <typename T, size_t N>
void AverageBlocks(const CameraImage* src, CameraImage* dst, size_t channels) {
  // The shift divides by N x N: 4 samples for N = 2, 16 for N = 4. Another N would need its own
  // shift.
  constexpr unsigned kShift = N == 2 ? 2 : 4;
  const size_t srcStride = RXT_DibStride(src), dstStride = RXT_DibStride(dst);
  const uint8_t* in = RXT_GetDibBits(src);
  uint8_t* out = RXT_GetDibBits(dst);
  const size_t samples = RXT_DibWidth(dst) * channels;
  for (size_t i = 0; i < RXT_DibRows(dst); ++i) {
    uint8_t* row = out + i * dstStride;
    std::memset(row + samples * sizeof(T), 0, dstStride - samples * sizeof(T));  // the row's padding
    const uint8_t* block = in + i * N * srcStride;
    for (size_t s = 0; s < samples; ++s) {
      // Sample s of the output: channel s % channels of pixel s / channels.
      const size_t first = (s / channels) * N * channels + s % channels;
      // 32 bits are enough: sixteen samples of 65535 add up to 1048560.
      uint32_t sum = 0;
      // With N = 2 and 3 channels, output sample 4 is channel 1 of pixel 1: first = 1 * 2 * 3 + 1
      // = 7, so samples 7 and 10 of both source rows are added.
      for (size_t y = 0; y < N; ++y)
        for (size_t x = 0; x < N; ++x) sum += At<T>(block + y * srcStride, first + x * channels);
      // The mean is rounded down: 1 + 2 + 2 + 2 = 7 gives 1.
      Put<T>(row, s, static_cast<T>(sum >> kShift));
    }
  }
}

}  // namespace

// Bytes from one row to the next. Rows are padded to 4 bytes except at 48 bits, where they are
// packed: 5 pixels take 16 bytes at 24 bits, but 30 at 48. A negative width counts as 0.
size_t RXT_DibStride(unsigned bitCount, long width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (bitCount == 48) return w * 6;
  return (w * bitCount + 31) / 32 * 4;
}

size_t RXT_DibStride(const CameraImage* image) {
  return RXT_DibStride(image->biBitCount, image->biWidth);
}

size_t RXT_DibWidth(const CameraImage* image) {
  return image->biWidth > 0 ? static_cast<size_t>(image->biWidth) : 0;
}

// The row count without the row order. Subtracting in size_t also handles the most negative LONG,
// whose negation would overflow.
size_t RXT_DibRows(const CameraImage* image) {
  return image->biHeight < 0 ? 0u - static_cast<size_t>(image->biHeight) : static_cast<size_t>(image->biHeight);
}

// The depth is rounded up to 1, 4, 8, 24 or 48, so 16 gives a 24-bit image and 32 a 48-bit one.
// The height is stored positive, meaning bottom-up, and the pixels are not set here.
CameraImage* RXT_NewDib(unsigned width, unsigned height, unsigned bits) {
  const unsigned bitCount = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : bits < 25 ? 24 : 48;
  constexpr unsigned kLongMax = static_cast<unsigned>(std::numeric_limits<LONG>::max());
  // Checked before the casts to LONG below, which could otherwise turn a large height negative and
  // so reverse the row order.
  if (width > kLongMax || height > kLongMax) return nullptr;
  const size_t stride = RXT_DibStride(bitCount, static_cast<long>(width));
  size_t image;
  if (__builtin_mul_overflow(stride, size_t{height}, &image) || image > std::numeric_limits<DWORD>::max())
    return nullptr;
  auto* dib = static_cast<CameraImage*>(RXT_AllocBuffer(sizeof(BITMAPINFOHEADER) + image + kNewDibSpare));
  if (!dib) return nullptr;
  *dib = BITMAPINFOHEADER{};
  dib->biSize = sizeof(BITMAPINFOHEADER);
  dib->biWidth = static_cast<LONG>(width);
  dib->biHeight = static_cast<LONG>(height);
  dib->biPlanes = 1;
  dib->biBitCount = static_cast<WORD>(bitCount);
  dib->biSizeImage = static_cast<DWORD>(image);
  return dib;
}

void RXT_InitDibHeader(BITMAPINFOHEADER* header, LONG width, LONG height) {
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  // A negative height is kept in the header, but the image size needs its magnitude: 5 x -3 gives
  // 16 * 3 = 48 bytes.
  const size_t rows = height < 0 ? 0u - static_cast<size_t>(height) : static_cast<size_t>(height);
  header->biSizeImage = static_cast<DWORD>(RXT_DibStride(24, width) * rows);
}

// The pixels follow the header and 4 bytes per colour table entry: a 40-byte header with 256
// entries puts them at 1064. A zero biClrUsed means a full table at 1 and 4 bits, but no table at
// 8 bits, which is how RXT_ConvertDibTo8Bit leaves a grey image that had none.
const uint8_t* RXT_GetDibBits(const CameraImage* image) {
  size_t table = image->biClrUsed;
  if (table == 0 && image->biBitCount == 1) table = 2;
  if (table == 0 && image->biBitCount == 4) table = 16;
  return reinterpret_cast<const uint8_t*>(image) + image->biSize + 4 * table;
}

uint8_t* RXT_GetDibBits(CameraImage* image) {
  return const_cast<uint8_t*>(RXT_GetDibBits(static_cast<const CameraImage*>(image)));
}

// Reverses the row order in place through a one-row buffer. biHeight keeps its sign, so the
// picture itself turns upside down. Returns 0 for NULL or when the buffer cannot be had.
int RXT_FlipDib(CameraImage* image) {
  if (!image) return 0;
  const size_t stride = RXT_DibStride(image), rows = RXT_DibRows(image);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, stride);
  if (!handle) return 0;
  auto* row = static_cast<uint8_t*>(GlobalLock(handle));
  uint8_t* bits = RXT_GetDibBits(image);
  // Half the rows are enough, as each step places two: of 5 rows, 0 and 4 then 1 and 3 change
  // places, and row 2 stays.
  for (size_t i = 0; i < rows / 2; ++i) {
    uint8_t* a = bits + i * stride;
    uint8_t* b = bits + (rows - 1 - i) * stride;
    std::memcpy(row, a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row, stride);
  }
  GlobalUnlock(handle);
  GlobalFree(handle);
  return 1;
}

int RXT_MirrorDib(CameraImage* image) {
  if (!image) return 0;
  const size_t bytes = image->biBitCount / 8;
  // Pixels smaller than a byte are left as they are, and the call still returns 1.
  if (bytes == 0) return 1;
  const size_t stride = RXT_DibStride(image), width = RXT_DibWidth(image);
  uint8_t* bits = RXT_GetDibBits(image);
  for (size_t y = 0; y < RXT_DibRows(image); ++y) {
    uint8_t* row = bits + y * stride;
    // Partners are counted from the pixel width, not the stride, so the padding stays at the row's
    // end.
    for (size_t j = 0; j < width / 2; ++j)
      std::swap_ranges(row + j * bytes, row + (j + 1) * bytes, row + (width - 1 - j) * bytes);
  }
  return 1;
}

CameraImage* RXT_ReduceDib(const CameraImage* image, int factor, int mode) {
  return RXT_DecimateDib(image, factor, mode);
}

CameraImage* RXT_DecimateDib(const CameraImage* image, int factor, int mode) {
  // Averaging has its own limits on factor and depth, so it is chosen before the checks below.
  if (mode != 0) return RXT_AverageDib(image, factor);
  if (!image || factor < 1 || factor > 10) return nullptr;
  const size_t bytes = image->biBitCount / 8;
  if (bytes == 0) return nullptr;  // whole bytes only
  const size_t n = static_cast<size_t>(factor);
  // Division drops the remainder: 10 columns at factor 3 give 3, taken from columns 0, 3 and 6.
  CameraImage* out = NewLike(image, RXT_DibWidth(image) / n, RXT_DibRows(image) / n);
  if (!out) return nullptr;
  const size_t srcStride = RXT_DibStride(image), dstStride = RXT_DibStride(out);
  const uint8_t* in = RXT_GetDibBits(image);
  uint8_t* dst = RXT_GetDibBits(out);
  for (size_t i = 0; i < RXT_DibRows(out); ++i) {
    const uint8_t* s = in + i * n * srcStride;
    uint8_t* d = dst + i * dstStride;
    // Clears the padding too, which the pixel copies do not reach.
    std::memset(d, 0, dstStride);
    for (size_t j = 0; j < RXT_DibWidth(out); ++j) std::memcpy(d + j * bytes, s + j * n * bytes, bytes);
  }
  return out;
}

CameraImage* RXT_AverageDib(const CameraImage* image, int factor) {
  if (!image || (factor != 2 && factor != 4)) return nullptr;
  const WORD bits = image->biBitCount;
  // 4 x 4 averaging exists for 48-bit images only; the other depths take factor 2.
  if (factor == 4 && bits != 48) return nullptr;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 48) return nullptr;
  const size_t n = static_cast<size_t>(factor);
  CameraImage* out = NewLike(image, RXT_DibWidth(image) / n, RXT_DibRows(image) / n);
  if (!out) return nullptr;
  // A 16-bit pixel is a single 16-bit sample, not packed colours.
  const size_t channels = bits == 48 || bits == 24 ? 3 : 1;
  if (factor == 4)
    AverageBlocks<uint16_t, 4>(image, out, channels);
  else if (bits == 48 || bits == 16)
    AverageBlocks<uint16_t, 2>(image, out, channels);
  else
    AverageBlocks<uint8_t, 2>(image, out, channels);
  return out;
}

void RXT_SwapDibRedBlue(CameraImage* image) {
  if (!image || (image->biBitCount != 24 && image->biBitCount != 48)) return;
  const size_t stride = RXT_DibStride(image), width = RXT_DibWidth(image);
  uint8_t* bits = reinterpret_cast<uint8_t*>(image) + image->biSize;
  const size_t sample = image->biBitCount == 48 ? 2 : 1;
  for (size_t y = 0; y < RXT_DibRows(image); ++y) {
    uint8_t* row = bits + y * stride;
    // The middle sample stays put: at 48 bits, pixel 1 exchanges bytes 6-7 with bytes 10-11.
    for (size_t x = 0; x < width; ++x)
      std::swap_ranges(row + 3 * x * sample, row + (3 * x + 1) * sample, row + (3 * x + 2) * sample);
  }
}

int RXT_ConvertDibTo8Bit(CameraImage* image, unsigned shiftWord) {
  if (!image || (image->biBitCount != 48 && image->biBitCount != 16)) return 0;
  // Bit 15 selects a shift of 6, which brings 14-bit samples to 8 bits (16383 becomes 255);
  // otherwise the low five bits are the shift. Nothing is clamped: bits above the low eight after
  // the shift are lost.
  const unsigned shift = (shiftWord & 0x8000) ? 6 : (shiftWord & 0x1F);
  const bool colour = image->biBitCount == 48;
  const size_t width = RXT_DibWidth(image), rows = RXT_DibRows(image);
  const size_t srcStride = RXT_DibStride(image);
  const unsigned newBits = colour ? 24 : 8;
  const size_t dstStride = RXT_DibStride(newBits, image->biWidth);
  uint8_t* bits = RXT_GetDibBits(image);
  // A new row is never longer than the old one and each pixel is read whole before its bytes are
  // written, so the rows can be rewritten front to back in place.
  const size_t channels = colour ? 3 : 1;
  // For 5 colour pixels, row 1 is read at byte 30 and written at byte 16, behind the data still to
  // be read.
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* s = bits + y * srcStride;
    uint8_t* d = bits + y * dstStride;
    for (size_t x = 0; x < width; ++x) {
      uint16_t w[3];
      for (size_t c = 0; c < channels; ++c) w[c] = At<uint16_t>(s, x * channels + c);
      // R, G, B words become B, G, R bytes.
      for (size_t c = 0; c < channels; ++c) d[x * channels + c] = static_cast<uint8_t>(w[channels - 1 - c] >> shift);
    }
    std::memset(d + width * channels, 0, dstStride - width * channels);
  }
  // The depth must change only after the loop and before the flip, since RXT_FlipDib takes its
  // stride from the header. The colour table size is untouched, so the pixels still start at the
  // same place.
  image->biBitCount = static_cast<WORD>(newBits);
  image->biSizeImage = static_cast<DWORD>(dstStride * rows);
  return RXT_FlipDib(image);
}
