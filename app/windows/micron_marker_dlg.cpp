/*
 * Shows the objective calibrations in a list box, where the user picks the default micron marker
 * or deletes one. Rows are added in the order of the shared calibration list, so a row number is
 * also the index kept in DefaultMicronMarker. A selection goes into the settings at once, so Close
 * has nothing left to apply. Deleting works on that stored index and then refills the box.
 */
#include "kmv2/micron_marker_dlg.h"

#include <wx/listbox.h>

#include "kmv2/kmv2_app.h"
#include "kmv2/objective_calibrations.h"
#include "resource.h"

CMicronMarkerDlg::CMicronMarkerDlg(wxWindow* parent) : TemplateDialog(IDD_MICRON_MARKER, parent) {
  OnNotify(IDC_CALIBRATION_LIST, LBN_SELCHANGE, [this] { OnSelect(); });
  OnCommandId(IDC_DELETE_CALIBRATION, [this] { OnDelete(); });
  OnCommandId(IDC_CLOSE_MARKERS, [this] { EndDialog(IDOK); });
}

bool CMicronMarkerDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  FillList();
  // The keyboard starts on the list, the first tab stop: Enter then presses Close, the default
  // button, and never Delete.
  if (wxWindow* list = GetDlgItem(IDC_CALIBRATION_LIST)) list->SetFocus();
  return false;
}

void CMicronMarkerDlg::FillList() {
  CKMV2App& app = App();
  ObjectiveCalibrationList& list = app.app.calibrations;
  auto* box = dynamic_cast<wxListBox*>(GetDlgItem(IDC_CALIBRATION_LIST));
  if (!box) return;
  box->Clear();
  int count = static_cast<int>(list.entries.size());
  // The count comes first because it supplies the file that the read needs. A count of zero leaves
  // the list marked as not loaded, so the next fill looks again.
  if (!list.loaded) {
    CObjectiveCalibrations calibrations(list, app.store);
    CalibrationFile file;
    count = calibrations.CountCalibrations(&file, 0, 1);
    if (count > 0) {
      count = calibrations.ReadCalibrations(file, count);
      list.loaded = true;
    }
  }
  if (count <= 0) {
    ShowDlgItem(IDC_DELETE_CALIBRATION, false);
    return;
  }
  for (const ObjectiveCalibration& c : list.entries) box->Append(wxString::FromUTF8(c.description));
  const int chosen = app.app.settings.DefaultMicronMarker;
  // An index past the last row, such as 3 with three entries, leaves no row selected.
  if (chosen >= 0 && chosen < static_cast<int>(box->GetCount())) box->SetSelection(chosen);
}

void CMicronMarkerDlg::OnSelect() {
  CKMV2App& app = App();
  auto* box = dynamic_cast<wxListBox*>(GetDlgItem(IDC_CALIBRATION_LIST));
  if (!box || box->GetSelection() == wxNOT_FOUND) return;
  const int index = box->GetSelection();
  app.app.settings.DefaultMicronMarker = index;
  if (index < static_cast<int>(app.app.calibrations.entries.size()))
    SetDlgItemText(IDC_CHOSEN_CALIBRATION, app.app.calibrations.entries[static_cast<size_t>(index)].description);
}

void CMicronMarkerDlg::OnDelete() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  if (s.DefaultMicronMarker < 0) return;
  CObjectiveCalibrations calibrations(app.app.calibrations, app.store);
  // An index outside the list deletes nothing; a file that cannot be written was reported.
  (void)calibrations.DeleteCalibration(s.DefaultMicronMarker);
  // The old index may now name another calibration or none, so the choice returns to the first
  // row, which the refill selects if one remains.
  s.DefaultMicronMarker = 0;
  FillList();
}
