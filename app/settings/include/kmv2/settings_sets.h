// Settings sets: named set files in the settings folder ("<folder><name>.INI"), listed in the
// master INI under [Files] ("0", "1", ... in list order, "Default" the current set's name).
//
// A set's name becomes a file name: names that could reach outside the settings folder or are
// no file name at all (empty, "." or "..", a path separator, a control character, too long) are no
// set names: the list leaves them out and the dialogs refuse them.
//
// CSettingsSetEdit is the working copy the Settings dialog changes: New and Delete change only the
// list; OK writes the new sets' files, the list and the current set, and deletes the files of the
// sets removed; Cancel changes nothing on disk.
#pragma once

#include <string>
#include <vector>

class CSettingsStore;

// Whether a text names a set (see above).
bool IsValidSetName(const std::string& name);
// Whether a name is too long for a set's file in the settings folder (the file name, or the whole
// path, longer than the system takes): such a name is refused with IDS_NAME_TOO_LONG.
bool SetNameTooLong(const std::string& name, const std::string& settingsFolder);
// Names compared as the dialogs compare them: without regard to case (UTF-8 texts letter by
// letter).
bool SameSetName(const std::string& a, const std::string& b);
// The index of the first name in names equal to name without regard to case; -1 when none.
int FindSetName(const std::vector<std::string>& names, const std::string& name);

// Most keys [Files] holds.
inline constexpr int kMaxSettingsSets = 256;

class CSettingsSets {
 public:
  explicit CSettingsSets(CSettingsStore& store) : store_(store) {}

  // [Files] "0", "1", ... up to the first missing or empty key (at most 256 keys read); keys
  // whose value names no set are left out. *keys (when given) gets the number of keys read.
  std::vector<std::string> ReadList(size_t* keys = nullptr) const;
  // [Files] "Default"; "0" when missing.
  std::string ReadCurrentName() const;
  // names[i] under the key i; the keys from names.size() up to previousCount - 1 are deleted.
  void WriteList(const std::vector<std::string>& names, size_t previousCount) const;
  // The set file of a name ("" for a text that names no set).
  std::string SetFilePath(const std::string& name) const;
  // The set file of a new set: a copy of source (a file that exists is replaced; when the copy
  // fails nothing is written). With the source in another folder that holds a calibration file,
  // that KMV.cal replaces the settings folder's. 1 made, 0 not (no source, a copy failed, or no
  // set name).
  int MakeSetFile(const std::string& name, const std::string& source) const;
  // Deletes the set file of a name (a failure is ignored).
  void DeleteSetFile(const std::string& name) const;
  // The set becomes the current one: [Files] "Default", [ControlPanel] SettingsFilename, then
  // every setting read again (ReadSettings with 0).
  void ChooseSet(const std::string& name) const;
  // Save Settings As: a new set made from the current set's file becomes the current set and is
  // appended to the list. 1 done; 0 when the name names no set or is in the list already.
  int AddSetFromCurrent(const std::string& name) const;

  CSettingsStore& Store() const { return store_; }

 private:
  CSettingsStore& store_;
};

class CSettingsSetEdit {
 public:
  // Reads the opening list and the current set's name.
  explicit CSettingsSetEdit(const CSettingsSets& sets);

  const std::vector<std::string>& Names() const { return working_; }
  const std::vector<std::string>& OpeningNames() const { return opening_; }
  const std::string& CurrentName() const { return current_; }
  // The file a new set copies when the user gives none: the current set's.
  std::string CurrentSetFile() const;

  // New: appends a set whose file is made from source ("" copies the current set's file) when
  // the edit is applied.
  void Add(const std::string& name, const std::string& source);
  // Delete: every entry with the name leaves the list.
  void Remove(const std::string& name);
  // OK: the new sets' files are made, the chosen set (the first one when chosen is not listed)
  // becomes the current one, the list is written and the files of the sets no longer listed are
  // deleted. The opening list becomes the working list.
  void Apply(const std::string& chosen);

 private:
  struct Pending {
    std::string name;
    std::string source;
  };
  const CSettingsSets& sets_;
  size_t openingKeys_ = 0;  // keys of the list in the master INI, those left out included
  std::vector<std::string> opening_;
  std::vector<std::string> working_;
  std::string current_;
  std::vector<Pending> pending_;
};
