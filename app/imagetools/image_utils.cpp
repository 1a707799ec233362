// Image utilities of CImageTools: histogram statistics, grey conversion, copy, crop, image-size
// text, rounding.
#include <cmath>
#include <cstring>

#include "camera/exposure.h"
#include "kmv2/image_tools.h"

namespace {

// Counts one pixel's levels: luminosity, R, G, B.
inline void Count(HistogramRecord* r, unsigned red, unsigned green, unsigned blue) {
  // The three levels must be 0..255 because they index the bins directly. The luminosity weights
  // add up to 10 and the 5 rounds to nearest, so 255 for all three gives 2555 / 10 = 255, and a
  // grey level lands in its own bin.
  ++r->pixelCount;
  ++r->bins[0][(5 * green + 3 * red + 2 * blue + 5) / 10];
  ++r->bins[1][red];
  ++r->bins[2][green];
  ++r->bins[3][blue];
}

inline unsigned Word(const uint8_t* p) {
  // Low byte first; reading bytewise needs no alignment.
  return static_cast<unsigned>(p[0] | (p[1] << 8));
}

}  // namespace

void CImageTools::GetDibLayout(const CameraImage* image, size_t* stride, long* width, long* height, uint8_t** pixels) {
  // The outputs stay untouched for null, so a caller that may pass null has to initialise them.
  if (!image) return;
  *stride = RXT_DibStride(image);
  *width = image->biWidth;
  *height = image->biHeight;
  *pixels = const_cast<uint8_t*>(DibPixels(image));
}

// One pass over the pixels fills the bins; every statistic after that is computed from the bins
// alone.
void CImageTools::ComputeHistogram(const CameraImage* image, HistogramRecord* record, int level) {
  if (!image || !record) return;
  std::memset(record, 0, sizeof *record);
  size_t stride = 0;
  long width = 0, height = 0;
  uint8_t* pixels = nullptr;
  GetDibLayout(image, &stride, &width, &height, &pixels);
  // A top-down DIB stores a negative biHeight, so the loop takes its row count from RXT_DibRows.
  const size_t rows = RXT_DibRows(image);
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* p = pixels + y * stride;
    for (long x = 0; x < width; ++x) {
      // Grey images carry one sample per pixel; 16-bit samples count by their top 8 bits.
      switch (image->biBitCount) {
        // The sample itself is the level; a colour table is not consulted.
        case 8:
          Count(record, p[x], p[x], p[x]);
          break;
        case 16: {
          const unsigned v = Word(p + 2 * x) >> 8;
          Count(record, v, v, v);
          break;
        }
        // Samples are taken in the order R, G, B here, while the 24-bit case reads B, G, R.
        case 48:
          Count(record, Word(p + 6 * x) >> 8, Word(p + 6 * x + 2) >> 8, Word(p + 6 * x + 4) >> 8);
          break;
        default:
          Count(record, p[3 * x + 2], p[3 * x + 1], p[3 * x]);
          break;
      }
    }
  }
  const unsigned n = record->pixelCount;
  for (int c = 0; c < 4; ++c) {
    const unsigned* bins = record->bins[c];
    // Each search skips the level its default already stands for: with pixels only at 255, the
    // first loop finds nothing and lowest stays 255.
    int lowest = 255, highest = 0;
    for (int i = 0; i <= 254; ++i)
      if (bins[i]) {
        lowest = i;
        break;
      }
    for (int i = 255; i >= 1; --i)
      if (bins[i]) {
        highest = i;
        break;
      }
    record->lowest[c] = lowest;
    record->highest[c] = highest;
    unsigned running = 0;
    record->median[c] = 255;
    for (int i = 0; i < 256; ++i) {
      running += bins[i];
      // The half is an integer division: 5 pixels need a running count of 2. An empty image meets
      // 0 at once and gets median 0.
      if (running >= n / 2) {
        record->median[c] = i;
        break;
      }
    }
    if (level < 0 || n == 0) {
      record->percentAtOrBelow[c] = 0;
    } else {
      unsigned below = 0;
      // Capping the level at 255 keeps the index inside the bins; higher levels give 100 percent.
      for (int i = 0; i <= std::min(level, 255); ++i) below += bins[i];
      record->percentAtOrBelow[c] = static_cast<float>(100.0 * below / n);
    }
    double sum = 0, squares = 0;
    for (int i = 0; i < 256; ++i) {
      sum += static_cast<double>(i) * bins[i];
      squares += static_cast<double>(i) * i * bins[i];
    }
    const double mean = n ? sum / n : 0;
    // Mean of the squares minus the square of the mean: one pixel each at 10 and 20 gives 250 -
    // 225 = 25, a deviation of 5. Rounding can push a near-zero result below zero, hence the check
    // before the square root.
    const double variance = n ? squares / n - mean * mean : 0;
    record->mean[c] = mean;
    record->standardDeviation[c] = std::sqrt(variance > 0 ? variance : 0);
  }
}

