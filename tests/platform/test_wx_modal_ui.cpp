// The wxWidgets message box behind the seam, under Xvfb: a timer looks at the open box and
// presses one of its buttons; the box answers with that button's IDxxx.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it builds on

#include <map>
#include <string>
#include <vector>

#include "testsupport/locale.h"
#include "winplat/msgbox.h"
#include "winplat_wx/modal_ui.h"

namespace {

struct SeenBox {
  bool found = false;
  std::string title, message;
  long style = 0;
  std::map<int, std::string> buttons;  // id -> label without mnemonics
  int defaultId = wxID_NONE;
  wxRect rect;                  // the box on the screen
  std::vector<int> textWidths;  // the widths of its text lines
  std::vector<wxRect> texts;    // its text lines on the screen, then in its client area
  wxSize client;
};

void CollectTexts(wxWindow* w, SeenBox* seen) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* t = dynamic_cast<wxStaticText*>(child)) {
      seen->textWidths.push_back(t->GetSize().GetWidth());
      seen->texts.push_back(t->GetScreenRect());
    }
    CollectTexts(child, seen);
  }
}

void CollectButtons(wxWindow* w, std::map<int, std::string>* out) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(child))
      (*out)[b->GetId()] = wxStripMenuCodes(b->GetLabel()).ToStdString(wxConvUTF8);
    CollectButtons(child, out);
  }
}

// Waits for the modal message box, records what it shows and clicks the chosen button.
class Presser : public wxTimer {
 public:
  Presser(int button, SeenBox* seen) : button_(button), seen_(seen) { Start(20); }

  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
      if (!box || !box->IsModal() || !box->IsShown()) continue;
      Stop();
      seen_->found = true;
      seen_->title = box->GetTitle().ToStdString(wxConvUTF8);
      seen_->message = box->GetMessage().ToStdString(wxConvUTF8);
      seen_->style = box->GetMessageDialogStyle();
      CollectButtons(box, &seen_->buttons);
      seen_->rect = box->GetScreenRect();
      CollectTexts(box, seen_);
      for (wxRect& line : seen_->texts) line.SetPosition(box->ScreenToClient(line.GetPosition()));
      seen_->client = box->GetClientSize();
      wxWindow* def = box->GetDefaultItem();
      seen_->defaultId = def ? def->GetId() : wxID_NONE;
      auto* b = dynamic_cast<wxButton*>(box->FindWindow(button_));
      if (!b) {
        box->EndModal(wxID_CANCEL);
        return;
      }
      wxCommandEvent click(wxEVT_BUTTON, button_);
      click.SetEventObject(b);
      b->ProcessWindowEvent(click);
      return;
    }
    // Never a hung test: after 10 s any modal dialog is ended.
    if (++ticks_ > 500) {
      Stop();
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
  }

 private:
  int button_;
  SeenBox* seen_;
  int ticks_ = 0;
};

class WxModalUiTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = winplat::SetModalUi(&ui_); }
  void TearDown() override { winplat::SetModalUi(previous_); }

  int Ask(UINT type, int press, SeenBox* seen, const char* text = "Question", const char* caption = "Caption") {
    Presser presser(press, seen);
    return MessageBoxA(nullptr, text, caption, type);
  }

  winplat::WxModalUi ui_;
  winplat::ModalUi* previous_ = nullptr;
};

struct BoxCase {
  const char* name;
  UINT type;
  int press;  // wx button id
  int answer;
  std::map<int, std::string> buttons;
  int defaultId;
  long icon;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class WxMessageBoxes : public WxModalUiTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WxMessageBoxes, ButtonsDefaultIconAndAnswer) {
  const BoxCase& c = GetParam();
  SeenBox seen;
  EXPECT_EQ(Ask(c.type, c.press, &seen), c.answer);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.buttons, c.buttons);
  EXPECT_EQ(seen.defaultId, c.defaultId);
  EXPECT_EQ(seen.style & wxICON_MASK, c.icon);
}

