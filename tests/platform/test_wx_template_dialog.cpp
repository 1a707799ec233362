// Dialogs from resource templates under Xvfb: the control of each window class, placement in dialog
// units, ids, hidden and disabled controls, DLGINIT items, notifications by id, data exchange,
// modal and modeless runs, templates from a resource library, file dialogs behind the modal seam,
// and the application profile.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <wx/msgdlg.h>

#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on
#include <wx/generic/stattextg.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <optional>

#include <string>
#include <vector>

#include "test_wx_support.h"
#include "testsupport/locale.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_dir.h"
#include "windows_ids.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/registry.h"
#include "winplat_wx/app_profile.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/path_static.h"
#include "winplat_wx/template_dialog.h"

namespace {

using winplat::TemplateDialog;

// A behaviour class as the programs write them.
class AllDlg : public TemplateDialog {
 public:
  // The handlers are registered by id before any window exists; the dialog is made later by
  // CreateModeless or DoModal. They only count or record, so a test can tell whether a
  // notification came through.
  AllDlg() : TemplateDialog(IDD_ALL) {
    OnCommandId(IDC_PUSH, [this] { ++pushes; });
    OnNotify(IDC_CLICKABLE, STN_CLICKED, [this] { ++clicks; });
    OnNotify(IDC_EDIT, EN_CHANGE, [this] { ++edits; });
    OnNotify(IDC_DROPLIST, CBN_SELCHANGE, [this] { ++selections; });
    OnScrollId(IDC_SLIDER, [this](int code, int position) {
      lastCode = code;
      lastPosition = position;
    });
  }
  // The last two start at -1, so a scroll that never arrived differs from one at position 0.
  int pushes = 0, clicks = 0, edits = 0, selections = 0, lastCode = -1, lastPosition = -1;
  // radio is an index from 0 within the group, so 1 means IDC_RADIO2. comboIndex 1 lies past the
  // single item of the drop list on purpose, which DataExchangeBothWays checks.
  int check = 1, radio = 1, number = 42, comboIndex = 1, slider = 30;
  std::string text = "hello";

