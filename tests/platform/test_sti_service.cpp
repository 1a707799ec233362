// The Still Image service replacement (sti.so) over the simulated cameras: its device list and
// device information, and the scanner drivers' ports with their device controls and pipes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/sti.h"
#include "kmvsim/usb.h"
#include "sti/scanner.h"
#include "sti/sti.h"
#include "testsupport/temp_dir.h"
#include "winplat/message.h"
#include "winplat/module.h"
#include "winplat/registry.h"
#include "winplat/text.h"

using kmvsim::Bus;
using kmvsim::StiAttach;

namespace {

// Describes a camera at a target of adapter 0. A port of -1 leaves the number to the simulation,
// which gives a lone USB camera UsbScan0. The power-on unit attention is off so that a test's
// first command meets no pending condition; tests inject one where they need it.
kmvsim::CameraConfig Camera(const char* model, int target, StiAttach sti, int port = -1) {
  kmvsim::CameraConfig c = kmvsim::MakeCamera(model, 0, target);
  c.sti = sti;
  c.stiPort = port;
  c.powerOnAttention = false;
  return c;
}

// Three installed cameras (SCSI, USB on port 10, another maker's device on the maker's own USB
// driver) and one that is on the SCSI bus only.
kmvsim::Config FourCameras() {
  kmvsim::Config c;
  // The order counts: the service numbers its devices from Image\0000 in this order, and the tests
  // name them by these numbers.
  c.cameras.push_back(Camera("KMV 3K", 2, StiAttach::kScsi));
  c.cameras.push_back(Camera("KMV 2K", 3, StiAttach::kUsb, 10));
  kmvsim::CameraConfig other = Camera("KMV 2K", 4, StiAttach::kUsbOwnDriver);
  other.vendor = "ACME";
  other.product = "SCANNER";
  c.cameras.push_back(other);
  // Attached to no still image port, so it gets no entry and the device list ends at three.
  c.cameras.push_back(Camera("KMV 3K", 5, StiAttach::kNone));
  return c;
}

std::u16string W(const char* s) {
  return winplat::ToUtf16(s);
}

// The bus is one shared instance, so each test starts from a reset bus with the same four cameras
// and leaves it reset. The service is reached through its library at run time: load it, get the
// factory by name, create the instance.
class StiServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bus::Instance().Reset();
    Bus::Instance().Configure(FourCameras());
    Bus::Instance().EnableLog(true);
    module_ = LoadLibraryA("STI.dll");
    ASSERT_NE(module_, nullptr);
    create_ = reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(module_, "StiCreateInstanceW"));
    ASSERT_NE(create_, nullptr);
    ASSERT_EQ(create_(GetModuleHandleA(nullptr), STI_VERSION, &still_, nullptr), S_OK);
  }
  void TearDown() override {
    // Released before the library is unloaded, since the object's code is in the library. The null
    // check covers a SetUp that stopped early: TearDown runs even then.
    if (still_) still_->Release();
    FreeLibrary(module_);
    Bus::Instance().Reset();
  }

  static HANDLE Open(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_SYSTEM, nullptr);
  }

  // One SCSI command through the scanner driver's command control; the SRB status.
  static UCHAR Scsi(HANDLE h, std::vector<uint8_t> cdb, ULONG flags, void* data, ULONG length, DWORD* returned,
                    uint8_t* sense = nullptr, UCHAR senseLength = 0) {
    SCSISCAN_CMD cmd{};
    cmd.Size = sizeof cmd;
    cmd.SrbFlags = flags;
    cmd.CdbLength = static_cast<UCHAR>(cdb.size());
    cmd.SenseLength = senseLength;
    cmd.TransferLength = length;
    std::memcpy(cmd.Cdb, cdb.data(), cdb.size());
    // A value no test expects, so a driver that leaves the status unwritten cannot pass for
    // success.
    UCHAR status = 0xEE;
    cmd.pSrbStatus = &status;
    cmd.pSenseBuffer = sense;
    // The control succeeds whenever the command block is acceptable. A busy camera, a timeout or
    // sense data is reported through the SRB status, so callers must look at the returned value.
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_SCSISCAN_CMD, &cmd, sizeof cmd, data, length, returned, nullptr));
    return status;
  }

  // A vendor request from the device through a USB driver's request control.
  static BOOL Request(HANDLE h, DWORD control, UCHAR request, ULONG value, ULONG index, uint8_t* data, ULONG length,
                      DWORD* returned) {
    IO_BLOCK_EX block{};
    block.uOffset = value;
    block.uIndex = index;
    block.uLength = length;
    block.pbyData = data;
    block.bRequest = request;
    // 0xC0 is the USB request type for device to host (bit 7), vendor request (bits 6 and 5
    // holding 2) and the device as recipient (0). The direction flag on the next line says the
    // same.
    block.bmRequestType = 0xC0;
    block.fTransferDirectionIn = 1;
    // The data buffer is named twice, in the block and as the control's output buffer. The result
    // is returned unchecked because some tests expect a failure.
    return DeviceIoControl(h, control, &block, sizeof block, data, length, returned, nullptr);
  }

  HMODULE module_ = nullptr;
  StiCreateInstanceWProc create_ = nullptr;
  IStillImageW* still_ = nullptr;
};

