#include "kmv2/progress_dlg.h"

#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/modeless.h"

namespace {

// The top-level window of the parent, or the main window when there is no parent.
wxWindow* SafeOwner(wxWindow* parent) {
  return parent ? winplat::SafeOwner(parent) : App().mainDlg;
}

}  // namespace

CProgressDlg::CProgressDlg(UINT captionId, wxWindow* parent)
    : TemplateDialog(IDD_PROGRESS, SafeOwner(parent)),
      captionId_(captionId != 0 ? captionId : IDS_PREPARING_IMAGE),
      owner_(SafeOwner(parent)) {}

CProgressDlg::~CProgressDlg() = default;

int CProgressDlg::Create() {
  // Counted: the owner stays disabled while any window that disabled it is open, and one that was
  // disabled before stays so.
  ownerHold_.Disable(owner_);
  if (!CreateModeless()) {
    ownerHold_.Release();
    return 0;
  }
  created_ = true;
  Show();
  // The keyboard goes to the window that can be used: Escape and Space cancel.
  Raise();
  if (wxWindow* cancel = GetDlgItem(IDCANCEL)) cancel->SetFocus();
  return 1;
}

bool CProgressDlg::OnInitDialog() {
  if (auto* bar = dynamic_cast<winplat::ProgressCtrl*>(GetDlgItem(IDC_PROGRESS_BAR))) {
    bar->SetRange(lower_, upper_);
    bar->SetStep(step_);
    bar->SetPos(lower_);
  }
  SetTitle(wxString::FromUTF8(winplat::LoadResString(captionId_)));
  return true;
}

void CProgressDlg::SetRange(int lower, int upper) {
  lower_ = static_cast<int16_t>(lower);
  upper_ = static_cast<int16_t>(upper);
  if (auto* bar = dynamic_cast<winplat::ProgressCtrl*>(GetDlgItem(IDC_PROGRESS_BAR))) bar->SetRange(lower_, upper_);
}

void CProgressDlg::SetPos(int position) {
  winplat::PumpMessages();
  if (IsDestroying()) return;
  if (auto* bar = dynamic_cast<winplat::ProgressCtrl*>(GetDlgItem(IDC_PROGRESS_BAR))) bar->SetPos(position);
  const std::string text = ProgressPercentText(position, lower_, upper_);
  if (GetDlgItemText(IDC_PROGRESS_PERCENT) != text) SetDlgItemText(IDC_PROGRESS_PERCENT, text);
}

int CProgressDlg::CheckCancel() {
  winplat::PumpMessages();
  const int cancelled = cancelled_;
  cancelled_ = 0;
  return cancelled;
}

std::string CProgressDlg::PercentText() const {
  return GetDlgItemText(IDC_PROGRESS_PERCENT);
}

void CProgressDlg::OnDestroy() {
  ownerHold_.Release();
  created_ = false;
}

// ---- Behind the capture sequence's progress interface ----

bool ProgressWindow::Create(UINT titleId) {
  Destroy();
  dlg_ = new CProgressDlg(titleId, parent_);
  if (!dlg_->Create()) {
    dlg_->DestroyWindow();
    dlg_ = nullptr;
    return false;
  }
  return true;
}

void ProgressWindow::SetRange(int lower, int upper) {
  if (dlg_) dlg_->SetRange(lower, upper);
}

void ProgressWindow::SetPos(int position) {
  if (dlg_) dlg_->SetPos(position);
}

bool ProgressWindow::CheckCancel() {
  return dlg_ && dlg_->CheckCancel() != 0;
}

void ProgressWindow::Destroy() {
  if (!dlg_) return;
  dlg_->DestroyWindow();
  dlg_ = nullptr;
}
