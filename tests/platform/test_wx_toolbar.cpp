// Toolbars from TOOLBAR resources and from tables in code, button states by command, cursors.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <string>
#include <vector>

#include "test_wx_layer_windows.h"
#include "test_wx_support.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/toolbar.h"

namespace {

using winplat::GetToolbarButtonState;
using winplat::SetToolbarButtonState;

// Colours as "r,g,b" text, for comparisons that print what they saw.
std::string Rgb(const wxColour& c) {
  return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}
// Reads one pixel through the same text form, so a pixel and a system colour compare as equal
// strings.
std::string Rgb(const wxImage& image, int x, int y) {
  return Rgb(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
}

// The toolbar starts empty, and each test fills it from the resource or from its own table. If the
// frame cannot be created, the assertion in SetUp keeps the test body from running.
class WxToolbar : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new layertest::Main;
    ASSERT_TRUE(frame_->CreateFromTemplate());
    // The handler counts in the fixture, which outlives the frame: TearDown destroys the window
    // first.
    frame_->OnCommandId(ID_FIT, [this] { fits++; });
    toolbar_ = frame_->CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    frame_->Show();
  }
  void TearDown() override {
    frame_->DestroyWindow();
    wxTheApp->ProcessIdle();
  }
  layertest::Main* frame_ = nullptr;
  wxToolBar* toolbar_ = nullptr;
  int fits = 0;
};

TEST_F(WxToolbar, ButtonsPicturesAndTooltipsOfAResource) {
  winplat::ToolbarResource res;
  ASSERT_TRUE(winplat::LoadToolbarResource(nullptr, IDR_VIEWER, &res));
  EXPECT_EQ(res.width, 16);
  EXPECT_EQ(res.height, 15);
  // Command 0 marks a separator. It counts as a tool, so positions include it: zoom is 0, the
  // separator 1, fit 2, transfer 3.
  EXPECT_EQ(res.commands, (std::vector<UINT>{ID_ZOOM_IN, 0, ID_FIT, ID_TRANSFER}));
  EXPECT_FALSE(winplat::LoadToolbarResource(nullptr, 999, &res));
  ASSERT_TRUE(winplat::LoadToolBar(toolbar_, nullptr, IDR_VIEWER));
  ASSERT_EQ(toolbar_->GetToolsCount(), 4u);
  EXPECT_TRUE(toolbar_->GetToolByPos(1)->IsSeparator());
  // wx looks tools up by its own ids, so a resource command number has to go through WxCommandId
  // first.
  const wxToolBarToolBase* zoom = toolbar_->FindById(winplat::WxCommandId(ID_ZOOM_IN));
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->GetShortHelp(), "Zoom in");
  EXPECT_EQ(zoom->GetLongHelp(), "Zoom in the picture");
  EXPECT_EQ(toolbar_->FindById(winplat::WxCommandId(ID_TRANSFER))->GetShortHelp(), "Transfer image to application");
  // The second picture of the strip (separators take none), its grey mapped to the button face.
  const wxImage fit = toolbar_->FindById(winplat::WxCommandId(ID_FIT))->GetNormalBitmap().ConvertToImage();
  // The size is asserted first because the pixel reads below need a picture of at least 9 x 8.
  ASSERT_EQ(fit.GetSize(), wxSize(16, 15));
  // The pixel near the centre shows which picture was cut from the strip; the corner pixel shows
  // its background.
  EXPECT_EQ(Rgb(fit, 8, 7), Rgb(*wxGREEN));
  EXPECT_EQ(Rgb(fit, 0, 0), Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  // A click reaches the window's command handler under the system's number.
  wxCommandEvent click(wxEVT_TOOL, winplat::WxCommandId(ID_FIT));
  click.SetEventObject(toolbar_);
  // Command events travel from the toolbar up to its parents, which is how the frame's handler
  // gets this one.
  toolbar_->ProcessWindowEvent(click);
  EXPECT_EQ(fits, 1);
  // The toolbar took room of its own: the template's controls keep theirs.
  EXPECT_EQ(frame_->Client()->GetSize(), wxSize(frame_->Units().X(300), frame_->Units().Y(180)));
  wxtest::SaveScreenshot(frame_, "layer_toolbar");
}

