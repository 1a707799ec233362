// The still-image driver object against scripted scanner ports: port classification, the four
// escapes and their refusals, the SRB status table, status, diagnostics and error information.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera_usd.h"
#include "rodez/optocamio.h"
#include "rodez_test_util.h"
#include "testsupport/locale.h"
#include "usd_test_util.h"

using stiusd::CCameraUsd;
using usdtest::FakeDeviceControl;
using usdtest::ScannerScript;

namespace {

// Drives the still-image driver object directly, with no module loading, against ports whose
// answers the test sets. A test gets a driver from Driver, which passes a control naming a port to
// Initialize; escapes and status calls then become device controls that script_ answers and
// records, so both the result and what was sent can be checked. The script is shared by the
// drivers of a test: a changed srbStatus, complete or usbError holds for the commands that follow,
// until it is set again. TearDown releases the drivers while their controls and ports still exist.
class CameraUsdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Gives back the reference each driver was created with. This must happen before the fixture's
    // members are destroyed, because a driver still holds a reference to its device control.
    for (CCameraUsd* usd : made_) usd->NonDelegating()->Release();
  }

  // A driver initialized on the port.
  CCameraUsd* Driver(const char16_t* port, HRESULT* result = nullptr) {
    auto* usd = new CCameraUsd(nullptr);
    // Recorded before Initialize runs, so TearDown also releases a driver whose Initialize fails.
    made_.push_back(usd);
    const HRESULT hr = usd->Initialize(Control(port), STI_VERSION, nullptr);
    if (result) *result = hr;
    return usd;
  }
  // A device control that outlives the drivers holding it.
  FakeDeviceControl* Control(std::u16string port, HRESULT result = S_OK) {
    // The control's Release only counts down and never deletes, so ownership stays in this vector.
    // Holding pointers keeps the addresses given to drivers valid when the vector grows.
    controls_.push_back(std::make_unique<FakeDeviceControl>(std::move(port), result));
    return controls_.back().get();
  }

  ScannerScript script_{{"Scsiscan0", "UsbScan0", "UsbScan12", "OviScan3", "Sbp2Scan0", "Ov"}};
  std::vector<std::unique_ptr<FakeDeviceControl>> controls_;
  std::vector<CCameraUsd*> made_;
};

// The records cross a binary boundary between caller, driver and scanner port, so a changed
// packing or field type would shift what the other side reads. For example, STI_DIAG is 16 bytes
// followed by the 524 of STI_ERROR_INFO, which makes 540.
TEST_F(CameraUsdTest, RecordSizes) {
  EXPECT_EQ(sizeof(STI_USD_CAPS), 8u);
  EXPECT_EQ(sizeof(STI_DEVICE_STATUS), 24u);
  EXPECT_EQ(sizeof(STI_ERROR_INFO), 524u);
  EXPECT_EQ(sizeof(STI_DIAG), 540u);
  EXPECT_EQ(offsetof(STI_DIAG, sErrorInfo), 16u);
  EXPECT_EQ(sizeof(STINOTIFY), 84u);
  EXPECT_EQ(sizeof(SCSISCAN_INFO), static_cast<size_t>(USD_SCSI_INFO_LENGTH));
  EXPECT_EQ(offsetof(SCSISCAN_CMD, Cdb), 20u);
  EXPECT_EQ(RODEZ_SCSI_REQUEST_SIZE, sizeof(RodEzScsiRequest));
}

