// The whole Still Image road: CoCreateInstance -> zr_RodEZ -> Still Image layer -> Still Image
// service replacement -> scanner ports -> simulated cameras, beside the ASPI road.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/sti.h"
#include "road_fixture.h"
#include "rodez/optocamio.h"
#include "rodez_test_util.h"
#include "testsupport/temp_dir.h"
#include "winplat/clock.h"
#include "winplat/com.h"

using kmvsim::Bus;
using kmvsim::StiAttach;

namespace {

// A capture of the USB camera (an EKMV): 600 lines of 533 triplets of 16-bit samples, read in
// chunks of whole lines.
constexpr uint32_t kLineBytes = 533u * 3u * 2u;
constexpr uint32_t kCaptureBytes = 600u * kLineBytes;
constexpr uint32_t kChunkBytes = 60000u / kLineBytes * kLineBytes;

class StiRoadTest : public rodeztest::ComponentRoad {
 protected:
  void SetUp() override {
    kmvsim::Config c;
    auto add = [&c](const char* model, int adapter, int target, const char* serial, StiAttach sti) {
      kmvsim::CameraConfig cam = kmvsim::MakeCamera(model, adapter, target, serial);
      cam.sti = sti;
      cam.powerOnAttention = false;
      c.cameras.push_back(cam);
      return &c.cameras.back();
    };
    add("KMV 3K", 0, 2, "30012345", StiAttach::kNone);  // on the SCSI bus only
    add("KMV 2K", 1, 4, "20054321", StiAttach::kScsi);  // SCSI bus and Still Image service
    add("EKMV", 0, 5, "40011111", StiAttach::kUsb)->powerOnAttention = true;
    kmvsim::CameraConfig* other = add("KMV 2K", 0, 6, "1", StiAttach::kUsbOwnDriver);
    other->vendor = "ACME";
    other->product = "SCANNER";
    Start(c);
  }

  void SelectUsbCamera() {
    RodEzDeviceRecord rec{};
    ASSERT_EQ(io_->FindDevice(&rec, "VELDMARK EKMV"), 0);  // not on the SCSI bus: the Still Image layer finds it
    EXPECT_STREQ(rec.portName, "\\\\.\\UsbScan0");
    ASSERT_EQ(io_->SelectDevice(&rec), 0);
  }

  // The first command hears of the camera's power-on.
  void TakeUnitAttention() {
    uint8_t cdb[6] = {};
    uint8_t sense[18] = {};
    RodEzScsiRequest tur = rodeztest::ScsiRequest(cdb, 6, nullptr, 0, RODEZ_DIR_NONE, sense, sizeof sense);
    EXPECT_EQ(io_->ExecScsi(&tur), scERR_CHECK_CONDITION);
  }

