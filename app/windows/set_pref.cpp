/*
 * Runs the preferences sheet, from the main window's command to the new values reaching the
 * camera. OnSetPreferences copies the current settings into fields of the four pages, shows the
 * sheet, and on OK copies most of them back and sends the multi-frame and colour setup. The output
 * and camera pages do more in their own OnOK: one stores its choices and loads the colour files,
 * the other may stop the running camera and start another. Change on the remote page writes to the
 * store at once, without waiting for OK. The command's last steps run after Cancel as well,
 * because preview or polling was stopped before the sheet opened.
 */
#include "kmv2/set_pref.h"

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <cstdlib>

#include "camera/color_processing.h"
#include "camera/connection.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/remote.h"
#include "camera/result.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/multi_file_save_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"

namespace {

// Buffer of a camera's device text.
constexpr size_t kDeviceTextSize = 128;
// The grey channel of luminance.
constexpr int kLuminanceChannel = 6;
// Most characters of the remote files' extension.
constexpr size_t kMaxExtension = 9;

// Null when the page has no such control or it is of another kind, so callers test the result.
wxChoice* ChoiceOf(winplat::TemplateHost* page, int id) {
  return dynamic_cast<wxChoice*>(page->GetDlgItem(id));
}

// A frame-count list: loading selects the item whose text is the number; saving takes the number
// of the selected item (unchanged when nothing is selected).
void ExchangeFrameCount(winplat::DataExchange* dx, int id, int& count) {
  wxChoice* list = ChoiceOf(dx->dialog, id);
  if (!list) return;
  if (!dx->saveAndValidate) {
    // The number is matched as text, not as a position: a count of 4 selects the item "4". If the
    // list has no such item nothing is newly selected, and a later save without a selection keeps
    // the count.
    list->SetStringSelection(std::to_string(count));
  } else if (list->GetSelection() != wxNOT_FOUND) {
    count = std::atoi(list->GetStringSelection().utf8_string().c_str());
  }
}

// The model of a listed camera from its device name (the vendor identification, then the product,
// padded with blanks).
int ModelTypeOfDeviceName(const std::string& name) {
  // The first 8 characters are compared with the whole vendor identification and dropped when they
  // match; any other name is taken as the product as it stands. A product of blanks only becomes
  // empty: the first erase removes everything and the second then has nothing to do.
  std::string product = name.compare(0, 8, RXT_VENDOR_ID) == 0 ? name.substr(8) : name;
  product.erase(0, product.find_first_not_of(' '));
  product.erase(product.find_last_not_of(' ') + 1);
  return RXT_ModelTypeFromProduct(product.c_str());
}

KmvSettings& Settings() {
  return App().app.settings;
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------------------

CPrefPage::CPrefPage(UINT templateId, int helpContext)
    : PropertyPage(templateId), helpContext_(helpContext), savedHelpContext_(App().helpContext) {}

// The constructor saved this context without changing it, so pages built together hold the same
// value and the order in which they are destroyed does not matter.
CPrefPage::~CPrefPage() {
  App().helpContext = savedHelpContext_;
}

// The application has one help context, which follows the page being shown; it must be set on each
// activation because another page may have replaced it.
bool CPrefPage::OnSetActive() {
  App().helpContext = helpContext_;
  return PropertyPage::OnSetActive();
}

void CPrefPage::OnHelp() {
  App().OnAppCommand(ID_HELP);
}

// ---- General -----------------------------------------------------------------------------------

CPrefGen::CPrefGen() : CPrefPage(IDD_PREF_GENERAL, kPrefGeneralHelpContext) {
  // The colour cast choices belong to automatic balance, so the other two radio buttons disable
  // them. captureType itself is not read here; it follows at the next UpdateData(true).
  OnCommandId(IDC_GEN_AUTO_BALANCE, [this] { EnableCastGroup(true); });
  OnCommandId(IDC_GEN_RESET_DEFAULTS, [this] { EnableCastGroup(false); });
  OnCommandId(IDC_GEN_USE_EXISTING, [this] { EnableCastGroup(false); });
  OnCommandId(IDC_GEN_CAST_ASK, [this] { UpdateData(true); });
  // The fields are read first because EnableFrameControls goes by useMultiFrame, not by the check
  // box. The launch handler below depends on the same order.
  OnCommandId(IDC_GEN_MULTI_FRAME, [this] {
    UpdateData(true);
    EnableFrameControls();
  });
  OnCommandId(IDC_GEN_LAUNCH, [this] {
    UpdateData(true);
    EnableAppControls();
  });
  // This box is not part of DoDataExchange: OnInitDialog sets it from vfroiSave, and this handler
  // is what carries a click back into the field.
  OnCommandId(IDC_GEN_SAVE_ROI, [this] { vfroiSave = IsDlgButtonChecked(IDC_GEN_SAVE_ROI) == BST_CHECKED; });
  OnCommandId(IDC_GEN_BROWSE, [this] { OnBrowse(); });
}

// Works in both directions: it fills the controls from the fields, or the fields from the controls
// when saveAndValidate is set. Several click handlers run it while the page is still open, so the
// fields can change before OK; the settings do not, since OnSetPreferences copies the fields only
// after an accepted sheet.
void CPrefGen::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_Radio(dx, IDC_GEN_RESET_DEFAULTS, captureType);
  winplat::DDX_Radio(dx, IDC_GEN_CAST_REMOVE, castRemoval);
  winplat::DDX_Check(dx, IDC_GEN_PREVIEW_AT_START, activeViewfinder);
  winplat::DDX_Check(dx, IDC_GEN_FLASH, flash);
  winplat::DDX_Check(dx, IDC_GEN_OVERWRITE, overwrite);
  winplat::DDX_Check(dx, IDC_GEN_FLAT_FIELD, flatField);
  winplat::DDX_Check(dx, IDC_GEN_MULTI_FRAME, useMultiFrame);
  winplat::DDX_Check(dx, IDC_GEN_LAUNCH, launch);
  winplat::DDX_Text(dx, IDC_GEN_APP_PATH, appPath);
  // The frame counts are read back on OK only.
  if (!dx->saveAndValidate) {
    ExchangeFrameCount(dx, IDC_GEN_LIGHT_FRAMES, liteFrames);
    ExchangeFrameCount(dx, IDC_GEN_DARK_FRAMES, darkFrames);
  }
}

bool CPrefGen::OnInitDialog() {
  CPrefPage::OnInitDialog();
  // Radio values count from Reset Defaults as 0, and 2 is the automatic balance choice, the one
  // that has the cast group.
  EnableCastGroup(captureType == 2);
  EnableFrameControls();
  CheckDlgButton(IDC_GEN_SAVE_ROI, vfroiSave ? BST_CHECKED : BST_UNCHECKED);
  // Must come before the data source's step below, which disables the same controls whatever
  // launch says; in the other order they could be enabled again.
  EnableAppControls();
  // The data source starts no program after a save.
  if (App().dataSource)
    for (int id : {IDC_GEN_LAUNCH, IDC_GEN_APP_PATH_LABEL, IDC_GEN_APP_PATH, IDC_GEN_BROWSE}) EnableDlgItem(id, false);
  // Flat-field correction is a feature of the 2K family only.
  ShowDlgItem(IDC_GEN_FLAT_FIELD, IsModel2K(App().app.camera.modelType));
  return true;
}

void CPrefGen::EnableCastGroup(bool enable) {
  for (int id : {IDC_GEN_CAST_LABEL, IDC_GEN_CAST_REMOVE, IDC_GEN_CAST_KEEP, IDC_GEN_CAST_ASK})
    EnableDlgItem(id, enable);
}

void CPrefGen::EnableFrameControls() {
  for (int id : {IDC_GEN_LIGHT_LABEL, IDC_GEN_DARK_LABEL, IDC_GEN_LIGHT_FRAMES, IDC_GEN_DARK_FRAMES})
    EnableDlgItem(id, useMultiFrame != 0);
}

void CPrefGen::EnableAppControls() {
  for (int id : {IDC_GEN_APP_PATH_LABEL, IDC_GEN_APP_PATH, IDC_GEN_BROWSE}) EnableDlgItem(id, launch != 0);
}

void CPrefGen::OnBrowse() {
  winplat::FileDialogRequest request;
  request.open = true;
  request.flags = OFN_READONLY | OFN_OVERWRITEPROMPT;
  // Programs here have no extension of their own: every file is offered.
  request.filter = "Application|*||";
  std::string chosen;
  if (winplat::CurrentModalUi().FileDialog(winplat::ToHwnd(HostWindow()), request, &chosen) != IDOK) return;
  // Typed text and changed boxes are taken into the fields before the path is replaced. Without
  // this, the reload two lines down would put older field values back over them. A cancelled file
  // dialog has already returned and changes nothing.
  UpdateData(true);
  appPath = chosen;
  UpdateData(false);
}

void CPrefGen::OnOK() {
  UpdateData(true);
  // An exchange in the saving direction is built by hand, since DoDataExchange leaves the frame
  // counts out when it saves. OnSetPreferences then finds them in liteFrames and darkFrames.
  winplat::DataExchange dx{this, true};
  ExchangeFrameCount(&dx, IDC_GEN_LIGHT_FRAMES, liteFrames);
  ExchangeFrameCount(&dx, IDC_GEN_DARK_FRAMES, darkFrames);
}

// ---- Remote ------------------------------------------------------------------------------------

CPrefRemote::CPrefRemote() : CPrefPage(IDD_PREF_REMOTE, kPrefRemoteHelpContext) {
  OnCommandId(IDC_REM_TO_ENHANCE, [this] { EnableFileGroup(false); });
  OnCommandId(IDC_REM_TO_APPLICATION, [this] { EnableFileGroup(false); });
  OnCommandId(IDC_REM_TO_FILE, [this] { EnableFileGroup(true); });
  OnCommandId(IDC_REM_USE_REMOTE, [this] { OnUseRemote(); });
  OnCommandId(IDC_REM_CHANGE, [this] { OnChange(); });
}

void CPrefRemote::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_Check(dx, IDC_REM_USE_REMOTE, remoteCapture);
  winplat::DDX_Radio(dx, IDC_REM_TO_ENHANCE, remoteType);
}

