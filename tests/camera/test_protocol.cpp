// CDBs and block conversions against byte vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/protocol.h"
#include "testsupport/locale.h"

namespace {

// Taking the array by reference lets N be deduced, so a comparison covers the whole array, length
// included. A pointer or a slice does not bind here; those tests build the vector from two
// pointers.
template <size_t N>
std::vector<uint8_t> V(const uint8_t (&a)[N]) {
  return {a, a + N};
}

// Copies the bytes in memory order, so a record can be compared with the wire whatever the types
// of its fields. p must point to at least n readable bytes.
std::vector<uint8_t> Raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

}  // namespace

// The buffer is never cleared here, so the builder has to write all ten bytes, the zeros too. The
// count goes high byte first into bytes 4-5 and the length into bytes 6-8: 144 is 0, 0, 0x90, and
// 0x123456 has a different value in each byte, so a wrong order would show.
TEST(ProtocolTest, Read10AndSend10Cdbs) {
  uint8_t cdb[10];
  RXTS_BuildRead10(cdb, 0x87, 4, 144);
  EXPECT_EQ(V(cdb), std::vector<uint8_t>({0x28, 0, 0x87, 0, 0, 4, 0, 0, 0x90, 0}));
  RXTS_BuildRead10(cdb, 0x00, 0x0102, 0x123456);
  EXPECT_EQ(V(cdb), std::vector<uint8_t>({0x28, 0, 0, 0, 0x01, 0x02, 0x12, 0x34, 0x56, 0}));
  RXTS_BuildSend10(cdb, 0x96, 2, 130);
  EXPECT_EQ(V(cdb), std::vector<uint8_t>({0x2A, 0, 0x96, 0, 0, 2, 0, 0, 0x82, 0}));
}

