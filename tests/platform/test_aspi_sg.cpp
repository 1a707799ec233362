// The SG_IO backend of the ASPI replacement, with the device files and ioctl replaced.
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "kmvsim/bus.h"
#include "kmvsim/replay.h"
#include "sg_backend.h"
#include "testsupport/child.h"
#include "testsupport/scsi_nodes.h"
#include "testsupport/temp_dir.h"
#include "winplat/device_access.h"

namespace {

// Runs the SG_IO backend against scripted device files, so that no SCSI hardware is needed. A
// FakeSg is moved into the backend, which scans it once, groups its devices into adapters by host
// number and later sends commands to it; the test keeps shared pointers to the fake's counters,
// last request and scripted answer. Other tests call the status mappings directly, or use the
// Linux system class on a temporary folder or on nodes that refuse the user. The final tests
// record a wire trace and play it back on the simulated bus, which is shared by the process.
struct FakeDevice {
  std::string path;
  int host, channel, id, lun;
  // Zero lets the node open; another value is the errno that Open reports for it.
  int openError = 0;
  int type = -1;  // peripheral type as sysfs tells it; -1 unknown
};

// Device files and SG_IO as a test scripts them.
class FakeSg : public aspi::SgSystem {
 public:
  explicit FakeSg(std::vector<FakeDevice> devices) : devices_(std::move(devices)) {}

  std::vector<std::string> DevicePaths() override {
    std::vector<std::string> p;
    for (auto& d : devices_) p.push_back(d.path);
    return p;
  }
  // The type is found by path without opening the node, so it is known even for a node that
  // refuses to open.
  int PeripheralType(const std::string& path) override {
    for (auto& d : devices_)
      if (d.path == path) return d.type;
    return -1;
  }
  // A failure returns -1 with the reason in *error: the device's openError, or ENOENT for a path
  // not in the list.
  int Open(const std::string& path, int* error) override {
    for (size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].path == path) {
        if (devices_[i].openError) {
          *error = devices_[i].openError;
          return -1;
        }
        // Only successful opens are counted, so the tests can compare this number with the closes.
        ++*opened;
        // The descriptor is 100 plus the index, which lets Ioctl find the device again: 101 is the
        // second entry.
        return static_cast<int>(100 + i);
      }
    *error = ENOENT;
    return -1;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    // at() throws for a descriptor that Open never gave out, so a wrong one fails the test instead
    // of reading another device.
    const FakeDevice& d = devices_.at(static_cast<size_t>(fd - 100));
    if (request == SG_GET_SCSI_ID) {
      auto* id = static_cast<sg_scsi_id*>(arg);
      id->host_no = d.host;
      id->channel = d.channel;
      id->scsi_id = d.id;
      id->lun = d.lun;
      return 0;
    }
    if (request == SG_IO) {
      auto* hdr = static_cast<sg_io_hdr_t*>(arg);
      *lastPath = d.path;
      *lastHdr = *hdr;
      // The bytes are copied because lastHdr holds only a pointer to them, and the caller's CDB
      // may be gone when the test looks.
      lastCdb->assign(hdr->cmdp, hdr->cmdp + hdr->cmd_len);
      // The answer returns 0 or a positive errno value, not -1 with errno set; the backend
      // receives it as the result of the call.
      return (*answer)(hdr);
    }
    return EINVAL;
  }
  void Close(int) override { ++*closed; }

  // Shared with the test, which keeps them after the backend takes the object.
  std::shared_ptr<int> opened = std::make_shared<int>(0);
  std::shared_ptr<int> closed = std::make_shared<int>(0);
  std::shared_ptr<std::string> lastPath = std::make_shared<std::string>();
  std::shared_ptr<sg_io_hdr_t> lastHdr = std::make_shared<sg_io_hdr_t>();
  std::shared_ptr<std::vector<unsigned char>> lastCdb = std::make_shared<std::vector<unsigned char>>();
  // Until a test replaces it, the answer reports success and leaves the header as the backend
  // prepared it.
  std::shared_ptr<std::function<int(sg_io_hdr_t*)>> answer =
      std::make_shared<std::function<int(sg_io_hdr_t*)>>([](sg_io_hdr_t*) { return 0; });

