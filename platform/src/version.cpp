// Version information of module files, from their compiled VERSIONINFO tables.
//
// The block GetFileVersionInfoA fills is a layout of our own: a header with the fixed part,
// then the string offsets and the texts. VerQueryValueA hands out pointers into it.
#include "winplat/version.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kmv/ascii_case.h"
#include "resources_internal.h"
#include "winplat/errors.h"
#include "winplat/module.h"

namespace {

constexpr char kMagic[4] = {'K', 'M', 'V', 'V'};

struct BlockHeader {
  char magic[4];
  uint32_t size;
  VS_FIXEDFILEINFO fixed;
  uint32_t translation;  // language in the low word, code page in the high word; 0: none
  uint32_t stringCount;
  char block[12];  // string block name, e.g. "040904b0"
};

struct StringRef {
  uint32_t key, value;  // offsets from the start of the block
};

std::vector<unsigned char> BuildBlock(const KmvVersionInfo& v) {
  BlockHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.fixed.dwSignature = VS_FFI_SIGNATURE;
  h.fixed.dwStrucVersion = 0x00010000;
  h.fixed.dwFileVersionMS = v.fileVersionMS;
  h.fixed.dwFileVersionLS = v.fileVersionLS;
  h.fixed.dwProductVersionMS = v.productVersionMS;
  h.fixed.dwProductVersionLS = v.productVersionLS;
  h.fixed.dwFileFlagsMask = v.fileFlagsMask;
  h.fixed.dwFileFlags = v.fileFlags;
  h.fixed.dwFileOS = v.fileOS;
  h.fixed.dwFileType = v.fileType;
  h.fixed.dwFileSubtype = v.fileSubtype;
  if (v.block && std::strlen(v.block) == 8) {
    std::memcpy(h.block, v.block, 8);
    unsigned long both = std::strtoul(v.block, nullptr, 16);
    h.translation = static_cast<uint32_t>(((both >> 16) & 0xFFFF) | ((both & 0xFFFF) << 16));
  }
  h.stringCount = static_cast<uint32_t>(v.strings ? v.stringCount : 0);

  std::vector<unsigned char> out(sizeof h + h.stringCount * sizeof(StringRef));
  std::vector<StringRef> refs;
  auto append = [&out](const char* s) {
    uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), s, s + std::strlen(s) + 1);
    return at;
  };
  for (uint32_t i = 0; i < h.stringCount; ++i) {
    StringRef r;
    r.key = append(v.strings[i].key ? v.strings[i].key : "");
    r.value = append(v.strings[i].value ? v.strings[i].value : "");
    refs.push_back(r);
  }
  h.size = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &h, sizeof h);
  if (!refs.empty()) std::memcpy(out.data() + sizeof h, refs.data(), refs.size() * sizeof(StringRef));
  return out;
}

bool SameFile(const std::string& a, const char* b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The version block of a module file; false with the error set when it has none.
bool VersionBlockOf(LPCSTR filename, std::vector<unsigned char>* out) {
  if (!filename || !*filename) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string path = filename;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) path = winplat::ResolveModulePath(filename);
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (SameFile(path, "/proc/self/exe")) {
    const KmvResourceDirectory* d = winplat::detail::ProgramResources();
    if (!d || !d->version) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return false;
    }
    *out = BuildBlock(*d->version);
    return true;
  }
  // Loaded only to read its tables, and released again.
  void* native = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!native) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const KmvResourceDirectory* d = winplat::detail::NativeModuleResources(native);
  bool found = d && d->version;
  if (found) *out = BuildBlock(*d->version);
  dlclose(native);
  if (!found) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return found;
}

// The caller's block may sit at any address: fields are copied out, never read in place.
bool ReadHeader(LPCVOID block, BlockHeader* h) {
  if (!block) return false;
  std::memcpy(h, block, sizeof *h);
  return std::memcmp(h->magic, kMagic, sizeof kMagic) == 0;
}

std::vector<std::string> SplitPath(const char* p) {
  std::vector<std::string> parts;
  std::string cur;
  for (; *p; ++p) {
    if (*p == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::vector<unsigned char> block;
  if (!VersionBlockOf(lptstrFilename, &block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<unsigned char> block;
  if (!VersionBlockOf(lptstrFilename, &block)) return FALSE;
  // A cut block would hold offsets past its end.
  if (dwLen < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (lplpBuffer) *lplpBuffer = nullptr;
  if (puLen) *puLen = 0;
  BlockHeader h;
  if (!lpSubBlock || !lplpBuffer || !ReadHeader(pBlock, &h)) return FALSE;
  auto* base = static_cast<const unsigned char*>(pBlock);
  h.block[sizeof h.block - 1] = '\0';
  std::vector<std::string> parts = SplitPath(lpSubBlock);
  auto give = [&](size_t offset, size_t len) {
    *lplpBuffer = const_cast<unsigned char*>(base + offset);
    if (puLen) *puLen = static_cast<UINT>(len);
    return TRUE;
  };
  if (parts.empty()) return give(offsetof(BlockHeader, fixed), sizeof h.fixed);
  if (parts.size() == 2 && kmv::EqualsNoCaseAscii(parts[0], "VarFileInfo") &&
      kmv::EqualsNoCaseAscii(parts[1], "Translation") && h.translation)
    return give(offsetof(BlockHeader, translation), sizeof h.translation);
  if (parts.size() == 3 && kmv::EqualsNoCaseAscii(parts[0], "StringFileInfo") &&
      kmv::EqualsNoCaseAscii(parts[1], h.block)) {
    for (uint32_t i = 0; i < h.stringCount; ++i) {
      StringRef r;
      std::memcpy(&r, base + sizeof(BlockHeader) + i * sizeof r, sizeof r);
      if (r.key >= h.size || r.value >= h.size) return FALSE;
      if (!kmv::EqualsNoCaseAscii(reinterpret_cast<const char*>(base + r.key), parts[2])) continue;
      // The length counts the terminating NUL.
      return give(r.value, std::strlen(reinterpret_cast<const char*>(base + r.value)) + 1);
    }
  }
  return FALSE;
}
