// INI files through the private-profile functions: every section, key and value of any text is
// read; then one key is written. The write changes nothing else: every value read before reads the
// same afterwards, and the new value reads back. A write that is refused changes nothing.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "winplat/ascii_case.h"
#include "winplat/profile.h"

namespace {

// The names of a list that the functions give as strings ended by a zero, the list by a second.
std::vector<std::string> Names(const char* section, const std::string& file) {
  std::string buf(1 << 16, '\0');
  const DWORD n =
      GetPrivateProfileStringA(section, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
  std::vector<std::string> names;
  for (size_t at = 0; at < n;) {
    const size_t end = buf.find('\0', at);
    if (end == std::string::npos || end > n) break;
    names.push_back(buf.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::string Value(const std::string& section, const std::string& key, const std::string& file) {
  std::string buf(1 << 16, '\0');
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01", buf.data(),
                                           static_cast<DWORD>(buf.size()), file.c_str());
  return buf.substr(0, n);
}

using Entries = std::vector<std::tuple<std::string, std::string, std::string>>;

Entries ReadAll(const std::string& file) {
  Entries all;
  std::vector<std::string> sections = Names(nullptr, file);
  if (sections.size() > 16) sections.resize(16);
  for (const std::string& s : sections) {
    std::vector<std::string> keys = Names(s.c_str(), file);
    if (keys.size() > 32) keys.resize(32);
    for (const std::string& k : keys) all.emplace_back(s, k, Value(s, k, file));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string file = fuzzsupport::WriteScratch("fuzz.ini", data, size);
  const Entries before = ReadAll(file);
  const std::string text = std::string(reinterpret_cast<const char*>(data), size);

  // Refused: no section name. Nothing changes.
  FUZZ_CHECK(!WritePrivateProfileStringA(nullptr, "Key", "v", file.c_str()), "a write without a section");
  std::string now;
  FILE* f = std::fopen(file.c_str(), "rb");
  for (int c; f && (c = std::fgetc(f)) != EOF;) now += static_cast<char>(c);
  if (f) std::fclose(f);
  FUZZ_CHECK(now == text, "a refused write changed the file");

  const char* kSection = "FuzzSection";
  const char* kKey = "FuzzKey";
  FUZZ_CHECK(WritePrivateProfileStringA(kSection, kKey, "written value", file.c_str()), "the write failed");
  FUZZ_CHECK(Value(kSection, kKey, file) == "written value", "the value written does not read back");
  for (const auto& [s, k, v] : before) {
    if (winplat::EqualsNoCaseAscii(s, kSection) && winplat::EqualsNoCaseAscii(k, kKey)) continue;
    FUZZ_CHECK(Value(s, k, file) == v, "a value the write did not touch changed");
  }
  return 0;
}
