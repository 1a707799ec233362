// Saving the application's packed-DIB images as TIFF files through CTiffFileWriter.
//
// Each returns 1 when the file was written and 0 when it failed (no path, an image of the wrong
// depth, or a writer error; a failed file is deleted). The caller's image is never changed: rows
// are turned top to bottom and into R, G, B order through a row buffer, so the restore flag that
// the callers pass is always honoured.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/types.h"

// 24-bit B, G, R image (bottom-up when biHeight > 0, rows padded to four bytes): RGB 8-bit file
// with the image's resolution.
int SaveColorTiff(const char* path, const BITMAPINFOHEADER* image, bool restore = true);

// 8-bit grey image (colour table of biClrUsed entries, bottom-up when biHeight > 0, rows padded to
// four bytes): grey 8-bit file with the image's resolution.
int SaveGreyTiff(const char* path, const BITMAPINFOHEADER* image, bool restore = true);

// 16-bit grey (rows padded to four bytes) or 48-bit R, G, B image (rows not padded), both held top
// row first: grey or RGB 16-bit file at 75 x 75 dots per inch.
int WriteTiff16(const char* path, const BITMAPINFOHEADER* image);

// Any image of the application (8-bit grey with its colour table, 24-bit B, G, R, 16-bit grey,
// 48-bit R, G, B; each in its own row order) as a TIFF file in memory, 8 or 16 bits per sample as
// the image holds them, at the image's resolution, or `dpi` where the image has none. 1 written
// into *out, 0 failed (*out empty).
int WriteTiffToMemory(std::vector<uint8_t>* out, const BITMAPINFOHEADER* image, uint32_t dpi);