TEST_F(StiServiceTest, DeviceListOfTheInstalledCameras) {
  DWORD count = 0;
  LPVOID buffer = nullptr;
  ASSERT_EQ(still_->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer), S_OK);
  ASSERT_EQ(count, 3u);
  const auto* items = static_cast<const STI_DEVICE_INFORMATIONW*>(buffer);
  // What each row is made from: a port number set in the configuration is kept (UsbScan10), the
  // local name joins vendor and description, and the internal names count up in list order.
  struct Expected {
    const char* name;
    STI_DEVICE_TYPE type;
    DWORD hardware;
    const char *vendor, *description, *port, *local;
  } expected[] = {
      {"Image\\0000", 0x00020108, STI_HW_CONFIG_SCSI, "Veldmark", "KMV 3K", "\\\\.\\Scsiscan0", "Veldmark KMV 3K"},
      {"Image\\0001", 0x00020206, STI_HW_CONFIG_USB, "Veldmark", "KMV 2K", "\\\\.\\UsbScan10", "Veldmark KMV 2K"},
      {"Image\\0002", 0x00020206, STI_HW_CONFIG_USB, "ACME", "SCANNER", "\\\\.\\OviScan0", "ACME SCANNER"},
  };
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const STI_DEVICE_INFORMATIONW& item = items[i];
    EXPECT_EQ(item.dwSize, sizeof(STI_DEVICE_INFORMATIONW));
    // The internal name is an array inside the record, while the psz members point to texts
    // elsewhere in the buffer. Both are copied for comparing by content, and must be read before
    // LocalFree.
    EXPECT_EQ(std::u16string(item.szDeviceInternalName), W(expected[i].name));
    EXPECT_EQ(item.DeviceType, expected[i].type);
    EXPECT_EQ(item.dwHardwareConfiguration, expected[i].hardware);
    EXPECT_EQ(std::u16string(item.pszVendorDescription), W(expected[i].vendor));
    EXPECT_EQ(std::u16string(item.pszDeviceDescription), W(expected[i].description));
    EXPECT_EQ(std::u16string(item.pszPortName), W(expected[i].port));
    EXPECT_EQ(std::u16string(item.pszLocalName), W(expected[i].local));
    EXPECT_EQ(std::u16string(item.pszPropProvider), u"");
  }
  EXPECT_EQ(LocalFree(buffer), nullptr);  // one block, items and texts

  // A type that matches no device is a success with a count of 0, not an error, and the buffer is
  // still freed.
  ASSERT_EQ(still_->GetDeviceList(StiDeviceTypeScanner, 0, &count, &buffer), S_OK);
  EXPECT_EQ(count, 0u);
  LocalFree(buffer);
  EXPECT_EQ(still_->GetDeviceList(StiDeviceTypeDefault, 0, nullptr, &buffer), E_INVALIDARG);
}