const BoxCase kBoxes[] = {
    {"Ok", MB_OK | MB_ICONINFORMATION, wxID_OK, IDOK, {{wxID_OK, "OK"}}, wxID_OK, wxICON_INFORMATION},
    {"OkCancelDefault2",
     MB_OKCANCEL | MB_DEFBUTTON2,
     wxID_CANCEL,
     IDCANCEL,
     {{wxID_OK, "OK"}, {wxID_CANCEL, "Cancel"}},
     wxID_CANCEL,
     0},
    {"OkCancelOk",
     MB_OKCANCEL | MB_ICONWARNING,
     wxID_OK,
     IDOK,
     {{wxID_OK, "OK"}, {wxID_CANCEL, "Cancel"}},
     wxID_OK,
     wxICON_WARNING},
    {"YesNo",
     MB_YESNO | MB_ICONQUESTION,
     wxID_NO,
     IDNO,
     {{wxID_YES, "Yes"}, {wxID_NO, "No"}},
     wxID_YES,
     wxICON_QUESTION},
    {"YesNoDefault2", MB_YESNO | MB_DEFBUTTON2, wxID_YES, IDYES, {{wxID_YES, "Yes"}, {wxID_NO, "No"}}, wxID_NO, 0},
    {"YesNoCancelDefault3",
     MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONERROR,
     wxID_CANCEL,
     IDCANCEL,
     {{wxID_YES, "Yes"}, {wxID_NO, "No"}, {wxID_CANCEL, "Cancel"}},
     wxID_CANCEL,
     wxICON_ERROR},
    {"YesNoCancelNo",
     MB_YESNOCANCEL,
     wxID_NO,
     IDNO,
     {{wxID_YES, "Yes"}, {wxID_NO, "No"}, {wxID_CANCEL, "Cancel"}},
     wxID_YES,
     0},
    {"AbortRetryIgnoreAbort",
     MB_ABORTRETRYIGNORE | MB_ICONSTOP,
     wxID_YES,
     IDABORT,
     {{wxID_YES, "Abort"}, {wxID_NO, "Retry"}, {wxID_CANCEL, "Ignore"}},
     wxID_YES,
     wxICON_ERROR},
    {"AbortRetryIgnoreRetry",
     MB_ABORTRETRYIGNORE | MB_DEFBUTTON2,
     wxID_NO,
     IDRETRY,
     {{wxID_YES, "Abort"}, {wxID_NO, "Retry"}, {wxID_CANCEL, "Ignore"}},
     wxID_NO,
     0},
    {"AbortRetryIgnoreIgnore",
     MB_ABORTRETRYIGNORE,
     wxID_CANCEL,
     IDIGNORE,
     {{wxID_YES, "Abort"}, {wxID_NO, "Retry"}, {wxID_CANCEL, "Ignore"}},
     wxID_YES,
     0},
    {"RetryCancel", MB_RETRYCANCEL, wxID_OK, IDRETRY, {{wxID_OK, "Retry"}, {wxID_CANCEL, "Cancel"}}, wxID_OK, 0},
};

INSTANTIATE_TEST_SUITE_P(Types, WxMessageBoxes, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WxModalUiTest, TextAndCaptionInUtf8) {
  SeenBox seen;
  EXPECT_EQ(Ask(MB_OK, wxID_OK, &seen, "カメラが見つかりません。", "Veldmark KMV 2"), IDOK);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.message, "カメラが見つかりません。");
  EXPECT_EQ(seen.title, "Veldmark KMV 2");
}

