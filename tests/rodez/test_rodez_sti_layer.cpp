// The Still Image layer against scripted scanner ports (SRB statuses, time-outs, chunked reads,
// USB requests and pipes) and against the Still Image service over simulated cameras (device
// list, device information, INQUIRY by SCSI and by USB).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/sti.h"
#include "rodez_test_util.h"
#include "services.h"
#include "sti_layer.h"
#include "sti_ports_script.h"
#include "winplat/clock.h"

using namespace rodez;
using kmvsim::Bus;
using kmvsim::StiAttach;
using rodeztest::StiPortsScript;
using testsupport::DeviceCall;

namespace {

// Makes a record that leads straight to a scripted port, without a device list. The handle of -1
// means not open. The names are copied unchecked, so a port name passed here must fit its field.
RodEzDeviceRecord PortRecord(int16_t id, const char* port, uint16_t driverFlags = 0) {
  RodEzDeviceRecord r{};
  r.id = id;
  r.driverFlags = driverFlags;
  r.handle = -1;
  std::strcpy(r.deviceName, "Image\\0099");
  std::strcpy(r.portName, port);
  return r;
}

class StiLayerTest : public ::testing::Test {
 protected:
  // The bus is shared by the whole process, so it is reset before and after each test. The empty
  // configuration has no cameras; the ports come from the script.
  void SetUp() override {
    Bus::Instance().Reset();
    Bus::Instance().Configure(kmvsim::Config{});
  }
  void TearDown() override { Bus::Instance().Reset(); }

  // An opened layer with the device of that port selected.
  std::unique_ptr<CStiLayer> Selected(RodEzDeviceRecord rec) {
    // The record is taken by value: the handle that the selection writes goes into this copy, and
    // a test that needs it must select with a record of its own.
    auto layer = std::make_unique<CStiLayer>(0x204);
    EXPECT_EQ(layer->Open(), 0);
    EXPECT_EQ(layer->SelectDevice(&rec), 0);
    return layer;
  }

  // Counts the opens logged so far for one port, named without its "\\.\" prefix. The log keeps
  // growing, so callers compare the counts before and after a step.
  size_t OpensOf(const std::string& port) const {
    size_t n = 0;
    for (const DeviceCall& c : ports_.devices.Calls())
      if (c.kind == DeviceCall::kOpen && c.device == port) ++n;
    return n;
  }

