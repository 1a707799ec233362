// Raw readout of the newer models through the transport: readiness, chunks, the block header,
// Bayer phases, binning, previews, the camera's window checked, and the colour-pipeline tables.
#include <cmath>

#include "capture_test_util.h"

using namespace camtest;

namespace {

// The helpers work from opposite ends: SendWindow goes through the driver's own call, while
// CameraWindow plants a stored block in the simulated camera, so that sizes the driver has to
// refuse can still come back to it.
class RawReadoutTest : public ImageCameraTest {
 protected:
  // A window sent to the camera as it is.
  void SendWindow(uint16_t top, uint16_t left, uint16_t lines, uint16_t pixels, uint16_t step, uint8_t bits,
                  uint8_t channel) {
    ScanWindowRecord w = Record().captureWindow;
    w.top = top;
    w.left = left;
    w.lines = lines;
    w.pixels = pixels;
    w.vFactor = w.hFactor = 1;
    w.vStep = w.hStep = step;
    w.bitsPerSample = bits;
    w.channelCode = channel;
    ASSERT_EQ(RXT_SendScanWindow(&handle_, &w), 0);
  }
  // A window the camera says it has (its stored block, unchecked).
  void CameraWindow(uint16_t lines, uint16_t pixels, uint16_t step, uint8_t bits) {
    // Eight big-endian words open the 28 bytes. Word i lies at bytes 2i and 2i + 1, so the pixel
    // count, word 3, is at bytes 6 and 7.
    std::vector<uint8_t> w(28, 0);
    const uint16_t fields[8] = {0, 0, lines, pixels, 1, step, 1, step};
    for (int i = 0; i < 8; ++i) RXT_PutU16BE(&w[2 * i], fields[i]);
    w[21] = 8;
    w[22] = bits;
    Camera().State().SetBlob("scan-window", w);
  }
};

uint32_t Length(const kmvsim::LogEntry& e) {
  // The transfer length is a 24-bit big-endian number: bytes 00 E2 20 give 57888.
  return static_cast<uint32_t>(e.cdb[6] << 16 | e.cdb[7] << 8 | e.cdb[8]);
}

}  // namespace

TEST_F(RawReadoutTest, FullFrameInChunksOfWholeLines) {
  OpenWith("KMV 2K", kGrey);
  Expose();
  sim_.ClearLog();
  RawBlock block;
  ASSERT_EQ(RXTIO_ReadImage(&block.handle, 1), 0);
  const auto reads = With({0x28, 0, 0x00});
  // A line is 1608 x 2 = 3216 bytes, so 18 lines are 57888. 67 x 18 = 1206 lines leave 2 of the
  // 1208 for the last read.
  ASSERT_EQ(reads.size(), 68u);  // 67 chunks of 18 lines and one of 2
  // Byte 5 is 1 in the read that starts the frame and 0 in those that continue it.
  EXPECT_EQ(reads.front().cdb, (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 1, 0x00, 0xE2, 0x20, 0}));  // 57888
  for (size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i].cdb[5], 0) << i;
  EXPECT_EQ(Length(reads.back()), 2u * 1608 * 2);
  // The samples take 1208 x 1608 x 2 = 3884928 bytes; the other 144 are the header in front of
  // them.
  EXPECT_EQ(GlobalSize(block.handle), 3885072u);

  const RawImageHeader& h = block.Header();
  EXPECT_EQ(h.lines, 1208);
  EXPECT_EQ(h.pixels, 1608);
  EXPECT_EQ(h.bytesPerSample, 2);
  EXPECT_EQ(h.one, 1);
  EXPECT_EQ(h.phase, 2);
  // The offset counts samples, not bytes: 72 samples of 2 bytes are the header's 144 bytes.
  EXPECT_EQ(h.sampleOffset, 72);
  EXPECT_EQ(h.matrix[5], 0.5);
  EXPECT_EQ(h.top, 0);
  EXPECT_EQ(h.left, 0);
  EXPECT_EQ(h.sensorLines, 1208);
  EXPECT_EQ(h.sensorPixels, 1608);
  EXPECT_EQ(h.blackLevel, kBlack);
  EXPECT_STREQ(h.serial, "10600001");
  // Samples in host order, red first.
  EXPECT_EQ(block.Sample(0, 0), kGreyRed);
  EXPECT_EQ(block.Sample(0, 1), kGreyGreen);
  EXPECT_EQ(block.Sample(1, 1), kGreyBlue);
  EXPECT_EQ(block.Sample(1207, 1607), kGreyBlue);
}

