// The application object's start without windows over simulated cameras: the settings of the
// start, the camera opened and prepared (tables, files, flat field, gains, callback, multi-frame
// block), failures shown once, and the camera closed again.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app_object_test.h"
#include "camera/color_processing.h"
#include "camera/connection.h"
#include "camera/exposure.h"
#include "camera/progress.h"
#include "camera/result.h"
#include "camera/tables.h"
#include "camera/transport.h"
#include "camera/white_balance.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "testsupport/child.h"
#include "testsupport/scsi_nodes.h"
#include "winplat/resources.h"

namespace {

using apptest::AppObjectTest;
using apptest::kSimSerial;
using apptest::SimCameraOpen;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The tone tables the camera received (SEND 95h), in order.
std::vector<std::vector<uint8_t>> ToneTablesSent(testsupport::SimCameras& sim) {
  std::vector<std::vector<uint8_t>> tables;
  for (const kmvsim::LogEntry& e : sim.CommandsTo())
    if (e.cdb[0] == 0x2A && e.cdb[2] == 0x95) tables.push_back(e.dataOut);
  return tables;
}

void Progress(int) {}

class AppStart : public AppObjectTest {};

TEST_F(AppStart, FactoryDefaultsResetOnlyTheImageAdjustments) {
  core_.store.ReadSettings(0);  // first run: the set file with every default
  for (int captureType : {0, 1}) {
    SCOPED_TRACE(captureType);
    WriteFile(SetFile(), "[ControlPanel]\nCaptureType=" + std::to_string(captureType) +
                             "\nShutterSpeedIdx=9\n[Settings]\nBrightnessIdx=70\nRedOffset=500\n"
                             "GreenOffset=500\nBlueOffset=500\n");
    core_.ReadStartupSettings();
    EXPECT_EQ(s_.ShutterSpeedIdx, 9);
    EXPECT_EQ(s_.BrightnessIdx, captureType == 0 ? 50 : 70);
    EXPECT_EQ(s_.RedOffset, captureType == 0 ? 0 : 500);
  }
}

TEST_F(AppStart, CameraIsOpenedAndPrepared) {
  Cameras("KMV 2K");
  ASSERT_EQ(core_.LoadImageProcessing(), 0);
  core_.ReadStartupSettings();
  // The set file names no camera, and leaves the sharpening to the model's default.
  std::string set = ReadFile(SetFile());
  set.replace(set.find("SharpenIdx=0\n"), 13, "");
  WriteFile(SetFile(), set);
  core_.store.ReadSettings(0);
  ipRxtModule recorded = apptest::RecordingLibrary::Module();
  core_.app.ipRxt = &recorded;
  apptest::RecordingLibrary::params.clear();
  core_.progressCallback = Progress;
  s_.UseMultiFrame = 1;
  s_.NumberLiteFrame = 3;
  s_.NumberDarkFrame = 2;
  s_.ThresholdFactor = 7;

  ASSERT_EQ(core_.StartCamera(), 1);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Camera()->state, RXT_STATE_OPEN);
  EXPECT_EQ(Camera()->modelType, RXT_MODEL_KMV2K);
  // The first camera was taken, and its serial text became the setting.
  EXPECT_EQ(core_.store.SerialNumber, kSimSerial);
  // The image-processing library was reset before the camera's curves and matrix went to it.
  std::vector<uint16_t> ids;
  for (const auto& p : apptest::RecordingLibrary::params) ids.push_back(p.first);
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, IPRXT_CURVES_AND_MATRIX}));
  // The dark-level curve from the camera's black level.
  uint8_t block[4];
  ASSERT_EQ(RXT_GetBlackLevel(Camera(), block), 0);
  uint16_t black;
  std::memcpy(&black, block + 2, 2);
  const int c = black > 64 ? (black - 64) / 16 : 0;
  for (int i : {0, c, c + 1, 100, 248, 249})
    EXPECT_NEAR(core_.app.processing.darkLevelLut[1][i],
                i > 248 ? 255
                : i > c ? (i - c) * 255.0 / (248 - c)
                        : 0,
                1e-3)
        << i;
  // The colour tone table went to the camera last (image type 1 is colour).
  const auto tables = ToneTablesSent(sim_);
  ASSERT_GE(tables.size(), 3u);
  const std::vector<uint8_t> colour(core_.app.processing.colorToneTable, core_.app.processing.colorToneTable + 65);
  for (size_t k = tables.size() - 3; k < tables.size(); ++k) EXPECT_EQ(tables[k], colour);
  // The colour-processing file and the camera's tables are in the library.
  EXPECT_TRUE(RXT_IsColorProcessingLoaded());
  for (int k : {0, 64, 200})
    EXPECT_EQ(RXTIO_Transport()->OutputCurve()[4 * k], static_cast<uint8_t>(core_.app.processing.cameraColorLut[0][k]));
  EXPECT_EQ(RXT_CurrentProgressCallback(), &Progress);
  EXPECT_TRUE(RXT_MultiFrameArmed());
  EXPECT_EQ(RXT_CurrentMultiFrame().lightFrames, 3);
  EXPECT_EQ(RXT_CurrentMultiFrame().darkFrames, 2);
  EXPECT_EQ(RXT_CurrentMultiFrame().threshold, 7);
  EXPECT_EQ(s_.SharpenIdx, 10);  // the default of model types 6 and 8

  core_.StopCamera();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(AppStart, SerialNumberSettingChoosesTheCamera) {
  sim_.Configure(
      {testsupport::SimCamera("KMV 2K", 0, 2, "2K000111"), testsupport::SimCamera("KMV 3K", 0, 3, "3K000222")});
  ASSERT_EQ(core_.LoadImageProcessing(), 0);
  core_.ReadStartupSettings();
  // The camera chosen on the Cameras page.
  core_.store.WriteSerialNumber("3K000222");
  ASSERT_EQ(core_.StartCamera(), 1);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Camera()->modelType, RXT_MODEL_KMV3K);
  EXPECT_STREQ(Camera()->serial, "3K000222");
  EXPECT_EQ(core_.store.SerialNumber, "3K000222");
}

