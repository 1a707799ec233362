/*
 * Reports progress from the same thread that does the work. Create disables the owner window and
 * notes that it did, and DestroyDialog undoes exactly that. SetPos, StepIt and OffsetPos first let
 * waiting events run, then store the new position and update the bar and percentage. Handlers such
 * as OnCancel can therefore run inside these calls, in the middle of the caller's work.
 */
#include "download_progress_dlg.h"

#include <wx/app.h>
#include <wx/gauge.h>

#include "resource.h"
#include "romload_protocol.h"
#include "romload_ui.h"
#include "winplat/resources.h"

namespace {
wxWindow* OwnerOf(wxWindow* parent) {
  return parent ? wxGetTopLevelParent(parent) : winplat::FromHwnd(theApp.m_pMainWnd);
}
}  // namespace

CDownloadProgressDlg::CDownloadProgressDlg(UINT titleId, int upper, wxWindow* parent)
    : TemplateDialog(IDD_DOWNLOAD_PROGRESS, OwnerOf(parent)),
      titleId_(titleId ? titleId : IDS_PROGRESS_TITLE_DEFAULT),
      upper_(upper),
      owner_(OwnerOf(parent)) {}

CDownloadProgressDlg::~CDownloadProgressDlg() = default;

bool CDownloadProgressDlg::Create() {
  // An owner that is already disabled is left alone, so DestroyDialog will not enable it too
  // early.
  if (owner_ && owner_->IsEnabled()) {
    owner_->Disable();
    ownerDisabled_ = true;
  }
  if (!CreateModeless()) {
    if (ownerDisabled_) owner_->Enable();
    ownerDisabled_ = false;
    return false;
  }
  Show();
  return true;
}

void CDownloadProgressDlg::DestroyDialog() {
  // Enabled before the window goes, since Windows cannot activate a disabled owner.
  if (ownerDisabled_ && owner_) owner_->Enable();
  ownerDisabled_ = false;
  Destroy();
}

bool CDownloadProgressDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  pos_ = lower_;
  ApplyPos();
  SetTitle(wxString::FromUTF8(winplat::LoadResString(titleId_)));
  return true;
}

void CDownloadProgressDlg::OnHelp() {
  RomloadHelp(this, IDD_DOWNLOAD_PROGRESS);
}

void CDownloadProgressDlg::PumpMessages() {
  // With true, a call made during another yield returns quietly instead of raising an error.
  if (wxTheApp) wxTheApp->Yield(true);
}

void CDownloadProgressDlg::ApplyPos() {
  if (auto* bar = dynamic_cast<wxGauge*>(GetDlgItem(IDC_PROGRESS_BAR))) {
    // The gauge counts from zero: bounds 20 and 120 with position 50 give range 100, value 30.
    // Equal bounds still give a range of 1.
    bar->SetRange(std::max(1, upper_ - lower_));
    bar->SetValue(std::clamp(pos_, lower_, upper_) - lower_);
  }
}

void CDownloadProgressDlg::UpdatePercent(int pos) {
  const std::string text = ProgressPercentText(ProgressPercent(pos, lower_, upper_));
  // Written only when it changes, so that stepping does not repaint it needlessly.
  if (GetDlgItemText(IDC_PROGRESS_PERCENT) != text) SetDlgItemText(IDC_PROGRESS_PERCENT, text);
}

void CDownloadProgressDlg::SetStatus(const std::string& text) {
  SetDlgItemText(IDC_PROGRESS_STATUS, text);
}

void CDownloadProgressDlg::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  ApplyPos();
}

void CDownloadProgressDlg::SetStep(int step) {
  step_ = step;
}

void CDownloadProgressDlg::SetPos(int pos) {
  PumpMessages();
  pos_ = pos;
  ApplyPos();
  UpdatePercent(pos);
}

void CDownloadProgressDlg::StepIt() {
  PumpMessages();
  const int next = pos_ + step_;
  // Past the upper bound the bar starts over from the lower one.
  pos_ = next > upper_ ? lower_ + (next - upper_) : next;
  ApplyPos();
  UpdatePercent(next);
}

void CDownloadProgressDlg::OffsetPos(int delta) {
  PumpMessages();
  const int next = pos_ + delta;
  // Stops at the bounds instead of wrapping: 95 plus 10 stays at 100.
  pos_ = std::clamp(next, lower_, upper_);
  ApplyPos();
  UpdatePercent(next);
}

bool CDownloadProgressDlg::CheckCancel() {
  PumpMessages();
  // Read after the events have run, so a cancel still waiting in the queue counts, and cleared so
  // it is reported once.
  const bool cancel = cancel_;
  cancel_ = false;
  return cancel;
}
