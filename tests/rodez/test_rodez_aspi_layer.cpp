// The ASPI layer against a scripted ASPI library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "aspi_layer.h"
#include "aspi_script.h"
#include "rodez_test_util.h"
#include "services.h"
#include "testsupport/locale.h"
#include "winplat/module.h"
#include "winplat/sync.h"

using namespace rodez;

namespace {

// Drives CAspiLayer against a scripted library and checks both the request blocks it sends and the
// codes it returns. The fixture loads the same module as the layer, so callbacks set through
// script_ answer the layer's calls. SCSI commands go through Answer, which looks in devices_, then
// takes the next entry of answers_, and otherwise completes. An INQUIRY takes an entry too, so a
// status meant for a later command is set after SelectDevice.
const char kScriptModule[] = "test_aspiscript.dll";

// One simulated target. Answer copies both strings into fixed INQUIRY fields without clipping, so
// vendor may have at most 8 characters and product at most 16.
struct Device {
  std::string vendor, product;
  uint8_t peripheral = 6;
};

class AspiLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(kScriptModule);
    ASSERT_NE(module_, nullptr);
    script_ = reinterpret_cast<AspiScriptGetProc>(GetProcAddress(module_, "AspiScript_Get"))();
    script_->Reset();
    script_->supportInfo = 0x0101;
    adapters_ = {{0, {"KMV SIM BUS 0", 8}}};
    // Copies at most 16 bytes, so a name of full length has no terminating null. HA_Unique[3]
    // carries the adapter's target count, which bounds the layer's scan.
    script_->haInquiry = [this](SRB_HAInquiry* srb) -> DWORD {
      auto it = adapters_.find(srb->SRB_HaId);
      if (it == adapters_.end()) return srb->SRB_Status = SS_INVALID_HA;
      std::memset(srb->HA_Identifier, 0, 16);
      std::memcpy(srb->HA_Identifier, it->second.first.data(), std::min<size_t>(16, it->second.first.size()));
      srb->HA_Unique[3] = it->second.second;
      return srb->SRB_Status = SS_COMP;
    };
    script_->exec = [this](SRB_ExecSCSICmd* srb) { return Answer(srb); };
  }
  void TearDown() override {
    // The callbacks capture this fixture and script_ points into the module, so the script is
    // reset while both still exist, before FreeLibrary.
    script_->Reset();
    FreeLibrary(module_);
  }

  // Devices answer INQUIRY; other commands get the scripted statuses, else they complete.
  DWORD Answer(SRB_ExecSCSICmd* srb) {
    // An absent target answers a selection timeout before answers_ is looked at, so probing empty
    // targets uses up no scripted status.
    auto dev = devices_.find({srb->SRB_HaId, srb->SRB_Target});
    if (dev == devices_.end()) {
      srb->SRB_HaStat = HASTAT_SEL_TO;
      return srb->SRB_Status = SS_ERR;
    }
    if (!answers_.empty()) {
      auto [aspi, target, host] = answers_.front();
      answers_.erase(answers_.begin());
      // SRB_PostProc holds an event handle because the layer sends SRB_EVENT_NOTIFY. No status is
      // written, so the layer wakes to an uncompleted block.
      if (aspi == SS_PENDING) {
        // Signalled while the block still says pending.
        EXPECT_TRUE(SetEvent(srb->SRB_PostProc));
        return SS_PENDING;
      }
      srb->SRB_TargStat = static_cast<BYTE>(target);
      srb->SRB_HaStat = static_cast<BYTE>(host);
      // Target status 2 is CHECK CONDITION. The whole sense area is filled whatever SRB_SenseLen
      // asks for, so a test can see how much of it the layer hands on.
      if (target == 2) std::memset(srb->SenseArea, 0x77, sizeof srb->SenseArea);
      return srb->SRB_Status = static_cast<BYTE>(aspi);
    }
    // Standard INQUIRY layout: peripheral type in byte 0, vendor at 8, product at 16, revision at
    // 32. The copies need a buffer of at least 36 bytes.
    if (srb->CDBByte[0] == 0x12) {
      BYTE* d = srb->SRB_BufPointer;
      std::memset(d, 0, srb->SRB_BufLen);
      d[0] = dev->second.peripheral;
      std::memset(d + 8, ' ', 24);
      std::memcpy(d + 8, dev->second.vendor.data(), dev->second.vendor.size());
      std::memcpy(d + 16, dev->second.product.data(), dev->second.product.size());
      std::memcpy(d + 32, "1.00", 4);
    }
    return srb->SRB_Status = SS_COMP;
  }

  // The layer opened on the script.
  std::unique_ptr<CAspiLayer> Opened() {
    auto layer = std::make_unique<CAspiLayer>(kScriptModule);
    // EXPECT, because the ASSERT macros return without a value and this function returns the
    // layer.
    EXPECT_EQ(layer->Open(), 0);
    return layer;
  }

  HMODULE module_ = nullptr;
  AspiScript* script_ = nullptr;
  std::map<int, std::pair<std::string, BYTE>> adapters_;
  std::map<std::pair<int, int>, Device> devices_;
  std::vector<std::tuple<unsigned, unsigned, unsigned>> answers_;  // aspi, target, host
};

