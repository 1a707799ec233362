// The viewfinders under Xvfb on simulated cameras: ticks that deliver frames and end at the
// timeout, the zoom window the camera gets, the capture-area frame and its percentages, preview
// failures on each tab (the message that of the failure), the remote trigger during the preview,
// the focus tool on the live frames, and auto exposure.
#include <cmath>
#include <functional>
#include <set>

#include "camera/models.h"
#include "camera/preview.h"
#include "camera/result.h"
#include "kmv2/error_message.h"
#include "kmv2/focus_measure.h"
#include "kmv2/histogram_dlg.h"
#include "kmv2/image_buffer.h"
#include "kmv2_window_test.h"
#include "kmvsim/remote.h"
#include "rodez/optocamio.h"
#include "test_wx_support.h"
#include "tiff_test_tools.h"
#include "winplat_wx/controls.h"

namespace {

using kmv2test::Kmv2WindowTest;

class Viewfinders : public Kmv2WindowTest {
 protected:
  void Open(const std::string& model, const std::string& serial = apptest::kSimSerial) {
    Cameras(model, serial);
    Start();
    OpenMain();
  }
  void ToTab(int index) {
    auto* tab = dynamic_cast<winplat::TabCtrl*>(main_->GetDlgItem(IDC_TAB));
    ASSERT_NE(tab, nullptr);
    tab->ClickTab(index);
  }
};

TEST_F(Viewfinders, TicksDeliverFramesUntilTheTimeout) {
  struct Case {
    const char* model;
    const char* serial;
  };
  for (const Case& c : {Case{"KMV 3K", "30012345"}, Case{"KMV 2K", apptest::kSimSerial}, Case{"EKMV", "10400042"}}) {
    SCOPED_TRACE(c.model);
    Open(c.model, c.serial);
    CViewfinderWnd* vf = main_->Viewfinder();
    ASSERT_TRUE(main_->viewfinderRunning);
    ASSERT_TRUE(vf->Tick());
    const CameraImage* frame = vf->CurrentFrame();
    ASSERT_NE(frame, nullptr);
    const int model = Camera()->modelType;
    // The whole preview of the model (less the border the colour preview's demosaic leaves).
    EXPECT_NEAR(frame->biWidth, RXT_GetPreviewWidth(model), 2);
    EXPECT_NEAR(std::abs(frame->biHeight), RXT_GetPreviewHeight(model), 2);
    // The picture fills the viewfinder but its edge.
    const RECT d = vf->DisplayRect();
    EXPECT_EQ(vf->Picture().GetWidth(), RectWidth(d));
    EXPECT_EQ(vf->Picture().GetHeight(), RectHeight(d));
    // ViewFinderTimeout (180 s by default) after the start the preview ends by itself.
    clock_.Advance(179'999);
    EXPECT_TRUE(vf->Tick());
    EXPECT_TRUE(main_->viewfinderRunning);
    clock_.Advance(1);
    vf->Tick();
    EXPECT_FALSE(main_->viewfinderRunning);
    EXPECT_FALSE(vf->IsRunning());
    EXPECT_EQ(Panel()->IsDlgButtonChecked(IDC_PREVIEW), BST_UNCHECKED);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
    CloseMain();
    app_.StopCamera();
  }
}

TEST_F(Viewfinders, FrameViewfinderRestartsItsTimeoutOnEveryRestart) {
  Open("KMV 2K");
  ToTab(0);
  CFrameViewfinderWnd* fv = main_->FrameViewfinder();
  ASSERT_TRUE(main_->frameViewfinderRunning);
  EXPECT_FALSE(main_->viewfinderRunning);
  ASSERT_TRUE(fv->Tick());
  ASSERT_NE(fv->CurrentFrame(), nullptr);
  clock_.Advance(150'000);
  // An exposure change restarts the preview quietly; the count starts again.
  Slide(9);
  clock_.Advance(150'000);
  EXPECT_TRUE(fv->Tick());
  EXPECT_TRUE(main_->frameViewfinderRunning);
  clock_.Advance(30'000);
  fv->Tick();
  EXPECT_FALSE(main_->frameViewfinderRunning);
}

class ViewfinderZoom : public Viewfinders, public ::testing::WithParamInterface<int> {};

// Grey and colour previews: the camera reads a grey window at every second sensor pixel, a colour
// one at every pixel; both show the focus area alike.
TEST_P(ViewfinderZoom, ZoomSendsTheFocusAreaToTheCamera) {
  Cameras("KMV 2K");
  Start();
  S().ColorViewfinder = GetParam();
  OpenMain();
  CViewfinderWnd* vf = main_->Viewfinder();
  ASSERT_TRUE(vf->Tick());
  vf->LeftDown({vf->GetClientSize().x / 2, vf->GetClientSize().y / 2});
  vf->LeftUp();
  ASSERT_TRUE(app_.InFocusMode());
  EXPECT_TRUE(main_->GetDlgItem(IDC_ZOOM_IN)->IsShown());
  const RECT area = vf->FocusArea();
  main_->SendCommand(IDC_ZOOM_IN);
  EXPECT_EQ(main_->GetTitle().ToStdString(), "Veldmark KMV 2 -  zooming by 200 %.");
  ASSERT_TRUE(vf->Tick());  // the zoom starts: the camera gets the window
  const int model = Camera()->modelType;
  PreviewWindow expected{};
  const wxSize c = vf->GetClientSize();
  ASSERT_TRUE(ComputeZoomWindow(area, {0, 0, c.x, c.y}, RXT_GetPreviewWidth(model), RXT_GetPreviewHeight(model),
                                {0, 0, 100, 100}, false, 1.0f, &expected));
  const RxtPreviewState& state = RXT_PreviewState();
  const int scale = RXT_GetPreviewScale(model);
  EXPECT_TRUE(state.zoom);
  EXPECT_EQ(state.zoomX, expected.left * scale);
  EXPECT_EQ(state.zoomY, expected.top * scale);
  ASSERT_TRUE(vf->Tick());
  ASSERT_NE(vf->CurrentFrame(), nullptr);
  // The picture shows the window at the zoom factor: twice its size in preview pixels.
  EXPECT_NEAR(vf->Picture().GetWidth(), 2 * expected.width, 2);
  EXPECT_NEAR(vf->Picture().GetHeight(), 2 * expected.height, 2);
  // Zoom to the maximum and back out: the press that reaches factor 1 still shows the focus area
  // (at 100 %, in the focus mode); the next one gives the full preview again.
  for (int i = 0; i < 4; ++i) main_->SendCommand(IDC_ZOOM_IN);
  EXPECT_EQ(main_->GetTitle().ToStdString(), "Veldmark KMV 2 -  zooming by 1600 % - maximum.");
  for (int i = 0; i < 4; ++i) main_->SendCommand(IDC_ZOOM_OUT);
  EXPECT_EQ(vf->ZoomFactor(), 1);
  EXPECT_TRUE(vf->Zoomed());
  EXPECT_TRUE(app_.InFocusMode());
  EXPECT_EQ(main_->GetTitle().ToStdString(), "Veldmark KMV 2 -  zooming by 100 %.");
  ASSERT_TRUE(vf->Tick());
  EXPECT_TRUE(RXT_PreviewState().zoom);
  main_->SendCommand(IDC_ZOOM_OUT);
  EXPECT_EQ(vf->ZoomFactor(), 1);
  EXPECT_FALSE(vf->Zoomed());
  EXPECT_FALSE(app_.InFocusMode());
  EXPECT_EQ(main_->GetTitle().ToStdString(), "Veldmark KMV 2");
  ASSERT_TRUE(vf->Tick());
  EXPECT_FALSE(RXT_PreviewState().zoom);
  EXPECT_TRUE(main_->viewfinderRunning);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}
INSTANTIATE_TEST_SUITE_P(GreyAndColour, ViewfinderZoom, ::testing::Values(0, 1));

TEST_F(Viewfinders, CaptureAreaFrameAndItsPercentages) {
  Open("KMV 2K");
  ToTab(0);
  CFrameViewfinderWnd* fv = main_->FrameViewfinder();
  auto* areas = dynamic_cast<wxItemContainer*>(main_->GetDlgItem(IDC_CAPTURE_AREA));
  ASSERT_EQ(areas->GetCount(), 4u);
  EXPECT_EQ(areas->GetString(3).ToStdString(), "1/4 Frame");
  // Half the sensor: the frame takes half the picture; where it stands decides the area.
  areas->SetSelection(2);
  main_->SendCommand(IDC_CAPTURE_AREA, CBN_SELCHANGE);
  const RECT p = fv->PictureRect();
  EXPECT_EQ(RectWidth(fv->Frame()), static_cast<int>(RectWidth(p) * 0.5f));
  EXPECT_EQ(S().VFROIRight - S().VFROILeft, 50);
  EXPECT_EQ(S().VFROIBottom - S().VFROITop, 50);
  // The image sizes follow the capture area (a half of the full one), and the resize line is
  // hidden on this tab.
  auto* sizes = dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(IDC_IMAGE_SIZE));
  EXPECT_EQ(sizes->GetString(0).ToStdString(), "800 x 600");
  EXPECT_FALSE(Panel()->GetDlgItem(IDC_RESIZE_FACTOR)->IsShown());
  // Back on the viewfinder tab the area is the camera's region and the resize line says so.
  S().VFROILeft = 10, S().VFROITop = 10, S().VFROIRight = 60, S().VFROIBottom = 60;
  fv->FrameFromCaptureArea();
  ToTab(1);
  EXPECT_EQ(S().VFROILeft, 10);
  EXPECT_EQ(S().VFROIRight, 60);
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_RESIZE_FACTOR)->IsShown());
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_RESIZE_FACTOR), "Capture Area: 50%");
  // Rotated captures: the frame is drawn mirrored, the percentages stay.
  ToTab(0);
  main_->SendCommand(IDC_ROTATE);
  EXPECT_EQ(S().RotateImage, 1);
  const RECT f = fv->Frame();
  const RECT upright = FrameFromCaptureArea(p, {10, 10, 60, 60}, false);
  EXPECT_EQ(f.left, p.right + p.left - upright.right);
  EXPECT_EQ(f.top, p.bottom + p.top - upright.bottom);
  EXPECT_GT(f.left, p.left + RectWidth(p) / 3);
  fv->CaptureAreaFromFrame();
  EXPECT_EQ(S().VFROILeft, 10);
  EXPECT_EQ(S().VFROIBottom, 60);
}

