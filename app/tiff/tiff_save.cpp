/*
 * Describes the pixels of a packed DIB as a Layout and passes them row by row to CTiffFileWriter.
 * The entry points check the header, work out row stride and pixel offset for their bit depth and
 * let MakeLayout put the result together. The two WriteRows overloads then do the writing: the
 * path version creates the writer, the other takes one that exists, which is how files and memory
 * share the same loop. Success is decided after the writer's Close, because replacing the target
 * file can still fail there.
 */
#include "tiff/tiff_save.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tiff/tiff_writer.h"

namespace {

constexpr uint16_t kResolutionInch = 2;

struct Layout {
  int kind;
  uint32_t width, height;
  size_t stride;        // bytes from one stored row to the next
  const uint8_t* bits;  // first stored row
  bool bottomUp;
  bool swapRedBlue;
};

// Writes the image's rows top to bottom without their padding. 1 written, 0 failed.
int WriteRows(CTiffFileWriter& writer, const Layout& l, uint32_t xDpi, uint32_t yDpi) {
  // A strip limit of 0 picks the writer's 8192 bytes: a colour image of 640 x 480 has rows of 1920
  // bytes, so 4 rows per strip and 120 strips. On a failure here or below, the writer's destructor
  // drops the unfinished output.
  if (writer.AddImage(l.width, l.height, xDpi, yDpi, nullptr, nullptr, nullptr, nullptr, kResolutionInch, 0) != 0)
    return 0;
  const size_t rowBytes = size_t{l.width} * CTiffFileWriter::BytesPerPixel(l.kind);
  // A 16-bit grey row of 640 pixels is 1280 bytes both stored and written, so it qualifies; one of
  // 641 pixels is 1282 bytes in a stride of 1284 and takes the loop.
  if (!l.bottomUp && !l.swapRedBlue && l.stride == rowBytes) {
    // Rows top to bottom without padding: the pixel array as it stands, in one piece.
    if (writer.WriteData(l.bits, rowBytes * l.height) != 0) return 0;
    // Close comes before Error, as it records error 3 when the new file cannot take the target's
    // place.
    writer.Close();
    return writer.Error() == 0 ? 1 : 0;
  }
  // Stays empty when no swap is needed; the rows then go out straight from the image.
  std::vector<uint8_t> row(l.swapRedBlue ? rowBytes : 0);
  for (uint32_t y = 0; y < l.height; ++y) {
    // In a bottom-up image of 480 rows, y = 0 reads stored row 479 and y = 479 reads row 0.
    const uint8_t* src = l.bits + (l.bottomUp ? l.height - 1 - y : y) * l.stride;
    if (l.swapRedBlue) {
      for (size_t i = 0; i < rowBytes; i += 3) {
        row[i] = src[i + 2];
        row[i + 1] = src[i + 1];
        row[i + 2] = src[i];
      }
      src = row.data();
    }
    if (writer.WriteData(src, rowBytes) != 0) return 0;
  }
  writer.Close();
  return writer.Error() == 0 ? 1 : 0;
}

int WriteRows(const char* path, const Layout& l, uint32_t xDpi, uint32_t yDpi) {
  CTiffFileWriter writer(path, l.kind);
  return WriteRows(writer, l, xDpi, yDpi);
}

// Bytes of a stored row that is padded to four bytes.
size_t PaddedRow(size_t bytes) {
  // Rounds up to the next multiple of four: 15 bytes (5 colour pixels) become 16, and 16 stay 16.
  return (bytes + 3) & ~size_t{3};
}

// A header larger than BITMAPINFOHEADER passes, since the pixel offset is counted from biSize. A
// negative biHeight passes too; only 0 is refused.
bool Usable(const char* path, const BITMAPINFOHEADER* image, WORD bitCount) {
  return path && *path && image && image->biSize >= sizeof(BITMAPINFOHEADER) && image->biBitCount == bitCount &&
         image->biWidth > 0 && image->biHeight != 0;
}

// bitsOffset counts from the start of the header. The height loses its sign here, so the caller
// has to pass the row order in bottomUp. Red and blue are swapped for kRgb8 alone, as the 48-bit
// images already hold R, G, B.
Layout MakeLayout(const BITMAPINFOHEADER* image, int kind, size_t stride, size_t bitsOffset, bool bottomUp) {
  return {kind,
          static_cast<uint32_t>(image->biWidth),
          static_cast<uint32_t>(std::labs(image->biHeight)),
          stride,
          reinterpret_cast<const uint8_t*>(image) + bitsOffset,
          bottomUp,
          kind == CTiffFileWriter::kRgb8};
}

}  // namespace

