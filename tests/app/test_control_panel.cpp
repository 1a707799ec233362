// The capture control panel under Xvfb on simulated cameras: the exposure slider's times and what
// the camera receives, the restart pattern around a change, the colour temperature without a
// calibration, the lists' settings, expand and collapse.
#include <wx/ctrlsub.h>

#include <cstring>

#include "camera/exposure.h"
#include "camera/preview.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "winplat_wx/controls.h"

namespace {

using kmv2test::Kmv2WindowTest;
using kmv2test::Sent;

float FloatBE(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t v = uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

class ControlPanel : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    Cameras("KMV 2K");
    Start();
    S().UseMultiFrame = 0;
    OpenMain();
  }
  // The exposure of the last window the camera received (seconds), -1 when none came.
  float LastWindowExposure() {
    float t = -1;
    for (const Sent& c : Commands())
      if (IsSend(c, 0x80, 0x01) && c.data.size() >= 20) t = FloatBE(c.data, 16);
    return t;
  }
  // The mode bytes of the exposure starts (C1h) the camera received.
  std::vector<uint8_t> ExposureStarts() {
    std::vector<uint8_t> modes;
    for (const Sent& c : Commands())
      if (c.cdb.size() >= 3 && c.cdb[0] == 0xC1) modes.push_back(c.cdb[2]);
    return modes;
  }
};

TEST_F(ControlPanel, SliderTimesAndTheExposureTheCameraTakes) {
  ASSERT_TRUE(main_->viewfinderRunning);
  struct Case {
    int index;
    const char* text;
    bool darkFrame;
  };
  for (const Case& c : {Case{0, "20 ms", false}, Case{15, "640 ms", false}, Case{16, "800 ms", false},
                        Case{17, "1.0 s", true}, Case{26, "8.0 s", true}, Case{3, "40 ms", false}}) {
    SCOPED_TRACE(c.index);
    sim_.ClearLog();
    Slide(c.index);
    EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPOSURE_TIME), c.text);
    EXPECT_EQ(S().ShutterSpeedIdx, c.index);
    EXPECT_EQ(Panel()->SliderIndex(), c.index);
    // The preview went on with the new exposure: the next frame's window carries it.
    ASSERT_TRUE(main_->Viewfinder()->Tick());
    EXPECT_NEAR(LastWindowExposure(), ExposureMs(c.index) / 1000.0, 1e-4);
    // With multi-frame capture off, a second and more take a dark frame: the capture's exposure
    // start carries the multi-frame block.
    EXPECT_EQ(RXT_MultiFrameArmed(), c.darkFrame);
    main_->StopRunningPreview();
    sim_.ClearLog();
    ASSERT_EQ(main_->PrepareCapture(), 0);
    const std::vector<uint8_t> starts = ExposureStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ((starts.back() & 0x80) != 0, c.darkFrame);
    bool block = false;
    for (const Sent& s : Commands()) block = block || IsSend(s, 0x87, 0x0C);
    EXPECT_EQ(block, c.darkFrame);
    EXPECT_NEAR(LastWindowExposure(), ExposureMs(c.index) / 1000.0, 1e-4);
    main_->StartActivePreview();
  }
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(ControlPanel, StepSquaresMoveTheSliderOneStep) {
  Slide(10);
  Panel()->SendCommand(IDC_STEP_DOWN, STN_CLICKED);
  EXPECT_EQ(S().ShutterSpeedIdx, 9);
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPOSURE_TIME), "160 ms");
  Panel()->SendCommand(IDC_STEP_UP, STN_CLICKED);
  Panel()->SendCommand(IDC_STEP_UP, STN_CLICKED);
  EXPECT_EQ(S().ShutterSpeedIdx, 11);
  Slide(26);
  Panel()->SendCommand(IDC_STEP_UP, STN_CLICKED);  // at the end of the range
  EXPECT_EQ(S().ShutterSpeedIdx, 26);
}

