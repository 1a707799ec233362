// The line transfer of the earlier models over simulated cameras: block geometry, the commands and
// their sequence, the 532-pixel lines, the pending data block, the multi-frame wait with its
// progress, cancel, failures and bound, and the captures of types 1-4 with their sizes and turns.
#include <algorithm>

#include "capture_test_util.h"
#include "kmvsim/remote.h"

using namespace camtest;

namespace {

uint32_t Length(const kmvsim::LogEntry& e) {
  return static_cast<uint32_t>(e.cdb[6] << 16 | e.cdb[7] << 8 | e.cdb[8]);
}

std::vector<int> g_progress;
void RecordProgress(int percent) {
  g_progress.push_back(percent);
}
int g_cancelAt = 0;
void CancelAt(int percent) {
  g_progress.push_back(percent);
  if (percent >= g_cancelAt && percent < 100) RXT_Cancel();
}

class LineTransferTest : public ImageCameraTest {
 protected:
  void TearDown() override {
    RXT_EndImageTransfer();
    RXT_SetMultiFrame(0, 0, 0, 0, 0);
    RXT_SetProgressCallback(nullptr);
    g_progress.clear();
    ImageCameraTest::TearDown();
  }
  // A type 4 camera in front of a scene with its capture window of a mode and an exposure taken.
  void OpenEkmv(const kmvsim::Scene& scene, int windowMode) {
    OpenWith("EKMV", scene);
    Expose(windowMode);
    sim_.ClearLog();
  }
  Image Capture(int bits, int mode, int rotation, int* result, int options = 0) {
    RxtCaptureArgs args{&handle_, options, mode, rotation, result};
    return Image(bits == 24 ? RXT_CaptureDib24(args) : RXT_CaptureDib48(args));
  }
};

}  // namespace

TEST_F(LineTransferTest, BlockGeometryOfEachWindow) {
  OpenEkmv(kGrey, RXT_MODE_HALF);  // 600 lines of 532 8-bit triplets
  struct Case {
    int mode;
    int linesPerRead;
    size_t outputLineBytes;
    int outputLinesTotal;
  } cases[] = {{RXT_LINES_BASE, 36, 800 * 3, 600},
               {RXT_LINES_DOUBLE, 72, 1600 * 3, 1200},
               {RXT_LINES_HALF, 18, 400 * 3, 300},
               {RXT_LINES_QUARTER, 9, 200 * 3, 150},
               {RXT_LINES_RAW, 36, 533 * 3, 600}};
  for (const Case& c : cases) {
    int perRead = 0;
    ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, c.mode, &perRead), 0) << c.mode;
    const RxtLineTransferInfo& info = RXT_LineTransferInfo();
    EXPECT_EQ(perRead, c.linesPerRead) << c.mode;
    EXPECT_EQ(info.lineBytes, 1596u);
    EXPECT_EQ(info.linesPerBlock, 36);  // 60416 / 1596 = 37, rounded down to even
    EXPECT_EQ(info.inputWidth, 533);
    EXPECT_EQ(info.outputLineBytes, c.outputLineBytes) << c.mode;
    EXPECT_EQ(info.outputLinesTotal, c.outputLinesTotal) << c.mode;
    RXT_EndImageTransfer();
    EXPECT_FALSE(RXT_LineTransferInfo().open);
  }
  // 16-bit lines of 533 triplets: 3198 bytes, 18 lines a block.
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);
  int perRead = 0;
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), 0);
  EXPECT_EQ(perRead, 18);
  EXPECT_EQ(RXT_LineTransferInfo().outputLineBytes, 800u * 6);
  // Asking for more lines than announced is refused.
  std::vector<uint8_t> lines(19 * 800 * 6);
  int count = 19;
  EXPECT_EQ(RXT_ReadImageLines(&handle_, lines.data(), &count), RXTERR_INVALIDPARAMETER);
  // A region of interest gives short lines: 100 lines a block.
  RXT_EndImageTransfer();
  ASSERT_EQ(RXT_SetRoi(&handle_, 0, 0, 10, 50), 0);
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), 0);
  EXPECT_EQ(RXT_LineTransferInfo().lineBytes, 52u * 3);  // 10 % of 532 pixels, down to a multiple of 4
  EXPECT_EQ(perRead, 100);
  RXT_SetRoi(&handle_, 0, 0, 0, 0);
}