TEST_F(Viewfinders, PreviewFailureStopsTheViewfinderWithItsOwnMessage) {
  Open("KMV 2K");
  CViewfinderWnd* vf = main_->Viewfinder();
  ASSERT_TRUE(vf->Tick());
  // The next preview read fails; stopping the preview then fails differently: the message is
  // the read's.
  sim_.At(0, 2).InjectSenseFor({0x28}, 1, 4, 0x83, 0x03);  // the FPGA is not functional
  sim_.At(0, 2).InjectSenseFor({0xC6}, 1, 6, 0x29, 0x00);  // power-on reset
  vf->Tick();
  EXPECT_FALSE(main_->viewfinderRunning);
  const std::vector<std::string> texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Camera Hardware Error.\nThe camera’s Xilinx chip is not functional.");
}

// The camera unplugged, or switched off, under the running preview: the preview stops with the
// connection message; plugged in (switched on) again, the Preview button brings the live picture
// back without a restart of the program.
TEST_F(Viewfinders, CameraUnpluggedOrSwitchedOffUnderThePreviewComesBack) {
  Open("KMV 3K");
  CViewfinderWnd* vf = main_->Viewfinder();
  const std::string connection = ErrorMessageText(scERR_TIMEOUT_SEL);
  for (const bool powerOff : {false, true}) {
    SCOPED_TRACE(powerOff ? "switched off" : "unplugged");
    ASSERT_TRUE(vf->Tick());
    ASSERT_NE(vf->CurrentFrame(), nullptr);
    env_.Ui().Clear();
    sim_.At(0, 2).SetUnplugged(true);
    vf->Tick();
    EXPECT_FALSE(main_->viewfinderRunning);
    EXPECT_EQ(Panel()->IsDlgButtonChecked(IDC_PREVIEW), BST_UNCHECKED);
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    for (const std::string& t : texts) EXPECT_EQ(t, connection);

    sim_.At(0, 2).SetUnplugged(false);
    if (powerOff) sim_.At(0, 2).PowerCycle();
    env_.Ui().Clear();
    Panel()->SendCommand(IDC_PREVIEW);
    EXPECT_TRUE(main_->viewfinderRunning);
    EXPECT_TRUE(vf->Tick());
    EXPECT_NE(vf->CurrentFrame(), nullptr);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  }
}

