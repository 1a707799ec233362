/*
 * Keeps named settings as registry values under a per-program key of HKEY_CURRENT_USER, and
 * derives the program's name from its module path. SetRegistryKey builds the key path that the
 * getters and setters extend with a section name, so it has to run before them. While that path is
 * empty, getters return their default and setters return false. Getters open a section for reading
 * and create nothing; setters create the section when it is missing.
 */
#include "winplat_wx/app_profile.h"

#include <cstring>

#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/registry.h"

namespace winplat {

namespace {

// Owns one open handle and closes it on whichever return the holder takes. A copy would close the
// handle twice, so it is handed on by pointer.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Opens the section's key to read, or creates it to write; false without a registry key.
bool OpenSection(const std::string& keyPath, const std::string& section, bool create, Key* k) {
  if (keyPath.empty()) return false;
  const std::string path = keyPath + "\\" + section;
  const LSTATUS r = create ? RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &k->h)
                           : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k->h);
  return r == ERROR_SUCCESS;
}

}  // namespace

void AppProfile::SetRegistryKey(const std::string& registryKey, const std::string& appName) {
  key_ = "Software\\" + registryKey + "\\" + appName;
}

std::string AppProfile::GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& defaultValue) const {
  Key k;
  if (!OpenSection(key_, section, false, &k)) return defaultValue;
  DWORD type = 0, size = 0;
  // The first query fetches type and size to allocate by; a value of another type counts as
  // absent.
  if (RegQueryValueExA(k.h, entry.c_str(), nullptr, &type, nullptr, &size) != 0 || type != REG_SZ) return defaultValue;
  std::string value(size, '\0');
  if (RegQueryValueExA(k.h, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != 0)
    return defaultValue;
  // The stored size can include the terminating zero: "abc" written by WriteProfileString occupies
  // 4 bytes and comes back as 3 characters.
  value.resize(strnlen(value.c_str(), size));
  return value;
}

UINT AppProfile::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const {
  Key k;
  if (!OpenSection(key_, section, false, &k)) return static_cast<UINT>(defaultValue);
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExA(k.h, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != 0 ||
      type != REG_DWORD || size != sizeof value)
    return static_cast<UINT>(defaultValue);
  return value;
}

bool AppProfile::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  Key k;
  if (!OpenSection(key_, section, true, &k)) return false;
  return RegSetValueExA(k.h, entry.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == 0;
}

bool AppProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  Key k;
  if (!OpenSection(key_, section, true, &k)) return false;
  const DWORD v = static_cast<DWORD>(value);
  return RegSetValueExA(k.h, entry.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == 0;
}

std::string ProgramName() {
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that fills the whole buffer was cut off, so it yields an empty name.
  std::string name(path, n < sizeof path ? n : 0);
  // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
  name = name.substr(name.find_last_of('/') + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace winplat
