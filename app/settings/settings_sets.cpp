/*
 * Keeps the numbered keys of the master INI and the set files in the settings folder in step.
 * CSettingsSets acts on the disk at once, while CSettingsSetEdit gathers additions and removals in
 * memory and turns them into the same calls in Apply. A name becomes a path through SetFilePath,
 * whose empty result is the refusal that making, adding and deleting test for. The count of keys
 * found by ReadList has to reach WriteList, or keys beyond a shortened list would stay behind and
 * be read as sets again.
 */
#include "kmv2/settings_sets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "kmv2/settings_store.h"
#include "winplat/atomic_file.h"
#include "winplat/paths.h"
#include "winplat/profile.h"
#include "winplat/text.h"

namespace {

constexpr const char* kSetExtension = ".INI";
constexpr const char* kCalibrationFile = "KMV.cal";
// Set files and the calibration file are small; a bigger source is no settings file.
constexpr size_t kCopyLimit = size_t{16} << 20;

// The next code point of UTF-8 text at *i (a byte that starts no whole sequence stands for
// itself).
char32_t NextCodePoint(const std::string& s, size_t* i) {
  const auto c = static_cast<unsigned char>(s[*i]);
  const size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
  char32_t cp = c;
  // All the following bytes must lie inside the text, so a sequence cut off at the end falls
  // through to the single-byte return.
  if (extra > 0 && *i + extra < s.size()) {
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For C3 A9 this gives 3, and then 3 << 6 | 0x29 = 0xE9.
    cp = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[*i + k]);
      if ((b & 0xC0) != 0x80) {
        // Only the lead byte is consumed, so the byte that broke the sequence is read afresh by
        // the next call.
        ++*i;
        return c;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    *i += extra + 1;
    return cp;
  }
  ++*i;
  return c;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

std::string ValueOf(const std::string& file, const char* section, const char* key, const char* def) {
  char buffer[MAX_PATH + 1] = {};
  GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, file.c_str());
  return buffer;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // A path that does not exist sets ec or compares unequal, so a target still to be made counts as
  // a different file.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Copies a small file over another one as a whole; a failure leaves the target as it was.
bool CopyWhole(const std::string& from, const std::string& to) {
  // Source and target may be one file under two spellings; it already holds the wanted text.
  if (SameFile(from, to)) return true;
  std::string text;
  if (winplat::ReadWholeFile(from, &text, kCopyLimit) != 0) return false;
  return winplat::WriteFileAtomically(to, text) == 0;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // The slash stays on the result, so a file name can be appended directly.
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

bool SetNameTooLong(const std::string& name, const std::string& settingsFolder) {
  return name.size() + std::strlen(kSetExtension) > winplat::kMaxNameBytes ||
         !winplat::PathFits(settingsFolder + name + kSetExtension);
}

bool IsValidSetName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() + std::strlen(kSetExtension) > winplat::kMaxNameBytes)
    return false;
  for (char ch : name) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20 and
    // refused.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') return false;
  }
  // The master INI keeps a value without its outer blanks and quotes: such a name would not read
  // back as it was written.
  if (name.front() == ' ' || name.back() == ' ') return false;
  // Only a matching pair is refused: 'a' in quotes fails, while a name with a quote at one end
  // passes.
  if (name.size() >= 2 && IsQuote(name.front()) && name.back() == name.front()) return false;
  return true;
}

bool SameSetName(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (winplat::UnicodeLower(NextCodePoint(a, &i)) != winplat::UnicodeLower(NextCodePoint(b, &j))) return false;
  // Both texts must be used up: "Set" against "Set1" leaves the loop with j at 3 of 4 and is
  // unequal.
  return i == a.size() && j == b.size();
}

int FindSetName(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (SameSetName(names[i], name)) return static_cast<int>(i);
  return -1;
}

// ---- CSettingsSets ------------------------------------------------------------------------

std::vector<std::string> CSettingsSets::ReadList(size_t* keys) const {
  std::vector<std::string> names;
  int i = 0;
  for (; i < kMaxSettingsSets; ++i) {
    const std::string name = ValueOf(store_.masterIniPath, store_.FilesSection.c_str(), std::to_string(i).c_str(), "");
    if (name.empty()) break;
    if (IsValidSetName(name)) names.push_back(name);
  }
  // The count includes keys whose names were left out: "A", "a/b", "C" gives two names but three
  // keys.
  if (keys) *keys = static_cast<size_t>(i);
  return names;
}

std::string CSettingsSets::ReadCurrentName() const {
  return ValueOf(store_.masterIniPath, store_.FilesSection.c_str(), store_.DefaultKey.c_str(), "0");
}

