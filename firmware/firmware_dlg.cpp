/*
 * Turns the dialog template into a check list of cameras and starts downloads from it. FillList
 * takes the cameras from the application's device object, and OnDownload hands the numbers of the
 * ticked rows to the download sequence. The sequence holds this dialog as its host, through which
 * it can select a row, renew its text and open or close the progress dialog. Row numbers and
 * positions in the device's list have to stay the same, since ShowCamera uses one index for both.
 * The list control exists from OnInitDialog on, so the methods that use it must not run earlier.
 */
#include "firmware_dlg.h"

#include "camera/result.h"
#include "camera_list.h"
#include "kmv/ascii_case.h"
#include "resource.h"
#include "romload_app.h"
#include "romload_protocol.h"
#include "romload_ui.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"

using winplat::LoadResString;

CFirmwareDlg::CFirmwareDlg() : TemplateDialog(IDD_ROMLOAD_DIALOG), sequence_(theApp, *this) {
  OnCommandId(IDC_DOWNLOAD, [this] { OnDownload(); });
  OnCommandId(IDC_REFRESH, [this] { FillList(); });
  OnNotify(IDC_CAMERA_LIST, LBN_SELCHANGE, [this] { OnCheckChange(); });
  OnNotify(IDC_CAMERA_LIST, LBN_DBLCLK, [this] { OnCheckChange(); });
}

// Takes the progress dialog away from theApp, which outlives this window and would otherwise keep
// a pointer to it.
CFirmwareDlg::~CFirmwareDlg() {
  DestroyProgress();
}

bool CFirmwareDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  SetIcons(winplat::LoadIconBundle(winplat::ResourceModule(), KmvResName{IDR_MAINFRAME, nullptr}));
  SetDlgItemText(IDC_TITLE, LoadResString(IDS_APP_TITLE));
  // The list box of the template becomes a list with automatic check boxes, and its header (the
  // static above it) the titles of the list's columns, in its place.
  wxRect place = GetDlgItemRect(IDC_CAMERA_LIST);
  std::string header;
  // Looks for the header by its properties, since a static with id -1 cannot be fetched by number.
  // The list's rectangle grows by the header's, so the new control covers both places.
  for (const auto& c : Controls())
    if (c.id == -1 && c.item && c.item->text && *c.item->text && c.item->className &&
        kmv::EqualsNoCaseAscii(c.item->className, "STATIC")) {
      header = c.item->text;
      place.Union(c.window->GetRect());
      c.window->Hide();
    }
  list_ = new CCameraList(this, place, header);
  ReplaceDlgItem(IDC_CAMERA_LIST, list_);
  list_->SetSize(place);
  // Ticks in the new control arrive as this event, so it needs its own binding besides the list
  // box notifications of the constructor.
  list_->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent&) { OnCheckChange(); });
  if (theApp.Model().Accepts(theApp.Camera().modelType)) {
    LoadImages();
    FillList();
  }
  return true;
}

void CFirmwareDlg::OnHelp() {
  RomloadHelp(this, IDD_ROMLOAD_DIALOG);
}

void CFirmwareDlg::LoadImages() {
  FirmwareImages images;
  const int status = LoadFirmwareImages(&images);
  sequence_.SetImages(images);
  // With an image missing the version labels stay as they are: they name the shipped versions only
  // when all images were loaded.
  if (status != 0) {
    theApp.ShowError(status);
    return;
  }
  const RomloadModel& model = theApp.Model();
  SetDlgItemText(IDC_NEW_MAIN, FormatPrintfText(LoadResString(IDS_NEW_MAIN_VERSION), {model.shippedMain}));
  SetDlgItemText(IDC_NEW_BOOT, FormatPrintfText(LoadResString(IDS_NEW_BOOT_VERSION), {model.shippedBoot}));
  SetDlgItemText(IDC_NEW_XILINX, FormatPrintfText(LoadResString(IDS_NEW_XILINX_VERSION), {model.shippedFpga}));
}