TEST_F(StiServiceTest, RecordSizes) {
  // Records with pointers have their natural size in this build; the others are byte-exact.
  EXPECT_EQ(sizeof(STI_DEVICE_INFORMATIONW), sizeof(void*) == 8 ? 312u : 292u);
  // Five text pointers follow the 272 bytes: 272 + 5 * 8 is 312 with 8-byte pointers and 272 + 5 *
  // 4 is 292 with 4-byte ones.
  EXPECT_EQ(offsetof(STI_DEVICE_INFORMATIONW, pszVendorDescription), 272u);
  EXPECT_EQ(sizeof(SCSISCAN_CMD), sizeof(void*) == 8 ? 56u : 44u);
  EXPECT_EQ(sizeof(IO_BLOCK_EX), sizeof(void*) == 8 ? 24u : 20u);
  EXPECT_EQ(sizeof(SCSISCAN_INFO), 144u);
  EXPECT_EQ(sizeof(DEVICE_DESCRIPTOR), 8u);
  EXPECT_EQ(sizeof(OVISCAN_DESCRIPTOR), 18u);
}

TEST_F(StiServiceTest, DeviceInfoByInternalName) {
  std::u16string name = u"Image\\0001";
  LPVOID buffer = nullptr;
  ASSERT_EQ(still_->GetDeviceInfo(name.data(), &buffer), S_OK);
  const auto* item = static_cast<const STI_DEVICE_INFORMATIONW*>(buffer);
  EXPECT_EQ(std::u16string(item->pszPortName), u"\\\\.\\UsbScan10");
  LocalFree(buffer);
  std::u16string unknown = u"Image\\0009";
  // buffer still holds the freed block's address at this point, so the null checked next shows
  // that a failed call clears it.
  EXPECT_EQ(still_->GetDeviceInfo(unknown.data(), &buffer), STIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(still_->GetDeviceInfo(nullptr, &buffer), STIERR_INVALID_DEVICE_NAME);
}

TEST_F(StiServiceTest, InstanceAndDeviceCreationRefusals) {
  IStillImageW* other = nullptr;
  EXPECT_EQ(create_(nullptr, 1, &other, nullptr), STIERR_OLD_VERSION);
  EXPECT_EQ(create_(nullptr, STI_VERSION, &other, reinterpret_cast<IUnknown*>(still_)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(create_(nullptr, STI_VERSION, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);

  IStiDevice* device = nullptr;
  std::u16string acme = u"Image\\0002";  // another maker's device has no driver here
  EXPECT_EQ(still_->CreateDevice(acme.data(), STI_DEVICE_CREATE_BOTH, &device, nullptr), STIERR_UNSUPPORTED);
  std::u16string unknown = u"Image\\0007";
  EXPECT_EQ(still_->CreateDevice(unknown.data(), STI_DEVICE_CREATE_BOTH, &device, nullptr), STIERR_INVALID_DEVICE_NAME);
  std::u16string camera = u"Image\\0000";
  EXPECT_EQ(still_->CreateDevice(camera.data(), STI_DEVICE_CREATE_BOTH, &device, reinterpret_cast<IUnknown*>(still_)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(device, nullptr);
}

TEST_F(StiServiceTest, DriverClassThatIsNotInstalled) {
  testsupport::TempDir dir;
  // An empty registry for this test: nothing has written the file. The camera is still a known
  // device, but the class of its driver cannot be found, which gives a different error from an
  // unknown name.
  testsupport::ScopedEnv registry("KMV_REGISTRY", dir.File("empty.reg"));
  IStiDevice* device = nullptr;
  std::u16string camera = u"Image\\0000";
  EXPECT_EQ(still_->CreateDevice(camera.data(), STI_DEVICE_CREATE_BOTH, &device, nullptr), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(device, nullptr);
}

TEST_F(StiServiceTest, ScsiPortCarriesCommandsWithSrbStatuses) {
  HANDLE h = Open("\\\\.\\scsiscan0");  // names compare without regard to case
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint8_t data[64] = {};
  DWORD returned = 0;
  EXPECT_EQ(Scsi(h, {0x12, 0, 0, 0, 36, 0}, SRB_FLAGS_DATA_IN, data, 36, &returned), SRB_STATUS_SUCCESS);
  EXPECT_EQ(returned, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 6), "KMV 3K");

  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  cam->InjectUnitAttention();
  uint8_t sense[32];
  // The fill marks what the driver writes: with a sense length of 16, byte 15 becomes 0 and byte
  // 16 keeps 0xEE.
  std::memset(sense, 0xEE, sizeof sense);
  // Six zero bytes are TEST UNIT READY, which moves no data. The injected condition comes back
  // with the sense already fetched: 0x70 for a current error in fixed format and key 6 for unit
  // attention.
  EXPECT_EQ(Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned, sense, 16),
            SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID);
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], 0x06);
  EXPECT_EQ(sense[15], 0x00);
  EXPECT_EQ(sense[16], 0xEE);  // no more than the sense length asked for

  // Just one command is answered busy, so the INQUIRY after it reaches the camera again.
  cam->InjectBusy(1);
  EXPECT_EQ(Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned), SRB_STATUS_BUSY);
  // The camera sends 36 bytes where 40 were asked for; data against the host's direction.
  EXPECT_EQ(Scsi(h, {0x12, 0, 0, 0, 36, 0}, SRB_FLAGS_DATA_IN, data, 40, &returned), SRB_STATUS_DATA_OVERRUN);
  EXPECT_EQ(Scsi(h, {0x12, 0, 0, 0, 36, 0}, 0, data, 0, &returned), SRB_STATUS_PHASE_SEQUENCE_FAILURE);

  // Pulled out: the open handle hears nobody, and the port is gone.
  cam->SetUnplugged(true);
  // The handle stays usable and the control itself succeeds; only the SRB status tells that no
  // device answers. A new Open fails.
  EXPECT_EQ(Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned), SRB_STATUS_SELECTION_TIMEOUT);
  EXPECT_EQ(Open("\\\\.\\Scsiscan0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(h);
}

// The commands the scanner driver's port carries are in the wire trace ($KMV_BUS_TRACE), line for
// line as the simulated bus logs them: data both ways, sense, a busy camera, a short data phase,
// an unplugged camera.
TEST_F(StiServiceTest, ScsiPortCommandsInTheWireTrace) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("trace.txt"));
  HANDLE h = Open("\\\\.\\Scsiscan0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Drops earlier entries, so that the log holds just the six commands sent below.
  Bus::Instance().ClearLog();
  uint8_t data[64] = {};
  DWORD returned = 0;
  kmvsim::SimCamera* cam = Bus::Instance().Camera(0, 2);
  EXPECT_EQ(Scsi(h, {0x12, 0, 0, 0, 36, 0}, SRB_FLAGS_DATA_IN, data, 36, &returned), SRB_STATUS_SUCCESS);
  uint8_t black[4] = {0, 0, 0, 0x40};
  // Bytes 6 to 8 of the block give the transfer length, 4, the same as the size of black.
  EXPECT_EQ(Scsi(h, {0x2a, 0, 0x87, 0, 0, 0x06, 0, 0, 4, 0}, SRB_FLAGS_DATA_OUT, black, 4, &returned),
            SRB_STATUS_SUCCESS);
  cam->InjectUnitAttention();
  uint8_t sense[18];
  Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned, sense, sizeof sense);
  cam->InjectBusy(1);
  Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned);
  Scsi(h, {0x12, 0, 0, 0, 36, 0}, SRB_FLAGS_DATA_IN, data, 40, &returned);
  cam->SetUnplugged(true);
  Scsi(h, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0, &returned);
  CloseHandle(h);
  std::string busLog;
  for (const kmvsim::LogEntry& e : Bus::Instance().Log()) busLog += kmvsim::FormatLogEntry(e) + "\n";
  // Guards the comparison after it, which two empty texts would pass too.
  ASSERT_EQ(Bus::Instance().Log().size(), 6u);
  EXPECT_EQ(testsupport::ReadFile(dir.File("trace.txt")), busLog);
}

