// Private-profile (INI) files.
//
// The file is kept as its lines, each with its own line end, so that a write changes only the
// lines it must and leaves comments, order, blank lines and line ends as they were.
#include "winplat/profile.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winplat/ascii_case.h"
#include "winplat/atomic_file.h"
#include "winplat/errors.h"
#include "winplat/paths.h"

namespace {

using winplat::Edit;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return winplat::EqualsNoCaseAscii(a, b);
}

struct Line {
  enum Kind { kOther, kSection, kEntry };
  std::string text;  // without its line end
  std::string eol;   // "\n", "\r\n", or "" ("\r") for a last line without one (ending in a CR alone)
  Kind kind = kOther;
  std::string name;   // section or key name
  std::string value;  // entry value, trimmed
};

class IniFile {
 public:
  explicit IniFile(const std::string& contents) {
    std::string_view rest = contents;
    if (rest.substr(0, kBom.size()) == kBom) {
      bom_ = true;
      rest.remove_prefix(kBom.size());
    }
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      Line line;
      std::string_view text = rest.substr(0, nl);
      if (nl != std::string_view::npos) {
        line.eol = "\n";
        if (!text.empty() && text.back() == '\r') {
          text.remove_suffix(1);
          line.eol = "\r\n";
        }
        if (eol_.empty()) eol_ = line.eol;
        rest.remove_prefix(nl + 1);
      } else {
        // A last line that ends in a CR alone: the CR is its line end, not part of a name.
        if (!text.empty() && text.back() == '\r') {
          text.remove_suffix(1);
          line.eol = "\r";
        }
        rest = {};
      }
      line.text = text;
      lines_.push_back(std::move(line));
    }
    if (eol_.empty()) eol_ = "\n";
    for (auto& line : lines_) Classify(line);
  }

  std::string Contents() const {
    std::string out = bom_ ? std::string(kBom) : std::string();
    for (const auto& line : lines_) out += line.text + line.eol;
    return out;
  }

  // Index of the first section of that name, or npos.
  size_t FindSection(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind == Line::kSection && SameName(lines_[i].name, name)) return i;
    return npos;
  }

  // End of the section starting at header: the next section's header or the end of the file.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
    return i;
  }

  size_t FindEntry(size_t header, std::string_view key) const {
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines_[i].kind == Line::kEntry && SameName(lines_[i].name, key)) return i;
    return npos;
  }

  const Line& line(size_t i) const { return lines_[i]; }
  size_t size() const { return lines_.size(); }

  // Sets key = value; returns false when the file already says so.
  bool Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string text = std::string(key) + "=" + std::string(value);
    size_t header = FindSection(section);
    if (header == npos) {
      if (!lines_.empty() && !Trim(lines_.back().text).empty()) Insert(lines_.size(), "");
      Insert(lines_.size(), "[" + std::string(section) + "]");
      Insert(lines_.size(), text);
      return true;
    }
    size_t entry = FindEntry(header, key);
    if (entry != npos) {
      Line& line = lines_[entry];
      if (line.value == value) return false;
      line.text = line.name + "=" + std::string(value);
      Classify(line);
      return true;
    }
    // After the section's last entry, so that comments and blank lines before the next section stay there.
    size_t after = header;
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines_[i].kind == Line::kEntry) after = i;
    Insert(after + 1, text);
    return true;
  }

  bool DeleteEntry(std::string_view section, std::string_view key) {
    size_t header = FindSection(section);
    if (header == npos) return false;
    size_t entry = FindEntry(header, key);
    if (entry == npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(entry));
    return true;
  }

  // Removes every section of that name with its lines.
  bool DeleteSection(std::string_view section) {
    bool changed = false;
    for (size_t header; (header = FindSection(section)) != npos; changed = true) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                   lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    }
    return changed;
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  static void Classify(Line& line) {
    std::string_view t = Trim(line.text);
    line.kind = Line::kOther;
    line.name.clear();
    line.value.clear();
    if (t.empty() || t.front() == ';') return;
    if (t.front() == '[') {
      t.remove_prefix(1);
      line.kind = Line::kSection;
      line.name = Trim(t.substr(0, t.find(']')));
      return;
    }
    size_t eq = t.find('=');
    line.kind = Line::kEntry;
    line.name = Trim(t.substr(0, eq));
    if (eq != std::string_view::npos) line.value = Trim(t.substr(eq + 1));
  }

  void Insert(size_t at, std::string text) {
    if (at > 0) {
      // The line before gets a line end; one ending in a CR alone gets its LF, so that a CR it
      // still holds stays in it when the file is read again.
      std::string& before = lines_[at - 1].eol;
      if (before.empty()) before = eol_;
      if (before == "\r") before = "\r\n";
    }
    Line line;
    line.text = std::move(text);
    line.eol = eol_;
    Classify(line);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }

  std::vector<Line> lines_;
  std::string eol_;
  bool bom_ = false;
};

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Reads the file; nullopt (with the last error set) when it cannot be read.
std::optional<IniFile> LoadIni(LPCSTR fileName) {
  std::string contents;
  if (int err = winplat::ReadWholeFile(winplat::ToNativePath(fileName), &contents)) {
    SetLastError(winplat::Win32ErrorFromErrno(err));
    return std::nullopt;
  }
  return IniFile(contents);
}

