// Help calls: recorded with their context ids, topics resolved through the control table, topic
// texts from the program's or the resource library's HELPTEXT resource, the help window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>

#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "windows_ids.h"
#include "winplat/framework_ids.h"
#include "winplat/module.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"

namespace {

class WxHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    winplat::ClearHelpCalls();
    winplat::SetHelpWindowsEnabled(true);
    winplat::SetResourceModule(nullptr);
  }
  void TearDown() override {
    WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
    winplat::SetResourceModule(nullptr);
  }
};

TEST_F(WxHelp, ContextCallsShowTheirTopic) {
  EXPECT_TRUE(WinHelpA(nullptr, "C:\\Help\\Fixture.hlp", HELP_CONTEXT, 3));
  ASSERT_EQ(winplat::HelpCalls().size(), 1u);
  EXPECT_EQ(winplat::HelpCalls()[0].file, "C:\\Help\\Fixture.hlp");
  EXPECT_EQ(winplat::HelpCalls()[0].topic, 3u);
  ASSERT_TRUE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "Third topic");
  EXPECT_EQ(winplat::HelpWindowInfo::Text(), "First line of three.\nSecond line of three.");
  WinHelpA(nullptr, "fixture.HLP", HELP_CONTEXTPOPUP, 12);
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "Twelfth topic");
  EXPECT_TRUE(WinHelpA(nullptr, "fixture.hlp", HELP_QUIT, 0));
  EXPECT_FALSE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_EQ(winplat::HelpCalls().back().command, HELP_QUIT);
}

// While a modal dialog runs, the help window has the keyboard, as the system's help program of
// its own has: Escape closes the help window and never reaches the modal dialog below it.
TEST_F(WxHelp, EscapeInTheHelpWindowClosesItWhileAModalDialogRuns) {
  wxDialog* modal = new wxDialog(nullptr, wxID_ANY, "modal", wxDefaultPosition, wxSize(240, 120));
  new wxButton(modal, wxID_CANCEL, "Cancel");  // Escape in the modal dialog would press it
  bool escapeReachedModal = false;
  modal->Bind(wxEVT_CHAR_HOOK, [&escapeReachedModal](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) escapeReachedModal = true;
    e.Skip();
  });
  // Steps inside the modal loop: open the help window, press Escape once it has the keyboard,
  // then end the modal dialog once the help window is gone (or give up at the wait limit, a fault).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kWaitLimitSeconds);
  int ticks = 0;
  bool pressed = false;
  wxTimer steps;
  steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    if (ticks == 1) {
      WinHelpA(nullptr, "fixture.hlp", HELP_CONTEXT, 3);
      return;
    }
    wxWindow* focus = wxWindow::FindFocus();
    if (!pressed && focus && wxGetTopLevelParent(focus) != modal && winplat::HelpWindowInfo::IsOpen()) {
      wxUIActionSimulator().Char(WXK_ESCAPE);
      pressed = true;
      return;
    }
    if ((pressed && !winplat::HelpWindowInfo::IsOpen()) || std::chrono::steady_clock::now() > deadline ||
        !modal->IsModal()) {
      steps.Stop();
      if (modal->IsModal()) modal->EndModal(wxID_APPLY);
    }
  });
  steps.Start(20);
  const int rc = modal->ShowModal();
  steps.Stop();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_FALSE(escapeReachedModal);
  EXPECT_EQ(rc, wxID_APPLY);  // not ended by the Escape
  modal->Destroy();
}

TEST_F(WxHelp, ControlTablesResolveTheControlsTopic) {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  wxButton* button = new wxButton(frame, IDC_PUSH, "Push");
  wxButton* other = new wxButton(frame, IDC_CHECK, "Other");
  const DWORD ids[] = {IDC_PUSH, 12, IDC_RADIO1, 3, 0, 0};
  WinHelpA(reinterpret_cast<HWND>(button), "fixture.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids));
  WinHelpA(reinterpret_cast<HWND>(other), "fixture.hlp", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(ids));
  ASSERT_EQ(winplat::HelpCalls().size(), 2u);
  EXPECT_EQ(winplat::HelpCalls()[0].controlId, IDC_PUSH);
  EXPECT_EQ(winplat::HelpCalls()[0].topic, 12u);
  EXPECT_EQ(winplat::HelpCalls()[1].controlId, IDC_CHECK);
  EXPECT_EQ(winplat::HelpCalls()[1].topic, 0u);  // not in the table: nothing to show
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "Twelfth topic");
  frame->Destroy();
}

