// The whole road: CoCreateInstance -> zr_RodEZ -> ASPI layer -> wnaspi32 replacement -> simulated cameras.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "road_fixture.h"
#include "rodez/optocamio.h"
#include "rodez_test_util.h"
#include "testsupport/temp_dir.h"
#include "winplat/clock.h"
#include "winplat/com.h"

using kmvsim::Bus;

namespace {

class RoadTest : public rodeztest::ComponentRoad {
 protected:
  void SetUp() override {
    kmvsim::Config c;
    c.cameras.push_back(kmvsim::MakeCamera("KMV 3K", 0, 2, "30012345"));
    c.cameras.push_back(kmvsim::MakeCamera("KMV 2K", 1, 4, "20054321"));
    kmvsim::CameraConfig disk = kmvsim::MakeCamera("KMV 2K", 0, 0);
    disk.vendor = "ACME";
    disk.product = "DISK";
    disk.peripheral = 0;
    c.cameras.push_back(disk);
    Start(c);
  }

  // Selects the camera of that name from the device list.
  void SelectCamera(const char* name) {
    RodEzDeviceRecord rec{};
    ASSERT_EQ(io_->FindDevice(&rec, name), 0);
    ASSERT_EQ(io_->SelectDevice(&rec), 0);
  }

  RodEzStatus Exec(std::vector<uint8_t> cdb, uint16_t dir, uint8_t* data, uint32_t length) {
    RodEzScsiRequest req =
        rodeztest::ScsiRequest(cdb.data(), static_cast<uint16_t>(cdb.size()), data, length, dir, sense_, sizeof sense_);
    std::memset(sense_, 0, sizeof sense_);
    RodEzStatus st = io_->ExecScsi(&req);
    transferred_ = req.transferred;
    return st;
  }
  RodEzStatus TestUnitReady() { return Exec({0, 0, 0, 0, 0, 0}, RODEZ_DIR_NONE, nullptr, 0); }

  uint8_t sense_[64];
  uint32_t transferred_ = 0;
};

}  // namespace

TEST_F(RoadTest, TwoCamerasListedWithTheirNames) {
  RodEzDeviceNode* list = nullptr;
  ASSERT_EQ(io_->EnumDevices(&list, 1, nullptr), 2);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_STREQ(list->info.name, "VELDMARK KMV 3K");
  EXPECT_EQ(list->record.id, static_cast<int16_t>(0x8002));
  EXPECT_EQ(list->info.adapter, 0);
  EXPECT_EQ(list->info.target, 2);
  EXPECT_EQ(std::memcmp(list->info.revision, "3.10", 4), 0);
  EXPECT_STREQ(list->next->info.name, "VELDMARK KMV 2K");
  EXPECT_EQ(list->next->record.id, static_cast<int16_t>(0x8104));
  io_->FreeDeviceList(list);

  // The disk is listed for its own type.
  ASSERT_EQ(io_->EnumDevices(&list, 4, nullptr), 1);
  EXPECT_STREQ(list->info.name, "ACME DISK");
  io_->FreeDeviceList(list);

  // Each target of both adapters was asked with the same INQUIRY.
  size_t inquiries = 0;
  for (const kmvsim::LogEntry& e : Bus::Instance().Log()) {
    EXPECT_EQ(e.cdb, std::vector<uint8_t>({0x12, 0, 0, 0, 0x24, 0}));
    ++inquiries;
  }
  EXPECT_EQ(inquiries, 2u * 2 * 8);
}

TEST_F(RoadTest, SelectedCameraAnswersCommands) {
  SelectCamera("VELDMARK KMV 2K");
  RodEzDeviceRecord rec{};
  rec.id = static_cast<int16_t>(0x8104);
  RodEzDeviceInfo info{};
  ASSERT_EQ(io_->GetDeviceInfo(&info, &rec), 0);
  EXPECT_STREQ(info.name, "VELDMARK KMV 2K");

  uint8_t data[36] = {};
  ASSERT_EQ(Exec({0x12, 0, 0, 0, 36, 0}, RODEZ_DIR_IN, data, 36), 0);
  EXPECT_EQ(transferred_, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 16), "KMV 2K          ");
  auto log = Bus::Instance().Log();
  EXPECT_EQ(log.back().adapter, 1);
  EXPECT_EQ(log.back().target, 4);
}

TEST_F(RoadTest, PowerOnUnitAttentionThenReady) {
  SelectCamera("VELDMARK KMV 3K");
  EXPECT_EQ(TestUnitReady(), scERR_CHECK_CONDITION);
  const uint8_t expected[18] = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(sense_, expected, 18), 0);
  EXPECT_EQ(TestUnitReady(), 0);
  // An unknown command: CHECK CONDITION, illegal request, invalid opcode.
  EXPECT_EQ(Exec({0xFE, 0, 0, 0, 0, 0}, RODEZ_DIR_NONE, nullptr, 0), scERR_CHECK_CONDITION);
  EXPECT_EQ(sense_[2], 0x05);
  EXPECT_EQ(sense_[12], 0x20);
}

// A request of no direction (3, or any value other than in and out) reaches the camera as a
// command without data, even when it names a buffer, as on the Still Image road.
TEST_F(RoadTest, RequestWithoutDirectionIsSentWithoutData) {
  SelectCamera("VELDMARK KMV 3K");
  EXPECT_EQ(TestUnitReady(), scERR_CHECK_CONDITION);  // the power-on attention
  for (uint16_t dir : {RODEZ_DIR_NONE, uint16_t{2}, uint16_t{9}}) {
    SCOPED_TRACE(dir);
    uint8_t data[16];
    std::memset(data, 0x5A, sizeof data);
    Bus::Instance().ClearLog();
    EXPECT_EQ(Exec({0, 0, 0, 0, 0, 0}, dir, data, sizeof data), 0);
    const auto log = Bus::Instance().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].direction, kmvsim::Direction::kNone);
    for (uint8_t b : data) EXPECT_EQ(b, 0x5A);
  }
}

