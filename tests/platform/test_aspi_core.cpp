// ASPI request blocks as the replacement module answers them, over the simulated bus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "kmvsim/bus.h"
#include "kmvsim/camera.h"

using kmvsim::Bus;

namespace {

// Sends ASPI request blocks through aspi::SendCommand and checks the status, host status, target
// status, sense and data that come back. The fixture puts one simulated camera on each of two
// adapters, and Exec builds a block, sends it and returns it filled in. The bus is one object
// shared by the whole process, so the fixture resets it before and after each test. The last two
// tests bring a small backend of their own to check limits that hold whatever a backend claims.
class AspiSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bus::Instance().Reset();
    kmvsim::Config c;
    c.cameras.push_back(kmvsim::MakeCamera("KMV 3K", 0, 2));
    c.cameras.push_back(kmvsim::MakeCamera("KMV 2K", 1, 9));
    // With an attention pending, a camera's first command could end in CHECK CONDITION, yet some
    // tests expect their first TEST UNIT READY to complete.
    for (auto& cam : c.cameras) cam.powerOnAttention = false;
    Bus::Instance().Configure(c);
    backend_ = aspi::MakeSimBackend();
  }
  void TearDown() override { Bus::Instance().Reset(); }

  // The block keeps only a pointer to data, so the buffer must stay alive while the caller uses
  // the result. An empty cdb gives SRB_CDBLen 0, which the malformed requests below rely on.
  SRB_ExecSCSICmd Exec(BYTE ha, BYTE target, std::initializer_list<BYTE> cdb, BYTE flags, BYTE* data, DWORD length,
                       BYTE senseLen = 18) {
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = ha;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = senseLen;
    srb.SRB_CDBLen = static_cast<BYTE>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    DWORD r = aspi::SendCommand(*backend_, &srb);
    EXPECT_EQ(r, srb.SRB_Status);  // every request completes at once
    return srb;
  }

  std::unique_ptr<aspi::Backend> backend_;
};

std::string Field(const BYTE* f, size_t n) {
  // The length is bounded by n because a name that fills its whole field has no terminating NUL.
  const char* c = reinterpret_cast<const char*>(f);
  return std::string(c, strnlen(c, n));
}

}  // namespace

TEST_F(AspiSimTest, SupportInfoCountsAdapters) {
  // The high byte is the status, SS_COMP (1), and the low byte the number of adapters, 2.
  EXPECT_EQ(aspi::GetSupportInfo(*backend_), 0x0102u);
}

TEST_F(AspiSimTest, HostAdapterInquiry) {
  SRB_HAInquiry srb{};
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = 1;
  ASSERT_EQ(aspi::SendCommand(*backend_, &srb), SS_COMP);
  EXPECT_EQ(srb.HA_Count, 2);
  EXPECT_EQ(srb.HA_SCSI_ID, 7);
  EXPECT_EQ(Field(srb.HA_ManagerId, 16), "KMV ASPI");
  EXPECT_EQ(Field(srb.HA_Identifier, 16), "KMV SIM BUS 1");
  EXPECT_EQ(srb.HA_Unique[3], 16);  // a camera at target 9: wide bus
  srb.SRB_HaId = 0;
  ASSERT_EQ(aspi::SendCommand(*backend_, &srb), SS_COMP);
  EXPECT_EQ(srb.HA_Unique[3], 8);
  srb.SRB_HaId = 2;
  EXPECT_EQ(aspi::SendCommand(*backend_, &srb), SS_INVALID_HA);
}

TEST_F(AspiSimTest, InquiryCompletes) {
  BYTE data[36] = {};
  SRB_ExecSCSICmd srb = Exec(1, 9, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN | SRB_EVENT_NOTIFY, data, 36);
  EXPECT_EQ(srb.SRB_Status, SS_COMP);
  EXPECT_EQ(srb.SRB_HaStat, 0);
  EXPECT_EQ(srb.SRB_TargStat, 0);
  // Bytes 8 to 31 of INQUIRY data are the vendor (8 characters) and the product (16, padded with
  // spaces), with nothing between them.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 24), "VELDMARKKMV 2K          ");
}

TEST_F(AspiSimTest, CheckConditionCopiesTheSenseItWasAskedFor) {
  Bus::Instance().Camera(0, 2)->InjectUnitAttention();
  SRB_ExecSCSICmd srb = Exec(0, 2, {0, 0, 0, 0, 0, 0}, SRB_EVENT_NOTIFY, nullptr, 0, 14);
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_TargStat, 2);
  // Sense key 6 (unit attention) is in byte 2 and code 0x29 in byte 12, so 14 bytes are enough to
  // carry both.
  const BYTE expected[14] = {0x70, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0};
  EXPECT_EQ(std::memcmp(srb.SenseArea, expected, 14), 0);
  for (size_t i = 14; i < ASPI_SENSE_AREA; ++i) EXPECT_EQ(srb.SenseArea[i], 0) << i;
}

