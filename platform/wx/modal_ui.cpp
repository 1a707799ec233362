#include "winplat_wx/modal_ui.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on

#include "winplat/framework_ids.h"
#include "winplat/resources.h"
#include "winplat/text.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/modeless.h"

namespace winplat {

namespace {

long ButtonStyle(UINT kind, UINT defButton) {
  switch (kind) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:  // Retry takes the OK button
      return wxOK | wxCANCEL | (defButton == 1 ? wxCANCEL_DEFAULT : wxOK_DEFAULT);
    case MB_ABORTRETRYIGNORE:  // Abort, Retry, Ignore take Yes, No, Cancel
    case MB_YESNOCANCEL:
      return wxYES_NO | wxCANCEL | (defButton == 1 ? wxNO_DEFAULT : defButton == 2 ? wxCANCEL_DEFAULT : wxYES_DEFAULT);
    case MB_YESNO:
      return wxYES_NO | (defButton == 1 ? wxNO_DEFAULT : wxYES_DEFAULT);
    default:
      return wxOK;
  }
}

long IconStyle(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return wxICON_ERROR;
    case MB_ICONQUESTION:
      return wxICON_QUESTION;
    case MB_ICONWARNING:
      return wxICON_WARNING;
    case MB_ICONINFORMATION:
      return wxICON_INFORMATION;
    default:
      return 0;  // no icon flag at all: the generic dialog then shows none
  }
}

// The box's answer as the Windows button id. A box closed another way (the window manager's
// close button) answers as its cancelling button would.
int Answer(UINT kind, int wxId) {
  switch (kind) {
    case MB_OKCANCEL:
      return wxId == wxID_OK ? IDOK : IDCANCEL;
    case MB_RETRYCANCEL:
      return wxId == wxID_OK ? IDRETRY : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return wxId == wxID_NO ? IDRETRY : wxId == wxID_CANCEL ? IDIGNORE : IDABORT;
    case MB_YESNOCANCEL:
      return wxId == wxID_YES ? IDYES : wxId == wxID_NO ? IDNO : IDCANCEL;
    case MB_YESNO:
      return wxId == wxID_YES ? IDYES : IDNO;
    default:
      return IDOK;
  }
}

// The room between the box's edges and its text (wxGenericMessageDialog leaves 10 pixels, so that
// the text seems to touch the right edge).
constexpr int kTextMargin = 20;
// The box's parts beside its text: the margins each side, the icon and the 20 between icon and
// text, as wxGenericMessageDialog lays them out, and the frame of the window.
constexpr int kBoxBorders = 2 * kTextMargin;
constexpr int kIconGap = 20;
constexpr int kFrameAllowance = 16;

// The message box of wx with room around its text: the row of icon and text is the first item of
// the box's sizer when the box adds its optional contents.
class MessageBoxDialog : public wxGenericMessageDialog {
 public:
  using wxGenericMessageDialog::wxGenericMessageDialog;

 protected:
  void AddMessageDialogCheckBox(wxSizer* sizer) override {
    if (wxSizerItem* text = sizer && sizer->GetItemCount() > 0 ? sizer->GetItem(static_cast<size_t>(0)) : nullptr)
      text->SetBorder(kTextMargin);
  }
};

// How wide the text of a box may be: the box at most 5/8 of the screen it appears on.
int MessageTextWidth(wxWindow* parent, long iconStyle) {
  const int display = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
  const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry();
  int width = screen.width * 5 / 8 - kBoxBorders - kFrameAllowance;
  if (iconStyle) width -= wxArtProvider::GetMessageBoxIcon(iconStyle).GetWidth() + kIconGap;
  return std::max(width, 100);
}

// The letter after a label's "&" (its mnemonic), upper case; 0 when it has none. Letters are
// matched by Unicode's case tables, not the locale's: in a Turkish session the upper case of 'i'
// would be 'İ', and the I key would no longer answer "&Ignore".
char32_t MnemonicOf(const wxString& label) {
  for (size_t i = 0; i + 1 < label.length(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return winplat::UnicodeUpper(static_cast<char32_t>(label[i + 1].GetValue()));
  }
  return 0;
}

// The letter of a key typed, upper case; 0 for a key that is no letter with two cases.
char32_t LetterTyped(const wxKeyEvent& event) {
  wxChar32 typed = event.GetUnicodeKey();
  if (typed == WXK_NONE && event.GetKeyCode() > 0 && event.GetKeyCode() < WXK_START)
    typed = static_cast<wxChar32>(event.GetKeyCode());
  const char32_t upper = winplat::UnicodeUpper(static_cast<char32_t>(typed));
  return upper != winplat::UnicodeLower(upper) ? upper : 0;
}

// As in the system's message boxes, a button's underlined letter answers without Alt: N is No.
void PressButtonOfLetter(wxDialog& dlg, wxKeyEvent& event) {
  const char32_t letter = event.HasAnyModifiers() ? 0 : LetterTyped(event);
  if (letter != 0) {
    for (wxWindow* child : dlg.GetChildren()) {
      auto* button = dynamic_cast<wxButton*>(child);
      if (!button || !button->IsShown() || !button->IsEnabled() || MnemonicOf(button->GetLabel()) != letter) continue;
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->ProcessWindowEvent(click);
      return;
    }
  }
  event.Skip();
}

}  // namespace