 private:
  std::vector<FakeDevice> devices_;
};

// Hosts 0 and 3 are the ones with a usable device, so they become adapters 0 and 1. Host 3 is
// listed first to show that the order comes from the host number and not from the list. Adapter 1,
// target 5 is thus /dev/sg1.
std::vector<FakeDevice> Machine() {
  return {
      {"/dev/sg0", 3, 0, 0, 0},          // disk on host 3
      {"/dev/sg1", 3, 0, 5, 0},          // camera on host 3, id 5
      {"/dev/sg2", 0, 0, 2, 0},          // device on host 0
      {"/dev/sg3", 3, 0, 5, 1},          // LUN 1: not reachable by id
      {"/dev/sg4", 7, 1, 0, 0},          // channel 1: not reachable by id
      {"/dev/sg5", 9, 0, 0, 0, EACCES},  // no permission
  };
}

// The command borrows cdb and data, so both must outlive it; the non-const reference keeps a
// temporary vector from being passed. The LUN keeps its default unless the test sets it.
aspi::ScsiCommand Command(int ha, int target, std::vector<BYTE>& cdb, aspi::DataDirection dir, BYTE* data,
                          size_t length, size_t sense = 18) {
  aspi::ScsiCommand c;
  c.adapter = ha;
  c.target = target;
  c.cdb = cdb.data();
  c.cdbLength = cdb.size();
  c.direction = dir;
  c.data = data;
  c.dataLength = length;
  c.senseLength = sense;
  return c;
}

}  // namespace

TEST(AspiSg, HostsBecomeAdaptersInOrder) {
  auto fake = std::make_unique<FakeSg>(Machine());
  // The pointers are taken before the move, since afterwards the backend owns the fake and
  // destroys it at the end of the block.
  auto opened = fake->opened;
  auto closed = fake->closed;
  {
    auto backend = aspi::MakeSgBackend(std::move(fake));
    ASSERT_EQ(backend->AdapterCount(), 2);
    EXPECT_EQ(backend->Adapter(0).identifier, "Linux SG host 0");
    EXPECT_EQ(backend->Adapter(1).identifier, "Linux SG host 3");
    EXPECT_EQ(backend->Adapter(1).maxTargets, 8);
    EXPECT_EQ(aspi::GetSupportInfo(*backend), 0x0102u);
    // The devices that cannot be addressed are closed at once; the rest when the backend goes.
    EXPECT_EQ(*opened, 5);
    EXPECT_EQ(*closed, 2);
  }
  // The three nodes kept open, sg0, sg1 and sg2, add to the two closed early. sg5 never opened, so
  // there is nothing to close for it.
  EXPECT_EQ(*closed, 5);
}

// A node that refuses this user is no device, as before; the scan notes it for the programs' message
// when it may be the camera (a processor or scanner, or of a type sysfs does not tell), and each scan
// replaces what the one before noted.
TEST(AspiSg, NodesThatRefuseThisUserAreNotedWhenTheyMayBeTheCamera) {
  const std::vector<FakeDevice> machine = {
      {"/dev/sg0", 0, 0, 0, 0, EACCES, 0},  // disk
      {"/dev/sg1", 1, 0, 3, 0, EACCES, 6},  // scanner
      {"/dev/sg2", 1, 0, 4, 0, EPERM, 3},   // processor
      {"/dev/sg3", 1, 0, 5, 0, EACCES},     // type unknown
      {"/dev/sg4", 1, 0, 6, 0, ENOENT, 6},  // gone during the scan
      {"/dev/sg5", 2, 0, 2, 0, 0, 6},       // opens
      {"/dev/sg6", 3, 0, 0, 0, EACCES, 5},  // CD drive
      {"/dev/sg7", 4, 0, 1, 0, EBUSY, 6},   // busy
  };
  auto backend = aspi::MakeSgBackend(std::make_unique<FakeSg>(machine));
  EXPECT_EQ(backend->AdapterCount(), 1);  // the one that opened
  // sg0 and sg6 are left out for their type, disk and CD drive. sg4 and sg7 are scanners but
  // failed with ENOENT and EBUSY, which are no refusals of permission.
  EXPECT_EQ(winplat::DeniedDeviceNodes(), (std::vector<std::string>{"/dev/sg1", "/dev/sg2", "/dev/sg3"}));
  EXPECT_EQ(winplat::DeniedDeviceNodesText(), "/dev/sg1, /dev/sg2, /dev/sg3");

  // The first backend still exists here, but the list belongs to the process, so the newer scan
  // decides what it holds.
  auto again = aspi::MakeSgBackend(std::make_unique<FakeSg>(std::vector<FakeDevice>{{"/dev/sg5", 2, 0, 2, 0, 0, 6}}));
  EXPECT_TRUE(winplat::DeniedDeviceNodes().empty());
  EXPECT_EQ(winplat::DeniedDeviceNodesText(), "");
}

