// The simulated cameras' READ(10), SEND(10) and vendor commands, per model, as the bus carries them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kmvsim/camera.h"
#include "sim_test_util.h"

using kmvsim::Bus;
using kmvsim::BusOutcome;
using kmvsim::Direction;
using namespace simtest;

namespace {

constexpr uint8_t kCheck = kmvsim::kStatusCheckCondition;

// Bytes 4 and 5 take the qualifier and bytes 6 to 8 the length, high byte first. Write reuses this
// layout and replaces only the opcode.
std::vector<uint8_t> Read10(uint8_t type, uint16_t qualifier, uint32_t length) {
  return {0x28, 0, type, 0, static_cast<uint8_t>(qualifier >> 8), static_cast<uint8_t>(qualifier),
          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
}

// The host's buffer is as long as the length in the CDB, so a block shorter than the request shows
// up as kDataLength. The address 0/2 is the default of OneCamera.
Answer Read(uint8_t type, uint16_t qualifier, uint32_t length) {
  return Send(0, 2, Read10(type, qualifier, length), Direction::kIn, length);
}

// SEND(10) of a block; the CDB names the block's length.
kmvsim::BusResult Write(uint8_t type, uint16_t qualifier, std::vector<uint8_t> data) {
  // The length is taken from the data, so a block of the wrong size reaches the camera as a
  // consistent command and is judged by the camera, not by the bus.
  std::vector<uint8_t> cdb = Read10(type, qualifier, static_cast<uint32_t>(data.size()));
  cdb[0] = 0x2A;
  kmvsim::BusRequest req;
  req.adapter = 0;
  req.target = 2;
  req.cdb = cdb.data();
  req.cdbLength = cdb.size();
  req.direction = Direction::kOut;
  req.data = data.data();
  req.dataLength = data.size();
  return Bus::Instance().Execute(req);
}

// Without a length there is no data phase, and the direction must say so.
Answer Vendor(std::vector<uint8_t> cdb, size_t length = 0) {
  return Send(0, 2, std::move(cdb), length ? Direction::kIn : Direction::kNone, length);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Each byte is widened to 32 unsigned bits before the shift; as an int, a first byte of 0x80 or
// more, as in any negative float, would be shifted into the sign bit.
float Float(const std::vector<uint8_t>& b, size_t at) {
  return std::bit_cast<float>(static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
                              static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3]);
}

// The inverse of Float, high byte first: 1.5f is 0x3FC00000 and gives 3F C0 00 00.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> b;
  for (float v : values) {
    uint32_t u = std::bit_cast<uint32_t>(v);
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return b;
}

// A 28-byte window, big-endian: top, left, lines, pixels, factors and steps 1, 0.2 s, 16 bits.
std::vector<uint8_t> Window(uint16_t top, uint16_t left, uint16_t lines, uint16_t pixels) {
  // Eight bytes of position and size, eight of factors and steps, four of exposure time and eight
  // more make 28. The depth lands in byte 22, which a test may overwrite to get an invalid window.
  std::vector<uint8_t> w = {static_cast<uint8_t>(top >> 8),    static_cast<uint8_t>(top),
                            static_cast<uint8_t>(left >> 8),   static_cast<uint8_t>(left),
                            static_cast<uint8_t>(lines >> 8),  static_cast<uint8_t>(lines),
                            static_cast<uint8_t>(pixels >> 8), static_cast<uint8_t>(pixels),
                            0, 1, 0, 1, 0, 1, 0, 1};
  std::vector<uint8_t> exposure = FloatBytes({0.2f});
  w.insert(w.end(), exposure.begin(), exposure.end());
  w.insert(w.end(), {3, 8, 16, 0, 0, 0, 0, 0});
  return w;
}

// The status is asserted first, because the sense bytes indexed below are only there after a check
// condition. The assertion leaves this helper only; the calling test goes on.
void ExpectSense(const kmvsim::BusResult& r, uint8_t key, uint8_t asc) {
  SCOPED_TRACE("sense");
  ASSERT_EQ(r.status, kCheck);
  EXPECT_EQ(r.sense[2], key);
  EXPECT_EQ(r.sense[12], asc);
}

class SimCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { Bus::Instance().Reset(); }
  void TearDown() override { Bus::Instance().Reset(); }
  // May be called again within a test to change the model.
  void Use(const char* model) { Bus::Instance().Configure(OneCamera(model)); }
  // Dereferences what the bus returns for 0/2, so Use must have run before. Fetch it anew after
  // each Use instead of keeping the reference, since the camera is configured again.
  kmvsim::SimCamera& Camera() { return *Bus::Instance().Camera(0, 2); }
};

}  // namespace

