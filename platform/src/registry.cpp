// The registry: keys and values in text store files, read afresh by every call.
//
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE live in the machine store of the installation
// (machine.reg in winplat::MachineStoreFolder(): build/registry, /etc/kmv for the package; written
// by the registration of the build and of the install), HKEY_CURRENT_USER in the user's store
// ($XDG_CONFIG_HOME/kmv/registry.reg). $KMV_REGISTRY names one store that holds all three instead
// (a test's or a run's own).
//
// Store file format (UTF-8 text, one item a line, blank lines and lines starting with ';' ignored):
//
//   [HKEY_CURRENT_USER\Software\Veldmark\Tintpile\Settings]
//   @=sz:"default value of the key"
//   "Image Path"=sz:"/home/lab/images"
//   "ImagePreview"=dword:00000001
//   "Table"=hex:00,1f,ff
//   "Odd"=hex(1):41,42
//   "Module"=rootsz:"bin/zr_RodEZ.so"
//
// A line "[path]" starts a key: the root's full name (HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER) and the subkey names, separated by '\'; in a path '%' and control characters
// are written as %XX. Keys are written in tree order; a key's parents exist even when the file
// does not list them. The lines after a key are its values: '@' is the default value, other names
// are in double quotes. Data forms: sz:"text" is REG_SZ (the stored bytes are the text and its
// terminating NUL), expand:"text" the same for REG_EXPAND_SZ, dword:XXXXXXXX a 4-byte REG_DWORD
// in hex, hex:.. REG_BINARY bytes, and hex(N):.. any other type N, or data that the other forms
// cannot hold exactly. In quoted texts '\\', '\"' and '\xHH' (control characters) are escapes.
// rootsz:"text" and rootexpand:"text" hold a path inside the installation folder, relative to it,
// in the machine store (wherever $KMV_REGISTRY names it); in another store inside the folder
// above the store's own folder. The machine store writes the paths of the installation's files
// so, and an installation moved as a whole (a package's files unpacked elsewhere, a DESTDIR
// staging) keeps its registrations. Callers always see full paths.
// A store with lines that cannot be read is still read as far as it can be, but never rewritten
// (ERROR_BADDB), so a hand-edited mistake loses nothing.
#include "winplat/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kmv/ascii_case.h"
#include "winplat/atomic_file.h"
#include "winplat/errors.h"
#include "winplat/paths.h"

namespace {

using winplat::Edit;

constexpr size_t kMaxKeyNameLength = 255;

struct Root {
  HKEY handle;
  const char* name;
};
const Root kRoots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                       {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                       {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}};

using kmv::AsciiLower;

bool SameName(std::string_view a, std::string_view b) {
  return kmv::EqualsNoCaseAscii(a, b);
}

// Map key of a path: lower case, '\0' between names, so that a key's subtree follows it directly.
std::string SortKey(std::string_view path) {
  std::string k(path);
  for (char& c : k) c = c == '\\' ? '\0' : AsciiLower(c);
  return k;
}

std::string_view LastName(std::string_view path) {
  return path.substr(path.find_last_of('\\') + 1);
}

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool IsRootPath(std::string_view path) {
  return path.find('\\') == std::string_view::npos;
}

struct Value {
  std::string name;  // "" is the default value
  DWORD type = REG_NONE;
  std::string data;
  bool rooted = false;  // read from a rootsz/rootexpand form: written back so while still inside
};

struct Key {
  std::string path;  // full path as first spelt
  std::vector<Value> values;

