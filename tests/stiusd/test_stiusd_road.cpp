// The driver on its road: the Still Image service loads it for a simulated camera through COM
// (its class installed as setup information installs it) and passes the escapes to it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "rodez/optocamio.h"
#include "sti/scanner.h"
#include "sti/sti.h"
#include "stiusd/camera_usd.h"
#include "winplat/com.h"
#include "winplat/module.h"

using kmvsim::Bus;

namespace {

// Sends calls along the whole path: the service from STI.dll opens a simulated camera by its
// device name, loads the driver for it and hands escapes, status and error calls through.
// Image\0000 is the SCSI camera at target 2 and Image\0001 the USB camera at target 3, in the
// order SetUp adds them. The simulated bus is one object for the whole process, so it is reset and
// configured before the service is loaded and reset again at the end. A test must release its
// device before TearDown takes the service apart.
class StiUsdRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kmvsim::Config c;
    c.cameras.push_back(kmvsim::MakeCamera("KMV 3K", 0, 2, "30012345"));  // just switched on
    c.cameras.back().sti = kmvsim::StiAttach::kScsi;
    c.cameras.push_back(kmvsim::MakeCamera("KMV 2K", 0, 3, "20054321"));
    c.cameras.back().sti = kmvsim::StiAttach::kUsb;
    // Without a pending attention the first TEST UNIT READY on this camera succeeds, which the USB
    // test relies on.
    c.cameras.back().powerOnAttention = false;
    Bus::Instance().Reset();
    Bus::Instance().Configure(c);
    Bus::Instance().EnableLog(true);
    service_ = LoadLibraryA("STI.dll");
    ASSERT_NE(service_, nullptr);
    auto create = reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(service_, "StiCreateInstanceW"));
    ASSERT_EQ(create(nullptr, STI_VERSION, &still_, nullptr), S_OK);
  }
  void TearDown() override {
    // The order matters: the service object goes first, then COM can drop driver modules that no
    // object uses, and the service library is freed after that.
    if (still_) still_->Release();
    CoFreeUnusedLibraries();
    FreeLibrary(service_);
    Bus::Instance().Reset();
  }

  IStiDevice* Device(const char16_t* name) {
    // CreateDevice takes a writable string, so the name is copied. A failure is recorded but does
    // not stop the test, which is why callers check the result for null.
    std::u16string n = name;
    IStiDevice* device = nullptr;
    EXPECT_EQ(still_->CreateDevice(n.data(), STI_DEVICE_CREATE_BOTH, &device, nullptr), S_OK);
    return device;
  }

  HMODULE service_ = nullptr;
  IStillImageW* still_ = nullptr;
};