  // The picture the camera holds, read on the bus in one piece; then its readout is started again
  // (C5h), so that the chunks of the road's reads continue it from its first line.
  std::vector<uint8_t> WholeCapture() {
    std::vector<uint8_t> whole(kCaptureBytes);
    uint8_t read[10] = {
        0x28, 0, 0x00, 0, 0, 1, uint8_t(kCaptureBytes >> 16), uint8_t(kCaptureBytes >> 8), uint8_t(kCaptureBytes), 0};
    kmvsim::BusRequest req;
    req.adapter = 0;
    req.target = 5;
    req.cdb = read;
    req.cdbLength = sizeof read;
    req.direction = kmvsim::Direction::kIn;
    req.data = whole.data();
    req.dataLength = whole.size();
    EXPECT_EQ(Bus::Instance().Execute(req).transferred, kCaptureBytes);
    uint8_t prepare[6] = {0xC5, 0, 0, 0, 0, 0};
    RodEzScsiRequest start = rodeztest::ScsiRequest(prepare, 6);
    EXPECT_EQ(io_->ExecScsi(&start), 0);
    return whole;
  }
  // A picture that is not the same line again and again.
  static void ExpectAPicture(const std::vector<uint8_t>& whole) {
    EXPECT_NE(std::memcmp(whole.data(), whole.data() + 300 * kLineBytes, kLineBytes), 0);
  }
};

TEST_F(StiRoadTest, BothLayersListedAndMerged) {
  RodEzDeviceNode* list = nullptr;
  ASSERT_EQ(io_->EnumDevices(&list, 1, nullptr), 4);
  struct Expected {
    int16_t id;
    const char* name;
    uint16_t bus;
    const char* port;
  } expected[] = {
      {static_cast<int16_t>(0x8002), "VELDMARK KMV 3K", 1, ""},
      {static_cast<int16_t>(0x8104), "VELDMARK KMV 2K", 1, ""},  // listed once: by ASPI
      {0x0204, "VELDMARK EKMV", 2, "\\\\.\\UsbScan0"},
      {0x0206, "", 0, "\\\\.\\OviScan0"},
  };
  const RodEzDeviceNode* node = list;
  for (const Expected& e : expected) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->record.id, e.id);
    EXPECT_STREQ(node->info.name, e.name);
    EXPECT_EQ(node->info.busKind, e.bus);
    EXPECT_STREQ(node->record.portName, e.port);
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
  io_->FreeDeviceList(list);
  // Each layer on its own.
  ASSERT_EQ(io_->StiEnumDevices(&list, 1, nullptr), 3);
  EXPECT_STREQ(list->record.portName, "\\\\.\\Scsiscan0");
  EXPECT_EQ(list->info.busKind, 1);
  io_->FreeDeviceList(list);
  ASSERT_EQ(io_->AspiEnumDevices(&list, 1, nullptr), 2);
  io_->FreeDeviceList(list);
}

TEST_F(StiRoadTest, UsbCameraTakesTheCameraLibrarysCommands) {
  SelectUsbCamera();
  uint8_t cdb[10] = {0, 0, 0, 0, 0, 0};
  uint8_t sense[18] = {};
  RodEzScsiRequest tur = rodeztest::ScsiRequest(cdb, 6, nullptr, 0, RODEZ_DIR_NONE, sense, sizeof sense);
  EXPECT_EQ(io_->ExecScsi(&tur), scERR_CHECK_CONDITION);  // just switched on
  EXPECT_EQ(sense[2], 0x06);
  EXPECT_EQ(sense[12], 0x29);
  EXPECT_EQ(io_->ExecScsi(&tur), 0);
  uint8_t read10[10] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 20, 0};
  char serial[20] = {};
  RodEzScsiRequest req =
      rodeztest::ScsiRequest(read10, 10, reinterpret_cast<uint8_t*>(serial), 20, RODEZ_DIR_IN, sense, sizeof sense);
  EXPECT_EQ(io_->ExecScsi(&req), 0);
  EXPECT_EQ(req.transferred, 20u);
  EXPECT_STREQ(serial, "40011111");
  RodEzLayerInfo info{};
  io_->GetLayerInfo(&info);  // the current device is a Still Image one
  EXPECT_EQ(info.kind, RODEZ_LAYER_STI);
  EXPECT_STREQ(info.driverFile, "zrSc2Usd.dll");
  io_->CloseDevice(0);
}

TEST_F(StiRoadTest, CaptureSizedChunkedRead) {
  SelectUsbCamera();
  TakeUnitAttention();
  const std::vector<uint8_t> whole = WholeCapture();
  ExpectAPicture(whole);
  std::vector<uint8_t> image(kCaptureBytes, 0xEE);
  uint8_t cdb[10] = {0x28, 0, 0x00, 0, 0, 0, 0, 0, 0, 0};  // READ(10), image data, continuing
  uint8_t sense[18] = {};
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 10, image.data(), 0, RODEZ_DIR_IN, sense, sizeof sense);
  const int32_t chunks = static_cast<int32_t>((kCaptureBytes + kChunkBytes - 1) / kChunkBytes);
  RodEzChunkPlan plan{chunks, kChunkBytes, kCaptureBytes - (chunks - 1) * kChunkBytes};
  Bus::Instance().ClearLog();
  ASSERT_EQ(io_->ExecScsiChunked(&req, &plan), 0);
  EXPECT_EQ(req.transferred, kCaptureBytes);
  const std::vector<kmvsim::LogEntry> log = Bus::Instance().Log();
  ASSERT_EQ(log.size(), static_cast<size_t>(chunks));
  static_assert(kChunkBytes == 0x00E0DC);  // 18 lines of 3198 bytes
  EXPECT_EQ(log.front().cdb, std::vector<uint8_t>({0x28, 0, 0x00, 0, 0, 0, 0x00, 0xE0, 0xDC, 0}));
  const uint32_t last = plan.lastLength;
  EXPECT_EQ(last, 6u * kLineBytes);
  EXPECT_EQ(log.back().cdb[6] << 16 | log.back().cdb[7] << 8 | log.back().cdb[8], static_cast<int>(last));
  // Every chunk in its place: the picture arrived in order.
  for (int32_t i = 0; i < chunks; ++i) {
    const size_t at = i * size_t{kChunkBytes}, length = i + 1 == chunks ? last : kChunkBytes;
    ASSERT_EQ(std::memcmp(image.data() + at, whole.data() + at, length), 0) << i;
  }
  EXPECT_EQ(cdb[8], 0);  // the caller's CDB is unchanged
}