  // The ports that exist at the start. A name ending in \0 or \1 is a pipe of its USB port and is
  // opened separately.
  StiPortsScript ports_{
      {"Scsiscan7", "UsbScan3", "UsbScan3\\0", "UsbScan3\\1", "UsbScan12", "UsbScan12\\0", "UsbScan12\\1", "OviScan1"}};
};

TEST_F(StiLayerTest, OpensOnTheWindowsVersionsWithTheService) {
  // The version codes are those of WinVersionCodeOf. On platform 1 the service is there from 0x102
  // on; on platform 2 just 0x203 and 0x204 open, and the fallback code 0x200 is refused.
  const std::pair<uint16_t, RodEzStatus> versions[] = {
      {0x000, 10002}, {0x001, 10002}, {0x101, 10002}, {0x102, 0}, {0x103, 0}, {0x104, 0},
      {0x200, 10002}, {0x201, 10002}, {0x202, 10002}, {0x203, 0}, {0x204, 0},
  };
  for (auto [version, expected] : versions) {
    CStiLayer layer(version);
    EXPECT_EQ(layer.Open(), expected) << std::hex << version;
    EXPECT_EQ(layer.Opened(), expected == 0);
    EXPECT_FALSE(layer.SystemErrorKept());  // no service was asked where there is none
    // A second call must repeat the first answer, for an open layer as well as for a refused one.
    EXPECT_EQ(layer.Open(), expected);
  }
}

TEST_F(StiLayerTest, MissingServiceIsASystemError) {
  CStiLayer layer(0x204, "NoSuchStillImage.dll");
  // The failure of the load itself is kept as the system error, and its system text takes the
  // place of a layer text below.
  EXPECT_EQ(layer.Open(), scERR_STI_INIT);
  EXPECT_TRUE(layer.SystemErrorKept());
  EXPECT_EQ(layer.SystemError(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  char text[256];
  EXPECT_EQ(layer.GetErrorText(text, sizeof text), 1);
  EXPECT_STREQ(text, "The module was not found.");
  // Starts out non-null to prove that the list pointer is cleared even though the layer never
  // opened.
  RodEzDeviceNode* list = reinterpret_cast<RodEzDeviceNode*>(1);
  EXPECT_EQ(layer.EnumDevices(&list, 3, nullptr), 0);
  EXPECT_EQ(list, nullptr);
  RodEzDeviceRecord rec = PortRecord(0x0108, "\\\\.\\Scsiscan7");
  EXPECT_EQ(layer.FindDevice(&rec, "VELDMARK KMV 3K"), scERR_NOT_FOUND);
  // A module that is no Still Image service.
  CStiLayer wrong(0x204, "wnaspi32.dll");
  // This module does load but lacks the service's entry point, so the kept error names a missing
  // procedure and not a missing module.
  EXPECT_EQ(wrong.Open(), scERR_STI_INIT);
  EXPECT_EQ(wrong.SystemError(), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  // The record's reserved bytes merely serve as some CDB. Without a selected device the request is
  // refused.
  RodEzScsiRequest req = rodeztest::ScsiRequest(rec.reserved, 6);
  EXPECT_EQ(layer.ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);
}

TEST_F(StiLayerTest, LayerInformationNamesTheDriverItShipsWith) {
  // The layer is left unopened: its description must be available without the service.
  CStiLayer layer(0x204);
  RodEzLayerInfo info{};
  layer.GetLayerInfo(&info);
  EXPECT_EQ(info.kind, RODEZ_LAYER_STI);
  EXPECT_STREQ(info.layerName, "Still Image");
  EXPECT_STREQ(info.libraryFile, "sti.dll");
  EXPECT_STREQ(info.libraryVersion, "5.1.2600");
  EXPECT_STREQ(info.driverFile, "zrSc2Usd.dll");
  EXPECT_STREQ(info.driverVersion, "1.0.0.2");
}

// Every SRB status: its RodEzStatus, and whether the port is opened again to see whether the
// device is still there.
TEST_F(StiLayerTest, SrbStatusTable) {
  // With bit 80h set the result is a check condition, whatever the other bits say: 84h and C2h
  // both give 10024. Without it the low six bits decide, so 41h counts as 01h, success, and 45h as
  // 05h, busy.
  struct Row {
    UCHAR srb;
    RodEzStatus status;
    bool recheck;
  } rows[] = {
      {0x00, 10009, false}, {0x01, 0, false},     {0x02, 10035, true},  {0x03, 10036, true},  {0x04, 10032, true},
      {0x05, 10026, false}, {0x06, 10067, true},  {0x07, 10098, true},  {0x08, 10009, false}, {0x09, 10042, true},
      {0x0A, 10038, true},  {0x0B, 10041, true},  {0x0C, 10098, true},  {0x0D, 10043, true},  {0x0E, 10044, true},
      {0x0F, 10040, true},  {0x10, 10045, true},  {0x11, 10008, true},  {0x12, 10037, true},  {0x13, 10033, true},
      {0x14, 10034, true},  {0x15, 10065, true},  {0x17, 10098, true},  {0x20, 10065, true},  {0x21, 10065, true},
      {0x22, 10067, true},  {0x23, 10098, true},  {0x3F, 10098, true},  {0x41, 0, false},     {0x45, 10026, false},
      {0x80, 10024, false}, {0x84, 10024, false}, {0xC2, 10024, false},
  };
  auto layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  uint8_t cdb[6] = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.srb));
    // Starts as true, so the rows that expect false prove that the function writes the flag.
    bool recheck = true;
    EXPECT_EQ(CStiLayer::SrbStatusOf(row.srb, &recheck), row.status);
    EXPECT_EQ(recheck, row.recheck);
    const size_t opens = OpensOf("Scsiscan7");
    // Scripts the status of the next command, so the same row is checked through the mapping
    // function and then through a whole request.
    ports_.srb = {row.srb};
    RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 6);
    EXPECT_EQ(layer->ExecScsi(&req), row.status);
    // The recheck is visible as one more open of the same port, and its absence as none.
    EXPECT_EQ(OpensOf("Scsiscan7") - opens, row.recheck ? 1u : 0u);
    // The layer keeps the status whole when bit 80h is set and otherwise just its low six bits:
    // 41h is kept as 01h, C2h as C2h.
    EXPECT_EQ(layer->LastSrbStatus(), (row.srb & 0x80) ? row.srb : (row.srb & 0x3F));
    EXPECT_NE(layer->MainHandle(), INVALID_HANDLE_VALUE);  // the port is there: the device stays
  }
  // 16h and 30h mean the device is gone, whatever the port says.
  for (UCHAR gone : {0x16, 0x30}) {
    // Each of the two needs a newly selected device, because the status makes the layer drop it
    // and the next request finds none.
    auto again = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
    ports_.srb = {gone};
    RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 6);
    EXPECT_EQ(again->ExecScsi(&req), gone == 0x16 ? scERR_TIMEOUT_WAIT : scERR_SYSTEM);
    EXPECT_EQ(again->MainHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(again->ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);
  }
}

TEST_F(StiLayerTest, RecheckForgetsTheDeviceWhosePortVanished) {
  auto layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 6);
  // Busy and sense valid are not checked: the device stays even with its port gone.
  ports_.devices.Remove("Scsiscan7");
  // Two statuses are queued, one for each of the two requests below.
  ports_.srb = {0x05, 0x84};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BUSY);
  EXPECT_EQ(layer->ExecScsi(&req), scERR_CHECK_CONDITION);
  EXPECT_EQ(layer->LastSrbStatus(), 0x84);
  EXPECT_NE(layer->MainHandle(), INVALID_HANDLE_VALUE);
  // Without arguments this call just tests for the device by opening its port. That fails here,
  // and the layer then closes and forgets the device.
  EXPECT_EQ(layer->GetDeviceInfo(nullptr, nullptr), scERR_NO_ACTIVE_DEVICE);  // the port does not open
  EXPECT_EQ(layer->MainHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ports_.devices.OpenHandles(), 0);  // its handle went with it

  ports_.devices.Add("Scsiscan7");
  layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  EXPECT_EQ(layer->GetDeviceInfo(nullptr, nullptr), 0);
  ports_.devices.Remove("Scsiscan7");
  // This status does lead to a recheck. The port is gone, so the device is forgotten, but the
  // request still returns its own error.
  ports_.srb = {0x0A};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_TIMEOUT_SEL);
  EXPECT_EQ(layer->KeptRecord().deviceName[0], '\0');
  EXPECT_EQ(layer->KeptRecord().handle, -1);
  EXPECT_EQ(layer->ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);
  // The status of the failed command is no longer kept once the device is gone.
  EXPECT_EQ(layer->LastSrbStatus(), 0);
}

