// The camera's small blocks and commands, the mean level, and the model table.
#include <cstring>

#include "camera_test_util.h"

using namespace camtest;

namespace {

// Adds a command counter to the shared camera fixture. The tests below check a call both by its
// result and by the command bytes it left in the simulator's log.
class TablesTest : public CameraTest {
 protected:
  // Counts the logged commands that begin with the given bytes. The size test must come first, as
  // std::equal would otherwise read past the end of a command shorter than the prefix.
  size_t Count(std::vector<uint8_t> prefix) const {
    size_t n = 0;
    for (const kmvsim::LogEntry& e : Log())
      n += e.cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), e.cdb.begin());
    return n;
  }
};

// Big-endian sample data: bytes 46-49 read 0x12000034, bytes 310-313 hold the length and bytes
// 314-315 hold 0x0001. The blob is longer than the 318 bytes the library asks for.
std::vector<uint8_t> StatusWithPendingBlock() {
  std::vector<uint8_t> b(860, 0);
  b[46] = 0x12;
  b[49] = 0x34;
  b[310] = 0;
  b[311] = 0;
  b[312] = 0x10;
  b[313] = 0x00;  // 4096
  b[314] = 0x00;
  b[315] = 0x01;
  return b;
}

}  // namespace

TEST_F(TablesTest, StatusBlockOfTheEkmvIsZeroWithoutACommand) {
  OpenOne("EKMV");
  // Filled with 0xEE so that the zeros expected below must have been written by the call.
  std::vector<uint8_t> block(318, 0xEE);
  EXPECT_EQ(RXT_GetStatusBlock(&handle_, block.data()), 0);
  EXPECT_EQ(block, std::vector<uint8_t>(318, 0));
  EXPECT_TRUE(Log().empty());
}

TEST_F(TablesTest, StatusBlockInHostOrder) {
  OpenOne("KMV 2K");
  Camera().State().SetBlob("status-block", StatusWithPendingBlock());
  std::vector<uint8_t> block(318);
  EXPECT_EQ(RXT_GetStatusBlock(&handle_, block.data()), 0);
  // Bytes 6 to 8 carry the transfer length: 0x00013E is 318.
  EXPECT_EQ(Log().back().cdb, std::vector<uint8_t>({0x28, 0, 0x80, 0, 0, 0, 0, 0x01, 0x3E, 0}));
  uint32_t length, first;
  uint16_t flag;
  // Copied with memcpy because offsets 310 and 46 are not multiples of four.
  std::memcpy(&length, &block[310], 4);
  std::memcpy(&flag, &block[314], 2);
  std::memcpy(&first, &block[46], 4);
  EXPECT_EQ(length, 4096u);
  // The bytes 00 01 left in place read as 0x0100 on a little-endian host; a conversion would have
  // given 1.
  EXPECT_EQ(flag, 0x0100);  // not a field that is converted: as it came
  EXPECT_EQ(first, 0x12000034u);
}

TEST_F(TablesTest, StatusBlockOfTheEarliestModelsHasNoPendingBlock) {
  sim_.Configure({SimCamera("KMV")});
  DirectCamera camera(&handle_, RXT_MODEL_KMV, 2.03f);
  Camera().State().SetBlob("status-block", StatusWithPendingBlock());
  std::vector<uint8_t> block(318);
  EXPECT_EQ(RXT_GetStatusBlock(&handle_, block.data()), 0);
  // The camera did send 4096 and 1 in these six bytes, so the zeros come from the library. The
  // field at 46 is still converted.
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 310, block.begin() + 316), std::vector<uint8_t>(6, 0));
  uint32_t first;
  std::memcpy(&first, &block[46], 4);
  EXPECT_EQ(first, 0x12000034u);
  // The exposure block belongs to these models only.
  uint8_t exposure[16];
  EXPECT_EQ(RXT_ReadExposureBlock(&handle_, exposure), 0);
  EXPECT_EQ(exposure[4], 2);
  exposure[4] = 1;
  EXPECT_EQ(RXT_WriteExposureBlock(&handle_, exposure), 0);
  // Looked up in the simulator's own state, so an error shared by the read and write calls could
  // not hide here.
  EXPECT_EQ((*Camera().State().Blob("exposure-block"))[4], 1);
}