// Rebuilds the rows in the order of the device's list, then derives the count texts and the
// Download button from the rows themselves. A camera whose line cannot be made ends the method at
// once with that status, before any text is changed.
int CFirmwareDlg::FillList() {
  list_->Clear();
  CFirmwareDevice& device = theApp.Device();
  // Dropped on purpose: a list that cannot be had is empty, which is told below.
  (void)device.RefreshList();
  for (size_t i = 0; i < device.List().size(); ++i) {
    std::string line;
    const int status = CameraListLine(device, i, &line);
    if (status != 0) return status;
    list_->Append(line, true);
  }
  const int count = static_cast<int>(list_->GetCount());
  int ticked = 0;
  for (unsigned i = 0; i < list_->GetCount(); ++i) ticked += list_->IsChecked(i) ? 1 : 0;
  const int status = count == 0 ? scERR_NOT_FOUND : 0;
  SetDlgItemText(IDC_CAMERA_COUNT, count ? FormatPrintfText(LoadResString(IDS_CAMERAS_FOUND), {std::to_string(count)})
                                         : LoadResString(IDS_NO_CAMERA_FOUND));
  if (count == 0)
    SetDlgItemText(IDC_UPDATE_COUNT, "");
  else if (ticked)
    SetDlgItemText(IDC_UPDATE_COUNT, FormatPrintfText(LoadResString(IDS_DEVICES_TO_UPGRADE), {std::to_string(ticked)}));
  else
    SetDlgItemText(IDC_UPDATE_COUNT, LoadResString(IDS_ALL_CURRENT));
  EnableDlgItem(IDC_DOWNLOAD, ticked > 0);
  // Shows nothing for status 0. The marked code it returns is dropped, so the caller gets the
  // plain status.
  theApp.ShowError(status);
  return status;
}

void CFirmwareDlg::OnCheckChange() {
  int ticked = 0;
  for (unsigned i = 0; i < list_->GetCount(); ++i) ticked += list_->IsChecked(i) ? 1 : 0;
  EnableDlgItem(IDC_DOWNLOAD, ticked > 0);
}

void CFirmwareDlg::OnDownload() {
  std::vector<int> ticked;
  for (unsigned i = 0; i < list_->GetCount(); ++i)
    if (list_->IsChecked(i)) ticked.push_back(static_cast<int>(i));
  // The progress dialog takes the keyboard while this window is disabled; without it given back,
  // no control would have the focus afterwards and Escape and the keys would do nothing.
  wxWindow* focused = wxWindow::FindFocus();
  // Only a control inside this dialog is worth remembering; focus in another window, or on the
  // dialog itself, leads to the list instead.
  const bool ours = focused && focused != this && wxGetTopLevelParent(focused) == this;
  sequence_.Run(ticked);
  // The control may have been disabled or hidden during the run and could not take the focus then.
  if (ours && focused->IsEnabled() && focused->IsShown())
    focused->SetFocus();
  else
    list_->SetFocus();
}

void CFirmwareDlg::SelectItem(int index) {
  if (index >= 0 && static_cast<unsigned>(index) < list_->GetCount()) list_->SetSelection(index);
}

// Makes the row's text anew from the device's entry with the same index. An index out of range or
// a line that cannot be made leaves the old text standing.
void CFirmwareDlg::ShowCamera(int index) {
  std::string line;
  if (index < 0 || static_cast<unsigned>(index) >= list_->GetCount() ||
      CameraListLine(theApp.Device(), static_cast<size_t>(index), &line) != 0)
    return;
  list_->SetString(static_cast<unsigned>(index), line);
}

// Can be called again while the dialog exists and then does nothing. If the window cannot be
// created, progress_ goes back to null and theApp never learns of it, so the download's status
// calls have no dialog to write to.
void CFirmwareDlg::CreateProgress() {
  if (progress_) return;
  progress_ = new CDownloadProgressDlg(IDS_PROGRESS_TITLE, theApp.Model().progressUpper);
  if (!progress_->Create()) {
    progress_->Destroy();
    progress_ = nullptr;
    return;
  }
  // Has to come before ProgressStatus, which reaches a dialog only once it is set here.
  theApp.SetProgress(progress_);
  theApp.ProgressStatus(IDS_DOWNLOAD_IN_PROGRESS);
}

// Clears theApp's pointer before the dialog goes, so that no later status or step reaches a
// destroyed window. Harmless without a dialog.
void CFirmwareDlg::DestroyProgress() {
  theApp.SetProgress(nullptr);
  if (!progress_) return;
  progress_->DestroyDialog();
  progress_ = nullptr;
}
