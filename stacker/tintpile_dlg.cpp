/*
 * Runs the main dialog, in which up to three TIFF files are chosen, one for each colour channel,
 * then previewed and built into one composite. The choices live in path_, and channel_ remembers
 * which of them a single-file preview shows. Mask and Merge turn the preview option into the
 * arguments of CPreviewWnd::Load, so a changed option takes effect at the next load.
 * previewShowsComposite_ tells whether the pane holds a built composite instead of the sources.
 * The handlers use preview_, which exists only once OnInitDialog has run.
 */
#include "tintpile_dlg.h"

#include <wx/utils.h>

#include "composite_builder.h"
#include "resource.h"
#include "tintpile_app.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/help.h"

using winplat::LoadResString;

namespace {

// These tables are indexed by channel: 0 red, 1 green, 2 blue. path_ and the mask bits use the
// same order, so all of them must change together.
const int kChooseIds[3] = {IDC_RED, IDC_GREEN, IDC_BLUE};
const int kClearIds[3] = {IDC_CLEAR_RED, IDC_CLEAR_GREEN, IDC_CLEAR_BLUE};
const int kPathIds[3] = {IDC_RED_PATH, IDC_GREEN_PATH, IDC_BLUE_PATH};
const int kSizeIds[3] = {IDC_RED_SIZE, IDC_GREEN_SIZE, IDC_BLUE_SIZE};

constexpr DWORD kFileDialogFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
const char kTiffFilter[] = "TIFF Files (*.tif)|*.tif||";

winplat::FileDialogRequest TiffRequest(bool open) {
  winplat::FileDialogRequest r;
  r.open = open;
  r.defaultExt = "tif";
  r.fileName = "*.tif";
  r.flags = kFileDialogFlags;
  r.filter = kTiffFilter;
  // Read at each call, so a dialog opens in the folder of the file last picked for reading or
  // writing.
  r.initialDir = App().imagePath;
  return r;
}

}  // namespace

// ---- Preview Options and About ----------------------------------------------------------------

CPreviewOptionsDlg::CPreviewOptionsDlg(wxWindow* parent) : TemplateDialog(IDD_PREVIEW_OPTIONS, parent) {}

void CPreviewOptionsDlg::DoDataExchange(winplat::DataExchange* dx) {
  // The option is the index of the checked button in its group, so the button order must match the
  // values of previewOptions.
  winplat::DDX_Radio(dx, IDC_SHOW_ORIGINAL, option);
}

CAboutDlg::CAboutDlg(wxWindow* parent) : TemplateDialog(IDD_ABOUTBOX, parent) {}

// ---- Main dialog ------------------------------------------------------------------------------

CTintPileDlg::CTintPileDlg() : TemplateDialog(IDD_TINTPILE_DIALOG) {
  // The handlers outlive the loop, so they capture c by value.
  for (int c = 0; c < 3; ++c) {
    OnCommandId(kChooseIds[c], [this, c] { ChooseSource(c); });
    OnCommandId(kClearIds[c], [this, c] { ClearSource(c); });
    OnNotify(kPathIds[c], STN_CLICKED, [this, c] { PathClicked(c); });
  }
  OnCommandId(IDC_PREVIEW, [this] { PreviewToggled(); });
  OnCommandId(IDC_OPTIONS, [this] { Options(); });
  OnCommandId(IDC_CREATE, [this] { CreateComposite(); });
  // The dialog has no OK button: Enter does not end it.
  OnCommandId(IDOK, [] {});
}

bool CTintPileDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  AppendSystemMenuSeparator();
  AppendSystemMenuItem(IDM_ABOUTBOX, LoadResString(IDS_ABOUTBOX));
  // The template's placeholder only supplies the position and size, then gives way to the real
  // pane. As a child window the pane is deleted by its parent, not through preview_.
  preview_ = new CPreviewWnd(this, IDC_PREVIEW_WND, GetDlgItemRect(IDC_PREVIEW_WND));
  ReplaceDlgItem(IDC_PREVIEW_WND, preview_);
  SetIcons(winplat::LoadIconBundle(winplat::ResourceModule(), KmvResName{IDR_MAINFRAME, nullptr}));
  for (auto& p : path_) p.clear();
  CheckDlgButton(IDC_PREVIEW, App().imagePreview ? BST_CHECKED : BST_UNCHECKED);
  return true;
}

