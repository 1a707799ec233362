// The calibrations of the Tools menu under Xvfb on simulated cameras, started as the user starts
// them: the tips window of each, Calibrate Objective's clicks on the micrometer's picture to the
// line of KMV.cal, the custom colour temperature's stored gains, the auto-exposure target from the
// next preview frame, the flat field's file and an even picture afterwards; remote capture armed
// again however a calibration ends.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/capture.h"
#include "camera/exposure.h"
#include "kmv2/calib_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"

namespace {

using kmv2test::Kmv2WindowTest;
using testsupport::FileExists;
using testsupport::ReadFile;

// A 24-bit picture of width x height, grey.
apptest::ImagePtr Picture(long width, long height) {
  return apptest::MakeImage(width, height, 24, [](long x, long, int) { return static_cast<uint8_t>(x & 0xFF); });
}

class Calibrations : public Kmv2WindowTest {
 protected:
  void SetUp() override { Kmv2WindowTest::SetUp(); }
  void Open(const std::string& model = "KMV 2K", const kmvsim::Scene& scene = {}) {
    Cameras(model, apptest::kSimSerial, scene);
    Start();
    S().ActiveViewfinder = 0;
    S().RemoteCapture = 0;
    OpenMain();
  }
  // A Tools command; the tips window it opens.
  CCalibTipsDlg* Tips(UINT command) {
    main_->SendCommand(static_cast<int>(command));
    return app_.tipsDlg;
  }
  // The events posted by the handlers run.
  static void Pending() {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
  }
  // OK pressed with the mouse: the button takes the focus first.
  static void PressOk(CCalibObjectiveDlg* d) {
    d->GetDlgItem(IDOK)->SetFocus();
    d->SendCommand(IDOK);
  }
  std::string CalFile() const { return env_.SettingsFolder() + "KMV.cal"; }
  // A line of KMV.cal: the description in 30 columns, the pixels per unit in 12 with two decimals.
  static std::string Line(const char* description, double pixelsPerUnit, const char* unit) {
    char line[128];
    std::snprintf(line, sizeof line, "%-30s %12.2f %s\n", description, pixelsPerUnit, unit);
    return line;
  }
};

TEST_F(Calibrations, TipsWindowOfEachCommand) {
  Open();
  struct Case {
    UINT command;
    const char* caption;
    const char* line1;
    const char* line3;
    const char* action;
  };
  for (const Case& c :
       {Case{ID_CALIBRATE_OBJECTIVE, "Calibrate Objectives Tips", "1. Place the micrometer under the objective to be calibrated.", "", "&Snap"},
        Case{ID_CALIBRATE_COLOR_TEMP, "Calibrate Custom Color Temperature", "1. Use the preview window to get the best image.", "", "&Begin"},
        Case{ID_CALIBRATE_AUTO_EXPOSURE, "Auto Exposure Calibration", "1. Use the preview window to get the best image.",
             "   the Auto Exposure Target Brightness will ", "&Set"},
        Case{ID_CALIBRATE_FLAT_FIELD, "Calibrate Flat Field", "1. Use the preview window to get the best image.", "", "&Begin"}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_TRUE(winplat::IsMenuItemEnabled(main_->GetMenuBar(), static_cast<int>(c.command)));
    CCalibTipsDlg* tips = Tips(c.command);
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->GetTitle(), c.caption);
    EXPECT_EQ(tips->GetDlgItemText(IDC_TIPS_LINE1), c.line1);
    EXPECT_EQ(tips->GetDlgItemText(IDC_TIPS_LINE3), c.line3);
    EXPECT_EQ(tips->GetDlgItemText(IDOK), c.action);
    EXPECT_TRUE(tips->IsShown());
    // Its right edge on the main window's, its top never above the screen.
    EXPECT_EQ(tips->GetScreenRect().GetRight(), main_->GetScreenRect().GetRight());
    EXPECT_GE(tips->GetScreenPosition().y, 0);
    wxtest::SaveScreenshot(tips, std::string("kmv2_tips_") + std::to_string(c.command));
    // A second command only brings it to the top.
    EXPECT_EQ(Tips(c.command), tips);
    tips->SendCommand(IDCANCEL);
    EXPECT_EQ(app_.tipsDlg, nullptr);
    main_->StopRunningPreview();
  }
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(Calibrations, ObjectiveClicksMakeTheCalibrationLine) {
  struct Case {
    int x1, x2;
    const char* distance;
    const char* unit;
    const char* description;
    bool useDefault;
    const char* status;
  };
  Open();
  const std::vector<Case> cases = {
      {100, 180, "100", "micron", "Scope A 40x", true, "The calibrated image distance is         0.80 pixels per micron"},
      // Points one above the other: one pixel over the distance.
      {150, 150, "0.5", "mm", "Scope B vertical", false, "The calibrated image distance is         2.00 pixels per mm"},
  };
  S().DefaultMicronMarker = 5;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CCalibTipsDlg* tips = Tips(ID_CALIBRATE_OBJECTIVE);
    ASSERT_NE(tips, nullptr);
    bool acted = false;
    wxtest::ModalDriver driver(wxtest::OfType<CCalibObjectiveDlg>(), [&](wxDialog* w) {
      auto* d = static_cast<CCalibObjectiveDlg*>(w);
      acted = true;
      EXPECT_EQ(app_.helpContext, kCalibObjectiveHelpContext);
      EXPECT_EQ(d->GetDlgItemText(IDC_CALIB_STATUS), "To calibrate: mark the first point....");
      CCalibImageWnd* image = d->ImageWindow();
      ASSERT_NE(image, nullptr);
      image->ClickAt({c.x1, 40});
      EXPECT_EQ(d->GetDlgItemText(IDC_CALIB_STATUS), "To calibrate: mark the second point....");
      image->ClickAt({c.x2, 90});
      d->SetDlgItemText(IDC_CALIB_DISTANCE, c.distance);
      auto* unit = dynamic_cast<wxItemContainer*>(d->GetDlgItem(IDC_CALIB_UNIT));
      unit->SetSelection(unit->FindString(c.unit));
      d->SendCommand(IDC_CALIB_UNIT, CBN_SELCHANGE);
      EXPECT_EQ(d->GetDlgItemText(IDC_CALIB_STATUS), c.status);
      d->SetDlgItemText(IDC_CALIB_DESCRIPTION, c.description);
      if (c.useDefault) {
        d->CheckDlgButton(IDC_CALIB_DEFAULT, BST_CHECKED);
        d->SendCommand(IDC_CALIB_DEFAULT);
      }
      EXPECT_EQ(wxtest::UnmarkedTabStops(d), std::vector<std::string>{});  // not on the picture
      wxtest::SaveScreenshot(d, "kmv2_calibrate_objective");
      PressOk(d);
    });
    env_.Ui().QueueAnswer(IDNO);  // no other objective now
    tips->SendCommand(IDOK);      // Snap
    EXPECT_EQ(app_.tipsDlg, nullptr);
    Pending();
    EXPECT_TRUE(acted);
    EXPECT_EQ(app_.tools.lastCapture, nullptr);
    EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
    ++index;
  }
  // KMV.cal: the count, then one line per calibration ("%s %12.2f %s", descriptions of 30).
  EXPECT_EQ(ReadFile(CalFile()), "2       \n" + Line("Scope A 40x", 0.8, "micron") + Line("Scope B vertical", 2.0, "mm"));
  EXPECT_EQ(S().DefaultMicronMarker, 0);  // the first was ticked as the default
  // The only question asked was whether to calibrate another objective.
  EXPECT_EQ(Texts(), (std::vector<std::string>(2, winplat::LoadResString(IDS_CALIBRATE_ANOTHER))));
}

TEST_F(Calibrations, ObjectiveDialogRefusesWhatCannotBeSaved) {
  Open();
  apptest::ImagePtr picture = Picture(200, 120);  // smaller than the picture window
  app_.tools.lastCapture = picture.get();
  testsupport::WriteFile(CalFile(), "1       \n" + Line("SCOPE A 40X", 100, "mm"));
  wxtest::ModalDriver driver(wxtest::OfType<CCalibObjectiveDlg>(), [&](wxDialog* w) {
    auto* d = static_cast<CCalibObjectiveDlg*>(w);
    CCalibImageWnd* image = d->ImageWindow();
    // A picture smaller than the window does not scroll; clicks beside it are no points.
    EXPECT_EQ(image->ScrollMax(wxHORIZONTAL), 0);
    EXPECT_EQ(image->ScrollMax(wxVERTICAL), 0);
    image->Scroll(wxHORIZONTAL, SB_PAGEDOWN, 0);
    EXPECT_EQ(image->ScrollPos(wxHORIZONTAL), 0);
    image->ClickAt({250, 10});
    EXPECT_EQ(image->Points().Count(), 0);
    // OK without points or description.
    PressOk(d);
    EXPECT_TRUE(d->IsModal());
    image->ClickAt({20, 10});
    image->ClickAt({120, 10});
    // Clear steps back one point at a time.
    d->SendCommand(IDC_CALIB_CLEAR);
    EXPECT_EQ(image->Points().Count(), 1);
    EXPECT_EQ(d->GetDlgItemText(IDC_CALIB_STATUS), "To calibrate: mark the second point....");
    d->SendCommand(IDC_CALIB_CLEAR);
    EXPECT_EQ(image->Points().Count(), 0);
    EXPECT_EQ(d->GetDlgItemText(IDC_CALIB_STATUS), "To calibrate: mark the first point....");
    image->ClickAt({20, 10});
    image->ClickAt({120, 10});
    // Typing 0.005 digit by digit passes without a range message; 0.0005 is refused.
    for (const char* typed : {"0", "0.", "0.0", "0.00", "0.005"}) d->SetDlgItemText(IDC_CALIB_DISTANCE, typed);
    EXPECT_FLOAT_EQ(d->distance, 0.005f);
    EXPECT_EQ(Texts().size(), 1u);  // only the missing points
    d->SetDlgItemText(IDC_CALIB_DISTANCE, "0.0005");
    EXPECT_EQ(Texts().size(), 2u);
    d->SetDlgItemText(IDC_CALIB_DISTANCE, "10");
    // Enter while the description has the focus does nothing.
    d->SetDlgItemText(IDC_CALIB_DESCRIPTION, "Scope A 40x");
    d->GetDlgItem(IDC_CALIB_DESCRIPTION)->SetFocus();
    wxtest::WaitFor([&] { return wxWindow::FindFocus() == d->GetDlgItem(IDC_CALIB_DESCRIPTION); });
    if (wxWindow::FindFocus() == d->GetDlgItem(IDC_CALIB_DESCRIPTION)) {
      d->SendCommand(IDOK);
      EXPECT_TRUE(d->IsModal());
      EXPECT_EQ(Texts().size(), 2u);
    }
    // The description exists in other letter case: refused, the dialog stays.
    PressOk(d);
    EXPECT_TRUE(d->IsModal());
    d->SetDlgItemText(IDC_CALIB_DESCRIPTION, "Scope C 10x");
    PressOk(d);
  });
  CCalibObjectiveDlg dlg(main_);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  app_.tools.lastCapture = nullptr;
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Select your points and description before pressing OK.  Press Cancel to close without saving.",
                         "Please enter a number between 0.001 and 1000.",
                         "This calibration description already exists.  Please use a different description."}));
  EXPECT_EQ(ReadFile(CalFile()), "2       \n" + Line("SCOPE A 40X", 100, "mm") + Line("Scope C 10x", 10, "mm"));
}

