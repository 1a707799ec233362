// Cameras installed under the Still Image service: configuration, port numbers, USB identity, and
// the USB function (vendor requests and bulk pipes) of a camera attached by USB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/config.h"
#include "kmvsim/sti.h"
#include "kmvsim/usb.h"

using kmvsim::Bus;
using kmvsim::StiAttach;
using kmvsim::UsbResult;

namespace {

// A refused text fails the test with the parser's message, but the test goes on with whatever was
// read until then.
kmvsim::Config Parse(const std::string& text) {
  kmvsim::Config c;
  std::string error;
  EXPECT_TRUE(kmvsim::ParseConfig(text, &c, &error)) << error;
  return c;
}

TEST(SimSti, ConfigurationKeys) {
  kmvsim::Config c = Parse(R"(
[camera]
model = KMV 3K
target = 1
sti = SCSI
[camera]
model = KMV 2K
target = 2
sti = usb
port = 10
usb-product = 0x4006
usd = {11111111-2222-3333-4444-555555555555}
[camera]
model = KMV 2K
target = 3
sti = usb-own
usd = none
[camera]
model = KMV 2K
target = 4
)");
  // Later lines index into the cameras, so a wrong count has to stop the test here.
  ASSERT_EQ(c.cameras.size(), 4u);
  // The value was written as "SCSI", so upper and lower case are the same. A port that is not
  // given is -1 until the devices are numbered, and the product number and the class fall back to
  // defaults.
  EXPECT_EQ(c.cameras[0].sti, StiAttach::kScsi);
  EXPECT_EQ(c.cameras[0].stiPort, -1);
  EXPECT_EQ(kmvsim::UsbProductOf(c.cameras[0]), 0x2008);
  EXPECT_EQ(kmvsim::UsdClassOf(c.cameras[0]), kmvsim::kCameraUsdClass);
  EXPECT_EQ(c.cameras[1].sti, StiAttach::kUsb);
  EXPECT_EQ(c.cameras[1].stiPort, 10);
  EXPECT_EQ(kmvsim::UsbProductOf(c.cameras[1]), 0x4006);
  EXPECT_EQ(kmvsim::UsdClassOf(c.cameras[1]), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(c.cameras[2].sti, StiAttach::kUsbOwnDriver);
  // "none" gives an empty class, unlike a missing key, which gives the default one.
  EXPECT_EQ(kmvsim::UsdClassOf(c.cameras[2]), "");
  EXPECT_EQ(c.cameras[3].sti, StiAttach::kNone);
}

TEST(SimSti, BadValuesAndTwoCamerasOnOnePort) {
  const char* head = "[camera]\nmodel = KMV 3K\n";
  // Port 100 and the five-digit 12345h lie just outside their ranges, and the class id lacks its
  // braces. The clash of two cameras belongs to no single line, so its message has no line number.
  struct Case {
    std::string lines;
    std::string error;
  } cases[] = {
      {"sti = firewire\n", "line 3: sti must be no, scsi, usb or usb-own"},
      {"port = 100\n", "line 3: port must be 0-99"},
      {"port = -1\n", "line 3: port must be 0-99"},
      {"usb-product = 0x12345\n", "line 3: usb-product must be a hexadecimal number 0-FFFF"},
      {"usd = 40071B04-BF33-11D1-BF71-00104B291C47\n", "line 3: usd must be a class id {...} or none"},
      {"sti = usb\nport = 2\n[camera]\nmodel = 8\ntarget = 1\nsti = usb\nport = 2\n",
       "two cameras on Still Image port 2"},
  };
  for (const Case& c : cases) {
    kmvsim::Config config;
    std::string error;
    EXPECT_FALSE(kmvsim::ParseConfig(head + c.lines, &config, &error)) << c.lines;
    EXPECT_EQ(error, c.error);
  }
  // One number on two drivers is two ports.
  kmvsim::Config config =
      Parse("[camera]\nmodel = 8\nsti = usb\nport = 2\n[camera]\nmodel = 8\ntarget = 1\nsti = scsi\nport = 2\n");
  EXPECT_EQ(config.cameras.size(), 2u);
}

TEST(SimSti, PortsNumberedPerDriver) {
  // No fixture stands behind this test, so it resets the shared bus itself, here and at its end.
  Bus::Instance().Reset();
  Bus::Instance().Configure(Parse(R"(
[camera]
model = 8
target = 0
sti = usb
port = 1
[camera]
model = 8
target = 1
sti = usb
[camera]
model = 8
target = 2
[camera]
model = 8
target = 3
sti = usb
[camera]
model = 8
target = 4
sti = scsi
)"));
  std::vector<kmvsim::StiDevice> devices = kmvsim::StiDevices();
  ASSERT_EQ(devices.size(), 4u);
  // Each driver counts its own ports and fills the gaps. On USB, target 0 has asked for 1, so
  // target 1 gets 0 and target 3 gets 2. Target 4 is the first on SCSI and gets 0 there. Target 2
  // is not installed and takes no number, while the index runs on over both drivers.
  const int expected[][3] = {{0, 1, 0}, {1, 0, 1}, {3, 2, 2}, {4, 0, 3}};  // target, port, index
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].camera->Target(), expected[i][0]);
    EXPECT_EQ(devices[i].port, expected[i][1]);
    EXPECT_EQ(devices[i].index, expected[i][2]);
  }
  EXPECT_EQ(devices[3].attach, StiAttach::kScsi);
  EXPECT_EQ(kmvsim::UsbBulkInPipe(0x2008), 0);
  EXPECT_EQ(kmvsim::UsbBulkInPipe(0x4008), 1);
  Bus::Instance().Reset();
}

