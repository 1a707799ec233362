// The capture sequence without windows: the control panel's choices, the exposure wait with a
// recording progress window and the test clock, the percent text, the camera's progress
// callback, and the whole sequence on simulated cameras (captured, cancelled, cropped, the
// objective calibration's picture, a full disk).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_object_test.h"
#include "camera/exposure.h"
#include "camera/progress.h"
#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/small_fs.h"
#include "tiff_test_tools.h"

namespace {

using apptest::AppObjectTest;
using apptest::ImagePtr;

// ---- The control panel's choices ----

TEST(PanelChoices, ListsMapOntoTheSettings) {
  struct Case {
    int index, colorTemp, resolution;
    float scale;
  };
  for (const Case& c : {Case{0, 1, 1, 1.0f}, Case{1, 0, 0, 0.75f}, Case{2, 2, 2, 0.5f}, Case{3, 2, 2, 0.25f}}) {
    SCOPED_TRACE(c.index);
    if (c.index < 3) {
      EXPECT_EQ(ColorTempFromIndex(c.index), c.colorTemp);
      EXPECT_EQ(IndexFromColorTemp(c.colorTemp), c.index);
      EXPECT_EQ(ResolutionFromIndex(c.index), c.resolution);
      EXPECT_EQ(IndexFromResolution(c.resolution), c.index);
    }
    EXPECT_FLOAT_EQ(CaptureAreaScale(c.index), c.scale);
    EXPECT_EQ(CaptureAreaIndex(c.scale), c.index);
  }
  const PixelFormatCode codes[4] = {554, 792, 270, 264};
  for (int color = 0; color < 4; ++color) EXPECT_EQ(PixelFormatOfImageType(color), codes[color]);
  // A capture area between the choices shows the next smaller one.
  EXPECT_EQ(CaptureAreaIndex(0.6f), 1);
}

// The times read the same whatever the user's locale (a decimal comma does not enter them).
TEST(PanelChoices, ExposureTimesAtTheEdgesOfTheTwoUnits) {
  struct Case {
    int index;
    const char* text;
  };
  testsupport::InBothLocales([](bool) {
    for (const Case& c : {Case{0, "20 ms"}, Case{3, "40 ms"}, Case{15, "640 ms"}, Case{16, "800 ms"},
                          Case{17, "1.0 s"}, Case{18, "1.3 s"}, Case{26, "8.0 s"}}) {
      EXPECT_EQ(ExposureTimeText(c.index), c.text) << c.index;
    }
  });
}

// ---- The exposure wait ----

TEST(ExposureWait, PlanFromTheExposureAndTheFrames) {
  struct Case {
    int index, multi, lite, dark;
    uint32_t total, step;
    int frames;
  };
  for (const Case& c : {
           Case{0, 0, 1, 1, 2020, 20, 1},     // 20 ms + 2 s readout
           Case{26, 1, 2, 2, 36000, 360, 4},  // 4 frames of 8 s + 2 x 2 s
           Case{3, 0, 0, 1, 40, 0, 1},        // no light frame counted: a plain sleep
           Case{16, 0, 1, 1, 2800, 28, 1},    // 800 ms
           // From 1 s on the camera adds a dark frame with multi-frame capture off: it is waited for.
           Case{17, 0, 1, 1, 4000, 40, 2},
           Case{26, 0, 1, 1, 18000, 180, 2},
       }) {
    SCOPED_TRACE(c.index);
    KmvSettings s;
    s.UseMultiFrame = c.multi;
    s.NumberLiteFrame = c.lite;
    s.NumberDarkFrame = c.dark;
    const ExposureWaitPlan plan = PlanExposureWait(c.index, s);
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.totalMs, c.total);
    EXPECT_EQ(plan.stepMs, c.step);
    EXPECT_EQ(plan.withProgress, c.total > 500);
  }
}

// A progress window that records what it was told and cancels when asked to.
class RecordingProgress : public CaptureProgress {
 public:
  bool Create(UINT titleId) override {
    calls.push_back("create " + std::to_string(titleId));
    created = createWorks;
    return createWorks;
  }
  void SetRange(int lower, int upper) override {
    EXPECT_TRUE(created);
    calls.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
  }
  void SetPos(int position) override {
    EXPECT_TRUE(created);
    positions.push_back(position);
  }
  bool CheckCancel() override {
    EXPECT_TRUE(created);
    return ++questions == cancelAtQuestion;
  }
  void Destroy() override {
    EXPECT_TRUE(created);
    created = false;
    calls.push_back("destroy");
  }
  bool createWorks = true;
  bool created = false;
  int cancelAtQuestion = -1;
  int questions = 0;
  std::vector<std::string> calls;
  std::vector<int> positions;
};

