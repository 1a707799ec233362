/*
 * Checks that what a simulated camera is told outlives the program when there is a state folder,
 * and stays in memory when there is none. A new program is played by configuring the shared bus
 * again on the same temporary folder. The tests write through a StateStore or a camera, start
 * again and read back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kmvsim/camera.h"
#include "kmvsim/state.h"
#include "sim_test_util.h"
#include "testsupport/temp_dir.h"

using kmvsim::Bus;
using namespace simtest;

namespace {

class SimStateTest : public ::testing::Test {
 protected:
  void SetUp() override { Bus::Instance().Reset(); }
  void TearDown() override { Bus::Instance().Reset(); }

  // A program start: the bus is configured afresh on the same state folder.
  void StartProgram() {
    // The attention is asked for at every start, so a later start that answers without it shows
    // that the folder remembered the power state.
    kmvsim::Config c = OneCamera("KMV 3K", 0, 2, /*attention=*/true);
    c.stateFolder = dir_.path();
    Bus::Instance().Configure(c);
  }

  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(SimStateTest, ValuesAndBlocksSurviveTheProcess) {
  {
    kmvsim::StateStore s(dir_.File("cam"));
    EXPECT_TRUE(s.SetValue("serial", "30099999"));
    EXPECT_TRUE(s.SetBlob("flash", {1, 2, 3, 0, 255}));
    // Names with a slash could lead out of the folder. Values are stored as name=value lines, so a
    // line break would split one.
    EXPECT_FALSE(s.SetValue("../x", "y"));
    EXPECT_FALSE(s.SetValue("k", "two\nlines"));
    EXPECT_FALSE(s.SetBlob("a/b", {1}));
  }
  kmvsim::StateStore again(dir_.File("cam"));
  EXPECT_EQ(again.Value("serial").value_or(""), "30099999");
  EXPECT_EQ(again.Blob("flash").value_or(std::vector<uint8_t>{}), std::vector<uint8_t>({1, 2, 3, 0, 255}));
  EXPECT_FALSE(again.Value("missing").has_value());
  EXPECT_FALSE(again.Blob("missing").has_value());
  // Nothing but the two files is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_.File("cam"))) {
    (void)e;
    ++files;
  }
  // One file for the value and one for the block; a refused write or a leftover temporary file
  // would raise the count.
  EXPECT_EQ(files, 2);
}

TEST_F(SimStateTest, WithoutAFolderStateStaysInMemory) {
  kmvsim::StateStore s("");
  EXPECT_FALSE(s.Persistent());
  EXPECT_TRUE(s.SetValue("k", "v"));
  EXPECT_TRUE(s.SetBlob("b", {7}));
  EXPECT_EQ(s.Value("k").value_or(""), "v");
  EXPECT_EQ(s.Blob("b").value_or(std::vector<uint8_t>{}), std::vector<uint8_t>({7}));
}

TEST_F(SimStateTest, IdentityWrittenByOneProgramIsReadByTheNext) {
  StartProgram();
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  EXPECT_EQ(cam->Serial(), cam->Config().serial);
  cam->SetSerial("30055555");
  cam->SetFirmware("V03.20");
  StartProgram();
  // Fetched again, because configuring sets the cameras up anew and the old pointer must not be
  // relied on.
  cam = Bus::Instance().Camera(0, 2);
  EXPECT_EQ(cam->Serial(), "30055555");
  EXPECT_EQ(cam->Firmware(), "V03.20");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("a0t2/values.txt")));
}

TEST_F(SimStateTest, CameraStaysPoweredBetweenPrograms) {
  StartProgram();
  // The first command takes the attention, so the next start finds the camera ready until a power
  // cycle raises it again.
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusCheckCondition);
  StartProgram();
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
  Bus::Instance().Camera(0, 2)->PowerCycle();
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusCheckCondition);
  StartProgram();
  EXPECT_EQ(TestUnitReady(0, 2).result.status, kmvsim::kStatusGood);
}

TEST_F(SimStateTest, StateFolderFromTheEnvironment) {
  // Set before Configure, since this configuration names no folder itself. The camera's subfolder
  // is named after its address, a1t3.
  testsupport::ScopedEnv state("KMV_SIM_STATE", dir_.path());
  Bus::Instance().Configure(OneCamera("KMV 2K", 1, 3));
  Bus::Instance().Camera(1, 3)->SetSerial("123");
  EXPECT_EQ(testsupport::ReadFile(dir_.File("a1t3/values.txt")), "serial=123\n");
}
