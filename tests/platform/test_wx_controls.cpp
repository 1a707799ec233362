// The controls of the camera application's templates: tab control, push-like check buttons and
// bitmap buttons, trackbar with its step squares, statics that report clicks, progress bar.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/tglbtn.h>

#include <string>
#include <utility>
#include <vector>

#include "test_wx_layer_windows.h"
#include "test_wx_support.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/template_frame.h"

namespace {

using winplat::ProgressCtrl;
using winplat::SliderCtrl;
using winplat::TabCtrl;

using layertest::kTabRoi;
using layertest::kTabViewfinder;
using layertest::Main;
using layertest::Panel;

// Builds the whole main window from its template for each test; the panel and the controls are
// reached through it.
class WxControls : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = new Main;
    // A fatal failure here skips the test body, which would otherwise use controls that don't
    // exist.
    ASSERT_TRUE(main_->CreateFromTemplate());
    main_->Show();
  }
  void TearDown() override {
    main_->DestroyWindow();
    // The window is deleted in the idle pass, so this has to follow DestroyWindow.
    wxTheApp->ProcessIdle();
  }
  Main* main_ = nullptr;
};

TEST_F(WxControls, TemplateClassesBecomeTheLayersControls) {
  // The casts check the class that was really created for each template entry. The tests below use
  // static_cast on the same ids and depend on these classes.
  EXPECT_NE(dynamic_cast<TabCtrl*>(main_->GetDlgItem(IDC_TABS)), nullptr);
  EXPECT_NE(dynamic_cast<wxToggleButton*>(main_->GetDlgItem(IDC_ROTATE)), nullptr);  // BS_PUSHLIKE check box
  EXPECT_NE(dynamic_cast<wxButton*>(main_->GetDlgItem(IDC_ZOOM)), nullptr);
  Panel* p = main_->panel;
  EXPECT_NE(dynamic_cast<wxToggleButton*>(p->GetDlgItem(IDC_PREVIEW)), nullptr);
  auto* slider = dynamic_cast<SliderCtrl*>(p->GetDlgItem(IDC_SLIDER));
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(slider->HasFlag(wxSL_AUTOTICKS));
  EXPECT_NE(dynamic_cast<ProgressCtrl*>(p->GetDlgItem(IDC_BAR)), nullptr);
  // The rectangle statics carry their colours.
  EXPECT_EQ(p->GetDlgItem(IDC_STEP_DOWN)->GetBackgroundColour(), *wxBLACK);
  EXPECT_EQ(p->GetDlgItem(IDC_STEP_UP)->GetBackgroundColour(), *wxWHITE);
}

TEST_F(WxControls, TabsInOrderWithTheirDataAndNotifications) {
  TabCtrl* tabs = main_->Tabs();
  ASSERT_EQ(tabs->GetItemCount(), 2);
  EXPECT_EQ(tabs->GetItemText(0), "Region of Interest Selection");
  EXPECT_EQ(tabs->GetItemData(0), kTabRoi);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(main_->tabEvents.empty());  // SetCurSel does not notify
  // A click on the other tab: the changing notice still sees the old tab.
  const wxRect r = tabs->GetItemRect(0);
  EXPECT_EQ(tabs->HitTest(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)), 0);
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetPosition(r.GetPosition() + wxPoint(3, 3));
  down.SetEventObject(tabs);
  tabs->ProcessWindowEvent(down);
  // The first entry carries the number of the tab being left, the second that of the tab just
  // selected. The key press further down returns to the first of these, 1190.
  EXPECT_EQ(main_->tabEvents, (std::vector<std::string>{"changing 1190", "change 1191"}));
  tabs->ProcessWindowEvent(down);  // the selected tab again: nothing
  EXPECT_EQ(main_->tabEvents.size(), 2u);
  // The arrow keys move between tabs.
  wxKeyEvent right(wxEVT_KEY_DOWN);
  right.m_keyCode = WXK_RIGHT;
  // Right moves the selection from tab 0 to tab 1 and notifies, just as a click does.
  tabs->ProcessWindowEvent(right);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_EQ(main_->tabEvents.back(), "change 1190");
  EXPECT_EQ(tabs->HitTest(wxPoint(-5, -5)), -1);
  // The display area lies inside the control and maps back.
  wxRect area = tabs->GetRect();
  // With false the rectangle shrinks from the control to its display area, with true it grows
  // back. The two must be exact inverses, or a page laid out this way would drift.
  tabs->AdjustRect(false, &area);
  EXPECT_TRUE(tabs->GetRect().Contains(area));
  tabs->AdjustRect(true, &area);
  EXPECT_EQ(area, tabs->GetRect());
  // An index past the last tab gives -1, and the selection stays on tab 1.
  EXPECT_EQ(tabs->SetCurSel(5), -1);
  EXPECT_TRUE(tabs->DeleteItem(0));
  // The selection follows the tab and not the index: removing tab 0 moves the selected tab from 1
  // to 0 with its data.
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_EQ(tabs->GetItemData(0), kTabViewfinder);
}