class ExposureWaitTest : public ::testing::Test {
 protected:
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scoped_{&clock_};
  RecordingProgress progress_;
};

TEST_F(ExposureWaitTest, ShortWaitIsAPlainSleep) {
  EXPECT_EQ(WaitForExposure({40, 1, 40, 0, false}, &progress_), 0);
  EXPECT_EQ(clock_.SleptMs(), 40u);
  EXPECT_TRUE(progress_.calls.empty());
}

TEST_F(ExposureWaitTest, LongWaitShowsTheProgressToTheEnd) {
  KmvSettings s;
  s.UseMultiFrame = 0;
  s.NumberLiteFrame = 1;
  const ExposureWaitPlan plan = PlanExposureWait(0, s);
  EXPECT_EQ(WaitForExposure(plan, &progress_), 0);
  EXPECT_EQ(progress_.calls, (std::vector<std::string>{"create " + std::to_string(IDS_ACQUIRING_IMAGE), "range 0 100",
                                                       "destroy"}));
  EXPECT_GE(clock_.SleptMs(), plan.totalMs);
  EXPECT_LT(clock_.SleptMs(), plan.totalMs + 2 * plan.stepMs);
  ASSERT_GT(progress_.positions.size(), 90u);
  EXPECT_EQ(progress_.positions.front(), 0);
  EXPECT_TRUE(std::is_sorted(progress_.positions.begin(), progress_.positions.end()));
  EXPECT_LT(progress_.positions.back(), 100);
  EXPECT_GE(progress_.positions.back(), 98);
}

TEST_F(ExposureWaitTest, CancelEndsTheWaitAndClosesTheWindow) {
  progress_.cancelAtQuestion = 10;
  EXPECT_EQ(WaitForExposure({8000, 4, 36000, 360, true}, &progress_), RXT_CANCELLED);
  EXPECT_EQ(progress_.calls.back(), "destroy");
  EXPECT_EQ(clock_.SleptMs(), 10u * 360u);
}

TEST_F(ExposureWaitTest, WindowThatCannotBeShownEndsTheWaitUnused) {
  progress_.createWorks = false;
  EXPECT_EQ(WaitForExposure({20, 1, 2020, 20, true}, &progress_), kWaitNoProgressWindow);
  EXPECT_EQ(progress_.calls.size(), 1u);  // only the attempt
  EXPECT_TRUE(progress_.positions.empty());
  EXPECT_EQ(clock_.SleptMs(), 0u);
}

TEST_F(ExposureWaitTest, WithoutAWindowTheStepsAreSlept) {
  EXPECT_EQ(WaitForExposure({20, 1, 2020, 20, true}, nullptr), 0);
  EXPECT_GE(clock_.SleptMs(), 2020u);
}

TEST(ProgressText, PercentOfTheRange) {
  struct Case {
    int position, lower, upper;
    const char* text;
  };
  for (const Case& c : {Case{0, 0, 100, "0%"}, Case{100, 0, 100, "100%"}, Case{37, 0, 100, "37%"},
                        Case{150, 100, 200, "50%"}, Case{120, 0, 100, "20%"},
                        // An empty range divides nothing.
                        Case{5, 5, 5, "0%"}, Case{0, 0, 0, "0%"}}) {
    EXPECT_EQ(ProgressPercentText(c.position, c.lower, c.upper), c.text) << c.position << " " << c.upper;
  }
}

// ---- The camera's progress callback ----

class ProgressCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RXT_ClearCancel();
    driver_.SetFactory([this] {
      auto w = std::make_unique<RecordingProgress>();
      w->createWorks = createWorks_;
      w->cancelAtQuestion = cancelAt_;
      windows_.push_back(w.get());
      ++built_;
      return w;
    });
  }
  void TearDown() override { RXT_ClearCancel(); }
  CameraProgressDriver driver_;
  std::vector<RecordingProgress*> windows_;  // valid while the driver holds them
  int built_ = 0;
  bool createWorks_ = true;
  int cancelAt_ = -1;
};