TEST_F(CameraUsdTest, PortsClassifiedByTheirDriversPrefix) {
  struct Case {
    const char16_t* port;
    RodEzBusKind bus;
    // 1 for UsbScan names, 2 for OviScan names, 0 when the bus is not USB. The kind decides which
    // control code carries the vendor request, as UsbInquiryByVendorRequest checks.
    uint16_t usbDriver;
  } cases[] = {
      {u"\\\\.\\Scsiscan0", RODEZ_BUS_SCSI, 0}, {u"\\\\.\\UsbScan0", RODEZ_BUS_USB, 1},
      {u"\\\\.\\USBSCAN12", RODEZ_BUS_USB, 1},  {u"\\\\.\\OviScan3", RODEZ_BUS_USB, 2},
      {u"\\\\.\\Sbp2Scan0", RODEZ_BUS_SBP2, 0}, {u"\\\\.\\Ov", RODEZ_BUS_SCSI, 0},  // shorter than a prefix
      {u"\\\\.\\OVISCAN3", RODEZ_BUS_USB, 2},   {u"\\\\.\\SBP2SCAN0", RODEZ_BUS_SBP2, 0},
  };
  // Driver names in any case, in every locale (in a Turkish session "OVISCAN" is "OviScan" too).
  testsupport::InUserLocales([&] {
    for (const Case& c : cases) {
      HRESULT hr = E_FAIL;
      CCameraUsd* usd = Driver(c.port, &hr);
      EXPECT_EQ(hr, S_OK);
      EXPECT_NE(usd->DeviceHandle(), INVALID_HANDLE_VALUE);
      EXPECT_EQ(usd->BusKind(), c.bus);
      EXPECT_EQ(usd->UsbDriverKind(), c.usbDriver);
    }
  });
}

TEST_F(CameraUsdTest, InitializeFailures) {
  // Created by hand instead of through Driver because this test initializes one object again and
  // again. Each call replaces what the one before left, and the reference counts at the end depend
  // on that order.
  auto* usd = new CCameraUsd(nullptr);
  made_.push_back(usd);
  DWORD last = 0;
  // A failed Initialize also records its result, which GetLastError then returns.
  EXPECT_EQ(usd->Initialize(nullptr, STI_VERSION, nullptr), E_INVALIDARG);
  usd->GetLastError(&last);
  EXPECT_EQ(last, static_cast<DWORD>(E_INVALIDARG));

  FakeDeviceControl* failing = Control(u"", E_ACCESSDENIED);
  EXPECT_EQ(usd->Initialize(failing, STI_VERSION, nullptr), E_ACCESSDENIED);
  // No port name: no device handle, and escapes find nobody.
  EXPECT_EQ(usd->Initialize(Control(u""), STI_VERSION, nullptr), S_OK);
  // Initialize succeeds without a port, so its S_OK does not prove that a device is open; the
  // handle has to be checked for that.
  EXPECT_EQ(usd->DeviceHandle(), INVALID_HANDLE_VALUE);
  uint16_t id = 0;
  EXPECT_EQ(usd->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr), E_FAIL);
  EXPECT_EQ(id, scERR_NOT_FOUND);

  // 0x80070002 is Win32 error 2, file not found, wrapped as an HRESULT: the failed open is passed
  // on and not flattened to E_FAIL.
  EXPECT_EQ(usd->Initialize(Control(u"\\\\.\\Scsiscan9"), STI_VERSION, nullptr), static_cast<HRESULT>(0x80070002));
  // A name whose 8-bit form does not fit with its NUL.
  FakeDeviceControl* longName = Control(u"\\\\.\\" + std::u16string(200, u'\u00E4'));
  // The name is refused as a whole and PortName is left empty, so no shortened name can open a
  // different port.
  EXPECT_EQ(usd->Initialize(longName, STI_VERSION, nullptr), E_INVALIDARG);
  EXPECT_STREQ(usd->PortName(), "");
  // The driver holds the control it was given last, and only that one.
  EXPECT_EQ(failing->Refs(), 1);
  // One reference is the test's own and one is the driver's, so a failed Initialize still keeps
  // its control. The failing control is back at 1 because a later Initialize replaced it.
  EXPECT_EQ(longName->Refs(), 2);
}

