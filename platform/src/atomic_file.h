// Read-modify-write of small text files shared between processes (INI files, the registry store).
//
// A change locks the file's folder (flock on the folder itself, so no lock file is left behind),
// reads the file, lets the caller edit the text and, when asked to, writes a temporary file created
// exclusively in the same folder, syncs it and renames it over the original. Readers never lock:
// they see the old file or the new one, never a half-written one. On a file system that cannot
// lock folders the change is made unlocked (still atomic).
#pragma once

#include <functional>
#include <string>

#include "winplat/types.h"

namespace winplat::detail {

// The Win32 error code for an errno value.
DWORD Win32ErrorFromErrno(int err);

// Reads the whole file into *text. Returns 0 or the errno value (ENOENT when missing).
int ReadWholeFile(const std::string& path, std::string* text);

enum class Edit { kWrite, kKeep };

// Edits text (empty, with existed false, when the file is missing); kWrite replaces the file with it.
using FileEditor = std::function<Edit(std::string& text, bool existed)>;

// Runs editor under the folder lock and replaces the file atomically when it asks to. The folder
// must exist. A replaced file keeps its permission bits; a new one gets 0666 less the umask. A path
// that is a symbolic link changes the file it points to. Returns 0 or the errno value.
int EditFileAtomically(const std::string& path, const FileEditor& editor);

// Creates the folder and its missing parents (mode 0700). Returns 0 or the errno value.
int MakeFolders(const std::string& folder);

}  // namespace winplat::detail