bool CPrefRemote::OnInitDialog() {
  CPrefPage::OnInitDialog();
  // Transfer to an application is the data source's; there it follows Use Remote Capture.
  if (!App().dataSource) EnableDlgItem(IDC_REM_TO_APPLICATION, false);
  // Remote type 2 is transfer to a file, the one choice that uses the folder, base name and
  // extension.
  EnableFileGroup(remoteType == 2);
  CSettingsStore& store = App().store;
  // An empty base name is replaced in the store itself, not just on the page, so that OnChange
  // also builds its sample file name from it.
  if (store.BaseFileName.empty()) store.BaseFileName = winplat::LoadResString(IDS_PROGRAM_NAME);
  ShowFiles();
  if (!remoteCapture)
    for (int id : {IDC_REM_TO_ENHANCE, IDC_REM_TO_APPLICATION, IDC_REM_TO_FILE}) EnableDlgItem(id, false);
  return true;
}

void CPrefRemote::ShowFiles() {
  const CSettingsStore& store = App().store;
  SetDlgItemText(IDC_REM_FOLDER, store.DefaultFilePath);
  SetDlgItemText(IDC_REM_BASE_NAME, store.BaseFileName);
  SetDlgItemText(IDC_REM_EXTENSION, store.RemoteFileExtension);
}

