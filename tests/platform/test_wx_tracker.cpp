// The rectangle tracker: handles, drags with fixed size and bounds, the mouse drag with capture,
// and drawing in the owner's paint handler.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <functional>

#include <vector>

#include "test_wx_support.h"
#include "winplat_wx/tracker.h"

// Rectangles compare and print in the tests (RECT is a global record).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Both operators stay outside the unnamed namespace: for a global type, argument-dependent lookup
// searches the global namespace, and that is where the test macros find them.
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using winplat::BoundedTracker;
using winplat::RectTracker;

// Handles lie inside the rectangle with this style, so a point just outside it hits nothing.
constexpr UINT kFocusStyle = RectTracker::solidLine | RectTracker::hatchedBorder | RectTracker::resizeInside;

TEST(WxTracker, HandlesAndMiddle) {
  RectTracker t(RECT{10, 10, 110, 80}, kFocusStyle);
  // Fixes the handle size the points below count on. The left handles cover x 10 to 16, so 17, 17
  // is already the middle. Right and bottom are exclusive: 109 hits, 110 does not.
  t.m_nHandleSize = 7;
  const struct {
    int x, y, hit;
  } cases[] = {
      {10, 10, RectTracker::hitTopLeft},      {16, 16, RectTracker::hitTopLeft},    {109, 10, RectTracker::hitTopRight},
      {109, 79, RectTracker::hitBottomRight}, {10, 79, RectTracker::hitBottomLeft}, {60, 10, RectTracker::hitTop},
      {109, 45, RectTracker::hitRight},       {60, 79, RectTracker::hitBottom},     {10, 45, RectTracker::hitLeft},
      {60, 45, RectTracker::hitMiddle},       {17, 17, RectTracker::hitMiddle},     {9, 9, RectTracker::hitNothing},
      {110, 45, RectTracker::hitNothing}};
  for (const auto& c : cases) EXPECT_EQ(t.HitTest(wxPoint(c.x, c.y)), c.hit) << c.x << ", " << c.y;
  RectTracker plain(RECT{10, 10, 110, 80}, RectTracker::solidLine);  // no handles: moved only
  EXPECT_EQ(plain.HitTest(wxPoint(10, 10)), RectTracker::hitMiddle);
}

TEST(WxTracker, DragsMoveTheEdgesOfTheirHandle) {
  const struct {
    int handle, dx, dy;
    RECT expected;
  } cases[] = {
      {RectTracker::hitMiddle, 5, -3, {15, 7, 115, 77}},          {RectTracker::hitTopLeft, 4, 6, {14, 16, 110, 80}},
      {RectTracker::hitBottomRight, -10, 20, {10, 10, 100, 100}}, {RectTracker::hitTop, 9, 9, {10, 19, 110, 80}},
      {RectTracker::hitLeft, -5, 40, {5, 10, 110, 80}},           {RectTracker::hitRight, -200, 0, {10, 10, 14, 80}},
  };
  // An edge handle ignores the other axis: hitTop by 9, 9 moves only the top, from 10 to 19.
  // hitRight by -200 would put the right edge at -90; it stops at 14, which leaves a width of 4.
  for (const auto& c : cases) {
    RectTracker t(RECT{10, 10, 110, 80}, kFocusStyle);
    t.BeginDrag(c.handle, wxPoint(50, 50));
    // The stop halfway shows that a drag is measured from its start. For 5, -3 it moves by 2, -1
    // first; if the steps added up, the end would be 7, -4 instead.
    t.DragTo(wxPoint(50 + c.dx / 2, 50 + c.dy / 2));  // on the way
    t.DragTo(wxPoint(50 + c.dx, 50 + c.dy));
    EXPECT_TRUE(t.EndDrag()) << c.handle;
    EXPECT_EQ(t.m_rect, c.expected) << c.handle;  // a resize keeps the minimum size
  }
  RectTracker t(RECT{10, 10, 110, 80}, kFocusStyle);
  t.BeginDrag(RectTracker::hitMiddle, wxPoint(50, 50));
  t.DragTo(wxPoint(70, 70));
  // Cancelling puts back the rectangle from before the drag, and the tracker can start another
  // one.
  t.CancelDrag();
  EXPECT_EQ(t.m_rect, (RECT{10, 10, 110, 80}));
  t.BeginDrag(RectTracker::hitMiddle, wxPoint(50, 50));
  EXPECT_FALSE(t.EndDrag());  // no move: nothing changed
}

