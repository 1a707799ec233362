// Private-profile (INI) files.
//
// A text is kept as its lines, each with its own line end, so that a write changes only the lines
// it must and leaves comments, order, blank lines and line ends as they were. The functions on
// files load the file into a ProfileText and, for a write, replace it with the changed text.
#include "winplat/profile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kmv/ascii_case.h"
#include "winplat/atomic_file.h"
#include "winplat/errors.h"
#include "winplat/paths.h"

namespace {

using winplat::Edit;
using winplat::ProfileText;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return kmv::EqualsNoCaseAscii(a, b);
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The text a value is written as: itself, or in double quotes where reading would change it
// (blanks trimmed at its ends, its own quotes taken off, a CR at its end taken for a line end).
std::string Stored(std::string_view value) {
  const bool quote = Trim(value).size() != value.size() || Unquote(value).size() != value.size() ||
                     (!value.empty() && value.back() == '\r');
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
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

// Reads the file; nullopt (with the last error set) when it cannot be read.
std::optional<ProfileText> LoadIni(LPCSTR fileName) {
  ProfileText ini;
  if (int err = winplat::LoadProfile(winplat::ToNativePath(fileName), &ini)) {
    SetLastError(winplat::Win32ErrorFromErrno(err));
    return std::nullopt;
  }
  return ini;
}

}  // namespace

namespace winplat {

ProfileText::ProfileText(std::string_view rest) {
  // Room for the lines and for a set of new keys, so that writes seldom move them all.
  lines_.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + 32);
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

std::string ProfileText::Contents() const {
  std::string out = bom_ ? std::string(kBom) : std::string();
  for (const auto& line : lines_) out += line.text + line.eol;
  return out;
}

void ProfileText::Classify(Line& line) {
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

size_t ProfileText::FindSection(std::string_view name) const {
  // A program asks for a few sections many times: the last answers are kept until lines move.
  for (const auto& [known, header] : sections_)
    if (SameName(known, name)) return header;
  size_t found = npos;
  for (size_t i = 0; i < lines_.size() && found == npos; ++i)
    if (lines_[i].kind == Line::kSection && SameName(lines_[i].name, name)) found = i;
  if (sections_.size() < 8) sections_.emplace_back(name, found);
  return found;
}

// The next section's header or the end of the text.
size_t ProfileText::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return i;
}

size_t ProfileText::FindEntry(size_t header, std::string_view key) const {
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Line::kEntry && SameName(lines_[i].name, key)) return i;
  return npos;
}

const std::string* ProfileText::Entry(LPCSTR section, LPCSTR key) const {
  size_t header = FindSection(Trim(section));
  size_t entry = header == npos ? npos : FindEntry(header, Trim(key));
  if (entry == npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return &lines_[entry].value;
}

// Sets key = value (as stored); false when the text already says so.
bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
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

bool ProfileText::DeleteEntry(std::string_view section, std::string_view key) {
  size_t header = FindSection(section);
  if (header == npos) return false;
  size_t entry = FindEntry(header, key);
  if (entry == npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(entry));
  sections_.clear();
  return true;
}

// Removes every section of that name with its lines.
bool ProfileText::DeleteSection(std::string_view section) {
  bool changed = false;
  for (size_t header; (header = FindSection(section)) != npos; changed = true) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    sections_.clear();
  }
  return changed;
}

void ProfileText::Insert(size_t at, std::string text) {
  if (at > 0) {
    // The line before gets a line end; one ending in a CR alone gets its LF, so that a CR it
    // still holds stays in it when the text is read again.
    std::string& before = lines_[at - 1].eol;
    if (before.empty()) before = eol_;
    if (before == "\r") before = "\r\n";
  }
  Line line;
  line.text = std::move(text);
  line.eol = eol_;
  Classify(line);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  sections_.clear();
}

DWORD ProfileText::GetString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size) const {
  if (!buf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  if (!section || !key) {
    std::vector<std::string_view> names;
    if (!section) {
      for (const Line& line : lines_)
        if (line.kind == Line::kSection) names.push_back(line.name);
    } else if (size_t header = FindSection(Trim(section)); header != npos) {
      for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (lines_[i].kind == Line::kEntry) names.push_back(lines_[i].name);
    } else {
      SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return CopyList(names, buf, size);
  }
  if (const std::string* value = Entry(section, key)) return CopyString(Unquote(*value), buf, size);
  // The default loses its trailing blanks, as Windows does.
  std::string_view d = def ? def : "";
  d = d.substr(0, d.find_last_not_of(' ') + 1);
  DWORD err = GetLastError();
  DWORD n = CopyString(d, buf, size);
  if (GetLastError() != ERROR_MORE_DATA) SetLastError(err);
  return n;
}

std::string ProfileText::GetText(LPCSTR section, LPCSTR key, const std::string& def, size_t maxChars) const {
  SetLastError(ERROR_SUCCESS);
  std::string_view value;
  if (const std::string* stored = section && key ? Entry(section, key) : nullptr) {
    value = Unquote(*stored);
  } else {
    value = def;
    value = value.substr(0, value.find_last_not_of(' ') + 1);  // as GetString gives a default
  }
  if (value.size() > maxChars) SetLastError(ERROR_MORE_DATA);
  // As a caller's buffer holds it: up to a NUL the value may hold.
  return std::string(value.substr(0, std::min(maxChars, value.find('\0'))));
}

UINT ProfileText::GetInt(LPCSTR section, LPCSTR key, INT def) const {
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(def);
  }
  SetLastError(ERROR_SUCCESS);
  const std::string* stored = Entry(section, key);
  const std::string_view value = stored ? Unquote(*stored) : std::string_view();
  if (value.empty()) return static_cast<UINT>(def);
  // Signed decimal as far as the digits go; wraps like the 32-bit value it is.
  size_t i = 0;
  const bool negative = value[0] == '-';
  if (value[0] == '-' || value[0] == '+') ++i;
  UINT result = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    result = result * 10u + static_cast<UINT>(value[i] - '0');
  return negative ? 0u - result : result;
}

bool ProfileText::Write(LPCSTR section, LPCSTR key, LPCSTR value) {
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  const std::string_view app = Trim(section);
  if (!key) return DeleteSection(app);
  if (!value) return DeleteEntry(app, Trim(key));
  return Set(app, Trim(key), Stored(value));
}

int LoadProfile(const std::string& path, ProfileText* profile) {
  std::string contents;
  const int err = ReadWholeFile(path, &contents);
  *profile = ProfileText(err ? std::string_view() : std::string_view(contents));
  return err;
}

int EditProfile(const std::string& path, const std::function<void(ProfileText&)>& edit) {
  return EditFileAtomically(path, [&](std::string& text, bool /*existed*/) {
    ProfileText ini(text);
    edit(ini);
    std::string changed = ini.Contents();
    // Nothing to do: a file is not rewritten, and a missing one is not made, for no change.
    if (changed == text) return Edit::kKeep;
    text = std::move(changed);
    return Edit::kWrite;
  });
}

}  // namespace winplat

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR buf, DWORD size,
                               LPCSTR lpFileName) {
  if (!lpFileName || !buf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto ini = LoadIni(lpFileName);
  if (!ini) {
    // A file that cannot be read reads as an empty one (the default, or an empty list), with the
    // reason as the last error.
    const DWORD err = GetLastError();
    const DWORD n = ProfileText().GetString(lpAppName, lpKeyName, lpDefault, buf, size);
    if (GetLastError() != ERROR_MORE_DATA) SetLastError(err);
    return n;
  }
  return ini->GetString(lpAppName, lpKeyName, lpDefault, buf, size);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(nDefault);
  }
  auto ini = LoadIni(lpFileName);
  return ini ? ini->GetInt(lpAppName, lpKeyName, nDefault) : static_cast<UINT>(nDefault);
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (!lpAppName || !lpFileName) {
    // All three NULL asks Windows to flush its cache, which answers FALSE; there is no cache here.
    SetLastError(lpAppName || lpKeyName || lpString ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    return FALSE;
  }
  int err = winplat::EditProfile(winplat::ToNativePath(lpFileName),
                                 [&](ProfileText& ini) { (void)ini.Write(lpAppName, lpKeyName, lpString); });
  if (err) {
    SetLastError(winplat::Win32ErrorFromErrno(err));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
