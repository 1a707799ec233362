/*
 * Checks how a simulated SCSI camera answers at bus level: INQUIRY data, sense, planted faults,
 * transfer lengths, addressing, the command log and configuration from the environment. A test
 * configures the one shared Bus, may plant faults through the camera pointer the bus returns, then
 * sends commands with the simtest helpers and compares outcome, status, sense and bytes. The
 * outcome tells whether the bus carried the command, the status what the camera said about it, so
 * a refused command can still have completed. Faults have to be planted after Configure, since
 * they belong to a configured camera.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kmvsim/camera.h"
#include "sim_test_util.h"
#include "testsupport/temp_dir.h"

using kmvsim::Bus;
using kmvsim::BusOutcome;
using kmvsim::Direction;
using namespace simtest;

namespace {

// The bus is a process-wide singleton, so it is reset on both sides of a test: cameras, faults or
// a log left by one test would change the answers in the next.
class SimCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { Bus::Instance().Reset(); }
  void TearDown() override { Bus::Instance().Reset(); }
};

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Builds the 36 bytes as 8 of header, 8 of vendor, 16 of product padded with blanks and 4 of
// revision. Header byte 4 is 0x1F, the 31 bytes that follow it: 5 + 31 = 36. The product must not
// exceed 16 characters, or the unsigned padding count wraps; "KMV 2K BOOT CODE" has exactly 16 and
// gets no padding.
std::vector<uint8_t> ExpectedInquiry(const std::string& product, const std::string& revision) {
  std::vector<uint8_t> v = {0x06, 0x00, 0x02, 0x02, 0x1F, 0x00, 0x00, 0x00};
  auto vendor = Bytes("VELDMARK");
  v.insert(v.end(), vendor.begin(), vendor.end());
  std::string p = product + std::string(16 - product.size(), ' ');
  auto pb = Bytes(p);
  v.insert(v.end(), pb.begin(), pb.end());
  auto rb = Bytes(revision);
  v.insert(v.end(), rb.begin(), rb.end());
  return v;
}

}  // namespace

// Models are chosen here by type number, while other tests use the product name; OneCamera takes
// either.
TEST_F(SimCameraTest, InquiryNamesEveryModel) {
  struct Case {
    const char* model;
    const char* product;
    const char* revision;
  } cases[] = {
      {"1", "RXT", "2.05"},
      {"2", "KMV", "2.03"},
      {"3", "VKC-3000", "3.00"},
      {"4", "EKMV", "1.40"},
      {"5", "EKMVBOOT CODE", "1.87"},
      {"6", "KMV 2K", "2.10"},
      {"7", "KMV 2K BOOT CODE", "2.00"},
      {"8", "KMV 3K", "3.10"},
      {"9", "KMV 3K BOOT CODE", "3.00"},
  };
  for (const Case& c : cases) {
    Bus::Instance().Configure(OneCamera(c.model));
    Answer a = Inquiry(0, 2);
    EXPECT_EQ(a.result.outcome, BusOutcome::kCompleted) << c.model;
    EXPECT_EQ(a.result.status, kmvsim::kStatusGood);
    EXPECT_EQ(a.result.transferred, 36u);
    EXPECT_EQ(a.data, ExpectedInquiry(c.product, c.revision)) << c.model;
  }
}

// An allocation length of 8 cuts the answer to its header, and since the host also expects 8 bytes
// this is no underrun. Setting bit 0 of CDB byte 1 asks for a vital product data page, which is
// refused as an invalid field: sense key 5 in byte 2, additional code 0x24 in byte 12.
TEST_F(SimCameraTest, InquiryHonoursAllocationLengthAndRefusesPages) {
  Bus::Instance().Configure(OneCamera("KMV 2K"));
  Answer a = Inquiry(0, 2, 8, 8);
  EXPECT_EQ(a.result.outcome, BusOutcome::kCompleted);
  EXPECT_EQ(a.result.transferred, 8u);
  EXPECT_EQ(a.data, std::vector<uint8_t>({0x06, 0, 2, 2, 0x1F, 0, 0, 0}));

  Answer page = Send(0, 2, {0x12, 0x01, 0x80, 0, 36, 0}, Direction::kIn, 36);
  EXPECT_EQ(page.result.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(page.result.sense[2], 0x05);
  EXPECT_EQ(page.result.sense[12], 0x24);
}

// INQUIRY neither reports the pending attention nor uses it up, so it can be sent twice first. The
// first TEST UNIT READY reports it and clears it.
TEST_F(SimCameraTest, PowerOnAttentionComesWithTheFirstCommandOtherThanInquiry) {
  Bus::Instance().Configure(OneCamera("KMV 3K", 0, 2, /*attention=*/true));
  EXPECT_EQ(Inquiry(0, 2).result.status, kmvsim::kStatusGood);
  EXPECT_EQ(Inquiry(0, 2).result.status, kmvsim::kStatusGood);
  Answer first = TestUnitReady(0, 2);
  ASSERT_EQ(first.result.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(first.result.sense, kmvsim::MakeFixedSense(0x06, 0x29, 0x00));
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
}