 protected:
  // One list serves both directions: the members fill the controls when the dialog opens, and
  // UpdateData(true) or OK brings the controls' state back into the members.
  void DoDataExchange(winplat::DataExchange* dx) override {
    winplat::DDX_Check(dx, IDC_CHECK, check);
    winplat::DDX_Radio(dx, IDC_RADIO1, radio);
    winplat::DDX_Text(dx, IDC_EDIT, text);
    winplat::DDX_Text(dx, IDC_NUMBER, number);
    winplat::DDX_CBIndex(dx, IDC_DROPLIST, comboIndex);
    winplat::DDX_Slider(dx, IDC_SLIDER, slider);
  }
};

// The resource module is state of the whole process, so it is reset before and after each test; a
// test that stops early at an ASSERT then leaves nothing to the next one. A test that destroys the
// dialog itself must set dlg_ to null, or TearDown destroys it again.
class WxTemplateDialog : public ::testing::Test {
 protected:
  void SetUp() override { winplat::SetResourceModule(nullptr); }
  void TearDown() override {
    winplat::SetResourceModule(nullptr);
    if (dlg_) dlg_->Destroy();
  }
  // Call this again only after the earlier dialog was destroyed: dlg_ holds one pointer, and
  // TearDown destroys just the latest. The check is an EXPECT because an ASSERT cannot be used in
  // a function that returns a value.
  AllDlg* Open() {
    dlg_ = new AllDlg;
    EXPECT_TRUE(dlg_->CreateModeless());
    return dlg_;
  }
  AllDlg* dlg_ = nullptr;
};

// A missing control (null) answers false here, as a control of another class does, so the checks
// below need no null test of their own.
template <class T>
bool Is(wxWindow* w) {
  return dynamic_cast<T*>(w) != nullptr;
}

TEST_F(WxTemplateDialog, EveryWindowClassBecomesItsControl) {
  AllDlg* d = Open();
  EXPECT_EQ(d->GetTitle(), "All controls");
  EXPECT_TRUE(Is<wxButton>(d->GetDlgItem(IDC_PUSH)));
  EXPECT_TRUE(Is<wxButton>(d->GetDlgItem(IDOK)));
  EXPECT_EQ(d->GetDlgItem(IDOK)->GetId(), wxID_OK);  // Enter and Escape work as in wx
  // The way back: GetDlgCtrlID turns the window's id into the template's number, so code that
  // compares with IDCANCEL need not know the ids of wx.
  EXPECT_EQ(winplat::GetDlgCtrlID(d->GetDlgItem(IDCANCEL)), IDCANCEL);
  EXPECT_EQ(d->GetDefaultItem(), d->GetDlgItem(IDOK));
  EXPECT_TRUE(Is<wxCheckBox>(d->GetDlgItem(IDC_CHECK)));
  EXPECT_TRUE(Is<wxRadioButton>(d->GetDlgItem(IDC_RADIO2)));
  EXPECT_TRUE(Is<wxStaticBox>(d->GetDlgItem(IDC_GROUP)));
  EXPECT_TRUE(Is<wxStaticText>(d->GetDlgItem(IDC_TEXT)));
  EXPECT_TRUE(Is<wxGenericStaticText>(d->GetDlgItem(IDC_CLICKABLE)));  // SS_NOTIFY: gets clicks
  EXPECT_TRUE(Is<wxTextCtrl>(d->GetDlgItem(IDC_EDIT)));
  EXPECT_TRUE(Is<wxListBox>(d->GetDlgItem(IDC_LIST)));
  EXPECT_TRUE(Is<wxComboBox>(d->GetDlgItem(IDC_COMBO)));
  EXPECT_TRUE(Is<wxChoice>(d->GetDlgItem(IDC_DROPLIST)));
  EXPECT_TRUE(Is<wxScrollBar>(d->GetDlgItem(IDC_SCROLL)));
  EXPECT_TRUE(Is<wxSlider>(d->GetDlgItem(IDC_SLIDER)));
  EXPECT_TRUE(Is<wxGauge>(d->GetDlgItem(IDC_PROGRESS)));
  EXPECT_TRUE(Is<wxStaticBitmap>(d->GetDlgItem(IDC_ICON)));
  EXPECT_TRUE(static_cast<wxStaticBitmap*>(d->GetDlgItem(IDC_ICON))->GetBitmap().IsOk());
  EXPECT_NE(d->GetDlgItem(IDC_CUSTOM), nullptr);  // a class of the program's own: an area to replace
  EXPECT_FALSE(d->GetDlgItem(IDC_HIDDEN)->IsShown());
  EXPECT_FALSE(d->GetDlgItem(IDC_DISABLED)->IsEnabled());
  // An id that the template does not have gives null, which callers can test for.
  EXPECT_EQ(d->GetDlgItem(4242), nullptr);
  // DLGINIT items.
  auto* combo = static_cast<wxComboBox*>(d->GetDlgItem(IDC_COMBO));
  // ASSERT, because GetString(1) below needs a second item.
  ASSERT_EQ(combo->GetCount(), 2u);
  EXPECT_EQ(combo->GetString(1), "Two 2");
  EXPECT_EQ(static_cast<wxChoice*>(d->GetDlgItem(IDC_DROPLIST))->GetString(0), "Alpha");
}

TEST_F(WxTemplateDialog, PlacementInDialogUnits) {
  AllDlg* d = Open();
  const winplat::DialogUnits& u = d->Units();
  // Four horizontal units make one baseX and eight vertical units one baseY. Both depend on the
  // dialog's font, so the test asks only for a plausible minimum and works out the expected
  // rectangles from the same units.
  EXPECT_GT(u.baseX, 3);
  EXPECT_GT(u.baseY, 8);
  // The template's size is that of the client area; the title bar and borders come on top of it.
  EXPECT_EQ(d->GetClientSize(), wxSize(u.X(260), u.Y(200)));
  EXPECT_EQ(d->GetDlgItemRect(IDC_PUSH), u.Rect(7, 7, 50, 14));
  EXPECT_EQ(d->GetDlgItemRect(IDC_GROUP), u.Rect(100, 40, 90, 50));
  EXPECT_EQ(d->GetDlgItemRect(IDC_CUSTOM), u.Rect(190, 100, 60, 60));
  // Windows' rounding: MulDiv(x, base, 4) and MulDiv(y, base, 8).
  winplat::DialogUnits six{6, 13};
  EXPECT_EQ(six.X(7), 11);   // 10.5 rounds up
  // 14 * 13 / 8 = 22.75, and the nearest whole number is 23.
  EXPECT_EQ(six.Y(14), 23);  // 22.75
  // -3 * 6 / 4 = -4.5 gives -5: halves round away from zero, for negative coordinates too.
  EXPECT_EQ(six.X(-3), -5);
}

TEST_F(WxTemplateDialog, NotificationsReachTheirHandlersById) {
  AllDlg* d = Open();
  // The event is made by hand and given to the control, not to the dialog. Command events travel
  // up to the parent windows, so this takes the way a real click would.
  wxCommandEvent push(wxEVT_BUTTON, IDC_PUSH);
  push.SetEventObject(d->GetDlgItem(IDC_PUSH));
  d->GetDlgItem(IDC_PUSH)->ProcessWindowEvent(push);
  EXPECT_EQ(d->pushes, 1);
  // Mouse events do not travel up to the parent as command events do, so the release of the button
  // has to be caught at the label itself and turned into STN_CLICKED.
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetEventObject(d->GetDlgItem(IDC_CLICKABLE));
  d->GetDlgItem(IDC_CLICKABLE)->ProcessWindowEvent(up);
  EXPECT_EQ(d->clicks, 1);
  d->SetDlgItemText(IDC_EDIT, "changed");
  // At least one, not exactly one: the toolkit may report the replacement of a text in more than
  // one step.
  EXPECT_GE(d->edits, 1);
  wxCommandEvent choice(wxEVT_CHOICE, IDC_DROPLIST);
  choice.SetEventObject(d->GetDlgItem(IDC_DROPLIST));
  d->GetDlgItem(IDC_DROPLIST)->ProcessWindowEvent(choice);
  EXPECT_EQ(d->selections, 1);
  // The slider itself still stands at 30, the value loaded from the member. Seeing 77 below
  // therefore shows that the handler gets the position of the event.
  wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, IDC_SLIDER, 77);
  scroll.SetEventObject(d->GetDlgItem(IDC_SLIDER));
  d->GetDlgItem(IDC_SLIDER)->ProcessWindowEvent(scroll);
  EXPECT_EQ(d->lastCode, SB_THUMBTRACK);
  EXPECT_EQ(d->lastPosition, 77);
  // SendCommand answers whether a handler was found for the id.
  EXPECT_FALSE(d->SendCommand(IDC_TEXT));  // nobody handles it
}