TEST_F(TablesTest, ExposureBlockNotForTheNewerModels) {
  OpenOne("KMV 3K");
  uint8_t exposure[16];
  EXPECT_EQ(RXT_ReadExposureBlock(&handle_, exposure), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(RXT_WriteExposureBlock(&handle_, exposure), RXTERR_NOTSUPPORTED);
  handle_.state = RXT_STATE_NOCAMERA;
  EXPECT_EQ(RXT_ReadExposureBlock(&handle_, exposure), RXTERR_NOTOPEN);
  // This buffer has 16 bytes and a status block 318, so the state has to be refused before
  // anything is written.
  EXPECT_EQ(RXT_GetStatusBlock(&handle_, exposure), RXTERR_NOTOPEN);
  handle_.state = RXT_STATE_OPEN;
}

TEST_F(TablesTest, ToneTablesPerModel) {
  OpenOne("KMV 2K");
  EXPECT_EQ(RXT_SendToneTables(&handle_), 0);
  EXPECT_EQ(Count({0x2A, 0, 0x95}), 3u);
  EXPECT_EQ(Count({0x2A, 0, 0x96}), 0u);
  RXT_Deinit(nullptr, &handle_);
  OpenOne("EKMV");
  EXPECT_EQ(RXT_SendToneTables(&handle_), 0);
  // Three and not six: the log starts afresh with the second open.
  EXPECT_EQ(Count({0x2A, 0, 0x95}), 3u);
  EXPECT_EQ(Count({0x2A, 0, 0x96}), 3u);
  // 130 bytes are 65 big-endian words. Word 1 is 1008 and word 64 is 64512, which is 64 x 1008.
  const std::optional<kmvsim::LogEntry> line = Last(Log(), {0x2A, 0, 0x96, 0, 0, 2});
  ASSERT_TRUE(line);
  ASSERT_EQ(line->dataOut.size(), 130u);
  EXPECT_EQ(RXT_GetU16BE(&line->dataOut[2]), 1008);
  EXPECT_EQ(RXT_GetU16BE(&line->dataOut[128]), 64512);
  // The EKMV's first failure of the 16-bit tables is the result, not the user table's.
  Camera().InjectSenseFor({0x2A, 0, 0x95}, 1, 4, 0x44);
  // Each kind of table fails once with a different sense, so the sense checked below tells which
  // failure was reported.
  Camera().InjectSenseFor({0x2A, 0, 0x96, 0, 0, 1}, 1, 5, 0x26);
  EXPECT_EQ(RXT_SendToneTables(&handle_), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_PARAMETERVALUEINVALID);
}

TEST_F(TablesTest, UserToneTable) {
  OpenOne("KMV 3K");
  // The table is shared by the whole library, so a copy is kept and put back after the ramp;
  // otherwise later tests would start from the ramp.
  const std::vector<uint8_t> initial(RXT_UserToneTable(), RXT_UserToneTable() + 65);
  EXPECT_EQ(std::vector<uint8_t>(initial.begin(), initial.begin() + 6), std::vector<uint8_t>({0, 0, 0, 9, 24, 36}));
  EXPECT_EQ(initial[64], 255);
  // Null leaves the current table in place.
  RXT_SetUserToneTable(nullptr);
  EXPECT_EQ(std::vector<uint8_t>(RXT_UserToneTable(), RXT_UserToneTable() + 65), initial);
  std::vector<uint8_t> ramp(65);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 2);
  RXT_SetUserToneTable(ramp.data());
  EXPECT_EQ(RXT_SendUserToneTable(&handle_), 0);
  EXPECT_EQ(*Camera().State().Blob("tone-1"), ramp);
  RXT_SetUserToneTable(initial.data());
  // The first failure of the three is the result.
  Camera().InjectSenseFor({0x2A, 0, 0x95, 0, 0, 1}, 1, 4, 0x44);
  // Drops the commands of the successful send above, which would otherwise be counted too.
  sim_.ClearLog();
  EXPECT_EQ(RXT_SendUserToneTable(&handle_), scERR_CHECK_CONDITION);
  EXPECT_EQ(Count({0x2A, 0, 0x95}), 2u);
}

