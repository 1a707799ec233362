// The simulated cameras' image buffer and remote button, thumbnails, the pending data block, the
// multi-frame image-ready word, the live preview's frames, and the earlier models' stripe lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kmvsim/camera.h"
#include "kmvsim/remote.h"
#include "kmvsim/scene.h"
#include "sim_test_util.h"
#include "testsupport/temp_dir.h"

using kmvsim::Direction;
using simtest::Answer;
using simtest::Cdb10;
using simtest::PutFloat;
using simtest::PutU16;

namespace {

unsigned Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<unsigned>(b[at] << 8 | b[at + 1]);
}

struct Window {
  unsigned top = 0, left = 0, lines = 600, pixels = 533, vStep = 1, hStep = 1;
  uint8_t wbMode = 3, channelCode = 0, bits = 16, previewFlag = 0;
};

std::vector<uint8_t> WindowBytes(const Window& w) {
  std::vector<uint8_t> b(28, 0);
  const unsigned fields[8] = {w.top, w.left, w.lines, w.pixels, 1, w.vStep, 1, w.hStep};
  for (int i = 0; i < 8; ++i) PutU16(b, 2 * i, fields[i]);
  PutFloat(b, 16, 0.2f);
  b[20] = w.wbMode;
  b[21] = w.channelCode;
  b[22] = w.bits;
  b[25] = w.previewFlag;
  return b;
}

class SimRemoteTest : public ::testing::Test {
 protected:
  void TearDown() override { kmvsim::Bus::Instance().Reset(); }
  void Use(const char* model, const std::string& stateFolder = "") {
    kmvsim::Config c = simtest::OneCamera(model, 0, 2, false);
    c.stateFolder = stateFolder;
    kmvsim::Bus::Instance().Configure(c);
    cam_ = kmvsim::Bus::Instance().Camera(0, 2);
  }
  Answer Read(uint8_t type, uint16_t qualifier, uint32_t length) {
    return simtest::Send(0, 2, Cdb10(0x28, type, qualifier, length), Direction::kIn, length);
  }
  uint8_t SendBlock(uint8_t type, uint16_t qualifier, std::vector<uint8_t> data) {
    return simtest::SendData(0, 2, Cdb10(0x2A, type, qualifier, static_cast<uint32_t>(data.size())), data).status;
  }
  uint8_t Vendor(uint8_t opcode, uint8_t parameter = 0) {
    return simtest::Send(0, 2, {opcode, 0, parameter, 0, 0, 0}, Direction::kNone, 0).result.status;
  }
  // CHECK CONDITION with the remote-trigger sense (key 0Bh, ASC 48h).
  static bool Trigger(const kmvsim::BusResult& r) {
    return r.status == kmvsim::kStatusCheckCondition && r.sense[2] == 0x0B && r.sense[12] == 0x48;
  }
  bool TestUnitReadyTrigger() { return Trigger(simtest::TestUnitReady(0, 2).result); }
  // Remote capture armed with a second window.
  void Arm(const Window& second) {
    ASSERT_EQ(SendBlock(0x80, 5, WindowBytes(second)), 0);
    ASSERT_EQ(Vendor(0xC1, 0x40), 0);
  }
  std::pair<unsigned, unsigned> BufferStatus() {
    const Answer a = Read(0x80, 3, 4);
    return {Get16(a.data, 0), Get16(a.data, 2)};
  }
  unsigned WriteSlot() { return Get16(Read(0x80, 2, 2).data, 0); }
  void Grey(double level = 4000) { kmvsim::SetScene(*cam_, {kmvsim::SceneKind::kGrey, level, 0}); }

  kmvsim::SimCamera* cam_ = nullptr;
};

}  // namespace