// Qualifier 0 gives the serial as text in a 20-byte field that ends in zero, qualifier 1 the same
// number as four big-endian bytes. The firmware has six characters and no terminator, so its
// string is built from the range.
TEST_F(SimCommandsTest, SerialTextNumberAndFirmwareOfEveryModel) {
  for (int type = 1; type <= 9; ++type) {
    SCOPED_TRACE(type);
    Use(std::to_string(type).c_str());
    Answer text = Read(0x97, 0, 20);
    ASSERT_EQ(text.result.status, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data.data())), Camera().Serial());
    EXPECT_EQ(text.data[19], 0);
    Answer number = Read(0x97, 1, 4);
    const uint32_t value = std::stoul(Camera().Serial());
    EXPECT_EQ(number.data, std::vector<uint8_t>({static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}));
    Answer firmware = Read(0x89, 0, 6);
    EXPECT_EQ(std::string(firmware.data.begin(), firmware.data.end()), Camera().Firmware());
  }
}

// With other characters in the text, the number is made from the digits alone: 2K-0042 gives
// 20042, or 0x4E4A. A serial-number value in the state takes precedence over that. 4294967294 is
// 0xFFFFFFFE and fits only an unsigned 32-bit number.
TEST_F(SimCommandsTest, SerialNumberFromStateAndTextWithOtherCharacters) {
  Use("KMV 2K");
  Camera().SetSerial("2K-0042");
  Answer text = Read(0x97, 0, 20);
  EXPECT_STREQ(reinterpret_cast<char*>(text.data.data()), "2K-0042");
  EXPECT_EQ(Read(0x97, 1, 4).data, std::vector<uint8_t>({0, 0, 0x4E, 0x4A}));  // its digits, 20042
  Camera().State().SetValue("serial-number", "4294967294");
  EXPECT_EQ(Read(0x97, 1, 4).data, std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFE}));
}

// The two refusals differ. READ(10) itself is known to boot code, so an unsupported data type is
// an invalid field, 0x24; a vendor opcode it lacks is an invalid opcode, 0x20.
TEST_F(SimCommandsTest, BootCodeKnowsOnlyIdentityAndFirmware) {
  for (const char* model : {"EKMVBOOT CODE", "KMV 2K BOOT CODE", "KMV 3K BOOT CODE"}) {
    SCOPED_TRACE(model);
    Use(model);
    EXPECT_EQ(Read(0x97, 0, 20).result.status, 0);
    EXPECT_EQ(Read(0x89, 0, 6).result.status, 0);
    ExpectSense(Read(0x87, 4, 16).result, 5, 0x24);
    ExpectSense(Read(0x80, 1, 28).result, 5, 0x24);
    ExpectSense(Vendor({0xC1, 0, 0, 0, 0, 0}).result, 5, 0x20);
    ExpectSense(Vendor({0xCC, 0, 0, 0, 20, 0}, 20).result, 5, 0x20);
  }
}

// Lines come before pixels, as in the window. The EKMV refuses the block as an invalid field.
TEST_F(SimCommandsTest, SensorGeometryOfTheRawReadoutModels) {
  struct Case {
    const char* model;
    uint16_t lines, pixels;
  } cases[] = {{"KMV 2K", 1208, 1608}, {"KMV 3K", 1608, 2008}};
  for (const Case& c : cases) {
    Use(c.model);
    Answer g = Read(0x80, 6, 32);
    ASSERT_EQ(g.result.status, 0);
    EXPECT_EQ(U16(g.data, 0), c.lines);
    EXPECT_EQ(U16(g.data, 2), c.pixels);
    EXPECT_EQ(U16(g.data, 8), 16383);
    EXPECT_EQ(U16(g.data, 10), 256);
  }
  Use("EKMV");
  ExpectSense(Read(0x80, 6, 32).result, 5, 0x24);
}