// Lines wider than the box may be are wrapped at their last blank that fits; a word wider than a
// line where it no longer fits. Widths here: 10 per character.
TEST(WrapMessageText, WrapsAtBlanksAndBreaksLongWords) {
  const auto width = [](const wxString& s) { return static_cast<int>(s.length()) * 10; };
  const struct {
    const char *text, *wrapped;
  } cases[] = {
      {"short line", "short line"},
      {"one two three four", "one two\nthree four"},
      {"one two three four\n\nfive six seven", "one two\nthree four\n\nfive six\nseven"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghij\nklmnopqrst\nuvwxyz"},
      {"ab abcdefghijklmnop", "ab\nabcdefghij\nklmnop"},
      {"exactly10!", "exactly10!"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(winplat::WrapMessageText(c.text, 100, width).ToStdString(), c.wrapped);
  }
}

// A long text (the downloaders' "no camera" message) gives a box no wider than 5/8 of the screen,
// every line of it inside the box, as on the original platform; short texts stay one line.
TEST_F(WxModalUiTest, LongTextsWrapToFiveEighthsOfTheScreen) {
  const std::string text =
      "A SCSI card was found, but no Veldmark KMV 2.\n\nThe camera may have been powered off when you turned on your "
      "computer.  Please make sure that the camera is connected and powered on.  If this is the first time you "
      "have run the camera software you may want to:\n\n1. Connect the camera to the computer with the provided "
      "SCSI cable\n2. Power on the camera\n3. Re-start your computer.";
  const wxRect screen = wxDisplay(0u).GetGeometry();
  for (UINT icon : {0u, static_cast<UINT>(MB_ICONWARNING)}) {
    SCOPED_TRACE(icon);
    SeenBox seen;
    EXPECT_EQ(Ask(MB_OK | icon, wxID_OK, &seen, text.c_str(), "KMV 2 Firmware Downloader V1.0"), IDOK);
    ASSERT_TRUE(seen.found);
    EXPECT_LE(seen.rect.width, screen.width * 5 / 8);
    EXPECT_GE(seen.rect.width, screen.width / 2);  // the width is used, not a narrow column
    EXPECT_TRUE(screen.Contains(seen.rect));
    ASSERT_FALSE(seen.textWidths.empty());
    for (int w : seen.textWidths) EXPECT_LE(w, seen.rect.width);
    EXPECT_NE(seen.message.find("computer.  Please"), std::string::npos);  // a line end only where it wraps
    EXPECT_GT(std::count(seen.message.begin(), seen.message.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
  }
  SeenBox seen;
  EXPECT_EQ(Ask(MB_OK, wxID_OK, &seen, "Download Progress"), IDOK);
  EXPECT_EQ(seen.message, "Download Progress");
}

// The text keeps a margin from every edge of the box, the right one included, short or wrapped.
TEST_F(WxModalUiTest, TheTextKeepsRoomToTheEdgesOfTheBox) {
  const std::string wrapped(40, 'w');
  for (const std::string& text :
       {std::string("A custom color temperature can not be determined.\nPlease use the Tools menu and calibrate your "
                    "color temperature."),
        wrapped + " " + wrapped + " " + wrapped + " " + wrapped + " " + wrapped}) {
    SCOPED_TRACE(text);
    SeenBox seen;
    EXPECT_EQ(Ask(MB_OK, wxID_OK, &seen, text.c_str()), IDOK);
    ASSERT_TRUE(seen.found);
    ASSERT_FALSE(seen.texts.empty());
    for (const wxRect& line : seen.texts) {
      EXPECT_GE(line.x, 20);
      EXPECT_GE(line.y, 20);
      EXPECT_GE(seen.client.x - line.GetRight() - 1, 20) << "line " << line.x << "+" << line.width;
    }
  }
}

// Waits for the modal message box and types a key into it, without modifiers.
class Typist : public wxTimer {
 public:
  explicit Typist(int key) : key_(key) { Start(20); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
      if (!box || !box->IsModal() || !box->IsShown()) continue;
      Stop();
      wxKeyEvent key(wxEVT_CHAR_HOOK);
      key.m_keyCode = key_;
      key.SetEventObject(box);
      box->ProcessWindowEvent(key);
      if (box->IsModal()) {  // the key did nothing
        keyDidNothing_ = true;
        box->EndModal(wxID_CANCEL);
      }
      return;
    }
    if (++ticks_ > 500) Stop();
  }

  bool KeyDidNothing() const { return keyDidNothing_; }

 private:
  int key_;
  int ticks_ = 0;
  bool keyDidNothing_ = false;
};

// A button's underlined letter answers without Alt, as in the system's boxes: N is No, R Retry;
// in every locale (in a Turkish session the i key still answers "&Ignore").
TEST_F(WxModalUiTest, AButtonsLetterAnswersWithoutAlt) {
  const struct {
    UINT type;
    int key, answer;  // 0: no button answers (the key does nothing)
  } cases[] = {{MB_YESNO, 'N', IDNO},
               {MB_YESNO, 'y', IDYES},
               {MB_YESNOCANCEL, 'N', IDNO},
               {MB_RETRYCANCEL, 'R', IDRETRY},
               {MB_ABORTRETRYIGNORE, 'I', IDIGNORE},
               {MB_ABORTRETRYIGNORE, 'i', IDIGNORE},
               {MB_YESNOCANCEL, 'X', 0},
               {MB_YESNOCANCEL, '1', 0}};
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
      Typist typist(c.key);
      const int answer = MessageBoxA(nullptr, "Question", "Caption", c.type);
      EXPECT_EQ(typist.KeyDidNothing(), c.answer == 0);
      if (c.answer) {
        EXPECT_EQ(answer, c.answer);
      }
    }
  });
}

TEST_F(WxModalUiTest, AfxMessageBoxGoesThroughTheInstalledUi) {
  SeenBox seen;
  winplat::SetAppTitle("Tintpile");
  Presser presser(wxID_NO, &seen);
  EXPECT_EQ(AfxMessageBox("Build the composite?", MB_YESNO), IDNO);
  EXPECT_EQ(seen.title, "Tintpile");
  EXPECT_EQ(seen.message, "Build the composite?");
}

}  // namespace

// A failed wxWidgets check fails the test instead of opening a dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wxWidgets assertion at " << file.ToStdString() << ":" << line << " in " << func.ToStdString()
                << ": " << cond.ToStdString() << " " << msg.ToStdString();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "test_wx_modal_ui: cannot start wxWidgets (no display?)\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