TEST_F(StiLayerTest, CommandBlockAndTimeOuts) {
  RodEzDeviceRecord rec = PortRecord(0x0108, "\\\\.\\Scsiscan7");
  // Built by hand and not through Selected, because the handle written back into the caller's
  // record is checked.
  auto layer = std::make_unique<CStiLayer>(0x204);
  ASSERT_EQ(layer->Open(), 0);
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  EXPECT_EQ(rec.handle, static_cast<int32_t>(reinterpret_cast<intptr_t>(layer->MainHandle())));
  EXPECT_EQ(layer->KeptRecord().handle, rec.handle);
  uint8_t cdb[12] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 20, 0, 0, 0};
  uint8_t data[20];
  uint8_t sense[64];
  struct Case {
    // The port gets twice the request's time-out: 15 gives 30 seconds and 1 gives 2. A time-out of
    // 0 gives 4. Direction 7 is none of the known ones and sets no data flag.
    uint16_t direction, timeout;
    ULONG flags;
    DWORD seconds;
  } cases[] = {{RODEZ_DIR_IN, 0, SRB_FLAGS_DATA_IN, 4},
               {RODEZ_DIR_OUT, 15, SRB_FLAGS_DATA_OUT, 30},
               {RODEZ_DIR_NONE, 1, 0, 2},
               {7, 0, 0, 4}};
  for (const Case& c : cases) {
    RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 10, data, sizeof data, c.direction, sense, 0x140);
    req.timeout = c.timeout;
    EXPECT_EQ(layer->ExecScsi(&req), 0);
    EXPECT_EQ(ports_.timeouts.back(), c.seconds);
    const SCSISCAN_CMD& cmd = ports_.commands.back().cmd;
    EXPECT_EQ(cmd.Size, sizeof(SCSISCAN_CMD));
    EXPECT_EQ(cmd.SrbFlags, c.flags);
    EXPECT_EQ(cmd.CdbLength, 10);
    EXPECT_EQ(cmd.SenseLength, 0x40);  // the low byte of the request's field
    EXPECT_EQ(cmd.pSenseBuffer, sense);
    EXPECT_EQ(cmd.TransferLength, 20u);
    EXPECT_EQ(std::memcmp(cmd.Cdb, cdb, 10), 0);
    EXPECT_EQ(cmd.Cdb[10], 0);
    // The caller's buffer goes to the driver directly, without a copy in between.
    EXPECT_EQ(ports_.commands.back().data, data);
    EXPECT_EQ(req.transferred, 20u);
  }
  // CDBs that do not fit the command's 16 bytes, or none at all, never reach the device.
  const size_t sent = ports_.commands.size();
  uint8_t big[32] = {};
  for (uint16_t length : {0, 17, 32}) {
    RodEzScsiRequest req = rodeztest::ScsiRequest(big, length);
    EXPECT_EQ(layer->ExecScsi(&req), scERR_BAD_PARAM);
  }
  RodEzScsiRequest noCdb = rodeztest::ScsiRequest(nullptr, 6);
  EXPECT_EQ(layer->ExecScsi(&noCdb), scERR_BAD_PARAM);
  EXPECT_EQ(layer->ExecScsi(nullptr), scERR_BAD_PARAM);
  EXPECT_EQ(ports_.commands.size(), sent);
  // The sixteen bytes are the most.
  RodEzScsiRequest sixteen = rodeztest::ScsiRequest(big, 16);
  EXPECT_EQ(layer->ExecScsi(&sixteen), 0);
}

TEST_F(StiLayerTest, ChunkedReadCarriesTheChunkLengthInItsOwnCdb) {
  auto layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  // The bytes AAh, BBh and CCh stand where the 24-bit transfer length belongs and must be replaced
  // in each command, while the bytes around them stay.
  uint8_t cdb[10] = {0x28, 0, 0x00, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0};
  const std::vector<uint8_t> original(cdb, cdb + 10);
  std::vector<uint8_t> data(0x12345 * 2 + 0x100, 0xEE);
  // Length 0 and direction OUT are deliberately at odds with a read: the plan supplies the
  // lengths, and the chunked read sets the direction itself.
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 10, data.data(), 0, RODEZ_DIR_OUT);
  req.timeout = 15;
  // Count, length of each chunk, and length of the last one: two of 0x12345 bytes and one of
  // 0x100, which together fill the buffer exactly.
  RodEzChunkPlan plan{3, 0x12345, 0x100};
  ports_.commands.clear();
  ports_.timeouts.clear();
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), 0);
  ASSERT_EQ(ports_.commands.size(), 3u);
  EXPECT_EQ(ports_.timeouts, std::vector<DWORD>({30}));  // set once
  const uint32_t lengths[3] = {0x12345, 0x12345, 0x100};
  for (int i = 0; i < 3; ++i) {
    const SCSISCAN_CMD& cmd = ports_.commands[i].cmd;
    EXPECT_EQ(cmd.SrbFlags, SRB_FLAGS_DATA_IN);  // whatever the request's direction
    // The length is stored high byte first: 0x12345 becomes 01h, 23h, 45h.
    EXPECT_EQ(cmd.Cdb[6], static_cast<uint8_t>(lengths[i] >> 16));
    EXPECT_EQ(cmd.Cdb[7], static_cast<uint8_t>(lengths[i] >> 8));
    EXPECT_EQ(cmd.Cdb[8], static_cast<uint8_t>(lengths[i]));
    EXPECT_EQ(cmd.Cdb[5], 1);
    EXPECT_EQ(cmd.TransferLength, lengths[i]);
    // Each chunk starts where the previous one ended, so the last begins at twice 0x12345 although
    // it is shorter itself.
    EXPECT_EQ(ports_.commands[i].data, data.data() + i * 0x12345);
  }
  EXPECT_EQ(std::vector<uint8_t>(cdb, cdb + 10), original);  // the caller's CDB is unchanged
  EXPECT_EQ(req.transferred, 0x12345u * 2 + 0x100);
  EXPECT_EQ(data[0x12345], 1);  // chunk 2 started where chunk 1 ended
  EXPECT_EQ(data[0x12345 * 2], 2);

  // One buffer: every chunk lands at the start.
  ports_.commands.clear();
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, true), 0);
  ASSERT_EQ(ports_.commands.size(), 3u);
  for (const auto& sent : ports_.commands) EXPECT_EQ(sent.data, data.data());
  // The first chunk fails: its status at once.
  ports_.commands.clear();
  ports_.srb = {0x84};
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), scERR_CHECK_CONDITION);
  EXPECT_EQ(ports_.commands.size(), 1u);
  // The count from the earlier successful call must not survive a failure in the first chunk.
  EXPECT_EQ(req.transferred, 0u);
  // A failing second chunk keeps what the first brought.
  ports_.srb = {0x01, 0x12};
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), scERR_DATA_TRANSFER);
  EXPECT_EQ(req.transferred, 0x12345u);
  // A plan of no chunks is a success, unlike a missing plan, which is a bad parameter.
  RodEzChunkPlan none{0, 100, 100};
  EXPECT_EQ(layer->ExecScsiChunked(&req, &none, false), 0);
  EXPECT_EQ(layer->ExecScsiChunked(&req, nullptr, false), scERR_BAD_PARAM);
  // One byte more than a command block holds, the same limit as for a single request.
  req.cdbLength = 17;
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), scERR_BAD_PARAM);
}

