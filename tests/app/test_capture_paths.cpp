// The capture paths under Xvfb on simulated cameras: Capture && Save and the menu's Capture and
// Save Image writing files that libtiff's tools, ImageMagick and djpeg read; Cancel of the
// exposure wait; the remote button pressed from another process; failures that re-arm the poll
// and a processing failure that saves nothing.
#include <wx/app.h>

#include <set>
#include <string>

#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/progress_dlg.h"
#include "kmv2_window_test.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"

namespace {

using kmv2test::Kmv2WindowTest;
using testsupport::FileExists;
using testsupport::RunCommand;

class CapturePaths : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    if (!tifftest::HaveTiffTools() || !testsupport::HaveTool("djpeg")) GTEST_SKIP() << "tools missing";
  }
  void Open(const std::string& model = "KMV 2K") {
    Cameras(model);
    app_.ReadStartupSettings();
    before_(S());
    ASSERT_EQ(app_.LoadImageProcessing(), 0);
    ASSERT_EQ(app_.StartCamera(), 1);
    OpenMain();
  }
  std::string File(const std::string& name) const { return env_.Documents() + "/" + name; }
  // "width height" of an image as ImageMagick identifies it, with its format.
  static std::string Identify(const std::string& path) {
    std::string out;
    RunCommand({"identify", "-format", "%m %w %h", path}, &out);
    return out;
  }
  // Presses Cancel in the progress window as soon as it lets other windows run.
  static void CancelTheWaitWhenShown() {
    wxTheApp->CallAfter([] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->IsShownWindow())
          progress->SendCommand(IDCANCEL);
    });
  }
  std::function<void(KmvSettings&)> before_ = [](KmvSettings&) {};
};

TEST_F(CapturePaths, CaptureAndSaveWritesWhatTheToolsRead) {
  before_ = [](KmvSettings& s) {
    s.Resolution = 2;  // a quarter: 400 x 300
    s.ShutterSpeedIdx = 3;
  };
  Open();
  struct Case {
    int imageType;
    const char* name;
    const char* identified;
    const char* bits;
  };
  for (const Case& c : {Case{0, "deep.tif", "TIFF 400 300", "Bits/Sample: 16"}, Case{1, "colour.bmp", "BMP3 400 300", ""},
                        Case{3, "grey.jpg", "JPEG 400 300", ""}, Case{2, "grey16.tif", "TIFF 400 300", "Bits/Sample: 16"}}) {
    SCOPED_TRACE(c.name);
    Choose(IDC_IMAGE_TYPE, c.imageType);
    env_.Ui().QueueFileName(File(c.name));
    Panel()->SendCommand(IDC_CAPTURE_SAVE);
    ASSERT_TRUE(FileExists(File(c.name)));
    EXPECT_EQ(Identify(File(c.name)), c.identified);
    if (*c.bits) {
      std::string info, err;
      ASSERT_TRUE(tifftest::TiffInfo(File(c.name), &info, &err)) << err;
      EXPECT_NE(info.find(c.bits), std::string::npos) << info;
      EXPECT_NE(info.find(std::string("Samples/Pixel: ") + (c.imageType == 0 ? "3" : "1")), std::string::npos);
    }
    if (std::string(c.name).find(".jpg") != std::string::npos) {
      std::string decoded;
      ASSERT_EQ(RunCommand({"djpeg", "-pnm", File(c.name)}, &decoded), 0);
      EXPECT_EQ(decoded.substr(0, 14), "P5\n400 300\n255");
    }
    // The button is ready again, the preview stopped for the capture.
    EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_SAVE)->IsEnabled());
    EXPECT_EQ(Panel()->IsDlgButtonChecked(IDC_CAPTURE_SAVE), BST_UNCHECKED);
    EXPECT_FALSE(main_->viewfinderRunning);
    ASSERT_NE(app_.tools.lastCapture, nullptr);
  }
  EXPECT_EQ(env_.Ui().FileDialogCalls().size(), 4u);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

// The cable pulled while the camera exposes: the readout fails with the connection message,
// nothing is saved or asked for; with the cable back the next Capture && Save writes its file.
TEST_F(CapturePaths, CameraUnpluggedDuringTheExposureSavesNothingAndComesBack) {
  before_ = [](KmvSettings& s) {
    s.Resolution = 2;
    s.ShutterSpeedIdx = 5;  // with the dark frame a wait of 2128 ms: the progress window shows
  };
  Open();
  kmvsim::SimCamera& camera = sim_.At(0, 2);
  wxTheApp->CallAfter([&camera] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->IsShownWindow())
        camera.SetUnplugged(true);
  });
  env_.Ui().QueueFileName(File("lost.tif"));
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  ASSERT_TRUE(camera.Unplugged());
  EXPECT_EQ(Texts(), std::vector<std::string>{ErrorMessageText(10038)});
  EXPECT_TRUE(env_.Ui().FileDialogCalls().empty());
  EXPECT_FALSE(FileExists(File("lost.tif")));
  EXPECT_EQ(app_.tools.lastCapture, nullptr);
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_SAVE)->IsEnabled());

  camera.SetUnplugged(false);
  env_.Ui().Clear();
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(Identify(File("lost.tif")), "TIFF 400 300");
}

