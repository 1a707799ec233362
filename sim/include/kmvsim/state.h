// What a simulated camera keeps across processes (identity written into it, calibration, flash):
// one folder per camera under the state folder, holding a text file of values and one file per
// binary block. Every change is written at once, through a temporary file and a rename, so the
// next program reads what this one wrote. Without a folder the state lives in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kmvsim {

class StateStore {
 public:
  // folder "": in memory. The folder is created on the first write.
  explicit StateStore(std::string folder);

  bool Persistent() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }

  std::optional<std::string> Value(const std::string& key) const;
  // Keys are words of letters, digits, '-', '_' and '.'; values one line of text. False when the
  // key or value is not storable or the file cannot be written.
  bool SetValue(const std::string& key, const std::string& value);
  bool EraseValue(const std::string& key);

  // Binary blocks by name (same rule as keys); the file is <name>.bin.
  std::optional<std::vector<uint8_t>> Blob(const std::string& name) const;
  bool SetBlob(const std::string& name, const std::vector<uint8_t>& data);

 private:
  bool WriteValues();

  std::string folder_;
  std::map<std::string, std::string> values_;
  mutable std::map<std::string, std::vector<uint8_t>> blobs_;  // memory copy (the only copy without a folder)
};

}  // namespace kmvsim