TEST_F(CameraUsdTest, InquiryOnAScsiPort) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  script_.dataIn.assign(36, 0);
  // Standard INQUIRY data holds the vendor in bytes 8 to 15 and the product from byte 16, so these
  // 14 characters fill the vendor field with VELDMARK and begin the product with KMV 3K.
  std::memcpy(script_.dataIn.data() + 8, "VELDMARKKMV 3K", 14);
  uint8_t data[36] = {};
  // Starts at a value that is no status, so the 0 checked below must have been written by the
  // escape.
  uint16_t id = 0xFFFF;
  DWORD actual = 0;
  EXPECT_EQ(usd->Escape(USD_CMD_INQUIRY, data, sizeof data, &id, 2, &actual), S_OK);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(actual, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 8), "VELDMARK");
  ASSERT_EQ(script_.commands.size(), 1u);
  // Refers into the vector, which may move its elements when the next command is recorded. Finish
  // with cmd before calling Escape again.
  const SCSISCAN_CMD& cmd = script_.commands[0];
  EXPECT_EQ(cmd.Size, sizeof(SCSISCAN_CMD));
  EXPECT_EQ(cmd.CdbLength, 6);
  // 0x12 is the INQUIRY operation code and byte 4 the allocation length: 0x24 is 36, the same as
  // the transfer length.
  EXPECT_EQ(std::vector<uint8_t>(cmd.Cdb, cmd.Cdb + 6), std::vector<uint8_t>({0x12, 0, 0, 0, 0x24, 0}));
  EXPECT_EQ(cmd.TransferLength, 36u);
  EXPECT_EQ(cmd.SrbFlags, SRB_FLAGS_DATA_IN);
  // The time-out is set in seconds by a control of its own; 10 is what a command gets when its
  // caller names none.
  EXPECT_EQ(script_.timeouts, std::vector<DWORD>({10}));
  // Without a buffer the INQUIRY lands in the driver's own.
  EXPECT_EQ(usd->Escape(USD_CMD_INQUIRY, nullptr, 0, &id, 2, nullptr), S_OK);
  // TEST UNIT READY: six zero bytes, no data.
  EXPECT_EQ(usd->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr), S_OK);
  EXPECT_EQ(script_.commands.back().CdbLength, 6);
  EXPECT_EQ(script_.commands.back().Cdb[0], 0);
  EXPECT_EQ(script_.commands.back().TransferLength, 0u);
  EXPECT_EQ(script_.commands.back().SrbFlags, 0u);
}

TEST_F(CameraUsdTest, PassThroughAsItStandsWithItsTimeOut) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  // Bytes 7 and 8 of this command hold the length 8, which matches the data buffer. The driver is
  // expected to copy the bytes unaltered.
  uint8_t cdb[10] = {0x2A, 0, 0x87, 0, 0, 4, 0, 0, 8, 0};
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t sense[18];
  RodEzScsiRequest req = rodeztest::ScsiRequest(cdb, 10, data, sizeof data, RODEZ_DIR_OUT);
  req.sense = sense;
  req.senseLength = sizeof sense;
  uint16_t id = 0xFFFF;
  // A request's time-out of 0 takes the default of 10 seconds; 15 becomes 30 seconds, so the field
  // does not count seconds one for one.
  for (auto [units, seconds] : {std::pair<uint16_t, DWORD>{0, 10}, {15, 30}}) {
    req.timeout = units;
    // Cleared in each round, so the 8 checked below comes from this call and not from the one
    // before.
    req.transferred = 0;
    EXPECT_EQ(usd->Escape(USD_CMD_PASS_THROUGH, &req, sizeof req, &id, 2, nullptr), S_OK);
    EXPECT_EQ(script_.timeouts.back(), seconds);
    EXPECT_EQ(req.transferred, 8u);  // bytes transferred into the request
  }
  const SCSISCAN_CMD& cmd = script_.commands.back();
  EXPECT_EQ(cmd.SrbFlags, SRB_FLAGS_DATA_OUT);
  EXPECT_EQ(cmd.CdbLength, 10);
  EXPECT_EQ(std::memcmp(cmd.Cdb, cdb, 10), 0);
  EXPECT_EQ(cmd.SenseLength, 18);
  // The caller's own pointer goes down to the port, so sense data is written straight into the
  // request's buffer, which must stay valid during the call.
  EXPECT_EQ(cmd.pSenseBuffer, sense);
  EXPECT_EQ(cmd.TransferLength, 8u);
  // Only the direction changes from here on. RODEZ_DIR_NONE gives neither flag even though the
  // request still names a data buffer.
  req.direction = RODEZ_DIR_IN;
  usd->Escape(USD_CMD_PASS_THROUGH, &req, sizeof req, &id, 2, nullptr);
  EXPECT_EQ(script_.commands.back().SrbFlags, SRB_FLAGS_DATA_IN);
  req.direction = RODEZ_DIR_NONE;
  usd->Escape(USD_CMD_PASS_THROUGH, &req, sizeof req, &id, 2, nullptr);
  EXPECT_EQ(script_.commands.back().SrbFlags, 0u);
}

