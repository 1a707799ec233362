// The command executor: post-command delay, readiness waits, busy and invalid-opcode retries, and
// sense decoding; counted on the simulated camera with the test clock.
#include "camera_test_util.h"

using namespace camtest;

namespace {

class ExecutorTest : public CameraTest {
 protected:
  // READ of the firmware version text.
  int ReadFirmware() {
    char text[8];
    return RXT_GetFirmwareVersion(&handle_, text);
  }
  size_t Commands(uint8_t opcode) const {
    size_t n = 0;
    for (const kmvsim::LogEntry& e : Log()) n += e.cdb[0] == opcode;
    return n;
  }
  uint64_t Slept() const { return clock_.SleptMs(); }
};

}  // namespace

TEST_F(ExecutorTest, BusyNewerModelWaitsOnceAndTriesOnceMore) {
  OpenOne("KMV 3K");
  Camera().InjectBusyFor({0x28}, 1);
  const uint64_t before = Slept();
  EXPECT_EQ(ReadFirmware(), 0);
  // READ (busy), TEST UNIT READY (ready at once), READ.
  EXPECT_EQ(Cdbs(sim_), std::vector<std::vector<uint8_t>>({{0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0},
                                                           {0, 0, 0, 0, 0, 0},
                                                           {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}}));
  EXPECT_EQ(Slept() - before, 0u);

  // A second busy answer is the result.
  sim_.ClearLog();
  Camera().InjectBusyFor({0x28}, 2);
  EXPECT_EQ(ReadFirmware(), scERR_BUSY);
  EXPECT_EQ(Commands(0x28), 2u);
  EXPECT_EQ(Commands(0x00), 1u);
}

TEST_F(ExecutorTest, BusyReadinessPolledEvery400Ms) {
  OpenOne("KMV 2K");
  Camera().InjectBusy(3);  // the READ and the next two TEST UNIT READY
  const uint64_t before = Slept();
  EXPECT_EQ(ReadFirmware(), 0);
  EXPECT_EQ(Commands(0x28), 2u);
  EXPECT_EQ(Commands(0x00), 3u);
  EXPECT_EQ(Slept() - before, 800u);
}

TEST_F(ExecutorTest, EarliestModelsWaitForReadinessBeforeEveryCommandAndDoNotRetry) {
  sim_.Configure({SimCamera("KMV")});
  DirectCamera camera(&handle_, RXT_MODEL_KMV, 2.03f);
  sim_.ClearLog();
  Camera().InjectBusy(2);  // two TEST UNIT READY
  EXPECT_EQ(ReadFirmware(), 0);
  EXPECT_EQ(Cdbs(sim_), std::vector<std::vector<uint8_t>>({{0, 0, 0, 0, 0, 0},
                                                           {0, 0, 0, 0, 0, 0},
                                                           {0, 0, 0, 0, 0, 0},
                                                           {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}}));
  EXPECT_EQ(Slept(), 800u);
  // A busy command itself is not sent again on these models.
  sim_.ClearLog();
  Camera().InjectBusyFor({0x28}, 1);
  EXPECT_EQ(ReadFirmware(), scERR_BUSY);
  EXPECT_EQ(Commands(0x28), 1u);
  // A camera that is not ready: nothing is sent.
  sim_.ClearLog();
  Camera().SetUnplugged(true);
  EXPECT_EQ(ReadFirmware(), scERR_TIMEOUT_SEL);
  EXPECT_EQ(Commands(0x28), 0u);
}

TEST_F(ExecutorTest, InvalidOpcodeIsSentExactlyTwice) {
  OpenOne("KMV 3K");
  Camera().InjectSenseFor({0x28}, 1, 5, 0x20);
  EXPECT_EQ(ReadFirmware(), 0);
  EXPECT_EQ(Commands(0x28), 2u);
  EXPECT_EQ(Commands(0x00), 0u);  // no readiness wait before the second try
  sim_.ClearLog();
  Camera().InjectSenseFor({0x28}, 2, 5, 0x20);
  EXPECT_EQ(ReadFirmware(), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE);
  EXPECT_EQ(Commands(0x28), 2u);
}

TEST_F(ExecutorTest, CheckConditionOfNoSenseIsSuccessOtherSenseStays) {
  OpenOne("KMV 3K");
  Camera().InjectSenseFor({0x28}, 1, 0, 0);
  EXPECT_EQ(ReadFirmware(), 0);
  EXPECT_EQ(Commands(0x28), 1u);
  Camera().InjectSenseFor({0x28}, 1, 4, 0x83, 0x08);
  EXPECT_EQ(ReadFirmware(), scERR_CHECK_CONDITION);
  int qualifier = 0;
  EXPECT_EQ(RXTS_GetCurrentSenseError(&qualifier), RXTSENSEERR_HWSHUTTER);
  EXPECT_EQ(qualifier, 8);
  EXPECT_EQ(RXTS_LastRawStatus(), scERR_CHECK_CONDITION);
}

