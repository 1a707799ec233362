// The shutter tool's build of the library: no power-on reset tolerated at open, COM started by
// the device client, and the client's sense taken after a raw request fails without sense of
// its own.
#include "camera_test_util.h"

using namespace camtest;

namespace {
class ShutterBuildTest : public CameraTest {};
}  // namespace

TEST_F(ShutterBuildTest, PowerOnAttentionOfASerialReadEndsTheOpen) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345")});
  // More attentions than the serial read and its second read ask.
  sim_.At().InjectSenseFor({0x28, 0, 0x97}, 2 * RXT_IDENTITY_READ_TRIES, 6, 0x29);
  char filter[30] = "30012345";
  EXPECT_EQ(Open(filter), scERR_CHECK_CONDITION);
  // The client's sense became the current sense data all the same.
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_POWERON_OR_BUSDEVICERESET);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(ShutterBuildTest, OpensAndClosesWithoutTheProgramsCom) {
  sim_.Configure({SimCamera("KMV 2K", 0, 2, "", /*powerOnAttention=*/true)});
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV2K);
    char text[8];
    EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), 0);
    RXT_Deinit(nullptr, &handle_);
  }
}

TEST_F(ShutterBuildTest, FailedRawRequestTakesTheClientsSense) {
  EXPECT_EQ(SenseAfterAFailedRawRequest(), RXTSENSEERR_POWERON_OR_BUSDEVICERESET);
}

// A CHECK CONDITION brings its own sense; the client's older sense does not replace it, so that
// its decoding (and the executor's retry of a rejected opcode) sees the camera's answer.
TEST_F(ShutterBuildTest, CheckConditionKeepsItsOwnSense) {
  sim_.Configure({SimCamera("KMV 2K", 0, 2, "", /*powerOnAttention=*/true)});
  ASSERT_EQ(Open(), 0);
  Camera().InjectSenseFor({0x28, 0, 0x89}, 1, 4, 0x83, 0x08);
  char text[8];
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_HWSHUTTER);
  Camera().InjectSenseFor({0x28, 0, 0x89}, 1, 5, 0x20);
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), 0);  // sent once more
}