  Value* Find(std::string_view name) {
    for (auto& v : values)
      if (SameName(v.name, name)) return &v;
    return nullptr;
  }
};

// ---- the store file ----

std::string Hex2(unsigned v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (c == '%' || u < 0x20 || u == 0x7F)
      out += "%" + Hex2(u);
    else
      out += c;
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"')
      (out += '\\') += c;
    else if (u < 0x20 || u == 0x7F)
      out += "\\x" + Hex2(u);
    else
      out += c;
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted text at the start of s; advances s past it.
std::optional<std::string> Unquote(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    if (s[i] == 'x') {
      if (i + 2 >= s.size() || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  if (i >= s.size()) return std::nullopt;
  s.remove_prefix(i + 1);
  return out;
}

std::optional<std::string> UnescapePath(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') return std::nullopt;  // no name holds a NUL, written or escaped
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0) return std::nullopt;
    char c = static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

bool IsPlainText(std::string_view text) {
  return text.find('\0') == std::string_view::npos;
}

// The part of text below root ("" for root itself); nullopt when text is not a path inside root.
std::optional<std::string> BelowRootAsWritten(std::string_view text, std::string_view root) {
  if (text.substr(0, root.size()) != root) return std::nullopt;
  std::string_view rest = text.substr(root.size());
  if (rest.empty() || root.back() == '/') return std::string(rest);
  if (rest.front() != '/') return std::nullopt;
  return std::string(rest.substr(1));
}

// The path text names below root ("" for root itself), also when it reaches it through symbolic
// links; nullopt when it is no path inside root.
std::optional<std::string> BelowRoot(std::string_view text, const std::string& root) {
  if (root.empty() || text.empty() || text.front() != '/') return std::nullopt;
  if (auto below = BelowRootAsWritten(text, root)) return below;
  std::error_code ec;
  std::string canonical = std::filesystem::weakly_canonical(std::filesystem::path(text), ec).string();
  if (ec) return std::nullopt;
  return BelowRootAsWritten(canonical, root);
}

// root: the folder of relative texts; relativeNew: every path inside it is written relative, not
// only those that were read so.
std::string FormatData(const Value& v, const std::string& root, bool relativeNew) {
  const std::string& d = v.data;
  bool terminatedText = !d.empty() && d.back() == '\0' && IsPlainText(std::string_view(d).substr(0, d.size() - 1));
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && terminatedText) {
    std::string_view text = std::string_view(d).substr(0, d.size() - 1);
    const char* form = v.type == REG_SZ ? "sz:" : "expand:";
    if (relativeNew || v.rooted)
      if (auto below = BelowRoot(text, root)) return std::string("root") + form + Quote(*below);
    return form + Quote(text);
  }
  if (v.type == REG_DWORD && d.size() == 4) {
    DWORD x;
    std::memcpy(&x, d.data(), 4);
    char b[16];
    std::snprintf(b, sizeof b, "dword:%08x", x);
    return b;
  }
  std::string out = v.type == REG_BINARY ? "hex:" : "hex(" + std::to_string(v.type) + "):";
  for (size_t i = 0; i < d.size(); ++i) out += (i ? "," : "") + Hex2(static_cast<unsigned char>(d[i]));
  return out;
}

// root: the folder that rootsz/rootexpand texts are relative to.
std::optional<Value> ParseValue(std::string_view s, const std::string& root) {
  Value v;
  if (!s.empty() && s.front() == '@') {
    s.remove_prefix(1);
  } else {
    auto name = Unquote(s);
    if (!name || name->empty()) return std::nullopt;
    v.name = *name;
  }
  if (s.empty() || s.front() != '=') return std::nullopt;
  s.remove_prefix(1);
  auto startsWith = [&](std::string_view p) {
    if (s.substr(0, p.size()) != p) return false;
    s.remove_prefix(p.size());
    return true;
  };
  bool rooted = startsWith("root");
  bool sz = startsWith("sz:");
  if (sz || startsWith("expand:")) {
    v.type = sz ? REG_SZ : REG_EXPAND_SZ;
    auto text = Unquote(s);
    if (!text || !s.empty() || !IsPlainText(*text)) return std::nullopt;
    if (rooted) *text = text->empty() ? root : root + (root.back() == '/' ? "" : "/") + *text;
    v.data = *text + '\0';
    v.rooted = rooted;
    return v;
  }
  if (rooted) return std::nullopt;
  if (startsWith("dword:")) {
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return HexDigit(c) >= 0; })) return std::nullopt;
    DWORD x = static_cast<DWORD>(std::strtoul(std::string(s).c_str(), nullptr, 16));
    v.type = REG_DWORD;
    v.data.assign(reinterpret_cast<const char*>(&x), 4);
    return v;
  }
  if (startsWith("hex:")) {
    v.type = REG_BINARY;
  } else if (startsWith("hex(")) {
    size_t close = s.find("):");
    if (close == 0 || close == std::string_view::npos || close > 10) return std::nullopt;
    std::string digits(s.substr(0, close));
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    unsigned long type = std::strtoul(digits.c_str(), nullptr, 10);
    if (type > 0xFFFFFFFFul) return std::nullopt;
    v.type = static_cast<DWORD>(type);
    s.remove_prefix(close + 2);
  } else {
    return std::nullopt;
  }
  for (size_t i = 0; i < s.size(); i += 3) {
    if (i + 2 > s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0 || (i + 2 < s.size() && s[i + 2] != ','))
      return std::nullopt;
    v.data += static_cast<char>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
  }
  return v;
}

