// The message-box seam: default answers, the fallback without a user interface, the scripted UI,
// AfxMessageBox captions and texts by id.
#include <gtest/gtest.h>

#include "program_ids.h"
#include "testsupport/scripted_ui.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// Follows a message box from the call to its answer. MessageBoxA and AfxMessageBox hand the call
// to the installed ModalUi; the scripted one records it and gives queued answers, and with none
// installed the text goes to stderr and the default button answers. AfxMessageBox adds the
// program's title and can take its text from the resource module by id. The installed UI, the
// title and the resource module are shared by the whole process, so tests put back the UI and the
// resource module they change.
TEST(MsgBox, DefaultAnswerPerTypeAndDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  } const cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // beyond the buttons: the first
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, IDCANCEL},
      {MB_YESNO | MB_ICONWARNING | MB_TASKMODAL, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {0xE, IDOK},  // an unknown type has one OK button
  };
  for (const auto& c : cases) EXPECT_EQ(winplat::DefaultMessageBoxAnswer(c.type), c.answer) << std::hex << c.type;
}

// Takes the installed UI away for the test.
class NoModalUi : public ::testing::Test {
 protected:
  // Keeps the UI that was installed, so TearDown can put it back for the tests that follow.
  void SetUp() override { saved_ = winplat::SetModalUi(nullptr); }
  void TearDown() override { winplat::SetModalUi(saved_); }
  winplat::ModalUi* saved_ = nullptr;
};

TEST_F(NoModalUi, QuestionGoesToStderrAndGetsTheDefaultAnswer) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Overwrite the file?", "Save", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Retry?", "Camera", MB_RETRYCANCEL), IDRETRY);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Save: Overwrite the file?"), std::string::npos) << err;
  EXPECT_NE(err.find("Camera: Retry?"), std::string::npos) << err;
}

TEST_F(NoModalUi, SetModalUiReturnsThePreviousOne) {
  testsupport::ScriptedModalUi* first = nullptr;
  {
    // Installs itself when constructed and puts back the previous one when destroyed, so nested
    // objects work as a stack.
    testsupport::ScriptedModalUi ui;
    first = &ui;
    EXPECT_EQ(&winplat::CurrentModalUi(), first);
    testsupport::ScriptedModalUi inner;
    EXPECT_EQ(&winplat::CurrentModalUi(), &inner);
  }
  // Both uninstalled again: the fallback answers.
  EXPECT_NE(&winplat::CurrentModalUi(), first);
  // Null shows that the two destructors restored the empty state that SetUp had made.
  EXPECT_EQ(winplat::SetModalUi(nullptr), nullptr);
}

TEST(MsgBox, ScriptedUiRecordsAndAnswers) {
  testsupport::ScriptedModalUi ui;
  ui.QueueAnswer(IDCANCEL);
  // An invented window value: it is only passed through to the record and compared there.
  HWND owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(MessageBoxA(owner, "Text", "Caption", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);  // queue empty: default
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].owner, owner);
  EXPECT_EQ(ui.Calls()[0].text, "Text");
  EXPECT_EQ(ui.Calls()[0].caption, "Caption");
  EXPECT_EQ(ui.Calls()[0].type, MB_OKCANCEL | MB_ICONERROR);
  // Null text and a null caption reach the UI as real strings, so it need not deal with null.
  EXPECT_EQ(ui.Calls()[1].text, "");
  EXPECT_EQ(ui.Calls()[1].caption, "Error");  // as Windows captions a box without one
}

TEST(MsgBox, AfxMessageBoxIsCaptionedWithTheAppTitle) {
  testsupport::ScriptedModalUi ui;
  // Until the program names itself, its title is its file name.
  EXPECT_EQ(winplat::AppTitle(), "test_msgbox");
  winplat::SetAppTitle("Veldmark KMV 2");
  EXPECT_EQ(AfxMessageBox("Camera not found", MB_OK | MB_ICONSTOP | MB_TASKMODAL), IDOK);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].caption, "Veldmark KMV 2");
  EXPECT_EQ(ui.Calls()[0].text, "Camera not found");
  EXPECT_EQ(ui.Calls()[0].type, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  EXPECT_EQ(ui.Calls()[0].owner, nullptr);
}

TEST(MsgBox, AfxMessageBoxByIdLoadsFromTheResourceModule) {
  testsupport::ScriptedModalUi ui;
  ui.QueueAnswer(IDNO);
  winplat::SetAppTitle("Title");
  // The cast selects the overload that takes a string id. With no resource module set, the text
  // comes from the program.
  EXPECT_EQ(AfxMessageBox(static_cast<UINT>(IDS_HELLO), MB_YESNO), IDNO);
  HMODULE ja = LoadLibraryA("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  // Without a type argument the box is a plain MB_OK one, as the record shows.
  AfxMessageBox(static_cast<UINT>(IDS_HELLO));
  AfxMessageBox(static_cast<UINT>(IDS_ONLY_PROGRAM));  // falls back to the program's text
  // Reset before the library is freed, so that no later lookup goes to a module that has been
  // unloaded.
  winplat::SetResourceModule(nullptr);
  FreeLibrary(ja);
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].text, "Hello");
  EXPECT_EQ(ui.Calls()[0].caption, "Title");
  EXPECT_EQ(ui.Calls()[0].type, MB_YESNO);
  EXPECT_EQ(ui.Calls()[1].text, "こんにちは");
  EXPECT_EQ(ui.Calls()[1].type, MB_OK);
  EXPECT_EQ(ui.Calls()[2].text, "Only in the program");
}

}  // namespace