TEST_F(WxControls, PushLikeAndBitmapButtons) {
  main_->CheckDlgButton(IDC_ROTATE, BST_CHECKED);
  EXPECT_EQ(main_->IsDlgButtonChecked(IDC_ROTATE), BST_CHECKED);
  auto* rotate = static_cast<wxToggleButton*>(main_->GetDlgItem(IDC_ROTATE));
  // SetValue sends no event in wx, so the toggle event is built by hand. The value is set first
  // because the handler is expected to record the new state.
  rotate->SetValue(false);
  wxCommandEvent toggled(wxEVT_TOGGLEBUTTON, IDC_ROTATE);
  toggled.SetEventObject(rotate);
  rotate->ProcessWindowEvent(toggled);
  EXPECT_EQ(main_->rotated, std::vector<int>{BST_UNCHECKED});
  const wxBitmap picture = winplat::LoadBitmapResource(nullptr, {IDB_PICTURE, nullptr});
  ASSERT_TRUE(picture.IsOk());
  main_->SetDlgItemBitmap(IDC_ZOOM, picture);
  main_->SetDlgItemBitmap(IDC_ROTATE, picture);
  EXPECT_TRUE(static_cast<wxButton*>(main_->GetDlgItem(IDC_ZOOM))->GetBitmap().IsOk());
  EXPECT_TRUE(rotate->GetBitmap().IsOk());
  EXPECT_EQ(main_->IsDlgButtonChecked(IDC_ROTATE), BST_UNCHECKED);  // still a check button
}

TEST_F(WxControls, StepSquaresMoveTheTrackbarAsItsOwnScrollDoes) {
  Panel* p = main_->panel;
  auto* slider = static_cast<SliderCtrl*>(p->GetDlgItem(IDC_SLIDER));
  slider->SetRange(0, 26);
  slider->SetTicFreq(1);
  slider->SetPos(25);
  // Sends the mouse release to the square itself, so the step has to travel from the static
  // through the panel to the trackbar.
  auto click = [p](int id) {
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(p->GetDlgItem(id));
    p->GetDlgItem(id)->ProcessWindowEvent(up);
  };
  click(IDC_STEP_UP);
  click(IDC_STEP_UP);  // at the end of the range: stays, and still reports
  click(IDC_STEP_DOWN);
  // From 25 the clicks give 26, 26 again at the upper limit, and 25. A step that can't move still
  // reports, so a handler may see the same position twice.
  EXPECT_EQ(p->scrolls, (std::vector<std::pair<int, int>>{{SB_ENDSCROLL, 26}, {SB_ENDSCROLL, 26}, {SB_ENDSCROLL, 25}}));
  EXPECT_EQ(slider->GetPos(), 25);
  // The trackbar's own events arrive at the same handler.
  wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, IDC_SLIDER, 12);
  track.SetEventObject(slider);
  slider->ProcessWindowEvent(track);
  // The end of a movement reaches the panel as SB_ENDSCROLL, the same code the squares give, while
  // dragging keeps its own code.
  wxScrollEvent changed(wxEVT_SCROLL_CHANGED, IDC_SLIDER, 12);
  changed.SetEventObject(slider);
  slider->ProcessWindowEvent(changed);
  EXPECT_EQ(p->scrolls.back(), std::make_pair(SB_ENDSCROLL, 12));
  EXPECT_EQ(p->scrolls[p->scrolls.size() - 2], std::make_pair(SB_THUMBTRACK, 12));
  EXPECT_EQ(slider->GetRangeMax(), 26);
  EXPECT_EQ(slider->GetTicFreq(), 1);
}

TEST_F(WxControls, ProgressBarWithALowerBound) {
  auto* bar = static_cast<ProgressCtrl*>(main_->panel->GetDlgItem(IDC_BAR));
  bar->SetRange(10, 20);
  EXPECT_EQ(bar->SetPos(15), 10);  // the previous position (clamped into the new range)
  EXPECT_EQ(bar->GetValue(), 5);   // the gauge counts from the lower bound
  EXPECT_EQ(bar->GetRange(), 10);
  // Stepping past an end wraps around within the span of 10. From 19, a step of 4 gives 23, which
  // becomes 13; from 12, a step of -4 gives 8, which becomes 18.
  const struct { int step, from, expected; } steps[] = {{4, 15, 19}, {4, 19, 13}, {3, 20, 13}, {-4, 12, 18}};
  for (const auto& s : steps) {
    bar->SetStep(s.step);
    bar->SetPos(s.from);
    // The return value is the position before the step, as with SetPos.
    EXPECT_EQ(bar->StepIt(), s.from);
    EXPECT_EQ(bar->GetPos(), s.expected) << s.step << " from " << s.from;
  }
  // Unlike a step, setting or offsetting the position stops at the limits: 99 becomes 20, and
  // moving back by 100 gives 10.
  bar->SetPos(99);
  EXPECT_EQ(bar->GetPos(), 20);
  bar->OffsetPos(-100);
  EXPECT_EQ(bar->GetPos(), 10);
  int lower = 0, upper = 0;
  // This form returns both bounds, whereas GetRange without arguments gives the gauge's span of
  // 10.
  bar->GetRange(&lower, &upper);
  EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(10, 20));
  // Moves the bar off its lower bound, so the saved picture shows it partly filled.
  bar->SetPos(16);
  wxtest::SaveScreenshot(main_, "layer_main_frame");
}

}  // namespace
