// Case-insensitive comparison of names, keys, paths and file extensions: in ASCII only, whatever
// the process's locale, as the original platform compares them.
//
// strcasecmp, toupper and tolower follow the locale (LC_CTYPE): in a Turkish locale 'i' and 'I' are
// not one letter's two cases (their partners are dotless 'ı' and dotted 'İ'), so "SETTINGS.INI"
// would not find "settings.ini" and ".tif" would not be ".TIF". These functions change only 'A'-'Z'
// and 'a'-'z'; every other byte (those of UTF-8 sequences too) compares as it stands.
//
// Header-only and without dependencies, so that build tools (the resource compiler) use it too.
#pragma once

#include <string>
#include <string_view>

namespace kmv {

constexpr char AsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// Below 0, 0 or above 0 as a sorts before, with or after b, comparing the bytes' lower case as
// unsigned values: the order strcasecmp gives in the "C" locale.
constexpr int CompareNoCaseAscii(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

constexpr bool EqualsNoCaseAscii(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareNoCaseAscii(a, b) == 0;
}

// True when text begins with prefix ("ESDI_506 ..." with "esdi_506").
constexpr bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

// True when text ends with suffix: a file name's extension (".TIF" with ".tif").
constexpr bool EndsWithNoCaseAscii(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && EqualsNoCaseAscii(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace kmv