TEST_F(SimRemoteTest, ArmedButtonStoresAnImageAndTellsTheNextTestUnitReadyOnce) {
  Use("KMV 2K");
  kmvsim::PressRemoteButton(*cam_);  // remote capture off: the camera does nothing
  EXPECT_FALSE(TestUnitReadyTrigger());
  EXPECT_EQ(BufferStatus(), std::make_pair(0u, 20u));
  Window w;
  w.lines = 1208;
  w.pixels = 1608;
  w.channelCode = 8;
  Arm(w);
  EXPECT_EQ(BufferStatus().first, 0u);  // armed, waiting for the button
  kmvsim::PressRemoteButton(*cam_);
  EXPECT_TRUE(TestUnitReadyTrigger());
  EXPECT_FALSE(TestUnitReadyTrigger());
  EXPECT_EQ(BufferStatus(), std::make_pair(1u, 20u));
  EXPECT_EQ(WriteSlot(), 1u);
  // The stored image's window is the second window, the one a readout of it reads.
  EXPECT_EQ(Read(0x80, 1, 28).data, WindowBytes(w));
  // After the end of remote capture the button does nothing.
  EXPECT_EQ(Vendor(0xCD), 0);
  kmvsim::PressRemoteButton(*cam_);
  EXPECT_FALSE(TestUnitReadyTrigger());
  EXPECT_EQ(BufferStatus().first, 1u);
  EXPECT_FALSE(kmvsim::BufferOf(*cam_).armed);
}

TEST_F(SimRemoteTest, APressDuringThePreviewIsReportedByTheNextPreviewRead) {
  Use("KMV 3K");
  ASSERT_EQ(Vendor(0xCB), 0);
  Window preview;
  preview.lines = 1582;
  preview.pixels = 2002;
  preview.vStep = preview.hStep = 7;
  preview.bits = 8;
  preview.channelCode = 8;
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(preview)), 0);
  Window capture;
  capture.lines = 1608;
  capture.pixels = 2008;
  capture.channelCode = 8;
  Arm(capture);
  EXPECT_EQ(Read(0x00, 1, 1000).result.status, kmvsim::kStatusGood);
  kmvsim::PressRemoteButton(*cam_);
  EXPECT_TRUE(Trigger(Read(0x00, 1, 1000).result));
  EXPECT_FALSE(TestUnitReadyTrigger());  // told once
  EXPECT_EQ(BufferStatus().first, 1u);
}

TEST_F(SimRemoteTest, TheButtonToolPressesFromAnotherProcess) {
  testsupport::TempDir state;
  Use("EKMV", state.path());
  Arm(Window{});
  const std::string tool = testsupport::BinDir() + "/kmvsim-button";
  ASSERT_EQ(testsupport::RunCommand({tool, "--state", state.path(), "--camera", "a0t2", "--count", "2"}), 0);
  EXPECT_TRUE(TestUnitReadyTrigger());
  EXPECT_EQ(BufferStatus().first, 2u);
  // The only camera of the folder needs no name.
  ASSERT_EQ(testsupport::RunCommand({tool, "--state", state.path()}), 0);
  EXPECT_EQ(BufferStatus().first, 3u);
  // Wrong arguments and an unknown camera.
  std::string err;
  EXPECT_EQ(testsupport::RunCommand({tool, "--state", state.path(), "--camera", "../a0t2"}, nullptr, &err), 2);
  EXPECT_EQ(testsupport::RunCommand({tool, "--state", state.path(), "--camera", "a1t4"}, nullptr, &err), 1);
  EXPECT_NE(err.find("a1t4"), std::string::npos);
  EXPECT_EQ(testsupport::RunCommand({tool, "--count"}, nullptr, &err), 2);
}

