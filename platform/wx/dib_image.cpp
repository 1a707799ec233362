/*
 * Turns image resources and device-independent bitmaps into wx images, bitmaps, icons and cursors.
 * FindData locates the resource bytes. Bitmaps then pass through DibToImage, which checks header
 * and sizes before it reads a pixel, while icons and cursors go to the ICO and CUR handlers of wx.
 * The resource loaders return an empty object when nothing is found or decoding fails.
 * CreateMappedBitmap recolours a finished bitmap to the system's colours.
 */
#include "winplat_wx/dib_image.h"

#include <wx/iconbndl.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <cstdint>
#include <cstring>

namespace winplat {

namespace {

// Searches the given module, then the null module. The bytes belong to the loaded module and must
// not be freed; size is left unset when the result is null.
const unsigned char* FindData(HMODULE module, const KmvResName& name, UINT type, size_t* size) {
  LPCSTR n = name.name ? name.name : MAKEINTRESOURCEA(name.id);
  for (HMODULE m : {module, static_cast<HMODULE>(nullptr)}) {
    if (HRSRC r = FindResourceA(m, n, MAKEINTRESOURCEA(type))) {
      *size = SizeofResource(m, r);
      return static_cast<const unsigned char*>(LockResource(LoadResource(m, r)));
    }
    if (!module) break;
  }
  return nullptr;
}

}  // namespace

// Returns 0 on success, 1 for a format it does not handle, 2 for missing, truncated or oversized
// data, and 3 if the image cannot be created.
int DibToImage(const void* dib, size_t size, wxImage* image, int significantBits) {
  BITMAPINFOHEADER h;
  if (!dib || size < sizeof h) return 2;
  // The bytes may not be aligned for the header struct, so it is copied out.
  std::memcpy(&h, dib, sizeof h);
  if (h.biSize < sizeof h || h.biSize > size || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0)
    return 1;
  const bool grey16 = h.biBitCount == 16, rgb48 = h.biBitCount == 48;
  if (h.biBitCount != 8 && h.biBitCount != 24 && !grey16 && !rgb48) return 1;
  const uint64_t width = static_cast<uint32_t>(h.biWidth);
  const uint64_t height = h.biHeight > 0 ? static_cast<uint64_t>(h.biHeight) : -static_cast<int64_t>(h.biHeight);
  const uint64_t colours = h.biBitCount == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : h.biClrUsed;
  const uint64_t rowBytes = width * h.biBitCount / 8;
  // Rows are padded to a multiple of 4 bytes, except at 48 bits: 5 pixels at 24 bits take 16 bytes
  // instead of 15, but at 48 bits exactly 30.
  const uint64_t stride = rgb48 ? rowBytes : (rowBytes + 3) & ~uint64_t{3};
  // The colour table has 4 bytes per entry and is skipped in other depths too if the header
  // declares one. An 8-bit image with a 40-byte header and 256 colours has its pixels at 1064.
  const uint64_t bitsAt = h.biSize + 4 * colours;
  if (colours > 256 && h.biBitCount == 8) return 1;
  // The table has to fit first, or size - bitsAt would wrap to a huge number.
  if (bitsAt > size || stride * height > size - bitsAt || width * height > (uint64_t{1} << 31)) return 2;
  const auto* base = static_cast<const unsigned char*>(dib);
  const unsigned char* table = base + h.biSize;
  const unsigned char* bits = base + bitsAt;
  // 16- and 48-bit images keep their top row first although biHeight is positive.
  const bool bottomUp = h.biHeight > 0 && !grey16 && !rgb48;
  // Samples are brought down to 8 bits: 12 significant bits give a shift of 4, so 4095 becomes
  // 255. Values outside 9 to 16 take the high byte.
  const int shift = significantBits > 8 && significantBits <= 16 ? significantBits - 8 : 8;

  if (!image->Create(static_cast<int>(width), static_cast<int>(height), false)) return 3;
  unsigned char* out = image->GetData();
  for (uint64_t y = 0; y < height; ++y) {
    const unsigned char* row = bits + (bottomUp ? height - 1 - y : y) * stride;
    unsigned char* o = out + y * width * 3;
    for (uint64_t x = 0; x < width; ++x, o += 3) {
      if (h.biBitCount == 8) {
        const unsigned index = row[x];
        // An index beyond the colour table gives black instead of reading pixel data as a colour.
        if (index < colours) {
          o[0] = table[4 * index + 2];
          o[1] = table[4 * index + 1];
          o[2] = table[4 * index];
        } else {
          o[0] = o[1] = o[2] = 0;
        }
      } else if (h.biBitCount == 24) {
        // The DIB stores blue first, wxImage red first.
        o[0] = row[3 * x + 2];
        o[1] = row[3 * x + 1];
        o[2] = row[3 * x];
      } else {
        // Grey has one sample per pixel, which is read for all three channels.
        const unsigned samples = grey16 ? 1 : 3;
        for (unsigned c = 0; c < 3; ++c) {
          const unsigned char* p = row + 2 * (x * samples + (grey16 ? 0 : c));
          const unsigned v = static_cast<unsigned>(p[0] | p[1] << 8) >> shift;
          // A sample above its significant bits is held at white: with 12 bits, 5000 shifts to 312
          // and becomes 255.
          o[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
      }
    }
  }
  return 0;
}

wxBitmap DibToBitmap(const void* dib, size_t size, int significantBits) {
  wxImage image;
  if (DibToImage(dib, size, &image, significantBits) != 0) return wxBitmap();
  return wxBitmap(image);
}

wxBitmap LoadIconResource(HMODULE module, const KmvResName& name) {
  wxIconBundle bundle = LoadIconBundle(module, name);
  if (bundle.IsEmpty()) return wxBitmap();
  // Prefers the 32 x 32 image and otherwise takes the nearest larger one.
  wxIcon icon = bundle.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NEAREST_LARGER);
  wxBitmap bmp;
  bmp.CopyFromIcon(icon);
  return bmp;
}

wxIconBundle LoadIconBundle(HMODULE module, const KmvResName& name) {
  size_t size = 0;
  const unsigned char* data = FindData(module, name, RT_ICON_ID, &size);
  if (!data) return wxIconBundle();
  // The handler is registered once; wxImage then owns it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
  wxMemoryInputStream in(data, size);
  // Silences wx's messages while the icon is decoded, so a damaged one just gives an empty bundle.
  wxLogNull quiet;
  return wxIconBundle(in, wxBITMAP_TYPE_ICO);
}

wxBitmap LoadBitmapResource(HMODULE module, const KmvResName& name) {
  size_t size = 0;
  const unsigned char* data = FindData(module, name, RT_BITMAP_ID, &size);
  return data ? DibToBitmap(data, size) : wxBitmap();
}

// The hot spot is written after a successful load only; on failure the caller's value stays.
wxCursor LoadCursorResource(HMODULE module, const KmvResName& name, wxPoint* hotSpot) {
  size_t size = 0;
  const unsigned char* data = FindData(module, name, RT_CURSOR_ID, &size);
  if (!data) return wxCursor();
  if (!wxImage::FindHandler(wxBITMAP_TYPE_CUR)) wxImage::AddHandler(new wxCURHandler);
  wxMemoryInputStream in(data, size);
  wxLogNull quiet;
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_CUR)) return wxCursor();
  // The handler set the hot spot options from the file.
  if (hotSpot)
    *hotSpot =
        wxPoint(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y));
  return wxCursor(image);
}