TEST_F(SimCameraTest, UnknownOpcodeIsAnIllegalRequest) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Answer a = Send(0, 2, {0xFE, 0, 0, 0, 0, 0}, Direction::kNone, 0);
  ASSERT_EQ(a.result.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(a.result.sense, kmvsim::MakeFixedSense(0x05, 0x20));
}

// INQUIRY is not exempt from busy, unlike from unit attention: it takes the second of the two busy
// answers and moves no data.
TEST_F(SimCameraTest, BusyForTheNextCommands) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Bus::Instance().Camera(0, 2)->InjectBusy(2);
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusBusy);
  Answer busyInquiry = Inquiry(0, 2);
  EXPECT_EQ(busyInquiry.result.status, kmvsim::kStatusBusy);
  EXPECT_EQ(busyInquiry.result.transferred, 0u);
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
}

// The count starts at the injection and includes INQUIRY, so the second TEST UNIT READY is command
// 3. The fault is spent after one answer.
TEST_F(SimCameraTest, ChosenSenseOnTheNthCommand) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Bus::Instance().Camera(0, 2)->InjectSense(3, 0x0B, 0x48, 0x00);
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
  EXPECT_EQ(Inquiry(0, 2).result.status, kmvsim::kStatusGood);
  Answer third = TestUnitReady(0, 2);
  ASSERT_EQ(third.result.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(third.result.sense, kmvsim::MakeFixedSense(0x0B, 0x48));
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
}

TEST_F(SimCameraTest, InjectedUnitAttention) {
  Bus::Instance().Configure(OneCamera("EKMV"));
  Bus::Instance().Camera(0, 2)->InjectUnitAttention(0x2A, 0x01);
  EXPECT_EQ(Inquiry(0, 2).result.status, kmvsim::kStatusGood);
  Answer a = TestUnitReady(0, 2);
  ASSERT_EQ(a.result.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(a.result.sense, kmvsim::MakeFixedSense(0x06, 0x2A, 0x01));
}

// The transfer stops after bytes 0 to 9. Byte 10 would be the L of the vendor name, so finding the
// fill there proves that nothing was written past the limit.
TEST_F(SimCameraTest, ShortTransferMovesFewerBytes) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Bus::Instance().Camera(0, 2)->InjectShortTransfer(1, 10);
  Answer a = Inquiry(0, 2);
  EXPECT_EQ(a.result.outcome, BusOutcome::kDataLength);
  EXPECT_EQ(a.result.transferred, 10u);
  EXPECT_EQ(a.data[10], 0xEE);  // untouched
  EXPECT_EQ(Inquiry(0, 2).result.outcome, BusOutcome::kCompleted);
}