TEST_F(WxTemplateDialog, DataExchangeBothWays) {
  AllDlg* d = Open();  // OnInitDialog loaded the members
  EXPECT_EQ(d->IsDlgButtonChecked(IDC_CHECK), BST_CHECKED);
  // The member radio is 1, the second button of the group counted from 0.
  EXPECT_EQ(d->IsDlgButtonChecked(IDC_RADIO2), BST_CHECKED);
  EXPECT_EQ(d->GetDlgItemText(IDC_EDIT), "hello");
  EXPECT_EQ(d->GetDlgItemText(IDC_NUMBER), "42");
  EXPECT_EQ(d->GetDlgItemText(IDC_DROPLIST), "");  // index 1 of one item: none chosen
  // The group is named by its first button and listed in order; the place in this list is the
  // index that DDX_Radio exchanges.
  EXPECT_EQ(d->RadioGroup(IDC_RADIO1), (std::vector<int>{IDC_RADIO1, IDC_RADIO2, IDC_RADIO3}));
  d->CheckDlgButton(IDC_CHECK, BST_UNCHECKED);
  // The first two ids bound the group and the third is the button to check. It is the third of the
  // group, so radio becomes 2 below.
  d->CheckRadioButton(IDC_RADIO1, IDC_RADIO3, IDC_RADIO3);
  d->SetDlgItemText(IDC_EDIT, "typed");
  d->SetDlgItemText(IDC_NUMBER, "-17");
  static_cast<wxChoice*>(d->GetDlgItem(IDC_DROPLIST))->SetSelection(0);
  static_cast<wxSlider*>(d->GetDlgItem(IDC_SLIDER))->SetValue(64);
  // True means from the controls to the members; the members keep their old values until this
  // call. The checks below make no sense if it fails, hence ASSERT.
  ASSERT_TRUE(d->UpdateData(true));
  EXPECT_EQ(d->check, 0);
  EXPECT_EQ(d->radio, 2);
  EXPECT_EQ(d->text, "typed");
  EXPECT_EQ(d->number, -17);
  EXPECT_EQ(d->comboIndex, 0);
  EXPECT_EQ(d->slider, 64);
  // Text that is no number fails the exchange with a message; the member keeps its value.
  testsupport::ScriptedModalUi ui;
  // The text has to be a number as a whole: the leading 12 is not taken.
  d->SetDlgItemText(IDC_NUMBER, "12x");
  EXPECT_FALSE(d->UpdateData(true));
  EXPECT_EQ(d->number, -17);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].text, "Please enter an integer.");
}

// A distance edit as the calibration dialog has one: a float within 0.001 .. 1000.
class RealDlg : public TemplateDialog {
 public:
  // The same template as AllDlg, but only the one edit is exchanged.
  RealDlg() : TemplateDialog(IDD_ALL) {}
  float distance = 1.0f;

