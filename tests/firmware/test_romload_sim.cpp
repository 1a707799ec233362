// The simulated camera's firmware commands, straight at the bus: its two codes and the mode
// command, download lines (checked, written to its flash in the state folder), the identity
// behind the guard value, the reboot, the flash calibration block and SEND DIAGNOSTIC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmvprotocol/firmware.h"
#include "kmvsim/camera.h"
#include "kmvsim/config.h"
#include "sim_test_util.h"
#include "testsupport/temp_dir.h"

namespace {

using kmvsim::Bus;
using kmvsim::Direction;
using simtest::Answer;

std::vector<uint8_t> Guard(uint32_t value = kmvprotocol::kGuardValue) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

class SimFirmware : public ::testing::Test {
 protected:
  void Start(const char* model, const std::string& bootFirmware = "", const std::string& fpga = "") {
    kmvsim::Config c;
    c.stateFolder = dir_.path();
    c.cameras.push_back(kmvsim::MakeCamera(model, 0, 2, "10600001"));
    c.cameras.back().powerOnAttention = false;
    c.cameras.back().bootFirmware = bootFirmware;
    c.cameras.back().fpga = fpga;
    config_ = c;
    Bus::Instance().Configure(c);
  }
  // As the next program sees the camera: a new bus over the same state folder.
  void Restart() { Bus::Instance().Configure(config_); }
  kmvsim::SimCamera& Cam() { return *Bus::Instance().Camera(0, 2); }

  Answer Out(uint8_t type, uint16_t qualifier, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> cdb = {0x2A,
                                0,
                                type,
                                0,
                                static_cast<uint8_t>(qualifier >> 8),
                                static_cast<uint8_t>(qualifier),
                                0,
                                0,
                                static_cast<uint8_t>(data.size()),
                                0};
    cdb[7] = static_cast<uint8_t>(data.size() >> 8);
    Answer a;
    a.data = data;
    kmvsim::BusRequest req;
    req.target = 2;
    req.cdb = cdb.data();
    req.cdbLength = cdb.size();
    req.direction = Direction::kOut;
    req.data = a.data.data();
    req.dataLength = a.data.size();
    a.result = Bus::Instance().Execute(req);
    return a;
  }
  Answer Line(const std::string& text, uint16_t qualifier = 0) {
    return Out(0x91, qualifier, std::vector<uint8_t>(text.begin(), text.end()));
  }
  Answer In(uint8_t type, uint16_t qualifier, size_t length) {
    return simtest::Send(0, 2,
                         {0x28, 0, type, 0, static_cast<uint8_t>(qualifier >> 8), static_cast<uint8_t>(qualifier), 0, 0,
                          static_cast<uint8_t>(length), 0},
                         Direction::kIn, length);
  }
  Answer Vendor(std::vector<uint8_t> cdb) { return simtest::Send(0, 2, std::move(cdb), Direction::kNone, 0); }
  Answer Mode(uint8_t mode) { return Vendor({0xDC, 0, mode, 0, 0, 0}); }
  std::string Product() {
    Answer a = simtest::Inquiry(0, 2);
    return std::string(a.data.begin() + 16, a.data.begin() + 32);
  }
  std::string Revision() {
    Answer a = simtest::Inquiry(0, 2);
    return std::string(a.data.begin() + 32, a.data.begin() + 36);
  }
  std::string Version() {
    Answer a = In(0x89, 0, 6);
    return std::string(a.data.begin(), a.data.end());
  }
  static bool Good(const Answer& a) { return a.result.status == kmvsim::kStatusGood; }
  static std::string Sense(const Answer& a) {
    if (a.result.status != kmvsim::kStatusCheckCondition) return "none";
    return std::to_string(a.result.sense[2]) + "/" + std::to_string(a.result.sense[12]);
  }