TEST_F(ProgressCallbackTest, OneWindowFromZeroToHundred) {
  driver_.OnProgress(0);
  ASSERT_TRUE(driver_.IsOpen());
  RecordingProgress* w = windows_.back();
  EXPECT_EQ(w->calls, (std::vector<std::string>{"create " + std::to_string(IDS_PREPARING_IMAGE), "range 0 100"}));
  driver_.OnProgress(0);  // a second start while it is open is ignored
  driver_.OnProgress(40);
  driver_.OnProgress(99);
  driver_.OnProgress(250);  // out of range: nothing
  EXPECT_EQ(built_, 1);
  EXPECT_EQ(w->positions, (std::vector<int>{0, 40, 99}));
  EXPECT_FALSE(RXT_CancelRequested());
  driver_.OnProgress(100);
  EXPECT_FALSE(driver_.IsOpen());
}

TEST_F(ProgressCallbackTest, CancelInTheWindowCancelsTheCameraOperation) {
  cancelAt_ = 2;
  driver_.OnProgress(0);
  driver_.OnProgress(10);
  EXPECT_FALSE(RXT_CancelRequested());
  driver_.OnProgress(20);
  EXPECT_TRUE(RXT_CancelRequested());
  EXPECT_EQ(windows_.back()->positions, (std::vector<int>{0, 10}));  // the cancelled step does not move it
}

TEST_F(ProgressCallbackTest, EndWithoutStartAndAWindowThatCannotBeShown) {
  driver_.OnProgress(100);
  driver_.OnProgress(50);
  EXPECT_EQ(built_, 0);
  createWorks_ = false;
  driver_.OnProgress(0);
  EXPECT_FALSE(driver_.IsOpen());
  driver_.OnProgress(50);  // nothing is told to a window that is not there
  driver_.OnProgress(100);
  EXPECT_EQ(built_, 1);
}

// ---- The sequence on simulated cameras ----

class CaptureSequence : public AppObjectTest {
 protected:
  // READ(10) of image data (data type 0) the camera received.
  int ImageReads() {
    int n = 0;
    for (const kmvsim::LogEntry& e : sim_.CommandsTo())
      if (e.cdb[0] == 0x28 && e.cdb[2] == 0x00) ++n;
    return n;
  }
};

TEST_F(CaptureSequence, CapturesAndProcessesToTheImageType) {
  Cameras("KMV 3K");
  Start();
  s_.Resolution = RXT_MODE_QUARTER;
  s_.ShutterSpeedIdx = 3;
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    s_.Color = type;
    RecordingProgress progress;
    CameraImage* raw = nullptr;
    ASSERT_EQ(core_.CaptureProcessedImage(&progress, &raw), 0) << ::testing::PrintToString(Texts());
    ImagePtr image(raw);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->biBitCount, type == 1 ? 24 : 16);
    EXPECT_EQ(image->biWidth, 500);
    EXPECT_EQ(core_.tools.lastCapture, nullptr);
    EXPECT_FALSE(progress.calls.empty());  // 40 ms + 2 s: the window was shown
    EXPECT_TRUE(Texts().empty());
  }
}

TEST_F(CaptureSequence, CancelledWaitCapturesNothing) {
  Cameras("KMV 2K");
  Start();
  s_.ShutterSpeedIdx = 26;
  RecordingProgress progress;
  progress.cancelAtQuestion = 3;
  sim_.ClearLog();
  CameraImage* image = reinterpret_cast<CameraImage*>(&progress);  // must be cleared
  EXPECT_EQ(core_.CaptureProcessedImage(&progress, &image), RXT_CANCELLED);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(ImageReads(), 0);
  EXPECT_TRUE(Texts().empty());
}

