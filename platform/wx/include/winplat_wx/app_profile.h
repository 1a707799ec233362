// The application profile: a dialog program's few values in the registry, under
// HKEY_CURRENT_USER\Software\<registry key>\<application name>\<section>.
#pragma once

#include <string>

#include "winplat/types.h"

namespace winplat {

class AppProfile {
 public:
  // The key (the maker's name) and the application (the program file's name without extension).
  void SetRegistryKey(const std::string& registryKey, const std::string& appName);
  bool HasRegistryKey() const { return !key_.empty(); }

  // A missing value (or one of another type) gives the default.
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue = "") const;
  UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
  // True when written.
  bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value);

  const std::string& KeyPath() const { return key_; }

 private:
  std::string key_;  // "Software\<key>\<app>"
};

// The program file's name without folder and extension.
std::string ProgramName();

}  // namespace winplat