RodEzScsiRequest Request(uint8_t* cdb, uint16_t cdbLength, uint8_t* data, uint32_t length, uint16_t dir,
                         uint8_t* sense = nullptr, uint16_t senseLength = 0) {
  return rodeztest::ScsiRequest(cdb, cdbLength, data, length, dir, sense, senseLength);
}

using rodeztest::Record;

}  // namespace

// Open tells three failures apart: no module, a module without SendASPI32Command, and support
// information that offers no adapter. The high byte of that DWORD is the status and the low byte
// the adapter count, so 0x0103 means SS_COMP with 3 adapters.
TEST_F(AspiLayerTest, OpenFindsTheLibraryAndItsAdapters) {
  EXPECT_EQ(CAspiLayer("no_such_aspi.dll").Open(), scERR_ASPI_INIT);
  EXPECT_EQ(CAspiLayer("test_aspinosend.dll").Open(), scERR_ASPI_ENTRY);
  script_->supportInfo = 0x0000;  // no adapters
  EXPECT_EQ(CAspiLayer(kScriptModule).Open(), scERR_NO_ADAPTER);
  script_->supportInfo = 0xE801;  // not SS_COMP
  EXPECT_EQ(CAspiLayer(kScriptModule).Open(), scERR_NO_ADAPTER);
  script_->supportInfo = 0x0103;
  CAspiLayer layer(kScriptModule);
  EXPECT_FALSE(layer.Opened());
  EXPECT_EQ(layer.Open(), 0);
  EXPECT_TRUE(layer.Opened());
  EXPECT_EQ(layer.AdapterCount(), 3);
  EXPECT_EQ(layer.Open(), 0);
}

TEST_F(AspiLayerTest, NotOpenAnswersWithoutTheLibrary) {
  CAspiLayer layer(kScriptModule);
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  // A non-null start value shows that EnumDevices itself writes the null, even when the layer is
  // not open.
  RodEzDeviceNode* list = reinterpret_cast<RodEzDeviceNode*>(1);
  EXPECT_EQ(layer.EnumDevices(&list, 1, nullptr), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(layer.FindDevice(&rec, "VELDMARK KMV 3K"), scERR_NOT_FOUND);
  EXPECT_EQ(layer.SelectDevice(&rec), scERR_ASPI_INIT);
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = Request(cdb, 6, nullptr, 0, RODEZ_DIR_NONE);
  EXPECT_EQ(layer.ExecScsi(&req), scERR_ASPI_INIT);
  EXPECT_TRUE(script_->sent.empty());
}

TEST_F(AspiLayerTest, InquiryBlockAndInformation) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceInfo info;
  // The 0xCC fill makes each zero expected below proof that the layer wrote the field.
  std::memset(&info, 0xCC, sizeof info);
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->GetDeviceInfo(&info, &rec), 0);
  ASSERT_EQ(script_->sent.size(), 1u);
  const SRB_ExecSCSICmd& srb = script_->sent[0];
  EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
  EXPECT_EQ(srb.SRB_HaId, 0);
  EXPECT_EQ(srb.SRB_Target, 2);
  EXPECT_EQ(srb.SRB_Lun, 0);
  EXPECT_EQ(srb.SRB_Flags, SRB_EVENT_NOTIFY | SRB_DIR_IN);
  EXPECT_EQ(srb.SRB_CDBLen, 6);
  EXPECT_EQ(srb.SRB_SenseLen, 18);
  EXPECT_EQ(srb.SRB_BufLen, 36u);
  EXPECT_NE(srb.SRB_PostProc, nullptr);
  const BYTE cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
  EXPECT_EQ(std::memcmp(srb.CDBByte, cdb, 6), 0);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.typeMask, 3);
  EXPECT_EQ(info.busKind, 1);
  EXPECT_EQ(info.adapter, 0);
  EXPECT_EQ(info.target, 2);
  EXPECT_STREQ(info.name, "VELDMARK KMV 3K");
  EXPECT_EQ(std::memcmp(info.revision, "1.00", 4), 0);
  EXPECT_EQ(info.zero, 0u);
}