TEST_F(LineTransferTest, CommandsOfATypeFourTransfer) {
  OpenWith("EKMV", kGrey);
  StraightToneCurves();
  Expose(RXT_MODE_HALF);
  sim_.ClearLog();
  int perRead = 0;
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), 0);
  std::vector<uint8_t> out(36 * 800 * 3);
  for (int i = 0; i < 3; ++i) {
    int count = 36;
    ASSERT_EQ(RXT_ReadImageLines(&handle_, out.data(), &count), 0);
    EXPECT_EQ(count, 36);
  }
  // No status block for type 4; the readout prepared, then lines with qualifier 1, then 0.
  const std::vector<std::vector<uint8_t>> cdbs = Cdbs(sim_);
  ASSERT_EQ(cdbs.size(), 4u);
  EXPECT_EQ(cdbs[0], (std::vector<uint8_t>{0xC5, 0, 0, 0, 0, 0}));
  const uint32_t bytes = 36 * 1596;
  const std::vector<uint8_t> first = {0x28,           0, 0, 0, 0, 1, uint8_t(bytes >> 16), uint8_t(bytes >> 8),
                                      uint8_t(bytes), 0};
  EXPECT_EQ(cdbs[1], first);
  EXPECT_EQ(cdbs[2][5], 0);
  EXPECT_EQ(cdbs[3][5], 0);
  // The grey scene stays grey through expansion and median: 4256 through the straight tone curve.
  EXPECT_EQ(out[0], Straight(4256));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t v) { return v == out[0]; }));
}

TEST_F(LineTransferTest, LinesOf532PixelsAreWidenedAnd16BitSamplesSwapped) {
  OpenEkmv({kmvsim::SceneKind::kSpecimen, 0, 0}, RXT_MODE_HALF);
  int perRead = 0;
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_RAW, &perRead), 0);
  std::vector<uint8_t> raw(36 * 533 * 3);
  int count = 36;
  ASSERT_EQ(RXT_ReadImageLines(&handle_, raw.data(), &count), 0);
  EXPECT_EQ(count, 36);
  int distinct = 0;
  for (int line = 0; line < 36; ++line) {
    const uint8_t* px = raw.data() + line * 1599;
    EXPECT_TRUE(std::equal(px + 1596, px + 1599, px + 1593)) << line;
    distinct += px[0] != px[1590];
  }
  EXPECT_GT(distinct, 0);  // a specimen, not a flat field
  RXT_EndImageTransfer();
  // 16-bit: the camera's big-endian samples in host order.
  RXT_Deinit(nullptr, &handle_);
  OpenEkmv(kGrey, RXT_MODE_FULL);
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_RAW, &perRead), 0);
  std::vector<uint16_t> deep(18 * 533 * 3);
  count = 18;
  ASSERT_EQ(RXT_ReadImageLines(&handle_, reinterpret_cast<uint8_t*>(deep.data()), &count), 0);
  EXPECT_EQ(deep[0], 4256);
  EXPECT_EQ(deep.back(), 4256);
}

TEST_F(LineTransferTest, EarliestModelsInEveryMode) {
  sim_.Configure({SimCamera("VKC-3000")});
  DirectCamera camera(&handle_, RXT_MODEL_VKC3000, 3.0f);
  kmvsim::SetScene(Camera(), kGrey);
  struct Case {
    int mode;
    LONG width, height;
  } cases[] = {{0, 800, 600}, {1, 1600, 1200}, {2, 400, 300}, {3, 200, 150}};
  for (const Case& c : cases) {
    ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
    sim_.ClearLog();
    int result = -1;
    Image image = Capture(24, c.mode, 0, &result);
    ASSERT_EQ(result, 0) << c.mode;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->biWidth, c.width);
    EXPECT_EQ(image->biHeight, c.height);
    // 1599-byte lines, 36 a block: READ 00h/02 of 57564 bytes, the last of 24 lines.
    const auto reads = With({0x28, 0, 0x00, 0, 0, 2});
    ASSERT_EQ(reads.size(), 17u);
    EXPECT_EQ(Length(reads.front()), 36u * 1599);
    EXPECT_EQ(Length(reads.back()), 24u * 1599);
  }
  // They send 8-bit lines only: no 48-bit picture, and no command for it.
  sim_.ClearLog();
  int result = 0;
  EXPECT_FALSE(Capture(48, 0, 0, &result));
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_TRUE(Cdbs(sim_).empty());
}

