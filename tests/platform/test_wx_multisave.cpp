// The multiple-file save dialog behind the modal seam: the wx dialog under Xvfb and the scripted
// answers, with the caller's checks of the base name.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_wx_support.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_dir.h"
#include "layer_ids.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/template_frame.h"

namespace {

// Exercises the multiple-file save dialog in two ways: as a real wx window worked by a driver, and
// as queued answers that go through the same caller callbacks. Request builds the shared input,
// and its callbacks log into a vector owned by each test, captured by pointer, so that vector must
// outlive the request. In the wx tests the ModalDriver has to exist before MultiFileSaveDialog is
// called, because that call blocks until the driver's second lambda presses OK or ends the dialog.
// The outcome is then read from the return code and the result struct.
const char kFilter[] = "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg||";

// A caller that keeps at most 16 characters and no '/', telling the user once per change.
winplat::MultiFileSaveRequest Request(const std::string& folder, std::vector<std::string>* told) {
  winplat::MultiFileSaveRequest r;
  r.title = "Multiple File Save";
  r.folder = folder;
  r.filter = kFilter;
  // Counted from one: 2 is the BMP entry, which the wxChoice reports as selection 1.
  r.filterIndex = 2;
  r.baseName = "img";
  // Returns the text the field is to hold. Slashes go before the length is measured, so 17
  // characters with one slash among them fit without a message.
  r.onBaseNameChange = [told](const std::string& text) {
    std::string kept;
    for (char c : text)
      if (c != '/') kept += c;
    if (kept.size() > 16) {
      told->push_back("at most 16");
      kept.resize(16);
    }
    return kept;
  };
  // Has the last word when OK is pressed: false refuses the name, and a change made through the
  // pointer ends up in the result, as "shot.2024" becomes "shot_2024".
  r.onOK = [told](std::string* base) {
    if (*base == "bad") {
      told->push_back("refused");
      return false;
    }
    for (char& c : *base)
      if (c == '.') c = '_';
    return true;
  };
  return r;
}

// Null both when no descendant has the id and when the control is of another type, so callers
// assert before using a control they depend on.
template <class T>
T* Control(wxWindow* dialog, int id) {
  return dynamic_cast<T*>(dialog->FindWindow(id));
}

TEST(WxMultiFileSave, TheDialogTakesAFolderATypeAndABaseName) {
  testsupport::TempDir dir;
  std::vector<std::string> told;
  winplat::WxModalUi ui;
  winplat::MultiFileSaveResult result;
  wxtest::ModalDriver driver([](wxDialog* d) { return d->GetTitle() == "Multiple File Save"; },
                             [&](wxDialog* d) {
                               auto* base = Control<wxTextCtrl>(d, winplat::kMultiSaveBaseNameId);
                               auto* ok = d->FindWindow(wxID_OK);
                               // A failed ASSERT here leaves only the lambda, not the test around
                               // it.
                               ASSERT_TRUE(base && ok);
                               EXPECT_EQ(base->GetValue(), "img");
                               EXPECT_EQ(Control<wxChoice>(d, winplat::kMultiSaveTypeId)->GetSelection(), 1);  // BMP
                               // SetValue sends a text event as typing does, so the caller's
                               // change callback runs; ChangeValue would bypass it.
                               base->SetValue("");
                               EXPECT_FALSE(ok->IsEnabled());                 // no base name, no OK
                               base->SetValue("a/very/long/name.of.images");  // a paste: '/' dropped, cut to 16 once
                               EXPECT_EQ(base->GetValue(), "averylongname.of");
                               // Exactly one message: putting the shortened text back into the
                               // field must not report a second time.
                               EXPECT_EQ(told, std::vector<std::string>{"at most 16"});
                               EXPECT_TRUE(ok->IsEnabled());
                               // Counted from zero, so 2 is the third filter, expected below as
                               // filterIndex 3 and extension "jpg". SetSelection sends no event.
                               Control<wxChoice>(d, winplat::kMultiSaveTypeId)->SetSelection(2);
                               // The trailing slash is deliberate: the result is expected to name
                               // the folder without it.
                               Control<wxDirPickerCtrl>(d, winplat::kMultiSaveFolderId)->SetPath(dir.path() + "/");
                               wxtest::SaveScreenshot(d, "layer_multi_file_save");
                               wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
                               press.SetEventObject(ok);
                               // Handled synchronously, so the dialog's OK handling has run when
                               // this returns.
                               ok->ProcessWindowEvent(press);
                             });
  ASSERT_EQ(ui.MultiFileSaveDialog(nullptr, Request("/tmp", &told), &result), IDOK);
  EXPECT_EQ(result.folder, dir.path());
  EXPECT_EQ(result.filterIndex, 3u);
  EXPECT_EQ(result.extension, "jpg");
  // The dot was still in the field while editing; only the OK callback turns it into an
  // underscore.
  EXPECT_EQ(result.baseName, "averylongname_of");
}

// A folder of more than 32 characters (a settings folder in the documents folder) shows in the
// field as it is, and OK without a change gives it back.
TEST(WxMultiFileSave, ALongFolderShowsInTheField) {
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/Documents/Veldmark KMV 2";
  // The appended part is 25 characters, so the temporary path must bring at least 16; otherwise
  // the test stops here instead of passing with a folder too short to matter.
  ASSERT_GT(folder.size(), 40u);
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::vector<std::string> told;
  winplat::WxModalUi ui;
  winplat::MultiFileSaveResult result;
  std::string shown;
  wxtest::ModalDriver driver([](wxDialog* d) { return d->GetTitle() == "Multiple File Save"; },
                             [&](wxDialog* d) {
                               auto* picker = Control<wxDirPickerCtrl>(d, winplat::kMultiSaveFolderId);
                               // A wxDirPickerCtrl has a text control only if it was created with
                               // that style, hence the second check.
                               ASSERT_TRUE(picker && picker->GetTextCtrl());
                               shown = picker->GetTextCtrl()->GetValue().utf8_string();
                               wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
                               press.SetEventObject(d->FindWindow(wxID_OK));
                               d->FindWindow(wxID_OK)->ProcessWindowEvent(press);
                             });
  ASSERT_EQ(ui.MultiFileSaveDialog(nullptr, Request(folder, &told), &result), IDOK);
  // Compared after the dialog has closed, from the copy taken while it was open.
  EXPECT_EQ(shown, folder);
  EXPECT_EQ(result.folder, folder);
}

TEST(WxMultiFileSave, ABaseNamePartFromTheProgramsTemplate) {
  std::vector<std::string> told;
  winplat::WxModalUi ui;
  winplat::MultiFileSaveResult result;
  // A copy that is not const, since the test switches the template between its two dialogs.
  winplat::MultiFileSaveRequest request = Request("/tmp", &told);
  request.baseNameTemplate = IDD_BASE_NAME_PART;
  wxtest::ModalDriver driver([](wxDialog* d) { return d->GetTitle() == "Multiple File Save"; },
                             [&](wxDialog* d) {
                               auto* base = Control<wxTextCtrl>(d, winplat::kMultiSaveBaseNameId);
                               ASSERT_TRUE(base);
                               // The field is the template's edit, labelled by the template.
                               auto* part = dynamic_cast<winplat::TemplatePanel*>(base->GetParent());
                               // Null if the field sat directly on the dialog, which is what the
                               // second half of this test expects instead.
                               ASSERT_TRUE(part);
                               EXPECT_EQ(part->TemplateId(), static_cast<UINT>(IDD_BASE_NAME_PART));
                               EXPECT_FALSE(part->GetDlgItem(IDC_BASE_NAME_HIDDEN)->IsShown());
                               EXPECT_GT(base->GetSize().x, 100);
                               EXPECT_EQ(base->GetValue(), "img");
                               base->SetValue("stem.x");
                               wxtest::SaveScreenshot(d, "layer_multi_file_save_template");
                               wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
                               press.SetEventObject(d->FindWindow(wxID_OK));
                               d->FindWindow(wxID_OK)->ProcessWindowEvent(press);
                             });
  ASSERT_EQ(ui.MultiFileSaveDialog(nullptr, request, &result), IDOK);
  EXPECT_EQ(result.baseName, "stem_x");
  // A template that is not there: the dialog's own field.
  request.baseNameTemplate = 4999;
  wxtest::ModalDriver own([](wxDialog* d) { return d->GetTitle() == "Multiple File Save"; },
                          [&](wxDialog* d) {
                            auto* base = Control<wxTextCtrl>(d, winplat::kMultiSaveBaseNameId);
                            ASSERT_TRUE(base);
                            // The dialog itself as parent shows that no template panel was put in
                            // between.
                            EXPECT_EQ(base->GetParent(), d);
                            d->EndModal(wxID_CANCEL);
                          });
  EXPECT_EQ(ui.MultiFileSaveDialog(nullptr, request, &result), IDCANCEL);
}

TEST(WxMultiFileSave, ScriptedAnswersGoThroughTheCallersChecks) {
  // No SetModalUi call follows, yet CurrentModalUi below reaches this object: constructing it is
  // what installs it.
  testsupport::ScriptedModalUi ui;
  std::vector<std::string> told;
  const winplat::MultiFileSaveRequest request = Request("/tmp", &told);
  // Answers are used up in the order queued, one per dialog call. The first passes the callbacks
  // as "shot_2024" with filter 1, "tif".
  ui.QueueMultiFileSave({"/data/out", 1, "shot.2024"});
  ui.QueueMultiFileSave({"/data/out", 9, "x"});    // an unknown type: the first
  ui.QueueMultiFileSave({"/data/out", 1, "bad"});  // refused at OK: the user cancels
  ui.QueueMultiFileSave({"/data/out", 1, ""});     // OK never enabled
  winplat::MultiFileSaveResult result;
  ASSERT_EQ(winplat::CurrentModalUi().MultiFileSaveDialog(nullptr, request, &result), IDOK);
  EXPECT_EQ(result.baseName, "shot_2024");
  EXPECT_EQ(result.extension, "tif");
  ASSERT_EQ(winplat::CurrentModalUi().MultiFileSaveDialog(nullptr, request, &result), IDOK);
  EXPECT_EQ(result.filterIndex, 1u);
  EXPECT_EQ(winplat::CurrentModalUi().MultiFileSaveDialog(nullptr, request, &result), IDCANCEL);
  // The accepted names logged nothing, so the refusal is the sole entry.
  EXPECT_EQ(told, std::vector<std::string>{"refused"});
  EXPECT_EQ(winplat::CurrentModalUi().MultiFileSaveDialog(nullptr, request, &result), IDCANCEL);
  EXPECT_EQ(winplat::CurrentModalUi().MultiFileSaveDialog(nullptr, request, &result), IDCANCEL);  // none queued
  // The call that found the queue empty counts too: four answers, five calls.
  EXPECT_EQ(ui.MultiFileSaveCalls().size(), 5u);
}

}  // namespace