TEST_F(StiServiceTest, ScsiPortRefusesBadCommandBlocks) {
  HANDLE h = Open("\\\\.\\Scsiscan0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint8_t data[36];
  UCHAR status = 0;
  // Fills the block by hand, as Scsi sets a correct Size and expects the control to succeed. Only
  // the fields vary; the input length passed to DeviceIoControl stays correct.
  auto command = [&](UCHAR cdbLength, ULONG size, ULONG transfer) {
    SCSISCAN_CMD cmd{};
    cmd.Size = size;
    cmd.CdbLength = cdbLength;
    cmd.TransferLength = transfer;
    cmd.SrbFlags = SRB_FLAGS_DATA_IN;
    cmd.pSrbStatus = &status;
    return DeviceIoControl(h, IOCTL_SCSISCAN_CMD, &cmd, sizeof cmd, data, sizeof data, nullptr, nullptr);
  };
  // The accepted case comes first, so that each refusal below is due to the one field that differs
  // from it.
  EXPECT_TRUE(command(6, sizeof(SCSISCAN_CMD), 36));
  // A block length must be from 1 to 16, Size must match the record (44 is its size with 4-byte
  // pointers), and the transfer may not exceed the 36 bytes of the output buffer.
  for (auto [cdb, size, transfer] : {std::tuple<UCHAR, ULONG, ULONG>{0, sizeof(SCSISCAN_CMD), 36},
                                     {17, sizeof(SCSISCAN_CMD), 36},
                                     {6, 44, 36},
                                     {6, sizeof(SCSISCAN_CMD), 37}}) {
    EXPECT_FALSE(command(cdb, size, transfer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  CloseHandle(h);
}

TEST_F(StiServiceTest, ScsiPortInformationAndTimeOut) {
  HANDLE h = Open("\\\\.\\Scsiscan0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SCSISCAN_INFO info{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSISCAN_GET_INFO, nullptr, 0, &info, sizeof info, &returned, nullptr));
  EXPECT_EQ(returned, 144u);
  EXPECT_EQ(info.Size, 144u);
  EXPECT_EQ(info.PortNumber, 0);
  EXPECT_EQ(info.TargetId, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(info.AdapterName), "KMV SIM BUS 0");
  // The control gives back the timeout it replaces. The first call stores 30, and the second,
  // which sets 8, must report that 30.
  DWORD seconds = 30, previous = 99;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSISCAN_SET_TIMEOUT, &seconds, 4, &previous, 4, &returned, nullptr));
  seconds = 8;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSISCAN_SET_TIMEOUT, &seconds, 4, &previous, 4, &returned, nullptr));
  EXPECT_EQ(previous, 30u);
  // The USB drivers' controls belong to the USB ports.
  uint8_t descriptor[8];
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);
}