TEST_F(WxHelp, TopicsFromTheResourceLibraryAndNoneWithoutText) {
  HMODULE ja = LoadLibraryA("KmvTestWxJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  std::string title;
  EXPECT_EQ(winplat::HelpTopicText("fixture.hlp", 3, &title), "三の本文。");
  EXPECT_EQ(title, "第三のトピック");
  winplat::SetResourceModule(nullptr);
  FreeLibrary(ja);
  EXPECT_EQ(winplat::HelpTopicText("fixture.hlp", 99), "");
  EXPECT_EQ(winplat::HelpTopicText("unknown.hlp", 3), "");
  WinHelpA(nullptr, "unknown.hlp", HELP_CONTEXT, 3);
  EXPECT_FALSE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_EQ(winplat::HelpCalls().size(), 1u);  // recorded all the same
  EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 3));
}

// The contents window bears the help's own title, or the help file's name without its folder
// when the help has none; never the file's path.
TEST_F(WxHelp, ContentsListTheTopicsUnderTheHelpsTitle) {
  WinHelpA(nullptr, "/opt/kmv/bin/fixture.hlp", HELP_FINDER, 0);
  ASSERT_TRUE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "Fixture Help");
  EXPECT_EQ(winplat::HelpWindowInfo::Text(), "Third topic\nTwelfth topic\nFormatted topic\n");
  HMODULE ja = LoadLibraryA("KmvTestWxJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  WinHelpA(nullptr, "C:\\Help\\fixture.hlp", HELP_CONTENTS, 0);
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "fixture.hlp");
  EXPECT_EQ(winplat::HelpWindowInfo::Text(), "第三のトピック\n");
  winplat::SetResourceModule(nullptr);
  FreeLibrary(ja);
}

TEST_F(WxHelp, OnlyANumberAfterTheHashStartsATopic) {
  std::string title;
  EXPECT_EQ(winplat::HelpTopicText("fixture.hlp", 12, &title),
            "Text of twelve.\n# and a blank: a line of text, not a topic.");
  EXPECT_EQ(title, "Twelfth topic");
}

// The contents open a topic with a click on its entry and with Enter on the chosen one; Backspace
// and the Contents button go back to the contents with that entry still chosen; the arrows choose.
TEST_F(WxHelp, AClickOrEnterOnAContentsEntryOpensItsTopic) {
  using Info = winplat::HelpWindowInfo;
  wxUIActionSimulator sim;
  WinHelpA(nullptr, "fixture.hlp", HELP_FINDER, 0);
  ASSERT_TRUE(Info::IsOpen());
  wxtest::WaitFor(
      [] { return Info::Window()->IsShownOnScreen() && wxGetTopLevelParent(wxWindow::FindFocus()) == Info::Window(); });
  ASSERT_EQ(Info::SelectedEntry(), 0);
  wxtest::SaveScreenshot(Info::Window(), "help_fixture_contents");

  const wxRect twelve = Info::EntryScreenRect(1);
  ASSERT_FALSE(twelve.IsEmpty());
  sim.MouseMove(twelve.GetPosition() + wxPoint(twelve.width / 4, twelve.height / 2));
  wxtest::Settle();
  sim.MouseClick();
  wxtest::WaitFor([] { return Info::Topic() != 0; });
  EXPECT_EQ(Info::Topic(), 12u);
  EXPECT_EQ(Info::Title(), "Twelfth topic");
  EXPECT_EQ(Info::Text(), "Text of twelve.\n# and a blank: a line of text, not a topic.");

  sim.Char(WXK_BACK);
  wxtest::WaitFor([] { return Info::Topic() == 0; });
  EXPECT_EQ(Info::Topic(), 0u);
  EXPECT_EQ(Info::Title(), "Fixture Help");
  EXPECT_EQ(Info::SelectedEntry(), 1);  // where one was
  EXPECT_EQ(Info::Note(), "");

  sim.Char(WXK_DOWN);
  wxtest::WaitFor([] { return Info::SelectedEntry() == 2; });
  EXPECT_EQ(Info::SelectedEntry(), 2);
  sim.Char(WXK_UP);
  sim.Char(WXK_UP);
  wxtest::WaitFor([] { return Info::SelectedEntry() == 0; });
  EXPECT_EQ(Info::SelectedEntry(), 0);
  sim.Char(WXK_RETURN);
  wxtest::WaitFor([] { return Info::Topic() != 0; });
  EXPECT_EQ(Info::Topic(), 3u);

  // The Contents button, reached with Tab from the topic's text, and pressed with Enter.
  wxWindow* back =
      wxWindow::FindWindowByLabel(wxString::FromUTF8(winplat::PlatformText(KMV_IDS_HELP_CONTENTS)), Info::Window());
  ASSERT_NE(back, nullptr);
  sim.Char(WXK_TAB);
  wxtest::WaitFor([back] { return back->HasFocus(); });
  ASSERT_TRUE(back->HasFocus());
  sim.Char(WXK_RETURN);
  wxtest::WaitFor([] { return Info::Topic() == 0; });
  EXPECT_EQ(Info::Topic(), 0u);
  EXPECT_EQ(Info::SelectedEntry(), 0);

  sim.Char(WXK_ESCAPE);
  wxtest::WaitFor([] { return !Info::IsOpen(); });
  EXPECT_FALSE(Info::IsOpen());
}