 protected:
  void DoDataExchange(winplat::DataExchange* dx) override {
    winplat::DDX_Text(dx, IDC_EDIT, distance);
    // The range check follows the exchange of the same control because it looks at the value just
    // read. Text that is no number must still give a single message, not a second one about the
    // range.
    winplat::DDV_MinMaxFloat(dx, IDC_EDIT, distance, 0.001f, 1000.0f);
  }
};

// The whole table runs twice, since reading and writing numbers must not follow the locale: the
// point is the decimal sign in both passes and "0,5" is refused in both.
TEST_F(WxTemplateDialog, RealNumbersAndTheirRange) {
  for (bool comma : {false, true}) {
    SCOPED_TRACE(comma ? "decimal-comma locale" : "C locale");
    // The optional lets the locale object exist in the second pass only, yet live to the end of
    // that pass, an early return from an ASSERT included.
    std::optional<testsupport::DecimalCommaLocale> locale;
    if (comma) locale.emplace();
    auto* d = new RealDlg;
    ASSERT_TRUE(d->CreateModeless());
    EXPECT_EQ(d->GetDlgItemText(IDC_EDIT), "1");
    const struct {
      const char* text;
      bool accepted;
      float value;
      const char* message;
    } cases[] = {
        {"0.005", true, 0.005f, ""},
        {"  12.5 ", true, 12.5f, ""},
        {"1000", true, 1000.0f, ""},
        {"0.0005", false, 0, "Please enter a number between 0.001 and 1000."},
        {"1000.5", false, 0, "Please enter a number between 0.001 and 1000."},
        {"0,5", false, 0, "Please enter a number."},
        {"abc", false, 0, "Please enter a number."},
        {"", false, 0, "Please enter a number."},
    };
    for (const auto& c : cases) {
      // A new recorder for each case, so the count of messages starts from zero.
      testsupport::ScriptedModalUi ui;
      // None of the cases has the value 7, so an accepted value cannot be one left over from the
      // case before.
      d->distance = 7.0f;
      d->SetDlgItemText(IDC_EDIT, c.text);
      EXPECT_EQ(d->UpdateData(true), c.accepted) << c.text;
      if (c.accepted) {
        EXPECT_FLOAT_EQ(d->distance, c.value) << c.text;
        EXPECT_TRUE(ui.Calls().empty()) << c.text;
      } else {
        ASSERT_EQ(ui.Calls().size(), 1u) << c.text;
        EXPECT_EQ(ui.Calls()[0].text, c.message);
      }
    }
    // The other direction: the member is written to the edit, with a point under the decimal-comma
    // locale as well.
    d->distance = 0.25f;
    d->UpdateData(false);
    EXPECT_EQ(d->GetDlgItemText(IDC_EDIT), "0.25");
    // This dialog is not held in dlg_, so TearDown would not destroy it.
    d->Destroy();
  }
}