TEST_F(StiLayerTest, NothingWithoutADevice) {
  CStiLayer layer(0x204);
  uint8_t cdb[10] = {};
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 10);
  RodEzChunkPlan plan{1, 10, 10};
  RodEzUsbRequest usb{};
  EXPECT_EQ(layer.ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);  // not even open
  ASSERT_EQ(layer.Open(), 0);
  EXPECT_EQ(layer.ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);
  EXPECT_EQ(layer.ExecScsiChunked(&req, &plan, false), scERR_NO_ACTIVE_DEVICE);
  EXPECT_EQ(layer.UsbControl(&usb), scERR_NO_ACTIVE_DEVICE);
  EXPECT_EQ(layer.UsbReadChunked(&usb, &usb, &plan, false), scERR_NO_ACTIVE_DEVICE);
  EXPECT_EQ(layer.GetDeviceInfo(nullptr, nullptr), scERR_NO_ACTIVE_DEVICE);
  // This port is not among the scripted ones, so the selection fails and the record's handle stays
  // -1.
  RodEzDeviceRecord gone = PortRecord(0x0108, "\\\\.\\Scsiscan8");
  EXPECT_EQ(layer.SelectDevice(&gone), scERR_ATTACH);
  EXPECT_EQ(gone.handle, -1);
  EXPECT_EQ(layer.SelectDevice(nullptr), scERR_BAD_PARAM);
  // A port name that fills its field without a NUL opens nothing and reads nothing beyond it.
  RodEzDeviceRecord full = PortRecord(0x0108, "");
  // Both name fields are filled to the last byte, so a plain string copy would run on into
  // whatever follows them.
  std::memset(full.portName, 'A', sizeof full.portName);
  std::memset(full.deviceName, 'B', sizeof full.deviceName);
  EXPECT_EQ(layer.SelectDevice(&full), scERR_ATTACH);
  RodEzDeviceInfo info{};
  EXPECT_EQ(layer.GetDeviceInfo(&info, &full), scERR_ATTACH);  // no such device at the service
}

TEST_F(StiLayerTest, ErrorTextsBoundedToTheCallersLength) {
  auto layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 6);
  // The text shows the kept status in decimal: 23h is 35.
  ports_.srb = {0x23};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_SYSTEM);
  const std::string full = "Unknown STI error: 35\nPlease call Veldmark Customer Support for assistance.";
  char text[256];
  EXPECT_EQ(layer->GetErrorText(text, sizeof text), 1);
  EXPECT_EQ(text, full);
  for (LONG len : {1, 10, 20, 30}) {
    // Larger than any length tried, so the byte just after the stated length exists and can be
    // checked for its 'X'.
    char small[40];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(layer->GetErrorText(small, len), 1);
    EXPECT_EQ(std::string(small), full.substr(0, static_cast<size_t>(len - 1))) << len;
    EXPECT_EQ(small[len], 'X');
  }
  // With no room for even the NUL the layer answers 0, unlike the component's own function, which
  // still answers 1 for its codes.
  EXPECT_EQ(layer->GetErrorText(text, 0), 0);
  // A system error: its text.
  RodEzDeviceRecord usb = PortRecord(0x0206, "\\\\.\\OviScan1", 2);
  layer = Selected(usb);
  // A failed USB request leaves a system error, and the error text is then the system's and no
  // longer the SRB status text.
  ports_.usbError = ERROR_DEVICE_NOT_CONNECTED;
  uint8_t byte;
  RodEzUsbRequest vendor = rodeztest::UsbRequest(0, 0x30, 0xC0, &byte, 1);
  EXPECT_EQ(layer->UsbControl(&vendor), scERR_SYSTEM);
  EXPECT_TRUE(layer->SystemErrorKept());
  EXPECT_EQ(layer->SystemError(), static_cast<int32_t>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(layer->GetErrorText(text, sizeof text), 1);
  EXPECT_STREQ(text, "The device is not connected.");
  EXPECT_EQ(layer->GetErrorText(text, 8), 1);
  EXPECT_STREQ(text, "The dev");
}