TEST_F(StiServiceTest, UsbScanPortPipesAndVendorRequests) {
  HANDLE h = Open("\\\\.\\UsbScan10");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DEVICE_DESCRIPTOR d{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, &d, sizeof d, &returned, nullptr));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(d.usVendorId, kmvsim::kUsbVendorId);
  EXPECT_EQ(d.usProductId, 0x2006);
  uint8_t inquiry[36] = {};
  ASSERT_TRUE(Request(h, IOCTL_SEND_USB_REQUEST, 0x12, 0, 0, inquiry, sizeof inquiry, &returned));
  EXPECT_EQ(returned, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 16, 6), "KMV 2K");
  // The camera's SCSI commands go through the command control on a USB port too.
  uint8_t data[36] = {};
  EXPECT_EQ(Scsi(h, {0x12, 0, 0, 0, 36, 0}, SRB_FLAGS_DATA_IN, data, 36, &returned), SRB_STATUS_SUCCESS);

  // Product 20xxh: pipe 1 takes the command block, pipe 0 gives the chunk.
  HANDLE out = Open("\\\\.\\UsbScan10\\1");
  HANDLE in = Open("\\\\.\\UsbScan10\\0");
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  // A read by pipes takes three steps: the command block is written to one pipe, request 0x26 asks
  // for the chunk's state with the wanted length as its index (20 here), and the chunk is read
  // from the other pipe. The block's own length bytes stay 0.
  const uint8_t read10[10] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 0, 0};
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(out, read10, sizeof read10, &n, nullptr));
  uint8_t status[2] = {0xEE, 0xEE};
  ASSERT_TRUE(Request(h, IOCTL_SEND_USB_REQUEST, 0x26, 0, 20, status, sizeof status, &returned));
  EXPECT_EQ(status[0], kmvsim::kUsbChunkReady);
  char serial[20] = {};
  ASSERT_TRUE(ReadFile(in, serial, sizeof serial, &n, nullptr));
  EXPECT_EQ(n, 20u);
  EXPECT_STREQ(serial, "10600001");
  // Each pipe moves one way; the port itself has no bulk transfers; there is no pipe 2.
  EXPECT_FALSE(ReadFile(out, serial, sizeof serial, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(ReadFile(h, serial, sizeof serial, &n, nullptr));
  EXPECT_FALSE(DeviceIoControl(in, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, &d, sizeof d, &returned, nullptr));
  EXPECT_EQ(Open("\\\\.\\UsbScan10\\2"), INVALID_HANDLE_VALUE);
  // A number that is only the beginning of an existing one must not match UsbScan10.
  EXPECT_EQ(Open("\\\\.\\UsbScan1"), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Request(h, IOCTL_SEND_USB_REQUEST, 0x55, 0, 0, status, sizeof status, &returned));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);  // a request the camera does not know stalls

  // All three handles are still open. Requests and pipe reads now fail with a system error, in
  // place of the SRB status that the command control gives.
  Bus::Instance().Camera(0, 3)->SetUnplugged(true);
  EXPECT_FALSE(Request(h, IOCTL_SEND_USB_REQUEST, 0x12, 0, 0, inquiry, sizeof inquiry, &returned));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(ReadFile(in, serial, sizeof serial, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Open("\\\\.\\UsbScan10"), INVALID_HANDLE_VALUE);
  for (HANDLE x : {h, in, out}) CloseHandle(x);
}

TEST_F(StiServiceTest, PipesFollowTheProductValue) {
  kmvsim::Config c;
  c.cameras.push_back(Camera("KMV 3K", 1, StiAttach::kUsb));
  c.cameras.back().usbProduct = 0x4001;  // bit 20h clear: pipe 0 takes, pipe 1 gives
  // Replaces the fixture's four cameras, so this one is the first USB scanner port and gets number
  // 0.
  Bus::Instance().Configure(c);
  HANDLE out = Open("\\\\.\\UsbScan0\\0");
  HANDLE in = Open("\\\\.\\UsbScan0\\1");
  const uint8_t read10[10] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 0, 0};
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(out, read10, sizeof read10, &n, nullptr));
  EXPECT_FALSE(WriteFile(in, read10, sizeof read10, &n, nullptr));
  CloseHandle(out);
  CloseHandle(in);
}