TEST(WxTracker, FixedSizeAndBounds) {
  // A focus rectangle in a 320 x 240 client: bounds less 1, 1, 2, 2; a seventh of the client.
  BoundedTracker t;
  t.m_rect = RECT{100, 100, 160, 145};
  t.SetBounds(RECT{1, 1, 318, 238});
  t.SetFixedWidth(45);
  EXPECT_EQ(t.m_rect, (RECT{100, 100, 160, 145}));  // a size only holds with both set
  // With both sizes set, the rectangle takes them at once and keeps its left top corner: 100 + 45
  // = 145 and 100 + 34 = 134.
  t.SetFixedHeight(34);
  EXPECT_EQ(t.m_rect, (RECT{100, 100, 145, 134}));
  const struct {
    int handle, dx, dy;
    RECT expected;
  } cases[] = {
      {RectTracker::hitBottomRight, 20, 10, {120, 110, 165, 144}},  // a handle moves the rectangle
      {RectTracker::hitTopLeft, -5, -5, {95, 95, 140, 129}},       {RectTracker::hitLeft, 7, 3, {107, 100, 152, 134}},
      {RectTracker::hitMiddle, 400, 0, {273, 100, 318, 134}},  // past the right edge: shifted back
      {RectTracker::hitMiddle, -400, -400, {1, 1, 46, 35}},
  };
  // Size and bounds stay set, so only the rectangle is reset. Moving by 400 would put the right
  // edge at 545; it is shifted back to 318, and the left follows to 318 - 45 = 273.
  for (const auto& c : cases) {
    t.m_rect = RECT{100, 100, 145, 134};
    t.BeginDrag(c.handle, wxPoint(120, 120));
    t.DragTo(wxPoint(120 + c.dx, 120 + c.dy));
    t.EndDrag();
    EXPECT_EQ(t.m_rect, c.expected) << c.handle << " by " << c.dx << ", " << c.dy;
  }
  // Larger than its bounds: left and top win.
  t.SetBounds(RECT{0, 0, 30, 30});
  t.m_rect = RECT{10, 10, 55, 44};
  t.BeginDrag(RectTracker::hitMiddle, wxPoint(0, 0));
  // The move gives 11, 11, 56, 45. Fitting the right edge to 30 would push the left to -15, so the
  // left goes back to 0 and the rectangle sticks out at right and bottom.
  t.DragTo(wxPoint(1, 1));
  t.EndDrag();
  EXPECT_EQ(t.m_rect, (RECT{0, 0, 45, 34}));
}

// The members are public because the cancel functions reach them through a plain WxTrackerDrag
// pointer, which protected access would forbid.
class WxTrackerDrag : public ::testing::Test {
 public:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "tracker", wxPoint(50, 50), wxSize(400, 300));
    canvas_ = new wxWindow(frame_, wxID_ANY);
    frame_->Show();
    // Handles the pending events first, so the canvas is shown and has its size before a drag
    // begins.
    wxTheApp->Yield(true);
  }
  void TearDown() override {
    frame_->Destroy();
    wxTheApp->ProcessIdle();
  }
  void Mouse(wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(canvas_);
    canvas_->ProcessWindowEvent(e);
  }
  wxFrame* frame_ = nullptr;
  wxWindow* canvas_ = nullptr;
};

