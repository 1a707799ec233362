// Whole-file reads and atomic replacement of files: small files shared between processes (INI
// files, the registry store, the application's calibration and flat-field files) and the image
// files the programs save.
//
// A change locks the file's folder (flock on the folder itself, so no lock file is left behind),
// reads the file, lets the caller edit the text and, when asked to, writes a temporary file created
// exclusively in the same folder, syncs it and renames it over the original. Readers never lock:
// they see the old file or the new one, never a half-written one. On a file system that cannot
// lock folders the change is made unlocked (still atomic).
//
// A temporary file is named after its target, its process and this machine
// (".<name>~<process id>-<random>@<host>.tmp"): one left behind by a process that was killed is
// removed by the next replacement of any file in its folder.
#pragma once

#include <cstddef>
#include <cstdio>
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

// A file written in place of another, for writers that stream (image files): the new contents go
// to a temporary file in the target's folder, which replaces the target only when Commit is
// called; until then, and after any failure, the target stays as it was. A replacement that is
// never committed removes its temporary file. A target that is a symbolic link changes the file
// it points to.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // 0 when the temporary file is open, else the errno of its creation.
  int Error() const { return error_; }
  // The temporary file, opened "wb"; null after an error or once committed or abandoned.
  FILE* Stream() const { return stream_; }
  // Its path, for a writer that writes a file by name (the stream then stays unused).
  const std::string& TempPath() const { return temp_; }

  // Syncs and closes the temporary file and renames it over the target, which it replaces with
  // the target's permission bits (a new file gets 0666 less the umask). Returns 0 or the errno;
  // after a failure the temporary file is gone and the target unchanged.
  [[nodiscard]] int Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  std::string target_;
  std::string temp_;
  FILE* stream_ = nullptr;
  int error_ = 0;
  bool existed_ = false;
  unsigned mode_ = 0;
};

// Removes the temporary files that writers of this machine left in folder when their process
// ended before the replacement (killed, or the machine stopped). Every replacement does this
// before it writes.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace winplat