TEST_F(TablesTest, ChannelGainsAndBlackLevelBytes) {
  OpenOne("KMV 3K");
  const float gains[3] = {1.5f, 1.0f, 2.0f};
  EXPECT_EQ(RXT_SendChannelGains(&handle_, gains), 0);
  // The gains travel as big-endian IEEE floats: 1.5 is 3F C0 00 00.
  EXPECT_EQ(Log().back().dataOut,
            std::vector<uint8_t>({0x3F, 0xC0, 0, 0, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}));
  uint8_t black[4] = {};
  EXPECT_EQ(RXT_GetBlackLevel(&handle_, black), 0);
  uint16_t level;
  // Bytes 2 and 3 of the caller's block hold the level in host order, while the camera gets it
  // high byte first.
  std::memcpy(&level, black + 2, 2);
  EXPECT_EQ(level, 64);
  EXPECT_EQ(black[0], 0);  // sent as 0 at open
  uint8_t mine[4] = {5, 6, 0, 0};
  level = 0x0123;
  std::memcpy(mine + 2, &level, 2);
  EXPECT_EQ(RXT_SetBlackLevel(&handle_, mine), 0);
  EXPECT_EQ(Log().back().dataOut, std::vector<uint8_t>({5, 6, 0x01, 0x23}));
  // The swap for sending has to work on a copy; done in place, it would leave 0x2301 here on a
  // little-endian host.
  std::memcpy(&level, mine + 2, 2);
  EXPECT_EQ(level, 0x0123);  // the caller's block as it was
}

TEST_F(TablesTest, PreviewAndReadoutCommands) {
  OpenOne("KMV 3K");
  EXPECT_EQ(RXT_StartPreviewCommand(&handle_), 0);
  EXPECT_EQ(Camera().State().Value("preview"), "1");
  EXPECT_EQ(RXT_StopPreviewCommand(&handle_), 0);
  EXPECT_EQ(RXT_ForceStopPreview(&handle_), 0);
  EXPECT_EQ(RXTS_PrepareImageReadout(&handle_), 0);
  // The whole log is compared, so order counts and no extra command may appear. Stop and forced
  // stop send the same bytes.
  EXPECT_EQ(Cdbs(sim_), std::vector<std::vector<uint8_t>>({{0xCB, 0, 0, 0, 0, 0},
                                                           {0xC6, 0, 0, 0, 0, 0},
                                                           {0xC6, 0, 0, 0, 0, 0},
                                                           {0xC5, 0, 0, 0, 0, 0}}));
  handle_.state = RXT_STATE_NOCAMERA;
  EXPECT_EQ(RXT_StartPreviewCommand(&handle_), RXTERR_NOTOPEN);
  EXPECT_EQ(RXT_StopPreviewCommand(&handle_), RXTERR_NOTOPEN);
  EXPECT_EQ(RXT_ForceStopPreview(&handle_), RXTERR_NOTOPEN);
  handle_.state = RXT_STATE_OPEN;
}

TEST(MeanLevelTest, GroupMeans) {
  std::vector<uint8_t> ten(200, 10);
  // Starts at -1 so that the 0 below proves the code is written on success as well.
  int code = -1;
  // Groups of 99, 100 and 1 bytes, each of mean 10: 30 / (200 / 100) = 15.
  EXPECT_EQ(RXT_MeanLevel(ten.data(), 200, 0, &code), 15);
  EXPECT_EQ(code, 0);
  // 300 bytes: groups 99, 100, 100, 1: 40 / 3.
  std::vector<uint8_t> more(300, 10);
  EXPECT_EQ(RXT_MeanLevel(more.data(), 300, 0, nullptr), 13);
  // Group means are integer: 99 x 1 and then 100 x 3 (first group 1, second 3), 4 / 1.
  std::vector<uint8_t> mixed(199, 3);
  std::fill(mixed.begin(), mixed.begin() + 99, 1);
  EXPECT_EQ(RXT_MeanLevel(mixed.data(), 199, 0, nullptr), 4);
  // The returned 0 is also what an empty buffer gives; only the code tells the error apart.
  EXPECT_EQ(RXT_MeanLevel(nullptr, 200, 0, &code), 0);
  EXPECT_EQ(code, RXTERR_INVALIDPARAMETER);
}

// Fewer than 100 bytes: the mean of the one group, not a division by zero.
TEST(MeanLevelTest, ShortBuffers) {
  // 50 / 100 is 0 in integers, which is the divisor the longer buffers use.
  std::vector<uint8_t> fifty(50, 10);
  EXPECT_EQ(RXT_MeanLevel(fifty.data(), 50, 0, nullptr), 10);
  EXPECT_EQ(RXT_MeanLevel(fifty.data(), 0, 0, nullptr), 0);
  std::vector<uint8_t> ninetyNine(99, 200);
  EXPECT_EQ(RXT_MeanLevel(ninetyNine.data(), 99, 0, nullptr), 200);
}