// Replaces four exact greys by button colours; a pixel that is off by one stays as it is.
wxBitmap CreateMappedBitmap(const wxBitmap& bitmap) {
  if (!bitmap.IsOk()) return bitmap;
  wxImage image = bitmap.ConvertToImage();
  const struct {
    unsigned char r, g, b;
    wxSystemColour to;
  } map[] = {{0, 0, 0, wxSYS_COLOUR_BTNTEXT},
             {128, 128, 128, wxSYS_COLOUR_BTNSHADOW},
             {192, 192, 192, wxSYS_COLOUR_BTNFACE},
             {255, 255, 255, wxSYS_COLOUR_BTNHIGHLIGHT}};
  unsigned char* p = image.GetData();
  const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  wxColour to[4];
  for (int i = 0; i < 4; ++i) to[i] = wxSystemSettings::GetColour(map[i].to);
  for (size_t i = 0; i < pixels; ++i, p += 3)
    for (int k = 0; k < 4; ++k)
      if (p[0] == map[k].r && p[1] == map[k].g && p[2] == map[k].b) {
        p[0] = to[k].Red();
        p[1] = to[k].Green();
        p[2] = to[k].Blue();
        // Stops after one replacement, as the new colour might equal a later entry and be mapped
        // again.
        break;
      }
  return wxBitmap(image);
}

}  // namespace winplat