// The system's device files and sysfs under a folder that stands for "/" ($KMV_SG_ROOT): sgN in
// number order, nothing else; the type read without opening the node.
TEST(AspiSg, LinuxSystemFindsNodesAndTypesUnderItsRoot) {
  testsupport::TempDir root;
  const std::string dev = root.File("dev");
  const std::string sysfs = root.File("sys/class/scsi_generic");
  std::filesystem::create_directories(dev);
  // Only "sg" followed by digits alone counts as a node. sg10 is created before sg2, and also
  // sorts before it as text, so the expected order needs a comparison by number.
  for (const char* name : {"sg10", "sg2", "sg", "sga", "sg1x", "sda"}) testsupport::WriteFile(dev + "/" + name, "");
  const struct {
    const char* node;
    const char* type;  // contents of device/type; nullptr: no file
    // Text that is no number gives -1, and so does 77, which lies beyond the 0 to 31 that the
    // five-bit peripheral type can hold.
    int expected;
  } cases[] = {
      {"sg2", "6\n", 6}, {"sg10", "0\n", 0}, {"sg3", nullptr, -1}, {"sg4", "scanner\n", -1}, {"sg5", "77\n", -1}};
  for (const auto& c : cases) {
    if (!c.type) continue;
    std::filesystem::create_directories(sysfs + "/" + c.node + "/device");
    testsupport::WriteFile(sysfs + "/" + c.node + "/device/type", c.type);
  }
  testsupport::ScopedEnv env("KMV_SG_ROOT", root.path());
  auto system = aspi::MakeLinuxSgSystem();
  EXPECT_EQ(system->DevicePaths(), (std::vector<std::string>{dev + "/sg2", dev + "/sg10"}));
  // sg3, sg4 and sg5 have no node under dev, which shows that the type is looked up by name alone.
  for (const auto& c : cases) EXPECT_EQ(system->PeripheralType(dev + "/" + c.node), c.expected) << c.node;
  for (int type : {-1, 3, 6}) EXPECT_TRUE(aspi::MayBeCamera(type)) << type;
  for (int type : {0, 1, 4, 5, 7, 12, 31}) EXPECT_FALSE(aspi::MayBeCamera(type)) << type;
}

// The system's own calls on nodes an unprivileged user may not open: the scanner's node is noted,
// the disk's is not, and the FIFO, which opens, is no SCSI device. sg3-utils' inquiry is refused
// the scanner's node alike.
TEST(AspiSg, NodesThatRefuseAnUnprivilegedUser) {
  testsupport::DeniedScsiNodes nodes;
  // The findings come back from the child as one string, so the lambda builds a text for the test
  // to compare instead of checking anything itself.
  const std::optional<std::string> found = testsupport::UnprivilegedChildOutput([&] {
    auto backend = aspi::MakeSgBackend(aspi::MakeLinuxSgSystem());
    std::string text = std::to_string(backend->AdapterCount()) + "|" + winplat::DeniedDeviceNodesText();
    std::string err;
    // If the tool were let in, nothing would be appended and the comparison below would fail.
    // Another error is added in full, so that the failed comparison shows it.
    if (testsupport::HaveTool("sg_inq") && testsupport::RunCommand({"sg_inq", nodes.CameraNode()}, nullptr, &err) != 0)
      text += err.find("Permission denied") != std::string::npos ? "|sg_inq refused" : "|sg_inq: " + err;
    return text;
  });
  ASSERT_TRUE(found.has_value());
  const std::string refused = testsupport::HaveTool("sg_inq") ? "|sg_inq refused" : "";
  EXPECT_EQ(*found, "0|" + nodes.CameraNode() + refused);
}