TEST_F(AspiLayerTest, TypeMaskFromThePeripheralByte) {
  // Pairs of peripheral type and mask. Types 4 and 0x1F share 128. Type 6 gives 3, two bits, so an
  // EnumDevices mask of 1 finds scanners, while mask 4 finds type 0.
  const std::pair<uint8_t, uint16_t> cases[] = {{0, 4},  {1, 8}, {2, 16},  {3, 32},
                                                {5, 64}, {6, 3}, {4, 128}, {0x1F, 128}};
  auto layer = Opened();
  for (auto [peripheral, mask] : cases) {
    devices_[{0, 1}] = {"X", "Y", peripheral};
    RodEzDeviceInfo info{};
    RodEzDeviceRecord rec = Record(AspiDeviceId(0, 1));
    ASSERT_EQ(layer->GetDeviceInfo(&info, &rec), 0);
    EXPECT_EQ(info.typeMask, mask) << int(peripheral);
  }
}

TEST_F(AspiLayerTest, InquiryThatNeverCompletedMeansNoDevice) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  // Status 0 is SS_PENDING: the event is signalled but the block is never completed, so the end of
  // the wait alone must not count as success.
  answers_ = {{0, 0, 0}};
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  EXPECT_EQ(layer->GetDeviceInfo(nullptr, &rec), scERR_NOT_FOUND);
}

TEST_F(AspiLayerTest, DirectionFlags) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  // 0x40 is SRB_EVENT_NOTIFY, with 0x08 added for data in and 0x10 for data out. Direction 0 thus
  // gives 0x48 and 1 gives 0x50; the other values tried carry the event flag alone.
  const std::pair<uint16_t, BYTE> cases[] = {{0, 0x48}, {1, 0x50}, {3, 0x40}, {2, 0x40}, {7, 0x40}};
  for (auto [dir, flags] : cases) {
    uint8_t cdb[10] = {0x28, 0, 0x87, 0, 4, 0, 0, 0, 16, 0};
    uint8_t data[16] = {};
    RodEzScsiRequest req = Request(cdb, 10, data, 16, dir);
    ASSERT_EQ(layer->ExecScsi(&req), 0);
    EXPECT_EQ(script_->sent.back().SRB_Flags, flags) << dir;
    EXPECT_EQ(script_->sent.back().SRB_CDBLen, 10);
    EXPECT_EQ(std::memcmp(script_->sent.back().CDBByte, cdb, 10), 0);
    EXPECT_EQ(script_->sent.back().SRB_BufPointer, data);
  }
}

