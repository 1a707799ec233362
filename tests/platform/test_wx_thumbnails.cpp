// The thumbnail control: items added and replaced by index with the caller's images, captions,
// the current item, multiple selection, clicks with their button, thumbnails fitted into 90 x 90.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <tuple>
#include <vector>

#include "test_wx_support.h"
#include "winplat_wx/thumbnail_ctrl.h"

namespace {

using winplat::ThumbnailCtrl;

// One flat colour is enough, because these tests check indexes, selection and sizes and compare no
// pixels.
wxBitmap Picture(int w, int h) {
  wxImage image(w, h);
  image.SetRGB(wxRect(0, 0, w, h), 20, 120, 220);
  return wxBitmap(image);
}

// Each test starts with seven items at indexes 0 to 6 and nothing clicked yet. The control is a
// child of the frame, so destroying the frame takes it along.
class WxThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Thumbnail Gallery", wxPoint(0, 0), wxSize(500, 360));
    ctrl_ = new ThumbnailCtrl(frame_, 1161);
    frame_->Show();
    for (int i = 0; i < 7; ++i) ctrl_->AddItem(&images_[i], Picture(160, 120), "640 x 480");
  }
  void TearDown() override {
    frame_->Destroy();
    // A top-level window is deleted only in idle time; this pass makes it go before the next test
    // builds its own.
    wxTheApp->ProcessIdle();
  }
  wxFrame* frame_ = nullptr;
  ThumbnailCtrl* ctrl_ = nullptr;
  // Only the addresses count, as tokens for the caller's images. The eighth belongs to no item at
  // the start and serves as the replacement.
  int images_[8] = {};
};

TEST_F(WxThumbnails, ItemsByIndexKeepTheCallersImages) {
  EXPECT_EQ(ctrl_->Count(), 7);
  EXPECT_EQ(ctrl_->ItemImage(3), &images_[3]);
  EXPECT_EQ(ctrl_->ItemImage(7), nullptr);
  EXPECT_EQ(ctrl_->CurrentIndex(), -1);
  EXPECT_EQ(ctrl_->SelectedCount(), 0);
  ctrl_->ClickItem(2);
  // A wrapped camera buffer replaces item 2: the old image comes back to the caller to free.
  void* old = ctrl_->ItemImage(2);
  // The old pointer has to be read before this call, since afterwards the index gives the new one.
  ASSERT_TRUE(ctrl_->ReplaceItem(2, &images_[7], Picture(80, 80)));
  EXPECT_EQ(old, &images_[2]);
  EXPECT_EQ(ctrl_->ItemImage(2), &images_[7]);
  EXPECT_TRUE(ctrl_->IsSelected(2));  // the selection stays
  EXPECT_FALSE(ctrl_->ReplaceItem(9, &images_[0], Picture(8, 8)));
  ASSERT_TRUE(ctrl_->SetCaption(2, "320 x 240"));
  EXPECT_EQ(ctrl_->Caption(2), "320 x 240");
  EXPECT_EQ(ctrl_->ThumbnailSize(), wxSize(90, 90));
  wxtest::SaveScreenshot(frame_, "layer_thumbnails");
  ctrl_->Clear();
  EXPECT_EQ(ctrl_->Count(), 0);
  EXPECT_EQ(ctrl_->CurrentIndex(), -1);
}

TEST_F(WxThumbnails, SingleAddedAndRangeSelections) {
  // The clicks build on each other, so their order matters. A shift click selects from the current
  // item: after control has taken 2 out, 2 is still current, and shift on 0 gives 0 to 2. Index -1
  // empties the selection but leaves 5 current.
  const struct {
    int index;
    bool control, shift;
    std::vector<int> selected;
    int current;
  } clicks[] = {
      {1, false, false, {1}, 1},         {4, false, true, {1, 2, 3, 4}, 4}, {6, true, false, {1, 2, 3, 4, 6}, 6},
      {2, true, false, {1, 3, 4, 6}, 2}, {0, false, true, {0, 1, 2}, 0},    {5, false, false, {5}, 5},
      {-1, false, false, {}, 5},
  };
  for (const auto& c : clicks) {
    ctrl_->ClickItem(c.index, c.control, c.shift);
    std::vector<int> selected;
    // Reads the selection back in ascending order, so the expected lists must be ascending too.
    for (int i = 0; i < ctrl_->Count(); ++i)
      if (ctrl_->IsSelected(i)) selected.push_back(i);
    EXPECT_EQ(selected, c.selected) << "click " << c.index << " ctrl " << c.control << " shift " << c.shift;
    EXPECT_EQ(ctrl_->SelectedCount(), static_cast<int>(c.selected.size()));
    EXPECT_EQ(ctrl_->CurrentIndex(), c.current);
  }
}

TEST_F(WxThumbnails, ClicksReportItemButtonAndPoint) {
  std::vector<std::tuple<int, int, wxPoint>> seen;
  ctrl_->onItemClick = [&](int index, int button, const wxPoint& p) { seen.emplace_back(index, button, p); };
  // These two calls only set up the selection of 0 and 1. They give no notice, which is why three
  // presses later make exactly three entries.
  ctrl_->ClickItem(0);
  ctrl_->ClickItem(1, true);
  const wxRect third = ctrl_->ItemRect(3);
  ASSERT_FALSE(third.IsEmpty());
  const wxPoint inside = third.GetPosition() + wxPoint(10, 10);
  EXPECT_EQ(ctrl_->HitTest(inside), 3);
  // Hands the event straight to the control's handlers, so its effects can be checked as soon as
  // the call returns.
  auto press = [&](wxEventType type, const wxPoint& p) {
    wxMouseEvent e(type);
    e.SetPosition(p);
    e.SetEventObject(ctrl_);
    ctrl_->ProcessWindowEvent(e);
  };
  press(wxEVT_RIGHT_DOWN, ctrl_->ItemRect(1).GetPosition() + wxPoint(5, 5));  // on a selected item: kept
  EXPECT_EQ(ctrl_->SelectedCount(), 2);
  press(wxEVT_RIGHT_DOWN, inside);  // on another: it alone is selected
  EXPECT_EQ(ctrl_->SelectedCount(), 1);
  EXPECT_TRUE(ctrl_->IsSelected(3));
  press(wxEVT_LEFT_DOWN, inside);
  ASSERT_EQ(seen.size(), 3u);
  // The second press was the right button on item 3: button 2 is the right one, 1 the left one.
  EXPECT_EQ(seen[1], std::make_tuple(3, 2, inside));
  EXPECT_EQ(std::get<1>(seen[2]), 1);
  press(wxEVT_RIGHT_DOWN, wxPoint(490, 340));  // between items: no notice
  EXPECT_EQ(seen.size(), 3u);
  // The arrows move the current item.
  wxKeyEvent right(wxEVT_KEY_DOWN);
  right.m_keyCode = WXK_RIGHT;
  // The left press made item 3 current, so one step right gives 4.
  ctrl_->ProcessWindowEvent(right);
  EXPECT_EQ(ctrl_->CurrentIndex(), 4);
}

}  // namespace
