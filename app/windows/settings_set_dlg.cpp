/*
 * Manages named sets of settings through two dialogs and a save-as function. The list dialog works
 * on a CSettingsSetEdit: New and Delete change that object and the visible list, and OK applies
 * the result together with the selected name. List positions are used directly as positions in its
 * names, so the two must stay in the same order. The dialog for a new set checks the name and
 * hands back name and fileName; SaveSettingsAs uses it too, but without the choice of a file.
 */
#include "kmv2/settings_set_dlg.h"

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/settings_store.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"

namespace {

// How many numbers the default name of a new set tries.
constexpr int kDefaultNameTries = 10;

// Strips blanks and tabs at both ends and keeps those inside. For "  A b " the first kept position
// is 2 and the last 4, so 3 characters remain: "A b". Text of nothing but blanks gives an empty
// string; without that early return, substr would throw on npos.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "Settings %d" with the number of sets + i, the first that is not a set's name (the last tried
// when all are).
std::string DefaultSetName(const std::vector<std::string>& names) {
  // With 3 sets the tries run from "Settings 3" to "Settings 12"; if "Settings 3" is taken,
  // "Settings 4" is offered. Should all ten be taken, the last is returned anyway, and OnOK
  // refuses it as a duplicate unless the user changes it.
  std::string name;
  for (int i = 0; i < kDefaultNameTries; ++i) {
    name = "Settings " + std::to_string(static_cast<int>(names.size()) + i);
    if (FindSetName(names, name) < 0) break;
  }
  return name;
}

}  // namespace

// ---- Add New Settings ---------------------------------------------------------------------

CAddSettingsDlg::CAddSettingsDlg(const std::vector<std::string>& names, int noFile, wxWindow* parent)
    : TemplateDialog(IDD_ADD_SETTINGS, parent), names_(names), noFile_(noFile) {
  OnCommandId(IDC_ADD_OK, [this] { OnOK(); });
  OnCommandId(IDC_ADD_CANCEL, [this] { OnCancel(); });
  OnCommandId(IDC_ADD_CURRENT_VALUES, [this] { EnableFileChoice(false); });
  OnCommandId(IDC_ADD_FROM_FILE, [this] {
    EnableFileChoice(true);
    if (wxWindow* file = GetDlgItem(IDC_ADD_FILE)) file->SetFocus();
  });
  OnCommandId(IDC_ADD_BROWSE, [this] { OnBrowse(); });
}

bool CAddSettingsDlg::OnInitDialog() {
  CheckRadioButton(IDC_ADD_CURRENT_VALUES, IDC_ADD_FROM_FILE, IDC_ADD_CURRENT_VALUES);
  EnableFileChoice(false);
  SetDlgItemText(IDC_ADD_NAME, DefaultSetName(names_));
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_ADD_NAME))) {
    // The suggested name is selected so that typing replaces it.
    edit->SetFocus();
    edit->SelectAll();
  }
  // SaveSettingsAs passes 1 here. Current Values then stays checked, so OnOK returns an empty
  // fileName.
  if (noFile_) {
    EnableDlgItem(IDC_ADD_FROM_FILE, false);
    EnableDlgItem(IDC_ADD_FILE_LABEL, false);
  }
  return true;
}

void CAddSettingsDlg::EnableFileChoice(bool enable) {
  EnableDlgItem(IDC_ADD_FILE, enable);
  EnableDlgItem(IDC_ADD_BROWSE, enable);
}

void CAddSettingsDlg::OnBrowse() {
  winplat::FileDialogRequest request;
  request.open = true;
  request.defaultExt = "ini";
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
  request.filter = "Settings Files (*.ini)|*.ini||";
  std::string chosen;
  if (winplat::CurrentModalUi().FileDialog(winplat::ToHwnd(this), request, &chosen) == IDOK && !chosen.empty())
    SetDlgItemText(IDC_ADD_FILE, chosen);
}

void CAddSettingsDlg::OnOK() {
  const std::string typed = Trimmed(GetDlgItemText(IDC_ADD_NAME));
  // Reports the reason and returns to the name with the dialog still open. Neither name nor
  // fileName has been assigned when it is called, so a refused entry leaves no trace in the
  // results.
  auto refuse = [this](UINT text) {
    MessageBoxA(winplat::ToHwnd(this), winplat::LoadResString(text).c_str(), ProgramTitle().c_str(), MB_OK);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_ADD_NAME))) {
      edit->SetFocus();
      edit->SelectAll();
    }
  };
  // The checks stop at the first that fails, so a duplicate is reported as such before its length
  // or characters are looked at. They use the trimmed text, the same that is stored below.
  if (FindSetName(names_, typed) >= 0) return refuse(IDS_SETTING_EXISTS);
  // A name becomes a file name in the settings folder: nothing else is taken, and it is never cut.
  if (SetNameTooLong(typed, App().store.settingsFolder)) return refuse(IDS_NAME_TOO_LONG);
  if (!IsValidSetName(typed)) return refuse(IDS_SETTING_NAME_INVALID);
  name = typed;
  // An empty fileName tells the caller that no file was chosen; it is filled only when From File
  // is checked.
  fileName.clear();
  if (IsDlgButtonChecked(IDC_ADD_FROM_FILE) == BST_CHECKED) fileName = Trimmed(GetDlgItemText(IDC_ADD_FILE));
  EndDialog(IDOK);
}

void CAddSettingsDlg::OnCancel() {
  // Callers test for an empty name besides the dialog's result, so a cancelled dialog must not
  // leave one behind.
  name.clear();
  fileName.clear();
  EndDialog(IDCANCEL);
}

// ---- Settings -----------------------------------------------------------------------------

