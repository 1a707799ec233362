// The multiple-file save dialog of the wx user interface: folder, file type and base name.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "winplat_wx/modal_ui.h"
#include "winplat_wx/template_frame.h"
#include "winplat_wx/modeless.h"

namespace winplat {

namespace {

// The descriptions of a filter's types.
wxArrayString TypeNames(const std::string& filter) {
  // A filter alternates descriptions and patterns between bars, so the pieces at even positions
  // are the descriptions: "Text|*.txt|All|*.*" gives "Text" and "All". An empty filter gives no
  // names.
  wxArrayString names;
  // Closing bars go first. With "Text|*.txt|" the bar at the end would otherwise leave an empty
  // third piece, and its even position would add a nameless type to the list.
  std::string w = filter;
  while (!w.empty() && w.back() == '|') w.pop_back();
  size_t start = 0;
  for (int i = 0; !w.empty() && start <= w.size(); ++i) {
    size_t bar = w.find('|', start);
    // The last piece ends at the end of the string. That moves start past w.size(), which ends the
    // loop.
    if (bar == std::string::npos) bar = w.size();
    if (i % 2 == 0) names.Add(wxString::FromUTF8(w.substr(start, bar - start)));
    start = bar + 1;
  }
  return names;
}

}  // namespace

// Here an HWND is a wxWindow pointer in another type, and without one the active window becomes
// the parent. The result is filled only when OK is accepted, so after a cancel it still holds what
// the caller put there.
int WxModalUi::MultiFileSaveDialog(HWND owner, const MultiFileSaveRequest& request, MultiFileSaveResult* result) {
  wxWindow* parent = owner ? reinterpret_cast<wxWindow*>(owner) : wxGetActiveWindow();
  wxDialog dlg(parent, wxID_ANY, wxString::FromUTF8(request.title), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* folder =
      new wxDirPickerCtrl(&dlg, kMultiSaveFolderId, wxString::FromUTF8(request.folder), wxDirSelectorPromptStr,
                          wxDefaultPosition, wxSize(320, -1), wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
  // The picker fills its field while the field still takes no more than 32 characters, and a
  // longer folder leaves it empty although the picker holds it: the field is filled again.
  if (wxTextCtrl* field = folder->GetTextCtrl()) field->ChangeValue(folder->GetPath());
  auto* type = new wxChoice(&dlg, kMultiSaveTypeId, wxDefaultPosition, wxDefaultSize, TypeNames(request.filter));
  type->SetSelection(WxFilterIndex(request.filter, request.filterIndex));
  auto* grid = new wxFlexGridSizer(2, wxSize(8, 8));
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(&dlg, wxID_ANY, "Folder:"), 0, wxALIGN_CENTRE_VERTICAL);
  grid->Add(folder, 1, wxEXPAND);
  grid->Add(new wxStaticText(&dlg, wxID_ANY, "Save as type:"), 0, wxALIGN_CENTRE_VERTICAL);
  grid->Add(type, 1, wxEXPAND);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  // The base name: the caller's template, or a row of our own.
  wxTextCtrl* base = nullptr;
  if (request.baseNameTemplate) {
    auto* part = new TemplatePanel(request.baseNameTemplate);
    if (part->CreateFromTemplate(&dlg)) {
      // Null when the template has no such control or it is not a text field. The dialog then gets
      // its own row below as well, since the rest of the code needs a base field.
      base = dynamic_cast<wxTextCtrl*>(part->GetDlgItem(kMultiSaveBaseNameId));
      // The part takes the room of its visible controls (its hidden ones keep their places).
      wxRect used;
      for (const TemplateControl& c : part->Controls())
        if (c.window->IsShown()) used.Union(c.window->GetRect());
      // GetRight and GetBottom name the last pixel inside the rectangle, hence the 1: a control at
      // x 10 that is 50 wide ends at 59 and needs a width of 60.
      part->SetMinSize(wxSize(used.GetRight() + 1, used.GetBottom() + 1));
      sizer->Add(part, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
      if (base) part->Bind(wxEVT_SIZE, [part, base](wxSizeEvent& e) {
        e.Skip();
        // The field reaches to the right edge of the part but stays at least 40 wide. At x 60, a
        // part 300 wide gives 240, and one only 80 wide gives 40.
        base->SetSize(std::max(base->GetPosition().x + 40, part->GetClientSize().x) - base->GetPosition().x,
                      base->GetSize().y);
      });
    } else {
      part->Destroy();
    }
  }
  if (!base) {
    base = new wxTextCtrl(&dlg, kMultiSaveBaseNameId, wxString());
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(&dlg, wxID_ANY, "&Base Name:"), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
    row->Add(base, 1, wxEXPAND);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  }
  sizer->AddStretchSpacer(1);
  sizer->AddSpacer(10);
  sizer->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  dlg.SetSizerAndFit(sizer);
  // The button exists only once CreateStdDialogButtonSizer has run, so this lookup has to follow
  // it.
  wxWindow* ok = dlg.FindWindow(wxID_OK);
  auto refresh = [&] { ok->Enable(!base->GetValue().empty()); };
  // The callback sees each edit and returns the text to keep. The field is rewritten only if that
  // differs from what was typed, so an accepted edit leaves the caret where it is.
  base->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
    if (request.onBaseNameChange) {
      const std::string typed = base->GetValue().ToStdString(wxConvUTF8);
      const std::string kept = request.onBaseNameChange(typed);
      if (kept != typed) {
        base->ChangeValue(wxString::FromUTF8(kept));  // no second change notice
        base->SetInsertionPointEnd();
      }
    }
    refresh();
  });
  // ChangeValue sends no text event: the callback is not asked about the initial name, and the OK
  // button has to be set by hand in the next line.
  base->ChangeValue(wxString::FromUTF8(request.baseName));
  refresh();
  dlg.Bind(
      wxEVT_BUTTON,
      [&](wxCommandEvent&) {
        std::string name = base->GetValue().ToStdString(wxConvUTF8);
        // onOK gets a pointer to the name and may alter it, and the altered name is the one stored
        // in the result. Returning without EndModal is what keeps the dialog open.
        if (name.empty() || (request.onOK && !request.onOK(&name))) return;  // the dialog stays
        std::string path = folder->GetPath().ToStdString(wxConvUTF8);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        result->folder = path;
        // The list counts from 0 and the result from 1: the second type gives 2. No selection is
        // -1, which is raised to 0 and gives 1.
        result->filterIndex = static_cast<DWORD>(std::max(0, type->GetSelection())) + 1;
        result->extension = FilterExtension(request.filter, result->filterIndex);
        result->baseName = name;
        dlg.EndModal(wxID_OK);
      },
      wxID_OK);
  dlg.CentreOnParent();
  base->SetFocus();
  // Its destructor runs once ShowModal has returned and before dlg is destroyed, and raises the
  // parent again if that is still shown and enabled.
  ReturnActivation back(dlg.GetParent());
  return dlg.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

}  // namespace winplat