TEST_F(CapturePaths, MenuCommandKeepsTheRawCapture) {
  before_ = [](KmvSettings& s) { s.Resolution = 2; };
  Open();
  env_.Ui().QueueFileName(File("menu.tif"));
  main_->SendCommand(ID_FILE_CAPTURE_SAVE);
  ASSERT_TRUE(FileExists(File("menu.tif")));
  EXPECT_EQ(Identify(File("menu.tif")), "TIFF 400 300");
  ASSERT_NE(app_.tools.lastCapture, nullptr);
  EXPECT_EQ(app_.tools.lastCapture->biBitCount, 48);  // the camera's picture, not the processed one
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(CapturePaths, CancelOfTheExposureWaitCapturesNothing) {
  before_ = [](KmvSettings& s) {
    s.ShutterSpeedIdx = 26;  // 8 s: a long wait with its progress window
    s.RemoteCapture = 1;
    s.ActiveViewfinder = 0;
  };
  Open();
  ASSERT_TRUE(main_->IsPolling());
  sim_.ClearLog();
  CancelTheWaitWhenShown();
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_EQ(app_.tools.lastCapture, nullptr);
  EXPECT_EQ(ImageReads(), 0);
  EXPECT_TRUE(env_.Ui().FileDialogCalls().empty());
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(main_->IsPolling());  // armed again
  EXPECT_TRUE(main_->IsEnabled());  // the progress window gave its owner back
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_SAVE)->IsEnabled());
}

TEST_F(CapturePaths, RemoteButtonFromAnotherProcessSavesNumberedFiles) {
  before_ = [](KmvSettings& s) {
    s.RemoteCapture = 1;
    s.RemoteType = 2;
    s.ActiveViewfinder = 0;
    s.Resolution = 2;
  };
  Open();
  ASSERT_TRUE(main_->IsPolling());
  const std::string tool = testsupport::BinDir() + "/kmvsim-button";
  struct Case {
    const char* extension;
    const char* identified;
  };
  std::set<std::string> known;
  for (const Case& c : {Case{"TIF", "TIFF 400 300"}, Case{"BMP", "BMP3 400 300"}, Case{"JPG", "JPEG 400 300"}}) {
    SCOPED_TRACE(c.extension);
    app_.store.RemoteFileExtension = c.extension;
    ASSERT_EQ(RunCommand({tool, "--state", sim_.StateFolder()}), 0);
    EXPECT_TRUE(main_->FireTimer(2));  // the poll sees the press and captures
    const std::string file = apptest::NewNumberedFile(app_.store.DefaultFilePath, "KMV2", c.extension, &known);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Identify(file), c.identified);
    EXPECT_TRUE(main_->IsPolling());
  }
  // Without a press the poll only asks.
  EXPECT_TRUE(main_->FireTimer(2));
  EXPECT_EQ(apptest::NewNumberedFile(app_.store.DefaultFilePath, "KMV2", "JPG", &known), "");
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(CapturePaths, FailedPreparationArmsThePollAgain) {
  before_ = [](KmvSettings& s) {
    s.RemoteCapture = 1;
    s.ActiveViewfinder = 0;
  };
  Open();
  ASSERT_TRUE(main_->IsPolling());
  sim_.At(0, 2).InjectSenseFor({0xC1}, 1, 4, 0x83, 0x03);
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Camera Hardware Error.\nThe camera’s Xilinx chip is not functional."}));
  EXPECT_TRUE(main_->IsPolling());
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_SAVE)->IsEnabled());
}

TEST_F(CapturePaths, ProcessingFailureSavesNothing) {
  before_ = [](KmvSettings& s) { s.Resolution = 2; };
  Open();
  // An image-processing library whose conversions fail.
  apptest::RecordingLibrary::initializeResult = 9617;
  const ipRxtModule failing = apptest::RecordingLibrary::Module();
  app_.app.ipRxt = &failing;
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  apptest::RecordingLibrary::initializeResult = 0;
  app_.app.ipRxt = &app_.imageProcessing;
  EXPECT_TRUE(env_.Ui().FileDialogCalls().empty());
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0], ErrorMessageText(KMVERR_WRITEFILE));
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_SAVE)->IsEnabled());
}

}  // namespace