class Store {
 public:
  Store() = default;

  // root: the folder rootsz/rootexpand texts are relative to.
  Store(std::string_view text, const std::string& root) : root_(root) {
    Key* current = nullptr;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[' && line.back() == ']') {
        auto path = UnescapePath(line.substr(1, line.size() - 2));
        current = path && ValidPath(*path) ? &Create(*path) : nullptr;
        if (!current) damaged_ = true;
        continue;
      }
      auto value = ParseValue(line, root);
      if (!value || !current || current->Find(value->name)) {
        damaged_ = true;
        continue;
      }
      current->values.push_back(std::move(*value));
    }
  }

  // relativeNew: every path inside the root folder is written relative to it (the machine store);
  // otherwise only those that were read so.
  std::string Text(bool relativeNew) const {
    std::string out = "; KMV registry store, format 1\n";
    for (const auto& [sortKey, key] : keys_) {
      if (IsRootPath(key.path) && key.values.empty()) continue;
      out += "\n[" + EscapePath(key.path) + "]\n";
      for (const auto& v : key.values)
        out += (v.name.empty() ? "@" : Quote(v.name)) + "=" + FormatData(v, root_, relativeNew) + "\n";
    }
    return out;
  }

  bool damaged() const { return damaged_; }

  Key* Find(std::string_view path) {
    if (IsRootPath(path)) return &RootKey(path);
    auto it = keys_.find(SortKey(path));
    return it == keys_.end() ? nullptr : &it->second;
  }

  // The key and its missing parents; *created tells whether the key itself is new.
  Key& Create(std::string_view path, bool* created = nullptr) {
    if (created) *created = false;
    if (IsRootPath(path)) return RootKey(path);
    if (Key* k = Find(path)) return *k;
    std::string parent = Create(ParentOf(path)).path;  // keeps the parents' spelling
    Key& key = keys_[SortKey(path)];
    key.path = parent + "\\" + std::string(LastName(path));
    if (created) *created = true;
    return key;
  }

  // Names of the direct subkeys, in order of their names without regard to case.
  std::vector<std::string> Children(std::string_view path) {
    std::vector<std::string> names;
    std::string prefix = SortKey(path) + '\0';
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
      if (it->first.find('\0', prefix.size()) == std::string::npos) names.emplace_back(LastName(it->second.path));
    return names;
  }

  // Removes the key's subkeys and, unless only the contents go, the key itself.
  void Remove(std::string_view path, bool keepKey) {
    std::string self = SortKey(path), prefix = self + '\0';
    auto it = keys_.lower_bound(prefix);
    while (it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = keys_.erase(it);
    if (keepKey)
      Find(path)->values.clear();
    else
      keys_.erase(self);
  }

  static bool ValidPath(std::string_view path) {
    std::string_view root = path.substr(0, path.find('\\'));
    if (!std::any_of(std::begin(kRoots), std::end(kRoots), [&](const Root& r) { return SameName(r.name, root); }))
      return false;
    for (size_t start = root.size(); start < path.size();) {
      size_t end = std::min(path.find('\\', start + 1), path.size());
      if (end - start - 1 == 0 || end - start - 1 > kMaxKeyNameLength) return false;
      start = end;
    }
    return true;
  }

 private:
  Key& RootKey(std::string_view name) {
    for (const auto& r : kRoots) {
      if (!SameName(r.name, name)) continue;
      Key& key = keys_[SortKey(r.name)];
      key.path = r.name;
      return key;
    }
    static Key none;  // not reached: paths are checked before they get here
    return none;
  }

  std::string root_;
  std::map<std::string, Key> keys_;
  bool damaged_ = false;
};

