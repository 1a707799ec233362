// Text conversions between 8-bit (UTF-8 here, for every code page) and wide (UTF-16) strings.
#pragma once

#include <string>

#include "kmv/ascii_case.h"  // names compared without regard to case
#include "winplat/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x01;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;  // fail on invalid input instead of U+FFFD
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Windows semantics: cchWideChar/cbMultiByte of -1 means "up to and including the NUL"; an output
// size of 0 returns the size needed; a too-small output returns 0 with ERROR_INSUFFICIENT_BUFFER.
// Invalid input (broken UTF-8, unpaired surrogates) becomes U+FFFD, or with the *_ERR_INVALID_CHARS
// flag fails with ERROR_NO_UNICODE_TRANSLATION. Bad arguments: 0 with ERROR_INVALID_PARAMETER (as
// Windows, CP_UTF8 takes no default character). lpUsedDefaultChar, when allowed, is set to FALSE.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int lstrlenW(LPCWSTR s);

namespace winplat {
std::string ToUtf8(const std::u16string& s);
std::string ToUtf8(LPCWSTR s);
std::u16string ToUtf16(const std::string& s);
// Copies src into dst of dstSize bytes, always terminated when dstSize > 0 (never splits a UTF-8
// sequence); returns the bytes copied.
size_t CopyText(char* dst, size_t dstSize, const char* src);
// The simple upper or lower case of one code point by Unicode's tables, whatever the process's
// locale ('i' is 'I' in a Turkish session too): for letters people type, such as a button's
// underlined letter. Names, keys, paths and extensions compare in ASCII (ascii_case.h).
char32_t UnicodeUpper(char32_t c);
char32_t UnicodeLower(char32_t c);

// Takes the user's locale (LC_ALL, the LC_ variables, LANG) for the whole process, as a program
// does first thing at its start, before the toolkit starts: GTK's own dialogs and buttons then
// speak the user's language (wxWidgets keeps GTK from taking it itself). Numbers of files and
// protocols never go through the locale (numbers.h), nor do names compared without regard to case
// (ascii_case.h). Programs call it; a module in another program's process (the TWAIN data source)
// never does: it works in whatever locale its host has set. A locale that cannot be set leaves
// the "C" locale.
void TakeUserLocale();
}  // namespace winplat
