#include "kmv2/about_dlg.h"

#include <wx/fontenum.h>

#include "kmv2/about_figures.h"
#include "kmv2/kmv2_app.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"

namespace {

// The title's font: 30 pixels high, 12 wide, bold.
constexpr int kTitleHeight = 30;
constexpr int kTitleWidth = 12;

}  // namespace

wxFont AboutTitleFont(const std::string& face) {
  const wxString name = wxString::FromUTF8(face);
  const bool known = !name.empty() && wxFontEnumerator::IsValidFacename(name);
  return wxFont(wxFontInfo(wxSize(kTitleWidth, kTitleHeight)).Family(wxFONTFAMILY_SWISS).Bold().FaceName(known ? name : wxString()));
}

CAboutDlg::CAboutDlg(wxWindow* parent) : TemplateDialog(IDD_ABOUTBOX, parent) {}

bool CAboutDlg::OnInitDialog() {
  using winplat::LoadResString;
  SetDlgItemText(IDC_SOFTWARE_VERSION, LoadResString(IDS_VERSION));
  std::string firmware;
  if (FirmwareLine(&App().app.camera, &firmware))
    SetDlgItemText(IDC_FIRMWARE_VERSION, firmware);
  else
    ShowDlgItem(IDC_FIRMWARE_VERSION, false);
  titleFont_ = AboutTitleFont(LoadResString(IDS_TITLE_FONT));
  if (wxWindow* title = GetDlgItem(IDC_PRODUCT_TITLE)) title->SetFont(titleFont_);
  SetDlgItemText(IDC_PRODUCT_TITLE, LoadResString(IDS_PRODUCT_TITLE));
  SetDlgItemText(IDC_MEMORY, MemoryLine());
  SetDlgItemText(IDC_DISK_SPACE, DiskSpaceLine(App().store.DefaultFilePath));
  CentreOnParent();
  return true;
}
