// UTF-8 <-> UTF-16 conversions with the Windows size rules. Every 8-bit code page is UTF-8 here.
#include "winplat/text.h"

#include <locale.h>
#include <wctype.h>

#include <clocale>
#include <cstring>

#include "winplat/errors.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of c.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void PutUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD (or makes *invalid true).
std::string Utf16To8(const char16_t* s, size_t n, bool* invalid) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (invalid) *invalid = true;
      c = kReplacement;
    }
    PutUtf8(out, c);
  }
  return out;
}

// UTF-8 to UTF-16; each maximal invalid subsequence becomes one U+FFFD (or makes *invalid true).
std::u16string Utf8To16(const unsigned char* s, size_t n, bool* invalid) {
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    size_t j = i + 1;
    bool ok = len > 0;
    for (int k = 1; ok && k < len; ++k, ++j) {
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (j >= n || s[j] < min || s[j] > max) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      if (invalid) *invalid = true;
      out += static_cast<char16_t>(kReplacement);
      i = len > 0 ? j : i + 1;  // a broken sequence is replaced as far as it was valid
      continue;
    }
    PutUtf16(out, c);
    i = j;
  }
  return out;
}

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || (flags & ~WC_ERR_INVALID_CHARS) != 0 ||
      (codePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cchWideChar == -1 ? Length16(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  bool invalid = false;
  std::string out = Utf16To8(lpWideCharStr, n, &invalid);
  if (invalid && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Every character has a UTF-8 form: the default character is never used.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT /*codePage*/, DWORD flags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) || (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  bool invalid = false;
  std::u16string out = Utf8To16(reinterpret_cast<const unsigned char*>(lpMultiByteStr), n, &invalid);
  if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

int lstrlenW(LPCWSTR s) {
  return s ? static_cast<int>(Length16(s)) : 0;
}

namespace winplat {

std::string ToUtf8(const std::u16string& s) {
  return Utf16To8(s.data(), s.size(), nullptr);
}

std::string ToUtf8(LPCWSTR s) {
  return s ? Utf16To8(s, Length16(s), nullptr) : std::string();
}

std::u16string ToUtf16(const std::string& s) {
  return Utf8To16(reinterpret_cast<const unsigned char*>(s.data()), s.size(), nullptr);
}

size_t CopyText(char* dst, size_t dstSize, const char* src) {
  if (!dst || dstSize == 0) return 0;
  size_t n = src ? std::strlen(src) : 0;
  if (n >= dstSize) {
    auto continuation = [&](size_t i) { return (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80; };
    // Cut before a sequence that would not fit whole (its lead byte is at most 3 bytes back).
    n = dstSize - 1;
    for (int back = 0; back < 3 && n > 0 && continuation(n); ++back) --n;
    if (continuation(n)) n = dstSize - 1;  // no lead byte: not UTF-8, a plain cut
  }
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

namespace {
// Unicode's case tables without any language's exceptions: those of C.UTF-8 (built into the C
// library), never the process's locale.
locale_t UnicodeTables() {
  static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return tables;
}
}  // namespace

char32_t UnicodeUpper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(kmv::AsciiUpper(static_cast<char>(c)));
  const locale_t tables = UnicodeTables();
  return tables ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), tables)) : c;
}

char32_t UnicodeLower(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(kmv::AsciiLower(static_cast<char>(c)));
  const locale_t tables = UnicodeTables();
  return tables ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), tables)) : c;
}

void TakeUserLocale() {
  std::setlocale(LC_ALL, "");
}

}  // namespace winplat