// The faults the sweeps plant at the nth command: the commands before it are answered as usual.
TEST_F(SimCameraTest, FaultsPlantedAtTheNthCommand) {
  using Kind = kmvsim::SimCamera;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the camera is passed
    // in, as each case configures its own.
    void (*plant)(kmvsim::SimCamera&);
    // Status (or "none" when not answered) of the five commands after the planting.
    std::vector<std::string> answers;
  } cases[] = {
      {"busy once", [](Kind& c) { c.InjectBusyAt(3, 1); }, {"00", "00", "08", "00", "00"}},
      {"busy twice", [](Kind& c) { c.InjectBusyAt(3, 2); }, {"00", "00", "08", "08", "00"}},
      {"busy forever", [](Kind& c) { c.InjectBusyAt(3, -1); }, {"00", "00", "08", "08", "08"}},
      {"unit attention", [](Kind& c) { c.InjectUnitAttentionAt(3, 0x29); }, {"00", "00", "02", "00", "00"}},
      {"no answer", [](Kind& c) { c.InjectNoAnswerAt(3); }, {"00", "00", "none", "00", "00"}},
      {"unplugged", [](Kind& c) { c.UnplugAt(3); }, {"00", "00", "none", "none", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bus::Instance().Configure(OneCamera("KMV 3K", 0, 2, false));
    kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
    // One command goes out before the planting, which shows that position 3 is counted from the
    // planting and not from Configure.
    EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
    c.plant(*cam);
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
      const Answer a = TestUnitReady(0, 2);
      char status[4];
      std::snprintf(status, sizeof status, "%02x", a.result.status);
      // A command without a target has no status from a camera, so the outcome decides first and
      // the formatted status is dropped.
      answers.push_back(a.result.outcome == BusOutcome::kNoTarget ? "none" : status);
    }
    EXPECT_EQ(answers, c.answers);
    // Switched off and on again, the camera answers (with its power-on attention first).
    cam->SetUnplugged(false);
    // This has to end even the two lasting faults, endless busy and unplugged, so it runs for
    // every case. The camera was configured without an attention; the check condition below
    // therefore comes from the switching.
    cam->PowerCycle();
    EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusCheckCondition);
    EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
  }
}

// The camera sends all 36 bytes into a 40-byte buffer. A surplus buffer and a cut transfer both
// give kDataLength; only the transferred count tells them apart.
TEST_F(SimCameraTest, HostBufferLongerThanTheDataIsAnUnderrun) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Answer a = Inquiry(0, 2, 36, 40);
  EXPECT_EQ(a.result.outcome, BusOutcome::kDataLength);
  EXPECT_EQ(a.result.transferred, 36u);
}

// INQUIRY returns data to the host, while the request announces data going out.
TEST_F(SimCameraTest, DataPhaseAgainstTheHostsDirectionIsAPhaseError) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  Answer a = Send(0, 2, {0x12, 0, 0, 0, 36, 0}, Direction::kOut, 36);
  EXPECT_EQ(a.result.outcome, BusOutcome::kPhaseError);
}

// Plugging the camera back in is checked by outcome alone: kCompleted says that the target
// answered, whatever its status.
TEST_F(SimCameraTest, UnpluggedCameraDoesNotAnswerSelection) {
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  cam->SetUnplugged(true);
  EXPECT_EQ(TestUnitReady(0, 2).result.outcome, BusOutcome::kNoTarget);
  EXPECT_EQ(Inquiry(0, 2).result.outcome, BusOutcome::kNoTarget);
  cam->SetUnplugged(false);
  EXPECT_EQ(TestUnitReady(0, 2).result.outcome, BusOutcome::kCompleted);
  // Nobody at other addresses or other LUNs.
  EXPECT_EQ(TestUnitReady(0, 3).result.outcome, BusOutcome::kNoTarget);
  EXPECT_EQ(TestUnitReady(1, 2).result.outcome, BusOutcome::kNoTarget);
}

// Adapters 0 and 2 carry cameras and the count is 3: the empty adapter 1 is included, so the count
// follows the highest number in use. Target 12 shows that addresses above 7 work.
TEST_F(SimCameraTest, SeveralCamerasOnSeveralAdapters) {
  kmvsim::Config c;
  c.cameras.push_back(kmvsim::MakeCamera("KMV 2K", 0, 1));
  c.cameras.push_back(kmvsim::MakeCamera("KMV 3K", 2, 12));
  Bus::Instance().Configure(c);
  EXPECT_EQ(Bus::Instance().AdapterCount(), 3);
  EXPECT_EQ(Inquiry(0, 1).data, ExpectedInquiry("KMV 2K", "2.10"));
  EXPECT_EQ(Inquiry(2, 12).data, ExpectedInquiry("KMV 3K", "3.10"));
}

