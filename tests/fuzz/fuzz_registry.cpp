// The registry store: any text as the store file. The keys of the current user's tree and the
// values the text names are read; then one value is written. A write that succeeds changes
// nothing else (every key and value read before reads the same) and reads back; a write that is
// refused (a damaged store) leaves the file byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "kmv/ascii_case.h"
#include "winplat/errors.h"
#include "winplat/registry.h"

namespace {

struct Root {
  const char* name;
  HKEY key;
};
const Root kRoots[] = {{"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                       {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                       {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};

// The subkeys of the current user's tree, depth first, at most 64.
void Tree(HKEY key, const std::string& path, int depth, std::vector<std::string>* out) {
  for (DWORD i = 0; out->size() < 64 && depth < 4; ++i) {
    char name[256];
    DWORD n = sizeof name;
    if (RegEnumKeyExA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string sub = path.empty() ? name : path + "\\" + name;
    out->push_back(sub);
    HKEY child = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      Tree(child, sub, depth + 1, out);
      RegCloseKey(child);
    }
  }
}

// A value as the functions give it: status, type, bytes.
std::string Query(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  LSTATUS r = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  if (r != ERROR_SUCCESS) return "open " + std::to_string(r);
  std::string data(4096, '\0');
  DWORD type = 0, size = static_cast<DWORD>(data.size());
  r = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return "query " + std::to_string(r);
  return std::to_string(type) + ":" + data.substr(0, size);
}

// The keys and value names the text names ("[root\path]" lines, then "name"= and @= lines).
std::vector<std::tuple<HKEY, std::string, std::string>> NamedValues(const std::string& text) {
  std::vector<std::tuple<HKEY, std::string, std::string>> values;
  HKEY root = nullptr;
  std::string path;
  for (size_t at = 0; at < text.size() && values.size() < 64;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
      root = nullptr;
      for (const Root& r : kRoots) {
        const std::string prefix = std::string(r.name) + "\\";
        if (line.compare(1, prefix.size(), prefix) == 0) {
          root = r.key;
          path = line.substr(1 + prefix.size(), line.size() - 2 - prefix.size());
        }
      }
    } else if (root && line.rfind("@=", 0) == 0) {
      values.emplace_back(root, path, "");
    } else if (root && line.size() > 2 && line[0] == '"') {
      const size_t close = line.find('"', 1);
      if (close != std::string::npos) values.emplace_back(root, path, line.substr(1, close - 1));
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string store = fuzzsupport::WriteScratch("fuzz.reg", data, size);
  setenv("KMV_REGISTRY", store.c_str(), 1);
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> treeBefore;
  Tree(HKEY_CURRENT_USER, "", 0, &treeBefore);
  const auto named = NamedValues(text);
  std::vector<std::string> before;
  for (const auto& [root, path, name] : named) before.push_back(Query(root, path, name));

  HKEY key = nullptr;
  LSTATUS r = RegCreateKeyA(HKEY_CURRENT_USER, "Software\\KmvFuzz", &key);
  if (r == ERROR_SUCCESS) {
    const char value[] = "written value";
    r = RegSetValueExA(key, "FuzzValue", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
  }
  if (r != ERROR_SUCCESS) {
    FUZZ_CHECK(fuzzsupport::FileText(store) == text, "a refused write changed the store");
    return 0;
  }
  FUZZ_CHECK(Query(HKEY_CURRENT_USER, "Software\\KmvFuzz", "FuzzValue") == "1:" + std::string("written value", 14),
             "the value written does not read back");
  std::vector<std::string> treeAfter;
  Tree(HKEY_CURRENT_USER, "", 0, &treeAfter);
  for (const std::string& k : treeBefore) {
    bool found = false;
    for (const std::string& a : treeAfter) found = found || a == k;
    FUZZ_CHECK(found || treeAfter.size() >= 64, "a key is gone after a write elsewhere");
  }
  for (size_t i = 0; i < named.size(); ++i) {
    const auto& [root, path, name] = named[i];
    if (root == HKEY_CURRENT_USER && kmv::EqualsNoCaseAscii(path, "Software\\KmvFuzz") &&
        kmv::EqualsNoCaseAscii(name, "FuzzValue"))
      continue;
    FUZZ_CHECK(Query(root, path, name) == before[i], "a value the write did not touch changed");
  }
  return 0;
}