TEST_F(AppStart, FlatFieldFileOfTheCameraIsApplied) {
  Cameras("KMV 2K");
  core_.store.ReadSettings(0);
  std::string text = "3\n3\n";
  for (int i = 0; i < 9; ++i) text += "1.500000,1.000000,1.000000,2.000000\n";
  WriteFile(env_.SettingsFolder() + "FF_" + kSimSerial + ".fcal", text);
  s_.FlatFieldcalibrationOn = 1;
  EXPECT_TRUE(core_.store.WriteSettings());
  Start();
  int rows = 0, cols = 0;
  const std::vector<float> table = SimCameraOpen::RegisteredFlatField(kSimSerial, &rows, &cols);
  ASSERT_EQ(table.size(), 36u);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(table[0], 1.5f);
  EXPECT_EQ(table[35], 2.0f);
  EXPECT_TRUE(SimCameraOpen::FlatFieldOn());
}

TEST_F(AppStart, CameraGainsOfACustomColourTemperatureAreSet) {
  Cameras("KMV 2K");
  core_.store.ReadSettings(0);
  s_.RedCameraGain = 12000;
  s_.Green1CameraGain = 10000;
  s_.Green2CameraGain = 9000;
  s_.BlueCameraGain = 15000;
  core_.store.WriteCameraGains();
  Start();
  float gains[4];
  ASSERT_EQ(RXT_GetWhiteBalanceGains(Camera(), gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 1.2f);
  EXPECT_FLOAT_EQ(gains[2], 0.9f);
  EXPECT_FLOAT_EQ(gains[3], 1.5f);
}

TEST_F(AppStart, FirstGenerationCameraWithItsGains) {
  Cameras("EKMV", {}, "10400042");
  core_.store.ReadSettings(0);
  s_.KMVJxRedCameraGain = 11000;
  s_.KMVJxGreenCameraGain = 10000;
  s_.KMVJxBlueCameraGain = 13000;
  core_.store.WriteCameraGains();
  Start();
  EXPECT_EQ(Camera()->modelType, RXT_MODEL_EKMV);
  EXPECT_EQ(core_.store.monoMatrixFilePath, apptest::AppEnv::ProgramFolder() + "MatrixJx/luma.mtx");
  float gains[4];
  ASSERT_EQ(RXT_GetWhiteBalanceGains(Camera(), gains), 0);
  EXPECT_FLOAT_EQ(gains[0], 1.1f);
  EXPECT_FLOAT_EQ(gains[2], 1.3f);
  EXPECT_EQ(gains[3], 0.0f);
  // Its camera state was read.
  bool stateRead = false;
  for (const kmvsim::LogEntry& e : sim_.CommandsTo()) stateRead = stateRead || e.cdb[0] == 0xCC;
  EXPECT_TRUE(stateRead);
}

TEST_F(AppStart, NoCameraIsShownAndNothingStaysOpen) {
  sim_.Configure({});
  core_.ReadStartupSettings();
  EXPECT_EQ(core_.StartCamera(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(10009)}));
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

// A camera's node that refuses the user: the start names it and what gives access, in place of "no
// device". Root opens any file, so that start runs as an unprivileged user; root's own start finds
// the node to be no SCSI device and says there is none.
TEST_F(AppStart, NodeThatRefusesTheUserIsNamedInPlaceOfNoDevice) {
  sim_.Configure({});
  testsupport::DeniedScsiNodes nodes;
  const std::optional<std::string> shown = testsupport::UnprivilegedChildOutput([&] {
    const int started = core_.StartCamera();
    return std::to_string(started) + "|" + ::testing::PrintToString(Texts());
  });
  ASSERT_TRUE(shown.has_value());
  const std::string denied = winplat::FormatResString(IDS_ERR_DEVICE_DENIED, {nodes.CameraNode()});
  EXPECT_EQ(*shown, "0|" + ::testing::PrintToString(std::vector<std::string>{denied}));
  if (geteuid() == 0) {
    EXPECT_EQ(core_.StartCamera(), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{winplat::LoadResString(IDS_ERR_NO_DEVICE)}));
  }
}