TEST_F(StiServiceTest, MakersOwnUsbDriverPort) {
  HANDLE h = Open("\\\\.\\OviScan0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVISCAN_DESCRIPTOR d{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_OVISCAN_GET_DESCRIPTOR, nullptr, 0, &d, sizeof d, &returned, nullptr));
  EXPECT_EQ(returned, 18u);
  EXPECT_EQ(d.usProductId, 0x2006);
  // 0x81 is endpoint 1 with the direction bit 0x80, meaning towards the host.
  EXPECT_EQ(d.bBulkInEndpoint, 0x81);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, &d, 8, &returned, nullptr));
  uint8_t inquiry[36] = {};
  ASSERT_TRUE(Request(h, IOCTL_OVISCAN_SEND_REQUEST, 0x12, 0, 0, inquiry, sizeof inquiry, &returned));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 4), "ACME");
  // Bulk transfers on the port itself.
  const uint8_t read10[10] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 0, 0};
  DWORD n = 0;
  // The same three steps as on the scanner driver's pipes, but one handle serves both directions.
  ASSERT_TRUE(WriteFile(h, read10, sizeof read10, &n, nullptr));
  uint8_t status[1];
  ASSERT_TRUE(Request(h, IOCTL_OVISCAN_SEND_REQUEST, 0x26, 0, 8, status, 1, &returned));
  // One byte more than is read, so the text ends in a zero.
  char serial[9] = {};
  ASSERT_TRUE(ReadFile(h, serial, 8, &n, nullptr));
  EXPECT_STREQ(serial, "10600001");
  CloseHandle(h);
}