void CPrefRemote::EnableFileGroup(bool enable) {
  for (int id : {IDC_REM_FOLDER_LABEL, IDC_REM_BASE_NAME_LABEL, IDC_REM_EXTENSION_LABEL, IDC_REM_FILES_GROUP,
                 IDC_REM_FOLDER, IDC_REM_BASE_NAME, IDC_REM_EXTENSION, IDC_REM_CHANGE})
    EnableDlgItem(id, enable);
}

// The click is read into remoteCapture first, as the enabling below goes by the field. The file
// group is touched only for type 2; with the other types the radio handlers have already disabled
// it.
void CPrefRemote::OnUseRemote() {
  UpdateData(true);
  EnableDlgItem(IDC_REM_TO_ENHANCE, remoteCapture != 0);
  if (App().dataSource) EnableDlgItem(IDC_REM_TO_APPLICATION, remoteCapture != 0);
  EnableDlgItem(IDC_REM_TO_FILE, remoteCapture != 0);
  if (remoteType == 2) EnableFileGroup(remoteCapture != 0);
}

// Takes effect as soon as the inner dialog is accepted: cancelling the sheet afterwards does not
// restore the old folder or extension. An extension of more than 9 characters is cut to its first
// 9, and a folder "shots" is stored as "shots/".
void CPrefRemote::OnChange() {
  CSettingsStore& store = App().store;
  CMultiFileSaveDlg dlg(store, CMultiFileSaveDlg::kRemote, store.RemoteFileExtension,
                        store.BaseFileName + "." + store.RemoteFileExtension, HostWindow());
  if (dlg.DoModal() != IDOK) return;
  // The dialog gives the folder and the file type apart: a dot in a folder's name is no
  // extension, and folders are split at '/'.
  store.RemoteFileExtension = dlg.GetFileExt().substr(0, kMaxExtension);
  store.DefaultFilePath = dlg.GetFolderPath() + "/";
  ShowFiles();
}

