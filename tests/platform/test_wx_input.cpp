// The layer's windows under real keyboard and mouse input (XTest), on the test's own display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/uiaction.h>

#include <functional>
#include <vector>

#include "test_wx_layer_windows.h"
#include "test_wx_support.h"
#include "winplat_wx/accelerators.h"
#include "winplat_wx/tracker.h"

namespace {

using wxtest::Settle;
using wxtest::WaitFor;

// Each test gets a fresh main window, shown at the screen's top left corner, and drives it with
// simulated pointer and key input. Such input is handled by the event loop later, so the tests
// wait on what the window's handlers have logged before they compare it.
class WxInput : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = new layertest::Main;
    ASSERT_TRUE(main_->CreateFromTemplate());
    main_->SetPosition(wxPoint(0, 0));
    main_->Show();
    main_->Raise();
    // Simulated input goes to what is on the screen, so no test may start before the window is
    // viewable.
    ASSERT_TRUE(WaitFor([this] { return wxtest::Mapped(main_); }));
  }
  void TearDown() override {
    winplat::SetProgramAccelerators(nullptr, nullptr);
    main_->DestroyWindow();
    // An idle pass deletes the objects wxWidgets holds for later destruction, so they don't last
    // into the next test.
    wxTheApp->ProcessIdle();
  }
  layertest::Main* main_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(WxInput, MouseOnATabAndTheStepSquares) {
  winplat::TabCtrl* tabs = main_->Tabs();
  const wxRect tab = tabs->GetItemRect(0);
  sim_.MouseMove(tabs->ClientToScreen(tab.GetPosition() + wxPoint(tab.width / 2, tab.height / 2)));
  Settle();
  sim_.MouseClick();
  WaitFor([this] { return main_->tabEvents.size() >= 2; });
  // Set-up leaves tab 1 (1190) chosen; the first event still sees it, the second already sees tab
  // 0 (1191).
  EXPECT_EQ(main_->tabEvents, (std::vector<std::string>{"changing 1190", "change 1191"}));
  layertest::Panel* p = main_->panel;
  // From 3, one click on the step-up square must end the scroll at 4.
  static_cast<winplat::SliderCtrl*>(p->GetDlgItem(IDC_SLIDER))->SetPos(3);
  wxWindow* up = p->GetDlgItem(IDC_STEP_UP);
  sim_.MouseMove(up->ClientToScreen(wxPoint(2, 2)));
  Settle();
  sim_.MouseClick();
  WaitFor([p] { return !p->scrolls.empty(); });
  ASSERT_FALSE(p->scrolls.empty());
  EXPECT_EQ(p->scrolls.back(), std::make_pair(SB_ENDSCROLL, 4));
}

TEST_F(WxInput, KeysOfTheProgramsTableAndOfTheWindow) {
  std::vector<UINT> sent;
  // The table's commands go to this callback, not to the window: F1 and Ctrl+S must be missing
  // from main_->commands, though the window has handlers for both ids.
  winplat::SetProgramAccelerators(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCEL)),
                                  [&](UINT id) { sent.push_back(id); });
  main_->GetDlgItem(IDC_NAME)->SetFocus();
  WaitFor([this] { return main_->GetDlgItem(IDC_NAME)->HasFocus(); });
  ASSERT_TRUE(main_->GetDlgItem(IDC_NAME)->HasFocus());
  sim_.Char(WXK_F1);
  sim_.Char('s', wxMOD_CONTROL);
  sim_.Char(WXK_ESCAPE);
  sim_.Char(WXK_RETURN);
  WaitFor([&] { return sent.size() >= 2 && main_->commands.size() >= 2; });
  EXPECT_EQ(sent, (std::vector<UINT>{ID_HELP, ID_SAVE}));
  EXPECT_EQ(main_->commands, (std::vector<int>{IDCANCEL, IDC_DEFAULT}));
}

TEST_F(WxInput, DraggingTheTrackerWithTheMouse) {
  wxWindow* canvas = new wxWindow(main_->Client(), wxID_ANY, wxPoint(20, 40), wxSize(200, 150));
  winplat::RectTracker tracker(RECT{10, 10, 60, 50},
                               winplat::RectTracker::solidLine | winplat::RectTracker::resizeInside);
  bool moved = false;
  canvas->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC dc(canvas);
    tracker.Draw(dc);
  });
  canvas->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& e) {
    // The drag runs inside this handler: the rest of the gesture comes while it runs.
    wxTheApp->CallAfter([&] {
      sim_.MouseMove(canvas->ClientToScreen(wxPoint(60, 45)));
      sim_.MouseUp();
    });
    moved = tracker.Track(canvas, e.GetPosition());
  });
  Settle();
  sim_.MouseMove(canvas->ClientToScreen(wxPoint(30, 30)));
  Settle();
  sim_.MouseDown();
  WaitFor([&] { return moved; });
  EXPECT_TRUE(moved);
  // Pressed at (30, 30) and released at (60, 45), the rectangle moves by (30, 15): left 10 becomes
  // 40, top 10 becomes 25.
  EXPECT_EQ(tracker.m_rect.left, 40);
  EXPECT_EQ(tracker.m_rect.top, 25);
  EXPECT_FALSE(canvas->HasCapture());
  wxtest::SaveScreenshot(main_, "layer_input");
}

}  // namespace
