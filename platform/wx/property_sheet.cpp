/*
 * Runs a modal dialog with tabs whose pages get their controls only when first activated. Build
 * makes the notebook with an empty holder panel for each page, and Activate fills the holder on
 * the first visit and then tells the page it is active. Changing tabs or pressing OK first goes
 * through LeaveActive, where the current page may refuse. The page list, the holders and the
 * notebook's tabs share one index order, so they must grow together. DoModal ties this together:
 * it builds, calls OnInitDialog and shows the sheet.
 */
#include "winplat_wx/property_sheet.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>

#include "winplat/framework_ids.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/modeless.h"

namespace winplat {

PropertyPage::PropertyPage(UINT templateId) : TemplatePanel(templateId) {}

// Read from the template and not from a window, since tabs are labelled before their pages have
// one.
std::string PropertyPage::Caption() const {
  const KmvDialogTemplate* t = LoadDialogTemplate(TemplateId());
  return t && t->caption ? t->caption : "";
}

// The first call comes right after the page was created from its template, so it skips UpdateData;
// later visits call it with false.
bool PropertyPage::OnSetActive() {
  if (firstActive_)
    firstActive_ = false;
  else
    UpdateData(false);
  return true;
}

// A false result keeps the page active: LeaveActive passes it on, and the tab change or OK is
// dropped.
bool PropertyPage::OnKillActive() {
  return UpdateData(true);
}

PropertySheet::PropertySheet(const std::string& caption, wxWindow* parent, int firstPage)
    : caption_(caption), parent_(parent), firstPage_(firstPage) {}

PropertySheet::~PropertySheet() {
  // Pages never shown have no window: they are deleted here; the others go with their holders.
  for (PropertyPage* page : pages_)
    if (!page->WasShown()) delete page;
}

// The sheet takes over the page. Before Build it is only listed; afterwards its holder and tab are
// added at once to keep the indexes in step.
void PropertySheet::AddPage(PropertyPage* page) {
  pages_.push_back(page);
  if (built_) {
    auto* holder = new wxPanel(book_);
    holders_.push_back(holder);
    book_->AddPage(holder, wxString::FromUTF8(page->Caption()));
  }
}

// Returns null outside the range, which covers the -1 that GetActiveIndex gives before Build.
PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

int PropertySheet::GetActiveIndex() const {
  return book_ ? book_->GetSelection() : -1;
}

void PropertySheet::Build() {
  if (built_) return;
  built_ = true;
  Create(parent_, wxID_ANY, wxString::FromUTF8(caption_), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  book_ = new wxNotebook(this, wxID_ANY);
  // The pages' area is as large as the largest page template.
  wxSize largest(0, 0);
  for (PropertyPage* page : pages_) {
    auto* holder = new wxPanel(book_);
    holders_.push_back(holder);
    book_->AddPage(holder, wxString::FromUTF8(page->Caption()));
    if (const KmvDialogTemplate* t = LoadDialogTemplate(page->TemplateId())) {
      // Template sizes are in dialog units, which depend on the font, so each page is measured
      // with its own template's font.
      const DialogUnits u = ComputeDialogUnits(holder, TemplateFont(*t));
      largest.IncTo(wxSize(u.X(t->cx), u.Y(t->cy)));
    }
  }
  // Has to precede SetSizerAndFit, which sizes the sheet while the holders are still mostly empty.
  for (wxPanel* holder : holders_) holder->SetMinSize(largest);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(book_, 1, wxEXPAND | wxALL, 7);
  auto* buttons = new wxStdDialogButtonSizer;
  // The buttons speak the language of the pages.
  buttons->AddButton(new wxButton(this, wxID_OK, wxString::FromUTF8(PlatformText(KMV_IDS_BUTTON_OK))));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8(PlatformText(KMV_IDS_BUTTON_CANCEL))));
  KeepProgramTexts(this);
  buttons->Realize();
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
  SetSizerAndFit(sizer);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PressOK(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { PressCancel(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_F1 && !e.HasAnyModifiers()) {
      SendHelp();
      return;
    }
    if (e.GetKeyCode() == WXK_ESCAPE) {
      PressCancel();
      return;
    }
    // As in the system's sheets: Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or
    // Page Up to the previous one (a page that refuses to be left stays).
    const int key = e.GetKeyCode();
    if (e.GetModifiers() == wxMOD_CONTROL || e.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT)) {
      if (key == WXK_TAB || key == WXK_PAGEDOWN || key == WXK_PAGEUP) {
        const bool forward = key == WXK_PAGEDOWN || (key == WXK_TAB && !e.ShiftDown());
        const int count = GetPageCount();
        // Going back adds count - 1 instead of subtracting 1, so the sum is never negative: of 3
        // pages, back from 0 gives 2 % 3 = 2, and forward from 2 gives 3 % 3 = 0.
        if (count > 1) SetActivePage((GetActiveIndex() + (forward ? 1 : count - 1)) % count);
        return;
      }
    }
    // The hook sees keys before the focused control does; without Skip, ordinary typing would not
    // reach the fields.
    e.Skip();
  });
  // Covers changes made by the user on the tabs. SetActivePage uses ChangeSelection, which sends
  // no events, so it asks LeaveActive itself and the page is not asked twice.
  book_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
    if (e.GetOldSelection() >= 0 && !LeaveActive()) e.Veto();
  });
  book_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) { Activate(e.GetSelection()); });
  // An index out of range moves to the nearest page: 5 with 3 pages gives 2. Without pages it is 0
  // and goes unused.
  const int first = std::clamp(firstPage_, 0, std::max(0, GetPageCount() - 1));
  if (GetPageCount() > 0) {
    book_->ChangeSelection(static_cast<size_t>(first));
    Activate(first);
  }
  CentreOnParent();
}

void PropertySheet::Activate(int index) {
  PropertyPage* page = GetPage(index);
  if (!page) return;
  wxPanel* holder = holders_[index];
  if (!page->WasShown()) {
    // The holder becomes the page's parent and so deletes it; the destructor therefore deletes
    // only pages that were never shown.
    page->CreateFromTemplate(holder);
    page->SetPosition(wxPoint(0, 0));
  }
  page->OnSetActive();
}

bool PropertySheet::LeaveActive() {
  PropertyPage* page = GetActivePage();
  return !page || !page->WasShown() || page->OnKillActive();
}

bool PropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  if (index == GetActiveIndex()) return true;
  if (!LeaveActive()) return false;
  book_->ChangeSelection(static_cast<size_t>(index));
  Activate(index);
  return true;
}

int PropertySheet::DoModal() {
  Build();
  // Called after Build, so the tabs and the first page's controls already exist.
  OnInitDialog();
  ReturnActivation back(parent_);
  return ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

void PropertySheet::PressOK() {
  // Only the active page is asked, because the other visited pages agreed when they were left.
  // Pages never shown get no OnOK.
  if (!LeaveActive()) return;
  for (PropertyPage* page : pages_)
    if (page->WasShown()) page->OnOK();
  if (IsModal()) EndModal(wxID_OK);
}

// No page is asked for consent here, so input that a page would refuse cannot block Cancel, Escape
// or the close box.
void PropertySheet::PressCancel() {
  for (PropertyPage* page : pages_)
    if (page->WasShown()) page->OnCancel();
  if (IsModal()) EndModal(wxID_CANCEL);
}

void PropertySheet::SendHelp() {
  if (PropertyPage* page = GetActivePage()) page->HelpFromFocus();
}

}  // namespace winplat
