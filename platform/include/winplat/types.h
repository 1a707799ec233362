// Windows types, values and records used by the KMV code, with Windows' fixed widths.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = uint8_t;
using WCHAR = char16_t;  // Windows wide characters are UTF-16 code units
using OLECHAR = WCHAR;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = LONG;
using ATOM = WORD;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PBYTE = BYTE*;

// Handles are opaque pointers; each kind is a distinct type as with STRICT.
#define KMV_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  using name = name##__*
// Each line makes its own struct type, so passing an HMENU where an HWND is expected does not
// compile. Any of them still converts silently to HANDLE, which is void*; the way back needs a
// cast.
KMV_DECLARE_HANDLE(HWND);
KMV_DECLARE_HANDLE(HINSTANCE);
KMV_DECLARE_HANDLE(HKEY);
KMV_DECLARE_HANDLE(HRSRC);
KMV_DECLARE_HANDLE(HBITMAP);
KMV_DECLARE_HANDLE(HDC);
KMV_DECLARE_HANDLE(HMENU);
KMV_DECLARE_HANDLE(HICON);
KMV_DECLARE_HANDLE(HCURSOR);
KMV_DECLARE_HANDLE(HBRUSH);
KMV_DECLARE_HANDLE(HFONT);
KMV_DECLARE_HANDLE(HACCEL);
KMV_DECLARE_HANDLE(HPALETTE);
using HANDLE = void*;
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using LPHANDLE = HANDLE*;
using PHKEY = HKEY*;

// Macros, as other headers (GLib) define them with the same values.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
// Not constexpr, because a reinterpret_cast cannot appear in a constant expression. The value has
// all bits set, so a test against nullptr does not catch it.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

inline constexpr int MAX_PATH = 260;

// Bits above the low 32 are ignored. The result is unsigned, so a packed coordinate of -1 comes
// back as 65535 unless the caller casts it to SHORT.
constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
// Both words are widened to DWORD first, since a WORD promotes to signed int and shifting 0x8000
// left by 16 would overflow it. The result is negative when the top bit of hi is set.
constexpr LONG MAKELONG(WORD lo, WORD hi) { return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }

// An integer resource or ordinal in a name argument: a pointer value below 0x10000.
inline LPSTR MAKEINTRESOURCEA(UINT_PTR id) { return reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<WORD>(id))); }
inline LPSTR MAKEINTRESOURCE(UINT_PTR id) { return MAKEINTRESOURCEA(id); }
// NULL also answers true, as id 0. Test this before reading a name argument as text, because an id
// is not a readable address.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0; }

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPPOINT = POINT*;

// Two halves of one 64-bit count. Join them by shifting the high half, not by casting the pointer:
// the struct is only aligned to 4 bytes.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Device-independent bitmaps.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Above 0 the rows are stored bottom-up, below 0 top-down. Widen before negating, as the lowest
  // LONG has no positive counterpart.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // 0 in an 8-bit bitmap means the full 256 colours, so the pixels start after 1024 bytes of
  // table.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

// Dots per inch of a DIB's pixels-per-metre value (biXPelsPerMeter, biYPelsPerMeter), rounded to
// the nearest: 0.0254 metres an inch, so 11811 pixels a metre are 300 dots, not 299. Values not
// above 0 give 0 (no resolution). Every image writer records resolutions through this.
constexpr uint32_t DotsPerInch(LONG pelsPerMeter) {
  // Must come before the cast below, which would turn -1 into 4294967295.
  if (pelsPerMeter <= 0) return 0;
  // Adding half the divisor rounds to nearest: 11811 * 254 + 5000 = 3004994, which divides to 300.
  // The product needs 64 bits for large inputs, and the result can exceed 16 bits, so callers with
  // a WORD field must limit it.
  return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(pelsPerMeter)} * 254 + 5000) / 10000);
}

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Stands for a table of any length. sizeof(BITMAPINFO) counts one colour only; 256 colours need
  // 40 + 4 * 256 = 1064 bytes.
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

#pragma pack(push, 2)
// With default alignment bfSize would move to offset 4 and the struct would grow to 16 bytes, no
// longer matching the file.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  // The caller sets this to sizeof(OSVERSIONINFOA) before calling GetVersionExA, which otherwise
  // refuses.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// Fixed part of a module's version information.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  // Only the bits also set in dwFileFlagsMask are meaningful.
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FF_DEBUG = 0x1;
inline constexpr DWORD VS_FF_PRERELEASE = 0x2;
inline constexpr DWORD VS_FF_PATCHED = 0x4;
inline constexpr DWORD VS_FF_PRIVATEBUILD = 0x8;
inline constexpr DWORD VS_FF_SPECIALBUILD = 0x20;
