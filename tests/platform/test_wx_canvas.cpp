// The scrolling canvas: ranges from its own client, positions at the edges, scroll codes, and
// drawing only the visible part of a zoomed picture.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <string>
#include <utility>
#include <vector>

#include "test_wx_support.h"
#include "winplat_wx/scroll_canvas.h"
#include "winplat_wx/template_host.h"

namespace {

using winplat::ScrollCanvas;

// Gives each test a shown frame with the canvas as its child. The frame owns the canvas, so the
// tests never delete canvas_ themselves.
class WxCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(0, 0), wxSize(400, 300));
    canvas_ = new ScrollCanvas(frame_, wxID_ANY);
    frame_->Show();
    // Lets the pending size events run, so that the canvas has its real client size before a test
    // computes ranges from it.
    wxTheApp->Yield(true);
  }
  void TearDown() override {
    frame_->Destroy();
    // Destroy only queues a top-level window for deletion; the idle pass carries it out, so no
    // window is left over for the next test.
    wxTheApp->ProcessIdle();
  }
  // Hands a scroll event straight to the canvas, which handles it before the call returns. The
  // position matters for the thumb events and stays 0 for line, page and end events.
  void Scroll(wxEventType type, int orient, int pos = 0) {
    wxScrollWinEvent e(type, pos, orient);
    e.SetEventObject(canvas_);
    canvas_->ProcessWindowEvent(e);
  }
  wxFrame* frame_ = nullptr;
  ScrollCanvas* canvas_ = nullptr;
};

TEST_F(WxCanvas, RangesFromItsOwnClientAndPositionsAtTheEdges) {
  canvas_->SetDisplaySize(wxSize(8000, 6400));
  // The client size depends on the frame's borders and the scroll bars, so the expected ranges are
  // computed from it and not written as fixed numbers.
  const wxSize client = canvas_->GetClientSize();
  ASSERT_GT(client.x, 0);
  EXPECT_EQ(canvas_->ScrollMax(wxHORIZONTAL), 8000 - client.x);
  EXPECT_EQ(canvas_->ScrollMax(wxVERTICAL), 6400 - client.y);
  const struct {
    int orient, to, expected;
    bool moved;
  } moves[] = {{wxHORIZONTAL, 100, 100, true},
               {wxHORIZONTAL, 100, 100, false},
               {wxHORIZONTAL, -7, 0, true},
               {wxHORIZONTAL, 99999, 8000 - client.x, true},
               {wxVERTICAL, 99999, 6400 - client.y, true}};
  // The rows depend on their order, since each starts where the last one ended. Going to 100 a
  // second time reports no move; -7 is clamped to 0 but still counts as a move, because the
  // position was 100.
  for (const auto& m : moves) {
    EXPECT_EQ(canvas_->SetScrollPos(m.orient, m.to), m.moved) << m.to;
    EXPECT_EQ(canvas_->ScrollPos(m.orient), m.expected) << m.to;
  }
  // A smaller picture: the positions come back within the new ranges, which are never negative.
  canvas_->SetDisplaySize(wxSize(50, 40));
  EXPECT_EQ(canvas_->ScrollMax(wxHORIZONTAL), 0);
  EXPECT_EQ(canvas_->ScrollPos(wxHORIZONTAL), 0);
  EXPECT_EQ(canvas_->ScrollPos(wxVERTICAL), 0);
}

TEST_F(WxCanvas, ScrollBarsSendTheSystemsCodes) {
  canvas_->SetDisplaySize(wxSize(2000, 1600));
  // Without a handler: lines of 5, pages of the client, the thumb, the ends.
  Scroll(wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL);
  EXPECT_EQ(canvas_->ScrollPos(wxHORIZONTAL), 5);
  Scroll(wxEVT_SCROLLWIN_PAGEDOWN, wxVERTICAL);
  // One page down from 0 is exactly one client height, as the 1600-pixel picture leaves far more
  // range than that in this 300-pixel frame.
  EXPECT_EQ(canvas_->ScrollPos(wxVERTICAL), canvas_->GetClientSize().y);
  Scroll(wxEVT_SCROLLWIN_THUMBRELEASE, wxHORIZONTAL, 321);
  EXPECT_EQ(canvas_->ScrollPos(wxHORIZONTAL), 321);
  Scroll(wxEVT_SCROLLWIN_BOTTOM, wxHORIZONTAL);
  EXPECT_EQ(canvas_->ScrollPos(wxHORIZONTAL), canvas_->ScrollMax(wxHORIZONTAL));
  // With one, the owner decides.
  std::vector<std::pair<int, int>> seen;
  // Once this callback is set, the canvas reports the scroll and leaves its own position alone, so
  // the owner has to call SetScrollPos.
  canvas_->onScroll = [&](int orient, int code, int) { seen.push_back({orient, code}); };
  Scroll(wxEVT_SCROLLWIN_LINEUP, wxVERTICAL);
  Scroll(wxEVT_SCROLLWIN_PAGEUP, wxHORIZONTAL);
  Scroll(wxEVT_SCROLLWIN_THUMBTRACK, wxHORIZONTAL, 3);
  Scroll(wxEVT_SCROLLWIN_THUMBRELEASE, wxHORIZONTAL, 3);
  // Letting go of the thumb arrives as SB_THUMBPOSITION, while dragging it arrives as
  // SB_THUMBTRACK, so an owner can tell the final position from those on the way.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{wxVERTICAL, SB_LINEUP},
                                                    {wxHORIZONTAL, SB_PAGEUP},
                                                    {wxHORIZONTAL, SB_THUMBTRACK},
                                                    {wxHORIZONTAL, SB_THUMBPOSITION}}));
  EXPECT_EQ(canvas_->ScrollPos(wxHORIZONTAL), canvas_->ScrollMax(wxHORIZONTAL));  // unchanged
}