TEST_F(Calibrations, CustomColourTemperatureStoresTheGainsAndArmsTheRemoteAgain) {
  Open("KMV 2K", {kmvsim::SceneKind::kGrey, 3000, 0});
  S().RemoteCapture = 1;
  main_->StartRemotePolling();
  ASSERT_TRUE(main_->IsPolling());
  S().RedCameraGain = 0;
  CCalibTipsDlg* tips = Tips(ID_CALIBRATE_COLOR_TEMP);
  ASSERT_NE(tips, nullptr);
  EXPECT_FALSE(main_->IsPolling());
  tips->SendCommand(IDOK);  // Begin
  EXPECT_EQ(app_.tipsDlg, nullptr);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(S().UseCustomWhiteBalance, 1);
  EXPECT_GT(S().RedCameraGain, 0);
  EXPECT_GT(S().BlueCameraGain, 0);
  // Written into the master INI, and the control panel shows Custom.
  EXPECT_EQ(std::to_string(S().RedCameraGain),
            apptest::ReadIniIndependently(env_.MasterIni())["ControlPanel"]["RedCameraGain"]);
  EXPECT_EQ(dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(IDC_COLOR_TEMP))->GetSelection(), 2);
  // The region and the multi-frame block are the settings' again; the trigger is armed.
  EXPECT_EQ(RXT_CurrentRegion().left, S().VFROILeft);
  EXPECT_EQ(RXT_CurrentRegion().right, S().VFROIRight);
  EXPECT_TRUE(main_->IsPolling());
  // A calibration that fails (too bright) is shown, and the trigger is armed again as well.
  kmvsim::SetScene(sim_.At(0, 2), {kmvsim::SceneKind::kTooBright, 0, 0});
  tips = Tips(ID_CALIBRATE_COLOR_TEMP);
  ASSERT_NE(tips, nullptr);
  tips->SendCommand(IDOK);
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_TRUE(main_->IsPolling());
  // And one that is cancelled.
  tips = Tips(ID_CALIBRATE_COLOR_TEMP);
  EXPECT_FALSE(main_->IsPolling());
  tips->SendCommand(IDCANCEL);
  EXPECT_TRUE(main_->IsPolling());
}