TEST_F(CameraUsdTest, EscapesRefuseBadBuffersAndUnknownCodes) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  // Really 17 bytes long, so the case with cdb length 17 is refused for its length while its
  // pointer covers enough memory.
  uint8_t cdb[17] = {0x28};
  uint8_t data[64];
  RodEzScsiRequest good = rodeztest::ScsiRequest(cdb, 10, data, 16, RODEZ_DIR_IN);
  struct Case {
    const char* what;
    DWORD code;
    void* in;  // else the request below, when inSize is not 0
    DWORD inSize;
    RodEzScsiRequest req;
    bool request = false;
  };
  // Each copy differs from the good request in one field, so a refusal can be traced to that
  // field.
  RodEzScsiRequest wrongSize = good, noCdb = good, zeroCdb = good, longCdb = good, noData = good, noSense = good;
  wrongSize.size = 35;
  noCdb.cdb = nullptr;
  zeroCdb.cdbLength = 0;
  longCdb.cdbLength = 17;
  noData.data = nullptr;
  noSense.senseLength = 18;
  // The short buffers are one byte under the limit: 35 of 36 for the INQUIRY, 143 of 144 for the
  // port information, and one less than the size of the request record.
  std::vector<Case> cases = {
      {"inquiry buffer of 35 bytes", USD_CMD_INQUIRY, data, 35, {}},
      {"no request", USD_CMD_PASS_THROUGH, nullptr, 0, {}},
      {"request buffer too small", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest) - 1, good, true},
      {"size field", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), wrongSize, true},
      {"no cdb", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), noCdb, true},
      {"cdb length 0", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), zeroCdb, true},
      {"cdb length 17", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), longCdb, true},
      {"no data buffer", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), noData, true},
      {"no sense buffer", USD_CMD_PASS_THROUGH, nullptr, sizeof(RodEzScsiRequest), noSense, true},
      {"no info buffer", USD_CMD_GET_SCSI_INFO, nullptr, 144, {}},
      {"info buffer of 143 bytes", USD_CMD_GET_SCSI_INFO, data, 143, {}},
      {"unknown code", 999, data, sizeof data, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The address is taken here because the cases were copied into the vector; a pointer stored in
    // the table would have referred to another copy.
    void* in = c.request ? static_cast<void*>(&c.req) : c.in;
    // Starts as the success value, so a refusal that forgot to write its status would fail the
    // check.
    uint16_t id = 0;
    EXPECT_EQ(usd->Escape(c.code, in, c.inSize, &id, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(id, scERR_BAD_PARAM);
    EXPECT_EQ(usd->StatusId(), scERR_BAD_PARAM);
    DWORD last = 0;
    usd->GetLastError(&last);
    EXPECT_EQ(last, static_cast<DWORD>(E_INVALIDARG));
  }
  EXPECT_TRUE(script_.commands.empty());  // nothing reached the device
  // The status goes out only to a 2-byte buffer.
  uint32_t four = 0x11111111;
  EXPECT_EQ(usd->Escape(999, nullptr, 0, &four, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(four, 0x11111111u);
}

TEST_F(CameraUsdTest, ScsiPortInformation) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  uint8_t info[200];
  // The pattern separates what the driver wrote from what it left alone: byte 144, the first
  // behind the record, must keep it.
  std::memset(info, 0xEE, sizeof info);
  DWORD actual = 7;
  EXPECT_EQ(usd->Escape(USD_CMD_GET_SCSI_INFO, info, 144, nullptr, 0, &actual), S_OK);
  EXPECT_EQ(actual, 144u);
  SCSISCAN_INFO got;
  std::memcpy(&got, info, sizeof got);
  EXPECT_EQ(got.Size, 144u);
  EXPECT_EQ(got.TargetId, 5);
  EXPECT_EQ(got.AdapterName[0], 0);  // zeroed before the driver answered
  EXPECT_EQ(info[144], 0xEE);
  // A port without the control still answers S_OK, with nothing returned.
  CCameraUsd* usb = Driver(u"\\\\.\\UsbScan0");
  // Removes the answers for all ports of the script, so this step comes last. The count must drop
  // from the 144 of the earlier call to 0.
  script_.devices.control = nullptr;
  EXPECT_EQ(usb->Escape(USD_CMD_GET_SCSI_INFO, info, 144, nullptr, 0, &actual), S_OK);
  EXPECT_EQ(actual, 0u);
}

TEST_F(CameraUsdTest, SrbStatusTable) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  // The low six bits select the number, and the bit 0x40 is ignored: 0x41 counts as 0x01 and gives
  // 0. The bit 0x80, valid sense data, comes before everything else: 0x04 gives 10032, but 0x84
  // and 0xC4 give 10024, and so does 0x81. Codes with no number of their own, such as 0x23 or
  // 0x3F, end at 10098.
  const std::pair<UCHAR, RodEzStatus> table[] = {
      {0x00, 10009}, {0x01, 0},     {0x02, 10035}, {0x03, 10036}, {0x04, 10032}, {0x05, 10026}, {0x06, 10067},
      {0x07, 10098}, {0x08, 10009}, {0x09, 10042}, {0x0A, 10038}, {0x0B, 10041}, {0x0C, 10098}, {0x0D, 10043},
      {0x0E, 10044}, {0x0F, 10040}, {0x10, 10045}, {0x11, 10008}, {0x12, 10037}, {0x13, 10033}, {0x14, 10034},
      {0x15, 10065}, {0x16, 10098}, {0x17, 10098}, {0x20, 10065}, {0x21, 10065}, {0x22, 10067}, {0x23, 10098},
      {0x3F, 10098}, {0x41, 0},     {0x84, 10024}, {0x81, 10024}, {0xC4, 10024},
  };
  for (auto [srb, expected] : table) {
    SCOPED_TRACE(static_cast<int>(srb));
    script_.srbStatus = srb;
    uint16_t id = 0xFFFF;
    const HRESULT hr = usd->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, &id, 2, nullptr);
    EXPECT_EQ(id, expected);
    EXPECT_EQ(hr, expected == 0 ? S_OK : E_FAIL);
    // The raw byte is kept with its flag bits, so 0x41 is returned as 0x41 and not as 0x01.
    EXPECT_EQ(usd->LastSrbStatus(), srb);
  }
}