// A camera still busy with itself when the program starts (as after it was switched on) is
// waited for; one that answers nothing but busy is not found (the device scan's INQUIRY is busy
// too) and said so at once: nothing hangs.
TEST_F(AppStart, CameraBusyForAWhileIsWaitedForAndOneBusyForeverReported) {
  Cameras("KMV 3K");
  sim_.At(0, 2).InjectBusy(3);
  Start();
  EXPECT_EQ(Camera()->modelType, 8);
  EXPECT_NE(Camera()->firmwareVersion, 0);
  core_.StopCamera();

  Cameras("KMV 3K");
  sim_.At(0, 2).InjectBusyAt(1, -1);
  core_.ReadStartupSettings();
  const uint64_t before = clock_.NowMs();
  EXPECT_EQ(core_.StartCamera(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(scERR_NOT_FOUND)}));
  EXPECT_LT(clock_.NowMs() - before, uint64_t{60000});
  core_.StopCamera();
}

TEST_F(AppStart, ModelTheApplicationDoesNotDriveIsRefused) {
  // The newer models running their boot code (types 5, 7, 9) have no calibration record and no
  // preview sizes: only 4, 6 and 8 are driven.
  for (const char* model : {"KMV 3K BOOT CODE", "KMV 2K BOOT CODE", "EKMVBOOT CODE"}) {
    SCOPED_TRACE(model);
    Cameras(model);
    env_.Ui().Clear();
    core_.ReadStartupSettings();
    EXPECT_EQ(core_.StartCamera(), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"This camera model does not support this functionality."}));
    EXPECT_EQ(RXTIO_Transport(), nullptr);
    EXPECT_EQ(Camera()->deviceFound, 0);
  }
}

TEST_F(AppStart, FailureAfterTheOpenIsShownOnceAndStopCameraCloses) {
  Cameras("EKMV", {}, "10400042");
  sim_.At(0, 2).InjectSenseFor({0xCC}, 1, 4, 0x44);  // the camera state cannot be read
  core_.ReadStartupSettings();
  EXPECT_EQ(core_.StartCamera(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(10024)}));
  EXPECT_NE(RXTIO_Transport(), nullptr);
  core_.StopCamera();
  EXPECT_EQ(RXTIO_Transport(), nullptr);
  EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(AppStart, MissingColourFilesAreReportedAsSuch) {
  Cameras("KMV 2K");
  core_.ReadStartupSettings();
  core_.store.programFolder = env_.Documents() + "/nothing here/";
  EXPECT_EQ(core_.StartCamera(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(RXTERR_NOCOLORFILE)}));
}

}  // namespace