TEST_F(StiLayerTest, UsbPipesOfTheSystemDriver) {
  struct Case {
    const char* port;
    // The driver flags decide which pipe is which. On the same port, 0x0001 writes to pipe 0 and
    // reads from pipe 1, while 0x2001 has them the other way round.
    uint16_t flags;
    const char *write, *read;
  } cases[] = {
      {"\\\\.\\UsbScan3", 0x0001, "UsbScan3\\0", "UsbScan3\\1"},
      {"\\\\.\\UsbScan3", 0x2001, "UsbScan3\\1", "UsbScan3\\0"},
      {"\\\\.\\UsbScan12", 0x0101, "UsbScan12\\0", "UsbScan12\\1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    auto layer = Selected(PortRecord(0x0206, c.port, c.flags));
    ports_.reads.clear();
    ports_.writes.clear();
    uint8_t block[10] = {0x28};
    // In the request's flags 4 selects a bulk write and 2 a bulk read; the requests with 0 or 1 in
    // these tests go out as vendor requests.
    RodEzUsbRequest write = rodeztest::UsbRequest(4, 0, 0, block, sizeof block);
    EXPECT_EQ(layer->UsbControl(&write), 0);
    EXPECT_EQ(write.returned, 10u);
    RodEzUsbRequest read = write;
    read.flags = 2;
    EXPECT_EQ(layer->UsbControl(&read), 0);
    ASSERT_EQ(ports_.writes.size(), 1u);
    ASSERT_EQ(ports_.reads.size(), 1u);
    EXPECT_EQ(ports_.writes[0].port, c.write);
    EXPECT_EQ(ports_.reads[0].port, c.read);
    layer->CloseDevice(0);
    // Closing must release the pipes as well as the port itself.
    EXPECT_EQ(ports_.devices.OpenHandles(), 0);
  }
  // A pipe that does not open: no device.
  ports_.devices.Remove("UsbScan3\\1");
  CStiLayer layer(0x204);
  ASSERT_EQ(layer.Open(), 0);
  RodEzDeviceRecord rec = PortRecord(0x0206, "\\\\.\\UsbScan3", 1);
  EXPECT_EQ(layer.SelectDevice(&rec), scERR_ATTACH);
  EXPECT_EQ(layer.MainHandle(), INVALID_HANDLE_VALUE);
  // The port was there, so a selection that fails at its pipe must give back what it had already
  // opened.
  EXPECT_EQ(ports_.devices.OpenHandles(), 0);
}

TEST_F(StiLayerTest, UsbRequestsOnTheirDriversControl) {
  // The maker's own driver takes bulk transfers on the port and its own request control.
  auto layer = Selected(PortRecord(0x0206, "\\\\.\\OviScan1", 2));
  // With this driver both pipes are the port's own handle, so there is no separate pipe to open.
  EXPECT_EQ(layer->ReadPipe(), layer->MainHandle());
  EXPECT_EQ(layer->WritePipe(), layer->MainHandle());
  uint8_t data[8] = {};
  RodEzUsbRequest vendor = rodeztest::UsbRequest(1, 0x33, 0xC1, data, sizeof data);
  vendor.wIndex = 0x1234;
  vendor.wValue = 0x5678;
  EXPECT_EQ(layer->UsbControl(&vendor), 0);
  EXPECT_EQ(vendor.returned, 8u);
  ASSERT_EQ(ports_.usbRequests.size(), 1u);
  const rodeztest::SentUsbRequest& sent = ports_.usbRequests[0];
  EXPECT_EQ(sent.control, IOCTL_OVISCAN_SEND_REQUEST);
  // The value travels in the offset field and the index in the index field; the two must not be
  // swapped.
  EXPECT_EQ(sent.block.uOffset, 0x5678u);
  EXPECT_EQ(sent.block.uIndex, 0x1234u);
  EXPECT_EQ(sent.block.uLength, 8u);
  EXPECT_EQ(sent.block.pbyData, data);
  EXPECT_EQ(sent.block.bRequest, 0x33);
  EXPECT_EQ(sent.block.bmRequestType, 0xC1);
  // The direction comes from the top bit of the request type: C1h is a read from the device, and
  // the 41h used further down a write to it.
  EXPECT_EQ(sent.block.fTransferDirectionIn, 1);
  EXPECT_EQ(sent.out, data);
  EXPECT_EQ(sent.outSize, 8u);
  RodEzUsbRequest read = vendor;
  read.flags = 2;
  EXPECT_EQ(layer->UsbControl(&read), 0);
  EXPECT_EQ(ports_.reads.back().port, "OviScan1");

  // A short bulk write; a failed one closes the device.
  RodEzUsbRequest write = vendor;
  write.flags = 4;
  ports_.writeShort = true;
  // Seven of eight bytes went out. That is a transfer error, but the device stays open, so the
  // next write still reaches the pipe.
  EXPECT_EQ(layer->UsbControl(&write), scERR_DATA_TRANSFER);
  EXPECT_EQ(write.returned, 7u);
  ports_.writeShort = false;
  ports_.writeError = ERROR_GEN_FAILURE;
  EXPECT_EQ(layer->UsbControl(&write), scERR_SYSTEM);
  EXPECT_EQ(layer->SystemError(), static_cast<int32_t>(ERROR_GEN_FAILURE));  // not the closing's
  EXPECT_EQ(layer->MainHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ports_.devices.OpenHandles(), 0);

  // The system driver's request control; without pipes, bulk transfers are bad parameters.
  layer = Selected(PortRecord(0x0108, "\\\\.\\Scsiscan7"));
  // This port was selected with driver flags 0, so it has no pipes but still takes vendor
  // requests.
  vendor.bmRequestType = 0x41;
  EXPECT_EQ(layer->UsbControl(&vendor), 0);
  EXPECT_EQ(ports_.usbRequests.back().control, IOCTL_SEND_USB_REQUEST);
  EXPECT_EQ(ports_.usbRequests.back().block.fTransferDirectionIn, 0);
  EXPECT_EQ(layer->UsbControl(&read), scERR_BAD_PARAM);
  EXPECT_EQ(layer->UsbControl(&write), scERR_BAD_PARAM);
  EXPECT_EQ(layer->UsbControl(nullptr), scERR_BAD_PARAM);
}

TEST_F(StiLayerTest, CloseDeviceForgettingOnlyLeavesTheHandlesOpen) {
  auto layer = Selected(PortRecord(0x0206, "\\\\.\\UsbScan3", 1));
  // The port and its two pipes.
  EXPECT_EQ(ports_.devices.OpenHandles(), 3);
  layer->CloseDevice(CStiLayer::kForgetOnly);
  EXPECT_EQ(layer->MainHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(layer->KeptRecord().handle, -1);
  EXPECT_EQ(ports_.devices.OpenHandles(), 3);
  // The three handles forgotten above are still open, so there are six until the next call closes
  // the new device's three.
  layer = Selected(PortRecord(0x0206, "\\\\.\\UsbScan3", 1));
  layer->CloseDevice(0);
  EXPECT_EQ(ports_.devices.OpenHandles(), 3);  // only the forgotten three are left
}

// Starts each test with a selected USB port and a matching pair of requests: a vendor request that
// announces a chunk and receives a status, and the bulk read that fetches it.
class UsbChunkedTest : public StiLayerTest {
 protected:
  void SetUp() override {
    StiLayerTest::SetUp();
    // Flags 0x2001 make pipe 0 the read pipe, which is where the bulk reads are expected.
    layer_ = Selected(PortRecord(0x0206, "\\\\.\\UsbScan3", 0x2001));
    vendor_ = rodeztest::UsbRequest(0, 0x26, 0xC0, status_, sizeof status_);
    // In seconds: how long a busy device is asked again before the read gives up.
    vendor_.busyTimeout = 5;
    read_ = rodeztest::UsbRequest(2, 0, 0, data_.data());
    ports_.usbRequests.clear();
    ports_.reads.clear();
  }

  std::unique_ptr<CStiLayer> layer_;
  uint8_t status_[2] = {};
  // Large enough for the longest plan used: twice 0x12345 and 0x40 bytes come to 0x246CA.
  std::vector<uint8_t> data_ = std::vector<uint8_t>(0x30000);
  RodEzUsbRequest vendor_{};
  RodEzUsbRequest read_{};
};

TEST_F(UsbChunkedTest, VendorRequestThenBulkReadPerChunk) {
  RodEzChunkPlan plan{3, 0x012345, 0x40};
  // An old count that must not be added to the new total.
  read_.returned = 99;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), 0);
  ASSERT_EQ(ports_.usbRequests.size(), 3u);
  const uint32_t lengths[3] = {0x012345, 0x012345, 0x40};
  for (int i = 0; i < 3; ++i) {
    const IO_BLOCK_EX& b = ports_.usbRequests[i].block;
    EXPECT_EQ(b.bRequest, 0x26);
    // The chunk length is split over the two fields: 0x012345 gives offset 1 and index 0x2345.
    EXPECT_EQ(b.uOffset, lengths[i] >> 16);
    EXPECT_EQ(b.uIndex, lengths[i] & 0xFFFF);
    EXPECT_EQ(b.uLength, 2u);
    EXPECT_EQ(b.pbyData, status_);
    EXPECT_EQ(ports_.usbRequests[i].control, IOCTL_SEND_USB_REQUEST);
    EXPECT_EQ(ports_.usbRequests[i].port, "UsbScan3");
    EXPECT_EQ(ports_.reads[i].length, lengths[i]);
    EXPECT_EQ(ports_.reads[i].port, "UsbScan3\\0");
  }
  EXPECT_EQ(read_.returned, 0x012345u * 2 + 0x40);
  EXPECT_EQ(data_[0], 0);  // each read fills from its own place
  EXPECT_EQ(data_[0x012345], 1);
  EXPECT_EQ(data_[0x012345 * 2], 2);
  EXPECT_EQ(read_.data, data_.data());  // the caller's request keeps its pointer
  // One buffer: every chunk lands at the start.
  std::fill(data_.begin(), data_.end(), 0xEE);
  // The script's next starting value. Each read starts one higher than the read before it and
  // counts up from byte to byte.
  const uint8_t first = ports_.readByte;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, true), 0);
  EXPECT_EQ(data_[0], static_cast<uint8_t>(first + 2));            // the last chunk
  EXPECT_EQ(data_[0x40], static_cast<uint8_t>(first + 1 + 0x40));  // the second one, longer
  // The longest chunk ends just before this byte, so it must still hold the filling.
  EXPECT_EQ(data_[0x012345], 0xEE);
  EXPECT_EQ(read_.returned, 0x012345u * 2 + 0x40);
}