void CSettingsSets::WriteList(const std::vector<std::string>& names, size_t previousCount) const {
  const size_t n = std::max(names.size(), previousCount);
  for (size_t i = 0; i < n; ++i) {
    const std::string key = std::to_string(i);
    // A null value deletes the key. With two names and a previousCount of 3, keys 0 and 1 are
    // written and key 2 goes.
    WritePrivateProfileStringA(store_.FilesSection.c_str(), key.c_str(), i < names.size() ? names[i].c_str() : nullptr,
                               store_.masterIniPath.c_str());
  }
}

std::string CSettingsSets::SetFilePath(const std::string& name) const {
  return IsValidSetName(name) && !SetNameTooLong(name, store_.settingsFolder) ? store_.SetFileOfName(name)
                                                                              : std::string();
}

int CSettingsSets::MakeSetFile(const std::string& name, const std::string& source) const {
  const std::string target = SetFilePath(name);
  if (target.empty() || source.empty() || !CopyWhole(source, target)) return 0;
  // The calibrations go with a set copied from another folder.
  const std::string sourceFolder = FolderOf(source);
  const std::string calibrations = sourceFolder + kCalibrationFile;
  // A source in the settings folder already shares its calibration file, so only another folder's
  // is copied.
  if (!SameFile(sourceFolder, store_.settingsFolder) && CSettingsStore::FileExists(calibrations))
    (void)CopyWhole(calibrations, store_.settingsFolder + kCalibrationFile);  // the set is made either way
  return 1;
}

void CSettingsSets::DeleteSetFile(const std::string& name) const {
  const std::string path = SetFilePath(name);
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(path, ec);
}

void CSettingsSets::ChooseSet(const std::string& name) const {
  WritePrivateProfileStringA(store_.FilesSection.c_str(), store_.DefaultKey.c_str(), name.c_str(),
                             store_.masterIniPath.c_str());
  store_.OpenSettingsFile(store_.SetFileOfName(name), 0);
}

int CSettingsSets::AddSetFromCurrent(const std::string& name) const {
  size_t keys = 0;
  std::vector<std::string> names = ReadList(&keys);
  // All refusals come before the first write, so a result of 0 leaves the disk as it was.
  if (SetFilePath(name).empty() || FindSetName(names, name) >= 0 || names.size() >= kMaxSettingsSets) return 0;
  // A copy that fails leaves a set without a file, which the store meets with its first-run file.
  (void)MakeSetFile(name, store_.setFilePath);
  names.push_back(name);
  WriteList(names, keys);
  ChooseSet(name);
  return 1;
}

// ---- CSettingsSetEdit ---------------------------------------------------------------------

CSettingsSetEdit::CSettingsSetEdit(const CSettingsSets& sets)
    : sets_(sets), opening_(sets.ReadList(&openingKeys_)), working_(opening_), current_(sets.ReadCurrentName()) {}

std::string CSettingsSetEdit::CurrentSetFile() const {
  const std::string path = sets_.SetFilePath(current_);
  // A current name that yields no path falls back to the set file the store has open.
  return path.empty() ? sets_.Store().setFilePath : path;
}

void CSettingsSetEdit::Add(const std::string& name, const std::string& source) {
  if (sets_.SetFilePath(name).empty()) return;
  working_.push_back(name);
  // The source path is settled now, but its contents are read only in Apply.
  pending_.push_back({name, source.empty() ? CurrentSetFile() : source});
}

void CSettingsSetEdit::Remove(const std::string& name) {
  std::erase_if(working_, [&](const std::string& n) { return SameSetName(n, name); });
  // Without this, a set added and removed in the same edit would still wait for its file.
  std::erase_if(pending_, [&](const Pending& p) { return SameSetName(p.name, name); });
}

// The order matters: copies are made while files of removed sets still exist as sources, and the
// store opens the chosen set before the old files go. With an empty working list no set is chosen,
// but the keys and files are still removed.
void CSettingsSetEdit::Apply(const std::string& chosen) {
  // The new sets' files first: the chosen set may be one of them.
  for (const Pending& p : pending_)
    if (FindSetName(working_, p.name) >= 0) (void)sets_.MakeSetFile(p.name, p.source);  // a failed copy: a set without a file
  pending_.clear();
  if (!working_.empty()) {
    const int index = FindSetName(working_, chosen);
    sets_.ChooseSet(working_[index >= 0 ? static_cast<size_t>(index) : 0]);
  }
  sets_.WriteList(working_, openingKeys_);
  for (const std::string& name : opening_)
    if (FindSetName(working_, name) < 0) sets_.DeleteSetFile(name);
  opening_ = working_;
  // The list now fills exactly this many keys, so a later Apply clears from the right count.
  openingKeys_ = working_.size();
}