// One USB camera at a0t5 without the power-on attention, which would otherwise answer the first
// command. The function is built from the address before SetUp configures the camera there. The
// log is on so that the tests can see which commands the requests turn into.
class UsbFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kmvsim::CameraConfig cam = kmvsim::MakeCamera("KMV 3K", 0, 5, "30077777");
    cam.sti = StiAttach::kUsb;
    cam.powerOnAttention = false;
    kmvsim::Config c;
    c.cameras.push_back(cam);
    Bus::Instance().Reset();
    Bus::Instance().Configure(c);
    Bus::Instance().EnableLog(true);
  }
  void TearDown() override { Bus::Instance().Reset(); }

  // Vendor request 26h for a chunk of `length` bytes; the status byte.
  uint8_t ReadChunk(uint32_t length, UsbResult expected = UsbResult::kOk) {
    kmvsim::UsbSetup setup{0xC0, kmvsim::kUsbRequestReadChunk, static_cast<uint16_t>(length >> 16),
                           static_cast<uint16_t>(length & 0xFFFF)};
    uint8_t status[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    size_t n = 0;
    EXPECT_EQ(usb_.Control(setup, status, sizeof status, &n), expected);
    return status[0];
  }
  // Puts the command block on the bulk pipe. A failed ASSERT leaves this helper, not the test that
  // called it.
  void WriteCommand(std::vector<uint8_t> cdb) {
    size_t n = 0;
    ASSERT_EQ(usb_.BulkOut(cdb.data(), cdb.size(), &n), UsbResult::kOk);
    EXPECT_EQ(n, cdb.size());
  }

  kmvsim::UsbFunction usb_{0, 5};
};

TEST_F(UsbFunctionTest, InquiryByVendorRequest) {
  uint8_t data[36] = {};
  size_t n = 0;
  // C0h is a vendor request towards the host and 40h one towards the device. The answer is
  // ordinary INQUIRY data, with the vendor name in bytes 8-15.
  ASSERT_EQ(usb_.Control({0xC0, 0x12, 0, 0}, data, sizeof data, &n), UsbResult::kOk);
  EXPECT_EQ(n, 36u);
  EXPECT_EQ(data[0], 0x06);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 8), "VELDMARK");
  // Requests the function does not know, or data towards it, stall.
  EXPECT_EQ(usb_.Control({0xC0, 0x13, 0, 0}, data, sizeof data, &n), UsbResult::kStall);
  EXPECT_EQ(usb_.Control({0x40, 0x12, 0, 0}, data, sizeof data, &n), UsbResult::kStall);
}