TEST_F(ControlPanel, RestartPatternKeepsWhatRanRunning) {
  CViewfinderWnd* vf = main_->Viewfinder();
  // The viewfinder's preview restarts quietly: the Preview button stays in, the timeout counts
  // from the change.
  ASSERT_TRUE(vf->Tick());
  clock_.Advance(100'000);
  Slide(8);
  EXPECT_TRUE(main_->viewfinderRunning);
  EXPECT_TRUE(vf->IsRunning());
  EXPECT_EQ(Panel()->IsDlgButtonChecked(IDC_PREVIEW), BST_CHECKED);
  EXPECT_EQ(vf->StartTime(), GetTickCount());
  clock_.Advance(179'000);
  EXPECT_TRUE(vf->Tick());
  EXPECT_TRUE(main_->viewfinderRunning);
  clock_.Advance(1'000);
  vf->Tick();
  EXPECT_FALSE(main_->viewfinderRunning);
  EXPECT_EQ(Panel()->IsDlgButtonChecked(IDC_PREVIEW), BST_UNCHECKED);

  // Nothing runs, remote capture on: the poll is stopped and armed again around the change.
  S().RemoteCapture = 1;
  main_->StartRemotePolling();
  ASSERT_TRUE(main_->IsPolling());
  sim_.ClearLog();
  Slide(5);
  EXPECT_TRUE(main_->IsPolling());
  const std::vector<uint8_t> starts = ExposureStarts();
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts.back() & 0x40, 0);  // armed for the trigger again, with the new exposure
  EXPECT_FALSE(main_->viewfinderRunning);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(ControlPanel, CustomColourTemperatureNeedsACalibration) {
  // Never calibrated: said so, and Tungsten instead; the preview runs again.
  Choose(IDC_COLOR_TEMP, 2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(KMVERR_NOCUSTOMWB)}));
  EXPECT_EQ(dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(IDC_COLOR_TEMP))->GetSelection(), 0);
  EXPECT_EQ(S().ColorTemp, 1);
  EXPECT_EQ(S().UseCustomWhiteBalance, 0);
  EXPECT_TRUE(main_->viewfinderRunning);
  // Daylight, then Custom once gains were measured.
  Choose(IDC_COLOR_TEMP, 1);
  EXPECT_EQ(S().ColorTemp, 0);
  S().RedCameraGain = 12000, S().Green1CameraGain = S().Green2CameraGain = 10000, S().BlueCameraGain = 9000;
  env_.Ui().Clear();
  Choose(IDC_COLOR_TEMP, 2);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(S().ColorTemp, 2);
  EXPECT_EQ(S().UseCustomWhiteBalance, 1);
}