// A capture whose processing gives no image ends with RXTERR_OTHER, the code whose text asks the
// user to report an RXTERR_OTHER; the processing has shown why, once.
TEST_F(CaptureSequence, ProcessingWithoutImageEndsWithRxtErrOther) {
  Cameras("KMV 2K");
  Start();
  s_.Resolution = RXT_MODE_QUARTER;
  s_.ShutterSpeedIdx = 3;
  const ipRxtModule failing = apptest::RecordingLibrary::Module();
  const std::string tail =
      ").\n\nReboot your camera and restart the KMV software.\nIf the error persists contact Veldmark Technical "
      "support \nand refer to the error number (above).";
  for (const bool objective : {false, true}) {
    SCOPED_TRACE(objective ? "objective calibration" : "capture");
    env_.Ui().Clear();
    apptest::RecordingLibrary::initializeResult = IPRXT_ERR_NOMEM;
    core_.app.ipRxt = &failing;
    RecordingProgress progress;
    CameraImage* image = nullptr;
    int result = 0;
    if (objective)
      image = core_.CaptureObjectiveImage(&progress, &result);
    else
      result = core_.CaptureProcessedImage(&progress, &image);
    apptest::RecordingLibrary::initializeResult = 0;
    core_.app.ipRxt = &core_.imageProcessing;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(result, RXTERR_OTHER);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Unhandled camera error (9617" + tail});
    EXPECT_EQ(ErrorMessageText(result),
              "An error occurred while processing this image.\nPlease notify Veldmark about an RXTERR_OTHER.");
  }
}

TEST_F(CaptureSequence, RemoteShotIsCutToTheCaptureAreaOnTheRegionTab) {
  Cameras("KMV 2K");
  Start();
  ASSERT_EQ(RXT_SetRoi(Camera(), 0, 0, 100, 100), 0);  // the camera took the full frame
  s_.VFROILeft = 0, s_.VFROITop = 0, s_.VFROIRight = 50, s_.VFROIBottom = 50;
  // A 48-bit picture whose samples tell their quadrant: 1 top left, 2 top right, 3 bottom left,
  // 4 bottom right (top row first in memory).
  auto quadrants = [](long x, long y, int) -> uint16_t { return static_cast<uint16_t>(1 + (x >= 8) + 2 * (y >= 6)); };
  struct Case {
    bool regionTab, rotate;
    long width, height;
    uint16_t corner;  // quadrant of the first sample kept
  };
  for (const Case& c : {Case{true, false, 8, 6, 1}, Case{true, true, 8, 6, 4}, Case{false, false, 16, 12, 1}}) {
    SCOPED_TRACE(testing::Message() << c.regionTab << c.rotate);
    s_.RotateImage = c.rotate;
    ImagePtr image = apptest::MakeImage16(16, 12, 48, quadrants);
    CameraImage* p = image.release();
    EXPECT_EQ(core_.CropToCaptureArea(&p, c.regionTab), 1);
    image.reset(p);
    EXPECT_EQ(image->biWidth, c.width);
    EXPECT_EQ(image->biHeight, c.height);
    const auto* words = reinterpret_cast<const uint16_t*>(DibPixels(image.get()));
    EXPECT_EQ(words[0], c.corner);
  }
  // The camera's region equal to the capture area: nothing to cut.
  ASSERT_EQ(RXT_SetRoi(Camera(), 0, 0, 50, 50), 0);
  ImagePtr image = apptest::MakeImage16(16, 12, 48, quadrants);
  CameraImage* p = image.release();
  EXPECT_EQ(core_.CropToCaptureArea(&p, true), 1);
  image.reset(p);
  EXPECT_EQ(image->biWidth, 16);
}

TEST_F(CaptureSequence, MultiFrameBlockFollowsTheExposureWhileMultiFrameIsOff) {
  Cameras("KMV 2K");
  Start();
  for (int index : {16, 17, 26, 0}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(core_.SendExposureMultiFrame(index), 0);
    const RxtMultiFrameBlock& block = RXT_CurrentMultiFrame();
    EXPECT_EQ(RXT_MultiFrameArmed(), index >= 17);
    EXPECT_EQ(block.lightFrames, 1);
    EXPECT_EQ(block.darkFrames, 1);
  }
}

TEST_F(CaptureSequence, ObjectiveCalibrationPictureHasEightBitsAndKeepsTheImageType) {
  struct Case {
    const char* model;
    const char* serial;
    int color, bits;
  };
  for (const Case& c : {Case{"KMV 2K", apptest::kSimSerial, 0, 24}, Case{"KMV 2K", apptest::kSimSerial, 2, 8},
                        Case{"EKMV", "10400042", 0, 24}}) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.color);
    Cameras(c.model, {}, c.serial);
    Start();
    s_.Color = c.color;
    s_.ShutterSpeedIdx = 3;
    ASSERT_EQ(core_.SendExposure(), 1);  // as the main window does at its start
    RecordingProgress progress;
    int result = -1;
    ImagePtr image(core_.CaptureObjectiveImage(&progress, &result));
    ASSERT_TRUE(image) << result;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(image->biBitCount, c.bits);
    EXPECT_EQ(s_.Color, c.color);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
    core_.StopCamera();
  }
}

