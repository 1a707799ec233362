// The camera application's help under Xvfb: every help context the application asks for
// (kmv2/help_contexts.h, the table its windows set their contexts from) opens its topic, in English
// and with the Japanese resource library in Japanese; both carry the same topics. F1 and Help
// Contents in the main window and in the Enhance window, pressed as the user presses them.
#include <wx/button.h>
#include <wx/uiaction.h>

#include <optional>
#include <set>

#include "kmv2/enhance_dlg.h"
#include "kmv2/help_contexts.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat/framework_ids.h"
#include "winplat/module.h"

namespace {

using Info = winplat::HelpWindowInfo;

struct Language {
  const char* name;
  const char* lang;
  bool library;  // the Japanese resource library is the resource module
};
const Language kLanguages[] = {{"English", "en_US.UTF-8", false}, {"Japanese", "ja_JP.UTF-8", true}};

class Help : public kmv2test::Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    winplat::SetHelpWindowsEnabled(true);
    winplat::ClearHelpCalls();
    app_.SetDefaultHelpFile();
  }
  void TearDown() override {
    WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
    if (app_.enhanceDlg) app_.enhanceDlg->DestroyWindow();
    Kmv2WindowTest::TearDown();
    UseLanguage(nullptr);
  }
  // The resource module of the language: the program's own, or the Japanese library found as the
  // program finds it for a Japanese user.
  void UseLanguage(const Language* language) {
    winplat::SetResourceModule(nullptr);
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
    lang_.reset();
    if (!language) return;
    lang_.emplace("LANG", language->lang);
    if (!language->library) return;
    library_ = LoadLibraryA(app_.resourceLibraryName.c_str());
    ASSERT_NE(library_, nullptr);
    winplat::SetResourceModule(library_);
  }
  // A key pressed in the window that has the keyboard, once the window has it.
  static void Press(wxWindow* window, int key) {
    window->Raise();
    window->SetFocus();
    wxtest::WaitFor([window] { return wxGetTopLevelParent(wxWindow::FindFocus()) == window; });
    ASSERT_EQ(wxGetTopLevelParent(wxWindow::FindFocus()), window);
    wxUIActionSimulator().Char(key);
    HelpInFront();
  }
  // Until the help window is on the screen with the keyboard.
  static void HelpInFront() {
    wxtest::WaitFor([] { return Info::IsOpen() && wxGetTopLevelParent(wxWindow::FindFocus()) == Info::Window(); });
  }
  // The help closed with Escape, as the user closes it.
  static void CloseHelp() {
    wxUIActionSimulator().Char(WXK_ESCAPE);
    wxtest::WaitFor([] { return !Info::IsOpen(); });
    ASSERT_FALSE(Info::IsOpen());
  }
  // F1 in the window opens its topic; Help Contents from its menu opens the contents, and its
  // context is in force again. The help is left open on the contents.
  void F1AndHelpContents(winplat::TemplateFrame* window, int context, const std::string& shot) {
    Press(window, WXK_F1);
    EXPECT_EQ(Info::Topic(), static_cast<DWORD>(context));
    wxtest::SaveScreenshot(Info::Window(), shot + "_f1");
    CloseHelp();
    window->SendCommand(ID_HELP_CONTENTS);
    HelpInFront();
    ASSERT_TRUE(Info::IsOpen());
    EXPECT_EQ(Info::Topic(), 0u);
    EXPECT_EQ(Info::Note(), "");
    EXPECT_EQ(app_.helpContext, context);
    wxtest::SaveScreenshot(Info::Window(), shot + "_contents");
  }
  static std::string Shot(const Language& language, const std::string& what) {
    return std::string("help_") + what + (language.library ? "_ja" : "");
  }

  HMODULE library_ = nullptr;
  std::optional<testsupport::ScopedEnv> lang_;
};