// A command to an empty address is logged too, with kNoTarget as its outcome. The second entry is
// a check condition because the camera was configured with its attention pending, and its line
// shows outcome=ok since the bus did carry the command.
TEST_F(SimCameraTest, CommandLogRecordsEveryCommand) {
  Bus::Instance().Configure(OneCamera("KMV 3K", 0, 2, true));
  Bus::Instance().EnableLog(true);
  Inquiry(0, 2);
  TestUnitReady(0, 2);
  TestUnitReady(0, 5);
  auto log = Bus::Instance().Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].cdb, std::vector<uint8_t>({0x12, 0, 0, 0, 0x24, 0}));
  EXPECT_EQ(log[0].direction, Direction::kIn);
  EXPECT_EQ(log[0].dataIn, ExpectedInquiry("KMV 3K", "3.10"));
  EXPECT_TRUE(log[0].sense.empty());
  EXPECT_EQ(log[1].status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(log[1].sense.size(), 18u);
  EXPECT_EQ(log[2].outcome, BusOutcome::kNoTarget);
  EXPECT_EQ(kmvsim::FormatLogEntry(log[1]),
            "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=02 "
            "sense=70 00 06 00 00 00 00 0a 00 00 00 00 29 00 00 00 00 00 outcome=ok");
  Bus::Instance().ClearLog();
  EXPECT_TRUE(Bus::Instance().Log().empty());
}

// Naming a file in KMV_SIM_LOG is enough; EnableLog is not called here. The variable is set before
// the bus is configured. The second command has an unknown opcode, yet its two data-out bytes, the
// fill from Send, are logged along with the sense.
TEST_F(SimCameraTest, LogFileForOtherProcesses) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv log("KMV_SIM_LOG", dir.File("bus.log"));
  Bus::Instance().Configure(OneCamera("KMV 3K"));
  TestUnitReady(0, 2);
  Send(0, 2, {0xFF, 0, 5, 0, 0, 0}, Direction::kOut, 2);
  EXPECT_EQ(testsupport::ReadFile(dir.File("bus.log")),
            "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=ok\n"
            "a0t2 cdb=ff 00 05 00 00 00 dir=out out=ee ee in= status=02 "
            "sense=70 00 05 00 00 00 00 0a 00 00 00 00 20 00 00 00 00 00 outcome=ok\n");
}

// The file gives no adapter, and the camera appears on adapter 0. EnsureConfigured reads the
// variable, so it has to be set before that call.
TEST_F(SimCameraTest, ConfiguredFromTheEnvironment) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("cams.conf"), "[camera]\nmodel = KMV 2K\ntarget = 4\n");
  testsupport::ScopedEnv config("KMV_SIM_CONFIG", dir.File("cams.conf"));
  ASSERT_TRUE(Bus::Instance().EnsureConfigured());
  ASSERT_NE(Bus::Instance().Camera(0, 4), nullptr);
  EXPECT_EQ(Bus::Instance().Camera(0, 4)->Product(), "KMV 2K");
}

TEST_F(SimCameraTest, BrokenConfigurationGivesNoCameraAndSaysWhy) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("cams.conf"), "[camera]\nmodel = nothing\n");
  testsupport::ScopedEnv config("KMV_SIM_CONFIG", dir.File("cams.conf"));
  ASSERT_TRUE(Bus::Instance().EnsureConfigured());
  EXPECT_TRUE(Bus::Instance().Cameras().empty());
  EXPECT_EQ(Bus::Instance().LastError(), dir.File("cams.conf") + ": line 2: unknown model nothing");
}

// Clearing the variable keeps a setting in the developer's own shell from configuring the bus.
TEST_F(SimCameraTest, NotConfiguredWithoutEnvironment) {
  testsupport::ScopedEnv config("KMV_SIM_CONFIG", std::nullopt);
  EXPECT_FALSE(Bus::Instance().EnsureConfigured());
  EXPECT_FALSE(Bus::Instance().Configured());
}