// A read shorter than the block is valid and gives its first bytes, while a longer one is an
// underrun and no refusal. The block's layout depends on the model: the value 64 sits at byte 74
// on the KMV 3K and at byte 34 on the EKMV.
TEST_F(SimCommandsTest, CalibrationBlockReadsGiveItsPrefix) {
  Use("KMV 3K");
  Answer whole = Read(0x87, 4, 144);
  ASSERT_EQ(whole.result.status, 0);
  EXPECT_FLOAT_EQ(Float(whole.data, 0), 1.25f);
  EXPECT_FLOAT_EQ(Float(whole.data, 28), 2.1f);  // white-balance mode 1, blue
  EXPECT_EQ(U16(whole.data, 74), 64);
  Answer prefix = Read(0x87, 4, 136);
  ASSERT_EQ(prefix.result.status, 0);
  EXPECT_TRUE(std::equal(prefix.data.begin(), prefix.data.end(), whole.data.begin()));
  // Longer than the block: the block comes whole and the host sees the underrun.
  EXPECT_EQ(Read(0x87, 4, 200).result.outcome, BusOutcome::kDataLength);

  Use("EKMV");
  Answer ekmv = Read(0x87, 4, 48);
  ASSERT_EQ(ekmv.result.status, 0);
  EXPECT_EQ(ekmv.data[0], 0x33);
  EXPECT_EQ(U16(ekmv.data, 34), 64);
  EXPECT_EQ(Read(0x87, 4, 136).result.outcome, BusOutcome::kDataLength);

  // The earliest models keep their exposure constants there, and take them back.
  Use("KMV");
  Answer constants = Read(0x87, 4, 16);
  EXPECT_EQ(U16(constants.data, 10), 1000);
  // Byte 10 is the high byte of the value 1000, 0x03E8, so this makes it 0x12E8, or 4840. The read
  // after the write must return the changed block.
  constants.data[10] = 0x12;
  EXPECT_EQ(Write(0x87, 4, constants.data).status, 0);
  EXPECT_EQ(Read(0x87, 4, 16).data, constants.data);
}

TEST_F(SimCommandsTest, ScanWindowIsCheckedAgainstTheSensor) {
  Use("KMV 2K");
  const std::vector<uint8_t> w = Window(240, 160, 728, 1288);
  EXPECT_EQ(Write(0x80, 1, w).status, 0);
  EXPECT_EQ(Read(0x80, 1, 28).data, w);
  // The status block holds the window at byte 188.
  Answer status = Read(0x80, 0, 860);
  EXPECT_TRUE(std::equal(w.begin(), w.end(), status.data.begin() + 188));

  // Past the bottom of the sensor and its border, no lines, a depth of 12 bits.
  ExpectSense(Write(0x80, 1, Window(1200, 0, 20, 100)), 5, 0x24);
  ExpectSense(Write(0x80, 1, Window(0, 0, 0, 100)), 5, 0x24);
  std::vector<uint8_t> twelve = Window(0, 0, 4, 20);
  twelve[22] = 12;
  ExpectSense(Write(0x80, 1, twelve), 5, 0x24);
  EXPECT_EQ(Read(0x80, 1, 28).data, w);  // a refused window changes nothing
  // The EKMV's preview window reads beyond its 600 x 533 picture: 603 x 540.
  Use("EKMV");
  EXPECT_EQ(Write(0x80, 1, Window(0, 0, 603, 540)).status, 0);
  // This window ends at pixel 524 + 20 = 544, beyond even the 540 accepted above for the preview.
  ExpectSense(Write(0x80, 5, Window(0, 524, 600, 20)), 5, 0x24);
}