// A topic the help has not got, asked for by its number or by F1 on a control outside the table,
// opens the contents with a line that says so: F1 never does nothing while there is help.
TEST_F(WxHelp, ATopicThatIsNotThereOpensTheContentsWithANote) {
  using Info = winplat::HelpWindowInfo;
  const std::string note = winplat::PlatformText(KMV_IDS_HELP_NO_TOPIC);
  ASSERT_FALSE(note.empty());
  WinHelpA(nullptr, "fixture.hlp", HELP_CONTEXT, 99);
  ASSERT_TRUE(Info::IsOpen());
  EXPECT_EQ(Info::Topic(), 0u);
  EXPECT_EQ(Info::Title(), "Fixture Help");
  EXPECT_EQ(Info::Note(), note);
  WinHelpA(nullptr, "fixture.hlp", HELP_CONTEXT, 3);
  EXPECT_EQ(Info::Topic(), 3u);
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  wxButton* other = new wxButton(frame, IDC_CHECK, "Other");
  const DWORD ids[] = {IDC_PUSH, 12, 0, 0};
  WinHelpA(reinterpret_cast<HWND>(other), "fixture.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids));
  EXPECT_EQ(Info::Topic(), 0u);
  EXPECT_EQ(Info::Note(), note);
  WinHelpA(nullptr, "fixture.hlp", HELP_FINDER, 0);
  EXPECT_EQ(Info::Note(), "");  // the contents asked for say nothing of a missing topic
  frame->Destroy();
}

// Headings, list items and bold words: shown without their marks, in bold where marked.
TEST_F(WxHelp, TopicsShowTheirHeadingsItemsAndBoldWords) {
  using Info = winplat::HelpWindowInfo;
  const std::string shown = "What it is for\nPress Start to begin.\n\u2022 First item, with Stop in it\n\nLast line.";
  EXPECT_EQ(winplat::HelpTopicText("fixture.hlp", 20), shown);
  EXPECT_EQ(winplat::HelpTopics("fixture.hlp"), (std::vector<DWORD>{3, 12, 20}));
  WinHelpA(nullptr, "fixture.hlp", HELP_CONTEXT, 20);
  ASSERT_EQ(Info::Topic(), 20u);
  EXPECT_EQ(Info::Text(), shown);
  wxtest::SaveScreenshot(Info::Window(), "help_fixture_topic");
  auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
  ASSERT_NE(text, nullptr);  // the topic's text has the keyboard, so that the keys scroll it
  const wxString value = text->GetValue();
  auto weightAt = [text, &value](const wxString& word) {
    wxTextAttr attr;
    EXPECT_TRUE(text->GetStyle(value.Find(word) + 1, attr)) << word;
    return attr.GetFontWeight();
  };
  EXPECT_EQ(weightAt("What it is for"), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(weightAt("Start"), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(weightAt("Stop"), wxFONTWEIGHT_BOLD);
  EXPECT_NE(weightAt("Press"), wxFONTWEIGHT_BOLD);
  EXPECT_NE(weightAt("begin"), wxFONTWEIGHT_BOLD);
}

}  // namespace