TEST_F(CameraUsdTest, UsbInquiryByVendorRequest) {
  struct Case {
    const char16_t* port;
    DWORD control;
  } cases[] = {{u"\\\\.\\UsbScan0", IOCTL_SEND_USB_REQUEST}, {u"\\\\.\\OviScan3", IOCTL_OVISCAN_SEND_REQUEST}};
  for (const Case& c : cases) {
    CCameraUsd* usd = Driver(c.port);
    uint8_t data[36] = {};
    uint16_t id = 0xFFFF;
    EXPECT_EQ(usd->Escape(USD_CMD_INQUIRY, data, sizeof data, &id, 2, nullptr), S_OK);
    EXPECT_EQ(id, 0);
    // The script fills its answer with 0x5A, so a zero here proves that nothing was copied to the
    // caller, although the escape returns S_OK.
    EXPECT_EQ(data[0], 0);  // the answer stays with the driver
    ASSERT_FALSE(script_.usbRequests.empty());
    const IO_BLOCK_EX& b = script_.usbRequests.back();
    EXPECT_EQ(script_.usbControls.back(), c.control);
    // 0xC0 stands for device to host, vendor type, addressed to the device. The request number is
    // the INQUIRY operation code again.
    EXPECT_EQ(b.bmRequestType, 0xC0);
    EXPECT_EQ(b.bRequest, 0x12);
    EXPECT_EQ(b.uLength, 36u);
    EXPECT_EQ(b.uOffset, 0u);
    EXPECT_EQ(b.uIndex, 0u);
    EXPECT_EQ(b.fTransferDirectionIn, 1);
  }
  EXPECT_TRUE(script_.commands.empty());
  // A failed request: 10098 and the system error as an HRESULT.
  script_.usbError = ERROR_GEN_FAILURE;
  CCameraUsd* usd = Driver(u"\\\\.\\UsbScan0");
  uint16_t id = 0;
  // 0x8007001F is ERROR_GEN_FAILURE, 31, wrapped as an HRESULT. A failed SCSI command gives a
  // plain E_FAIL instead.
  EXPECT_EQ(usd->Escape(USD_CMD_INQUIRY, nullptr, 0, &id, 2, nullptr), static_cast<HRESULT>(0x8007001F));
  EXPECT_EQ(id, scERR_SYSTEM);
}

