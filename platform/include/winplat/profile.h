// Private-profile (INI) files with Windows semantics.
//
// Every call reads the file afresh (programs share these files); a write takes a lock on the
// file's folder, reads, changes and replaces the file atomically (temporary file, then rename).
// Files are UTF-8 text; CRLF line ends and a UTF-8 byte-order mark are accepted on reading, and
// a rewritten file keeps the line ends it had. Paths may use '/' or '\'; a relative path is taken
// from the current folder. Lines starting with ';' are comments. GetLastError after a read:
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (file, section or key missing: the default was used),
// ERROR_MORE_DATA (cut to the buffer).
#pragma once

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
// needed and keeping the rest of the file. lpString NULL deletes the key; lpKeyName NULL deletes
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