// The earliest models balance white with the preset row their exposure block names: a grey card
// under the tungsten lamp is neutral with the tungsten row (selector 1) and warm with the daylight
// row (selector 0).
TEST_F(LineTransferTest, EarliestModelsBalanceWithTheRowOfTheLampSetting) {
  sim_.Configure({SimCamera("RXT")});
  DirectCamera camera(&handle_, RXT_MODEL_RXT, 2.05f);
  kmvsim::SetScene(Camera(), {kmvsim::SceneKind::kGrey, 6000, 0, kmvsim::Lamp::kTungsten});
  for (int selector : {1, 0}) {
    SCOPED_TRACE(selector);
    ASSERT_EQ(RXT_SetExposure(&handle_, selector, 1, 5, 2), 0);  // 200 ms
    ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
    int result = -1;
    Image image = Capture(24, 2, 0, &result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(image);
    const uint8_t* p = RXT_GetDibBits(image.get()) + 150 * RXT_DibStride(image.get()) + 200 * 3;
    const double blue = p[0], green = p[1], red = p[2];
    EXPECT_GT(green, 60.0);
    EXPECT_LT(green, 200.0);
    if (selector == 1) {
      EXPECT_NEAR(red / green, 1.0, 0.03);
      EXPECT_NEAR(blue / green, 1.0, 0.03);
    } else {
      EXPECT_GT(red, 1.3 * blue);
    }
  }
}

TEST_F(LineTransferTest, ModelsWithoutStripeLinesAreRefused) {
  OpenWith("KMV 2K", kGrey);
  uint8_t buffer[1599];
  EXPECT_EQ(RXT_ReadLines(&handle_, 1, buffer), RXTERR_NOTSUPPORTED);
  int result = 0;
  sim_.ClearLog();
  EXPECT_EQ(RXT_CaptureDib24({&handle_, 0, 0, 0, &result}), nullptr);
  EXPECT_EQ(result, RXTERR_NOTSUPPORTED);
  EXPECT_TRUE(Cdbs(sim_).empty());
  // Types 1 and 2 read no raw blocks; no-camera mode reads nothing.
  handle_.modelType = RXT_MODEL_KMV;
  EXPECT_EQ(RXT_ReadRawBlock(&handle_, 16, buffer), RXTERR_NOTSUPPORTED);
  handle_.modelType = RXT_MODEL_KMV2K;
  handle_.state = RXT_STATE_NOCAMERA;
  EXPECT_EQ(RXT_ReadRawBlock(&handle_, 16, buffer), RXTERR_NOTOPEN);
  EXPECT_EQ(RXT_ReadLines(&handle_, 1, buffer), RXTERR_NOTOPEN);
  handle_.state = RXT_STATE_OPEN;
}

TEST_F(LineTransferTest, AnnouncedPendingBlockIsDrainedAndHeld) {
  OpenWith("KMV 2K", kGrey);
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  std::vector<uint8_t> block(100000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + i / 300);
  kmvsim::SetPendingBlock(Camera(), block);
  sim_.ClearLog();
  int perRead = 0;
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_RAW, &perRead), 0);
  // Status block, readout prepared, then the block in pieces of the block size.
  const auto cdbs = Cdbs(sim_);
  ASSERT_EQ(cdbs.size(), 4u);
  EXPECT_EQ(cdbs[0][2], 0x80);
  EXPECT_EQ(cdbs[1][0], 0xC5);
  const auto pieces = With({0x28, 0, 0x00, 0, 0, 6});
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(Length(pieces[0]), RXT_LINE_BLOCK_BYTES);
  EXPECT_EQ(Length(pieces[1]), 100000u - RXT_LINE_BLOCK_BYTES);
  uint32_t length = 0;
  const uint8_t* held = RXT_PendingBlock(&length);
  ASSERT_EQ(length, 100000u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), held));
  // While it is held no lines can be read.
  std::vector<uint8_t> lines(12 * 1608 * 3);
  int count = 2;
  EXPECT_EQ(RXT_ReadImageLines(&handle_, lines.data(), &count), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_ReadImageLines(&handle_, lines.data(), &count), RXTERR_INVALIDPARAMETER);
  // Read again (the earlier one is freed); a length beyond one READ's reach is read that far; a
  // flag of 0 is refused.
  kmvsim::SetPendingBlock(Camera(), {1, 2, 3});
  ASSERT_EQ(RXT_ReadPendingBlock(&handle_, 1, 3), 0);
  EXPECT_EQ(RXT_PendingBlock(&length)[2], 3);
  EXPECT_EQ(RXT_ReadPendingBlock(&handle_, 1, 0xFFFFFFFFu), scERR_CHECK_CONDITION);  // nothing pending now
  RXT_PendingBlock(&length);
  EXPECT_EQ(length, RXT_PENDING_BLOCK_LIMIT);
  EXPECT_EQ(RXT_ReadPendingBlock(&handle_, 0, 3), RXTERR_INVALIDPARAMETER);
  RXT_EndImageTransfer();
  EXPECT_EQ(RXT_PendingBlock(&length), nullptr);
}