TEST_F(Calibrations, AutoExposureTargetFromTheNextPreviewFrame) {
  Open("KMV 2K", {kmvsim::SceneKind::kGrey, 2000, 0});
  S().AutoExpTarget = 130;
  CCalibTipsDlg* tips = Tips(ID_CALIBRATE_AUTO_EXPOSURE);
  ASSERT_NE(tips, nullptr);
  EXPECT_TRUE(main_->viewfinderRunning);  // the preview started with the tips
  tips->SendCommand(IDOK);                // Set
  EXPECT_TRUE(app_.autoExposureTarget);
  ASSERT_TRUE(main_->Viewfinder()->Tick());
  EXPECT_FALSE(app_.autoExposureTarget);
  EXPECT_NE(S().AutoExpTarget, 130);
  EXPECT_EQ(std::to_string(S().AutoExpTarget),
            apptest::ReadIniIndependently(env_.MasterIni())["ControlPanel"]["AutoExpTarget"]);
}

// The Preview button stopping the preview under an open tips window leaves the trigger's poll off:
// the tips window arms it when the calibration ends.
TEST_F(Calibrations, PreviewStoppedUnderTheTipsWindowLeavesTheTriggerToIt) {
  Open("KMV 2K", {kmvsim::SceneKind::kGrey, 2000, 0});
  S().RemoteCapture = 1;
  CCalibTipsDlg* tips = Tips(ID_CALIBRATE_AUTO_EXPOSURE);
  ASSERT_NE(tips, nullptr);
  ASSERT_TRUE(main_->viewfinderRunning);
  Panel()->SendCommand(IDC_PREVIEW);
  EXPECT_FALSE(main_->viewfinderRunning);
  EXPECT_FALSE(main_->IsPolling());
  tips->SendCommand(IDCANCEL);
  EXPECT_TRUE(main_->IsPolling());
  // Without a tips window the Preview button arms the trigger when it stops the preview.
  Panel()->SendCommand(IDC_PREVIEW);
  ASSERT_TRUE(main_->viewfinderRunning);
  EXPECT_FALSE(main_->IsPolling());
  Panel()->SendCommand(IDC_PREVIEW);
  EXPECT_TRUE(main_->IsPolling());
}