// Copies a string, cut to size-1 characters.
DWORD CopyString(std::string_view s, LPSTR buf, DWORD size) {
  if (size == 0) return 0;
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  if (n < s.size()) SetLastError(ERROR_MORE_DATA);
  return static_cast<DWORD>(n);
}

// Copies a list of names, each terminated, with an extra NUL at the end. A list that does not fit
// is cut to size-2 characters followed by two NULs, and size-2 is returned.
DWORD CopyList(const std::vector<std::string_view>& names, LPSTR buf, DWORD size) {
  std::string list;
  for (auto name : names) (list += name) += '\0';
  if (size == 0) return 0;
  if (list.size() + 1 <= size) {
    std::memcpy(buf, list.data(), list.size());
    buf[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, list.data(), size - 2);
  buf[size - 2] = buf[size - 1] = '\0';
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// The value of the key, nullopt when the file, section or key is missing (last error set).
std::optional<std::string> ReadValue(LPCSTR app, LPCSTR key, LPCSTR fileName) {
  auto ini = LoadIni(fileName);
  if (!ini) return std::nullopt;
  size_t header = ini->FindSection(Trim(app));
  size_t entry = header == IniFile::npos ? IniFile::npos : ini->FindEntry(header, Trim(key));
  if (entry == IniFile::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  return std::string(Unquote(ini->line(entry).value));
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR buf, DWORD size,
                               LPCSTR lpFileName) {
  if (!lpFileName || !buf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  if (!lpAppName || !lpKeyName) {
    std::vector<std::string_view> names;
    auto ini = LoadIni(lpFileName);
    if (ini && !lpAppName) {
      for (size_t i = 0; i < ini->size(); ++i)
        if (ini->line(i).kind == Line::kSection) names.push_back(ini->line(i).name);
    } else if (ini) {
      size_t header = ini->FindSection(Trim(lpAppName));
      if (header != IniFile::npos) {
        for (size_t i = header + 1, end = ini->SectionEnd(header); i < end; ++i)
          if (ini->line(i).kind == Line::kEntry) names.push_back(ini->line(i).name);
      } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
      }
    }
    return CopyList(names, buf, size);
  }
  if (auto value = ReadValue(lpAppName, lpKeyName, lpFileName)) return CopyString(*value, buf, size);
  // The default loses its trailing blanks, as Windows does.
  std::string_view def = lpDefault ? lpDefault : "";
  def = def.substr(0, def.find_last_not_of(' ') + 1);
  DWORD err = GetLastError();
  DWORD n = CopyString(def, buf, size);
  if (GetLastError() != ERROR_MORE_DATA) SetLastError(err);
  return n;
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(nDefault);
  }
  SetLastError(ERROR_SUCCESS);
  auto value = ReadValue(lpAppName, lpKeyName, lpFileName);
  if (!value || value->empty()) return static_cast<UINT>(nDefault);
  // Signed decimal as far as the digits go; wraps like the 32-bit value it is.
  const char* p = value->c_str();
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  UINT result = 0;
  for (; *p >= '0' && *p <= '9'; ++p) result = result * 10u + static_cast<UINT>(*p - '0');
  return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (!lpAppName || !lpFileName) {
    // All three NULL asks Windows to flush its cache, which answers FALSE; there is no cache here.
    SetLastError(lpAppName || lpKeyName || lpString ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    return FALSE;
  }
  std::string_view app = Trim(lpAppName);
  std::optional<std::string_view> key, value;
  if (lpKeyName) key = Trim(lpKeyName);
  if (lpString) value = lpString;
  int err = winplat::EditFileAtomically(winplat::ToNativePath(lpFileName), [&](std::string& text, bool /*existed*/) {
    IniFile ini(text);
    bool changed;
    if (!key)
      changed = ini.DeleteSection(app);
    else if (!value)
      changed = ini.DeleteEntry(app, *key);
    else
      changed = ini.Set(app, *key, *value);
    if (!changed) return Edit::kKeep;  // nothing to do; a delete from a missing file creates none
    text = ini.Contents();
    return Edit::kWrite;
  });
  if (err) {
    SetLastError(winplat::Win32ErrorFromErrno(err));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