// Whole-image previews use all three bits, 7. Otherwise one bit is set: channel 2 gives 4, blue.
int CTintPileDlg::Mask(int channel) const {
  return App().previewOptions == 0 ? 7 : 1 << channel;
}

bool CTintPileDlg::Merge() const {
  return App().previewOptions == 2;
}

bool CTintPileDlg::NoSource() const {
  return path_[0].empty() && path_[1].empty() && path_[2].empty();
}

int CTintPileDlg::Message(UINT textId, const std::string& path) {
  std::string text = LoadResString(textId);
  if (!path.empty()) text += "\n\n" + path;
  return MessageBoxA(winplat::ToHwnd(this), text.c_str(), LoadResString(IDS_APP_TITLE).c_str(), MB_OK);
}

std::string CTintPileDlg::SizeText(int width, int height) const {
  return std::to_string(width) + "x" + std::to_string(height);
}

void CTintPileDlg::ChooseSource(int channel) {
  std::string path;
  if (winplat::CurrentModalUi().FileDialog(winplat::ToHwnd(this), TiffRequest(true), &path) != IDOK) return;
  const std::string previous = path_[channel];
  path_[channel] = path;
  // Remembered even when the file is refused below.
  App().imagePath = FolderOf(path);
  if (App().imagePreview) {
    previewShowsComposite_ = false;
    if (!preview_->Load(path, Mask(channel), Merge())) {
      Message(IDS_INCOMPATIBLE_FILE);
      // A file refused keeps the channel's earlier choice, its statics and its preview (a failed
      // load without merging emptied the preview).
      path_[channel] = previous;
      if (!Merge()) RefreshPreview();
      return;
    }
    int width = 0, height = 0;
    preview_->GetSourceSize(&width, &height);
    SetDlgItemText(kSizeIds[channel], SizeText(width, height));
  } else {
    // Without the preview the file is not read: the size shown was the earlier file's.
    SetDlgItemText(kSizeIds[channel], "");
  }
  SetDlgItemText(kPathIds[channel], path);
  channel_ = channel;
}

// When merging, only this channel is blanked in the pane. Otherwise the whole DIB goes, whichever
// channel it came from.
void CTintPileDlg::ClearSource(int channel) {
  path_[channel].clear();
  previewShowsComposite_ = false;
  preview_->Load("", Mask(channel), Merge());
  SetDlgItemText(kPathIds[channel], "");
  SetDlgItemText(kSizeIds[channel], "");
  // Blanking the last merged channel would leave a black picture, so with no source left the DIB
  // itself is dropped.
  if (NoSource()) preview_->Load("", 7, false);
  preview_->Refresh();
  // Moves the selection to the first channel that still has a file: clearing green with red and
  // blue chosen selects red. With none left it stays as it is.
  if (channel_ == channel)
    for (int c = 0; c < 3; ++c)
      if (!path_[c].empty()) {
        channel_ = c;
        break;
      }
}

// When merging, a click only selects the channel, since the pane already combines the files.
// RefreshPreview also calls this to reload the selected one.
void CTintPileDlg::PathClicked(int channel) {
  if (path_[channel].empty()) return;
  if (!Merge()) {
    preview_->Load(path_[channel], Mask(channel), false);
    previewShowsComposite_ = false;
  }
  channel_ = channel;
}

void CTintPileDlg::PreviewToggled() {
  if (IsDlgButtonChecked(IDC_PREVIEW)) {
    App().imagePreview = 1;
    preview_->SetShow(true);
    // Files chosen while the preview was off were never loaded, so the pane is rebuilt from path_.
    RefreshPreview();
    return;
  }
  App().imagePreview = 0;
  preview_->SetShow(false);
  if (NoSource()) preview_->Load("", 7, false);
  preview_->Refresh();
}

// A merged preview is rebuilt from nothing: the first file loaded supplies the DIB and each later
// one adds its channel over the common part. A file that fails to load just leaves its channel
// out.
void CTintPileDlg::RefreshPreview() {
  if (!Merge()) {
    PathClicked(channel_);
    return;
  }
  preview_->Load("", 7, false);
  previewShowsComposite_ = false;
  for (int c = 0; c < 3; ++c)
    if (!path_[c].empty()) preview_->Load(path_[c], Mask(c), true);
}

