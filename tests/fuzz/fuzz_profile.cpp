// INI texts through the private-profile parser, in memory (the functions on files load a file
// into the same ProfileText): every section, key and value of any text is read; the text comes
// back byte for byte; then one key is written. The write changes nothing else: every value read
// before reads the same afterwards, and the new value reads back, whatever blanks and quotes it
// holds. A write that is refused changes nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "kmv/ascii_case.h"
#include "winplat/profile.h"

namespace {

using winplat::ProfileText;

// The names of a list that the functions give as strings ended by a zero, the list by a second.
std::vector<std::string> Names(const char* section, const ProfileText& ini) {
  std::string buf(1 << 16, '\0');
  const DWORD n = ini.GetString(section, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()));
  std::vector<std::string> names;
  for (size_t at = 0; at < n;) {
    const size_t end = buf.find('\0', at);
    if (end == std::string::npos || end > n) break;
    names.push_back(buf.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::string Value(const std::string& section, const std::string& key, const ProfileText& ini) {
  std::string buf(1 << 16, '\0');
  const DWORD n = ini.GetString(section.c_str(), key.c_str(), "\x01", buf.data(), static_cast<DWORD>(buf.size()));
  return buf.substr(0, n);
}

using Entries = std::vector<std::tuple<std::string, std::string, std::string>>;

Entries ReadAll(const ProfileText& ini) {
  Entries all;
  std::vector<std::string> sections = Names(nullptr, ini);
  if (sections.size() > 16) sections.resize(16);
  for (const std::string& s : sections) {
    std::vector<std::string> keys = Names(s.c_str(), ini);
    if (keys.size() > 32) keys.resize(32);
    for (const std::string& k : keys) all.emplace_back(s, k, Value(s, k, ini));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ProfileText ini(text);
  FUZZ_CHECK(ini.Contents() == text, "the text does not come back as it was");
  const Entries before = ReadAll(ini);
  // The settings' reader of texts cut to a length agrees with the buffer reader (names holding a
  // NUL are asked for up to it, as a C string holds them, and may give the default).
  for (const auto& [s, k, v] : before) {
    const std::string cut = v.substr(0, 40);
    FUZZ_CHECK(ini.GetText(s.c_str(), k.c_str(), "\x01", 40) == cut.substr(0, cut.find('\0')), "GetText differs");
  }

  // Refused: no section name. Nothing changes.
  FUZZ_CHECK(!ini.Write(nullptr, "Key", "v"), "a write without a section");
  FUZZ_CHECK(ini.Contents() == text, "a refused write changed the text");

  // The value written: the first line of the input (up to 64 bytes, no NUL), so that blanks and
  // quotes at its ends are tried too.
  std::string value = text.substr(0, std::min(text.find_first_of(std::string("\n\0", 2)), size_t{64}));
  const char* kSection = "FuzzSection";
  const char* kKey = "FuzzKey";
  FUZZ_CHECK(ini.Write(kSection, kKey, value.c_str()) || Value(kSection, kKey, ini) == value, "the write failed");
  FUZZ_CHECK(Value(kSection, kKey, ini) == value, "the value written does not read back");
  const ProfileText reread(ini.Contents());
  FUZZ_CHECK(Value(kSection, kKey, reread) == value, "the value written does not read back from the text");
  for (const auto& [s, k, v] : before) {
    if (kmv::EqualsNoCaseAscii(s, kSection) && kmv::EqualsNoCaseAscii(k, kKey)) continue;
    FUZZ_CHECK(Value(s, k, reread) == v, "a value the write did not touch changed");
  }
  return 0;
}