TEST_F(ControlPanel, ListsChangeTheirSettings) {
  Choose(IDC_SENSITIVITY, 2);
  EXPECT_EQ(S().FilmSpeed, 2);
  Choose(IDC_IMAGE_TYPE, 3);
  EXPECT_EQ(S().Color, 3);
  EXPECT_TRUE(main_->viewfinderRunning);
  struct Case {
    int index, resolution;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 2}}) {
    Choose(IDC_IMAGE_SIZE, c.index);
    EXPECT_EQ(S().Resolution, c.resolution);
  }
  // The sizes are those of a full, half and quarter capture of the camera.
  auto* sizes = dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(IDC_IMAGE_SIZE));
  ASSERT_EQ(sizes->GetCount(), 3u);
  EXPECT_EQ(sizes->GetString(0).ToStdString(), "1600 x 1200");
  EXPECT_EQ(sizes->GetString(1).ToStdString(), "800 x 600");
  EXPECT_EQ(sizes->GetString(2).ToStdString(), "400 x 300");
  // The colour preview.
  Panel()->CheckDlgButton(IDC_COLOR_PREVIEW, BST_CHECKED);
  Panel()->SendCommand(IDC_COLOR_PREVIEW);
  EXPECT_EQ(S().ColorViewfinder, 1);
  EXPECT_TRUE(RXT_PreviewState().color);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(ControlPanel, CollapseToThePanelAndBack) {
  const int wide = main_->GetClientSize().x;
  // Expanded, the window can be sized between its limits: larger than at the start, up to what
  // the preview's shape asks.
  const wxSize minimum = main_->GetMinClientSize(), maximum = main_->GetMaxClientSize();
  EXPECT_LE(minimum.x, wide);
  EXPECT_GT(maximum.x, wide);
  EXPECT_GT(maximum.y, main_->GetClientSize().y);
  Panel()->SendCommand(IDC_EXPAND);
  EXPECT_FALSE(main_->Expanded());
  EXPECT_FALSE(main_->viewfinderRunning);
  EXPECT_FALSE(main_->Viewfinder()->IsShown());
  EXPECT_FALSE(Panel()->GetDlgItem(IDC_PREVIEW)->IsEnabled());
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPAND), "<<");
  EXPECT_EQ(main_->GetClientSize().x, Panel()->GetSize().x);
  // Collapsed, it has one size only: the control panel's.
  EXPECT_EQ(main_->GetMinClientSize(), main_->GetMaxClientSize());
  EXPECT_EQ(main_->GetMinClientSize().x, Panel()->GetSize().x);
  main_->SetClientSize(wide, main_->GetClientSize().y + 100);
  EXPECT_EQ(main_->GetClientSize().x, Panel()->GetSize().x);
  Panel()->SendCommand(IDC_EXPAND);
  EXPECT_EQ(main_->GetMinClientSize(), minimum);
  EXPECT_EQ(main_->GetMaxClientSize(), maximum);
  EXPECT_TRUE(main_->Expanded());
  EXPECT_TRUE(main_->Viewfinder()->IsShown());
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_PREVIEW)->IsEnabled());
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPAND), ">>");
  EXPECT_EQ(main_->GetClientSize().x, wide);
}

// Collapsed, the window keeps the saved rectangle's top and bottom and the panel its place on the
// screen; expanded, it is the saved rectangle again, however often; moved while collapsed, it
// expands where it was moved to.
TEST_F(ControlPanel, CollapseKeepsTheSavedPlaceAndFollowsAMove) {
  wxtest::Settle();
  const wxRect expanded = main_->GetRect();
  const wxPoint panel = Panel()->GetScreenPosition();
  for (int i = 0; i < 4; ++i) {
    Panel()->SendCommand(IDC_EXPAND);
    // The server answers each size with its own events, an earlier size's perhaps still among
    // them: each check waits until the window has the size it was given.
    wxtest::WaitFor([&] { return main_->GetRect().width < expanded.width && Panel()->GetScreenPosition() == panel; });
    EXPECT_EQ(main_->GetRect().y, expanded.y);
    EXPECT_EQ(main_->GetRect().height, expanded.height);
    EXPECT_EQ(Panel()->GetScreenPosition(), panel);
    Panel()->SendCommand(IDC_EXPAND);
    wxtest::WaitFor([&] { return main_->GetRect() == expanded; });
    EXPECT_EQ(main_->GetRect(), expanded);
  }
  Panel()->SendCommand(IDC_EXPAND);
  wxtest::WaitFor([&] { return main_->GetRect().width < expanded.width && Panel()->GetScreenPosition() == panel; });
  const wxPoint by(-60, 40);
  main_->Move(main_->GetPosition() + by);
  wxtest::WaitFor([&] { return app_.app.mainWindowRect.top == expanded.y + by.y; });
  Panel()->SendCommand(IDC_EXPAND);
  const wxRect moved(expanded.GetPosition() + by, expanded.GetSize());
  wxtest::WaitFor([&] { return main_->GetRect() == moved; });
  EXPECT_EQ(main_->GetRect(), moved);
}

}  // namespace