TEST_F(AspiLayerTest, TransferredCountsOnlySuccessfulReads) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  uint8_t cdb[10] = {0x28};
  uint8_t data[16];
  RodEzScsiRequest in = Request(cdb, 10, data, 16, RODEZ_DIR_IN);
  ASSERT_EQ(layer->ExecScsi(&in), 0);
  EXPECT_EQ(in.transferred, 16u);
  // SS_ERR with good target status and a host overrun or underrun. The stale 99 must become 0, so
  // a caller cannot take a failed read for a full one.
  answers_ = {{4, 0, HASTAT_DO_DU}};
  in.transferred = 99;
  EXPECT_EQ(layer->ExecScsi(&in), scERR_DATA_TRANSFER);
  EXPECT_EQ(in.transferred, 0u);
  RodEzScsiRequest out = Request(cdb, 10, data, 16, RODEZ_DIR_OUT);
  out.transferred = 5;
  ASSERT_EQ(layer->ExecScsi(&out), 0);
  EXPECT_EQ(out.transferred, 5u);  // data out: left as the caller set it
}

TEST_F(AspiLayerTest, CheckConditionFillsAtMostTheSenseArea) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  uint8_t cdb[6] = {};
  uint8_t sense[128];
  std::memset(sense, 0, sizeof sense);
  // Asks for 100 sense bytes, more than a block can hold; the layer lowers SRB_SenseLen to 64 and
  // copies only that many.
  RodEzScsiRequest req = Request(cdb, 6, nullptr, 0, RODEZ_DIR_NONE, sense, 100);
  answers_ = {{4, 2, 0}};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_CHECK_CONDITION);
  EXPECT_EQ(script_->sent.back().SRB_SenseLen, 64);
  EXPECT_EQ(sense[63], 0x77);
  EXPECT_EQ(sense[64], 0);  // nothing beyond the block's 64-byte sense area
  std::memset(sense, 0, sizeof sense);
  // With a shorter request the caller's length is the limit: the script fills all 64 bytes, yet
  // byte 18 stays 0.
  req.senseLength = 18;
  answers_ = {{4, 2, 0}};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_CHECK_CONDITION);
  EXPECT_EQ(sense[17], 0x77);
  EXPECT_EQ(sense[18], 0);
  answers_ = {{4, 8, 0}};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BUSY);
}

TEST_F(AspiLayerTest, CdbLengthOutsideOneToSixteenIsRefused) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  // Drops the INQUIRY that SelectDevice sent, so an empty list later proves that refused requests
  // never reached the library.
  script_->sent.clear();
  uint8_t cdb[32] = {};
  RodEzScsiRequest req = Request(cdb, 0, nullptr, 0, RODEZ_DIR_NONE);
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BAD_PARAM);
  req.cdbLength = 17;
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BAD_PARAM);
  // The length is valid again, so the null cdb alone causes this refusal; with cdb restored, 16
  // bytes pass.
  req.cdbLength = 16;
  req.cdb = nullptr;
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BAD_PARAM);
  EXPECT_TRUE(script_->sent.empty());
  req.cdb = cdb;
  EXPECT_EQ(layer->ExecScsi(&req), 0);
}

// SelectDevice sends one INQUIRY to confirm a new device and none for the current one. CloseDevice
// sets the current id to 0, so selecting the same record afterwards asks again.
TEST_F(AspiLayerTest, SelectingTheCurrentDeviceAgainSendsNothing) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  EXPECT_EQ(layer->CurrentId(), AspiDeviceId(0, 2));
  EXPECT_EQ(script_->sent.size(), 1u);
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  EXPECT_EQ(script_->sent.size(), 1u);
  layer->CloseDevice(0);
  EXPECT_EQ(layer->CurrentId(), 0);
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  EXPECT_EQ(script_->sent.size(), 2u);
  RodEzDeviceRecord positive = Record(0x0205);
  EXPECT_EQ(layer->SelectDevice(&positive), scERR_BAD_PARAM);
  RodEzDeviceRecord absent = Record(AspiDeviceId(0, 3));
  // A failed selection leaves the previous device current, so target 2 stays selected.
  EXPECT_EQ(layer->SelectDevice(&absent), scERR_TIMEOUT_SEL);
  EXPECT_EQ(layer->CurrentId(), AspiDeviceId(0, 2));
}

