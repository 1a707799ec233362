// The settings-set dialogs: Settings (dialog 216), where the user picks the set to use, adds sets
// and deletes them, and Add New Settings (dialog 217), which asks for a new set's name and where
// its values come from. The list is edited on a working copy (kmv2/settings_sets.h): OK writes it,
// Cancel leaves every file as it was. Save Settings As of the Enhance window uses the second.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kmv2/settings_sets.h"
#include "winplat_wx/template_dialog.h"

class CSettingsStore;
struct KmvSettings;

class CAddSettingsDlg : public winplat::TemplateDialog {
 public:
  // names: the sets there are; noFile: the copy-from-file choice is disabled.
  CAddSettingsDlg(const std::vector<std::string>& names, int noFile, wxWindow* parent = nullptr);

  // After OK: the new set's name, and the file to copy ("": the current values).
  std::string name;
  std::string fileName;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void EnableFileChoice(bool enable);
  void OnBrowse();

  std::vector<std::string> names_;
  int noFile_;
};

class CSettingsSetDlg : public winplat::TemplateDialog {
 public:
  explicit CSettingsSetDlg(CSettingsStore& store, wxWindow* parent = nullptr);
  ~CSettingsSetDlg() override;

  const CSettingsSetEdit& Edit() const { return *edit_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnNew();
  void OnDelete();
  void OnSelectionChange();
  // Selects an entry (an index beyond the list: the last; below 0: the first) and shows its name.
  void SelectEntry(int index);
  int Selection() const;
  void FillList();

  CSettingsSets sets_;
  std::unique_ptr<CSettingsSetEdit> edit_;
};

// Save Settings As (after the Enhance window has stored its adjustments): the current set is
// written, then Add New Settings asks for a name (no copy from a file); a new set of that name is
// made from the current set's file, becomes the current set and is listed, and CaptureType becomes
// 1. 1 when a set was made, 0 on Cancel.
int SaveSettingsAs(CSettingsStore& store, KmvSettings& settings, wxWindow* parent);