TEST_F(AspiSimTest, BusyUnpluggedAndShortTransfer) {
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  cam->InjectBusy(1);
  SRB_ExecSCSICmd busy = Exec(0, 2, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  EXPECT_EQ(busy.SRB_Status, SS_ERR);
  EXPECT_EQ(busy.SRB_TargStat, 8);

  cam->SetUnplugged(true);
  SRB_ExecSCSICmd gone = Exec(0, 2, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  EXPECT_EQ(gone.SRB_Status, SS_ERR);
  EXPECT_EQ(gone.SRB_HaStat, HASTAT_SEL_TO);
  // No camera was configured at target 3. An empty address and an unplugged camera look the same
  // to the caller.
  SRB_ExecSCSICmd nobody = Exec(0, 3, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  EXPECT_EQ(nobody.SRB_HaStat, HASTAT_SEL_TO);
  // The camera must be back on the bus, or the next command would end in a selection timeout
  // instead of a short transfer.
  cam->SetUnplugged(false);

  cam->InjectShortTransfer(1, 20);
  BYTE data[36];
  SRB_ExecSCSICmd shortRead = Exec(0, 2, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, data, 36);
  EXPECT_EQ(shortRead.SRB_Status, SS_ERR);
  // The target status stays 0: the camera reported no error, and only the host status tells that
  // fewer than 36 bytes came.
  EXPECT_EQ(shortRead.SRB_HaStat, HASTAT_DO_DU);
  EXPECT_EQ(shortRead.SRB_TargStat, 0);
}

// A block without a direction flag is sent as a command without data, whatever buffer it names.
TEST_F(AspiSimTest, NoDirectionFlagSendsTheCommandWithoutData) {
  Bus::Instance().EnableLog(true);
  BYTE data[36];
  std::memset(data, 0xA5, sizeof data);
  for (BYTE flags : {BYTE{0}, SRB_EVENT_NOTIFY}) {
    SCOPED_TRACE(static_cast<int>(flags));
    SRB_ExecSCSICmd srb = Exec(0, 2, {0, 0, 0, 0, 0, 0}, flags, data, sizeof data);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    // This stops the test on an empty log, since back() on an empty container is undefined.
    ASSERT_FALSE(Bus::Instance().Log().empty());
    EXPECT_EQ(Bus::Instance().Log().back().direction, kmvsim::Direction::kNone);
    EXPECT_EQ(Bus::Instance().Log().back().cdb, std::vector<uint8_t>({0, 0, 0, 0, 0, 0}));
  }
  for (BYTE b : data) EXPECT_EQ(b, 0xA5);  // nothing was read into the buffer
}

TEST_F(AspiSimTest, MalformedRequestsAreRefused) {
  BYTE data[36];
  EXPECT_EQ(Exec(0, 2, {}, SRB_DIR_IN, data, 36).SRB_Status, SS_INVALID_SRB);
  SRB_ExecSCSICmd longCdb = Exec(0, 2, {0x12}, SRB_DIR_IN, data, 36);
  // Only the length field is raised, to one more than the 16 CDB bytes a block has room for; the
  // block is then sent again directly.
  longCdb.SRB_CDBLen = 17;
  EXPECT_EQ(aspi::SendCommand(*backend_, &longCdb), SS_INVALID_SRB);
  // Both direction flags at once.
  EXPECT_EQ(Exec(0, 2, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN | SRB_DIR_OUT, data, 36).SRB_Status, SS_INVALID_SRB);
  EXPECT_EQ(Exec(0, 2, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, nullptr, 36).SRB_Status, SS_INVALID_SRB);
  EXPECT_EQ(Exec(5, 2, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0).SRB_Status, SS_INVALID_HA);
  // A bare header is enough here, because the request is refused for its command code.
  SRB_Header other{};
  other.SRB_Cmd = SC_GET_DEV_TYPE;
  EXPECT_EQ(aspi::SendCommand(*backend_, &other), SS_INVALID_CMD);
  EXPECT_EQ(aspi::SendCommand(*backend_, nullptr), SS_INVALID_SRB);
}

namespace {
// A backend that answers CHECK CONDITION with a long sense block.
class LongSenseBackend : public aspi::Backend {
 public:
  int AdapterCount() override { return 20; }
  aspi::AdapterInfo Adapter(int) override { return {}; }
  void Execute(const aspi::ScsiCommand& cmd, aspi::ScsiOutcome* out) override {
    asked = cmd.senseLength;
    out->aspiStatus = SS_ERR;
    out->targetStatus = 2;
    // Each byte holds its index plus one, so a copied byte shows where it came from: sense[63] is
    // 64.
    for (size_t i = 0; i < sizeof out->sense; ++i) out->sense[i] = static_cast<BYTE>(i + 1);
    out->senseLength = sizeof out->sense;
  }
  size_t asked = 0;
};
}  // namespace

TEST(AspiCore, SenseCopyStaysInsideTheSenseArea) {
  LongSenseBackend backend;
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_CDBLen = 6;
  srb.SRB_SenseLen = 255;
  std::memset(&srb.SenseArea, 0, sizeof srb.SenseArea);
  EXPECT_EQ(aspi::SendCommand(backend, &srb), SS_ERR);
  // The 255 asked for is cut to the size of the sense area before the backend sees it, not just
  // when the sense is copied back.
  EXPECT_EQ(backend.asked, ASPI_SENSE_AREA);
  EXPECT_EQ(srb.SenseArea[63], 64);
}

TEST(AspiCore, AtMostSixteenAdapters) {
  LongSenseBackend backend;  // claims 20
  EXPECT_EQ(aspi::GetSupportInfo(backend), 0x0110u);
  SRB_HAInquiry srb{};
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = 16;
  // Id 16 is the first one past the limit, though the backend's own count of 20 would include it.
  EXPECT_EQ(aspi::SendCommand(backend, &srb), SS_INVALID_HA);
}