TEST_F(WxTrackerDrag, TrackRunsUntilTheButtonIsReleased) {
  RectTracker t(RECT{10, 10, 110, 80}, kFocusStyle);
  std::vector<RECT> painted;
  canvas_->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC dc(canvas_);
    t.Draw(dc);
    painted.push_back(t.m_rect);
  });
  // Track returns only when the drag is over, so the mouse events must be queued before it; its
  // event loop then runs them.
  wxTheApp->CallAfter([&] {
    EXPECT_TRUE(t.IsTracking());
    Mouse(wxEVT_MOTION, 60, 50);
    Mouse(wxEVT_LEFT_UP, 70, 60);
  });
  // The release point counts, not the last motion: from 50, 40 to 70, 60 is 20 each way.
  EXPECT_TRUE(t.Track(canvas_, wxPoint(50, 40)));
  EXPECT_FALSE(t.IsTracking());
  EXPECT_EQ(t.m_rect, (RECT{30, 30, 130, 100}));
  EXPECT_FALSE(canvas_->HasCapture());
  EXPECT_FALSE(t.Track(canvas_, wxPoint(300, 250)));  // outside: no drag at all
}

TEST_F(WxTrackerDrag, EscapeRightButtonAndLostCaptureCancel) {
  const std::vector<std::function<void(WxTrackerDrag*)>> cancels = {
      [](WxTrackerDrag* f) {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(f->frame_);
        f->frame_->ProcessWindowEvent(esc);
        wxIdleEvent idle;  // the drag looks at Escape when idle
        f->canvas_->ProcessWindowEvent(idle);
      },
      [](WxTrackerDrag* f) { f->Mouse(wxEVT_RIGHT_DOWN, 90, 90); },
      [](WxTrackerDrag* f) {
        wxMouseCaptureLostEvent lost(f->canvas_->GetId());
        lost.SetEventObject(f->canvas_);
        f->canvas_->ProcessWindowEvent(lost);
      },
  };
  for (size_t i = 0; i < cancels.size(); ++i) {
    RectTracker t(RECT{10, 10, 110, 80}, kFocusStyle);
    // The index is copied, while the rest is captured by reference; that works because the queued
    // call runs while Track is still waiting.
    wxTheApp->CallAfter([&, i] {
      // The rectangle has to move first, or finding it unchanged would not show that cancelling
      // restores it.
      Mouse(wxEVT_MOTION, 90, 90);
      cancels[i](this);
    });
    EXPECT_FALSE(t.Track(canvas_, wxPoint(50, 40))) << i;
    EXPECT_EQ(t.m_rect, (RECT{10, 10, 110, 80})) << i;
  }
}

TEST(WxTrackerDraw, LineHandlesAndHatchedBorder) {
  wxBitmap bmp(200, 150);
  {
    // The inner block ends the memory DC, which releases the bitmap before it is converted to an
    // image.
    wxMemoryDC dc(bmp);
    // On a white ground, dark pixels can only come from the tracker.
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    RectTracker t(RECT{20, 20, 180, 130}, kFocusStyle);
    t.Draw(dc);
  }
  const wxImage img = bmp.ConvertToImage();
  auto dark = [&img](int x, int y) { return img.GetRed(x, y) < 128; };
  EXPECT_TRUE(dark(22, 22));    // top-left handle
  EXPECT_TRUE(dark(177, 127));  // bottom-right handle
  EXPECT_TRUE(dark(100, 20));   // the line
  EXPECT_FALSE(dark(100, 75));  // the middle stays clear
  EXPECT_FALSE(dark(10, 10));   // outside
  int hatched = 0;              // the band along the left edge is partly dark
  // Counts dark pixels over 70 rows. An empty band would give 0 and a solid one 70, so the limits
  // 5 and 65 rule out both.
  for (int y = 40; y < 110; ++y) hatched += dark(24, y);
  EXPECT_GT(hatched, 5);
  EXPECT_LT(hatched, 65);
}

}  // namespace