// ---- Output ------------------------------------------------------------------------------------

CPrefOutput::CPrefOutput() : CPrefPage(IDD_PREF_OUTPUT, kPrefOutputHelpContext) {}

// Turns a stored grey channel into a position in the page's list. The 2K list has four items, so
// channels 0 to 2 keep their number and luminance, channel 6, sits at position 3; channel 4, which
// it lacks, falls back to 0. For other models position and channel are equal from 0 to 6, and
// anything outside becomes 0.
int CPrefOutput::MonoIndexOfChannel(int modelType, int channel) {
  if (IsModel2K(modelType)) {
    if (channel == kLuminanceChannel) return 3;
    return channel >= 0 && channel <= 2 ? channel : 0;
  }
  return channel >= 0 && channel <= kLuminanceChannel ? channel : 0;
}

// The inverse of MonoIndexOfChannel, and the two must change together: on a 2K model position 3
// gives channel 6, which maps back to 3. No selection, -1, gives channel 0 for either family.
int CPrefOutput::ChannelOfMonoIndex(int modelType, int index) {
  if (IsModel2K(modelType)) return index > 2 ? kLuminanceChannel : std::max(index, 0);
  return index >= 0 && index <= kLuminanceChannel ? index : 0;
}

void CPrefOutput::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_Radio(dx, IDC_OUT_SPECULAR, sampleType);
  winplat::DDX_CBIndex(dx, IDC_OUT_COLOR_MATRIX, colorMatrix);
  winplat::DDX_CBIndex(dx, IDC_OUT_COLOR_SCALE, colorLut);
  winplat::DDX_CBIndex(dx, IDC_OUT_MONO_CHANNEL, monoChannel);
  winplat::DDX_CBIndex(dx, IDC_OUT_MONO_SCALE, monoLut);
}

bool CPrefOutput::OnInitDialog() {
  const int model = App().app.camera.modelType;
  // The 2K family has no cyan, magenta or yellow grey channel.
  if (wxChoice* grey = ChoiceOf(this, IDC_OUT_MONO_CHANNEL); grey && IsModel2K(model))
    for (int item = 5; item >= 3; --item) grey->Delete(static_cast<unsigned>(item));
  // Set after the list is shortened and before the base class initialises the page, so the
  // position fits the items that remain. The items were deleted from 5 down to 3 because each
  // deletion moves the later ones up; luminance thus ends at 3.
  monoChannel = MonoIndexOfChannel(model, App().store.GetMonoViewfinderChannel());
  return CPrefPage::OnInitDialog();
}