TEST_F(CameraUsdTest, GetStatusOfASilentAndOfAnAnsweringDevice) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  STI_DEVICE_STATUS status{};
  status.dwSize = sizeof status;
  status.StatusMask = STI_DEVSTATUS_ONLINE_STATE | STI_DEVSTATUS_EVENTS_STATE;
  // Neither field is expected to keep the 77: the driver clears both, even though the mask asks
  // for the event state.
  status.dwEventHandlingState = 77;
  status.dwPollingInterval = 77;
  script_.complete = false;  // the scanner driver never completes the command
  // The call itself succeeds; a device that does not answer shows up only in the record. Its code
  // 10009 is the one the SRB table gives for status 0x00, pending.
  EXPECT_EQ(usd->GetStatus(&status), S_OK);
  EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_ERROR);
  EXPECT_EQ(status.dwHardwareStatusCode, 10009u);
  EXPECT_EQ(status.dwEventHandlingState, 0u);
  EXPECT_EQ(status.dwPollingInterval, 0u);
  script_.complete = true;
  EXPECT_EQ(usd->GetStatus(&status), S_OK);
  EXPECT_EQ(status.dwOnlineState, STI_ONLINESTATE_OPERATIONAL);
  EXPECT_EQ(status.dwHardwareStatusCode, 0u);
  // Nothing asked, nothing sent.
  script_.commands.clear();
  // With an empty mask the driver has no reason to send a command, which the cleared record of
  // commands makes visible.
  status.StatusMask = 0;
  EXPECT_EQ(usd->GetStatus(&status), S_OK);
  EXPECT_TRUE(script_.commands.empty());
  EXPECT_EQ(usd->GetStatus(nullptr), E_INVALIDARG);
}

