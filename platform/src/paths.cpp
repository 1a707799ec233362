// The Windows places on Linux (documents, program, temporary and configuration folders) and the
// path functions the system's code calls.
#include "winplat/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "kmv/ascii_case.h"
#include "paths_internal.h"
#include "winplat/com.h"
#include "winplat/errors.h"

namespace {

std::mutex g_installationLock;
std::string g_installationFolder;  // set by tests

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  struct passwd pw, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return "/";
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A folder of user-dirs.dirs (xdg-user-dirs): a quoted "$HOME/..." or absolute path; "" when it
// is not there.
std::string FolderFromUserDirs(const std::string& name) {
  std::ifstream in(winplat::ConfigFolder() + "/user-dirs.dirs");
  std::string line;
  const std::string key = name + "=";
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line.compare(b, key.size(), key) != 0) continue;
    std::string v = line.substr(b + key.size());
    if (v.size() < 2 || v.front() != '"') return "";
    v = v.substr(1, v.find('"', 1) - 1);
    if (v.compare(0, 5, "$HOME") == 0) return HomeFolder() + v.substr(5);
    return v.front() == '/' ? v : "";
  }
  return "";
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The file of that name in the folder: the exact name, else one that differs only in case (names
// in the system's code are spelt as on a case-blind file system).
std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::string dir = folder.empty() ? "." : folder;
  std::string exact = dir + "/" + name;
  if (IsFile(exact)) return exact;
  if (name.find('/') != std::string::npos) return "";
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (kmv::EqualsNoCaseAscii(e->d_name, name) && IsFile(dir + "/" + e->d_name)) {
        found = dir + "/" + e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string p = path;
  if (p.compare(0, 2, "./") == 0) p.erase(0, 2);
  return WithoutTrailingSlash(cwd) + "/" + p;
}

std::vector<std::string> Split(const std::string& list, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(sep, start);
    std::string part = list.substr(start, end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Copies a path with the Windows size rule: the length when it fits, else the size it needs.
DWORD CopyPath(const std::string& path, DWORD size, LPSTR buf) {
  if (!buf || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

// The item list of a folder: a block of our own holding the path.
constexpr char kIdListMark[8] = "KMVPIDL";

}  // namespace

struct ITEMIDLIST {
  char mark[8];
  char path[1];  // the path, terminated; the block is as long as it needs
};

namespace winplat {

namespace {
// The user's folder of that XDG name: the variable, else its line of user-dirs.dirs, else the home
// folder's sub-folder.
std::string UserFolder(const char* name, const char* fallback) {
  std::string dir = Env(name);
  if (dir.empty()) dir = FolderFromUserDirs(name);
  if (dir.empty()) dir = HomeFolder() + "/" + fallback;
  return WithoutTrailingSlash(dir);
}
}  // namespace

std::string DocumentsFolder() {
  return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string PicturesFolder() {
  return UserFolder("XDG_PICTURES_DIR", "Pictures");
}

namespace {
std::mutex g_programFolderMutex;
std::string g_programFolder;  // set by a component; "" for the executable's folder
}  // namespace

void SetProgramFolder(const std::string& folder) {
  std::lock_guard lock(g_programFolderMutex);
  g_programFolder = WithoutTrailingSlash(folder);
}

std::string ProgramFolder() {
  {
    std::lock_guard lock(g_programFolderMutex);
    if (!g_programFolder.empty()) return g_programFolder;
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string InstallationFolder() {
  {
    std::lock_guard lock(g_installationLock);
    if (!g_installationFolder.empty()) return g_installationFolder;
  }
  Dl_info info{};
  char resolved[PATH_MAX];
  if (!dladdr(reinterpret_cast<void*>(&InstallationFolder), &info) || !info.dli_fname ||
      !realpath(info.dli_fname, resolved))
    return ProgramFolder() + "/..";
  std::string library(resolved);
  std::string folder = library.substr(0, library.find_last_of('/'));  // the program folder
  size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string MachineStoreFolder() {
  const std::string folder = InstallationFolder();
  // The installation's folder below its prefix (lib/kmv), set by the build; none when it is
  // configured as an absolute folder, which keeps its store beside it.
  const std::string below = std::string("/") + KMV_INSTALL_DIR;
  if (below.size() == 1 || folder.size() < below.size() ||
      folder.compare(folder.size() - below.size(), below.size(), below) != 0)
    return folder + "/registry";
  std::string prefix = folder.substr(0, folder.size() - below.size());
  const size_t slash = prefix.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (prefix.compare(name, std::string::npos, "usr") == 0) prefix.erase(slash == std::string::npos ? 0 : slash);
  return prefix + "/etc/kmv";
}

namespace detail {

void SetInstallationFolder(const std::string& folder) {
  std::lock_guard lock(g_installationLock);
  g_installationFolder = folder;
}

}  // namespace detail

std::string TempFolder() {
  std::string dir = Env("TEMP");
  if (dir.empty()) dir = Env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

static_assert(kMaxPathBytes == PATH_MAX - 1 && kMaxNameBytes == NAME_MAX);

bool PathFits(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end - start > kMaxNameBytes) return false;
    start = end + 1;
  }
  return true;
}

std::string ToNativePath(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string ConfigFolder() {
  // Only an absolute XDG_CONFIG_HOME counts (XDG base directory rules).
  std::string dir = Env("XDG_CONFIG_HOME");
  if (dir.empty() || dir.front() != '/') dir = HomeFolder() + "/.config";
  return WithoutTrailingSlash(dir);
}

}  // namespace winplat

HRESULT SHGetSpecialFolderLocation(HWND /*hwnd*/, int csidl, LPITEMIDLIST* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  if (csidl != CSIDL_PERSONAL) return E_INVALIDARG;
  std::string path = winplat::DocumentsFolder();
  auto* list = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(offsetof(ITEMIDLIST, path) + path.size() + 1));
  if (!list) return E_OUTOFMEMORY;
  std::memcpy(list->mark, kIdListMark, sizeof list->mark);
  std::memcpy(reinterpret_cast<char*>(list) + offsetof(ITEMIDLIST, path), path.c_str(), path.size() + 1);
  *ppidl = list;
  return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath) {
  if (!pidl || !pszPath || std::memcmp(pidl->mark, kIdListMark, sizeof kIdListMark) != 0) return FALSE;
  const char* path = reinterpret_cast<const char*>(pidl) + offsetof(ITEMIDLIST, path);
  size_t n = std::strlen(path);
  if (n + 1 > static_cast<size_t>(MAX_PATH)) {
    pszPath[0] = '\0';
    return FALSE;
  }
  std::memcpy(pszPath, path, n + 1);
  return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyPath(winplat::TempFolder(), nBufferLength, lpBuffer);
}

DWORD SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength, LPSTR lpBuffer,
                  LPSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = winplat::ToNativePath(lpFileName);
  size_t slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (lpExtension && base.find('.') == std::string::npos) name += lpExtension;

  std::string found;
  if (name.front() == '/') {
    if (IsFile(name)) found = name;
  } else {
    std::vector<std::string> folders;
    if (lpPath) {
      folders = Split(winplat::ToNativePath(lpPath), ';');
    } else {
      folders = {winplat::ProgramFolder(), "."};
      for (auto& dir : Split(Env("PATH"), ':')) folders.push_back(dir);
    }
    for (const auto& dir : folders) {
      found = FindInFolder(WithoutTrailingSlash(dir), name);
      if (!found.empty()) break;
    }
  }
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  found = Absolute(found);
  DWORD n = CopyPath(found, nBufferLength, lpBuffer);
  if (n < nBufferLength && lpFilePart) *lpFilePart = lpBuffer + found.find_last_of('/') + 1;
  return n;
}
