// ZrJpg: the JPEG writer module that the camera application loads by name from
// "<CommonFilesDir>/Veldmark Imaging". It exports one entry, ZrSaveJPG, which writes a packed DIB
// (8-bit through its colour table, or 24-bit B, G, R; bottom-up when biHeight > 0) as a baseline
// JFIF file with libjpeg-turbo.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "winplat/module.h"
#include "winplat/types.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void NoMessage(j_common_ptr) {}

struct Source {
  const BITMAPINFOHEADER* header;
  const RGBQUAD* colours;
  size_t colourCount;
  const uint8_t* pixels;
  size_t stride;
  JDIMENSION width, height;
  bool bottomUp;
  bool grey;  // 8-bit with a grey colour table: one component
};

bool Describe(const void* dib, Source* s) {
  const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biWidth <= 0 || h->biHeight == 0 || h->biCompression != BI_RGB)
    return false;
  if (h->biBitCount != 8 && h->biBitCount != 24) return false;
  s->header = h;
  s->colourCount = h->biBitCount == 8 ? (h->biClrUsed ? h->biClrUsed : 256) : h->biClrUsed;
  if (s->colourCount > 256 && h->biBitCount == 8) return false;
  s->colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
  s->pixels = reinterpret_cast<const uint8_t*>(s->colours) + 4 * s->colourCount;
  s->width = static_cast<JDIMENSION>(h->biWidth);
  s->height = static_cast<JDIMENSION>(h->biHeight > 0 ? h->biHeight : -static_cast<int64_t>(h->biHeight));
  if (s->width > JPEG_MAX_DIMENSION || s->height > JPEG_MAX_DIMENSION) return false;
  s->stride = (size_t{s->width} * h->biBitCount + 31) / 32 * 4;
  s->bottomUp = h->biHeight > 0;
  s->grey = false;
  if (h->biBitCount == 8) {
    s->grey = true;
    for (size_t i = 0; i < s->colourCount; ++i)
      if (s->colours[i].rgbRed != s->colours[i].rgbGreen || s->colours[i].rgbRed != s->colours[i].rgbBlue)
        s->grey = false;
  }
  return true;
}

// One picture row, top row first, in the file's component order.
void FillRow(const Source& s, JDIMENSION y, JSAMPLE* row) {
  const uint8_t* src = s.pixels + (s.bottomUp ? s.height - 1 - y : y) * s.stride;
  if (s.header->biBitCount == 24) {
    for (JDIMENSION x = 0; x < s.width; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
    return;
  }
  for (JDIMENSION x = 0; x < s.width; ++x) {
    const size_t i = src[x];
    const RGBQUAD c = i < s.colourCount ? s.colours[i] : RGBQUAD{0, 0, 0, 0};
    if (s.grey) {
      row[x] = c.rgbRed;
    } else {
      row[3 * x] = c.rgbRed;
      row[3 * x + 1] = c.rgbGreen;
      row[3 * x + 2] = c.rgbBlue;
    }
  }
}

// Compresses into file; false after a libjpeg error. Holds nothing that needs a destructor, as
// an error returns through longjmp.
bool Compress(const Source& s, FILE* file, int quality, JSAMPLE* row) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = NoMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = s.width;
  info.image_height = s.height;
  info.input_components = s.grey ? 1 : 3;
  info.in_color_space = s.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (s.header->biXPelsPerMeter > 0 && s.header->biYPelsPerMeter > 0) {
    info.density_unit = 1;  // dots per inch, rounded as every image file of the programs records them
    auto dpi = [](LONG perMetre) { return static_cast<UINT16>(std::min<uint32_t>(DotsPerInch(perMetre), 65535)); };
    info.X_density = dpi(s.header->biXPelsPerMeter);
    info.Y_density = dpi(s.header->biYPelsPerMeter);
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    FillRow(s, info.next_scanline, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

// Writes dib to path with quality 1..100 (values outside are limited to it). Non-zero when the
// file was written; 0 for a depth other than 8 or 24 bits, a path that cannot be written, or a
// write failure (the partial file is removed).
KMV_EXPORT int ZrSaveJPG(const void* dib, const char* path, int quality) {
  Source source;
  if (!dib || !path || !*path || !Describe(dib, &source)) return 0;
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  auto* row = static_cast<JSAMPLE*>(std::malloc(size_t{source.width} * 3));
  if (!row) return 0;
  FILE* file = std::fopen(path, "wb");
  bool ok = file && Compress(source, file, quality, row);
  std::free(row);
  if (file && (std::ferror(file) || std::fclose(file) != 0)) ok = false;
  if (file && !ok) std::remove(path);
  return ok ? 1 : 0;
}