TEST_F(StiRoadTest, CaptureSizedUsbChunkedRead) {
  SelectUsbCamera();
  TakeUnitAttention();
  const std::vector<uint8_t> whole = WholeCapture();
  // The read command goes to the bulk-out pipe, then each chunk is asked for and read.
  uint8_t command[10] = {0x28, 0, 0x00, 0, 0, 0, 0, 0, 0, 0};
  RodEzUsbRequest write = rodeztest::UsbRequest(4, 0, 0, command, sizeof command);
  ASSERT_EQ(io_->UsbControl(&write), 0);
  uint8_t status[4] = {};
  RodEzUsbRequest vendor = rodeztest::UsbRequest(0, 0x26, 0xC0, status, sizeof status);
  vendor.busyTimeout = 10;
  std::vector<uint8_t> image(kCaptureBytes, 0xEE);
  RodEzUsbRequest read = rodeztest::UsbRequest(2, 0, 0, image.data());
  const int32_t chunks = static_cast<int32_t>((kCaptureBytes + kChunkBytes - 1) / kChunkBytes);
  RodEzChunkPlan plan{chunks, kChunkBytes, kCaptureBytes - (chunks - 1) * kChunkBytes};
  // The camera is busy for the first two asks.
  Bus::Instance().Camera(0, 5)->InjectBusy(2);
  winplat::FakeClock clock(1'000'000, 1'700'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  ASSERT_EQ(io_->UsbReadChunked(&vendor, &read, &plan), 0);
  EXPECT_EQ(clock.SleptMs(), 2000u);
  EXPECT_EQ(read.returned, kCaptureBytes);
  EXPECT_EQ(image, whole);  // in order
  // Busy beyond the busy time-out.
  Bus::Instance().Camera(0, 5)->InjectBusy(1000);
  EXPECT_EQ(io_->UsbReadChunked(&vendor, &read, &plan), scERR_BUSY);
}

TEST_F(StiRoadTest, UnpluggedUsbCameraIsForgotten) {
  SelectUsbCamera();
  Bus::Instance().Camera(0, 5)->SetUnplugged(true);
  uint8_t inquiry[36];
  RodEzUsbRequest vendor = rodeztest::UsbRequest(0, 0x12, 0xC0, inquiry, sizeof inquiry);
  EXPECT_EQ(io_->UsbControl(&vendor), scERR_SYSTEM);
  char text[128];
  EXPECT_EQ(io_->GetErrorText(text, static_cast<int16_t>(scERR_SYSTEM), sizeof text), 1);
  EXPECT_STREQ(text, "The device is not connected.");
  uint8_t cdb[6] = {};
  RodEzScsiRequest tur = rodeztest::ScsiRequest(cdb, 6);
  EXPECT_EQ(io_->ExecScsi(&tur), scERR_TIMEOUT_SEL);
  EXPECT_EQ(io_->ExecScsi(&tur), scERR_NO_ACTIVE_DEVICE);  // its port was gone: forgotten
  RodEzDeviceRecord any{};
  EXPECT_EQ(io_->GetDeviceInfo(nullptr, &any), scERR_NO_ACTIVE_DEVICE);
}

}  // namespace