TEST_F(StiUsdRoadTest, EscapesOnACameraAttachedBySCSI) {
  IStiDevice* device = Device(u"Image\\0000");
  ASSERT_NE(device, nullptr);
  uint16_t id = 0xFFFF;
  // Reporting the unit attention also clears it, so the same command succeeds the second time.
  EXPECT_EQ(device->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr), E_FAIL);
  EXPECT_EQ(id, scERR_CHECK_CONDITION);  // the power-on unit attention
  EXPECT_EQ(device->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr), S_OK);
  EXPECT_EQ(id, 0);

  uint8_t inquiry[36] = {};
  DWORD actual = 0;
  EXPECT_EQ(device->Escape(USD_CMD_INQUIRY, inquiry, sizeof inquiry, &id, 2, &actual), S_OK);
  EXPECT_EQ(actual, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 14), "VELDMARKKMV 3K");

  // Any command as a request record: READ(10) of the serial number text.
  uint8_t cdb[10] = {0x28, 0, 0x97, 0, 0, 0, 0, 0, 20, 0};
  // As long as the length in byte 8 of the command, 20. The serial number has 8 characters, and
  // the string comparison needs a zero after them.
  char serial[20] = {};
  uint8_t sense[18] = {};
  RodEzScsiRequest req{};
  req.size = RODEZ_SCSI_REQUEST_SIZE;
  req.cdbLength = 10;
  req.cdb = cdb;
  req.data = reinterpret_cast<uint8_t*>(serial);
  req.dataLength = sizeof serial;
  req.direction = RODEZ_DIR_IN;
  req.sense = sense;
  req.senseLength = sizeof sense;
  EXPECT_EQ(device->Escape(USD_CMD_PASS_THROUGH, &req, sizeof req, &id, 2, nullptr), S_OK);
  EXPECT_EQ(req.transferred, 20u);
  EXPECT_STREQ(serial, "30012345");
  // A command the camera refuses: the sense lands in the request's buffer.
  cdb[2] = 0x55;
  // The request points to cdb, so changing its byte 2 is enough to change the next command.
  EXPECT_EQ(device->Escape(USD_CMD_PASS_THROUGH, &req, sizeof req, &id, 2, nullptr), E_FAIL);
  EXPECT_EQ(id, scERR_CHECK_CONDITION);
  // 0x70 marks current sense data in fixed format, and the key 0x05 in byte 2 means illegal
  // request.
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], 0x05);

  SCSISCAN_INFO info{};
  EXPECT_EQ(device->Escape(USD_CMD_GET_SCSI_INFO, &info, sizeof info, nullptr, 0, &actual), S_OK);
  EXPECT_EQ(actual, 144u);
  // The target number given to the camera in SetUp, so the information comes from the simulated
  // bus.
  EXPECT_EQ(info.TargetId, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(info.AdapterName), "KMV SIM BUS 0");

  EXPECT_EQ(device->Escape(999, nullptr, 0, &id, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(id, scERR_BAD_PARAM);
  DWORD last = 0;
  EXPECT_EQ(device->GetLastError(&last), S_OK);
  EXPECT_EQ(last, static_cast<DWORD>(E_INVALIDARG));
  // Zero shows that neither the service nor the driver kept a reference to the device.
  EXPECT_EQ(device->Release(), 0u);
}

TEST_F(StiUsdRoadTest, StatusAndDiagnosticOfACameraThatWasPulledOut) {
  IStiDevice* device = Device(u"Image\\0000");
  ASSERT_NE(device, nullptr);
  STI_DEVICE_STATUS status{};
  status.dwSize = sizeof status;
  status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
  // The power-on attention is still pending here, as the first escape of the SCSI test shows, and
  // the camera counts as operational all the same.
  EXPECT_EQ(device->GetStatus(&status), S_OK);
  EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);
  // Pulled out while the device stays open, so the calls below fail at the command and not at the
  // opening.
  Bus::Instance().Camera(0, 2)->SetUnplugged(true);
  EXPECT_EQ(device->GetStatus(&status), S_OK);
  EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_ERROR);
  EXPECT_EQ(status.dwHardwareStatusCode, 10038u);  // selection time-out
  STI_DIAG diag{};
  EXPECT_EQ(device->Diagnostic(&diag), E_FAIL);
  EXPECT_EQ(diag.sErrorInfo.dwVendorError, 10038u);
  STI_ERROR_INFO info{};
  // Returns the error that Diagnostic left behind, so no other call may come between the two.
  EXPECT_EQ(device->GetLastErrorInfo(&info), S_OK);
  EXPECT_EQ(info.dwVendorError, 10038u);
  device->Release();
}

TEST_F(StiUsdRoadTest, UsbCameraAnswersItsVendorInquiry) {
  IStiDevice* device = Device(u"Image\\0001");
  ASSERT_NE(device, nullptr);
  STI_USD_CAPS caps{};
  EXPECT_EQ(device->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps.dwVersion, 2u);
  // Cleared after the device was opened, so the single entry expected below is the INQUIRY.
  Bus::Instance().ClearLog();
  uint8_t inquiry[36] = {};
  uint16_t id = 0xFFFF;
  EXPECT_EQ(device->Escape(USD_CMD_INQUIRY, inquiry, sizeof inquiry, &id, 2, nullptr), S_OK);
  EXPECT_EQ(id, 0);
  // The vendor text would begin at byte 8; a zero there shows that the buffer was not filled.
  EXPECT_EQ(inquiry[8], 0);  // the answer stays with the driver
  ASSERT_EQ(Bus::Instance().Log().size(), 1u);
  EXPECT_EQ(Bus::Instance().Log()[0].cdb[0], 0x12);  // it reached the camera
  // The other escapes take the SCSI command control on the USB port as well.
  EXPECT_EQ(device->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr), S_OK);
  Bus::Instance().Camera(0, 3)->SetUnplugged(true);
  // On the USB path the system error comes back as an HRESULT with scERR_SYSTEM, where the
  // unplugged SCSI camera gives E_FAIL and a selection time-out.
  EXPECT_EQ(device->Escape(USD_CMD_INQUIRY, inquiry, sizeof inquiry, &id, 2, nullptr),
            static_cast<HRESULT>(0x80070000 | ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(id, scERR_SYSTEM);
  device->Release();
}

}  // namespace