// The same statuses read differently by product. For SS_ERR with target and host status 0, the
// special product answers 0 to command E0h but scERR_COMPLETED to 28h, while the camera answers 0
// to 28h. Target status 3 also gets a different code on each.
TEST_F(AspiLayerTest, SpecialProductRulesFollowTheSelectedDevice) {
  devices_[{0, 1}] = {"OPTICS", "QT-840 SCANNER"};
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord qt = Record(AspiDeviceId(0, 1));
  RodEzDeviceRecord cam = Record(AspiDeviceId(0, 2));
  uint8_t read10[10] = {0x28};
  uint8_t e0[6] = {0xE0};
  RodEzScsiRequest readReq = Request(read10, 10, nullptr, 0, RODEZ_DIR_NONE);
  RodEzScsiRequest e0Req = Request(e0, 6, nullptr, 0, RODEZ_DIR_NONE);

  ASSERT_EQ(layer->SelectDevice(&qt), 0);
  EXPECT_TRUE(layer->SpecialProduct());
  answers_ = {{4, 3, 0}};
  EXPECT_EQ(layer->ExecScsi(&readReq), scERR_DEVICE_STATUS);
  answers_ = {{4, 0, 0}};
  EXPECT_EQ(layer->ExecScsi(&e0Req), 0);
  answers_ = {{4, 0, 0}};
  EXPECT_EQ(layer->ExecScsi(&readReq), scERR_COMPLETED);

  ASSERT_EQ(layer->SelectDevice(&cam), 0);
  EXPECT_FALSE(layer->SpecialProduct());
  answers_ = {{4, 0, 0}};
  EXPECT_EQ(layer->ExecScsi(&readReq), 0);
  answers_ = {{4, 3, 0}};
  EXPECT_EQ(layer->ExecScsi(&readReq), scERR_ABORT_FAILED);
}

TEST_F(AspiLayerTest, AdaptersSkippedByNameAndTargetCount) {
  script_->supportInfo = 0x0105;
  // Adapters 0 to 2 are skipped by name. Adapter 3 reports 2 targets and is skipped too, while
  // adapter 4 with 3 is scanned, so the limit lies between them.
  adapters_ = {
      {0, {"atapi", 8}},         {1, {"ATAPI Bus", 8}},     {2, {"esdi_506 disk", 8}},
      {3, {"KMV SIM BUS 3", 2}}, {4, {"KMV SIM BUS 4", 3}},
  };
  devices_[{4, 2}] = {"VELDMARK", "KMV 2K"};
  devices_[{3, 1}] = {"VELDMARK", "KMV 3K"};  // on an adapter with too few targets
  // Names in any case, in every locale ("ATAPI" is "atapi" in a Turkish session too).
  testsupport::InUserLocales([&] {
    script_->sent.clear();
    auto layer = Opened();
    RodEzDeviceNode* list = nullptr;
    EXPECT_EQ(layer->EnumDevices(&list, 1, nullptr), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->record.id, AspiDeviceId(4, 2));
    EXPECT_EQ(list->record.handle, 0);
    EXPECT_STREQ(list->info.name, "VELDMARK KMV 2K");
    EXPECT_EQ(list->one, 1);
    EXPECT_EQ(list->next, nullptr);
    RodEzFreeNodeList(list);
    // INQUIRY went to adapter 4 only, to each of its three targets.
    ASSERT_EQ(script_->sent.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(script_->sent[t].SRB_HaId, 4);
      EXPECT_EQ(script_->sent[t].SRB_Target, t);
    }
  });
}

TEST_F(AspiLayerTest, AtMostSixteenAdaptersAreScanned) {
  script_->supportInfo = 0x0114;  // 20 adapters claimed
  // With no adapters known, each adapter inquiry answers SS_INVALID_HA. The scan goes on past
  // these failures and ends after ids 0 to 15.
  adapters_.clear();
  auto layer = Opened();
  RodEzDeviceNode* list = nullptr;
  EXPECT_EQ(layer->EnumDevices(&list, 1, nullptr), 0);
  ASSERT_EQ(script_->haInquiries.size(), 16u);
  EXPECT_EQ(script_->haInquiries.back().SRB_HaId, 15);
}