TEST(ModelTableTest, ProductsAndTypes) {
  // The position in this list is the type number. The loop runs to RXT_MODEL_COUNT, so a new model
  // needs its entry here or the array is read past its end.
  const char* products[] = {"UNSUPORTED", "RXT",    "KMV",              "VKC-3000", "EKMV",
                            "EKMVBOOT CODE", "KMV 2K", "KMV 2K BOOT CODE", "KMV 3K", "KMV 3K BOOT CODE"};
  for (int type = 0; type < RXT_MODEL_COUNT; ++type) {
    EXPECT_STREQ(RXT_ModelProductName(type), products[type]);
    EXPECT_EQ(RXT_ModelTypeFromProduct(products[type]), type);
  }
  EXPECT_EQ(RXT_ModelProductName(10), nullptr);
  // Type 0 is both the first entry and the answer for an unknown name.
  EXPECT_EQ(RXT_ModelTypeFromProduct("kmv 3k"), 0);  // exact
  EXPECT_EQ(RXT_ModelTypeFromProduct("KMV 4K"), 0);
  EXPECT_EQ(RXT_IdentifyModel("VELDMARK KMV 3K BOOT CODE", "KMV 3K BOOT CODE"), 9);
  // One wrong letter in the vendor part, or a trailing blank in the product as in the next check,
  // is enough to give type 0.
  EXPECT_EQ(RXT_IdentifyModel("VELDMARX KMV 3K", "KMV 3K"), 0);
  EXPECT_EQ(RXT_IdentifyModel("VELDMARK KMV 3K", "KMV 3K "), 0);
  // The product filter accepts the camera products without regard to case, and no earlier model.
  EXPECT_TRUE(RXT_IsAcceptedProduct("kmv 2k boot code"));
  EXPECT_TRUE(RXT_IsAcceptedProduct("EKMV"));
  EXPECT_FALSE(RXT_IsAcceptedProduct("KMV"));
  EXPECT_FALSE(RXT_IsAcceptedProduct("VKC-3000"));
  EXPECT_FALSE(RXT_IsAcceptedProduct(""));
}

TEST(ModelTableTest, ConstantsOfTheNewerModels) {
  // The preview values are width, height, pixels, scale and factor, in that order; pixels is width
  // x height, such as 270 x 201 = 54270.
  struct Case {
    int type, width, height, preview[5];
  } cases[] = {{4, 533, 600, {270, 201, 54270, 3, 2}},
               {6, 1608, 1208, {320, 240, 76800, 5, 1}},
               {8, 2008, 1608, {284, 224, 63616, 7, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(RXT_GetSensorWidth(c.type), c.width);
    EXPECT_EQ(RXT_GetSensorHeight(c.type), c.height);
    EXPECT_EQ(RXT_GetPreviewWidth(c.type), c.preview[0]);
    EXPECT_EQ(RXT_GetPreviewHeight(c.type), c.preview[1]);
    EXPECT_EQ(RXT_GetPreviewPixels(c.type), c.preview[2]);
    EXPECT_EQ(RXT_GetPreviewScale(c.type), c.preview[3]);
    EXPECT_EQ(RXT_GetPreviewFactor(c.type), c.preview[4]);
  }
  // Types without constants answer -1, so a caller has to test the value before calculating with
  // it.
  for (int type : {0, 1, 2, 3, 5, 7, 9}) {
    EXPECT_EQ(RXT_GetSensorWidth(type), -1);
    EXPECT_EQ(RXT_GetPreviewPixels(type), -1);
    EXPECT_EQ(RXT_GetMaxImageWidth(type, 1), -1);
  }
  EXPECT_EQ(RXT_GetMaxImageWidth(4, 0), 800);
  EXPECT_EQ(RXT_GetMaxImageWidth(6, 2), 400);
  EXPECT_EQ(RXT_GetMaxImageWidth(8, 1), 2000);
  // Mode 3 gives type 8 the same width as mode 1, not a quarter of it.
  EXPECT_EQ(RXT_GetMaxImageWidth(8, 3), 2000);
  EXPECT_EQ(RXT_GetMaxImageWidth(8, 0), 1000);
  // The largest of the three preview sizes above, enough for each of them.
  EXPECT_EQ(RXT_GetPreviewBufferPixels(), 76800);
  for (int type = 0; type < 10; ++type) {
    EXPECT_EQ(RXT_IsKMV2KFamily(type), type == 6 || type == 8);
    EXPECT_EQ(RXT_IsEKMVFamily(type), type == 4 || type == 6 || type == 8);
    // Types 5 and 7 do not count as unsupported, although they belong to neither family and have
    // no sensor constants.
    EXPECT_EQ(RXT_IsUnsupportedModel(type), type < 4 || type > 8);
    EXPECT_EQ(RXT_IsEarliestModel(type), type >= 1 && type <= 3);
  }
}
