// romload_2K's download sequence over simulated KMV 2K and KMV 3K cameras: per kind of camera
// (main code running with older, equal or newer code; boot code running), what it asks, what it
// sends (mode switches, lines, identity writes, reboots, calibration) and what ends in the
// camera's flash, compared with srec_cat's reading of the images the program carries.
#include <gtest/gtest.h>

#include <algorithm>

#include "romload_test_support.h"
#include "testsupport/locale.h"

CAppFw theApp(kRomload2K);

namespace {

using romloadtest::Camera;
using romloadtest::Text;

class Romload2K : public romloadtest::RomloadTest {};

TEST_F(Romload2K, OlderCameraGetsEveryImageItsIdentityARebootAndItsCalibration) {
  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.50", "V00.38", "KMV2k30r1")});
  ASSERT_EQ(OpenAndList(), 0);
  ASSERT_EQ(theApp.Device().List().size(), 1u);
  Download();

  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  const auto n = Counts();
  EXPECT_EQ(n.modeSwitches, 2);  // into boot code to read its version, back before the identity
  EXPECT_EQ(n.mainArms, 1);
  EXPECT_EQ(n.bootArms, 1);
  EXPECT_EQ(n.hexLines, 750);
  EXPECT_EQ(n.sRecordLines, 3885 + 540);
  EXPECT_EQ(n.guardSends, 1);
  EXPECT_EQ(n.identityWrites, 3);
  EXPECT_EQ(n.reboots, 1);
  EXPECT_EQ(n.calibrationOpens, 1);
  EXPECT_EQ(n.calibrationWrites, 1);

  kmvsim::SimCamera& cam = Cam();
  EXPECT_EQ(romloadtest::CompareFlash(cam, "main", images_.main, scratch_.path()), "");
  EXPECT_EQ(romloadtest::CompareFlash(cam, "boot", images_.boot, scratch_.path()), "");
  EXPECT_EQ(romloadtest::CompareFlash(cam, "fpga", images_.xilinx, scratch_.path()), "");
  // After the reboot the camera runs the new main code and reports the versions of the images.
  EXPECT_FALSE(cam.RunningBootCode());
  EXPECT_EQ(cam.CodeVersion(false), "V00.53");
  EXPECT_EQ(cam.CodeVersion(true), "V00.40");
  EXPECT_EQ(Value(2, "fpga-name"), "KMV2k33r");
  EXPECT_EQ(cam.Serial(), "10600001");
  // The camera list's first line: 10600001, A 1000, B 2000.
  const auto block = cam.State().Blob("flash-calibration");
  ASSERT_TRUE(block && block->size() == 48u);
  EXPECT_EQ((*block)[28] << 8 | (*block)[29], 1000);
  EXPECT_EQ((*block)[30] << 8 | (*block)[31], 2000);

  // Progress: one dialog, nine steps, and the bar back to 0 at the end of the camera.
  EXPECT_EQ(host_.created, 1);
  EXPECT_EQ(host_.destroyed, 1);
  EXPECT_EQ(progress_.Steps(), 9);
  EXPECT_EQ(progress_.events.back(), "pos:0");
  const std::vector<std::string> statuses = progress_.Statuses();
  // The version check comes three times: the identity read's, the version read's own and its check.
  const std::vector<std::string> expected = {Text(1102), Text(1117), Text(1117), Text(1117), Text(1113), Text(1115),
                                             Text(1114), Text(1116), Text(1139), Text(1126), Text(1136)};
  EXPECT_EQ(statuses, expected);
}

// The camera reports the version of the code it runs: after the download the reboot step meets
// the new main code, the camera's list line shows its version, and so does the list of the next
// start.
TEST_F(Romload2K, ListShowsTheNewVersionAfterTheDownloadAndAtTheNextStart) {
  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.50", "V00.38", "KMV2k30r1")});
  ASSERT_EQ(OpenAndList(), 0);
  std::string line;
  ASSERT_EQ(CameraListLine(theApp.Device(), 0, &line), 0);
  EXPECT_EQ(line, "  KMV 2K   0.50     10600001");
  Download();
  ASSERT_TRUE(Boxes().empty()) << Boxes().front();
  // The reboot's INQUIRY.
  const auto log = sim_.CommandsTo(0, 2, /*withInquiry=*/true);
  auto reboot = std::find_if(log.begin(), log.end(), [](const kmvsim::LogEntry& e) {
    return e.cdb.size() == 10 && e.cdb[0] == 0x2A && e.cdb[2] == 0x9A;
  });
  reboot = std::find_if(reboot, log.end(), [](const kmvsim::LogEntry& e) { return e.cdb[0] == 0x12; });
  ASSERT_NE(reboot, log.end());
  EXPECT_EQ(std::string(reboot->dataIn.begin() + 32, reboot->dataIn.begin() + 36), "0.53");
  // The list line after the download.
  EXPECT_EQ(host_.shownLines, (std::vector<std::string>{"  KMV 2K   0.53     10600001"}));

  ASSERT_EQ(OpenAndList(), 0);  // the program started again
  ASSERT_EQ(CameraListLine(theApp.Device(), 0, &line), 0);
  EXPECT_EQ(line, "  KMV 2K   0.53     10600001");
}

// The first start after two cameras were switched on: the open meets the first camera's power-on
// attention, the list's serial read the second camera's; both cameras are listed.
TEST_F(Romload2K, TwoCamerasJustSwitchedOnAreBothListed) {
  sim_.Configure({testsupport::SimCamera("KMV 2K", 0, 1, "10600001", /*powerOnAttention=*/true),
                  testsupport::SimCamera("KMV 3K", 0, 2, "10800002", /*powerOnAttention=*/true)});
  // One BUSY answer to a scan does not lose a camera either.
  Cam(2).InjectBusyFor({0x12}, 1);
  ASSERT_EQ(OpenAndList(), 0);
  ASSERT_EQ(theApp.Device().List().size(), 2u);
  std::string line;
  ASSERT_EQ(CameraListLine(theApp.Device(), 0, &line), 0);
  EXPECT_EQ(line, "  KMV 2K   2.10     10600001");
  ASSERT_EQ(CameraListLine(theApp.Device(), 1, &line), 0);
  EXPECT_EQ(line, "  KMV 3K   3.10     10800002");
}

TEST_F(Romload2K, CurrentCameraIsAskedAndNoAnswersChangeOnlyItsCalibration) {
  sim_.Configure({Camera("KMV 3K", 2, "10800002", "V00.53", "V00.40", "KMV2k33r1")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();  // both questions get their default button: No

  ASSERT_EQ(ui_.Calls().size(), 2u);
  EXPECT_EQ(ui_.Calls()[0].text, Text(1141));
  EXPECT_EQ(ui_.Calls()[1].text, Text(1111));
  for (const auto& c : ui_.Calls()) {
    EXPECT_EQ(c.caption, "KMV 2 Firmware Downloader V1.0");
    EXPECT_EQ(c.type, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
  }
  const auto n = Counts();
  EXPECT_EQ(n.modeSwitches, 2);  // the version read leaves it in boot code; step 11 brings it back
  EXPECT_EQ(n.sRecordLines + n.hexLines, 0);
  EXPECT_EQ(n.identityWrites, 0);
  EXPECT_EQ(n.reboots, 0);
  EXPECT_EQ(n.calibrationWrites, 1);
  EXPECT_FALSE(Cam().RunningBootCode());
  for (UINT status : {1119u, 1118u, 1120u}) {
    const auto s = progress_.Statuses();
    EXPECT_NE(std::find(s.begin(), s.end(), Text(status)), s.end()) << status;
  }
  // One step per switch, one after the version check, three, three and two for the steps not
  // needed, one for the end without a reboot.
  EXPECT_EQ(progress_.Steps(), 12);
}

TEST_F(Romload2K, NewerCameraTakesTheShippedCodeWhenTheUserSaysYes) {
  sim_.Configure({Camera("KMV 2K", 2, "10600003", "V00.60", "V00.45", "KMV2k40r1")});
  ASSERT_EQ(OpenAndList(), 0);
  ui_.QueueAnswer(IDYES);
  ui_.QueueAnswer(IDYES);
  Download();

  ASSERT_EQ(ui_.Calls().size(), 2u);
  const auto n = Counts();
  EXPECT_EQ(n.hexLines, 750);
  EXPECT_EQ(n.sRecordLines, 3885);  // the boot code is newer: not replaced
  EXPECT_EQ(n.bootArms, 0);
  EXPECT_EQ(n.identityWrites, 3);
  EXPECT_EQ(n.reboots, 1);
  EXPECT_EQ(Cam().CodeVersion(false), "V00.53");
  EXPECT_EQ(Cam().CodeVersion(true), "V00.45");
}

TEST_F(Romload2K, CameraRunningItsBootCodeGetsMainAndFpgaWithoutQuestions) {
  sim_.Configure({Camera("KMV 2K BOOT CODE", 2, "10600004", "V00.40")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();

  // The information that main code follows is the only box.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], Text(1135));
  EXPECT_EQ(ui_.Calls()[0].type, static_cast<UINT>(MB_TASKMODAL | MB_ICONWARNING));
  const auto n = Counts();
  EXPECT_EQ(n.modeSwitches, 1);  // no switch before the main download; one back to main code
  EXPECT_EQ(n.hexLines, 750);
  EXPECT_EQ(n.sRecordLines, 3885);
  EXPECT_EQ(n.identityWrites, 0);  // its identity was not read
  EXPECT_EQ(n.reboots, 1);
  // Its own serial was not read in this pass: no calibration is written.
  EXPECT_EQ(n.calibrationOpens, 0);
  EXPECT_FALSE(Cam().RunningBootCode());
  EXPECT_EQ(Cam().CodeVersion(false), "V00.53");
  EXPECT_EQ(romloadtest::CompareFlash(Cam(), "main", images_.main, scratch_.path()), "");
  // Its list line no longer says "Boot Code".
  EXPECT_EQ(host_.shownLines, (std::vector<std::string>{"  KMV 2K   0.53     10600004"}));
}

// A camera running its boot code goes on to its main-code download unless its boot code is newer
// than the shipped boot code (1122): older or equal boot code is the information 1135.
TEST_F(Romload2K, BootCodeCheckRefusesOnlyNewerBootCode) {
  const struct {
    const char* version;
    int status;
  } cases[] = {{"V00.38", 1135}, {"V00.39", 1135}, {"V00.40", 1135}, {"V00.41", 1122}, {"V01.00", 1122}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    sim_.Configure({Camera("KMV 3K BOOT CODE", 2, "10800004", c.version)});
    ASSERT_EQ(OpenAndList(), 0);
    char version[8] = {};
    EXPECT_EQ(theApp.Device().CheckBootMode(version), c.status);
    EXPECT_STREQ(version, c.version);
  }
}

// Asked whether to replace it (its main code may be one a cut-off download erased), No refuses it.
TEST_F(Romload2K, NewerBootCodeRunningIsRefusedOnNoAndNothingIsSent) {
  sim_.Configure({Camera("KMV 2K BOOT CODE", 2, "10600005", "V00.41")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();  // the question's default button: No
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], Text(1111));
  EXPECT_EQ(Boxes()[1], Text(1122));
  EXPECT_EQ(Boxes()[1].substr(0, Boxes()[1].find('\n')), "Camera boot code revision is newer than this upgrade.");
  const auto n = Counts();
  EXPECT_EQ(n.sRecordLines + n.hexLines + n.modeSwitches + n.mainArms, 0);
  EXPECT_EQ(progress_.events.back(), "pos:0");
}

// A camera with newer code than the program's, whose user chose to replace it, cut off in the
// middle of its main code (unplugged, switched off and on): it is left in its boot code, which is
// newer than the shipped one. The next download asks again and, on Yes, repairs it.
TEST_F(Romload2K, NewerCameraCutOffInItsMainCodeIsRepairedOnYes) {
  sim_.Configure({Camera("KMV 3K", 2, "30012345", "V03.10", "V03.00", "KMV2k30r1")});
  ASSERT_EQ(OpenAndList(), 0);
  ui_.QueueAnswer(IDYES);  // the main code
  sim_.ClearLog();
  Cam().UnplugAt(2000);  // past the FPGA lines, in the main code's
  Download();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().substr(0, Boxes().back().find('\n')), "Communication error: Timeout during selection phase.");
  EXPECT_GT(Counts().sRecordLines, 0);
  EXPECT_LT(Counts().sRecordLines, 3885);
  Cam().SetUnplugged(false);
  Cam().PowerCycle();
  ASSERT_TRUE(Cam().RunningBootCode());

  // The program started again.
  ui_.Clear();
  ASSERT_EQ(OpenAndList(), 0);
  ASSERT_EQ(theApp.Device().List().size(), 1u);
  romloadtest::YesToEveryQuestion yes;
  sim_.ClearLog();
  Download();
  std::vector<std::string> shown;
  for (const auto& c : yes.Calls()) shown.push_back(c.text);
  EXPECT_EQ(shown, (std::vector<std::string>{Text(1111), Text(kFwBootCodeModel)}));
  EXPECT_EQ(Counts().sRecordLines, 3885);
  EXPECT_EQ(Counts().bootArms, 0);  // its newer boot code stays
  EXPECT_FALSE(Cam().RunningBootCode());
  EXPECT_EQ(Cam().CodeVersion(false), "V00.53");
  EXPECT_EQ(Cam().CodeVersion(true), "V03.00");
  EXPECT_EQ(romloadtest::CompareFlash(Cam(), "main", images_.main, scratch_.path()), "");
}

// A download cut off anywhere between the switch into the boot code and the switch back (here:
// the camera unplugged, then switched off and on) leaves a camera running its boot code, often
// with its main code erased. The next download repairs it.
TEST_F(Romload2K, InterruptedDownloadIsRepairedByTheNextOne) {
  RecordReference();
  const struct {
    const char* command;
    int nth;
  } points[] = {
      {"SEND(10) 91h/0002", 0},     // the first FPGA line (the camera already in its boot code)
      {"DCh 00", 0},                // the main code's download announced: its flash erased
      {"SEND(10) 91h/0000", 2000},  // in the middle of the main code
      {"SEND(10) 97h/0003", 0},     // the identity rewrite
      {"SEND(10) 91h/0000", 3900},  // in the middle of the boot code
      {"SEND(10) 9Ah/0000", 0},     // the reboot
  };
  for (const auto& p : points) {
    const testsupport::FaultPoint point = PointAt(p.command, p.nth, testsupport::FaultKind::kUnplug);
    SCOPED_TRACE(point.name);
    EXPECT_EQ(FaultAndRepair(point), "");
  }
}

// A failure while the camera's flash calibration block is open closes it: the camera opens again
// afterwards (an open block answers the 144-byte calibration read of every open with 48 bytes).
TEST_F(Romload2K, FlashCalibrationBlockIsClosedOnEveryPath) {
  RecordReference();
  using testsupport::FaultKind;
  // The last calibration read of the download is the update's (the open reads one too).
  for (const char* command : {"READ(10) 87h/0004", "SEND(10) 87h/0004", "C9h 00"})
    for (FaultKind kind :
         {FaultKind::kUnitAttention, FaultKind::kSense, FaultKind::kShortTransfer, FaultKind::kNoAnswer}) {
      const testsupport::FaultPoint point = PointAt(command, -1, kind);
      if (kind == FaultKind::kShortTransfer && point.dataLength == 0) continue;
      SCOPED_TRACE(point.name);
      EXPECT_EQ(FaultAndRepair(point), "");
    }
}

// The calibration values of a camera are written only when its own serial was read in this pass:
// a boot-code camera after a main-code camera gets none of the first camera's values.
TEST_F(Romload2K, CalibrationUsesOnlyTheSerialOfTheCameraItself) {
  sim_.Configure({Camera("KMV 2K", 1, "10600002", "V00.53", "V00.40", "KMV2k33r1"),
                  Camera("KMV 2K BOOT CODE", 2, "10600003", "V00.40")});
  ASSERT_EQ(OpenAndList(), 0);
  ASSERT_EQ(theApp.Device().List().size(), 2u);
  Download();
  EXPECT_EQ(host_.selected, (std::vector<int>{0, 1}));
  EXPECT_EQ(Counts(1).calibrationWrites, 1);
  EXPECT_EQ(Counts(2).calibrationOpens, 0);
  EXPECT_FALSE(Cam(2).State().Blob("flash-calibration").has_value());
  // Camera 1 got its own line (10600002: A 1037, B 2053).
  const auto block = Cam(1).State().Blob("flash-calibration");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ((*block)[28] << 8 | (*block)[29], 1037);
  EXPECT_EQ((*block)[30] << 8 | (*block)[31], 2053);
}

TEST_F(Romload2K, NoCalibrationCommandForAnUnlistedSerialOrAZeroValue) {
  for (const char* serial : {"10699999", "10600030"}) {
    SCOPED_TRACE(serial);
    sim_.Configure({Camera("KMV 2K", 2, serial, "V00.53", "V00.40", "KMV2k33r1")});
    ASSERT_EQ(OpenAndList(), 0);
    char boot[8] = {};
    ASSERT_EQ(theApp.Device().ReadIdentity(boot), 0);
    sim_.ClearLog();
    EXPECT_EQ(theApp.Device().UpdateCalibration(images_.camlist.data, images_.camlist.size), 0);
    EXPECT_EQ(Counts().calibrationOpens, 0);
  }
}

// A needed image the program does not have is 3000 and the camera is skipped before anything of
// it is sent.
TEST_F(Romload2K, MissingImageSkipsTheCamera) {
  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.50", "V00.38", "KMV2k30r1")});
  ASSERT_EQ(OpenAndList(), 0);
  FirmwareImages images = images_;
  images.main = {};
  sequence_.SetImages(images);
  Download();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Unable to load the firmware resource data.");
  const auto n = Counts();
  EXPECT_EQ(n.hexLines, 750);  // the FPGA came first
  EXPECT_EQ(n.mainArms, 0);
  EXPECT_EQ(n.sRecordLines, 0);
  EXPECT_EQ(n.identityWrites + n.reboots + n.calibrationOpens, 0);
  EXPECT_EQ(progress_.events.back(), "pos:0");
}

TEST_F(Romload2K, FailingStepIsShownAndTheNextCameraFollows) {
  sim_.Configure({Camera("KMV 2K", 1, "10600002", "V00.50", "V00.38", "KMV2k30r1"),
                  Camera("KMV 3K", 2, "10800002", "V00.53", "V00.40", "KMV2k33r1")});
  ASSERT_EQ(OpenAndList(), 0);
  // The first camera refuses its first FPGA line.
  Cam(1).InjectSenseFor({0x2A, 0x00, 0x91, 0x00, 0x00, 0x02}, 1, 4, 0x84);
  Download();
  ASSERT_GE(Boxes().size(), 1u);
  // FPGA lines do not pass through the sense mapping: CHECK CONDITION reaches the error box,
  // which decodes a flash write error: no name of its own, so the missing-text message.
  EXPECT_EQ(Boxes()[0], "Missing resource string: 10024");
  EXPECT_EQ(Counts(1).sRecordLines, 0);
  // The second camera is current: its two questions follow.
  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Counts(2).calibrationWrites, 1);
}

// Versions compare with a decimal point also when the program runs in a locale with a decimal
// comma (where atof would read every version as 0 and judge every camera current).
TEST_F(Romload2K, VersionsCompareAsTheCamerasProgramsCompareThem) {
  const struct {
    const char *fpga, *boot, *main;
    int mainNeeded, bootNeeded, fpgaNeeded;
  } cases[] = {
      {"KMV2k33r", "V00.40", "V00.53", 0, 0, 0},
      {"KMV2k32r", "V00.39", "V00.52", 1, 1, 1},
      {"KMV2k34r", "V00.41", "V00.54", 0, 0, 0},
      {"KMV2k33r", "V0.40", "V0.53", 0, 0, 0},   // the number after the first character counts
      {"KMV2k33", "V00.40", "V00.53", 0, 0, 1},  // names compare over 8 characters
  };
  testsupport::InBothLocales([&](bool) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fpga) + " " + c.boot + " " + c.main);
      sequence_.m_mainNeeded = sequence_.m_fpgaNeeded = sequence_.m_bootNeeded = 1;
      EXPECT_EQ(sequence_.CompareVersions(c.fpga, c.boot, c.main), 0);
      EXPECT_EQ(sequence_.m_mainNeeded, c.mainNeeded);
      EXPECT_EQ(sequence_.m_bootNeeded, c.bootNeeded);
      EXPECT_EQ(sequence_.m_fpgaNeeded, c.fpgaNeeded);
      EXPECT_EQ(sequence_.m_updateNeeded, c.mainNeeded || c.bootNeeded || c.fpgaNeeded);
    }
    EXPECT_TRUE(sequence_.NeedsBoot("V00.39"));
    EXPECT_FALSE(sequence_.NeedsBoot("V00.40"));
  });
}

// The whole download of an outdated camera in a decimal-comma locale: nothing is judged current,
// every image goes into the camera without a question.
TEST_F(Romload2K, OutdatedCameraIsUpdatedInADecimalCommaLocale) {
  testsupport::DecimalCommaLocale german;
  ASSERT_TRUE(german.Active());
  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.50", "V00.38", "KMV2k30r1")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  const auto n = Counts();
  EXPECT_EQ(n.hexLines, 750);
  EXPECT_EQ(n.sRecordLines, 3885 + 540);
  EXPECT_EQ(Cam().CodeVersion(false), "V00.53");
  EXPECT_EQ(Cam().CodeVersion(true), "V00.40");
}

}  // namespace