TEST_F(CameraUsdTest, DiagnosticAndErrorInformation) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  STI_DIAG diag;
  std::memset(&diag, 0xEE, sizeof diag);
  // Selection time-out, which the SRB table turns into 10038.
  script_.srbStatus = 0x0A;
  EXPECT_EQ(usd->Diagnostic(&diag), E_FAIL);
  EXPECT_EQ(diag.dwSize, 540u);
  // Of the leading fields the driver sets dwSize and dwVendorDiagCode; the basic code and the
  // status mask keep the pattern.
  EXPECT_EQ(diag.dwBasicDiagCode, 0xEEEEEEEEu);  // the first 16 bytes are the caller's
  EXPECT_EQ(diag.dwVendorDiagCode, 10038u);
  EXPECT_EQ(diag.dwStatusMask, 0xEEEEEEEEu);
  EXPECT_EQ(diag.sErrorInfo.dwSize, 524u);
  EXPECT_EQ(diag.sErrorInfo.dwVendorError, 10038u);
  EXPECT_EQ(diag.sErrorInfo.dwGenericError, static_cast<DWORD>(E_FAIL));
  EXPECT_EQ(diag.sErrorInfo.szExtendedErrorText[254], 0);
  script_.srbStatus = SRB_STATUS_SUCCESS;
  EXPECT_EQ(usd->Diagnostic(&diag), S_OK);
  EXPECT_EQ(usd->Diagnostic(nullptr), E_INVALIDARG);

  // 10098 carries the SRB status above it.
  script_.srbStatus = 0x16;
  // No status buffer is passed, yet the driver remembers the error, and GetLastErrorInfo reads it
  // afterwards.
  usd->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, nullptr, 0, nullptr);
  STI_ERROR_INFO info;
  std::memset(&info, 0xEE, sizeof info);
  EXPECT_EQ(usd->GetLastErrorInfo(&info), S_OK);
  EXPECT_EQ(info.dwSize, 524u);
  EXPECT_EQ(info.dwGenericError, static_cast<DWORD>(E_FAIL));
  // Many SRB statuses share 10098, so the upper half tells which one it was: 0x16 shifted by 16
  // plus 10098 is 0x162772. A status with its own number, such as 0x0B with 10041, leaves the
  // upper half zero.
  EXPECT_EQ(info.dwVendorError, (0x16u << 16) | 10098u);
  EXPECT_EQ(info.szExtendedErrorText[0], 0);
  script_.srbStatus = 0x0B;
  usd->Escape(USD_CMD_TEST_UNIT_READY, nullptr, 0, nullptr, 0, nullptr);
  usd->GetLastErrorInfo(&info);
  EXPECT_EQ(info.dwVendorError, 10041u);
  EXPECT_EQ(usd->GetLastErrorInfo(nullptr), E_INVALIDARG);
}

TEST_F(CameraUsdTest, WhatTheDriverDoesNotDo) {
  CCameraUsd* usd = Driver(u"\\\\.\\Scsiscan0");
  STI_USD_CAPS caps{99, 99};
  EXPECT_EQ(usd->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps.dwVersion, 2u);
  EXPECT_EQ(caps.dwGenericCaps, 0u);
  EXPECT_EQ(usd->DeviceReset(), S_OK);
  EXPECT_EQ(usd->LockDevice(), S_OK);
  EXPECT_EQ(usd->UnLockDevice(), S_OK);
  // Length and buffers are usable, so E_NOTIMPL cannot be the result of a bad argument.
  DWORD bytes = 4;
  uint8_t buffer[4];
  for (HRESULT hr : {usd->RawReadData(buffer, &bytes, nullptr), usd->RawWriteData(buffer, 4, nullptr),
                     usd->RawReadCommand(buffer, &bytes, nullptr), usd->RawWriteCommand(buffer, 4, nullptr),
                     usd->SetNotificationHandle(nullptr)})
    EXPECT_EQ(hr, E_NOTIMPL);
  // Calls the driver does not implement still replace the last error.
  DWORD last = 0;
  usd->GetLastError(&last);
  EXPECT_EQ(last, static_cast<DWORD>(E_NOTIMPL));
  STINOTIFY notify;
  std::memset(&notify, 0xEE, sizeof notify);
  EXPECT_EQ(usd->GetNotificationData(&notify), E_NOTIMPL);
  // The record is sized and cleared to its last byte although the call is refused: 4 bytes of
  // size, 16 of GUID and 64 of data make 84.
  EXPECT_EQ(notify.dwSize, 84u);
  EXPECT_EQ(notify.abNotificationData[63], 0);
  // A null record gives the same E_NOTIMPL and not the E_INVALIDARG of GetStatus or Diagnostic.
  EXPECT_EQ(usd->GetNotificationData(nullptr), E_NOTIMPL);
}

}  // namespace