TEST_F(StiServiceTest, AspiDoesNotSeeCamerasAttachedByUsb) {
  kmvsim::Config c;
  c.cameras.push_back(Camera("KMV 3K", 2, StiAttach::kScsi));
  kmvsim::CameraConfig usb = Camera("KMV 2K", 4, StiAttach::kUsb);
  usb.adapter = 3;
  c.cameras.push_back(usb);
  Bus::Instance().Configure(c);
  auto backend = aspi::MakeSimBackend();
  EXPECT_EQ(backend->AdapterCount(), 1);  // the USB camera's adapter is no host adapter
  // Execute runs for both addresses and the difference is in the host status: at the USB camera's
  // address the selection times out, as if no device were there.
  for (auto [adapter, target, found] : {std::tuple{0, 2, true}, {3, 4, false}}) {
    uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0}, data[36];
    aspi::ScsiCommand cmd;
    cmd.adapter = adapter;
    cmd.target = target;
    cmd.cdb = cdb;
    cmd.cdbLength = 6;
    cmd.direction = aspi::DataDirection::kIn;
    cmd.data = data;
    cmd.dataLength = 36;
    aspi::ScsiOutcome out;
    backend->Execute(cmd, &out);
    EXPECT_EQ(out.hostStatus, found ? HASTAT_OK : HASTAT_SEL_TO) << adapter;
  }
}

// The driver setup tool writes the class's entries as a device's setup information does.
TEST(StiSetup, InstallsAndRemovesADriverClass) {
  testsupport::TempDir dir;
  // The tool runs as a process of its own, and the variable points both it and the queries below
  // at the same registry file.
  testsupport::ScopedEnv registry("KMV_REGISTRY", dir.File("setup.reg"));
  const std::string tool = testsupport::BinDir() + "/stisetup";
  const std::string clsid = "{40071B04-BF33-11D1-BF71-00104B291C47}";
  ASSERT_EQ(testsupport::RunCommand({tool, "/i", clsid, "/opt/kmv/zrSc2Usd.so", "Camera driver"}), 0);
  char value[256];
  LONG size = sizeof value;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\InprocServer32").c_str(), value, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "/opt/kmv/zrSc2Usd.so");
  // RegQueryValueA takes the buffer size and returns the text's size in the same variable, so it
  // is set anew before each query.
  size = sizeof value;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str(), value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "Camera driver");
  ASSERT_EQ(testsupport::RunCommand({tool, "/u", clsid}), 0);
  HKEY key = nullptr;
  // The class key itself must be gone, not only its values.
  EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str(), &key), ERROR_FILE_NOT_FOUND);
  // Exit code 2 stands for unusable arguments: a class id that is not in the braced form, or no
  // arguments at all.
  EXPECT_EQ(testsupport::RunCommand({tool, "/i", "not-a-class", "x.so"}), 2);
  EXPECT_EQ(testsupport::RunCommand({tool}), 2);
}

}  // namespace
