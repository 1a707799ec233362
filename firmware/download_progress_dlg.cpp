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
      m_titleId(titleId ? titleId : IDS_PROGRESS_TITLE_DEFAULT),
      m_upper(upper),
      m_owner(OwnerOf(parent)) {}

CDownloadProgressDlg::~CDownloadProgressDlg() = default;

bool CDownloadProgressDlg::Create() {
  if (m_owner && m_owner->IsEnabled()) {
    m_owner->Disable();
    m_ownerDisabled = true;
  }
  if (!CreateModeless()) {
    if (m_ownerDisabled) m_owner->Enable();
    m_ownerDisabled = false;
    return false;
  }
  Show();
  return true;
}

void CDownloadProgressDlg::DestroyDialog() {
  if (m_ownerDisabled && m_owner) m_owner->Enable();
  m_ownerDisabled = false;
  Destroy();
}

bool CDownloadProgressDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  m_pos = m_lower;
  ApplyPos();
  SetTitle(wxString::FromUTF8(winplat::LoadResString(m_titleId)));
  return true;
}

void CDownloadProgressDlg::OnHelp() {
  RomloadHelp(this, IDD_DOWNLOAD_PROGRESS);
}

void CDownloadProgressDlg::PumpMessages() {
  if (wxTheApp) wxTheApp->Yield(true);
}

void CDownloadProgressDlg::ApplyPos() {
  if (auto* bar = dynamic_cast<wxGauge*>(GetDlgItem(IDC_PROGRESS_BAR))) {
    bar->SetRange(std::max(1, m_upper - m_lower));
    bar->SetValue(std::clamp(m_pos, m_lower, m_upper) - m_lower);
  }
}

void CDownloadProgressDlg::UpdatePercent(int pos) {
  const std::string text = ProgressPercentText(ProgressPercent(pos, m_lower, m_upper));
  // Written only when it changes, so that stepping does not repaint it needlessly.
  if (GetDlgItemText(IDC_PROGRESS_PERCENT) != text) SetDlgItemText(IDC_PROGRESS_PERCENT, text);
}

void CDownloadProgressDlg::SetStatus(const std::string& text) {
  SetDlgItemText(IDC_PROGRESS_STATUS, text);
}

void CDownloadProgressDlg::SetRange(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  ApplyPos();
}

void CDownloadProgressDlg::SetStep(int step) {
  m_step = step;
}

void CDownloadProgressDlg::SetPos(int pos) {
  PumpMessages();
  m_pos = pos;
  ApplyPos();
  UpdatePercent(pos);
}

void CDownloadProgressDlg::StepIt() {
  PumpMessages();
  const int next = m_pos + m_step;
  // Past the upper bound the bar starts over from the lower one.
  m_pos = next > m_upper ? m_lower + (next - m_upper) : next;
  ApplyPos();
  UpdatePercent(next);
}

void CDownloadProgressDlg::OffsetPos(int delta) {
  PumpMessages();
  const int next = m_pos + delta;
  m_pos = std::clamp(next, m_lower, m_upper);
  ApplyPos();
  UpdatePercent(next);
}

bool CDownloadProgressDlg::CheckCancel() {
  PumpMessages();
  const bool cancel = m_cancel;
  m_cancel = false;
  return cancel;
}