void CImageTools::ConvertToGrey(CameraImage* image) {
  if (!image || image->biBitCount != 24) return;
  const size_t stride = RXT_DibStride(image), rows = RXT_DibRows(image);
  uint8_t* bits = DibPixels(image);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* p = bits + y * stride;
    // A plain mean, unlike the weighted luminosity of the histogram. Restarting p on each row
    // skips the padding.
    for (long x = 0; x < image->biWidth; ++x, p += 3)
      p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
  }
}

CameraImage* CImageTools::DuplicateImage(const CameraImage* image) {
  if (!image) return nullptr;
  // The colour table is the one the header counts: an 8-bit image without one has its pixels
  // right after the header.
  const size_t size = DibTotalBytes(image);
  auto* copy = static_cast<CameraImage*>(RXT_AllocBuffer(size));
  if (copy) std::memcpy(copy, image, size);
  return copy;
}

// On success with a smaller rectangle the old buffer is freed and *image replaced, so other
// pointers to it become invalid. A result of 0 leaves *image as it was.
int CImageTools::CropToPercent(CameraImage** image, int x, int y, int width, int height, int storedOrder) {
  if (!image || !*image || x + width > 100 || y + height > 100 || x < 0 || y < 0) return 0;
  if (x == 0 && y == 0 && width == 100 && height == 100) return 1;
  CameraImage* src = *image;
  const long W = src->biWidth;
  const long H = static_cast<long>(RXT_DibRows(src));
  // Offsets and sizes are cut to whole pixels, so X + CW never exceeds W: 10 percent of 645
  // columns is 64.
  const long X = static_cast<long>(W * x * 0.01), Y = static_cast<long>(H * y * 0.01);
  const long CW = static_cast<long>(W * width * 0.01), CH = static_cast<long>(H * height * 0.01);
  // Catches zero or negative percentages, which the first check lets through, and shares smaller
  // than one pixel.
  if (CW <= 0 || CH <= 0) return 0;
  const size_t dstStride = RXT_DibStride(src->biBitCount, CW);
  // Room for header and pixels only, with none for a colour table.
  const size_t total = src->biSize + static_cast<size_t>(CH) * dstStride;
  auto* dst = static_cast<CameraImage*>(RXT_AllocBuffer(total));
  if (!dst) return 0;
  // The row copies below leave padding bytes unwritten; this makes them zero.
  std::memset(dst, 0, total);
  std::memcpy(dst, src, src->biSize);
  dst->biWidth = static_cast<LONG>(CW);
  dst->biHeight = static_cast<LONG>(CH);
  dst->biSizeImage = static_cast<DWORD>(total);
  // Bottom-up storage counts from the other end: H 100, Y 10 and CH 20 start at stored row 70.
  const long firstRow = storedOrder ? Y : H - Y - CH;
  const size_t pixelBytes = src->biBitCount / 8;
  const size_t srcStride = RXT_DibStride(src);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(src) + src->biSize;
  uint8_t* to = reinterpret_cast<uint8_t*>(dst) + dst->biSize;
  for (long r = 0; r < CH; ++r)
    std::memcpy(to + static_cast<size_t>(r) * dstStride,
                from + static_cast<size_t>(firstRow + r) * srcStride + static_cast<size_t>(X) * pixelBytes,
                static_cast<size_t>(CW) * pixelBytes);
  RXT_FreeBuffer(src);
  *image = dst;
  return 1;
}

void CImageTools::FormatImageSize(int code, std::string* text) {
  // Codes 0 and 1 swap, 2 stays, and other values act like code 0.
  const int mode = code == 0 ? 1 : code == 1 ? 0 : code == 2 ? 2 : 1;
  int width = 0, height = 0;
  const KmvSettings& s = app_.settings;
  // Dropped on purpose: a size that cannot be had (no camera open) shows as 0 x 0.
  (void)RXT_GetRoiImageSize(&app_.camera, static_cast<uint16_t>(s.VFROILeft), static_cast<uint16_t>(s.VFROITop),
                            static_cast<uint16_t>(s.VFROIRight), static_cast<uint16_t>(s.VFROIBottom), &width, &height,
                            mode);
  *text = std::to_string(width) + " x " + std::to_string(height);
}

int CImageTools::RoundToInt(float value) {
  // Only NaN differs from itself. It and the out-of-range values must be handled before the cast,
  // whose result would be undefined for them.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  const int t = static_cast<int>(value);
  // 2.5 truncates to 2 and the remainder of 0.5 lifts it to 3.
  return value - static_cast<float>(t) >= 0.5f ? t + 1 : t;
}