// The store file that holds a key's root, and how its paths are written.
struct StoreFile {
  std::string path;
  std::string root;      // the folder rootsz texts are relative to
  bool machine = false;  // the installation's machine store: its paths inside root are written relative
};

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsUserRoot(std::string_view keyPath) {
  return SameName(keyPath.substr(0, keyPath.find('\\')), "HKEY_CURRENT_USER");
}

StoreFile StoreFor(std::string_view keyPath) {
  StoreFile file;
  const std::string machineStore = winplat::MachineStoreFolder() + "/machine.reg";
  const char* env = std::getenv("KMV_REGISTRY");
  if (env && *env) {
    file.path = env;
  } else if (IsUserRoot(keyPath)) {
    file.path = winplat::ConfigFolder() + "/kmv/registry.reg";
  } else {
    file.path = machineStore;
    file.machine = true;
  }
  // The machine store lies outside the installation once installed (/etc/kmv), and its paths stay
  // relative to the installation, also when $KMV_REGISTRY names it by hand.
  file.root = file.path == machineStore ? winplat::InstallationFolder() : FolderOf(FolderOf(file.path));
  return file;
}

// Reads the store that holds the key's root; a missing store is empty.
LSTATUS LoadStore(std::string_view keyPath, Store* store) {
  StoreFile file = StoreFor(keyPath);
  std::string text;
  int err = winplat::ReadWholeFile(file.path, &text);
  if (err == ENOENT || err == ENOTDIR) err = 0;  // no store (yet)
  if (err) return static_cast<LSTATUS>(winplat::Win32ErrorFromErrno(err));
  *store = Store(text, file.root);
  return ERROR_SUCCESS;
}

// Changes the store that holds the key's root under its lock; change() returns the result and sets
// changed when the store must be written.
LSTATUS ChangeStore(std::string_view keyPath, const std::function<LSTATUS(Store&, bool& changed)>& change) {
  StoreFile file = StoreFor(keyPath);
  const std::string& path = file.path;
  size_t slash = path.find_last_of('/');
  // A full disk is a write fault; whatever else keeps the store from being written, the caller
  // sees a store it may not change.
  const auto failure = [](int err) {
    return static_cast<LSTATUS>(err == ENOSPC || err == EDQUOT || err == EIO ? ERROR_WRITE_FAULT : ERROR_ACCESS_DENIED);
  };
  if (slash != std::string::npos && slash > 0) {
    if (int err = winplat::MakeFolders(path.substr(0, slash))) return failure(err);
  }
  LSTATUS result = ERROR_SUCCESS;
  int err = winplat::EditFileAtomically(path, [&](std::string& text, bool) {
    Store store(text, file.root);
    bool changed = false;
    result = change(store, changed);
    if (result != ERROR_SUCCESS || !changed) return Edit::kKeep;
    if (store.damaged()) {
      result = static_cast<LSTATUS>(ERROR_BADDB);
      return Edit::kKeep;
    }
    text = store.Text(file.machine);
    return Edit::kWrite;
  });
  return err ? failure(err) : result;
}

// ---- handles ----

// An opened key: an allocated object naming the key's full path.
struct KeyHandle {
  std::string path;
  REGSAM access;
};

std::mutex g_handlesLock;
std::set<const void*> g_handles;

HKEY NewHandle(std::string path, REGSAM access) {
  auto* h = new KeyHandle{std::move(path), access};
  std::lock_guard<std::mutex> lock(g_handlesLock);
  g_handles.insert(h);
  return reinterpret_cast<HKEY>(h);
}

// The path and access rights of a handle; false for a handle that is not open.
bool Resolve(HKEY hKey, std::string* path, REGSAM* access) {
  for (const auto& r : kRoots) {
    if (r.handle == hKey) {
      *path = r.name;
      *access = KEY_ALL_ACCESS;
      return true;
    }
  }
  std::lock_guard<std::mutex> lock(g_handlesLock);
  if (!g_handles.count(hKey)) return false;
  auto* h = reinterpret_cast<const KeyHandle*>(hKey);
  *path = h->path;
  *access = h->access;
  return true;
}