TEST_F(LineTransferTest, MultiFrameWaitPollsEveryFrameAndReportsItsProgress) {
  OpenWith("EKMV", kGrey);
  RXT_SetMultiFrame(1, 2, 1, 0, 6);
  Expose(RXT_MODE_HALF);  // with bit 7: the camera is ready after three polls
  RXT_SetProgressCallback(RecordProgress);
  sim_.ClearLog();
  const uint64_t slept = clock_.SleptMs();
  int perRead = 0;
  ASSERT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), 0);
  // Frame time: P = 532 x 600, B = max(0.2 s + 8 ms, P x 0.00003) = 208, D = 208 + P x 0.0000525
  // = 224 ms; four frames in all.
  EXPECT_EQ(With({0x28, 0, 0x80, 0, 0, 3}).size(), 4u);
  EXPECT_EQ(clock_.SleptMs() - slept, 3u * 224);
  EXPECT_EQ(g_progress, (std::vector<int>{0, 0, 25, 50, 75, 100, 0}));
  EXPECT_EQ(Cdbs(sim_).back()[0], 0xC5);
}

TEST_F(LineTransferTest, MultiFrameWaitCancelledSendsTheBlockAgain) {
  OpenWith("EKMV", kGrey);
  RXT_SetMultiFrame(1, 2, 1, 0, 6);
  Expose(RXT_MODE_HALF);
  g_cancelAt = 25;
  RXT_SetProgressCallback(CancelAt);
  sim_.ClearLog();
  int perRead = 0;
  EXPECT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), RXT_CANCELLED);
  EXPECT_EQ(g_progress.back(), 100);
  const auto sent = With({0x2A, 0, 0x87, 0, 0, 0x0C});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dataOut, (std::vector<uint8_t>{0, 2, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0}));
  EXPECT_TRUE(With({0xC5}).empty());
  EXPECT_FALSE(RXT_LineTransferInfo().open);
  EXPECT_FALSE(RXT_CancelRequested());
}

TEST_F(LineTransferTest, MultiFrameWaitEndsOnAFailedReadAndWithinItsBound) {
  OpenWith("EKMV", kGrey);
  RXT_SetMultiFrame(1, 2, 1, 0, 6);
  Expose(RXT_MODE_HALF);
  // A failed readiness READ is the result: nothing is read out after it.
  Camera().InjectSenseFor({0x28, 0, 0x80, 0, 0, 3}, 1, 4, 0x44);
  sim_.ClearLog();
  int perRead = 0;
  EXPECT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), scERR_CHECK_CONDITION);
  EXPECT_TRUE(With({0xC5}).empty());
  RXT_EndImageTransfer();
  // A camera that never gets ready: the wait ends after its frames and 10 s more, never above 100 %.
  kmvsim::SetReadyAfterPolls(Camera(), 1000000);
  Expose(RXT_MODE_HALF);
  RXT_SetProgressCallback(RecordProgress);
  const uint64_t slept = clock_.SleptMs();
  EXPECT_EQ(RXT_BeginImageTransfer(&handle_, 0, RXT_LINES_BASE, &perRead), scERR_TIMEOUT_WAIT);
  EXPECT_GE(clock_.SleptMs() - slept, 4u * 224 + 10000);
  EXPECT_LE(clock_.SleptMs() - slept, 4u * 224 + 10000 + 224);
  EXPECT_LE(*std::max_element(g_progress.begin(), g_progress.end()), 100);
  EXPECT_EQ(g_progress.back(), 100);
}