TEST_F(Viewfinders, PreviewFailureOnTheRegionTabKeepsThePreview) {
  Open("KMV 2K");
  ToTab(0);
  CFrameViewfinderWnd* fv = main_->FrameViewfinder();
  ASSERT_TRUE(fv->Tick());
  sim_.At(0, 2).InjectSenseFor({0x28}, 1, 4, 0x83, 0x03);
  EXPECT_TRUE(fv->Tick());
  EXPECT_TRUE(main_->frameViewfinderRunning);
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(fv->Tick());
  EXPECT_NE(fv->CurrentFrame(), nullptr);
}

TEST_F(Viewfinders, RemoteTriggerDuringThePreviewSavesANumberedFile) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  Cameras("KMV 2K");
  app_.ReadStartupSettings();
  S().RemoteCapture = 1;
  S().RemoteType = 2;
  S().Resolution = 2;
  ASSERT_EQ(app_.LoadImageProcessing(), 0);
  ASSERT_EQ(app_.StartCamera(), 1);
  OpenMain();
  CViewfinderWnd* vf = main_->Viewfinder();
  ASSERT_TRUE(vf->Tick());
  kmvsim::PressRemoteButton(sim_.At(0, 2));
  vf->Tick();
  EXPECT_FALSE(main_->viewfinderRunning);
  std::set<std::string> known;
  const std::string file = apptest::NewNumberedFile(app_.store.DefaultFilePath, "KMV2", "TIF", &known);
  ASSERT_FALSE(file.empty());
  std::string info, err;
  ASSERT_TRUE(tifftest::TiffInfo(file, &info, &err)) << err;
  EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
  EXPECT_TRUE(main_->IsPolling());  // armed for the next press
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  // A preview that ends by its timeout leaves the trigger armed: a press still saves a file.
  Panel()->SendCommand(IDC_PREVIEW);
  ASSERT_TRUE(main_->viewfinderRunning);
  EXPECT_FALSE(main_->IsPolling());
  clock_.Advance(180'000);
  vf->Tick();
  EXPECT_FALSE(main_->viewfinderRunning);
  EXPECT_TRUE(main_->IsPolling());
  kmvsim::PressRemoteButton(sim_.At(0, 2));
  EXPECT_TRUE(main_->FireTimer(2));
  EXPECT_NE(apptest::NewNumberedFile(app_.store.DefaultFilePath, "KMV2", "TIF", &known), "");
}