// This page writes its settings itself, which is why OnSetPreferences copies back just the sample
// type. That copy happens after the sheet has closed, so the page's own sampleType is passed to
// the file selections here. The files are selected before the loading steps that use them.
void CPrefOutput::OnOK() {
  UpdateData(true);
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  app.store.SetMonoViewfinderChannel(ChannelOfMonoIndex(app.app.camera.modelType, monoChannel));
  s.ColorMatrix = colorMatrix;
  app.store.SelectColorMatrixFile(colorMatrix);
  s.ColorLut = colorLut;
  app.store.SelectColorLutFile(colorLut, sampleType);
  s.MonoLut = monoLut;
  app.store.SelectMonoLutFile(monoLut, sampleType);
  // The capture processing takes the chosen files: tone tables to the camera, display files of
  // the image type, the colour matrix to the image-processing library.
  if (app.processing.LoadCameraToneFiles() != 0) ShowErrorMessage(RXTERR_NOCOLORFILE);
  // Colour modes 2 and 3 use the grey display files, other values the colour ones. A failed load
  // is reported but does not stop the steps after it.
  const bool grey = s.Color == 2 || s.Color == 3;
  if ((grey ? app.processing.LoadGreyDisplayFiles() : app.processing.LoadColorDisplayFiles()) != 0)
    ShowErrorMessage(RXTERR_NOCOLORFILE);
  app.processing.ApplyColorMatrix();
}

// ---- Cameras -----------------------------------------------------------------------------------

CPrefCamera::CPrefCamera() : CPrefPage(IDD_PREF_CAMERAS, kPrefCamerasHelpContext) {
  // Translates the selected row into the device's index. The two differ once a device was left
  // out: if device 1 is not offered, row 1 stands for device 2. Without a selected row clicked
  // becomes -1, and OnOK then leaves the camera alone.
  OnNotify(IDC_CAM_LIST, NM_CLICK, [this] {
    auto* list = dynamic_cast<wxListCtrl*>(GetDlgItem(IDC_CAM_LIST));
    if (!list) return;
    const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    clicked = row >= 0 && row < static_cast<long>(rows_.size()) ? rows_[static_cast<size_t>(row)] : -1;
  });
}

bool CPrefCamera::OnInitDialog() {
  CPrefPage::OnInitDialog();
  FillList();
  return true;
}

void CPrefCamera::FillList() {
  auto* list = dynamic_cast<wxListCtrl*>(GetDlgItem(IDC_CAM_LIST));
  if (!list) return;
  wxBusyCursor wait;
  list->ClearAll();
  // Emptied together with the list: rows_ holds one device index per row, in row order, and the
  // click handler relies on that match.
  rows_.clear();
  int column = 0;
  for (UINT text : {IDS_CAMERA_COLUMN_PRODUCT, IDS_CAMERA_COLUMN_SERIAL, IDS_CAMERA_COLUMN_VERSION})
    list->InsertColumn(column++, wxString::FromUTF8(winplat::LoadResString(text)));
  int count = 0;
  // A failed count is treated as no devices, which leaves the list with its headers alone.
  if (RXT_GetDeviceCount(&count) != 0) count = 0;
  for (int i = 0; i < count; ++i) {
    char texts[3][kDeviceTextSize] = {};
    bool read = true;
    // Kinds 0, 1 and 2 fill the product, serial number and version columns; the first failed read
    // ends the loop.
    for (int kind = 0; kind < 3 && read; ++kind) read = RXT_GetDeviceString(i, kind, texts[kind], kDeviceTextSize) == 0;
    if (!read) break;  // the rows so far stay
    // A camera running its boot code cannot be driven: it is not offered.
    if (!RXT_IsEKMVFamily(ModelTypeOfDeviceName(texts[0]))) continue;
    const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(texts[0]));
    list->SetItem(row, 1, wxString::FromUTF8(texts[1]));
    list->SetItem(row, 2, wxString::FromUTF8(texts[2]));
    rows_.push_back(i);
  }
  for (int c = 0; c < 3; ++c) {
    // The wider of contents and header.
    list->SetColumnWidth(c, wxLIST_AUTOSIZE);
    // Measured before the column is sized to its header, since that call overwrites the width. If
    // the contents need 120 and the header 80, the last step sets 120 again.
    const int contents = list->GetColumnWidth(c);
    list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    if (list->GetColumnWidth(c) < contents) list->SetColumnWidth(c, contents);
  }
}