TEST_F(UsbChunkedTest, BusyAnswersAreWaitedOutOnTheClock) {
  // The waits move this clock and not real time, so the test runs at once and can add up what was
  // slept.
  winplat::FakeClock clock(1'000'000, 1'700'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  RodEzChunkPlan plan{1, 64, 64};
  // Status 08h is waited out for a second and 81h for 10 milliseconds; 00h lets the read go ahead.
  // Two and three of them make 2030 milliseconds.
  ports_.chunkAnswers = {0x08, 0x08, 0x81, 0x81, 0x81, 0x00};
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), 0);
  EXPECT_EQ(ports_.usbRequests.size(), 6u);
  EXPECT_EQ(clock.SleptMs(), 2 * 1000u + 3 * 10u);
  EXPECT_EQ(read_.returned, 64u);

  // Still busy when the busy time-out has gone: 10026, nothing read.
  ports_.usbRequests.clear();
  ports_.reads.clear();
  // Far more busy answers than the time-out allows, so the deadline ends the wait and not the
  // script.
  ports_.chunkAnswers = std::deque<uint8_t>(100, 0x08);
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_BUSY);
  EXPECT_EQ(ports_.usbRequests.size(), 6u);  // the first and one a second for five seconds
  EXPECT_TRUE(ports_.reads.empty());
  // A busy time-out of 0: one request.
  ports_.usbRequests.clear();
  // The first request is still sent; just the repeating falls away.
  vendor_.busyTimeout = 0;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_BUSY);
  EXPECT_EQ(ports_.usbRequests.size(), 1u);
  // Check condition.
  ports_.chunkAnswers = {0x02};
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_CHECK_CONDITION);
}

