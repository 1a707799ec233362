/*
 * Keeps named text values and named byte blobs in memory and mirrors them to a folder when one is
 * given. The values file is read once, at construction, while a blob is read at its first request
 * and then kept. A change goes into memory first and is saved afterwards, so a failed save returns
 * false with the new content already in memory. Without a folder nothing touches the disk and
 * saving counts as success.
 */
#include "kmvsim/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kmvsim {

namespace {

const char kValuesFile[] = "values.txt";

// A key is also the left side of a "key=value" line, and a blob name becomes a file name, so '=',
// '/' and line breaks must stay out: "a.b" passes, "a/b" does not.
bool ValidKey(const std::string& key) {
  if (key.empty() || key == "." || key == "..") return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets only the stream's fail bit; the text is then empty and the read still
  // counts as done.
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Writes through a temporary file in the same folder and renames it over the old one.
bool WriteAtomically(const std::string& folder, const std::string& name, const void* data, size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string path = folder + "/" + name;
  // The process id keeps two processes from writing into the same temporary file, and staying in
  // one folder keeps the rename within one file system.
  std::string tmp = path + ".tmp-" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    // write may take fewer bytes than asked: with 4 of 10 taken, p moves on by 4 and 6 remain.
    ssize_t n = write(fd, p, left);
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // close can report a late write error, so it is checked before the rename replaces the old file.
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

StateStore::StateStore(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) return;
  std::string text;
  if (!ReadWhole(folder_ + "/" + kValuesFile, &text)) return;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". When a key is
    // repeated, the last line wins.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    if (ValidKey(key)) values_[key] = line.substr(eq + 1);
  }
}

std::optional<std::string> StateStore::Value(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool StateStore::WriteValues() {
  if (folder_.empty()) return true;
  std::string text;
  for (const auto& [k, v] : values_) text += k + "=" + v + "\n";
  return WriteAtomically(folder_, kValuesFile, text.data(), text.size());
}

bool StateStore::SetValue(const std::string& key, const std::string& value) {
  // A line break inside a value would be read back as a second record; '=' is harmless here
  // because the first one ends the key.
  if (!ValidKey(key) || value.find_first_of("\r\n") != std::string::npos) return false;
  values_[key] = value;
  return WriteValues();
}

bool StateStore::EraseValue(const std::string& key) {
  if (values_.erase(key) == 0) return true;
  return WriteValues();
}

std::optional<std::vector<uint8_t>> StateStore::Blob(const std::string& name) const {
  if (!ValidKey(name)) return std::nullopt;
  auto it = blobs_.find(name);
  // The copy in memory wins over the file, so a blob already loaded is not read again.
  if (it != blobs_.end()) return it->second;
  if (folder_.empty()) return std::nullopt;
  std::string text;
  if (!ReadWhole(folder_ + "/" + name + ".bin", &text)) return std::nullopt;
  std::vector<uint8_t> data(text.begin(), text.end());
  blobs_[name] = data;
  return data;
}

bool StateStore::SetBlob(const std::string& name, const std::vector<uint8_t>& data) {
  if (!ValidKey(name)) return false;
  blobs_[name] = data;
  if (folder_.empty()) return true;
  return WriteAtomically(folder_, name + ".bin", data.data(), data.size());
}

}  // namespace kmvsim