TEST_F(Viewfinders, FocusToolMeasuresTheLiveFrame) {
  Open("KMV 3K");
  CViewfinderWnd* vf = main_->Viewfinder();
  ASSERT_TRUE(vf->Tick());
  vf->LeftDown({40, 30});
  vf->LeftUp();
  ASSERT_TRUE(app_.InFocusMode());
  EXPECT_TRUE(main_->GetDlgItem(IDC_FOCUS_GROUP)->IsShown());
  // The picture narrows above the focus tool; the tabs' labels stay whole.
  auto* tab = dynamic_cast<winplat::TabCtrl*>(main_->GetDlgItem(IDC_TAB));
  ASSERT_NE(tab, nullptr);
  const int labelsRight = tab->GetItemRect(tab->GetItemCount() - 1).GetRight();
  EXPECT_LT(vf->GetSize().x + 20, labelsRight);
  EXPECT_GT(tab->GetClientSize().x, labelsRight);
  // The Tab key stops only where the focus shows: not on the picture or the focus bar.
  EXPECT_EQ(wxtest::UnmarkedTabStops(main_), std::vector<std::string>{});
  EXPECT_EQ(main_->GetDlgItemText(IDC_SETTINGS_STATUS),
            "Use the zoom buttons to zoom in on area or use the Focus Tool to aid focusing the camera on the region "
            "selected.");
  ASSERT_TRUE(vf->Measuring());
  ASSERT_TRUE(vf->Tick());
  // The figure shown is that of the focus area of the frame the tick read.
  const CameraImage* frame = vf->CurrentFrame();
  ASSERT_NE(frame, nullptr);
  FocusRegion region{};
  ASSERT_TRUE(FocusRegionOfArea(vf->FocusArea(), vf->DisplayRect(), frame->biWidth, frame->biHeight, &region));
  const int figure = MeasureFocusRegion(DibPixels(frame), frame->biWidth, frame->biHeight, region);
  EXPECT_GT(figure, 0);  // the specimen has edges
  EXPECT_EQ(main_->GetDlgItemText(IDC_FOCUS_CURRENT_VALUE), std::to_string(figure));
  EXPECT_EQ(main_->FocusBar()->Value(), figure);
  EXPECT_GE(std::stoi(main_->GetDlgItemText(IDC_FOCUS_MAXIMUM_VALUE)), figure);
  // The right button ends the focus selection.
  vf->RightDown();
  EXPECT_FALSE(app_.InFocusMode());
  EXPECT_FALSE(main_->GetDlgItem(IDC_FOCUS_GROUP)->IsShown());
}