TEST_F(LineTransferTest, TypeFourCaptureTurnedBy90) {
  OpenEkmv({kmvsim::SceneKind::kSpecimen, 0, 0}, RXT_MODE_HALF);
  int result = -1;
  Image upright = Capture(24, 0, 0, &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(upright);
  ASSERT_EQ(upright->biWidth, 800);
  ASSERT_EQ(upright->biHeight, 600);
  Expose(RXT_MODE_HALF);
  Image turned = Capture(24, 0, 90, &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(turned);
  ASSERT_EQ(turned->biWidth, 600);
  ASSERT_EQ(turned->biHeight, 800);
  // The rightmost column holds the first camera line, top to bottom (bottom-up memory rows).
  size_t mismatches = 0;
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 800; x += 3)
      for (int c = 0; c < 3; ++c)
        mismatches += Byte(upright.get(), 599 - y, x, c) != Byte(turned.get(), 799 - x, 599 - y, c);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_FALSE(RXT_LineTransferInfo().open);
}

TEST_F(LineTransferTest, TypeFourDeepCaptureAndItsDepthCheck) {
  OpenEkmv(kGrey, RXT_MODE_FULL);
  int result = -1;
  Image deep = Capture(48, 0, 0, &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->biBitCount, 48);
  EXPECT_EQ(deep->biWidth, 800);
  EXPECT_EQ(deep->biHeight, 600);
  EXPECT_EQ(Word(deep.get(), 0, 0, 0), 4256);
  EXPECT_EQ(Word(deep.get(), 599, 799, 2), 4256);
  // The 24-bit capture needs 8-bit samples, the 48-bit one 16-bit samples.
  sim_.ClearLog();
  EXPECT_FALSE(Capture(24, 0, 0, &result));
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_HALF), 0);
  EXPECT_FALSE(Capture(48, 0, 0, &result));
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_FALSE(Capture(24, 0, 45, &result));
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_FALSE(Capture(24, 4, 0, &result));
  EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
  EXPECT_TRUE(Cdbs(sim_).empty());
  // Colour correction without tables.
  RXT_FreeColorProcessing();
  EXPECT_FALSE(Capture(24, 0, 0, &result, RXT_LINEOPT_COLORCORRECT));
  EXPECT_EQ(result, RXTERR_NOCOLORFILE);
}

TEST_F(LineTransferTest, CancelledCaptureGivesNoImageAndResultZero) {
  OpenEkmv(kGrey, RXT_MODE_HALF);
  g_cancelAt = 5;
  RXT_SetProgressCallback(CancelAt);
  int result = -1;
  EXPECT_FALSE(Capture(24, 0, 0, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_progress.front(), 0);
  EXPECT_EQ(g_progress.back(), 6);  // 36 of 600 lines, then cancel
  EXPECT_FALSE(RXT_LineTransferInfo().open);
  // The 48-bit capture reports 100 before it gives up.
  ASSERT_EQ(RXT_SetCaptureMode(&handle_, RXT_MODE_FULL), 0);
  g_progress.clear();
  EXPECT_FALSE(Capture(48, 0, 0, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_progress.back(), 100);
}

TEST_F(LineTransferTest, ReadFailureEndsTheCapture) {
  OpenEkmv(kGrey, RXT_MODE_HALF);
  Camera().InjectSenseFor({0x28, 0, 0x00, 0, 0, 0}, 1, 4, 0x44);
  int result = 0;
  EXPECT_FALSE(Capture(24, 0, 0, &result));
  EXPECT_EQ(result, scERR_CHECK_CONDITION);
  EXPECT_FALSE(RXT_LineTransferInfo().open);
}