TEST_F(UsbChunkedTest, BusyWaitAcrossTheTickCountWrap) {
  // Two seconds before a 32-bit tick count wraps: a deadline in 32 bits would end the wait at once.
  winplat::FakeClock clock(0xFFFFFFFFull - 2000, 1'700'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  RodEzChunkPlan plan{1, 64, 64};
  ports_.chunkAnswers = std::deque<uint8_t>(100, 0x08);
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_BUSY);
  // The full five seconds must pass, although the 32-bit count would wrap after about two.
  EXPECT_EQ(clock.SleptMs(), 5000u);
}

TEST_F(UsbChunkedTest, RequestsItRefuses) {
  RodEzChunkPlan plan{1, 64, 64};
  RodEzUsbRequest wrong = vendor_;
  // The vendor request has to be the one that announces a chunk; a neighbouring request code is
  // refused.
  wrong.bRequest = 0x27;
  EXPECT_EQ(layer_->UsbReadChunked(&wrong, &read_, &plan, false), scERR_BAD_PARAM);
  RodEzUsbRequest write = read_;
  write.flags = 4;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &write, &plan, false), scERR_BAD_PARAM);
  RodEzUsbRequest noData = vendor_;
  // The device's status is delivered into this buffer, so a request without one, or with a length
  // of 0, cannot be carried out.
  noData.data = nullptr;
  EXPECT_EQ(layer_->UsbReadChunked(&noData, &read_, &plan, false), scERR_BAD_PARAM);
  RodEzUsbRequest noLength = vendor_;
  noLength.dataLength = 0;
  EXPECT_EQ(layer_->UsbReadChunked(&noLength, &read_, &plan, false), scERR_BAD_PARAM);
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, nullptr, false), scERR_BAD_PARAM);
  // The checks come before any traffic: none of the refused calls sent a vendor request.
  EXPECT_TRUE(ports_.usbRequests.empty());
  // A failing vendor request or bulk read: the system error.
  ports_.usbError = ERROR_GEN_FAILURE;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_SYSTEM);
  EXPECT_EQ(layer_->SystemError(), static_cast<int32_t>(ERROR_GEN_FAILURE));
  // Clearing this error lets the vendor request pass, so the next failure comes from the bulk
  // read. It also shows that the device is still selected after the first failure.
  ports_.usbError = ERROR_SUCCESS;
  ports_.readError = ERROR_SEM_TIMEOUT;
  EXPECT_EQ(layer_->UsbReadChunked(&vendor_, &read_, &plan, false), scERR_SYSTEM);
  EXPECT_EQ(layer_->SystemError(), static_cast<int32_t>(ERROR_SEM_TIMEOUT));
}

// Devices of the Still Image service: the simulated cameras.
class StiLayerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kmvsim::Config c;
    // Adds one camera with its attachment and port number. A product of 0 keeps the model's own.
    // The pointer returned points into the vector and is good only until the next camera is added,
    // so just the last one is used.
    auto add = [&c](const char* model, int target, StiAttach sti, int port, uint16_t product) {
      kmvsim::CameraConfig cam = kmvsim::MakeCamera(model, 0, target);
      cam.sti = sti;
      cam.stiPort = port;
      cam.powerOnAttention = false;
      if (product) cam.usbProduct = product;
      c.cameras.push_back(cam);
      return &c.cameras.back();
    };
    add("KMV 3K", 2, StiAttach::kScsi, -1, 0);
    add("KMV 2K", 3, StiAttach::kUsb, 10, 0x4006);
    add("EKMV", 4, StiAttach::kUsbOwnDriver, 1, 0);
    add("KMV 2K", 5, StiAttach::kUsb, 0, 0x0106);
    kmvsim::CameraConfig* other = add("KMV 2K", 6, StiAttach::kUsb, 2, 0);
    // The model stays but the names change, which gives the service a scanner of another maker on
    // an ordinary USB port.
    other->vendor = "ACME";
    other->product = "SCANNER";
    Bus::Instance().Reset();
    Bus::Instance().Configure(c);
    ASSERT_EQ(layer_.Open(), 0);
  }
  void TearDown() override { Bus::Instance().Reset(); }

  CStiLayer layer_{0x204};
};

