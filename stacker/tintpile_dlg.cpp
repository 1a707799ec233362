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
  r.initialDir = theApp.m_imagePath;
  return r;
}

}  // namespace

// ---- Preview Options and About ----------------------------------------------------------------

CPreviewOptionsDlg::CPreviewOptionsDlg(wxWindow* parent) : TemplateDialog(IDD_PREVIEW_OPTIONS, parent) {}

void CPreviewOptionsDlg::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_Radio(dx, IDC_SHOW_ORIGINAL, m_option);
}

CAboutDlg::CAboutDlg(wxWindow* parent) : TemplateDialog(IDD_ABOUTBOX, parent) {}

// ---- Main dialog ------------------------------------------------------------------------------

CTintPileDlg::CTintPileDlg() : TemplateDialog(IDD_TINTPILE_DIALOG) {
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
  m_preview = new CPreviewWnd(this, IDC_PREVIEW_WND, GetDlgItemRect(IDC_PREVIEW_WND));
  ReplaceDlgItem(IDC_PREVIEW_WND, m_preview);
  SetIcons(winplat::LoadIconBundle(winplat::ResourceModule(), KmvResName{IDR_MAINFRAME, nullptr}));
  for (auto& p : m_path) p.clear();
  CheckDlgButton(IDC_PREVIEW, theApp.m_imagePreview ? BST_CHECKED : BST_UNCHECKED);
  return true;
}

int CTintPileDlg::Mask(int channel) const {
  return theApp.m_previewOptions == 0 ? 7 : 1 << channel;
}

bool CTintPileDlg::Merge() const {
  return theApp.m_previewOptions == 2;
}

bool CTintPileDlg::NoSource() const {
  return m_path[0].empty() && m_path[1].empty() && m_path[2].empty();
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
  const std::string previous = m_path[channel];
  m_path[channel] = path;
  theApp.m_imagePath = FolderOf(path);
  if (theApp.m_imagePreview) {
    m_previewShowsComposite = false;
    if (!m_preview->Load(path, Mask(channel), Merge())) {
      Message(IDS_INCOMPATIBLE_FILE);
      // A file refused keeps the channel's earlier choice, its statics and its preview (a failed
      // load without merging emptied the preview).
      m_path[channel] = previous;
      if (!Merge()) RefreshPreview();
      return;
    }
    int width = 0, height = 0;
    m_preview->GetSourceSize(&width, &height);
    SetDlgItemText(kSizeIds[channel], SizeText(width, height));
  } else {
    // Without the preview the file is not read: the size shown was the earlier file's.
    SetDlgItemText(kSizeIds[channel], "");
  }
  SetDlgItemText(kPathIds[channel], path);
  m_channel = channel;
}

void CTintPileDlg::ClearSource(int channel) {
  m_path[channel].clear();
  m_previewShowsComposite = false;
  m_preview->Load("", Mask(channel), Merge());
  SetDlgItemText(kPathIds[channel], "");
  SetDlgItemText(kSizeIds[channel], "");
  if (NoSource()) m_preview->Load("", 7, false);
  m_preview->Refresh();
  if (m_channel == channel)
    for (int c = 0; c < 3; ++c)
      if (!m_path[c].empty()) {
        m_channel = c;
        break;
      }
}

void CTintPileDlg::PathClicked(int channel) {
  if (m_path[channel].empty()) return;
  if (!Merge()) {
    m_preview->Load(m_path[channel], Mask(channel), false);
    m_previewShowsComposite = false;
  }
  m_channel = channel;
}

void CTintPileDlg::PreviewToggled() {
  if (IsDlgButtonChecked(IDC_PREVIEW)) {
    theApp.m_imagePreview = 1;
    m_preview->SetShow(true);
    RefreshPreview();
    return;
  }
  theApp.m_imagePreview = 0;
  m_preview->SetShow(false);
  if (NoSource()) m_preview->Load("", 7, false);
  m_preview->Refresh();
}

void CTintPileDlg::RefreshPreview() {
  if (!Merge()) {
    PathClicked(m_channel);
    return;
  }
  m_preview->Load("", 7, false);
  m_previewShowsComposite = false;
  for (int c = 0; c < 3; ++c)
    if (!m_path[c].empty()) m_preview->Load(m_path[c], Mask(c), true);
}

void CTintPileDlg::Options() {
  CPreviewOptionsDlg dlg(this);
  dlg.m_option = theApp.m_previewOptions;
  if (dlg.DoModal() == IDOK) theApp.m_previewOptions = static_cast<uint8_t>(dlg.m_option);
  if (theApp.m_imagePreview) RefreshPreview();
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
    const int failed = builder.BuildComposite(m_path[0].c_str(), m_path[1].c_str(), m_path[2].c_str(), out.c_str());
    // The size and preview of an earlier composite do not stay as if they were this one's.
    SetDlgItemText(IDC_OUTPUT_SIZE, "");
    if (failed) {
      ReportBuildFailure(builder, out);
      SetDlgItemText(IDC_STATUS, LoadResString(IDS_COMPOSITE_FAILED) + " " + out + ".");
      if (m_previewShowsComposite && theApp.m_imagePreview) RefreshPreview();
    } else {
      SetDlgItemText(IDC_STATUS, LoadResString(IDS_COMPOSITE_CREATED) + " " + out + ".");
      if (theApp.m_imagePreview && m_preview->Load(out, 7, false)) {
        m_previewShowsComposite = true;
        int width = 0, height = 0;
        m_preview->GetSourceSize(&width, &height);
        SetDlgItemText(IDC_OUTPUT_SIZE, SizeText(width, height));
      }
    }
  }
  theApp.m_imagePath = FolderOf(out);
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
      Message(IDS_INCOMPATIBLE_SOURCES, channel >= 0 ? m_path[channel] : std::string());
      break;
  }
}

void CTintPileDlg::OnSysCommand(UINT command) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
  }
}

const DWORD CTintPileDlg::kHelpIds[] = {IDC_PREVIEW, 1, IDC_RED, 2, IDC_GREEN, 3, IDC_BLUE, 4, IDC_CREATE, 5, 0, 0};

bool CTintPileDlg::OnHelpInfo(int, wxWindow* control) {
  WinHelpA(winplat::ToHwnd(control), theApp.m_helpFile.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
  return true;
}

void CTintPileDlg::OnContextMenu(wxWindow* window, const wxPoint& screen) {
  if (window == this) {
    TemplateDialog::OnContextMenu(window, screen);  // the window menu
    return;
  }
  WinHelpA(winplat::ToHwnd(window), theApp.m_helpFile.c_str(), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
}

void CTintPileDlg::OnHelp() {
  WinHelpA(winplat::ToHwnd(this), theApp.m_helpFile.c_str(), HELP_CONTEXT, kHelpContents);
}