  testsupport::TempDir dir_;
  kmvsim::Config config_;
};

TEST_F(SimFirmware, ModeCommandSwitchesCodesWithOneUnitAttention) {
  Start("KMV 2K", "V00.38");
  EXPECT_EQ(Product(), "KMV 2K          ");
  EXPECT_EQ(Version(), "V02.10");
  ASSERT_TRUE(Good(Mode(3)));
  EXPECT_EQ(Product(), "KMV 2K BOOT CODE");  // INQUIRY does not take the attention
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  EXPECT_TRUE(Good(simtest::TestUnitReady(0, 2)));
  EXPECT_EQ(Version(), "V00.38");
  // The boot code answers only its few commands.
  EXPECT_EQ(Sense(In(0x87, 4, 144)), "5/36");
  ASSERT_TRUE(Good(Mode(3)));
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  EXPECT_EQ(Product(), "KMV 2K          ");
  // The code it runs outlives the program.
  ASSERT_TRUE(Good(Mode(3)));
  Restart();
  EXPECT_TRUE(Cam().RunningBootCode());
  EXPECT_EQ(Product(), "KMV 2K BOOT CODE");
}

TEST_F(SimFirmware, DownloadsAreArmedOnlyFromTheOtherCode) {
  Start("KMV 3K");
  EXPECT_EQ(Sense(Mode(0)), "5/36");                   // main download from the main code
  EXPECT_EQ(Sense(Line("S00600004844521B")), "5/44");  // lines before any arming
  ASSERT_TRUE(Good(Mode(4)));
  EXPECT_TRUE(Good(Line("S00600004844521B")));
  EXPECT_EQ(Sense(Mode(7)), "5/36");
  ASSERT_TRUE(Good(Mode(3)));
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  EXPECT_EQ(Sense(Mode(4)), "5/36");  // boot download from the boot code
  EXPECT_TRUE(Good(Mode(0)));
}

TEST_F(SimFirmware, SRecordLinesGoToFlashAndTheImageGivesTheVersion) {
  Start("KMV 2K BOOT CODE");
  ASSERT_TRUE(Good(Mode(0)));
  // V09.99 and four bytes at 20000h, then 2 bytes at 20010h (each line's checksum computed by hand).
  const std::vector<std::string> lines = {
      "S00F00004D61696E536D616C6C20000052",  // header
      "S30F000200005630392239390102030491",  // "V09"99" (an odd version text is kept as it is)
      "S307000200101122B3",
      "S5030002FA",
      "S70500020000F8",
  };
  for (const std::string& l : lines) ASSERT_TRUE(Good(Line(l))) << l << " " << Sense(Line(l));
  const auto flash = Cam().State().Blob("flash-main");
  ASSERT_TRUE(flash.has_value());
  ASSERT_EQ(flash->size(), 0x12u);
  EXPECT_EQ((*flash)[0], 'V');
  EXPECT_EQ((*flash)[9], 0x04);
  EXPECT_EQ((*flash)[10], 0xFF);  // never written: erased
  EXPECT_EQ((*flash)[0x10], 0x11);
  EXPECT_EQ(Cam().State().Value("flash-main-base"), "0x00020000");
  EXPECT_EQ(Cam().CodeVersion(false), "V09\"99");
  EXPECT_FALSE(Cam().State().Value("main-incomplete").has_value());
}

// INQUIRY's revision is the version of the code the camera runs: it changes with a code switch
// and with a download, and the next program sees it.
TEST_F(SimFirmware, InquiryRevisionFollowsTheRunningCode) {
  Start("KMV 2K", "V00.38");
  EXPECT_EQ(Revision(), "2.10");  // the model's main code, V02.10
  ASSERT_TRUE(Good(Mode(3)));
  EXPECT_EQ(Revision(), "0.38");
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  ASSERT_TRUE(Good(Mode(0)));
  for (const char* l :
       {"S00F00004D61696E536D616C6C20000052", "S30F000200005630302E35330102030498", "S5030001FB", "S70500020000F8"})
    ASSERT_TRUE(Good(Line(l))) << l << " " << Sense(Line(l));
  EXPECT_EQ(Revision(), "0.38");  // still the boot code
  ASSERT_TRUE(Good(Out(0x9A, 0, Guard())));
  EXPECT_EQ(Revision(), "0.53");
  Restart();
  EXPECT_EQ(Revision(), "0.53");
}

TEST_F(SimFirmware, BadLinesAnswerFlashWriteErrorAndKeepWhatCameBefore) {
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"checksum", "S307000200101122B4"}, {"count", "S308000200101122B3"}, {"not hexadecimal", "S30700020010112GB3"},
      {"reserved type", "S4030000FC"},    {"record count", "S5030009F3"},  {"no address", "S303000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start("KMV 2K BOOT CODE");
    ASSERT_TRUE(Good(Mode(0)));
    ASSERT_TRUE(Good(Line("S30F000200005630392239390102030491")));
    EXPECT_EQ(Sense(Line(c.line)), "4/132");
    const auto flash = Cam().State().Blob("flash-main");
    ASSERT_TRUE(flash.has_value());
    EXPECT_EQ(flash->size(), 10u);
    // The main code is incomplete: a reboot leaves the camera in its boot code.
    EXPECT_EQ(Cam().State().Value("main-incomplete"), "1");
    ASSERT_TRUE(Good(Out(0x9A, 0, Guard())));
    EXPECT_TRUE(Cam().RunningBootCode());
  }
}