wxString WrapMessageText(const wxString& text, int maxWidth, const std::function<int(const wxString&)>& measure) {
  wxString out;
  const wxArrayString lines = wxSplit(text, '\n', '\0');
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) out += '\n';
    wxString rest = lines[n];
    while (measure(rest) > maxWidth) {
      // The longest start of the rest that fits, then back to its last blank when there is one.
      size_t fit = 1;
      while (fit < rest.length() && measure(rest.Left(fit + 1)) <= maxWidth) ++fit;
      size_t cut = fit, next = fit;
      const size_t blank = fit < rest.length() && rest[fit] == ' ' ? fit : rest.Left(fit).find_last_of(' ');
      if (blank != wxString::npos && blank > 0) {
        cut = blank;
        next = blank + 1;
      }
      out += rest.Left(cut) + '\n';
      rest = rest.Mid(next);
    }
    out += rest;
  }
  return out;
}

int WxModalUi::MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
  UINT kind = type & MB_TYPEMASK;
  if (kind > MB_RETRYCANCEL) kind = MB_OK;
  UINT defButton = (type & MB_DEFMASK) >> 8;
  wxWindow* parent = wxGetActiveWindow();
  wxScreenDC dc;
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  const wxString wrapped = WrapMessageText(wxString::FromUTF8(text), MessageTextWidth(parent, IconStyle(type)),
                                           [&dc](const wxString& piece) { return dc.GetTextExtent(piece).GetWidth(); });
  MessageBoxDialog dlg(parent, wrapped, wxString::FromUTF8(caption),
                       ButtonStyle(kind, defButton) | IconStyle(type) | wxCENTRE);
  // Labels are always set: the dialog honours every default-button flag only for custom labels.
  // The texts in the language of the resource module, as the rest of the program's windows.
  const auto label = [](UINT id) { return wxString::FromUTF8(PlatformText(id)); };
  switch (kind) {
    case MB_OKCANCEL:
      dlg.SetOKCancelLabels(label(KMV_IDS_BUTTON_OK), label(KMV_IDS_BUTTON_CANCEL));
      break;
    case MB_RETRYCANCEL:
      dlg.SetOKCancelLabels(label(KMV_IDS_BUTTON_RETRY), label(KMV_IDS_BUTTON_CANCEL));
      break;
    case MB_ABORTRETRYIGNORE:
      dlg.SetYesNoCancelLabels(label(KMV_IDS_BUTTON_ABORT), label(KMV_IDS_BUTTON_RETRY), label(KMV_IDS_BUTTON_IGNORE));
      dlg.SetEscapeId(wxID_NONE);  // as in Windows: no button of this box cancels
      break;
    case MB_YESNOCANCEL:
      dlg.SetYesNoCancelLabels(label(KMV_IDS_BUTTON_YES), label(KMV_IDS_BUTTON_NO), label(KMV_IDS_BUTTON_CANCEL));
      break;
    case MB_YESNO:
      dlg.SetYesNoLabels(label(KMV_IDS_BUTTON_YES), label(KMV_IDS_BUTTON_NO));
      dlg.SetEscapeId(wxID_NONE);
      break;
    default:
      dlg.SetOKLabel(label(KMV_IDS_BUTTON_OK));
  }
  dlg.Bind(wxEVT_CHAR_HOOK, [&dlg](wxKeyEvent& e) { PressButtonOfLetter(dlg, e); });
  // The box makes its buttons when it is shown.
  dlg.Bind(wxEVT_INIT_DIALOG, [&dlg](wxInitDialogEvent& e) {
    KeepProgramTexts(&dlg);
    e.Skip();
  });
  ReturnActivation back(parent);
  return Answer(kind, dlg.ShowModal());
}

}  // namespace winplat
