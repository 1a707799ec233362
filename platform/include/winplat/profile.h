// Private-profile (INI) files with Windows semantics.
//
// Every call reads the file afresh (programs share these files); a write takes a lock on the
// file's folder, reads, changes and replaces the file atomically (temporary file, then rename).
// The text itself is parsed and changed by winplat::ProfileText (below), which a program uses to
// read many keys of one file at once, or to change many and replace the file once.
// Files are UTF-8 text; CRLF line ends and a UTF-8 byte-order mark are accepted on reading, and
// a rewritten file keeps the line ends it had. Paths may use '/' or '\'; a relative path is taken
// from the current folder. Lines starting with ';' are comments. GetLastError after a read:
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (file, section or key missing: the default was used),
// ERROR_MORE_DATA (cut to the buffer).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winplat/types.h"

// Copies the value of key in section into buf (at most size-1 characters, always terminated) and
// returns the number of characters copied. Missing file, section or key gives lpDefault (NULL: "").
// Blanks around keys and values are trimmed; a value in matching quotes loses them. Section and
// key names are compared without regard to case.
// With lpKeyName NULL, buf receives the section's key names, each terminated, the list ending with
// an extra NUL; with lpAppName NULL the section names. Truncated lists return size-2.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR buf, DWORD size,
                               LPCSTR lpFileName);

// Reads a signed decimal integer; missing or empty value gives nDefault, text that is not a number
// reads 0 (leading digits are used as far as they go).
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

// Sets key = value in section, creating the file (not its folder), the section and the key as
// needed and keeping the rest of the file. A value that the reading rules would change (blanks
// at either end, matching quotes around it, a carriage return at its end) is written in double
// quotes, so that it reads back as it was written. lpString NULL deletes the key; lpKeyName NULL deletes
// the whole section (every section of that name). Returns FALSE (with GetLastError set) when the
// file cannot be written: ERROR_PATH_NOT_FOUND (no folder), ERROR_ACCESS_DENIED, or
// ERROR_INVALID_PARAMETER (lpAppName or lpFileName NULL). lpAppName, lpKeyName and lpString all NULL
// answer FALSE, as Windows does when it flushes its cache (there is none here).
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

inline DWORD GetPrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
  return GetPrivateProfileStringA(a, k, d, b, n, f);
}
inline UINT GetPrivateProfileInt(LPCSTR a, LPCSTR k, INT d, LPCSTR f) { return GetPrivateProfileIntA(a, k, d, f); }
inline BOOL WritePrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR v, LPCSTR f) {
  return WritePrivateProfileStringA(a, k, v, f);
}

namespace winplat {

// An INI text in memory, with the rules of the functions above: they read a file into one of
// these, and a write changes one and saves its text. Lines that a write does not touch (comments,
// blank lines, order, line ends, a byte-order mark) stay as they were, byte for byte.
class ProfileText {
 public:
  explicit ProfileText(std::string_view text = {});

  // The text with the changes made.
  std::string Contents() const;

  // As GetPrivateProfileStringA, GetPrivateProfileIntA and WritePrivateProfileStringA on a file
  // holding this text, with the same last errors; Write is true when the text changed (a write
  // that changes nothing, and a refused one without a section, are false).
  DWORD GetString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size) const;
  UINT GetInt(LPCSTR section, LPCSTR key, INT def) const;
  bool Write(LPCSTR section, LPCSTR key, LPCSTR value);
  // GetString into a buffer of maxChars + 1 characters, as a C string.
  std::string GetText(LPCSTR section, LPCSTR key, const std::string& def, size_t maxChars) const;

 private:
  struct Line {
    enum Kind { kOther, kSection, kEntry };
    std::string text;  // without its line end
    std::string eol;   // "\n", "\r\n", or "" ("\r") for a last line without one (ending in a CR alone)
    Kind kind = kOther;
    std::string name;   // section or key name
    std::string value;  // entry value, trimmed
  };
  static constexpr size_t npos = static_cast<size_t>(-1);
  static void Classify(Line& line);
  size_t FindSection(std::string_view name) const;
  size_t SectionEnd(size_t header) const;
  size_t FindEntry(size_t header, std::string_view key) const;
  // The raw value of a key (quotes not yet removed); nullptr when it is missing (last error set).
  const std::string* Entry(LPCSTR section, LPCSTR key) const;
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteEntry(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);
  void Insert(size_t at, std::string text);

  std::vector<Line> lines_;
  std::string eol_;
  bool bom_ = false;
  // Sections looked up since the lines last moved, with their headers (npos: none).
  mutable std::vector<std::pair<std::string, size_t>> sections_;
};

// Reads a file into *profile: 0, or the errno (ENOENT for a missing file, which leaves an empty
// text).
[[nodiscard]] int LoadProfile(const std::string& path, ProfileText* profile);

// Changes a file as one: edit works on its text (empty when the file is missing) under the
// folder lock, and when that changed anything the file is replaced once, atomically (a reader and
// a killed writer see the old file or the new one). 0, or the errno (the file kept as it was).
[[nodiscard]] int EditProfile(const std::string& path, const std::function<void(ProfileText&)>& edit);

}  // namespace winplat