// An odd top or left shifts the colour pattern by one cell. From phase 2 at the even origin, an
// odd top flips bit 1 and an odd left flips bit 0: (1, 1) gives 2 ^ 2 ^ 1 = 1, with blue first.
TEST_F(RawReadoutTest, PhaseFromTheWindowsOrigin) {
  OpenWith("KMV 3K", kGrey);
  struct Case {
    uint16_t top, left;
    int phase;
    unsigned first;
  } cases[] = {{0, 0, 2, kGreyRed}, {1, 0, 0, kGreyGreen}, {0, 1, 3, kGreyGreen}, {1, 1, 1, kGreyBlue}};
  for (const Case& c : cases) {
    Record().captureWindow = ScanWindowRecord{c.top, c.left, 20, 30, 1, 1, 1, 1, 0.2f, 0, 8, 16, 0, 0, 0, {}};
    ASSERT_EQ(RXTS_StartExposure(&handle_, 0), 0);
    RawBlock block;
    ASSERT_EQ(RXTIO_ReadImage(&block.handle, 1), 0);
    EXPECT_EQ(block.Header().phase, c.phase) << c.top << "," << c.left;
    EXPECT_EQ(block.Sample(0, 0), c.first) << c.top << "," << c.left;
    EXPECT_EQ(block.Header().top, c.top);
    // Diagonal neighbours differ in both low bits of their kind, 0 facing 3 and 1 facing 2,
    // whatever the phase.
    EXPECT_EQ(RXT_BayerKind(c.phase, 1, 1) ^ RXT_BayerKind(c.phase, 0, 0), 3);
  }
}

TEST_F(RawReadoutTest, ReadinessIsPolledEveryHundredMilliseconds) {
  OpenWith("KMV 2K", kGrey);
  kmvsim::SetReadyAfterPolls(Camera(), 3);
  Expose();
  sim_.ClearLog();
  const uint64_t start = clock_.NowMs();
  RawBlock block;
  ASSERT_EQ(RXTIO_ReadImage(&block.handle, 1), 0);
  EXPECT_EQ(With({0x28, 0, 0x80, 0, 0, 3}).size(), 4u);
  // Four polls cost 400 ms, so the successful one is charged as well; sleeping just between polls
  // would give 300.
  EXPECT_EQ(clock_.NowMs() - start, 400u);
}

TEST_F(RawReadoutTest, ReadinessWaitEndsOnAFailedReadOnItsLimitAndOnCancel) {
  OpenWith("KMV 2K", kGrey);
  // No exposure was started: the camera never reports an image.
  const uint64_t start = clock_.NowMs();
  RawBlock none;
  EXPECT_EQ(RXTIO_ReadImage(&none.handle, 1, 2000), scERR_TIMEOUT_WAIT);
  EXPECT_EQ(none.handle, nullptr);
  EXPECT_GE(clock_.NowMs() - start, 2000u);
  EXPECT_LE(clock_.NowMs() - start, 2100u);
  EXPECT_EQ(ImageReads(), 0u);

  Camera().InjectSenseFor({0x28, 0, 0x80, 0, 0, 3}, 1, 4, 0x44);
  EXPECT_EQ(RXTIO_ReadImage(&none.handle, 1, 2000), scERR_CHECK_CONDITION);
  EXPECT_EQ(none.handle, nullptr);

  Expose();
  sim_.ClearLog();
  // The cancel is asked for before the read begins and stays pending, so the wait ends before a
  // chunk is requested although an exposure was made.
  RXT_Cancel();
  EXPECT_EQ(RXTIO_ReadImage(&none.handle, 1), RXT_CANCELLED);
  EXPECT_EQ(ImageReads(), 0u);
  // The request was used up.
  RawBlock block;
  EXPECT_EQ(RXTIO_ReadImage(&block.handle, 1), 0);
}