void CTintPileDlg::Options() {
  CPreviewOptionsDlg dlg(this);
  dlg.option = App().previewOptions;
  if (dlg.DoModal() == IDOK) App().previewOptions = static_cast<uint8_t>(dlg.option);
  // Runs after Cancel too, which merely reloads the same view.
  if (App().imagePreview) RefreshPreview();
}

void CTintPileDlg::CreateComposite() {
  if (NoSource()) {
    Message(IDS_NO_SOURCE);
    return;
  }
  std::string out;
  if (winplat::CurrentModalUi().FileDialog(winplat::ToHwnd(this), TiffRequest(false), &out) != IDOK) return;
  SetDlgItemText(IDC_STATUS, LoadResString(IDS_PREPARING) + " " + out + " ...");
  {
    wxBusyCursor wait;
    CCompositeBuilder builder;
    // A channel without a file is passed as an empty string, not as null. NoSource has made sure
    // that at least one is set.
    const int failed = builder.BuildComposite(path_[0].c_str(), path_[1].c_str(), path_[2].c_str(), out.c_str());
    // The size and preview of an earlier composite do not stay as if they were this one's.
    SetDlgItemText(IDC_OUTPUT_SIZE, "");
    if (failed) {
      ReportBuildFailure(builder, out);
      SetDlgItemText(IDC_STATUS, LoadResString(IDS_COMPOSITE_FAILED) + " " + out + ".");
      // The pane still holds an earlier composite here, so it goes back to the chosen sources.
      if (previewShowsComposite_ && App().imagePreview) RefreshPreview();
    } else {
      SetDlgItemText(IDC_STATUS, LoadResString(IDS_COMPOSITE_CREATED) + " " + out + ".");
      // Loaded with all channels and without merging, whatever the preview option says. With the
      // preview off the output size stays blank, because the size comes from this load.
      if (App().imagePreview && preview_->Load(out, 7, false)) {
        previewShowsComposite_ = true;
        int width = 0, height = 0;
        preview_->GetSourceSize(&width, &height);
        SetDlgItemText(IDC_OUTPUT_SIZE, SizeText(width, height));
      }
    }
  }
  // Done after a failed build as well, so the next dialog opens in the same folder.
  App().imagePath = FolderOf(out);
}

void CTintPileDlg::ReportBuildFailure(const CCompositeBuilder& builder, const std::string& out) {
  using Failure = CCompositeBuilder::Failure;
  const int channel = builder.FailedChannel();
  switch (builder.LastFailure()) {
    case Failure::kWrite:
      Message(IDS_WRITE_FAILED, out);
      break;
    case Failure::kOutputIsSource:
      Message(IDS_OUTPUT_IS_SOURCE, out);
      break;
    default:  // the sources: the one refused is named
      // A negative channel means that no single source is to blame; the message then appears
      // without a path.
      Message(IDS_INCOMPATIBLE_SOURCES, channel >= 0 ? path_[channel] : std::string());
      break;
  }
}

void CTintPileDlg::OnSysCommand(UINT command) {
  // Windows uses the low four bits of a system command internally, so they are masked off before
  // comparing.
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
  }
}

// Pairs of control id and help topic, ended by two zeros as WinHelp expects.
const DWORD CTintPileDlg::kHelpIds[] = {IDC_PREVIEW, 1, IDC_RED, 2, IDC_GREEN, 3, IDC_BLUE, 4, IDC_CREATE, 5, 0, 0};

bool CTintPileDlg::OnHelpInfo(int, wxWindow* control) {
  WinHelpA(winplat::ToHwnd(control), App().helpFile.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
  return true;
}

// A right click on the dialog itself goes to the base class; on a control it asks for that
// control's topic in kHelpIds.
void CTintPileDlg::OnContextMenu(wxWindow* window, const wxPoint& screen) {
  if (window == this) {
    TemplateDialog::OnContextMenu(window, screen);  // the window menu
    return;
  }
  WinHelpA(winplat::ToHwnd(window), App().helpFile.c_str(), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
}

void CTintPileDlg::OnHelp() {
  WinHelpA(winplat::ToHwnd(this), App().helpFile.c_str(), HELP_CONTEXT, kHelpContents);
}
