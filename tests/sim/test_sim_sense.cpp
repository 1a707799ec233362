// The cameras' sense blocks as an outside decoder reads them.
#include <gtest/gtest.h>

#include <cstdio>

#include "kmvsim/camera.h"
#include "sim_test_util.h"
#include "testsupport/temp_dir.h"

using kmvsim::Bus;
using namespace simtest;

namespace {

// Hands the block to sg_decode_sense with each byte as its own two-digit argument (70h as "70")
// and returns what it prints. The tool must succeed and write nothing to its error output, so a
// block it complains about fails even if the text looks right.
std::string Decode(const kmvsim::SenseBlock& sense) {
  std::vector<std::string> argv = {"sg_decode_sense"};
  char hex[4];
  for (uint8_t b : sense) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    argv.push_back(hex);
  }
  std::string out, err;
  EXPECT_EQ(testsupport::RunCommand(argv, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  return out;
}

class SimSenseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp leaves out the test body as well, so a machine without the tool reports a
    // skip, not a failure.
    if (!testsupport::HaveTool("sg_decode_sense")) GTEST_SKIP() << "sg3-utils not installed";
    Bus::Instance().Reset();
    Bus::Instance().Configure(OneCamera("KMV 3K", 0, 2, /*attention=*/true));
  }
  void TearDown() override { Bus::Instance().Reset(); }
};

}  // namespace

TEST_F(SimSenseTest, PowerOnUnitAttention) {
  Answer a = TestUnitReady(0, 2);
  ASSERT_EQ(a.result.status, kmvsim::kStatusCheckCondition);
  std::string text = Decode(a.result.sense);
  EXPECT_NE(text.find("Fixed format, current"), std::string::npos) << text;
  EXPECT_NE(text.find("Sense key: Unit Attention"), std::string::npos) << text;
  EXPECT_NE(text.find("Power on, reset, or bus device reset occurred"), std::string::npos) << text;
}

TEST_F(SimSenseTest, InvalidOpcodeAndInvalidField) {
  TestUnitReady(0, 2);  // the power-on attention
  // The attention has been reported by now, so this sense belongs to the unknown opcode FEh.
  Answer opcode = Send(0, 2, {0xFE, 0, 0, 0, 0, 0}, kmvsim::Direction::kNone, 0);
  std::string text = Decode(opcode.result.sense);
  EXPECT_NE(text.find("Sense key: Illegal Request"), std::string::npos) << text;
  EXPECT_NE(text.find("Invalid command operation code"), std::string::npos) << text;

  // A known command with a bad field: INQUIRY with the EVPD bit set in byte 1.
  Answer field = Send(0, 2, {0x12, 1, 0, 0, 36, 0}, kmvsim::Direction::kIn, 36);
  text = Decode(field.result.sense);
  EXPECT_NE(text.find("Invalid field in cdb"), std::string::npos) << text;
}

TEST_F(SimSenseTest, InjectedSenseOfTheRemoteTrigger) {
  // Key 0Bh and code 48h. The power-on attention is still waiting, and the injected sense comes
  // before it.
  Bus::Instance().Camera(0, 2)->InjectSense(1, 0x0B, 0x48);
  Answer a = TestUnitReady(0, 2);
  std::string text = Decode(a.result.sense);
  EXPECT_NE(text.find("Sense key: Aborted Command"), std::string::npos) << text;
  EXPECT_NE(text.find("Initiator detected error message received"), std::string::npos) << text;
}