namespace {
// The callback is a plain function without a context argument, so what it saw goes into a global
// that the test clears before each run.
std::vector<int> g_waited;
void RecordWaits(int percent) {
  g_waited.push_back(percent);
}
void CancelAtTwo(int percent) {
  g_waited.push_back(percent);
  if (percent == 2) RXT_Cancel();
}
}  // namespace

TEST_F(RawReadoutTest, AWaitThatTakesTimeReportsItsProgressAndCanBeCancelled) {
  OpenWith("KMV 2K", kGrey);
  kmvsim::SetReadyAfterPolls(Camera(), 2);
  Expose();
  g_waited.clear();
  RXT_SetProgressCallback(RecordWaits);
  RawBlock block;
  // 10 s of limit: 100 ms is 1 %.
  ASSERT_EQ(RXTIO_ReadImage(&block.handle, 1, 10000), 0);
  EXPECT_EQ(g_waited, (std::vector<int>{0, 1, 2, 100}));
  // Ready at once: nothing to report.
  g_waited.clear();
  RawBlock again;
  ASSERT_EQ(RXTIO_ReadImage(&again.handle, 1, 10000), 0);
  EXPECT_TRUE(g_waited.empty());
  // The cancel asked for from the callback ends the next wait.
  kmvsim::SetReadyAfterPolls(Camera(), 5);
  Expose();
  g_waited.clear();
  RXT_SetProgressCallback(CancelAtTwo);
  RawBlock cancelled;
  EXPECT_EQ(RXTIO_ReadImage(&cancelled.handle, 1, 10000), RXT_CANCELLED);
  // A cancelled wait closes with 100 just as a successful one does, so 100 does not mean that an
  // image arrived; the result code tells that.
  EXPECT_EQ(g_waited, (std::vector<int>{0, 1, 2, 100}));
  EXPECT_EQ(cancelled.handle, nullptr);
  RXT_SetProgressCallback(nullptr);
}