TEST_F(StiLayerServiceTest, DeviceListWithInquiryNamesAndDriverFlags) {
  RodEzDeviceNode* list = nullptr;
  ASSERT_EQ(layer_.EnumDevices(&list, 3, nullptr), 5);
  struct Expected {
    int16_t id;
    const char* device;
    const char* port;
    // The flags come from the driver and the product: the two USB cameras configured with products
    // 0x4006 and 0x0106 are expected with 0x4001 and 0x0101.
    uint16_t flags, bus;
    const char* name;
  } expected[] = {
      {0x0108, "Image\\0000", "\\\\.\\Scsiscan0", 0, 1, "VELDMARK KMV 3K"},
      {0x0206, "Image\\0001", "\\\\.\\UsbScan10", 0x4001, 2, "VELDMARK KMV 2K"},  // two-digit port
      {0x0204, "Image\\0002", "\\\\.\\OviScan1", 0x2002, 2, "VELDMARK EKMV"},
      {0x0206, "Image\\0003", "\\\\.\\UsbScan0", 0x0101, 2, "VELDMARK KMV 2K"},
      {0x0206, "Image\\0004", "\\\\.\\UsbScan2", 0, 0, ""},  // another maker: no bus, no INQUIRY
  };
  // The nodes follow the order in which the cameras were configured.
  const RodEzDeviceNode* node = list;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.device);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->record.id, e.id);
    EXPECT_STREQ(node->record.deviceName, e.device);
    EXPECT_STREQ(node->record.portName, e.port);
    EXPECT_EQ(node->record.driverFlags, e.flags);
    EXPECT_EQ(node->record.handle, -1);
    EXPECT_EQ(node->info.size, 56);
    EXPECT_EQ(node->info.typeMask, 1);
    EXPECT_EQ(node->info.busKind, e.bus);
    // Devices of this service have no SCSI address to report, so adapter and target are both 255.
    EXPECT_EQ(node->info.adapter, 255);
    EXPECT_EQ(node->info.target, 255);
    EXPECT_STREQ(node->info.name, e.name);
    EXPECT_EQ(node->one, 1);
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
  // Compared by length, because the revision is taken as four characters without relying on a NUL.
  EXPECT_EQ(std::string(list->info.revision, 4), "3.10");
  // The list belongs to the caller, and this call frees it with all its nodes.
  RodEzFreeNodeList(list);

  // Filters: the count is the list's.
  EXPECT_EQ(layer_.EnumDevices(&list, 2, nullptr), 0);  // no scanners
  EXPECT_EQ(list, nullptr);
  // The name filter is applied to the INQUIRY name, so it finds the two cameras of this model and
  // leaves out the foreign device, which has none.
  ASSERT_EQ(layer_.EnumDevices(&list, 1, "VELDMARK KMV 2K"), 2);
  EXPECT_STREQ(list->next->record.deviceName, "Image\\0003");
  RodEzFreeNodeList(list);
  EXPECT_EQ(layer_.EnumDevices(&list, 1, "ACME SCANNER"), 0);  // another maker's device has no INQUIRY name
}

TEST_F(StiLayerServiceTest, DeviceInfoAndItsFailures) {
  RodEzDeviceRecord rec{};
  std::strcpy(rec.deviceName, "Image\\0001");
  RodEzDeviceInfo info;
  // Filled with a pattern to prove that the call writes the fields checked below, the zero field
  // among them.
  std::memset(&info, 0xEE, sizeof info);
  EXPECT_EQ(layer_.GetDeviceInfo(&info, &rec), 0);
  EXPECT_STREQ(info.name, "VELDMARK KMV 2K");
  EXPECT_EQ(info.zero, 0u);
  // Only the device name was given; the call fills in the id and the port name from the service.
  EXPECT_EQ(rec.id, 0x0206);
  EXPECT_STREQ(rec.portName, "\\\\.\\UsbScan10");

  RodEzDeviceRecord empty{};
  EXPECT_EQ(layer_.GetDeviceInfo(&info, &empty), scERR_BAD_PARAM);
  std::strcpy(empty.deviceName, "Image\\0042");
  EXPECT_EQ(layer_.GetDeviceInfo(&info, &empty), scERR_ATTACH);
  // On this version the layer does not open, and the call reports that instead of looking for the
  // device.
  CStiLayer closed(0x202);
  EXPECT_EQ(closed.GetDeviceInfo(&info, &rec), scERR_STI_INIT);
  // A camera whose port is gone cannot answer INQUIRY.
  Bus::Instance().Camera(0, 2)->SetUnplugged(true);
  std::strcpy(rec.deviceName, "Image\\0000");
  EXPECT_EQ(layer_.GetDeviceInfo(&info, &rec), scERR_ATTACH);
}

TEST_F(StiLayerServiceTest, FindDeviceByNameAndId) {
  RodEzDeviceRecord rec{};
  // An id from the other layer must not be taken for a hint, so the search starts afresh and
  // returns the first device with that name.
  rec.id = static_cast<int16_t>(0x8002);  // an ASPI id is no id of this layer
  ASSERT_EQ(layer_.FindDevice(&rec, "VELDMARK KMV 2K"), 0);
  EXPECT_STREQ(rec.deviceName, "Image\\0001");
  // A record of this layer that still answers to the name stays as it is.
  EXPECT_EQ(layer_.FindDevice(&rec, "VELDMARK KMV 2K"), 0);
  EXPECT_STREQ(rec.deviceName, "Image\\0001");
  EXPECT_EQ(layer_.FindDevice(&rec, "VELDMARK KMV 9K"), scERR_NOT_FOUND);
  // After a failed search the record must not claim an open handle.
  EXPECT_EQ(rec.handle, -1);
  EXPECT_EQ(layer_.FindDevice(&rec, nullptr), scERR_BAD_PARAM);
  // Selected, its INQUIRY goes through the open port.
  rec = RodEzDeviceRecord{};
  ASSERT_EQ(layer_.FindDevice(&rec, "VELDMARK EKMV"), 0);
  ASSERT_EQ(layer_.SelectDevice(&rec), 0);
  EXPECT_EQ(layer_.SelectDevice(&rec), 0);  // the same device again costs nothing
  RodEzDeviceInfo info{};
  EXPECT_EQ(layer_.GetDeviceInfo(&info, &rec), 0);
  EXPECT_STREQ(info.name, "VELDMARK EKMV");
  // Without arguments the call tests for the selected device, here with its port present and below
  // with the camera unplugged.
  EXPECT_EQ(layer_.GetDeviceInfo(nullptr, nullptr), 0);
  Bus::Instance().Camera(0, 4)->SetUnplugged(true);
  EXPECT_EQ(layer_.GetDeviceInfo(nullptr, nullptr), scERR_NO_ACTIVE_DEVICE);
}

}  // namespace