TEST_F(AspiLayerTest, EnumerationFiltersByMaskAndName) {
  adapters_ = {{0, {"KMV SIM BUS 0", 8}}};
  devices_[{0, 0}] = {"ACME", "DISK", 0};
  devices_[{0, 3}] = {"VELDMARK", "KMV 2K"};
  devices_[{0, 5}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceNode* list = nullptr;
  EXPECT_EQ(layer->EnumDevices(&list, 1, nullptr), 2);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->info.name, "VELDMARK KMV 2K");
  EXPECT_STREQ(list->next->info.name, "VELDMARK KMV 3K");
  RodEzFreeNodeList(list);
  EXPECT_EQ(layer->EnumDevices(&list, 4, nullptr), 1);  // disks
  RodEzFreeNodeList(list);
  EXPECT_EQ(layer->EnumDevices(&list, 1, "VELDMARK KMV 3K"), 1);
  EXPECT_EQ(list->record.id, AspiDeviceId(0, 5));
  RodEzFreeNodeList(list);

  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 3));
  EXPECT_EQ(layer->FindDevice(&rec, "VELDMARK KMV 3K"), 0);
  EXPECT_EQ(rec.id, AspiDeviceId(0, 5));
  size_t before = script_->sent.size();
  EXPECT_EQ(layer->FindDevice(&rec, "VELDMARK KMV 3K"), 0);  // the record already names it
  // Exactly one more INQUIRY: the layer checks the device the record names first and needs no scan
  // when the name matches.
  EXPECT_EQ(script_->sent.size(), before + 1);
  EXPECT_EQ(layer->FindDevice(&rec, "VELDMARK KMV 9K"), scERR_NOT_FOUND);
  EXPECT_EQ(rec.id, 0);
  EXPECT_EQ(rec.handle, -1);
}

TEST_F(AspiLayerTest, ChunkedTransferStopsAtTheFirstFailure) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  script_->sent.clear();
  uint8_t cdb[10] = {0x28, 0, 0, 0, 1, 0, 0x55, 0, 0, 0};
  std::vector<uint8_t> data(3000);
  RodEzScsiRequest req = Request(cdb, 10, data.data(), 0, RODEZ_DIR_IN);
  // Two chunks of 1024 bytes and a last one of 952 make 3000, the size of data. The second answer
  // fails, so the third is never taken.
  RodEzChunkPlan plan{3, 1024, 952};
  answers_ = {{1, 0, 0}, {4, 0, HASTAT_DO_DU}, {1, 0, 0}};
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), scERR_DATA_TRANSFER);
  ASSERT_EQ(script_->sent.size(), 2u);
  EXPECT_EQ(script_->sent[0].SRB_BufPointer, data.data());
  EXPECT_EQ(script_->sent[1].SRB_BufPointer, data.data() + 1024);
  EXPECT_EQ(script_->sent[0].CDBByte[6], 0x55);  // byte 6 is not touched
  // The chunk length goes into CDB bytes 7 and 8, high byte first: 1024 is 0x0400, and the last
  // chunk's 952 is 0x03B8.
  EXPECT_EQ(script_->sent[0].CDBByte[7], 0x04);
  EXPECT_EQ(script_->sent[0].CDBByte[8], 0x00);
  EXPECT_EQ(req.transferred, 1024u);  // the failed chunk is not counted
  EXPECT_EQ(req.data, data.data() + 1024);

  // Every chunk into its own place: the pointer ends after the last chunk's bytes, where the
  // bytes transferred say.
  answers_.clear();
  script_->sent.clear();
  // The previous call moved the pointer, so it is set back before the request is reused.
  req.data = data.data();
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, false), 0);
  ASSERT_EQ(script_->sent.size(), 3u);
  EXPECT_EQ(script_->sent[2].SRB_BufPointer, data.data() + 2048);
  EXPECT_EQ(req.transferred, 3000u);
  EXPECT_EQ(req.data, data.data() + req.transferred);

  answers_.clear();
  script_->sent.clear();
  req.data = data.data();
  // With true each chunk lands at the start of the buffer, over the one before. The count still
  // adds up to 3000, while dataLength keeps the last chunk's 952.
  EXPECT_EQ(layer->ExecScsiChunked(&req, &plan, true), 0);
  ASSERT_EQ(script_->sent.size(), 3u);
  EXPECT_EQ(script_->sent[2].SRB_BufPointer, data.data());
  EXPECT_EQ(script_->sent[2].SRB_BufLen, 952u);
  EXPECT_EQ(script_->sent[2].CDBByte[7], 0x03);
  EXPECT_EQ(script_->sent[2].CDBByte[8], 0xB8);
  EXPECT_EQ(req.transferred, 3000u);
  EXPECT_EQ(req.dataLength, 952u);

  uint8_t shortCdb[6] = {0x08};
  RodEzScsiRequest six = Request(shortCdb, 6, data.data(), 0, RODEZ_DIR_IN);
  // A 6-byte CDB has no bytes 7 and 8 to take the chunk length, so it is refused.
  EXPECT_EQ(layer->ExecScsiChunked(&six, &plan, false), scERR_BAD_PARAM);
}