// A subkey path below base: '\'-separated names, one trailing '\' allowed.
LSTATUS Join(const std::string& base, LPCSTR subKey, std::string* out) {
  std::string_view sub = subKey ? subKey : "";
  if (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
  if (!subKey || !*subKey) {
    *out = base;
    return ERROR_SUCCESS;
  }
  if (sub.empty() || sub.front() == '\\') return static_cast<LSTATUS>(ERROR_BAD_PATHNAME);
  *out = base + "\\" + std::string(sub);
  if (!Store::ValidPath(*out)) {
    bool tooLong = false;
    for (size_t start = 0; start <= sub.size();) {
      size_t end = std::min(sub.find('\\', start), sub.size());
      if (end - start > kMaxKeyNameLength) tooLong = true;
      start = end + 1;
    }
    return static_cast<LSTATUS>(tooLong ? ERROR_INVALID_PARAMETER : ERROR_BAD_PATHNAME);
  }
  return ERROR_SUCCESS;
}

// Resolves hKey (+ subKey) and checks the handle's rights.
LSTATUS Target(HKEY hKey, LPCSTR subKey, REGSAM needed, std::string* path) {
  std::string base;
  REGSAM access = 0;
  if (!Resolve(hKey, &base, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if ((access & needed) != needed) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  return Join(base, subKey, path);
}

// The result for a key that is not (or no longer) in the store.
LSTATUS MissingKey(LPCSTR subKey) {
  return static_cast<LSTATUS>(subKey && *subKey ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
}

// Reads the store and finds the key of hKey (+ subKey), checking the handle's rights.
LSTATUS ReadKey(HKEY hKey, LPCSTR subKey, REGSAM needed, Store* store, Key** key, std::string* path) {
  if (LSTATUS r = Target(hKey, subKey, needed, path)) return r;
  if (LSTATUS r = LoadStore(*path, store)) return r;
  *key = store->Find(*path);
  return *key ? ERROR_SUCCESS : MissingKey(subKey);
}

// Copies data with the Windows size rule: *size in, bytes needed out; ERROR_MORE_DATA when short.
LSTATUS CopyData(const std::string& data, LPBYTE out, LPDWORD size) {
  if (out && !size) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  if (!size) return ERROR_SUCCESS;
  DWORD room = *size;
  *size = static_cast<DWORD>(data.size());
  if (!out) return ERROR_SUCCESS;
  if (room < data.size()) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  return ERROR_SUCCESS;
}

std::string ValueName(LPCSTR name) {
  return name ? name : "";
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                        REGSAM samDesired, void* /*lpSecurityAttributes*/, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult || !lpSubKey) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  std::string base, path;
  REGSAM access = 0;
  if (!Resolve(hKey, &base, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (LSTATUS r = Join(base, lpSubKey, &path)) return r;
  bool created = false;
  LSTATUS r = ChangeStore(path, [&](Store& store, bool& changed) -> LSTATUS {
    if (!store.Find(base)) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
    if (store.Find(path)) return ERROR_SUCCESS;
    if (!(access & KEY_CREATE_SUB_KEY)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    store.Create(path, &created);
    changed = true;
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  *phkResult = NewHandle(path, samDesired);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  if (!lpSubKey || !*lpSubKey) {
    // Windows hands back the same handle.
    std::string path;
    REGSAM access;
    if (!Resolve(hKey, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                         nullptr);
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  std::string path;
  Store store;
  Key* key;
  if (LSTATUS r = ReadKey(hKey, lpSubKey, 0, &store, &key, &path)) return r;
  *phkResult = NewHandle(path, samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (phkResult && (!lpSubKey || !*lpSubKey)) return RegCreateKeyA(hKey, nullptr, phkResult);
  return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LSTATUS RegCloseKey(HKEY hKey) {
  for (const auto& r : kRoots)
    if (r.handle == hKey) return ERROR_SUCCESS;
  KeyHandle* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    if (!g_handles.erase(hKey)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
    h = reinterpret_cast<KeyHandle*>(hKey);
  }
  delete h;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpData && !lpcbData) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::string path;
  Store store;
  Key* key;
  if (LSTATUS r = ReadKey(hKey, nullptr, KEY_QUERY_VALUE, &store, &key, &path)) return r;
  Value* v = key->Find(ValueName(lpValueName));
  if (!v) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  if (lpType) *lpType = v->type;
  return CopyData(v->data, lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (!lpData && cbData) return static_cast<LSTATUS>(ERROR_NOACCESS);
  std::string path;
  if (LSTATUS r = Target(hKey, nullptr, KEY_SET_VALUE, &path)) return r;
  std::string name = ValueName(lpValueName);
  std::string data = lpData ? std::string(reinterpret_cast<const char*>(lpData), cbData) : std::string();
  return ChangeStore(path, [&](Store& store, bool& changed) -> LSTATUS {
    Key* key = store.Find(path);
    if (!key) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
    Value* v = key->Find(name);
    if (v && v->type == dwType && v->data == data) return ERROR_SUCCESS;
    if (!v) v = &key->values.emplace_back(Value{name, dwType, {}, false});
    v->type = dwType;
    v->data = data;
    v->rooted = false;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData) {
  if (lpData && !lpcbData) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::string path;
  Store store;
  Key* key;
  if (LSTATUS r = ReadKey(hKey, lpSubKey, KEY_QUERY_VALUE, &store, &key, &path)) return r;
  // A key without a default value reads as the empty text, as on Windows.
  std::string text(1, '\0');
  if (Value* v = key->Find("")) {
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ) return static_cast<LSTATUS>(ERROR_INVALID_DATA);
    text = v->data;
    if (text.empty() || text.back() != '\0') text += '\0';  // always handed out terminated
  }
  DWORD size = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
  LSTATUS r = CopyData(text, reinterpret_cast<LPBYTE>(lpData), lpcbData ? &size : nullptr);
  if (lpcbData) *lpcbData = static_cast<LONG>(size);
  return r;
}

LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD /*cbData*/) {
  if (dwType != REG_SZ || !lpData) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  HKEY key = hKey;
  if (lpSubKey && *lpSubKey) {
    if (LSTATUS r = RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return r;
  }
  LSTATUS r = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                             static_cast<DWORD>(std::strlen(lpData) + 1));
  if (key != hKey) RegCloseKey(key);
  return r;
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::string path;
  if (LSTATUS r = Target(hKey, nullptr, KEY_SET_VALUE, &path)) return r;
  std::string name = ValueName(lpValueName);
  return ChangeStore(path, [&](Store& store, bool& changed) -> LSTATUS {
    Key* key = store.Find(path);
    if (!key) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
    auto it =
        std::find_if(key->values.begin(), key->values.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (it == key->values.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    key->values.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  if (!lpName || !lpcchName) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::string path;
  Store store;
  Key* key;
  if (LSTATUS r = ReadKey(hKey, nullptr, KEY_ENUMERATE_SUB_KEYS, &store, &key, &path)) return r;
  std::vector<std::string> names = store.Children(path);
  if (dwIndex >= names.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const std::string& name = names[dwIndex];
  if (name.size() + 1 > *lpcchName) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::memcpy(lpName, name.c_str(), name.size() + 1);
  *lpcchName = static_cast<DWORD>(name.size());
  // Keys have no class and no recorded write time here.
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::string path;
  if (LSTATUS r = Target(hKey, lpSubKey, 0, &path)) return r;
  if (IsRootPath(path)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  return ChangeStore(path, [&](Store& store, bool& changed) -> LSTATUS {
    if (!store.Find(path)) return MissingKey(lpSubKey);
    if (!store.Children(path).empty()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    store.Remove(path, false);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::string path;
  if (LSTATUS r = Target(hKey, lpSubKey, 0, &path)) return r;
  bool keepKey = !lpSubKey || !*lpSubKey;
  return ChangeStore(path, [&](Store& store, bool& changed) -> LSTATUS {
    if (!store.Find(path)) return MissingKey(lpSubKey);
    store.Remove(path, keepKey);
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace winplat {

const char* RegistryStorePath(HKEY root) {
  thread_local std::string path;
  path = StoreFor(root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE").path;
  return path.c_str();
}

}  // namespace winplat