TEST(ProtocolTest, VendorAndInitCdbs) {
  uint8_t cdb[12];
  // Filled with ones first, so that the zeros expected below must come from the call.
  std::memset(cdb, 0xFF, sizeof cdb);
  RXTS_InitCdb(cdb, 12, 0xE8);
  EXPECT_EQ(V(cdb), std::vector<uint8_t>({0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  uint8_t six[6];
  // The third argument lands in byte 2 and the fourth in byte 4; the two calls each leave one of
  // them 0 to tell them apart.
  RXTS_BuildVendor6(six, 0xCC, 0, 20);
  EXPECT_EQ(V(six), std::vector<uint8_t>({0xCC, 0, 0, 0, 20, 0}));
  RXTS_BuildVendor6(six, 0xC1, 0x4A, 0);
  EXPECT_EQ(V(six), std::vector<uint8_t>({0xC1, 0, 0x4A, 0, 0, 0}));
}

// The group is the top three bits of the opcode, and the cases sit at the edges of the groups:
// 0x5F is group 2 with 10 bytes, 0x60 is group 3. Groups 3 and 4 have no length here and give 0.
TEST(ProtocolTest, CdbLengthByOpcodeGroup) {
  struct Case {
    uint8_t opcode;
    int length;
  } cases[] = {{0x00, 6},  {0x12, 6},  {0x1F, 6},  {0x28, 10}, {0x2A, 10}, {0x5F, 10}, {0x60, 0},  {0x7F, 0},
               {0x80, 0},  {0x9F, 0},  {0xA0, 12}, {0xBF, 12}, {0xC1, 6},  {0xCC, 6},  {0xDF, 6},  {0xE8, 12},
               {0xFF, 12}};
  for (const Case& c : cases) EXPECT_EQ(RXT_CdbLengthOfOpcode(c.opcode), c.length) << int(c.opcode);
}

TEST(ProtocolTest, ScanWindowOnTheWire) {
  ScanWindowRecord w{};
  w.top = 240;
  w.left = 160;
  w.lines = 728;
  w.pixels = 1288;
  w.vFactor = 1;
  w.vStep = 5;
  w.hFactor = 2;
  w.hStep = 3;
  w.exposure = 0.5f;
  w.wbMode = 3;
  w.channelCode = 8;
  w.bitsPerSample = 16;
  w.windowFlag = 1;
  w.oneShot = 1;
  w.previewFlag = 0;
  w.unused[0] = 0x5A;
  RXT_SwapScanWindow(&w);
  // Words and the float go high byte first: 728 is 02 D8, 1288 is 05 08, 0.5 is 3F 00 00 00. The
  // single bytes from 20 on keep their places.
  const uint8_t wire[28] = {0, 240, 0, 160, 0x02, 0xD8, 0x05, 0x08, 0, 1, 0, 5, 0, 2, 0, 3,
                            0x3F, 0, 0, 0, 3, 8, 16, 1, 1, 0, 0x5A, 0};
  // Comparing sizeof w bytes with 28 also catches padding or a changed record size.
  EXPECT_EQ(Raw(&w, sizeof w), V(wire));
  // The swap is its own inverse, so a second call brings the host values back.
  RXT_SwapScanWindow(&w);
  EXPECT_EQ(w.pixels, 1288);
  EXPECT_FLOAT_EQ(w.exposure, 0.5f);
}

TEST(ProtocolTest, SensorGeometryFromTheWire) {
  const uint8_t wire[32] = {0x04, 0xB8, 0x06, 0x48, 0x01, 0x06, 0, 6, 0x3F, 0xFF, 0x01, 0x00, 0xAB, 0xCD, 7, 8,
                            0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xFF, 0, 0, 0};
  SensorGeometryRecord g;
  std::memcpy(&g, wire, sizeof g);
  RXT_SwapSensorGeometry(&g);
  EXPECT_EQ(g.lines, 1208);
  EXPECT_EQ(g.pixels, 1608);
  EXPECT_EQ(g.word4, 262);
  EXPECT_EQ(g.word6, 6);
  EXPECT_EQ(g.maxValue, 16383);
  EXPECT_EQ(g.blackLevel, 256);
  EXPECT_EQ(g.unused12, 0xABCD);
  EXPECT_EQ(g.unused14[0], 7);  // bytes 14-15 as they come
  EXPECT_EQ(g.unused14[1], 8);
  EXPECT_EQ(g.unused16[0], 1u);
  EXPECT_EQ(g.unused16[1], 0x12345678u);
  EXPECT_EQ(g.unused16[3], 0xFF000000u);
}

TEST(ProtocolTest, TransportCalibrationBlockFieldByField) {
  uint8_t block[136];
  // Each byte holds its own offset, so after the swap a value tells where it came from.
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i);
  RXT_SwapCalibrationBlock136(block);
  // u32 at 0-63 reversed; 64-67 as they are; u16 at 68, 70; 72-73 as they are; u16 at 74; 76-79
  // as they are; u32 at 80-135 reversed.
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>({3, 2, 1, 0, 7, 6, 5, 4}));
  EXPECT_EQ(std::vector<uint8_t>(block + 60, block + 80),
            std::vector<uint8_t>({63, 62, 61, 60, 64, 65, 66, 67, 69, 68, 71, 70, 72, 73, 75, 74, 76, 77, 78, 79}));
  EXPECT_EQ(std::vector<uint8_t>(block + 128, block + 136), std::vector<uint8_t>({131, 130, 129, 128, 135, 134, 133, 132}));
}

TEST(ProtocolTest, StatusBlockFields) {
  std::vector<uint8_t> block(318);
  // Neighbouring bytes differ by 7 modulo 256, so the four bytes of a field are all different and
  // a missing swap cannot go unnoticed.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> original = block;
  RXT_SwapStatusBlock(block.data());
  auto reversed32 = [&](size_t at) {
    return block[at] == original[at + 3] && block[at + 1] == original[at + 2] && block[at + 2] == original[at + 1] &&
           block[at + 3] == original[at];
  };
  auto reversed16 = [&](size_t at) { return block[at] == original[at + 1] && block[at + 1] == original[at]; };
  // Many of these offsets, such as 46 and 70, are not multiples of four, so the fields cannot be
  // taken as an aligned array of 32-bit words.
  for (size_t at : {46, 56, 60, 70, 74, 86, 90, 94, 98, 104, 108, 112, 116, 120, 124, 128, 134, 138, 160, 166, 172,
                    178, 184, 190, 196, 200, 204, 208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 248, 252, 264, 268,
                    310})
    EXPECT_TRUE(reversed32(at)) << at;
  for (size_t at : {78, 80, 132, 262}) EXPECT_TRUE(reversed16(at)) << at;
  // Bytes of no field stay: the header, the gap 142-159, 314-317.
  for (size_t at : {0, 1, 45, 50, 142, 150, 159, 256, 260, 314, 315, 316, 317}) EXPECT_EQ(block[at], original[at]) << at;
}

TEST(ProtocolTest, CalibrationBlocksOfTheNewerModels) {
  uint8_t ekmv[48] = {0x33, 1, 0x1A, 2, 0x4D, 3};
  ekmv[28] = 0x07;
  ekmv[29] = 0x08;  // 1800
  ekmv[30] = 0x08;
  ekmv[31] = 0x34;  // 2100
  ekmv[34] = 0;
  ekmv[35] = 64;
  ekmv[36] = 1;
  RXT_PutFloatBE(ekmv + 44, 0.5f);
  CalibrationRecord r{};
  RXT_TakeCalibrationBlockEKMV(ekmv, &r);
  EXPECT_EQ(std::vector<uint8_t>(r.ekmvGainCodes, r.ekmvGainCodes + 6), std::vector<uint8_t>({0x33, 1, 0x1A, 2, 0x4D, 3}));
  EXPECT_EQ(r.lowSensitivity, 1800);
  EXPECT_EQ(r.highSensitivity, 2100);
  EXPECT_EQ(r.blackLevel, 64);
  EXPECT_EQ(r.sensitivityMode, 1);
  EXPECT_FLOAT_EQ(r.exposureThreshold, 0.5f);
  // The float on the wire: 0.5 is 3F000000h.
  EXPECT_EQ(std::vector<uint8_t>(ekmv + 44, ekmv + 48), std::vector<uint8_t>({0x3F, 0, 0, 0}));

  uint8_t k2[144] = {};
  // Three rows of four floats, 16 bytes a row, each cell with its own value, so exchanged rows and
  // columns show: row 1, column 3 lies at byte 28 and holds 1 + 1 + 0.75 = 2.75.
  for (int m = 0; m < 3; ++m)
    for (int c = 0; c < 4; ++c) RXT_PutFloatBE(k2 + 16 * m + 4 * c, 1.0f + m + c / 4.0f);
  k2[68] = 0x09;
  k2[69] = 0x60;  // 2400
  k2[70] = 0x0A;
  k2[71] = 0x28;  // 2600
  k2[74] = 0x01;
  k2[75] = 0x00;  // 256
  k2[76] = 2;
  RXT_PutFloatBE(k2 + 84, 1.0f);
  CalibrationRecord r2{};
  RXT_TakeCalibrationBlock2K(k2, &r2);
  EXPECT_FLOAT_EQ(r2.factors[0][0], 1.0f);
  EXPECT_FLOAT_EQ(r2.factors[1][3], 2.75f);
  EXPECT_FLOAT_EQ(r2.factors[2][2], 3.5f);
  EXPECT_EQ(r2.lowSensitivity, 2400);
  EXPECT_EQ(r2.highSensitivity, 2600);
  EXPECT_EQ(r2.blackLevel, 256);
  EXPECT_EQ(r2.sensitivityMode, 2);
  EXPECT_FLOAT_EQ(r2.exposureThreshold, 1.0f);
}

TEST(ProtocolTest, MultiFrameAndExposureConstants) {
  // The first two fields and the fifth take two bytes each, the third and fourth one byte each;
  // the last four bytes are zero.
  RxtMultiFrameBlock m{4, 2, 0, 1, 0x0300, {}};
  uint8_t wire[12];
  RXT_MultiFrameBlockBytes(m, wire);
  EXPECT_EQ(V(wire), std::vector<uint8_t>({0, 4, 0, 2, 0, 1, 3, 0, 0, 0, 0, 0}));

  uint8_t constants[16] = {0, 0, 1, 0, 0, 0, 2, 0, 0, 16, 0x03, 0xE8, 0, 1, 0, 0};
  RXT_SwapExposureConstants(constants);
  uint32_t first;
  uint16_t field;
  // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
  // trouble in a byte array.
  std::memcpy(&first, constants, 4);
  std::memcpy(&field, constants + 10, 2);
  EXPECT_EQ(first, 0x100u);
  EXPECT_EQ(field, 1000);
  // Bytes 12-13 are not a swapped word: the 1 would have moved to byte 12.
  EXPECT_EQ(constants[13], 1);
}

TEST(ProtocolTest, FirmwareVersionFromTheSecondCharacter) {
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("V03.10"), 3.1f);
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("V1.40"), 1.4f);
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("12.034"), 2.034f);  // the first character is skipped even as a digit
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("V 2.03"), 2.03f);
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("Vx.yz"), 0.0f);
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion(""), 0.0f);
  // A program's locale with a decimal comma does not change it.
  testsupport::DecimalCommaLocale german;
  // Without the comma in force the checks below would pass and prove nothing. A parser that
  // follows the locale would stop at the point and give 2 for "V02.03".
  ASSERT_TRUE(german.Active());
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("V02.03"), 2.03f);
  EXPECT_FLOAT_EQ(RXT_ParseFirmwareVersion("V1.40"), 1.4f);
}

// A half goes up, 5.5 to 6, while 5.49 stays at 5 and whole numbers are unchanged. Only values
// from zero up are covered.
TEST(ProtocolTest, RoundHalfUp) {
  EXPECT_EQ(RXT_RoundHalfUp(5.32f), 5);
  EXPECT_EQ(RXT_RoundHalfUp(5.5f), 6);
  EXPECT_EQ(RXT_RoundHalfUp(5.49f), 5);
  EXPECT_EQ(RXT_RoundHalfUp(1280.0f), 1280);
  EXPECT_EQ(RXT_RoundHalfUp(0.0f), 0);
}
