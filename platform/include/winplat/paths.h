// The Windows places, mapped onto Linux, and path helpers.
#pragma once

#include <string>
#include <string_view>

#include "winplat/types.h"

namespace winplat {

// The user's documents folder: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents. No trailing separator.
std::string DocumentsFolder();

// The user's pictures folder, found as the documents folder: $XDG_PICTURES_DIR, else the
// XDG_PICTURES_DIR of user-dirs.dirs, else $HOME/Pictures. No trailing separator.
std::string PicturesFolder();

// Folder of the running executable (the program folder), or the folder a component set. No
// trailing separator.
std::string ProgramFolder();
// A component that runs inside another program's process (the TWAIN data source) makes its own
// folder the program folder, so that its modules and data files are found beside it. "": the
// executable's folder again.
void SetProgramFolder(const std::string& folder);

// Temporary folder: $TEMP, else $TMPDIR, else /tmp, with a trailing '/'.
std::string TempFolder();

// The longest path that names a file here (PATH_MAX less its terminator) and the longest name
// of one folder or file in it (NAME_MAX), in bytes. The programs keep paths whole up to these: a
// longer one is refused, never cut.
inline constexpr size_t kMaxPathBytes = 4095;
inline constexpr size_t kMaxNameBytes = 255;
// Whether a path is within both limits.
bool PathFits(std::string_view path);

// Turns a Windows-style path into a Linux one: '\' becomes '/'.
std::string ToNativePath(const char* path);

// Folder of the per-user configuration: $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigFolder();

// The folder that holds this installation's program folder: the build folder (programs in
// <build>/bin) or an installation's <prefix>/lib/kmv. It is found from the platform library's own
// file, which lives in the program folder, so that modules loaded by another program (a TWAIN
// data source) find it too.
std::string InstallationFolder();

// The folder of the machine registry store (machine.reg): the build folder's registry/; for an
// installation, <prefix>/lib/kmv, the prefix's configuration folder <prefix>/etc/kmv, and /etc/kmv
// for the prefix /usr (<root>/etc/kmv for any <root>/usr: a package unpacked elsewhere). Found
// from InstallationFolder(), so an installation moved as a whole finds it.
std::string MachineStoreFolder();

}  // namespace winplat

// Windows-style entries over the same places.
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// CSIDL_PERSONAL only; E_INVALIDARG for other folders. Free the list with CoTaskMemFree.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST* ppidl);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);  // pszPath holds MAX_PATH

// Length of the temporary folder path with its trailing separator (like Windows), 0 when it does
// not fit: then the required size is returned.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// Searches for a file: lpPath's folders (';'-separated) when given, else the program folder, the
// current folder and $PATH. lpExtension is appended when the name has none. Returns the length of
// the full path copied into lpBuffer, the required size when it does not fit, 0 when not found.
DWORD SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength, LPSTR lpBuffer,
                  LPSTR* lpFilePart);
