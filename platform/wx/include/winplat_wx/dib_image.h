// Packed DIBs (header, colour table, pixel rows) as wxWidgets images, for every picture window.
#pragma once

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <cstddef>

#include "winplat/resources.h"

namespace winplat {

// Converts a packed DIB of size bytes into *image (RGB, top row first). Layouts:
//   8-bit with a colour table of biClrUsed entries (256 when 0), rows padded to four bytes;
//   24-bit B, G, R, rows padded to four bytes;
//   both bottom-up when biHeight > 0, top-down when it is negative;
//   16-bit grey (rows padded to four bytes) and 48-bit R, G, B (rows not padded) with
//   significantBits bits per sample, top row first whatever the sign of biHeight.
// Results: 0 success; 1 a layout that is none of these (compression, other depths); 2 a size that
// does not hold the header, table and rows; 3 out of memory.
int DibToImage(const void* dib, size_t size, wxImage* image, int significantBits = 16);

// The same as a bitmap for drawing; an invalid bitmap when the conversion fails.
wxBitmap DibToBitmap(const void* dib, size_t size, int significantBits = 16);

// An ICON resource (a whole .ico file) or a BITMAP resource (a packed DIB) of module (NULL: the
// program), falling back to the program's own; an invalid bitmap when there is none.
wxBitmap LoadIconResource(HMODULE module, const KmvResName& name);
wxBitmap LoadBitmapResource(HMODULE module, const KmvResName& name);
// Every size in an ICON resource, for a window's icons.
wxIconBundle LoadIconBundle(HMODULE module, const KmvResName& name);
// A CURSOR resource (a whole .cur file) with its hot spot (also given in *hotSpot); an invalid
// cursor when there is none.
wxCursor LoadCursorResource(HMODULE module, const KmvResName& name, wxPoint* hotSpot = nullptr);

// The bitmap with the standard colours of button pictures turned into the desktop's: black to
// the button text, dark grey to the shadow, light grey (192) to the button face, white to the
// highlight, as the system's mapped bitmaps do.
wxBitmap CreateMappedBitmap(const wxBitmap& bitmap);

}  // namespace winplat