TEST_F(WxCanvas, PaintsTheVisiblePartInDisplayCoordinates) {
  canvas_->SetDisplaySize(wxSize(8000, 6400));
  canvas_->SetScrollPos(wxHORIZONTAL, 1200);
  canvas_->SetScrollPos(wxVERTICAL, 700);
  std::vector<wxRect> painted;
  canvas_->onPaint = [&](wxDC&, const wxRect& visible) { painted.push_back(visible); };
  canvas_->Refresh();
  ASSERT_TRUE(wxtest::WaitFor([&] { return !painted.empty(); }));  // once the server has mapped the frame
  // The rectangle is given in coordinates of the whole zoomed picture, so its corner equals the
  // two scroll positions and not (0, 0).
  EXPECT_EQ(painted.back().GetPosition(), wxPoint(1200, 700));
  EXPECT_LE(painted.back().width, canvas_->GetClientSize().x);
}

// A picture whose pixel (x, y) has red x * 10 and green y * 10.
wxImage Gradient(int w, int h) {
  // The constant blue of 200 marks pixels that were drawn, since a cleared target has blue 0.
  // Multiplying by 10 keeps coordinates up to 25 within a byte; the largest image here reaches 19.
  wxImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetRGB(x, y, x * 10, y * 10, 200);
  return image;
}

TEST(WxDrawScaledPart, OnlyTheVisibleSourcePixelsAtTheirPlace) {
  const struct {
    wxSize image, display;
    wxRect visible;
    int x, y, sourceX, sourceY;  // a display pixel inside visible and the source pixel it shows
  } cases[] = {
      {{4, 3}, {16, 12}, {5, 3, 6, 6}, 5, 3, 1, 0}, {{4, 3}, {16, 12}, {5, 3, 6, 6}, 10, 8, 2, 2},
      {{8, 8}, {4, 4}, {0, 0, 4, 4}, 1, 1, 2, 2},   {{20, 16}, {80, 64}, {77, 61, 3, 3}, 79, 63, 19, 15},
      {{5, 5}, {7, 7}, {0, 0, 7, 7}, 6, 6, 4, 4},   {{5, 5}, {7, 7}, {0, 0, 7, 7}, 3, 3, 2, 2},
  };
  // The expected source pixel is the display position scaled down and rounded down. For 4 to 16
  // pixels, x = 10 gives 10 * 4 / 16 = 2.5, so column 2; for 5 to 7, x = 6 gives 30 / 7, so column
  // 4.
  for (const auto& c : cases) {
    wxBitmap target(c.display.x, c.display.y);
    {
      // The inner block ends the DC's hold on the bitmap before the bitmap is converted to an
      // image.
      wxMemoryDC dc(target);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      winplat::DrawScaledPart(dc, Gradient(c.image.x, c.image.y), c.display, c.visible);
    }
    const wxImage out = target.ConvertToImage();
    EXPECT_EQ(std::make_pair(int(out.GetRed(c.x, c.y)), int(out.GetGreen(c.x, c.y))),
              std::make_pair(c.sourceX * 10, c.sourceY * 10))
        << c.display.x << "x" << c.display.y << " at " << c.x << "," << c.y;
  }
  // Far from the visible part nothing is drawn.
  wxBitmap target(16, 12);
  {
    wxMemoryDC dc(target);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    // The rectangle covers columns 9 and 10. Column 11 shows the same source pixel, as that one
    // spans columns 8 to 11, so the check on it below proves that drawing stops at the rectangle
    // and not at the source pixel's edge.
    winplat::DrawScaledPart(dc, Gradient(4, 3), wxSize(16, 12), wxRect(9, 5, 2, 2));
  }
  const wxImage out = target.ConvertToImage();
  EXPECT_EQ(out.GetBlue(0, 0), 0);
  EXPECT_EQ(out.GetBlue(15, 11), 0);
  EXPECT_EQ(out.GetBlue(9, 5), 200);
  EXPECT_EQ(out.GetBlue(11, 5), 0);  // just beside it
}

}  // namespace