TEST_F(RawReadoutTest, ModeThreeIsRefusedWithoutACommand) {
  OpenWith("KMV 2K", kGrey);
  sim_.ClearLog();
  // A handle that is neither null nor valid, to show that the refusal overwrites the caller's
  // value with null.
  HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(RXTIO_ReadImage(&block, 3), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(Log().empty());
}

TEST_F(RawReadoutTest, TheCamerasWindowIsCheckedBeforeItSizesAnything) {
  OpenWith("KMV 3K", kGrey);
  Expose();
  // 2017 pixels is one past the widest window accepted below, and 65535 x 65535 x 2 = 8589672450
  // bytes does not fit 32 bits. In the 8-bit rows step 0 cannot be a divisor, and 4 pixels at step
  // 5 leave 4 / 5 = 0.
  struct Case {
    uint16_t lines, pixels, step;
    uint8_t bits;
  } cases[] = {{0, 100, 1, 16},  {100, 0, 1, 16}, {1617, 100, 1, 16},   {100, 2017, 1, 16},
               {100, 100, 0, 8}, {100, 4, 5, 8},  {65535, 65535, 1, 16}};
  for (const Case& c : cases) {
    CameraWindow(c.lines, c.pixels, c.step, c.bits);
    sim_.ClearLog();
    int result = 0;
    if (c.bits == 16) {
      RawBlock block;
      EXPECT_EQ(RXTIO_ReadImage(&block.handle, 1), RXTERR_INVALIDPARAMETER) << c.lines << "x" << c.pixels;
      EXPECT_EQ(block.handle, nullptr);
    } else {
      EXPECT_EQ(RXTIO_ReadRawImage8(&result), nullptr);
      EXPECT_EQ(result, RXTERR_INVALIDPARAMETER);
    }
    // The refusal has to come before a transfer, since the window gives the size of the block and
    // of its chunks.
    EXPECT_EQ(ImageReads(), 0u);
  }
  // The widest window the sensor reads: one line per chunk at least.
  CameraWindow(40, 2016, 1, 16);
  RawBlock block;
  EXPECT_EQ(RXTIO_ReadImage(&block.handle, 1), 0);
}

TEST_F(RawReadoutTest, AFailedChunkStopsTheReadAndHandsTheBlockOver) {
  OpenWith("KMV 2K", kGrey);
  Expose();
  sim_.ClearLog();
  Camera().InjectSenseFor({0x28, 0, 0x00, 0, 0, 0}, 1, 4, 0x44);  // the second chunk
  RawBlock block;
  EXPECT_EQ(RXTIO_ReadImage(&block.handle, 1), scERR_CHECK_CONDITION);
  // Unlike a timeout or a cancel, a failure during the transfer leaves the caller with a block,
  // filled up to the chunk that failed.
  ASSERT_NE(block.handle, nullptr);
  EXPECT_EQ(ImageReads(), 2u);
  EXPECT_EQ(block.Sample(17, 0), kGreyGreen);  // the first chunk is there
  EXPECT_EQ(block.Sample(18, 0), 0);
}

// Binning by 2 averages four samples of one colour, two apart in each direction, so colours are
// not mixed. Output row r takes row 4(r / 2) + r % 2 and the one two further on, columns likewise:
// (3, 2) takes rows 5 and 7, columns 4 and 6.
TEST_F(RawReadoutTest, BinningKeepsPhaseAndColourOrder) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  Expose();
  RawBlock full, by2, by4;
  ASSERT_EQ(RXTIO_ReadImage(&full.handle, 1), 0);
  ASSERT_EQ(RXTIO_ReadImage(&by2.handle, 2), 0);
  ASSERT_EQ(RXTIO_ReadImage(&by4.handle, 4), 0);
  EXPECT_EQ(by2.Header().pixels, 804);
  EXPECT_EQ(by2.Header().lines, 604);
  EXPECT_EQ(by2.Header().phase, 2);
  auto s = [&](size_t r, size_t c) { return unsigned{full.Sample(r, c)}; };
  EXPECT_EQ(by2.Sample(0, 0), (s(0, 0) + s(0, 2) + s(2, 0) + s(2, 2)) >> 2);
  EXPECT_EQ(by2.Sample(1, 1), (s(1, 1) + s(1, 3) + s(3, 1) + s(3, 3)) >> 2);
  EXPECT_EQ(by2.Sample(3, 2), (s(5, 4) + s(5, 6) + s(7, 4) + s(7, 6)) >> 2);
  EXPECT_EQ(by4.Header().pixels, 402);
  unsigned sum = 0;
  // By 4, the mean covers 16 samples of one colour out of 8 x 8: for (1, 1) the odd rows and
  // columns up to 7.
  for (size_t y = 1; y <= 7; y += 2)
    for (size_t x = 1; x <= 7; x += 2) sum += s(y, x);
  EXPECT_EQ(by4.Sample(1, 1), sum / 16);
}

TEST_F(RawReadoutTest, BinningNearTheEndUsesTheSamplesThereAre) {
  OpenWith("KMV 2K", kGrey);
  CCameraTransport* t = RXTIO_Transport();
  const std::vector<uint8_t> raw = MakeRaw(6, 6, 2, [](size_t r, size_t c) { return 100u * r + c; });
  HGLOBAL source = GlobalAlloc(GMEM_MOVEABLE, raw.size());
  std::memcpy(GlobalLock(source), raw.data(), raw.size());
  GlobalUnlock(source);
  RawBlock by4, by2;
  ASSERT_EQ(t->BinRawImage(source, 4, &by4.handle), S_OK);
  ASSERT_EQ(by4.Header().pixels, 1);
  // Rows 0, 2, 4 and columns 0, 2, 4 (six remain each way).
  EXPECT_EQ(by4.Sample(0, 0), (0 + 2 + 4 + 200 + 202 + 204 + 400 + 402 + 404) / 9);
  ASSERT_EQ(t->BinRawImage(source, 2, &by2.handle), S_OK);
  EXPECT_EQ(by2.Sample(2, 2), 404);  // rows and columns 4 only: 6 is past the end
  EXPECT_EQ(by2.Sample(1, 1), (101 + 103 + 301 + 303) / 4);
  HGLOBAL none = nullptr;
  EXPECT_EQ(t->BinRawImage(source, 3, &none), E_FAIL);
  GlobalFree(source);
}