TEST_F(WxToolbar, StatesByCommand) {
  ASSERT_TRUE(winplat::LoadToolBar(toolbar_, nullptr, IDR_VIEWER));
  // A freshly loaded button is enabled and nothing else.
  EXPECT_EQ(GetToolbarButtonState(toolbar_, ID_FIT), TBSTATE_ENABLED);
  const struct {
    UINT command;
    BYTE set, expected;
  } cases[] = {{ID_FIT, TBSTATE_CHECKED | TBSTATE_ENABLED, TBSTATE_CHECKED | TBSTATE_ENABLED},
               {ID_FIT, TBSTATE_ENABLED, TBSTATE_ENABLED},
               {ID_ZOOM_IN, 0, 0},
               {ID_TRANSFER, TBSTATE_INDETERMINATE | TBSTATE_ENABLED, TBSTATE_INDETERMINATE | TBSTATE_ENABLED},
               {ID_TRANSFER, TBSTATE_ENABLED, TBSTATE_ENABLED}};
  // The cases run in order on one toolbar, and what they set stays. ID_FIT is checked and then
  // unchecked again, while ID_ZOOM_IN is left at 0 for the check after the loop.
  for (const auto& c : cases) {
    EXPECT_TRUE(SetToolbarButtonState(toolbar_, c.command, c.set));
    // The cast prints the state as a number; a BYTE would come out as a character.
    EXPECT_EQ(GetToolbarButtonState(toolbar_, c.command), c.expected) << c.command << " set " << int(c.set);
  }
  EXPECT_FALSE(toolbar_->FindById(winplat::WxCommandId(ID_ZOOM_IN))->IsEnabled());
  // Position 2 counts the separator at 1. Checking the button must not move it to the end of the
  // bar.
  EXPECT_EQ(toolbar_->GetToolPos(winplat::WxCommandId(ID_FIT)), 2);  // a check button in its place
  SetToolbarButtonState(toolbar_, ID_TRANSFER, TBSTATE_INDETERMINATE);
  EXPECT_FALSE(toolbar_->FindById(winplat::WxCommandId(ID_TRANSFER))->IsEnabled());  // shown disabled
  // An unknown command is refused. Its state reads 0, the same as a disabled button's, so only the
  // setter's result tells the two apart.
  EXPECT_FALSE(SetToolbarButtonState(toolbar_, 4242, TBSTATE_ENABLED));
  EXPECT_EQ(GetToolbarButtonState(toolbar_, 4242), 0);
}

TEST_F(WxToolbar, ButtonsFromATableInCode) {
  // As a window builds its toolbar from its own table: pictures by index, a separator, states.
  const wxBitmap strip = winplat::LoadBitmapResource(nullptr, {IDR_VIEWER, nullptr});
  // A row holds the picture index, command, state and style. Pictures are 16 wide, so index 2
  // starts at x = 32 in the strip. The index is free of the button's place: the first button takes
  // picture 2.
  winplat::AddToolbarButtons(toolbar_, strip, wxSize(16, 15),
                             {{2, ID_ZOOM_IN, TBSTATE_ENABLED, TBSTYLE_BUTTON},
                              {0, 0, 0, TBSTYLE_SEP},
                              {0, ID_TRANSFER, TBSTATE_INDETERMINATE, TBSTYLE_BUTTON},
                              {7, ID_FIT, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECK}});
  ASSERT_EQ(toolbar_->GetToolsCount(), 4u);
  const wxImage zoom = toolbar_->FindById(winplat::WxCommandId(ID_ZOOM_IN))->GetNormalBitmap().ConvertToImage();
  EXPECT_EQ(Rgb(zoom, 8, 7), Rgb(*wxBLUE));  // picture 2
  // Indeterminate without enabled reads back exactly as the table gave it.
  EXPECT_EQ(GetToolbarButtonState(toolbar_, ID_TRANSFER), TBSTATE_INDETERMINATE);
  EXPECT_EQ(GetToolbarButtonState(toolbar_, ID_FIT), TBSTATE_ENABLED | TBSTATE_CHECKED);
  // Index 7 has no picture, yet the button still gets a bitmap of the full width.
  EXPECT_EQ(toolbar_->FindById(winplat::WxCommandId(ID_FIT))->GetNormalBitmap().GetWidth(), 16);  // beyond the strip
  // The tooltip is the part after the line break; a string without one is used whole.
  EXPECT_EQ(winplat::ToolTipOfString("Pan the image\nPan"), "Pan");
  EXPECT_EQ(winplat::ToolTipOfString("Auto color balance"), "Auto color balance");
}

TEST(WxCursors, CursorResourcesWithTheirHotSpot) {
  wxPoint hotSpot;
  const wxCursor pan = winplat::LoadCursorResource(nullptr, {IDC_PAN, nullptr}, &hotSpot);
  ASSERT_TRUE(pan.IsOk());
  EXPECT_EQ(hotSpot, wxPoint(3, 5));
  // The hot spot argument may be left out, and a missing resource gives a cursor that is not Ok.
  EXPECT_FALSE(winplat::LoadCursorResource(nullptr, {999, nullptr}).IsOk());
}

}  // namespace