CSettingsSetDlg::CSettingsSetDlg(CSettingsStore& store, wxWindow* parent)
    : TemplateDialog(IDD_SETTINGS_SET, parent), sets_(store) {
  OnCommandId(IDC_SETS_OK, [this] { OnOK(); });
  OnCommandId(IDC_SETS_CANCEL, [this] { OnCancel(); });
  OnCommandId(IDC_SETS_NEW, [this] { OnNew(); });
  OnCommandId(IDC_SETS_DELETE, [this] { OnDelete(); });
  OnNotify(IDC_SETS_LIST, LBN_SELCHANGE, [this] { OnSelectionChange(); });
}

CSettingsSetDlg::~CSettingsSetDlg() = default;

bool CSettingsSetDlg::OnInitDialog() {
  // Comes first, because filling the list, selecting and the button state below all read from
  // edit_.
  edit_ = std::make_unique<CSettingsSetEdit>(sets_);
  FillList();
  const int current = FindSetName(edit_->Names(), edit_->CurrentName());
  if (current >= 0) SelectEntry(current);
  // Delete needs at least two sets, so that one is always left; OnNew and OnDelete keep the button
  // in line with this.
  EnableDlgItem(IDC_SETS_DELETE, edit_->Names().size() >= 2);
  ShowDlgItem(IDC_SETS_RENAME, false);
  if (wxWindow* list = GetDlgItem(IDC_SETS_LIST)) list->SetFocus();
  return true;
}

// Rebuilds the list in the order of Names(), which lets the other methods use a list position as
// an index into it.
void CSettingsSetDlg::FillList() {
  auto* list = dynamic_cast<wxListBox*>(GetDlgItem(IDC_SETS_LIST));
  if (!list) return;
  list->Clear();
  for (const std::string& name : edit_->Names()) list->Append(wxString::FromUTF8(name));
}

int CSettingsSetDlg::Selection() const {
  auto* list = dynamic_cast<wxListBox*>(GetDlgItem(IDC_SETS_LIST));
  return list ? list->GetSelection() : wxNOT_FOUND;
}

void CSettingsSetDlg::SelectEntry(int index) {
  auto* list = dynamic_cast<wxListBox*>(GetDlgItem(IDC_SETS_LIST));
  const int count = static_cast<int>(edit_->Names().size());
  // An empty set of names must leave here: the clamp below would otherwise get an upper bound of
  // -1, below its lower bound.
  if (!list || count == 0) {
    SetDlgItemText(IDC_SETS_CURRENT, "");
    return;
  }
  // A position outside the list is moved to its nearest end: 5 with three sets becomes 2.
  index = std::clamp(index, 0, count - 1);
  list->SetSelection(index);
  // Set by hand because selecting from code sends no selection event, so OnSelectionChange does
  // not run.
  SetDlgItemText(IDC_SETS_CURRENT, edit_->Names()[static_cast<size_t>(index)]);
}

void CSettingsSetDlg::OnSelectionChange() {
  const int index = Selection();
  if (index >= 0 && index < static_cast<int>(edit_->Names().size()))
    SetDlgItemText(IDC_SETS_CURRENT, edit_->Names()[static_cast<size_t>(index)]);
}

void CSettingsSetDlg::OnNew() {
  // The 0 leaves the choice of a settings file available.
  CAddSettingsDlg add(edit_->Names(), 0, this);
  if (add.DoModal() != IDOK || add.name.empty()) return;
  edit_->Add(add.name, add.fileName);
  // One entry is appended instead of refilling the list. This and the selection below count on the
  // new set being the last of Names().
  if (auto* list = dynamic_cast<wxListBox*>(GetDlgItem(IDC_SETS_LIST))) list->Append(wxString::FromUTF8(add.name));
  SelectEntry(static_cast<int>(edit_->Names().size()) - 1);
  if (edit_->Names().size() > 1) EnableDlgItem(IDC_SETS_DELETE, true);
}

void CSettingsSetDlg::OnDelete() {
  const int index = Selection();
  // Checked here as well as through the button's state, so the last set stays even if the command
  // arrives some other way.
  if (index < 0 || edit_->Names().size() < 2) return;
  edit_->Remove(edit_->Names()[static_cast<size_t>(index)]);
  FillList();
  EnableDlgItem(IDC_SETS_DELETE, edit_->Names().size() >= 2);
  // Refilling has cleared the selection, so the first remaining set becomes the selected one.
  SelectEntry(0);
}

void CSettingsSetDlg::OnOK() {
  const int index = Selection();
  const std::vector<std::string>& names = edit_->Names();
  // Hands over the list's changes and the chosen set in one step. Without a valid selection the
  // name is empty.
  edit_->Apply(index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)] : "");
  EndDialog(IDOK);
}

void CSettingsSetDlg::OnCancel() {
  // Nothing of the list's changes has reached a file yet.
  EndDialog(IDCANCEL);
}

// Saves the current settings as a new set: 1 when it was made, 0 when the user cancelled or it
// could not be added. The current set is written before the dialog opens, so that write stands
// even after Cancel.
int SaveSettingsAs(CSettingsStore& store, KmvSettings& settings, wxWindow* parent) {
  CSettingsSets sets(store);
  const std::vector<std::string> names = sets.ReadList();
  // The current set takes the adjustments first (one that cannot be written keeps what it held,
  // as Save Settings does).
  (void)store.WriteSettings();
  CAddSettingsDlg add(names, 1, parent);
  if (add.DoModal() != IDOK || add.name.empty()) return 0;
  if (!sets.AddSetFromCurrent(add.name)) return 0;
  // Changed only once the new set exists, so a cancelled or failed save keeps the capture type.
  settings.CaptureType = 1;
  return 1;
}