// Three kinds of refusal are kept apart: 0x26 for a value that is not a finite positive number,
// 0x1A for a block of the wrong size, and 0x24 for a block the model does not have. Accepted
// blocks are kept byte for byte in the state.
TEST_F(SimCommandsTest, BlocksOfOneSizeAndGainsThatArePositiveNumbers) {
  Use("KMV 3K");
  EXPECT_EQ(Write(0x87, 1, FloatBytes({1.5f, 1.0f, 2.0f})).status, 0);
  EXPECT_EQ(Camera().State().Blob("channel-gains"), FloatBytes({1.5f, 1.0f, 2.0f}));
  ExpectSense(Write(0x87, 1, FloatBytes({1.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f})), 5, 0x26);
  ExpectSense(Write(0x87, 1, FloatBytes({1.5f, std::numeric_limits<float>::infinity(), 2.0f})), 5, 0x26);
  ExpectSense(Write(0x87, 9, FloatBytes({0.0f, 1.0f, 1.0f})), 5, 0x26);
  ExpectSense(Write(0x87, 1, FloatBytes({1.0f, 1.0f})), 5, 0x1A);
  EXPECT_EQ(Write(0x87, 2, FloatBytes({1.0f, 1.0f, 1.0f, 1.0f})).status, 0);
  // Six bytes are the wrong size here, where four floats are taken, but the right size for the
  // same block on the EKMV below.
  ExpectSense(Write(0x87, 2, std::vector<uint8_t>(6, 0x10)), 5, 0x1A);
  EXPECT_EQ(Write(0x87, 0x0C, std::vector<uint8_t>(12, 1)).status, 0);
  EXPECT_EQ(Write(0x87, 0x0D, {1}).status, 0);
  EXPECT_EQ(Camera().State().Blob("one-shot"), std::vector<uint8_t>({1}));
  // The EKMV takes its six gain codes.
  Use("EKMV");
  EXPECT_EQ(Write(0x87, 2, {0x33, 0, 0x1A, 0, 0x4D, 0}).status, 0);
  ExpectSense(Write(0x82, 0, std::vector<uint8_t>(16, 0)), 5, 0x24);  // exposure block: earliest models only
}

TEST_F(SimCommandsTest, ToneTablesPerChannel) {
  Use("EKMV");
  // A table has 65 entries; the largest, 64 * 3 = 192, still fits a byte. Type 0x96 takes 130
  // bytes, two for each entry, so the 65-byte curve is the wrong size there.
  std::vector<uint8_t> curve(65);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<uint8_t>(i * 3);
  for (uint16_t ch = 0; ch < 3; ++ch) EXPECT_EQ(Write(0x95, ch, curve).status, 0);
  EXPECT_EQ(Camera().State().Blob("tone-2"), curve);
  // Channels run from 0 to 2; a fourth is an invalid field, not a wrong size.
  ExpectSense(Write(0x95, 3, curve), 5, 0x24);
  EXPECT_EQ(Write(0x96, 1, std::vector<uint8_t>(130, 7)).status, 0);
  EXPECT_EQ(Camera().State().Blob("tone16-1"), std::vector<uint8_t>(130, 7));
  ExpectSense(Write(0x96, 1, curve), 5, 0x1A);
}

// A write replaces all four bytes: the leading 1 of the initial block is gone afterwards, and is
// not merged back in.
TEST_F(SimCommandsTest, BlackLevelReadAndWritten) {
  Use("KMV 2K");
  Answer black = Read(0x87, 6, 4);
  EXPECT_EQ(black.data, std::vector<uint8_t>({1, 0, 0, 64}));
  EXPECT_EQ(Write(0x87, 6, {0, 0, 0, 70}).status, 0);
  EXPECT_EQ(Read(0x87, 6, 4).data, std::vector<uint8_t>({0, 0, 0, 70}));
}

