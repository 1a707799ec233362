/*
 * Fills and runs the about box, which can be shown modally or modeless. OnInitDialog sets the
 * version, firmware, title, memory and disk lines. In modeless use, CreateModeless disables the
 * owner window through ownerHold_, and OK or Cancel queue CloseModeless, which enables the owner
 * again before the box is destroyed. OnDestroy runs the callback given to CreateModeless.
 */
#include "kmv2/about_dlg.h"

#include <wx/fontenum.h>

#include "kmv2/about_figures.h"
#include "kmv2/kmv2_app.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "twain/twain_strings.h"
#include "winplat/resources.h"

namespace {

// The title's font: 30 pixels high, 12 wide, bold.
constexpr int kTitleHeight = 30;
constexpr int kTitleWidth = 12;

}  // namespace

// A face name that is empty or not installed is replaced by an empty one, which leaves the choice
// of font to the swiss family.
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
  // Without a firmware line the control is hidden, so the template's own text does not show.
  if (FirmwareLine(&App().app.camera, &firmware))
    SetDlgItemText(IDC_FIRMWARE_VERSION, firmware);
  else
    ShowDlgItem(IDC_FIRMWARE_VERSION, false);
  titleFont_ = AboutTitleFont(LoadResString(IDS_TITLE_FONT));
  if (wxWindow* title = GetDlgItem(IDC_PRODUCT_TITLE)) title->SetFont(titleFont_);
  // The data source names itself as such.
  SetDlgItemText(IDC_PRODUCT_TITLE, LoadResString(App().dataSource ? IDS_TW_ABOUT_PRODUCT : IDS_PRODUCT_TITLE));
  SetDlgItemText(IDC_MEMORY, MemoryLine());
  SetDlgItemText(IDC_DISK_SPACE, DiskSpaceLine(App().store.DefaultFilePath));
  CentreOnParent();
  return true;
}

// On false the box has already called Destroy on itself, so the caller must not use it further.
// onGone is stored only after success and is not called for a box that could not be made.
bool CAboutDlg::CreateModeless(std::function<void()> onGone) {
  modeless_ = true;
  ownerHold_.Disable(winplat::SafeOwner(GetParent()));
  if (!TemplateDialog::CreateModeless()) {
    ownerHold_.Release();
    Destroy();
    return false;
  }
  onGone_ = std::move(onGone);
  Show();
  Raise();
  return true;
}

void CAboutDlg::CloseModeless() {
  // Two quick clicks can queue this twice; the second call stops here.
  if (IsDestroying()) return;
  // The owner is enabled first, because a disabled window cannot take the keyboard focus given to
  // it below.
  ownerHold_.Release();
  // The keyboard goes back to the window the box was over.
  if (wxWindow* owner = GetParent(); owner && owner->IsEnabled()) {
    owner->Raise();
    owner->SetFocus();
  }
  DestroyWindow();
}

// The modeless box closes once the key or click that closed it is done with it.
void CAboutDlg::OnOK() {
  if (modeless_)
    CallAfter([this] { CloseModeless(); });
  else
    TemplateDialog::OnOK();
}

void CAboutDlg::OnCancel() {
  if (modeless_)
    CallAfter([this] { CloseModeless(); });
  else
    TemplateDialog::OnCancel();
}

void CAboutDlg::OnDestroy() {
  // Also reached when the box is destroyed without CloseModeless, for instance together with its
  // parent, so the owner does not stay disabled.
  ownerHold_.Release();
  if (auto gone = std::move(onGone_)) gone();
}