TEST_F(RawReadoutTest, PreviewFramesInTheirChunks) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  Expose();
  // An 8-bit raw frame of 320 pixels: 187 lines per chunk.
  SendWindow(0, 0, 1200, 1600, 5, 8, 8);
  sim_.ClearLog();
  int result = -1;
  uint8_t* raw = RXTIO_ReadRawImage8(&result);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(result, 0);
  auto reads = With({0x28, 0, 0x00});
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(Length(reads[0]), 187u * 320);
  EXPECT_EQ(Length(reads[1]), 53u * 320);
  const auto* h = reinterpret_cast<const RawImageHeader*>(raw);
  EXPECT_EQ(h->bytesPerSample, 1);
  EXPECT_EQ(h->lines, 240);
  EXPECT_EQ(h->top, 0);  // 8-bit frames carry no window
  EXPECT_EQ(h->blackLevel, 0);
  RXT_ReleaseRawImage8(raw);

  // A grey frame for an image 320 pixels wide: 62 lines per chunk, every byte in all three of
  // its pixel's bytes; flag 1 turns it upright.
  SendWindow(0, 0, 1200, 1600, 5, 8, 7);
  Image upright(RXT_NewDib(320, 240, 24)), asRead(RXT_NewDib(320, 240, 24));
  sim_.ClearLog();
  ASSERT_EQ(RXTIO_ReadGreyPreviewDib(upright.get(), 1), 0);
  reads = With({0x28, 0, 0x00});
  // 240 lines make three chunks of 62 and one of 54. As 3-byte pixels in the picture, 62 lines
  // take 59520 bytes.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(Length(reads[0]), 62u * 320);
  EXPECT_EQ(reads[1].cdb[5], 0);
  // The flag is compared as a whole: 7 has bit 0 set and still leaves the rows as read.
  ASSERT_EQ(RXTIO_ReadGreyPreviewDib(asRead.get(), 7), 0);  // only 1 counts
  for (int r = 0; r < 240; r += 17)
    for (int c = 0; c < 320; c += 13) {
      EXPECT_EQ(Byte(upright.get(), 239 - r, c, 0), Byte(asRead.get(), r, c, 2));
      EXPECT_EQ(Byte(asRead.get(), r, c, 0), Byte(asRead.get(), r, c, 1));
    }
  EXPECT_EQ(RXTIO_ReadGreyPreviewDib(nullptr, 1), RXTERR_INVALIDPARAMETER);
}

TEST_F(RawReadoutTest, ColourPreviewIsTheFastDemosaicOfTheFrame) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kSpecimen, 0, 0});
  Expose();
  // 1610 / 5 and 1210 / 5 give a frame of 322 x 242, so each pixel of the 320 x 240 picture has
  // neighbours on all sides.
  SendWindow(0, 0, 1210, 1610, 5, 8, 8);  // one preview pixel more on each side
  Image preview(RXT_NewDib(320, 240, 24)), byHand(RXT_NewDib(320, 240, 24));
  ASSERT_EQ(RXTIO_ReadColorPreviewDib(preview.get(), 1), 0);
  int result;
  uint8_t* raw = RXTIO_ReadRawImage8(&result);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(RXTIO_FastDemosaicDib(raw, byHand.get(), 1), 0);
  RXT_ReleaseRawImage8(raw);
  EXPECT_EQ(std::memcmp(RXT_GetDibBits(preview.get()), RXT_GetDibBits(byHand.get()), preview->biSizeImage), 0);
  // A failed chunk gives no picture.
  Camera().InjectSenseFor({0x28, 0, 0x00, 0, 0, 0}, 1, 4, 0x44);
  EXPECT_EQ(RXTIO_ReadColorPreviewDib(preview.get(), 1), scERR_CHECK_CONDITION);
}