// Busy answers for longer than the readiness limit: polls every 400 ms until more than 10 s of
// the calendar clock have passed. From the start of a second: 28 polls (11.2 s).
TEST_F(ExecutorTest, ReadinessWaitGivesUpAfterTenSeconds) {
  OpenOne("KMV 3K");
  winplat::FakeClock clock(5'000'000, 1'800'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  Camera().InjectBusy(1000);
  EXPECT_EQ(RXTS_WaitUntilReady(&handle_), scERR_BUSY);
  EXPECT_EQ(Commands(0x00), 1u + 28u);
  EXPECT_EQ(clock.SleptMs(), 28u * 400u);
}

// A camera that does not answer selection (switched off): 300 ms, then every 200 ms, also for at
// most about 10 s: 1 + 1 + 54 polls (300 + 54 x 200 = 11.1 s).
TEST_F(ExecutorTest, SelectionTimeOutIsBoundedToo) {
  OpenOne("KMV 3K");
  winplat::FakeClock clock(5'000'000, 1'800'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  Camera().SetUnplugged(true);
  EXPECT_EQ(RXTS_WaitUntilReady(&handle_), scERR_TIMEOUT_SEL);
  EXPECT_EQ(Commands(0x00), 56u);
  EXPECT_EQ(clock.SleptMs(), 300u + 54u * 200u);
}

// After an exposure start of type 2 with the exposure field 1000 the next command waits
// 32 x 1000 / 1000 + 350 = 382 ms from the end of the exposure start.
TEST_F(ExecutorTest, PostExposureDelayOfTheEarliestModels) {
  sim_.Configure({SimCamera("KMV")});
  DirectCamera camera(&handle_, RXT_MODEL_KMV, 2.03f);
  sim_.ClearLog();
  EXPECT_EQ(RXTS_StartExposure(&handle_, 0x01), 0);
  EXPECT_EQ(RXTS_PendingDelay(), 382);
  const kmvsim::LogEntry start = *Last(Log(), {0xC1});
  EXPECT_EQ(start.cdb, std::vector<uint8_t>({0xC1, 0, 0x03, 0, 0, 0}));  // mode bits | 2
  const uint64_t before = Slept();
  EXPECT_EQ(ReadFirmware(), 0);
  EXPECT_EQ(Slept() - before, 382u);
  EXPECT_EQ(RXTS_PendingDelay(), 0);
  // Type 1 waits 4 x field / 1000 + 350; firmware below 2.03 sends the mode bits alone.
  handle_.modelType = RXT_MODEL_RXT;
  handle_.firmwareVersion = 2.02f;
  EXPECT_EQ(RXTS_StartExposure(&handle_, 0x01), 0);
  EXPECT_EQ(RXTS_PendingDelay(), 354);
  EXPECT_EQ(Last(Log(), {0xC1})->cdb, std::vector<uint8_t>({0xC1, 0, 0x01, 0, 0, 0}));
  RXTS_SetPendingDelay(0);
}

TEST_F(ExecutorTest, LivePreviewSkipsTheConstantsAndTheDelay) {
  sim_.Configure({SimCamera("KMV")});
  DirectCamera camera(&handle_, RXT_MODEL_KMV, 2.03f);
  EXPECT_EQ(RXTS_StartPreview(&handle_), 0);
  EXPECT_EQ(RXTS_PreviewActive(), 1);
  sim_.ClearLog();
  EXPECT_EQ(RXTS_StartExposure(&handle_, 0), 0);
  EXPECT_FALSE(Last(Log(), {0x28}));
  EXPECT_EQ(RXTS_PendingDelay(), 0);
  EXPECT_EQ(RXTS_StopPreview(&handle_), 0);
  EXPECT_EQ(RXTS_PreviewActive(), 0);
}

TEST_F(ExecutorTest, NoCameraModeAndClosedHandle) {
  CameraHandle h{};
  h.state = RXT_STATE_NOCAMERA;
  EXPECT_EQ(RXTS_TestUnitReady(&h), 0);
  uint8_t b[20];
  EXPECT_EQ(RXTS_Read(&h, 0x89, 0, b, 6), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_Send(&h, 0x87, 6, b, 4), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_StartPreview(&h), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_StopPreview(&h), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_PrepareImageReadout(&h), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_ReadCameraState(&h, b), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_SetControlMode(&h, 1), 0);
  EXPECT_EQ(RXTS_Execute(&h, b, 6, nullptr, 0, RXTS_DIR_IN), RXTERR_NOTOPEN);
  EXPECT_EQ(RXTS_StartExposure(&h, 0), RXTERR_NOTOPEN);
  h.state = RXT_STATE_CLOSED;
  EXPECT_EQ(RXTS_TestUnitReady(&h), RXTERR_NOTOPEN);
  // Open but without a device layer: the device wrappers answer.
  h.state = RXT_STATE_OPEN;
  EXPECT_EQ(RXTS_TestUnitReady(&h), scERR_STI_INIT);
  EXPECT_EQ(RXTS_Read(&h, 0x89, 0, b, 0x1000000), RXTERR_INVALIDPARAMETER);  // longer than a READ(10) says
}

TEST_F(ExecutorTest, RawRequestsAndCompletedFold) {
  OpenOne("KMV 3K");
  uint8_t cdb[6] = {0xC5, 0, 0, 0, 0, 0};
  EXPECT_EQ(RXTS_ExecuteRaw(&handle_, cdb, 6, nullptr, 0, RXTS_DIR_IN), 0);
  EXPECT_EQ(RXTS_PrepareImageReadout(&handle_), 0);
  EXPECT_EQ(Cdbs(sim_).size(), 2u);
  EXPECT_EQ(Log()[0].direction, kmvsim::Direction::kNone);
}

TEST_F(ExecutorTest, DelayWaitsOnTheProcessClock) {
  const uint64_t before = clock_.NowMs();
  RXTS_DelayMs(75);
  EXPECT_EQ(clock_.NowMs() - before, 75u);
}

// In the programs' build a failed raw request without sense leaves the current sense data alone.
TEST_F(ExecutorTest, FailedRawRequestKeepsTheSenseData) {
  EXPECT_EQ(SenseAfterAFailedRawRequest(), RXTSENSEERR_NOSENSE);
}