TEST_F(SimRemoteTest, TheButtonToolPullsTheCableAndSwitchesThePower) {
  testsupport::TempDir state;
  Use("KMV 3K", state.path());
  Grey();  // the camera keeps its state in the folder
  const std::string tool = testsupport::BinDir() + "/kmvsim-button";
  auto run = [&](const char* option, const char* value) {
    return testsupport::RunCommand({tool, "--state", state.path(), option, value});
  };
  auto ready = [] { return simtest::TestUnitReady(0, 2).result; };
  ASSERT_EQ(ready().status, kmvsim::kStatusGood);

  // The cable out: nobody answers at the address; back in, the camera goes on as it was.
  ASSERT_EQ(run("--cable", "out"), 0);
  EXPECT_EQ(ready().outcome, kmvsim::BusOutcome::kNoTarget);
  EXPECT_TRUE(cam_->Unplugged());
  ASSERT_EQ(run("--cable", "in"), 0);
  EXPECT_EQ(ready().status, kmvsim::kStatusGood);

  // Switched off and on: the first command after hears of the power-on.
  ASSERT_EQ(run("--power", "off"), 0);
  EXPECT_EQ(ready().outcome, kmvsim::BusOutcome::kNoTarget);
  EXPECT_EQ(ready().outcome, kmvsim::BusOutcome::kNoTarget);
  ASSERT_EQ(run("--power", "on"), 0);
  const kmvsim::BusResult first = ready();
  EXPECT_EQ(first.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(first.sense[2] & 0x0F, 6);
  EXPECT_EQ(first.sense[12], 0x29);
  EXPECT_EQ(ready().status, kmvsim::kStatusGood);
  // Switching on a camera that is on changes nothing.
  ASSERT_EQ(run("--power", "on"), 0);
  EXPECT_EQ(ready().status, kmvsim::kStatusGood);
  // Switched off and on between two commands (during a program's wait): the camera lost what it
  // held in its memory all the same, and the next command hears of the power-on.
  ASSERT_EQ(run("--power", "off"), 0);
  ASSERT_EQ(run("--power", "on"), 0);
  const kmvsim::BusResult afterWait = ready();
  EXPECT_EQ(afterWait.status, kmvsim::kStatusCheckCondition);
  EXPECT_EQ(afterWait.sense[12], 0x29);
  EXPECT_EQ(ready().status, kmvsim::kStatusGood);

  EXPECT_EQ(run("--power", "out"), 2);
  EXPECT_EQ(run("--cable", "off"), 2);
}

TEST_F(SimRemoteTest, TheBufferWrapsAtItsCapacity) {
  Use("KMV 2K");
  kmvsim::SetBufferCapacity(*cam_, 3);
  Window w;
  w.lines = 400;
  w.pixels = 600;
  w.channelCode = 8;
  Arm(w);
  for (int i = 0; i < 4; ++i) kmvsim::PressRemoteButton(*cam_);
  EXPECT_EQ(BufferStatus(), std::make_pair(3u, 3u));
  EXPECT_EQ(WriteSlot(), 1u);  // the fourth image went into slot 0
  // Selecting a slot that holds no image is refused.
  kmvsim::SetBufferCapacity(*cam_, 20);
  const uint8_t refused = SendBlock(0x80, 2, {0, 3});
  EXPECT_EQ(refused, kmvsim::kStatusCheckCondition);
}

TEST_F(SimRemoteTest, SelectedImageGivesTheStatusBlocksWindowAndItsThumbnail) {
  Use("KMV 2K");
  Grey();
  Window a, b;
  a.lines = 1200;
  a.pixels = 1600;
  a.channelCode = b.channelCode = 8;
  b.top = 100;
  b.left = 200;
  b.lines = 600;
  b.pixels = 800;
  Arm(a);
  kmvsim::PressRemoteButton(*cam_);
  Arm(b);
  kmvsim::PressRemoteButton(*cam_);
  ASSERT_EQ(SendBlock(0x80, 2, {0, 0}), 0);
  Answer status = Read(0x80, 0, 860);
  ASSERT_EQ(status.data.size(), 860u);
  EXPECT_EQ(std::vector<uint8_t>(status.data.begin() + 188, status.data.begin() + 216), WindowBytes(a));
  ASSERT_EQ(SendBlock(0x80, 4, {20, 20}), 0);  // fy, fx
  EXPECT_EQ(Vendor(0xC5), 0);
  Answer thumb = Read(0x00, 2, 80 * 60 * 3);
  ASSERT_EQ(thumb.result.outcome, kmvsim::BusOutcome::kCompleted);
  // A grey scene through the straight tone curves: every pixel the same colour.
  EXPECT_EQ(thumb.data[0], ((4256 >> 4) + 2) >> 2);
  EXPECT_EQ(thumb.data[1], thumb.data[0]);
  EXPECT_EQ(thumb.data[2], thumb.data[0]);
  EXPECT_EQ(thumb.data[3 * (80 * 60 - 1)], thumb.data[0]);
  ASSERT_EQ(SendBlock(0x80, 2, {0, 1}), 0);
  status = Read(0x80, 0, 860);
  EXPECT_EQ(std::vector<uint8_t>(status.data.begin() + 188, status.data.begin() + 216), WindowBytes(b));
  ASSERT_EQ(SendBlock(0x80, 4, {10, 10}), 0);
  EXPECT_EQ(Read(0x00, 2, 80 * 60 * 3).result.outcome, kmvsim::BusOutcome::kCompleted);
  EXPECT_EQ(SendBlock(0x80, 4, {0, 10}), kmvsim::kStatusCheckCondition);
  // Type 4 keeps the window at 184.
  Use("EKMV");
  Arm(Window{});
  kmvsim::PressRemoteButton(*cam_);
  status = Read(0x80, 0, 860);
  EXPECT_EQ(std::vector<uint8_t>(status.data.begin() + 184, status.data.begin() + 212), WindowBytes(Window{}));
}

TEST_F(SimRemoteTest, PendingBlockIsAnnouncedAndReadInPieces) {
  Use("KMV 3K");
  std::vector<uint8_t> block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
  kmvsim::SetPendingBlock(*cam_, block);
  Answer status = Read(0x80, 0, 318);
  EXPECT_EQ(Get16(status.data, 310) << 16 | Get16(status.data, 312), 1000u);
  EXPECT_EQ(status.data[314], 1);
  std::vector<uint8_t> got;
  for (int i = 0; i < 4; ++i) {
    const Answer piece = Read(0x00, 6, 300);
    got.insert(got.end(), piece.data.begin(), piece.data.begin() + (i < 3 ? 300 : 100));
  }
  EXPECT_EQ(got, block);
  status = Read(0x80, 0, 318);
  EXPECT_EQ(status.data[314], 0);
  EXPECT_EQ(Read(0x00, 6, 10).result.status, kmvsim::kStatusCheckCondition);  // nothing pending
}

TEST_F(SimRemoteTest, MultiFrameExposureIsReadyAfterItsFrames) {
  Use("EKMV");
  std::vector<uint8_t> mf(12, 0);
  PutU16(mf, 0, 2);  // light frames
  PutU16(mf, 2, 1);  // dark frames
  ASSERT_EQ(SendBlock(0x87, 0x0C, mf), 0);
  ASSERT_EQ(Vendor(0xC1, 0x80), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get16(Read(0x80, 3, 2).data, 0), 0u) << i;
  EXPECT_EQ(Get16(Read(0x80, 3, 2).data, 0), 1u);
  // Without bit 7 the image is there at once.
  ASSERT_EQ(Vendor(0xC1, 0), 0);
  EXPECT_EQ(Get16(Read(0x80, 3, 2).data, 0), 1u);
}

TEST_F(SimRemoteTest, TypeFourLinesOfTripletsInBothDepths) {
  Use("EKMV");
  Grey(4000);
  ASSERT_EQ(SendBlock(0x87, 1, std::vector<uint8_t>{0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0}), 0);
  Window w;  // 533 triplets of 16 bits
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(w)), 0);
  ASSERT_EQ(Vendor(0xC1), 0);
  Answer first = Read(0x00, 1, 2 * 3198);
  ASSERT_EQ(first.result.outcome, kmvsim::BusOutcome::kCompleted);
  // Black 256 and the grey level in every colour, big-endian.
  EXPECT_EQ(Get16(first.data, 0), 4256u);
  EXPECT_EQ(Get16(first.data, 2), 4256u);
  EXPECT_EQ(Get16(first.data, 3198 * 2 - 2), 4256u);
  // Qualifier 0 continues, 1 starts again.
  Answer next = Read(0x00, 0, 3198);
  EXPECT_EQ(next.result.outcome, kmvsim::BusOutcome::kCompleted);
  // 8-bit lines of 532 triplets through the tone curves (straight until sent: (s >> 4 + 2) >> 2).
  w.pixels = 532;
  w.bits = 8;
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(w)), 0);
  Answer eight = Read(0x00, 1, 600 * 1596);
  ASSERT_EQ(eight.result.outcome, kmvsim::BusOutcome::kCompleted);
  EXPECT_EQ(eight.data[0], ((4256 >> 4) + 2) >> 2);
  EXPECT_EQ(Read(0x00, 0, 1).result.outcome, kmvsim::BusOutcome::kDataLength);  // the frame is over
  // The preview: steps 3 and 2, R, G, B bytes; grey by the channel code.
  Window preview;
  preview.lines = 603;
  preview.pixels = 540;
  preview.vStep = 3;
  preview.hStep = 2;
  preview.bits = 8;
  preview.previewFlag = 1;
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(preview)), 0);
  EXPECT_EQ(Read(0x00, 1, 201 * 270 * 3).result.outcome, kmvsim::BusOutcome::kCompleted);
  preview.channelCode = 2;
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(preview)), 0);
  EXPECT_EQ(Read(0x00, 1, 201 * 270).result.outcome, kmvsim::BusOutcome::kCompleted);
}