TEST_F(RoadTest, BusyUnitAttentionUnplugAndShortTransfer) {
  SelectCamera("VELDMARK KMV 3K");
  EXPECT_EQ(TestUnitReady(), scERR_CHECK_CONDITION);  // power-on
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);

  cam->InjectBusy(2);
  EXPECT_EQ(TestUnitReady(), scERR_BUSY);
  EXPECT_EQ(TestUnitReady(), scERR_BUSY);
  EXPECT_EQ(TestUnitReady(), 0);

  cam->InjectUnitAttention(0x2A, 0x09);
  EXPECT_EQ(TestUnitReady(), scERR_CHECK_CONDITION);
  EXPECT_EQ(sense_[2], 0x06);
  EXPECT_EQ(sense_[12], 0x2A);
  EXPECT_EQ(sense_[13], 0x09);

  cam->SetUnplugged(true);
  EXPECT_EQ(TestUnitReady(), scERR_TIMEOUT_SEL);
  RodEzDeviceNode* list = nullptr;
  EXPECT_EQ(io_->EnumDevices(&list, 1, nullptr), 1);  // only the other camera
  EXPECT_STREQ(list->info.name, "VELDMARK KMV 2K");
  io_->FreeDeviceList(list);
  cam->SetUnplugged(false);
  EXPECT_EQ(TestUnitReady(), 0);

  cam->InjectShortTransfer(1, 12);
  uint8_t data[36];
  EXPECT_EQ(Exec({0x12, 0, 0, 0, 36, 0}, RODEZ_DIR_IN, data, 36), scERR_DATA_TRANSFER);
  EXPECT_EQ(transferred_, 0u);

  cam->InjectSense(1, 0x0B, 0x48);
  EXPECT_EQ(TestUnitReady(), scERR_CHECK_CONDITION);
  EXPECT_EQ(sense_[2], 0x0B);
  EXPECT_EQ(sense_[12], 0x48);
}

// A camera busy for a moment answers the scan's INQUIRY BUSY: it is asked again, 400 ms apart,
// and listed; one that stays busy is asked six times and then counts as no device.
TEST_F(RoadTest, BusyInquiryOfTheScanIsAskedAgain) {
  winplat::FakeClock clock;
  winplat::ScopedClock scoped(&clock);
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  struct Case {
    int busy;
    LONG listed;
    size_t inquiries;  // to the busy camera
  } cases[] = {{1, 2, 2}, {5, 2, 6}, {6, 1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    Bus::Instance().ClearLog();
    cam->InjectBusyFor({0x12}, c.busy);
    const uint64_t slept = clock.SleptMs();
    RodEzDeviceNode* list = nullptr;
    EXPECT_EQ(io_->EnumDevices(&list, 1, nullptr), c.listed);
    if (list) io_->FreeDeviceList(list);
    size_t inquiries = 0;
    for (const kmvsim::LogEntry& e : Bus::Instance().Log()) inquiries += e.adapter == 0 && e.target == 2;
    EXPECT_EQ(inquiries, c.inquiries);
    EXPECT_EQ(clock.SleptMs() - slept, 400u * (c.inquiries - 1));
    cam->ClearFaults();
  }
}

TEST_F(RoadTest, FindDeviceOfAnUnknownNameFindsNothing) {
  RodEzDeviceRecord rec{};
  EXPECT_EQ(io_->FindDevice(&rec, "VELDMARK KMV 9K"), scERR_NOT_FOUND);
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 6);
  // No device selected: nothing is current, the Still Image layer answers.
  EXPECT_EQ(io_->ExecScsi(&req), scERR_NO_ACTIVE_DEVICE);
}

// The run command's set-up: the camera comes from $KMV_SIM_CONFIG, with no backend named.
TEST(RoadOfTheRunCommand, OneNewestGenerationCamera) {
  testsupport::TempDir state;
  testsupport::ScopedEnv backend("KMV_ASPI_BACKEND", std::nullopt);
  testsupport::ScopedEnv config("KMV_SIM_CONFIG", testsupport::SourceDir() + "/sim/run-camera.conf");
  testsupport::ScopedEnv folder("KMV_SIM_STATE", state.path());
  Bus::Instance().Reset();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IOptocamIO* io = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_OptocamIO, nullptr, CLSCTX_INPROC_SERVER, IID_IOptocamIO, reinterpret_cast<void**>(&io)),
      S_OK);
  ASSERT_EQ(io->Initialize(), 0);
  RodEzDeviceNode* list = nullptr;
  ASSERT_EQ(io->EnumDevices(&list, 1, nullptr), 1);
  EXPECT_STREQ(list->info.name, "VELDMARK KMV 3K");
  ASSERT_EQ(io->SelectDevice(&list->record), 0);
  io->FreeDeviceList(list);
  uint8_t cdb[6] = {};
  uint8_t sense[18] = {};
  RodEzScsiRequest tur = rodeztest::ScsiRequest(cdb, 6, nullptr, 0, RODEZ_DIR_NONE, sense, sizeof sense);
  EXPECT_EQ(io->ExecScsi(&tur), scERR_CHECK_CONDITION);  // the camera was just switched on
  EXPECT_EQ(io->ExecScsi(&tur), 0);
  io->Release();
  CoUninitialize();
  EXPECT_TRUE(testsupport::FileExists(state.File("a0t2/values.txt")));
  Bus::Instance().Reset();
}