// No camera is opened here, so there is no transport object. That is tested before the arguments
// are, as the calls with null pointers get the same code.
TEST_F(RawReadoutTest, WithoutTheTransportObject) {
  HGLOBAL block = nullptr;
  EXPECT_EQ(RXTIO_ReadImage(&block, 1), scERR_STI_INIT);
  int result = 0;
  EXPECT_EQ(RXTIO_ReadRawImage8(&result), nullptr);
  EXPECT_EQ(result, scERR_STI_INIT);
  EXPECT_EQ(RXTIO_DemosaicDib(nullptr, nullptr, 0), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_ApplyToneCurve(RXT_UserToneTable(), nullptr, 0), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_SetColorMatrixMode(1), scERR_STI_INIT);
  EXPECT_EQ(RXT_SetProcessingTables(nullptr, nullptr, nullptr), scERR_STI_INIT);
}

TEST_F(RawReadoutTest, ToneMapOfThePreviewsMeanLevel) {
  OpenWith("KMV 2K", kGrey);
  uint8_t tone[65];
  for (int k = 0; k < 64; ++k) tone[k] = static_cast<uint8_t>(4 * k);
  tone[64] = 255;
  // Levels come out 8 lower and stop at 0: 100 gives 92, and 0 stays 0 rather than wrapping to
  // 248.
  uint8_t buffer[4] = {0, 8, 100, 255};
  EXPECT_EQ(RXTIO_ApplyToneCurve(tone, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(buffer[2], 92);
  // The last level reaches past the table: 255 + 5 x 3 / 4 - 8 truncated.
  EXPECT_EQ(buffer[3], 250);
  EXPECT_EQ(RXTIO_ApplyToneCurve(tone, nullptr, 4), RXTERR_INVALIDPARAMETER);
  uint8_t b[1] = {100};
  EXPECT_EQ(RXT_ApplyToneCurve(b, 1), 0);
}

TEST_F(RawReadoutTest, CameraMatrixOrDefault) {
  OpenWith("KMV 2K", kGrey);
  CCameraTransport* t = RXTIO_Transport();
  // Mode 0 reads the matrix from the camera's constants; mode 1 puts the default in force.
  ASSERT_EQ(RXT_SetColorMatrixMode(0), 0);
  EXPECT_EQ(t->BayerMatrix()[0][0], 1.5f);
  EXPECT_EQ(t->BayerMatrix()[2][3], 1.55f);
  EXPECT_EQ(t->BlackLevel(), kBlack);
  ASSERT_EQ(RXT_SetColorMatrixMode(1), 0);
  EXPECT_EQ(t->BayerMatrix()[1][1], 0.5);
  EXPECT_EQ(t->BayerMatrix()[0][1], 0);
  // A camera whose matrix holds no number: refused, the matrix in force stays.
  sim_.ClearLog();
  std::vector<uint8_t> calibration(144);
  ASSERT_EQ(RXTS_Read(&handle_, RXT_DT_CONSTANTS, 4, calibration.data(), 144), 0);
  // Bytes 92 to 95 hold one big-endian float; a single NaN among otherwise good constants is
  // enough for a refusal.
  RXT_PutFloatBE(&calibration[92], std::nanf(""));
  Camera().State().SetBlob("calibration", calibration);
  EXPECT_EQ(RXT_SetColorMatrixMode(0), RXTERR_INVALIDPARAMETER);
  // 0.5 is the value that mode 1 put in force, so nothing of the refused matrix was taken over
  // here.
  EXPECT_EQ(t->BayerMatrix()[1][1], 0.5);
  // A failed read: its code, the client's sense as the current sense data.
  Camera().InjectSenseFor({0x28, 0, 0x87, 0, 0, 4}, 1, 4, 0x44);
  EXPECT_EQ(RXT_SetColorMatrixMode(0), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_CurrentSenseData().bytes[12], 0x44);
}