// An opcode that the model lacks is refused with 0x20, so the same CDB can succeed after one Use
// and fail after the next. The state values are decimal text: mode byte 0x4A is stored as 74.
TEST_F(SimCommandsTest, VendorCommandsPerModel) {
  // Control mode and camera state: RXT and VKC-3000; the camera state for every model up to the EKMV.
  Use("RXT");
  EXPECT_EQ(Vendor({0xC0, 0, 1, 0, 0, 0}).result.status, 0);
  Answer state = Vendor({0xCC, 0, 0, 0, 20, 0}, 20);
  EXPECT_EQ(std::vector<uint8_t>(state.data.begin(), state.data.begin() + 3), std::vector<uint8_t>({1, 1, 2}));
  Use("EKMV");
  ExpectSense(Vendor({0xC0, 0, 1, 0, 0, 0}).result, 5, 0x20);
  EXPECT_EQ(Vendor({0xCC, 0, 0, 0, 20, 0}, 20).data[0], 0);
  Use("KMV 2K");
  ExpectSense(Vendor({0xCC, 0, 0, 0, 20, 0}, 20).result, 5, 0x20);

  // Exposure start remembers its mode byte.
  EXPECT_EQ(Vendor({0xC1, 0, 0x4A, 0, 0, 0}).result.status, 0);
  EXPECT_EQ(Camera().State().Value("exposure-mode"), "74");
  EXPECT_EQ(Camera().State().Value("exposures"), "1");

  // Preview mode and readout.
  EXPECT_EQ(Vendor({0xCB, 0, 0, 0, 0, 0}).result.status, 0);
  EXPECT_EQ(Camera().State().Value("preview"), "1");
  EXPECT_EQ(Vendor({0xC5, 0, 0, 0, 0, 0}).result.status, 0);
  EXPECT_EQ(Vendor({0xC6, 0, 0, 0, 0, 0}).result.status, 0);
  EXPECT_EQ(Camera().State().Value("preview"), "0");
}

// Bytes 2 and 3 of the CDB are kept as the shutter value, here 3,11. Types without the command
// refuse the opcode with 0x20. The KMV 3K knows it, so a CDB of 6 bytes instead of 12 is an
// invalid field, 0x24.
TEST_F(SimCommandsTest, ShutterCommandOfTypesTwoFourSixAndEight) {
  const std::vector<uint8_t> cdb = {0xE8, 0, 3, 11, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int type = 1; type <= 9; ++type) {
    SCOPED_TRACE(type);
    Use(std::to_string(type).c_str());
    Answer a = Vendor(cdb);
    if (type == 2 || type == 4 || type == 6 || type == 8) {
      EXPECT_EQ(a.result.status, 0);
      EXPECT_EQ(Camera().State().Value("shutter"), "3,11");
    } else {
      ExpectSense(a.result, 5, 0x20);
    }
  }
  Use("KMV 3K");
  ExpectSense(Vendor({0xE8, 0, 0, 0, 0, 0}).result, 5, 0x24);  // a 6-byte CDB
}

// A fault is matched against the first bytes of the CDB: 0x2A alone covers every SEND(10), while
// 28 00 89 covers only firmware reads. Commands that do not match leave the count untouched, so
// the two busy answers go to the first two writes, however many reads come between, and the third
// write succeeds.
TEST_F(SimCommandsTest, FaultsForOneCommandLeaveTheOthersAlone) {
  Use("KMV 3K");
  Camera().InjectBusyFor({0x2A}, 2);
  Camera().InjectSenseFor({0x28, 0, 0x89}, 1, 6, 0x29);
  EXPECT_EQ(TestUnitReady(0, 2).result.status, 0);
  EXPECT_EQ(Inquiry(0, 2).result.status, 0);
  EXPECT_EQ(Write(0x87, 0x0D, {0}).status, kmvsim::kStatusBusy);
  EXPECT_EQ(Read(0x97, 0, 20).result.status, 0);  // another data type
  ExpectSense(Read(0x89, 0, 6).result, 6, 0x29);
  EXPECT_EQ(Read(0x89, 0, 6).result.status, 0);
  EXPECT_EQ(Write(0x87, 0x0D, {0}).status, kmvsim::kStatusBusy);
  EXPECT_EQ(Write(0x87, 0x0D, {0}).status, 0);
  Camera().InjectBusyFor({0x28}, 5);
  // Drops all five busy answers before any was given, so the next read succeeds at once.
  Camera().ClearFaults();
  EXPECT_EQ(Read(0x89, 0, 6).result.status, 0);
}