// Every context of the table has its topic in both languages; the two helps carry the same topics
// in the same order, each translated, with no mark of the help text left in what is shown.
TEST_F(Help, EveryContextOpensItsTopicInEnglishAndInJapanese) {
  std::vector<DWORD> topics[2];
  std::vector<std::string> texts[2];
  for (size_t l = 0; l < 2; ++l) {
    const Language& language = kLanguages[l];
    SCOPED_TRACE(language.name);
    UseLanguage(&language);
    topics[l] = winplat::HelpTopics(app_.helpFile);
    for (DWORD topic : topics[l]) texts[l].push_back(winplat::HelpTopicText(app_.helpFile, topic));
    for (int context : kHelpContexts) {
      SCOPED_TRACE(context);
      ASSERT_TRUE(WinHelpA(nullptr, app_.helpFile.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(context)));
      ASSERT_TRUE(Info::IsOpen());
      EXPECT_EQ(Info::Topic(), static_cast<DWORD>(context));
      EXPECT_EQ(Info::Note(), "");
      EXPECT_FALSE(Info::Title().empty());
      EXPECT_GT(Info::Text().size(), 200u);
    }
    // Labels as the windows show them: "Capture & Save", never "Capture && S&ave" or "(&P)".
    for (const std::string& text : texts[l]) {
      EXPECT_EQ(text.find("**"), std::string::npos) << text;
      for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == ' ' && at + 1 < text.size() && text[at + 1] == ' ')
            << "a mnemonic mark in: " << text.substr(at > 20 ? at - 20 : 0, 40);
    }
    // The window's own buttons speak the language of the help.
    WinHelpA(nullptr, app_.helpFile.c_str(), HELP_FINDER, 0);
    EXPECT_NE(
        wxWindow::FindWindowByLabel(wxString::FromUTF8(winplat::PlatformText(KMV_IDS_HELP_CLOSE)), Info::Window()),
        nullptr);
    EXPECT_EQ(winplat::PlatformText(KMV_IDS_HELP_CLOSE), language.library ? "閉じる" : "Close");
    WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
  }
  EXPECT_EQ(topics[0], topics[1]);
  ASSERT_EQ(texts[0].size(), texts[1].size());
  for (size_t i = 0; i < texts[0].size(); ++i) EXPECT_NE(texts[0][i], texts[1][i]) << topics[0][i];
  // Every context is a topic; the contents begin with the application's own.
  const std::set<DWORD> inHelp(topics[0].begin(), topics[0].end());
  for (int context : kHelpContexts) EXPECT_TRUE(inHelp.count(static_cast<DWORD>(context))) << context;
  ASSERT_FALSE(topics[0].empty());
  EXPECT_EQ(topics[0][0], static_cast<DWORD>(kContentsHelpContext));
}

// F1 in the main window and in the Enhance window opens the window's own topic; Help Contents in
// either opens the contents, and the window's context is in force again afterwards.
TEST_F(Help, F1AndHelpContentsInTheMainAndTheEnhanceWindow) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.name);
    UseLanguage(&language);
    Cameras("KMV 2K");
    Start();
    S().Resolution = 2;
    S().ShutterSpeedIdx = 3;
    S().ActiveViewfinder = 0;
    OpenMain();
    main_->Show();

    F1AndHelpContents(main_, kMainWindowHelpContext, Shot(language, "main"));
    CloseHelp();
    Panel()->SendCommand(IDC_CAPTURE_ENHANCE);
    CEnhanceDlg* enhance = app_.enhanceDlg;
    ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
    F1AndHelpContents(enhance, kEnhanceHelpContext, Shot(language, "enhance"));
    // A topic opened from the contents with Enter: the first, the application's.
    wxUIActionSimulator().Char(WXK_RETURN);
    wxtest::WaitFor([] { return Info::Topic() != 0; });
    EXPECT_EQ(Info::Topic(), static_cast<DWORD>(kContentsHelpContext));
    wxtest::SaveScreenshot(Info::Window(), Shot(language, "contents_topic"));
    CloseHelp();

    const std::vector<winplat::HelpCall>& calls = winplat::HelpCalls();
    ASSERT_GE(calls.size(), 4u);
    for (const winplat::HelpCall& call : calls) EXPECT_EQ(call.file, app_.helpFile);
    enhance->DestroyWindow();
    EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
    CloseMain();
    app_.StopCamera();
    winplat::ClearHelpCalls();
  }
}

}  // namespace