TEST(AspiSg, AtMostSixteenAdapters) {
  std::vector<FakeDevice> many;
  // The hosts run downwards from 40 to 21. Sorted, the sixteen adapters are hosts 21 to 36, and
  // the four highest are dropped.
  for (int h = 0; h < 20; ++h) many.push_back({"/dev/sg" + std::to_string(h), 40 - h, 0, 1, 0});
  auto backend = aspi::MakeSgBackend(std::make_unique<FakeSg>(many));
  EXPECT_EQ(backend->AdapterCount(), 16);
  EXPECT_EQ(backend->Adapter(0).identifier, "Linux SG host 21");
}

TEST(AspiSg, CommandGoesToTheDeviceWithTimeoutAndSenseLimit) {
  auto fake = std::make_unique<FakeSg>(Machine());
  auto lastPath = fake->lastPath;
  auto lastHdr = fake->lastHdr;
  auto lastCdb = fake->lastCdb;
  auto answer = fake->answer;
  auto backend = aspi::MakeSgBackend(std::move(fake));

  *answer = [](sg_io_hdr_t* h) {
    h->status = 0;
    h->resid = 0;
    // The length is tested because this answer also serves the TEST UNIT READY below, which has no
    // buffer, and memset must not be given a null pointer.
    if (h->dxfer_len) std::memset(h->dxferp, 0x5A, h->dxfer_len);
    return 0;
  };
  // Bytes 6 to 8 of this READ(10) are the transfer length, 0, 0, 144, which matches the buffer.
  std::vector<BYTE> cdb = {0x28, 0, 0x87, 0, 0, 4, 0, 0, 144, 0};
  BYTE data[144] = {};
  aspi::ScsiOutcome out;
  backend->Execute(Command(1, 5, cdb, aspi::DataDirection::kIn, data, sizeof data, 64), &out);
  EXPECT_EQ(out.aspiStatus, SS_COMP);
  EXPECT_EQ(*lastPath, "/dev/sg1");
  EXPECT_EQ(lastHdr->interface_id, 'S');
  EXPECT_EQ(lastHdr->dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(lastHdr->dxfer_len, 144u);
  // SG_IO counts its timeout in milliseconds, so this is one minute.
  EXPECT_EQ(lastHdr->timeout, 60000u);
  EXPECT_EQ(lastHdr->mx_sb_len, 64);
  EXPECT_EQ(*lastCdb, std::vector<unsigned char>(cdb.begin(), cdb.end()));
  EXPECT_EQ(data[143], 0x5A);

  std::vector<BYTE> tur = {0, 0, 0, 0, 0, 0};
  backend->Execute(Command(0, 2, tur, aspi::DataDirection::kNone, nullptr, 0), &out);
  EXPECT_EQ(*lastPath, "/dev/sg2");
  EXPECT_EQ(lastHdr->dxfer_direction, SG_DXFER_NONE);
  // 18 is the default of Command; with the 64 above it shows that the limit follows each request.
  EXPECT_EQ(lastHdr->mx_sb_len, 18);

  std::vector<BYTE> send = {0x2A, 0, 0x87, 0, 1, 0, 0, 0, 12, 0};
  BYTE gains[12] = {};
  backend->Execute(Command(1, 0, send, aspi::DataDirection::kOut, gains, 12), &out);
  EXPECT_EQ(*lastPath, "/dev/sg0");
  EXPECT_EQ(lastHdr->dxfer_direction, SG_DXFER_TO_DEV);
}

TEST(AspiSg, NoDeviceAtTheAddressIsASelectionTimeout) {
  auto fake = std::make_unique<FakeSg>(Machine());
  auto lastPath = fake->lastPath;
  auto backend = aspi::MakeSgBackend(std::move(fake));
  std::vector<BYTE> tur = {0, 0, 0, 0, 0, 0};
  aspi::ScsiOutcome out;
  // Adapter 1 is host 3, which has devices at ids 0 and 5 but none at 4.
  backend->Execute(Command(1, 4, tur, aspi::DataDirection::kNone, nullptr, 0), &out);
  EXPECT_EQ(out.aspiStatus, SS_ERR);
  EXPECT_EQ(out.hostStatus, HASTAT_SEL_TO);
  auto cmd = Command(1, 5, tur, aspi::DataDirection::kNone, nullptr, 0);
  // /dev/sg3 does sit at id 5, LUN 1, but the scan closed it. The command must not fall back to
  // LUN 0 at the same id.
  cmd.lun = 1;
  backend->Execute(cmd, &out);
  EXPECT_EQ(out.hostStatus, HASTAT_SEL_TO);
  EXPECT_EQ(*lastPath, "");  // nothing was sent
}

TEST(AspiSg, CheckConditionCopiesTheSense) {
  auto fake = std::make_unique<FakeSg>(Machine());
  auto answer = fake->answer;
  auto backend = aspi::MakeSgBackend(std::move(fake));
  *answer = [](sg_io_hdr_t* h) {
    const unsigned char sense[18] = {0x70, 0, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0, 0, 0, 0, 0};
    h->status = 0x02;
    // The masked status is the status byte shifted right by one, so 0x02 becomes 0x01.
    h->masked_status = 0x01;
    h->driver_status = 0x08;  // sense valid
    // The copy is bounded by the room the backend offered as well as by the sense itself, as the
    // kernel does it.
    std::memcpy(h->sbp, sense, std::min<size_t>(h->mx_sb_len, sizeof sense));
    h->sb_len_wr = std::min<unsigned char>(h->mx_sb_len, 18);
    return 0;
  };
  std::vector<BYTE> tur = {0, 0, 0, 0, 0, 0};
  aspi::ScsiOutcome out;
  backend->Execute(Command(1, 5, tur, aspi::DataDirection::kNone, nullptr, 0, 18), &out);
  EXPECT_EQ(out.aspiStatus, SS_ERR);
  EXPECT_EQ(out.targetStatus, 2);
  // Driver status 0x08 only says that sense data is present, so it must not turn into a host
  // error.
  EXPECT_EQ(out.hostStatus, 0);
  ASSERT_EQ(out.senseLength, 18u);
  EXPECT_EQ(out.sense[12], 0x29);
}

TEST(AspiSg, HostStatusTable) {
  struct Case {
    // These are the kernel's DID codes from host_status. 0x05 is not in the table because it ends
    // as SS_ABORTED, which FinishedRequestOutcomes checks; 0x99 stands for an unknown code and
    // falls to HASTAT_DO_DU.
    unsigned did;
    BYTE hastat;
  } cases[] = {
      {0x00, HASTAT_OK},       {0x01, HASTAT_SEL_TO},       {0x02, HASTAT_TIMEOUT}, {0x03, HASTAT_COMMAND_TIMEOUT},
      {0x04, HASTAT_SEL_TO},   {0x06, HASTAT_PARITY_ERROR}, {0x07, HASTAT_DO_DU},   {0x08, HASTAT_BUS_RESET},
      {0x0b, HASTAT_TIMEOUT},  {0x0c, HASTAT_TIMEOUT},      {0x0d, HASTAT_TIMEOUT}, {0x0e, HASTAT_BUS_FREE},
      {0x0f, HASTAT_BUS_FREE}, {0x14, HASTAT_BUS_FREE},     {0x99, HASTAT_DO_DU},
  };
  for (const Case& c : cases) EXPECT_EQ(aspi::MapHostStatus(c.did), c.hastat) << c.did;
}

TEST(AspiSg, FinishedRequestOutcomes) {
  unsigned char sense[64] = {};
  struct Case {
    unsigned short host, driver;
    unsigned char status;
    // Bytes left untransferred. Four left over make a read fail with HASTAT_DO_DU, while a write
    // with the same remainder still completes.
    int resid;
    aspi::DataDirection dir;
    BYTE aspi, hastat, targ;
  } cases[] = {
      {0, 0, 0, 0, aspi::DataDirection::kIn, SS_COMP, 0, 0},
      {0, 0, 0, 4, aspi::DataDirection::kIn, SS_ERR, HASTAT_DO_DU, 0},  // the device sent less
      {0, 0, 0, 4, aspi::DataDirection::kOut, SS_COMP, 0, 0},
      {0, 0, 0x08, 0, aspi::DataDirection::kNone, SS_ERR, 0, 0x08},  // BUSY
      {0x01, 0, 0, 0, aspi::DataDirection::kNone, SS_ERR, HASTAT_SEL_TO, 0},
      {0x05, 0, 0, 0, aspi::DataDirection::kNone, SS_ABORTED, 0, 0},
      {0, 0x06, 0, 0, aspi::DataDirection::kNone, SS_ERR, HASTAT_COMMAND_TIMEOUT, 0},
  };
  for (const Case& c : cases) {
    sg_io_hdr_t h{};
    h.host_status = c.host;
    h.driver_status = c.driver;
    h.status = c.status;
    h.resid = c.resid;
    h.sbp = sense;
    aspi::ScsiOutcome out;
    aspi::MapSgResult(h, c.dir, &out);
    EXPECT_EQ(out.aspiStatus, c.aspi) << c.host << "/" << c.driver << "/" << int(c.status);
    EXPECT_EQ(out.hostStatus, c.hastat);
    EXPECT_EQ(out.targetStatus, c.targ);
  }
}

TEST(AspiSg, FailedCallOutcomes) {
  struct Case {
    // The errno of a failed SG_IO call. There is no finished header to read then, so the outcome
    // is derived from this number alone.
    int error;
    BYTE aspi, hastat;
  } cases[] = {
      {ENODEV, SS_ERR, HASTAT_SEL_TO}, {ENXIO, SS_ERR, HASTAT_SEL_TO}, {ENOMEM, SS_BUFFER_TOO_BIG, 0},
      {EINVAL, SS_INVALID_SRB, 0},     {EPERM, SS_INVALID_CMD, 0},     {EBUSY, SS_ERR, HASTAT_TIMEOUT},
      {EIO, SS_ERR, HASTAT_DO_DU},
  };
  for (const Case& c : cases) {
    aspi::ScsiOutcome out;
    aspi::MapSgError(c.error, &out);
    EXPECT_EQ(out.aspiStatus, c.aspi) << c.error;
    EXPECT_EQ(out.hostStatus, c.hastat) << c.error;
  }
}

TEST(AspiSg, RequestBlockThroughTheBackend) {
  auto fake = std::make_unique<FakeSg>(Machine());
  auto lastHdr = fake->lastHdr;
  auto answer = fake->answer;
  auto backend = aspi::MakeSgBackend(std::move(fake));
  *answer = [](sg_io_hdr_t* h) {
    h->status = 0x02;
    // Each byte is 0x80 plus its index, so the last one that fits, at index 63, is 0xBF.
    for (int i = 0; i < h->mx_sb_len; ++i) h->sbp[i] = static_cast<unsigned char>(0x80 + i);
    h->sb_len_wr = h->mx_sb_len;
    return 0;
  };
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = 1;
  srb.SRB_Target = 5;
  srb.SRB_CDBLen = 6;
  srb.SRB_SenseLen = 200;
  EXPECT_EQ(aspi::SendCommand(*backend, &srb), SS_ERR);
  // The block asks for 200 bytes of sense, but the device is offered no more than the 64 of the
  // sense area.
  EXPECT_EQ(lastHdr->mx_sb_len, 64);
  EXPECT_EQ(srb.SRB_TargStat, 2);
  EXPECT_EQ(srb.SenseArea[0], 0x80);
  EXPECT_EQ(srb.SenseArea[63], 0x80 + 63);
}

namespace {

// Commands to a real device, what it did with each, and the wire trace's line of it.
struct DeviceCommand {
  int ha, target;
  std::vector<BYTE> cdb;
  aspi::DataDirection dir;
  std::vector<BYTE> data;  // sent, or the buffer to fill
  // Plays the device's part: it edits the header and returns 0, or returns the errno with which
  // the call fails.
  std::function<int(sg_io_hdr_t*)> device;
  const char* line;
};

// The request block of such a command, over its data.
SRB_ExecSCSICmd RequestOf(DeviceCommand& c) {
  // The block points into c.data, so c must stay in place, and its data must not be resized, until
  // the command has been sent.
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = static_cast<BYTE>(c.ha);
  srb.SRB_Target = static_cast<BYTE>(c.target);
  srb.SRB_CDBLen = static_cast<BYTE>(c.cdb.size());
  std::memcpy(srb.CDBByte, c.cdb.data(), c.cdb.size());
  srb.SRB_Flags = c.dir == aspi::DataDirection::kIn ? SRB_DIR_IN : c.dir == aspi::DataDirection::kOut ? SRB_DIR_OUT : 0;
  srb.SRB_BufPointer = c.data.empty() ? nullptr : c.data.data();
  srb.SRB_BufLen = static_cast<DWORD>(c.data.size());
  srb.SRB_SenseLen = 18;
  return srb;
}

// Data, status and sense, and the failures of a real bus.
std::vector<DeviceCommand> DeviceCommands() {
  // The order matters: the trace gets its lines in this order, and the playback sends the same
  // requests in turn.
  const DeviceCommand cases[] = {
      {1, 5, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 4, 0}, aspi::DataDirection::kIn, std::vector<BYTE>(4),
       [](sg_io_hdr_t* h) {
         std::memcpy(h->dxferp, "V03.", 4);
         return 0;
       },
       "a1t5 cdb=28 00 89 00 00 00 00 00 04 00 dir=in out= in=56 30 33 2e status=00 sense= outcome=ok"},
      // The device sent two of the four bytes asked for.
      {1, 5, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 4, 0}, aspi::DataDirection::kIn, std::vector<BYTE>(4),
       [](sg_io_hdr_t* h) {
         std::memcpy(h->dxferp, "V0", 2);
         // Two of four bytes are left over, so the trace line shows just the two that arrived, 56
         // 30, with the outcome data-length.
         h->resid = 2;
         return 0;
       },
       "a1t5 cdb=28 00 89 00 00 00 00 00 04 00 dir=in out= in=56 30 status=00 sense= outcome=data-length"},
      {0, 2, {0x2a, 0, 0x87, 0, 0, 6, 0, 0, 2, 0}, aspi::DataDirection::kOut, {0x00, 0x40},
       [](sg_io_hdr_t*) { return 0; },
       "a0t2 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 40 in= status=00 sense= outcome=ok"},
      {1, 5, {0x00, 0, 0, 0, 0, 0}, aspi::DataDirection::kNone, {},
       [](sg_io_hdr_t* h) {
         // CHECK CONDITION still gives outcome=ok in the trace: the outcome tells how the bus
         // fared, and the target's answer has its own status field.
         h->status = 0x02;
         const unsigned char sense[] = {0x70, 0, 0x06, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x29, 0, 0, 0, 0, 0};
         std::memcpy(h->sbp, sense, sizeof sense);
         // All 18 bytes fit, since RequestOf asks for exactly that much sense.
         h->sb_len_wr = sizeof sense;
         return 0;
       },
       "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=02 sense=70 00 06 00 00 00 00 0a 00 00 00 00 29 00 00 00 00 "
       "00 outcome=ok"},
      {1, 5, {0x00, 0, 0, 0, 0, 0}, aspi::DataDirection::kNone, {},
       [](sg_io_hdr_t* h) {
         // MapHostStatus turns 0x03 into HASTAT_COMMAND_TIMEOUT, whose value 0x0b appears in the
         // trace as host-0b.
         h->host_status = 0x03;  // the command timed out in the host
         return 0;
       },
       "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=host-0b"},
      {1, 5, {0x00, 0, 0, 0, 0, 0}, aspi::DataDirection::kNone, {},
       [](sg_io_hdr_t* h) {
         h->host_status = 0x05;
         return 0;
       },
       "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=aborted"},
      {1, 5, {0x00, 0, 0, 0, 0, 0}, aspi::DataDirection::kNone, {}, [](sg_io_hdr_t*) { return EPERM; },
       "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=aspi-80"},
      {1, 6, {0x00, 0, 0, 0, 0, 0}, aspi::DataDirection::kNone, {}, [](sg_io_hdr_t*) { return 0; },
       "a1t6 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=no-target"},
  };
  // The EPERM case reads aspi-80 because the failed call becomes SS_INVALID_CMD. The last case
  // names id 6, where host 3 has no device, so its answer is never called.
  return {std::begin(cases), std::end(cases)};
}

}  // namespace