TEST_F(UsbFunctionTest, ChunkOfTheCommandWrittenToTheBulkPipe) {
  // The request itself succeeds and the refusal is in the status byte, so callers must check both.
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkCheckCondition);  // no command yet
  // READ(10) of the serial number text; the chunk length goes into CDB bytes 6-8.
  WriteCommand({0x28, 0, 0x97, 0, 0, 0, 0, 0, 0, 0});
  // Cleared after the command was written and before the chunk is asked for, so the single entry
  // below comes from the chunk request.
  Bus::Instance().ClearLog();
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkReady);
  ASSERT_EQ(Bus::Instance().Log().size(), 1u);
  // The command was written with length 0; the request has put 20 into byte 8.
  EXPECT_EQ(Bus::Instance().Log()[0].cdb, std::vector<uint8_t>({0x28, 0, 0x97, 0, 0, 0, 0, 0, 20, 0}));
  uint8_t data[32] = {};
  size_t n = 0;
  ASSERT_EQ(usb_.BulkIn(data, 8, &n), UsbResult::kOk);  // a chunk may be read in parts
  EXPECT_EQ(n, 8u);
  // Asks for 24 bytes and gets the 12 that remain of the 20. A short read is no error.
  ASSERT_EQ(usb_.BulkIn(data + 8, sizeof data - 8, &n), UsbResult::kOk);
  EXPECT_EQ(n, 12u);
  // The buffer was zeroed, and the eight characters are followed by a zero, so they compare as a C
  // string.
  EXPECT_STREQ(reinterpret_cast<char*>(data), "30077777");
  EXPECT_EQ(usb_.BulkIn(data, sizeof data, &n), UsbResult::kTimeout);  // nothing waits now
  // A chunk longer than 64 KiB carries its high bits in wValue.
  Bus::Instance().ClearLog();
  // No command is written again: the one from before still serves, now with the bytes 01 23 45 for
  // its length.
  ReadChunk(0x012345);
  EXPECT_EQ(Bus::Instance().Log()[0].cdb[6], 0x01);
  EXPECT_EQ(Bus::Instance().Log()[0].cdb[7], 0x23);
  EXPECT_EQ(Bus::Instance().Log()[0].cdb[8], 0x45);
}

TEST_F(UsbFunctionTest, BusyAndCheckConditionInTheStatusByte) {
  WriteCommand({0x28, 0, 0x97, 0, 0, 0, 0, 0, 0, 0});
  // Two chunks are answered busy and the third is ready, without the command being written again.
  // A caller repeats the chunk request alone.
  Bus::Instance().Camera(0, 5)->InjectBusy(2);
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkBusy);
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkBusy);
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkReady);
  WriteCommand({0x28, 0, 0x55, 0, 0, 0, 0, 0, 0, 0});  // a data type the camera does not know
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkCheckCondition);
  // The six bytes end before bytes 6-8. The pipe still takes the block, and the failure shows at
  // the chunk request.
  WriteCommand({0x12, 0, 0, 0, 36, 0});  // too short to carry a chunk length
  EXPECT_EQ(ReadChunk(20), kmvsim::kUsbChunkCheckCondition);
  size_t n = 0;
  // Seventeen bytes are more than the pipe takes as a command, so this is refused at once.
  uint8_t big[17] = {};
  EXPECT_EQ(usb_.BulkOut(big, sizeof big, &n), UsbResult::kStall);
}

TEST_F(UsbFunctionTest, UnpluggedCameraIsGone) {
  EXPECT_TRUE(usb_.Present());
  // From here the control request and both pipes report kGone, not a stall or a timeout, so a
  // caller can tell a missing camera from one that refuses or has nothing to send.
  Bus::Instance().Camera(0, 5)->SetUnplugged(true);
  EXPECT_FALSE(usb_.Present());
  uint8_t data[36];
  size_t n = 0;
  EXPECT_EQ(usb_.Control({0xC0, 0x12, 0, 0}, data, sizeof data, &n), UsbResult::kGone);
  EXPECT_EQ(usb_.BulkOut(data, 10, &n), UsbResult::kGone);
  EXPECT_EQ(usb_.BulkIn(data, 10, &n), UsbResult::kGone);
}

}  // namespace