// The Histogram item's check mark says the Histogram window is open: the previews starting and
// stopping with a tab change or the Preview button enable and grey the item, and leave the mark.
TEST_F(Viewfinders, HistogramItemKeepsItsCheckWhileTheWindowIsOpen) {
  Open("KMV 2K");
  wxMenuBar* bar = main_->GetMenuBar();
  main_->SendCommand(ID_HISTOGRAM);
  ASSERT_NE(app_.histogramDlg, nullptr);
  EXPECT_TRUE(winplat::IsMenuItemChecked(bar, ID_HISTOGRAM));
  const std::function<void()> acts[] = {[&] { ToTab(0); }, [&] { ToTab(1); },
                                        [&] { Panel()->SendCommand(IDC_PREVIEW); },
                                        [&] { Panel()->SendCommand(IDC_PREVIEW); }};
  for (const auto& act : acts) {
    act();
    EXPECT_TRUE(winplat::IsMenuItemChecked(bar, ID_HISTOGRAM));
    EXPECT_TRUE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));
  }
  ASSERT_TRUE(main_->viewfinderRunning);
  app_.histogramDlg->CloseWindow();
  EXPECT_FALSE(winplat::IsMenuItemChecked(bar, ID_HISTOGRAM));
  EXPECT_TRUE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));
  // Without the window the item follows the preview: greyed when it stops.
  Panel()->SendCommand(IDC_PREVIEW);
  EXPECT_FALSE(winplat::IsMenuItemChecked(bar, ID_HISTOGRAM));
  EXPECT_FALSE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));
  Panel()->SendCommand(IDC_PREVIEW);
  EXPECT_TRUE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));
}

TEST_F(Viewfinders, AutoExposureSettlesOnAnExposure) {
  Cameras("KMV 2K", apptest::kSimSerial, kmvsim::Scene{});
  Start();
  S().ShutterSpeedIdx = 0;
  OpenMain();
  Panel()->SendCommand(IDC_AUTO_EXPOSURE);
  ASSERT_TRUE(CImageTools::AutoExposureRunning());
  for (int i = 0; i < 12 && CImageTools::AutoExposureRunning(); ++i) main_->Viewfinder()->Tick();
  EXPECT_FALSE(CImageTools::AutoExposureRunning());
  EXPECT_EQ(app_.tools.AutoExposureResult(), 0) << ::testing::PrintToString(Texts());
  EXPECT_GT(S().ShutterSpeedIdx, 0);
  EXPECT_EQ(Panel()->SliderIndex(), S().ShutterSpeedIdx);
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPOSURE_TIME), ExposureTimeText(S().ShutterSpeedIdx));
  EXPECT_TRUE(main_->viewfinderRunning);
}

}  // namespace