// Commands to a real device in the wire trace ($KMV_BUS_TRACE): the simulated bus's log format,
// with the data the device really moved, its status and sense, and the failures of a real bus.
TEST(AspiSg, CommandsInTheWireTrace) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("trace.txt"));
  std::string expected;
  for (DeviceCommand& c : DeviceCommands()) {
    // Each command gets a new backend, yet the trace has to grow by one line each time, so a new
    // backend must append to the file and not start it afresh.
    auto fake = std::make_unique<FakeSg>(Machine());
    *fake->answer = c.device;
    auto backend = aspi::MakeSgBackend(std::move(fake));
    SRB_ExecSCSICmd srb = RequestOf(c);
    (void)aspi::SendCommand(*backend, &srb);  // the outcomes are checked elsewhere; here the trace
    expected += std::string(c.line) + "\n";
    EXPECT_EQ(testsupport::ReadFile(dir.File("trace.txt")), expected) << c.line;
  }
}

// The trace of a real device played back on the simulated bus answers every request as the
// device did (request, host and target status, sense, data), and traces the replay as the device's.
TEST(AspiSg, TraceOfARealDevicePlaysBackAsTheDeviceAnswered) {
  testsupport::TempDir dir;
  std::vector<DeviceCommand> commands = DeviceCommands();
  std::vector<SRB_ExecSCSICmd> answered;
  std::vector<std::vector<BYTE>> data;  // the buffers as the device left them
  {
    testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("device.txt"));
    // Each command is copied, so the device's answers land in the copy and commands keeps its
    // unfilled buffers for the playback.
    for (DeviceCommand c : commands) {
      auto fake = std::make_unique<FakeSg>(Machine());
      *fake->answer = c.device;
      auto backend = aspi::MakeSgBackend(std::move(fake));
      SRB_ExecSCSICmd srb = RequestOf(c);
      (void)aspi::SendCommand(*backend, &srb);
      // The stored block's data pointer dangles once c is gone. Only its status fields and sense
      // are read later; the data is saved separately.
      answered.push_back(srb);
      data.push_back(c.data);
    }
  }
  kmvsim::WireTrace recorded;
  std::string error;
  ASSERT_TRUE(kmvsim::LoadWireTrace(dir.File("device.txt"), &recorded, &error)) << error;
  // Clears whatever earlier tests left on the shared bus before the recording is loaded into it.
  kmvsim::Bus::Instance().Reset();
  kmvsim::Bus::Instance().Replay(std::move(recorded));
  auto backend = aspi::MakeSimBackend();
  // The first trace setting ended with its block, so the playback writes a file of its own and the
  // recording stays as it was.
  testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("replay.txt"));
  for (size_t i = 0; i < commands.size(); ++i) {
    DeviceCommand& c = commands[i];
    SCOPED_TRACE(c.line);
    SRB_ExecSCSICmd srb = RequestOf(c);
    EXPECT_EQ(aspi::SendCommand(*backend, &srb), answered[i].SRB_Status);
    EXPECT_EQ(srb.SRB_HaStat, answered[i].SRB_HaStat);
    EXPECT_EQ(srb.SRB_TargStat, answered[i].SRB_TargStat);
    EXPECT_EQ(std::memcmp(srb.SenseArea, answered[i].SenseArea, sizeof srb.SenseArea), 0);
    // For the short read this compares all four bytes: the two that arrived and the two zeros that
    // were never overwritten.
    EXPECT_EQ(c.data, data[i]);
  }
  EXPECT_EQ(testsupport::ReadFile(dir.File("replay.txt")), testsupport::ReadFile(dir.File("device.txt")));
  EXPECT_EQ(kmvsim::Bus::Instance().ReplayOutcome(), "");
  // Takes the recording off the bus, so that later tests in the process do not run against it.
  kmvsim::Bus::Instance().Reset();
}