TEST_F(WxTemplateDialog, ModalRunEndsWithTheButtonsCode) {
  AllDlg d;
  // The driver has to exist before DoModal, which does not return until the dialog ends; its timer
  // fires in the event loop that runs meanwhile.
  wxtest::ModalDriver ok(wxtest::OfType<AllDlg>(), [](wxDialog* w) {
    auto* all = static_cast<AllDlg*>(w);
    all->SetDlgItemText(IDC_EDIT, "from the user");
    // The event carries wxID_OK, the id that the button has in wx, while GetDlgItem takes the
    // template's IDOK.
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(all->GetDlgItem(IDOK));
    all->GetDlgItem(IDOK)->ProcessWindowEvent(click);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.text, "from the user");  // OnOK saved the members
  // The close box is Cancel: the members stay.
  wxtest::ModalDriver close(wxtest::OfType<AllDlg>(), [](wxDialog* w) {
    // The driver named ok is still alive and matches this dialog too, but a driver acts once, so
    // the second run belongs to this one.
    static_cast<AllDlg*>(w)->SetDlgItemText(IDC_EDIT, "thrown away");
    w->Close();
  });
  // The same object runs a second time: DoModal can be called again after it has returned.
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(d.text, "from the user");
  // Without a template no dialog appears, and DoModal answers -1, which is no button's code.
  TemplateDialog missing(IDD_MISSING);
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(WxTemplateDialog, ReplacedControlKeepsIdAndRectangle) {
  AllDlg* d = Open();
  // Taken before the replacement, because afterwards the id leads to the new window.
  const wxRect r = d->GetDlgItemRect(IDC_CUSTOM);
  // The new window is made as a child of the dialog with the same id but no size or position;
  // ReplaceDlgItem gives it the place of the old one.
  auto* picture = new wxWindow(d, IDC_CUSTOM);
  d->ReplaceDlgItem(IDC_CUSTOM, picture);
  EXPECT_EQ(d->GetDlgItem(IDC_CUSTOM), picture);
  EXPECT_EQ(picture->GetRect(), r);
}

TEST_F(WxTemplateDialog, TemplatesFromTheResourceLibraryWithFallback) {
  HMODULE ja = LoadLibraryA("KmvTestWxJa.dll");
  ASSERT_NE(ja, nullptr);
  // This comes before Open because the template is looked up in the module that is set when the
  // dialog is made.
  winplat::SetResourceModule(ja);
  AllDlg* d = Open();
  EXPECT_EQ(d->GetTitle().ToStdString(wxConvUTF8), "すべてのコントロール");
  EXPECT_EQ(d->GetDlgItemText(IDC_PUSH), "押す(&P)");
  // AllDlg still exchanges IDC_CHECK, and Open expects success, so a control missing from a
  // translated layout must not keep the dialog from opening.
  EXPECT_EQ(d->GetDlgItem(IDC_CHECK), nullptr);  // the library's layout is its own
  // The library has no such template, so the search goes on to the program's own.
  TemplateDialog* only = new TemplateDialog(IDD_ONLY_PROGRAM);
  ASSERT_TRUE(only->CreateModeless());
  EXPECT_EQ(only->GetTitle(), "Only in the program");
  only->Destroy();
  // The library must not be unloaded while it is still the resource module, so the module is reset
  // before FreeLibrary. Clearing dlg_ keeps TearDown from destroying the dialog twice.
  winplat::SetResourceModule(nullptr);
  dlg_->Destroy();
  dlg_ = nullptr;
  FreeLibrary(ja);
}

TEST(WxFileDialogs, FilterAndDefaultExtension) {
  // Each letter of a pattern becomes a set of both cases, while the description stays as it is and
  // the closing bars go.
  EXPECT_EQ(winplat::WxWildcardFromFilter("TIFF Files (*.tif)|*.tif||"), "TIFF Files (*.tif)|*.[tT][iI][fF]");
  // Patterns joined by semicolons are converted one by one; the digit 2 has no case and stays
  // plain.
  EXPECT_EQ(winplat::WxWildcardFromFilter("A|*.a|B|*.b;*.c2||"), "A|*.[aA]|B|*.[bB];*.[cC]2");
  // A pattern that already contains a bracket set passes through unchanged, even its letter t,
  // since sets cannot be nested.
  EXPECT_EQ(winplat::WxWildcardFromFilter("All (*.*)|*.*|Own|x[0-9].t||"), "All (*.*)|*.*|Own|x[0-9].t");
  // The extension is looked for in the last part of the path only, so the dot in "/d.x/out" does
  // not count and ".tif" is added. Any extension already there is kept, and the leading dot of
  // ".hidden" counts as one.
  const struct {
    const char *path, *ext, *expected;
  } cases[] = {{"/d/out", "tif", "/d/out.tif"},
               {"/d/out.tiff", "tif", "/d/out.tiff"},
               {"/d.x/out", "tif", "/d.x/out.tif"},
               {"/d/out", "", "/d/out"},
               {"/d/.hidden", "tif", "/d/.hidden"}};
  for (const auto& c : cases) EXPECT_EQ(winplat::AppendDefaultExtension(c.path, c.ext), c.expected) << c.path;
}

// Without a title of the caller's the dialogs carry the system's, in the language of the resource
// module: "Open" and "Save As", not the toolkit's "Select a file".
TEST(WxFileDialogs, TitlesAreTheCallersOrTheSystemsOpenAndSaveAs) {
  winplat::FileDialogRequest request;
  request.open = true;
  EXPECT_EQ(winplat::FileDialogTitle(request), "Open");
  request.open = false;
  EXPECT_EQ(winplat::FileDialogTitle(request), "Save As");
  request.title = "Remote File Transfer";
  EXPECT_EQ(winplat::FileDialogTitle(request), "Remote File Transfer");
  HMODULE ja = LoadLibraryA("KmvTestWxJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  // A title from the caller wins over the module's text, so it has to be empty for the translated
  // one to show.
  request.title.clear();
  EXPECT_EQ(winplat::FileDialogTitle(request), "名前を付けて保存");
  request.open = true;
  EXPECT_EQ(winplat::FileDialogTitle(request), "Open");  // the library has none: English
  winplat::SetResourceModule(nullptr);
  FreeLibrary(ja);
}

// A dialog starts in the folder asked for, else in its nearest parent that exists.
TEST(WxFileDialogs, StartFolderIsTheNearestThatExists) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.File("home/Documents"));
  // An existing folder comes back exactly as given, with its closing slash if it had one.
  // Otherwise parts are dropped from the end: "home/Pictures/2024/May" loses three and gives
  // "home". An absolute path ends at "/" at the latest, while a relative one of which nothing
  // exists gives an empty string.
  const struct {
    std::string folder, expected;
  } cases[] = {
      {dir.File("home/Documents"), dir.File("home/Documents")},
      {dir.File("home/Documents/"), dir.File("home/Documents/")},
      {dir.File("home/Pictures/"), dir.File("home")},
      {dir.File("home/Pictures/2024/May"), dir.File("home")},
      {"/kmv-no-such-folder/a", "/"},
      {"", ""},
      {"kmv-no-such-folder/a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winplat::ExistingFolder(c.folder), c.expected) << c.folder;
}

// The message boxes' buttons speak the resource module's language, as the program's windows do;
// a text the module lacks is English (and its letter still answers).
TEST(WxMessageBoxButtons, TextsFromTheResourceModule) {
  winplat::WxModalUi ui;
  // The message boxes of the whole process now go to the local object ui, so the previous one must
  // be put back before this function ends.
  winplat::ModalUi* previous = winplat::SetModalUi(&ui);
  HMODULE ja = LoadLibraryA("KmvTestWxJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  std::map<int, std::string> labels;
  {
    wxtest::ModalDriver driver(wxtest::OfType<wxGenericMessageDialog>(), [&](wxDialog* box) {
      for (wxWindow* child : box->GetChildren())
        if (auto* b = dynamic_cast<wxButton*>(child)) labels[b->GetId()] = b->GetLabel().utf8_string();
      // The box is ended with the id of wx; MessageBoxA has to translate it to IDNO for its
      // caller.
      box->EndModal(wxID_NO);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "保存しますか?", "KMV 2", MB_YESNOCANCEL), IDNO);
  }
  EXPECT_EQ(labels, (std::map<int, std::string>{{wxID_YES, "はい(&Y)"}, {wxID_NO, "いいえ(&N)"}, {wxID_CANCEL, "Cancel"}}));
  winplat::SetResourceModule(nullptr);
  FreeLibrary(ja);
  winplat::SetModalUi(previous);
}

TEST(WxFileDialogs, FilterIndexAndTheChosenFiltersExtension) {
  const std::string filter = "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg||";
  // Windows counts filters from 1 and wx from 0, so 2 becomes 1. Both 0 and numbers past the third
  // filter fall back to the first.
  const struct {
    DWORD index;
    int wxIndex;
  } starts[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {4, 0}, {5, 0}};
  for (const auto& c : starts) EXPECT_EQ(winplat::WxFilterIndex(filter, c.index), c.wxIndex) << c.index;
  EXPECT_EQ(winplat::WxFilterIndex("", 1), 0);
  // The index counts from 1 here too, so 2 gives "bmp". The answer is empty when no single
  // extension follows from the filter: an index out of range, several patterns, "*.*", or a
  // pattern without a dot. AppendDefaultExtension adds nothing for an empty extension.
  const struct {
    const char* filter;
    int index;
    const char* ext;
  } exts[] = {{filter.c_str(), 2, "bmp"}, {filter.c_str(), 3, "jpg"},           {filter.c_str(), 4, ""},
              {filter.c_str(), 0, ""},    {"Application|*.exe;*.lnk||", 1, ""}, {"All|*.*||", 1, ""},
              {"Odd|data||", 1, ""}};
  for (const auto& c : exts) EXPECT_EQ(winplat::FilterExtension(c.filter, c.index), c.ext) << c.filter << c.index;
  EXPECT_EQ(winplat::FilterCount(filter), 3u);
  EXPECT_EQ(winplat::FilterCount(""), 0u);
}

namespace {
// What GTK's file chooser tells about a name through one of its filters (GtkFileFilterInfo with
// only the display name).
struct GtkFilterInfo {
  // GTK reads this structure directly, so the order and types of the fields must stay as GTK
  // declares them. The flags in contains tell which of the pointers are filled in.
  int contains;  // GTK_FILE_FILTER_DISPLAY_NAME = 4
  const char* filename;
  const char* uri;
  const char* displayName;
  const char* mimeType;
};
// The same layout as a node of GLib's singly linked list: the data pointer first, then the next
// node.
struct GSListNode {
  void* data;
  GSListNode* next;
};
}  // namespace

// The chooser that a file dialog shows lists names of either case for each pattern, as the
// system's dialogs do: "*.tif" shows X.TIF, in every locale.
TEST(WxFileDialogs, PatternsMatchNamesOfEitherCaseInTheChooser) {
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
  // and null when wx runs on another toolkit.
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!gtk) GTEST_SKIP() << "not the GTK toolkit";
  // The compiler cannot check these casts, so each signature must agree with GTK's. g_slist_free
  // belongs to GLib but is found through this handle, because dlsym also searches the libraries
  // that GTK depends on.
  auto listFilters = reinterpret_cast<GSListNode* (*)(void*)>(dlsym(gtk, "gtk_file_chooser_list_filters"));
  auto filterName = reinterpret_cast<int (*)(void*, const GtkFilterInfo*)>(dlsym(gtk, "gtk_file_filter_filter"));
  auto freeList = reinterpret_cast<void (*)(GSListNode*)>(dlsym(gtk, "g_slist_free"));
  ASSERT_TRUE(listFilters && filterName && freeList);
  const std::string filter = "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPG File (*.jpg)|*.jpg;*.jpeg||";
  testsupport::InUserLocales([&] {
    wxFileDialog dlg(nullptr, "test", "", "", wxString::FromUTF8(winplat::WxWildcardFromFilter(filter)), wxFD_OPEN);
    // GTK makes a new list for the caller, who frees the nodes; the filters in it still belong to
    // the chooser.
    GSListNode* filters = listFilters(dlg.GetHandle());
    std::vector<std::string> shown;
    for (GSListNode* f = filters; f; f = f->next) {
      std::string names;
      // Two names must match nowhere: "e.png", and "tif", which has no dot. "d.JpEg" matches only
      // through the second pattern of its filter.
      for (const char* name : {"a.tif", "X.TIF", "m.Tif", "b.bmp", "B.BMP", "c.JPG", "d.JpEg", "e.png", "tif"}) {
        GtkFilterInfo info{4, nullptr, nullptr, name, nullptr};
        if (filterName(f->data, &info)) names += std::string(names.empty() ? "" : " ") + name;
      }
      shown.push_back(names);
    }
    freeList(filters);
    EXPECT_EQ(shown, (std::vector<std::string>{"a.tif X.TIF m.Tif", "b.bmp B.BMP", "c.JPG d.JpEg"}));
  });
}

// What GTK shows on a button: its text, or "" when it shows a stock item of GTK's (whose text is in
// the locale's language, not the program's).
std::string ShownText(wxWindow* button) {
  // Call this only when GTK is loaded; the test below skips itself otherwise. An empty answer
  // equals none of the expected texts, so a stock button fails the comparison.
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
  auto useStock = reinterpret_cast<int (*)(void*)>(dlsym(gtk, "gtk_button_get_use_stock"));
  auto label = reinterpret_cast<const char* (*)(void*)>(dlsym(gtk, "gtk_button_get_label"));
  if (!useStock || !label || useStock(button->GetHandle())) return "";
  return label(button->GetHandle());
}

// OK and Cancel of a template and the buttons of a message box keep the program's texts in
// every locale: GTK would show its own "İptal" or "キャンセル" in an English program.
TEST_F(WxTemplateDialog, ButtonsKeepTheProgramsTextsInEveryLocale) {
  if (!dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD)) GTEST_SKIP() << "not the GTK toolkit";
  winplat::WxModalUi ui;
  winplat::ModalUi* previous = winplat::SetModalUi(&ui);
  testsupport::InUserLocales([&] {
    AllDlg* d = Open();
    EXPECT_EQ(ShownText(d->GetDlgItem(IDOK)), "OK");
    EXPECT_EQ(ShownText(d->GetDlgItem(IDCANCEL)), "Cancel");
    // Setting the text takes another path through the toolkit than creating the button, and it
    // must not bring GTK's own label back either.
    d->SetDlgItemText(IDCANCEL, "Cancel");
    EXPECT_EQ(ShownText(d->GetDlgItem(IDCANCEL)), "Cancel");
    // The dialog is made anew in each locale, so it is destroyed here and dlg_ cleared before the
    // next Open overwrites the pointer.
    d->Destroy();
    dlg_ = nullptr;

    std::map<int, std::string> shown;
    wxtest::ModalDriver driver(wxtest::OfType<wxGenericMessageDialog>(), [&](wxDialog* box) {
      for (wxWindow* child : box->GetChildren())
        if (auto* b = dynamic_cast<wxButton*>(child)) shown[b->GetId()] = ShownText(b);
      box->EndModal(wxID_NO);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "KMV 2", MB_YESNOCANCEL), IDNO);
    // GTK marks the access key with an underscore where Windows and wx use "&".
    EXPECT_EQ(shown, (std::map<int, std::string>{{wxID_YES, "_Yes"}, {wxID_NO, "_No"}, {wxID_CANCEL, "Cancel"}}));
  });
  winplat::SetModalUi(previous);
}

// Path ellipsis, with a width of one per character: what follows the last separator stays.
TEST(WxPathEllipsis, KeepsTheFileNameOfALongPath) {
  // Counts characters of UTF-8 text by leaving out continuation bytes (binary 10xxxxxx): "写真" is
  // six bytes but two characters.
  const auto chars = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  // The last part keeps its separator, the dots take three, and the start gets what is left: at
  // width 16, "/file.tif" takes 9, the dots 3, and 4 remain for "/hom". If even the last part with
  // the dots is too long, the end of the text is kept: at width 10 the dots and the seven
  // characters "ame.tif".
  const struct {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      {"/a/b/file.tif", 13, "/a/b/file.tif"},
      {"/home/user/folder/file.tif", 16, "/hom.../file.tif"},
      {"/home/user/folder/file.tif", 12, ".../file.tif"},
      {"/x/averyveryverylongname.tif", 10, "...ame.tif"},
      {"C:\\Images\\Scope\\slide.tif", 15, "C:...\\slide.tif"},
      {"abcdefghij", 6, "...hij"},
      {"/写真/フォルダー/画像.tif", 14, "/写真/.../画像.tif"},
      {"/写真/フォルダー/画像.tif", 12, "/写.../画像.tif"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(winplat::PathEllipsis(c.text, c.width, chars), c.shown) << c.text << " " << c.width;
}

TEST(WxFileDialogs, ScriptedAnswersAndRecordedRequests) {
  testsupport::ScriptedModalUi ui;
  winplat::FileDialogRequest req;
  req.filter = "TIFF Files (*.tif)|*.tif||";
  // Each dialog uses up one queued answer, so the second call below finds none and is cancelled.
  ui.QueueFileName("/tmp/a.tif");
  std::string path;
  EXPECT_EQ(winplat::CurrentModalUi().FileDialog(nullptr, req, &path), IDOK);
  EXPECT_EQ(path, "/tmp/a.tif");
  EXPECT_EQ(winplat::CurrentModalUi().FileDialog(nullptr, req, &path), IDCANCEL);  // nothing queued
  // The cancelled request is recorded as well.
  ASSERT_EQ(ui.FileDialogCalls().size(), 2u);
  EXPECT_EQ(ui.FileDialogCalls()[0].request.filter, req.filter);
}

TEST(WxAppProfile, ValuesUnderTheProgramsKey) {
  testsupport::TempDir dir;
  // The registry is kept in a file of the temporary folder, so the test does not touch the user's
  // settings. This must come before the first access to the profile.
  testsupport::ScopedEnv registry("KMV_REGISTRY", dir.File("profile.reg"));
  winplat::AppProfile profile;
  // Before SetRegistryKey, reading gives the default and writing is refused.
  EXPECT_EQ(profile.GetProfileString("Settings", "Image Path", "default"), "default");
  EXPECT_FALSE(profile.WriteProfileInt("Settings", "x", 1));  // no key yet
  profile.SetRegistryKey("Veldmark", "Tintpile");
  EXPECT_EQ(profile.GetProfileInt("Settings", "ImagePreview", 1), 1u);
  ASSERT_TRUE(profile.WriteProfileString("Settings", "Image Path", "/data/images/"));
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "ImagePreview", 0));
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "PreviewOptions", 300));
  // A second object with the same key reads the values back, which shows that they were stored and
  // not just remembered by the first.
  winplat::AppProfile again;
  again.SetRegistryKey("Veldmark", "Tintpile");
  EXPECT_EQ(again.GetProfileString("Settings", "Image Path"), "/data/images/");
  EXPECT_EQ(again.GetProfileInt("Settings", "ImagePreview", 1), 0u);
  EXPECT_EQ(again.GetProfileInt("Settings", "PreviewOptions", 1), 300u);
  // A value of the other type reads as the default.
  EXPECT_EQ(again.GetProfileInt("Settings", "Image Path", 5), 5u);
  EXPECT_EQ(again.GetProfileString("Settings", "ImagePreview", "d"), "d");
  // Looks past AppProfile at the key itself, since the path under Software must be exactly this.
  // The handle stays null if opening fails, so it is closed only when there is one.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Veldmark\\Tintpile\\Settings", 0, KEY_READ, &k), 0);
  if (k) RegCloseKey(k);
}

}  // namespace
