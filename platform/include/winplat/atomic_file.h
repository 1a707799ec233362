// Whole-file reads and atomic replacement of small files shared between processes (INI files, the
// registry store, the application's calibration and flat-field files).
//
// A change locks the file's folder (flock on the folder itself, so no lock file is left behind),
// reads the file, lets the caller edit the text and, when asked to, writes a temporary file created
// exclusively in the same folder, syncs it and renames it over the original. Readers never lock:
// they see the old file or the new one, never a half-written one. On a file system that cannot
// lock folders the change is made unlocked (still atomic).
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "winplat/types.h"

namespace winplat {

// The Win32 error code for an errno value.
DWORD Win32ErrorFromErrno(int err);

// Reads the whole file into *text. Returns 0 or the errno value (ENOENT when missing; EFBIG, with
// *text left empty, when the file holds more than maxBytes).
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string* text,
                                size_t maxBytes = std::numeric_limits<size_t>::max());

enum class Edit { kWrite, kKeep };

// Edits text (empty, with existed false, when the file is missing); kWrite replaces the file with it.
using FileEditor = std::function<Edit(std::string& text, bool existed)>;

// Runs editor under the folder lock and replaces the file atomically when it asks to. The folder
// must exist. A replaced file keeps its permission bits; a new one gets 0666 less the umask. A path
// that is a symbolic link changes the file it points to. Returns 0 or the errno value.
[[nodiscard]] int EditFileAtomically(const std::string& path, const FileEditor& editor);

// Replaces the file with text as a whole under the folder lock, as EditFileAtomically does; when
// anything fails the old file is kept unchanged. Returns 0 or the errno value.
[[nodiscard]] int WriteFileAtomically(const std::string& path, const std::string& text);

// Creates the folder and its missing parents (mode 0700). Returns 0 or the errno value.
[[nodiscard]] int MakeFolders(const std::string& folder);

}  // namespace winplat