int SaveColorTiff(const char* path, const BITMAPINFOHEADER* image, bool) {
  if (!Usable(path, image, 24)) return 0;
  const size_t stride = PaddedRow(size_t{static_cast<uint32_t>(image->biWidth)} * 3);
  Layout l = MakeLayout(image, CTiffFileWriter::kRgb8, stride, image->biSize, image->biHeight > 0);
  return WriteRows(path, l, DotsPerInch(image->biXPelsPerMeter), DotsPerInch(image->biYPelsPerMeter));
}

int SaveGreyTiff(const char* path, const BITMAPINFOHEADER* image, bool) {
  if (!Usable(path, image, 8)) return 0;
  const size_t stride = PaddedRow(static_cast<uint32_t>(image->biWidth));
  // The pixels follow the colour table, four bytes per entry: a 40-byte header with 256 entries
  // puts them at offset 1064.
  Layout l = MakeLayout(image, CTiffFileWriter::kGrey8, stride, image->biSize + size_t{4} * image->biClrUsed,
                        image->biHeight > 0);
  return WriteRows(path, l, DotsPerInch(image->biXPelsPerMeter), DotsPerInch(image->biYPelsPerMeter));
}

int WriteTiff16(const char* path, const BITMAPINFOHEADER* image) {
  if (!path || !*path || !image) return 0;
  const size_t width = image->biWidth > 0 ? static_cast<uint32_t>(image->biWidth) : 0;
  if (Usable(path, image, 16))  // grey rows are padded to four bytes, as every image buffer's
    return WriteRows(path, MakeLayout(image, CTiffFileWriter::kGrey16, PaddedRow(width * 2), image->biSize, false), 75,
                     75);
  if (Usable(path, image, 48))  // 48-bit rows are not padded
    return WriteRows(path, MakeLayout(image, CTiffFileWriter::kRgb16, width * 6, image->biSize, false), 75, 75);
  return 0;
}

int WriteTiffToMemory(std::vector<uint8_t>* out, const BITMAPINFOHEADER* image, uint32_t dpi) {
  // Emptied before the checks, so that a refused image leaves no earlier bytes in *out.
  if (out) out->clear();
  if (!out || !image || image->biSize < sizeof(BITMAPINFOHEADER) || image->biWidth <= 0 || image->biHeight == 0)
    return 0;
  const size_t width = static_cast<uint32_t>(image->biWidth);
  const bool bottomUp = image->biHeight > 0;
  Layout l;
  switch (image->biBitCount) {
    case 8:
      l = MakeLayout(image, CTiffFileWriter::kGrey8, PaddedRow(width), image->biSize + size_t{4} * image->biClrUsed,
                     bottomUp);
      break;
    case 24:
      l = MakeLayout(image, CTiffFileWriter::kRgb8, PaddedRow(width * 3), image->biSize, bottomUp);
      break;
    case 16:  // top row first, rows padded to four bytes
      l = MakeLayout(image, CTiffFileWriter::kGrey16, PaddedRow(width * 2), image->biSize, false);
      break;
    case 48:  // top row first, rows not padded
      l = MakeLayout(image, CTiffFileWriter::kRgb16, width * 6, image->biSize, false);
      break;
    default:
      return 0;
  }
  // Each direction falls back to dpi by itself. If either value ends up 0, the writer records the
  // image as having no resolution unit.
  const uint32_t x = image->biXPelsPerMeter > 0 ? DotsPerInch(image->biXPelsPerMeter) : dpi;
  const uint32_t y = image->biYPelsPerMeter > 0 ? DotsPerInch(image->biYPelsPerMeter) : dpi;
  CTiffFileWriter writer(out, l.kind);
  return WriteRows(writer, l, x, y);
}