// Switches to the clicked camera, or does nothing when no row was chosen. Its texts are read
// before the running camera is stopped, so a device that no longer answers costs nothing.
void CPrefCamera::OnOK() {
  if (clicked < 0) return;
  char name[kDeviceTextSize] = {}, serial[kDeviceTextSize] = {};
  if (RXT_GetDeviceString(clicked, 0, name, sizeof name) != 0 ||
      RXT_GetDeviceString(clicked, 1, serial, sizeof serial) != 0)
    return;
  CKMV2App& app = App();
  // A copy, because the fallback needs the old number after the new one has been written.
  const std::string previous = app.store.SerialNumber;
  app.StopCamera();
  app.store.WriteSerialNumber(serial);
  if (!app.StartCamera()) {
    // The chosen camera did not start (its failure was shown): the one used before is started
    // again, so that the program never works on a closed camera.
    app.StopCamera();
    app.store.WriteSerialNumber(previous);
    const bool again = app.StartCamera();
    MessageBoxA(winplat::ToHwnd(HostWindow()),
                winplat::LoadResString(again ? IDS_CAMERA_NOT_STARTED : IDS_NO_CAMERA_STARTED).c_str(),
                ProgramTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
    // With no camera running there is nothing to send an exposure to. When the previous camera
    // came back the steps below still run, as it too was stopped and started afresh.
    if (!again) return;
  }
  if (CKMV2Dlg* main = app.mainDlg) {
    (void)main->SendExposure();  // a failure is shown
    main->UpdateFlatFieldMenu();
  }
  app.store.ReadFlatFieldFile();
}

// ---- The sheet ---------------------------------------------------------------------------------

CSetPref::CSetPref(UINT captionId, wxWindow* parent, int firstPage)
    : PropertySheet(winplat::LoadResString(captionId), parent, firstPage),
      general(new CPrefGen),
      remote(new CPrefRemote),
      output(new CPrefOutput),
      cameras(new CPrefCamera) {
  // The command fills the pages through these pointers before DoModal and reads them afterwards,
  // so the pages exist from construction on.
  AddPage(general);
  AddPage(remote);
  AddPage(output);
  AddPage(cameras);
}

bool CSetPref::OnInitDialog() {
  // OnSetPreferences starts the polling again after the sheet if remote capture is still chosen.
  if (Settings().RemoteCapture)
    if (CKMV2Dlg* main = App().mainDlg) main->StopRemotePolling(1);
  return true;
}

// ---- The main window's Set Preferences command ---------------------------------------------

void CKMV2Dlg::OnSetPreferences() {
  CKMV2App& app = App();
  KmvSettings& s = app.app.settings;
  CSettingsStore& store = app.store;
  StopPreviewOrPolling(1);

  CSetPref sheet(IDS_PREFERENCES_CAPTION, this);
  // The pages work on copies, so a cancelled sheet leaves the values copied here as they were. The
  // grey channel is missing from this list because the output page fetches it from the store when
  // it opens.
  CPrefGen& g = *sheet.general;
  g.captureType = s.CaptureType;
  g.castRemoval = s.CastRemoval;
  g.flash = s.Flash;
  g.vfroiSave = s.VFROISave;
  g.activeViewfinder = s.ActiveViewfinder;
  g.useMultiFrame = s.UseMultiFrame;
  g.liteFrames = s.NumberLiteFrame;
  g.darkFrames = s.NumberDarkFrame;
  g.overwrite = s.OverwriteInRapidFire;
  g.flatField = s.FlatFieldcalibrationOn;
  g.launch = s.LaunchExternalApp;
  g.appPath = store.ExternalAppPath;
  sheet.remote->remoteCapture = s.RemoteCapture;
  sheet.remote->remoteType = s.RemoteType;
  sheet.output->sampleType = s.SampleType;
  sheet.output->colorMatrix = s.ColorMatrix;
  sheet.output->colorLut = s.ColorLut;
  sheet.output->monoLut = s.MonoLut;

  if (sheet.DoModal() == IDOK) {
    s.CaptureType = g.captureType;
    s.CastRemoval = g.castRemoval;
    s.ActiveViewfinder = g.activeViewfinder;
    s.Flash = g.flash;
    s.NumberLiteFrame = g.liteFrames;
    s.UseMultiFrame = g.useMultiFrame;
    s.OverwriteInRapidFire = g.overwrite;
    s.NumberDarkFrame = g.darkFrames;
    s.LaunchExternalApp = g.launch;
    store.ExternalAppPath = g.appPath;
    s.VFROISave = g.vfroiSave;
    store.SetFlatFieldOn(g.flatField);
    // With multi-frame capture off, long exposures still take one dark frame.
    const bool darkFrame = s.UseMultiFrame == 0 && s.ShutterSpeedIdx >= kFirstDarkFrameIndex;
    // The fixed call has the argument order of the other one: multi-frame on, one light frame, one
    // dark frame, defect correction 0, threshold factor 6. It is used when multi-frame is off and
    // the shutter index is at least kFirstDarkFrameIndex; at a lower index the second call passes
    // the setting 0. The stored settings are not altered by the substitution.
    const int rc = darkFrame ? RXT_SetMultiFrame(1, 1, 1, 0, 6)
                             : RXT_SetMultiFrame(s.UseMultiFrame, static_cast<uint16_t>(s.NumberLiteFrame),
                                                 static_cast<uint16_t>(s.NumberDarkFrame),
                                                 static_cast<uint8_t>(s.DefectCorrection),
                                                 static_cast<uint16_t>(s.ThresholdFactor));
    if (rc != 0) ShowErrorMessage(rc);
    s.RemoteCapture = sheet.remote->remoteCapture;
    s.RemoteType = sheet.remote->remoteType;
    s.SampleType = sheet.output->sampleType;
    if (app.app.camera.deviceFound) {
      // The order matters: the file is selected for the sample type just stored, the old colour
      // processing is freed before the new one is loaded, and the colour matrix is applied last.
      // Failures are shown without ending the sequence.
      store.SelectLmlFile(s.SampleType);
      RXT_FreeColorProcessing();
      if (const int sent = app.processing.SendToneTable()) ShowErrorMessage(sent);
      if (RXT_LoadColorProcessing(IsModel2K(app.app.camera.modelType) ? 1 : 0, store.lmlFilePath.c_str(),
                                  app.app.processing.cameraMatrix) != 0)
        ShowErrorMessage(RXTERR_NOCOLORFILE);
      app.processing.ApplyColorMatrix();
    }
  }
  // From here on the steps run after Cancel too, since preview or polling was stopped before the
  // sheet was shown.
  UpdateSettingsStatus();
  // Nothing more goes to a camera that could not be started again.
  if (!app.app.camera.deviceFound) return;
  if (s.RemoteCapture) {
    StartRemotePolling();
  } else {
    // Remote capture left: nothing the user could do about the camera's answer.
    (void)RXT_EndRemoteCapture(&app.app.camera);
    (void)RXT_SetRemoteCaptureMode(&app.app.camera, 0);
  }
}
