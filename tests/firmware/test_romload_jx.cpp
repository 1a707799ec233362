// romload_Jx's download sequence over simulated EKMV cameras: its version gates, its main download
// from the boot code, the FPGA download that writes the identity back itself, and the list of its
// family.
#include <gtest/gtest.h>

#include "romload_test_support.h"
#include "testsupport/locale.h"

CAppFw theApp(kRomloadJx);

namespace {

using romloadtest::Camera;
using romloadtest::Text;

class RomloadJx : public romloadtest::RomloadTest {};

TEST_F(RomloadJx, OlderCameraGetsMainAndFpgaTheIdentityARebootAndItsCalibration) {
  sim_.Configure({Camera("EKMV", 2, "10400001", "V02.50", "V01.87", "KMV1v8r1")});
  ASSERT_EQ(OpenAndList(), 0);
  ASSERT_EQ(theApp.Device().List().size(), 1u);
  Download();

  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  const auto n = Counts();
  EXPECT_EQ(n.modeSwitches, 2);  // into boot code for its version, back after the main download
  EXPECT_EQ(n.diagnostics, 1);   // opened in its main code
  EXPECT_EQ(n.mainArms, 1);
  EXPECT_EQ(n.sRecordLines, 2896);
  EXPECT_EQ(n.bootArms, 0);  // V01.87 is the shipped boot code
  EXPECT_EQ(n.hexLines, 1190);
  EXPECT_EQ(n.guardSends, 1);
  EXPECT_EQ(n.identityWrites, 3);
  EXPECT_EQ(n.reboots, 1);
  EXPECT_EQ(n.calibrationWrites, 1);

  kmvsim::SimCamera& cam = Cam();
  EXPECT_EQ(romloadtest::CompareFlash(cam, "main", images_.main, scratch_.path()), "");
  EXPECT_EQ(romloadtest::CompareFlash(cam, "fpga", images_.xilinx, scratch_.path()), "");
  EXPECT_EQ(cam.CodeVersion(false), "V02.60");
  EXPECT_EQ(Value(2, "fpga-name"), "KMV1v9r1");
  EXPECT_FALSE(cam.RunningBootCode());
  // The camera list's line of 10400001: A 3220, B 5180.
  const auto block = cam.State().Blob("flash-calibration");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ((*block)[28] << 8 | (*block)[29], 3220);
  EXPECT_EQ((*block)[30] << 8 | (*block)[31], 5180);
  EXPECT_EQ(progress_.Steps(), 10);
}

// The gates read the versions with a decimal point also when the program runs in a locale with a
// decimal comma.
TEST_F(RomloadJx, MinimumVersionGatesLetTheMinimumPass) {
  const struct {
    const char *main, *boot;
    int refusal;  // 0: passes the gates
  } cases[] = {
      {"V01.88", "V01.87", 1121},
      {"V01.89", "V01.87", 0},
      {"V02.00", "V01.86", 1122},
  };
  int target = 0;
  testsupport::InBothLocales([&](bool) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.main) + " " + c.boot);
      // A camera of its own each time (the state folder keeps what a camera was left in).
      sim_.Configure({Camera("EKMV", ++target, "10400002", c.main, c.boot)});
      ui_.Clear();
      ASSERT_EQ(OpenAndList(), 0);
      Download();
      if (c.refusal) {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], Text(c.refusal));
        EXPECT_EQ(Counts(target).sRecordLines + Counts(target).hexLines, 0);
      } else {
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Counts(target).sRecordLines, 2896);
      }
    }
  });
}

TEST_F(RomloadJx, CameraRunningItsBootCodeGetsItsMainCodeFirst) {
  sim_.Configure({Camera("EKMVBOOT CODE", 2, "10400003", "V01.87")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], Text(1135));
  const auto n = Counts();
  EXPECT_EQ(n.diagnostics, 0);  // opened in its boot code
  EXPECT_EQ(n.sRecordLines, 2896);
  EXPECT_EQ(n.hexLines, 1190);  // its FPGA name (the model's) is older
  EXPECT_EQ(n.identityWrites, 3);
  EXPECT_EQ(n.reboots, 1);
  // The FPGA download read its serial: the calibration follows.
  EXPECT_EQ(n.calibrationWrites, 1);
  EXPECT_EQ(Cam().CodeVersion(false), "V02.60");
}

// A camera running its boot code is refused (1122) only when that boot code is newer than the
// shipped one and the user says No to replacing its code (Yes: its main code follows, as a cut-off
// download of newer code needs); older or equal boot code is the information 1135 and its main
// code follows. Then the gate of its boot version (below 1.87: 1122) decides whether its FPGA code
// follows.
TEST_F(RomloadJx, CameraRunningItsBootCodeIsRefusedOnlyForNewerBootCode) {
  const struct {
    const char* boot;
    std::vector<int> boxes;
    bool main, fpga;
    bool yes = false;
  } cases[] = {
      {"V01.86", {1135, 1122}, true, false},
      {"V01.87", {1135}, true, true},
      {"V01.88", {1111, 1122}, false, false},  // asked first; the default No refuses it
      {"V01.88", {1111, 1135}, true, true, true},
  };
  int target = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boot);
    sim_.Configure({Camera("EKMVBOOT CODE", ++target, "10400007", c.boot)});
    ui_.Clear();
    if (c.yes) ui_.QueueAnswer(IDYES);
    ASSERT_EQ(OpenAndList(), 0);
    Download();
    std::vector<std::string> expected;
    for (int id : c.boxes) expected.push_back(Text(id));
    EXPECT_EQ(Boxes(), expected);
    const auto n = Counts(target);
    EXPECT_EQ(n.mainArms, c.main ? 1 : 0);
    EXPECT_EQ(n.sRecordLines, c.main ? 2896 : 0);
    EXPECT_EQ(n.hexLines, c.fpga ? 1190 : 0);
  }
}

TEST_F(RomloadJx, CurrentCameraAnsweredNoIsBackInItsMainCodeWithoutCalibration) {
  sim_.Configure({Camera("EKMV", 2, "10400004", "V02.60", "V01.87", "KMV1v9r1")});
  ASSERT_EQ(OpenAndList(), 0);
  Download();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], Text(1111));
  EXPECT_EQ(Boxes()[1], Text(1141));
  const auto n = Counts();
  EXPECT_EQ(n.modeSwitches, 2);
  EXPECT_EQ(n.sRecordLines + n.hexLines + n.identityWrites + n.reboots, 0);
  // Its serial was not read in this pass (no FPGA download).
  EXPECT_EQ(n.calibrationOpens, 0);
  EXPECT_FALSE(Cam().RunningBootCode());
}

TEST_F(RomloadJx, ListHoldsOnlyTheEarlierModel) {
  sim_.Configure({Camera("KMV 2K", 1, "10600001", "V00.53"), Camera("EKMV", 2, "10400005", "V02.60"),
                  Camera("EKMVBOOT CODE", 3, "10400006", "V01.87")});
  ASSERT_EQ(OpenAndList(), 0);
  CFirmwareDevice& device = theApp.Device();
  ASSERT_EQ(device.List().size(), 2u);
  std::string line;
  ASSERT_EQ(CameraListLine(device, 0, &line), 0);
  EXPECT_EQ(line, "  EKMV   2.60     10400005");
  ASSERT_EQ(CameraListLine(device, 1, &line), 0);
  EXPECT_EQ(line, "  EKMV   1.87     Boot Code");
}

}  // namespace
