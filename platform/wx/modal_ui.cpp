#include "winplat_wx/modal_ui.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on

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

}  // namespace

int WxModalUi::MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
  UINT kind = type & MB_TYPEMASK;
  if (kind > MB_RETRYCANCEL) kind = MB_OK;
  UINT defButton = (type & MB_DEFMASK) >> 8;
  wxGenericMessageDialog dlg(wxGetActiveWindow(), wxString::FromUTF8(text), wxString::FromUTF8(caption),
                             ButtonStyle(kind, defButton) | IconStyle(type) | wxCENTRE);
  // Labels are always set: the dialog honours every default-button flag only for custom labels.
  switch (kind) {
    case MB_OKCANCEL:
      dlg.SetOKCancelLabels(wxID_OK, wxID_CANCEL);
      break;
    case MB_RETRYCANCEL:
      dlg.SetOKCancelLabels(wxGetTranslation("&Retry"), wxID_CANCEL);
      break;
    case MB_ABORTRETRYIGNORE:
      dlg.SetYesNoCancelLabels(wxGetTranslation("&Abort"), wxGetTranslation("&Retry"), wxGetTranslation("&Ignore"));
      dlg.SetEscapeId(wxID_NONE);  // as in Windows: no button of this box cancels
      break;
    case MB_YESNOCANCEL:
      dlg.SetYesNoCancelLabels(wxID_YES, wxID_NO, wxID_CANCEL);
      break;
    case MB_YESNO:
      dlg.SetYesNoLabels(wxID_YES, wxID_NO);
      dlg.SetEscapeId(wxID_NONE);
      break;
    default:
      dlg.SetOKLabel(wxID_OK);
  }
  return Answer(kind, dlg.ShowModal());
}

}  // namespace winplat