// Full-size captures where the temporary folder has no room for the image buffers' files: on a
// full disk that holds the images folder too, Capture && Save's steps capture, the save says that
// the disk is full, and the next capture once there is room is saved; with a small temporary
// folder alone the data source's capture (no windows) works as ever. Nothing is left in either
// folder, and the program lives on (a buffer mapped onto a file without space would end it).
TEST_F(CaptureSequence, FullSizeCapturesWhereTheTemporaryFolderHasNoRoom) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  const std::string writeError = "Error writing file. There is probably not enough disk space available.";
  for (const bool fullDisk : {true, false}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "small temporary folder");
    testsupport::TempDir ownTemp;
    const std::string mounted = fullDisk ? env_.Documents() : ownTemp.path();
    const std::string temp = fullDisk ? env_.Documents() + "/temp/" : ownTemp.path() + "/";
    const std::string tif = env_.Documents() + "/capture.tif";
    std::string why;
    const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
        mounted, size_t{8} << 20,
        [&] {
          // The temporary folder is taken at the first large buffer, which comes in here.
          if (!RXT_TempMappingFolder().empty()) return false;
          mkdir(temp.c_str(), 0700);
          setenv("TEMP", temp.c_str(), 1);
          Cameras("KMV 3K");
          Start();
          s_.Resolution = RXT_MODE_FULL;  // 2000 x 1600: 19 MB at 48 bits
          s_.ShutterSpeedIdx = 3;
          s_.Color = 1;
          RecordingProgress progress;
          ImagePtr raw;
          if (fullDisk) {
            testsupport::FillFileSystem(env_.Documents() + "/filler");
            // The steps of Capture && Save: the user's name, then Cancel of the Save dialog that
            // comes again after the message.
            EXPECT_EQ(core_.PrepareCapture(), 0);
            EXPECT_EQ(core_.WaitForExposure(s_.ShutterSpeedIdx, &progress), 0);
            int result = -1;
            raw.reset(core_.CaptureDib(s_.Resolution, &result));
            EXPECT_EQ(result, 0);
            if (!raw) return false;
            EXPECT_EQ(raw->biWidth, 2000);
            core_.processing.PrepareProcessing(raw.get(), 1);
            ImagePtr processed(core_.processing.ProcessImage(raw.get(), 1, 792));
            if (!processed) return false;
            env_.Ui().QueueFileName(tif);
            EXPECT_EQ(core_.tools.SaveAndLaunch(processed.get(), nullptr, ""), 0);
            EXPECT_EQ(Texts(), std::vector<std::string>{writeError});
            EXPECT_EQ(env_.Ui().FileDialogCalls().size(), 2u);
            EXPECT_EQ(testsupport::FolderEntries(temp), std::vector<std::string>{});
            EXPECT_FALSE(testsupport::FileExists(tif));
            env_.Ui().Clear();
            // Room again, for a grey picture's file (3 MB) but not for the buffer's 19 MB.
            std::remove((env_.Documents() + "/filler").c_str());
            s_.Color = 3;
          }
          CameraImage* image = nullptr;
          EXPECT_EQ(core_.CaptureProcessedImage(&progress, &image), 0);
          ImagePtr owned(image);
          if (!image) return false;
          EXPECT_EQ(core_.tools.SaveAndLaunch(image, nullptr, tif), 1);
          std::string info, err;
          EXPECT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
          EXPECT_NE(info.find("Image Width: 2000 Image Length: 1600"), std::string::npos) << info;
          EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
          raw.reset();
          owned.reset();
          RXT_ReleaseSpareMappings();
          EXPECT_EQ(testsupport::FolderEntries(temp), std::vector<std::string>{});
          return !::testing::Test::HasFailure();
        },
        &why);
    if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
    EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
  }
}

TEST_F(CaptureSequence, ObjectiveCalibrationCapturesNothingAfterACancelledWait) {
  Cameras("KMV 2K");
  Start();
  s_.Color = 0;
  s_.ShutterSpeedIdx = 20;
  ASSERT_EQ(core_.SendExposure(), 1);
  RecordingProgress progress;
  progress.cancelAtQuestion = 1;
  sim_.ClearLog();
  int result = -1;
  EXPECT_EQ(core_.CaptureObjectiveImage(&progress, &result), nullptr);
  EXPECT_EQ(result, RXT_CANCELLED);
  EXPECT_EQ(ImageReads(), 0);
  EXPECT_EQ(s_.Color, 0);
}

}  // namespace
