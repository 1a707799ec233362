// Printing as the system's code prints: a printer DC made from the print dialog's answer, its
// device capabilities, a document of pages, and DIBs stretched onto a page. The drawing is kept
// until the document ends and then goes through wxWidgets' printing framework to the printer (the
// toolkit's print dialog first, where the setup asks for it: Cancel there prints nothing and is no
// failure), or into a PostScript file when the dialog chose one (tests). The device is described
// at 300 dots per inch with square pixels over the whole paper; another paper takes the page
// scaled to fit, in proportion.
#pragma once

#include <wx/image.h>

#include <vector>

#include "winplat/msgbox.h"
#include "winplat/types.h"

inline constexpr int HORZSIZE = 4;  // millimetres
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;  // pixels
inline constexpr int VERTRES = 10;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_STRETCHDIB = 0x2000;
inline constexpr int SP_ERROR = -1;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int COLORONCOLOR = 3;

struct DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
};

// Results as the system's: StartDocA a job number above 0 or SP_ERROR; StartPage, EndPage and
// EndDoc above 0 on success, SP_ERROR on failure (a page outside a document, a document that
// could not be printed); StretchDIBits the number of rows drawn, 0 on failure.
int GetDeviceCaps(HDC hdc, int index);
int StartDocA(HDC hdc, const DOCINFOA* info);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL DeleteDC(HDC hdc);

namespace winplat {

// A printer DC for the dialog's answer; null when it names neither a printer nor a file, nor asks
// for a printer.
HDC CreatePrinterDC(const PrintSetup& setup);

// What was drawn on a page, for tests: each stretched picture at its place (device pixels).
struct PrintedPicture {
  wxRect place;
  wxImage image;  // the source part, unscaled
};
std::vector<std::vector<PrintedPicture>> PrintedPages(HDC hdc);

}  // namespace winplat