TEST_F(AspiLayerTest, PendingRequestWaitsForItsEvent) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  std::thread completer;
  // Replaces Answer with a command that finishes on another thread. The statuses are written
  // before SetEvent, since the layer may read the block as soon as it wakes.
  script_->exec = [&completer](SRB_ExecSCSICmd* srb) -> DWORD {
    srb->SRB_Status = SS_PENDING;
    completer = std::thread([srb] {
      usleep(20000);
      srb->SRB_TargStat = 8;
      srb->SRB_Status = SS_ERR;
      EXPECT_TRUE(SetEvent(srb->SRB_PostProc));
    });
    return SS_PENDING;
  };
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = Request(cdb, 6, nullptr, 0, RODEZ_DIR_NONE);
  // Target status 8 is written only about 20 ms later, so this code proves that the layer waited
  // before reading the block.
  EXPECT_EQ(layer->ExecScsi(&req), scERR_BUSY);
  // Needed because destroying a std::thread that is still joinable ends the program.
  completer.join();
}

TEST_F(AspiLayerTest, LayerInformation) {
  auto layer = Opened();
  RodEzLayerInfo info{};
  layer->GetLayerInfo(&info);
  EXPECT_EQ(info.kind, RODEZ_LAYER_ASPI);
  EXPECT_STREQ(info.layerName, "ASPI32");
  // The reported file name is wnaspi32.dll although the layer was opened on test_aspiscript.dll,
  // so it does not follow the loaded module.
  EXPECT_STREQ(info.libraryFile, "wnaspi32.dll");
  EXPECT_STREQ(info.libraryVersion, "4.60.0.1021");
}

TEST_F(AspiLayerTest, UnknownErrorTextCarriesTheLastStatuses) {
  devices_[{0, 2}] = {"VELDMARK", "KMV 3K"};
  auto layer = Opened();
  RodEzDeviceRecord rec = Record(AspiDeviceId(0, 2));
  ASSERT_EQ(layer->SelectDevice(&rec), 0);
  uint8_t cdb[6] = {};
  RodEzScsiRequest req = Request(cdb, 6, nullptr, 0, RODEZ_DIR_NONE);
  // Three distinct values show which status lands where: the entry is aspi, target, host, while
  // the text prints device, host, aspi.
  answers_ = {{0x33, 0x44, 0x55}};
  EXPECT_EQ(layer->ExecScsi(&req), scERR_ASPI_UNKNOWN);
  char buf[256];
  EXPECT_EQ(layer->GetErrorText(buf, sizeof buf), 1);
  EXPECT_STREQ(buf,
               "Unknown ASPI error: device=44H host=55H aspi=33H\n"
               "Please make sure that the device is properly connected and terminated.");
  // A buffer of 20 holds 19 characters and the terminating null, which cuts the text right after
  // the colon; the answer is still 1.
  EXPECT_EQ(layer->GetErrorText(buf, 20), 1);
  EXPECT_STREQ(buf, "Unknown ASPI error:");
}