TEST_F(SimFirmware, IntelHexLinesGoToTheFpgaFlash) {
  Start("KMV 2K");
  for (const char* l : {":020000020000FC", ":0400000041424344F2", ":020000021000EC", ":02000000454673", ":00000001FF"})
    ASSERT_TRUE(Good(Line(l, 2))) << l;
  const auto flash = Cam().State().Blob("flash-fpga");
  ASSERT_TRUE(flash.has_value());
  ASSERT_EQ(flash->size(), 0x10002u);  // 0 ... 3 and, in segment 1000h, 10000h ... 10001h
  EXPECT_EQ(std::string(flash->begin(), flash->begin() + 4), "ABCD");
  EXPECT_EQ((*flash)[0x10000], 'E');
  EXPECT_EQ(Sense(Line(":0400000041424344F3", 2)), "4/132");
  EXPECT_EQ(Sense(Line("S5030000FC", 1)), "5/36");  // qualifier 1: no such image
}

TEST_F(SimFirmware, IdentityIsWrittenOnlyAfterTheGuardValue) {
  Start("KMV 2K", "", "KMV2k30r1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(In(0x97, 2, 24).data.data())), "KMV2k30r1");
  std::vector<uint8_t> serial(20, 0);
  std::copy_n("30012345", 8, serial.begin());
  EXPECT_EQ(Sense(Out(0x97, 0, serial)), "7/39");
  EXPECT_EQ(Sense(Out(0x97, 3, Guard(0x12345678))), "5/38");
  ASSERT_TRUE(Good(Out(0x97, 3, Guard())));
  EXPECT_TRUE(Good(Out(0x97, 0, serial)));
  EXPECT_TRUE(Good(Out(0x97, 1, {0x01, 0xC9, 0xC3, 0x80})));
  EXPECT_TRUE(Good(Out(0x97, 2, {'K', 'M', 'V', '2', 'k', '3', '3', 'r'})));
  Restart();
  EXPECT_EQ(Cam().Serial(), "30012345");
  const Answer number = In(0x97, 1, 4);
  EXPECT_EQ(number.data, (std::vector<uint8_t>{0x01, 0xC9, 0xC3, 0x80}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(In(0x97, 2, 24).data.data())), "KMV2k33r");
  // The guard lasts until the camera restarts.
  ASSERT_TRUE(Good(Out(0x97, 3, Guard())));
  ASSERT_TRUE(Good(Out(0x9A, 0, Guard())));
  EXPECT_EQ(Sense(Out(0x97, 0, serial)), "6/41");  // the reboot's attention first
  EXPECT_EQ(Sense(Out(0x97, 0, serial)), "7/39");
}

TEST_F(SimFirmware, RebootWantsTheGuardAndStartsTheMainCode) {
  Start("KMV 3K BOOT CODE");
  EXPECT_EQ(Sense(Out(0x9A, 0, Guard(0))), "5/38");
  EXPECT_TRUE(Cam().RunningBootCode());
  ASSERT_TRUE(Good(Out(0x9A, 0, Guard())));
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  EXPECT_TRUE(Good(simtest::TestUnitReady(0, 2)));
  EXPECT_EQ(Product(), "KMV 3K          ");
}

TEST_F(SimFirmware, FlashCalibrationBlockBetweenC2hAndC9h) {
  Start("KMV 2K");
  EXPECT_EQ(In(0x87, 4, 144).data.size(), 144u);  // outside: the camera's calibration block
  EXPECT_EQ(Sense(Vendor({0xC9, 0, 0, 0, 0, 0})), "5/44");
  ASSERT_TRUE(Good(Vendor({0xC2, 0, 0, 0, 0, 0})));
  Answer block = In(0x87, 4, 48);
  ASSERT_TRUE(Good(block));
  EXPECT_EQ(block.data[28] << 8 | block.data[29], 2400);
  block.data[28] = 0x03;
  block.data[29] = 0xE8;
  EXPECT_EQ(Sense(Out(0x87, 4, std::vector<uint8_t>(47, 0))), "5/26");
  ASSERT_TRUE(Good(Out(0x87, 4, block.data)));
  EXPECT_FALSE(Cam().State().Blob("flash-calibration").has_value());  // not yet in the flash
  ASSERT_TRUE(Good(Vendor({0xC9, 0, 0, 0, 0, 0})));
  Restart();
  EXPECT_EQ(Cam().State().Blob("flash-calibration"), block.data);
  ASSERT_TRUE(Good(Mode(3)));
  simtest::TestUnitReady(0, 2);
  EXPECT_EQ(Sense(Vendor({0xC2, 0, 0, 0, 0, 0})), "5/32");  // not in the boot code
}

// Switched off and on, the camera forgets what it held in its memory: the open calibration block,
// the unlocked identity, an armed download (the lines it took stay in its flash).
TEST_F(SimFirmware, PowerCycleClosesWhatWasOpen) {
  Start("KMV 2K");
  ASSERT_TRUE(Good(Vendor({0xC2, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(Good(Out(0x97, 3, Guard())));
  EXPECT_EQ(In(0x87, 4, 144).result.transferred, 48u);  // the open block answers instead of the calibration
  Cam().PowerCycle();
  EXPECT_EQ(Sense(simtest::TestUnitReady(0, 2)), "6/41");
  EXPECT_EQ(In(0x87, 4, 144).result.transferred, 144u);
  EXPECT_EQ(Sense(Vendor({0xC9, 0, 0, 0, 0, 0})), "5/44");
  EXPECT_EQ(Sense(Out(0x97, 0, std::vector<uint8_t>(20, '1'))), "7/39");
  ASSERT_TRUE(Good(Mode(4)));
  ASSERT_TRUE(Good(Line("S00F0000426F6F74536D616C6C20000043")));
  ASSERT_TRUE(Good(Line("S30F000200005630302E35330102030498")));
  Cam().PowerCycle();
  simtest::TestUnitReady(0, 2);
  EXPECT_EQ(Sense(Line("S5030001FB")), "5/44");  // no longer armed
  EXPECT_EQ(Cam().State().Blob("flash-boot").value_or(std::vector<uint8_t>{}).size(), 10u);
  EXPECT_FALSE(Cam().RunningBootCode());
}

TEST_F(SimFirmware, SendDiagnosticRunsTheSelfTest) {
  Start("EKMVBOOT CODE");
  EXPECT_TRUE(Good(Vendor({0x1D, 0x04, 0, 0, 0, 0})));
  EXPECT_EQ(Sense(Vendor({0x1D, 0x00, 0, 0, 0, 0})), "5/36");
  EXPECT_EQ(Product(), "EKMVBOOT CODE   ");
}

TEST_F(SimFirmware, ConfigurationNamesBootVersionAndFpga) {
  kmvsim::Config c;
  std::string error;
  ASSERT_TRUE(kmvsim::ParseConfig("[camera]\nmodel = KMV 2K\nboot-firmware = V00.38\nfpga = KMV2k30r1\n", &c, &error))
      << error;
  EXPECT_EQ(c.cameras[0].bootFirmware, "V00.38");
  EXPECT_EQ(c.cameras[0].fpga, "KMV2k30r1");
  EXPECT_FALSE(kmvsim::ParseConfig("[camera]\nmodel = KMV 2K\nboot-firmware = V00.38.1\n", &c, &error));
}

}  // namespace