TEST_F(SimRemoteTest, EarliestModelsSendTheirLinesUntilTheFrameEnds) {
  Use("VKC-3000");
  Grey(4000);
  ASSERT_EQ(Vendor(0xC1), 0);
  const Answer a = Read(0x00, 2, 36 * 1599);
  ASSERT_EQ(a.result.outcome, kmvsim::BusOutcome::kCompleted);
  size_t total = a.data.size();
  for (;;) {
    const Answer more = Read(0x00, 2, 36 * 1599);
    total += more.result.transferred;
    if (more.result.outcome != kmvsim::BusOutcome::kCompleted) break;
  }
  EXPECT_EQ(total, 600u * 1599);
  // C5h starts them again, with the same picture.
  EXPECT_EQ(Vendor(0xC5), 0);
  EXPECT_EQ(Read(0x00, 2, 36 * 1599).data, a.data);
}

TEST_F(SimRemoteTest, EachPreviewFrameDiffersALittle) {
  Use("KMV 2K");
  Window preview;
  preview.lines = 1210;
  preview.pixels = 1610;
  preview.vStep = preview.hStep = 5;
  preview.bits = 8;
  preview.channelCode = 8;
  ASSERT_EQ(SendBlock(0x80, 1, WindowBytes(preview)), 0);
  ASSERT_EQ(Vendor(0xC1), 0);
  const uint32_t frame = 242 * 322;
  // Outside the preview the same image is read again.
  EXPECT_EQ(Read(0x00, 1, frame).data, Read(0x00, 1, frame).data);
  ASSERT_EQ(Vendor(0xCB), 0);
  const std::vector<uint8_t> one = Read(0x00, 1, frame).data, two = Read(0x00, 1, frame).data;
  ASSERT_EQ(one.size(), two.size());
  size_t differ = 0;
  for (size_t i = 0; i < one.size(); ++i) differ += one[i] != two[i];
  EXPECT_GT(differ, one.size() / 20);
  // Mostly the same view, though: the mean level stays.
  long sumOne = 0, sumTwo = 0;
  for (size_t i = 0; i < one.size(); ++i) {
    sumOne += one[i];
    sumTwo += two[i];
  }
  EXPECT_NEAR(static_cast<double>(sumOne) / sumTwo, 1.0, 0.02);
}