TEST_F(Calibrations, FlatFieldFileAndAnEvenPictureAfterwards) {
  Open("KMV 2K", {kmvsim::SceneKind::kWhiteReference, 8000, 0});
  S().NumberDataPointsRows = 10;
  S().NumberDataPointsCols = 12;
  S().Resolution = RXT_MODE_QUARTER;
  S().ShutterSpeedIdx = 0;
  S().UseMultiFrame = 0;
  // The middle row's green samples: centre against the edge.
  auto unevenness = [&]() {
    EXPECT_EQ(main_->PrepareCapture(), 0);
    int result = -1;
    apptest::ImagePtr image(RXT_CaptureDib48({Camera(), 0, RXT_MODE_QUARTER, 0, &result}));
    EXPECT_TRUE(image) << result;
    if (!image) return 1.0;
    const auto* words = reinterpret_cast<const uint16_t*>(DibPixels(image.get()));
    const long w = image->biWidth, h = std::abs(image->biHeight);
    const double centre = words[(h / 2 * w + w / 2) * 3 + 1], corner = words[(5 * w + 5) * 3 + 1];
    return (centre - corner) / centre;
  };
  main_->StopRunningPreview();
  EXPECT_GT(unevenness(), 0.1);
  CCalibTipsDlg* tips = Tips(ID_CALIBRATE_FLAT_FIELD);
  ASSERT_NE(tips, nullptr);
  tips->SendCommand(IDOK);  // Begin
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  const std::string text = ReadFile(env_.SettingsFolder() + "FF_" + apptest::kSimSerial + ".fcal");
  EXPECT_EQ(text.substr(0, 6), "10\n12\n");
  EXPECT_EQ(S().FlatFieldcalibrationOn, 1);
  main_->StopRunningPreview();
  EXPECT_LT(std::abs(unevenness()), 0.02);
}

}  // namespace
