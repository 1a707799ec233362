/*
 * Turns Still Image service calls into SCSI or USB requests on the camera's device handle.
 * Initialize opens the port and classifies its bus, and Escape later picks its route by that
 * class. SCSI commands end in MapSrbStatus, which translates the driver's status byte, while a USB
 * inquiry is judged by the I/O call itself. GetStatus and Diagnostic probe the camera by sending
 * an inquiry through Escape. The outcomes stay in lastResult_, statusId_ and lastSrb_, from which
 * GetLastError and GetLastErrorInfo answer.
 */
#include "camera_usd.h"

#include <cstring>

#include "sti/scanner.h"
#include "winplat/text.h"

namespace stiusd {

namespace {

winplat::ServerCounts g_counts;

// Used unless a pass-through request brings a timeout of its own.
constexpr DWORD kDefaultTimeoutSeconds = 10;
// The fifth byte is the allocation length: 0x24 = 36, which must agree with USD_INQUIRY_LENGTH,
// the transfer length Escape sets beside it.
constexpr uint8_t kInquiryCdb[6] = {0x12, 0, 0, 0, 0x24, 0};
constexpr uint8_t kTestUnitReadyCdb[6] = {};
// Bounds the copy of a caller's command block into the fixed Cdb array of SCSISCAN_CMD.
constexpr size_t kMaxCdb = 16;

// A Win32 failure as this driver reports it.
HRESULT SystemError() {
  // Puts the Win32 code in the low word of a failure HRESULT: error 5 becomes 0x80070005. Call it
  // straight after the failing function, before another call can replace the thread's last error.
  return static_cast<HRESULT>(0x80070000u | ::GetLastError());
}

}  // namespace

winplat::ServerCounts& DriverCounts() {
  return g_counts;
}

// Without an outer object the controlling unknown is the object's own inner_, so the forwarding
// methods below need no null test.
CCameraUsd::CCameraUsd(IUnknown* outer) : outer_(outer ? outer : &inner_) {
  inner_.owner = this;
}

// Reached through Inner::Release when the count falls to 0. The handle and the control exist only
// if Initialize got that far, hence both tests.
CCameraUsd::~CCameraUsd() {
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  if (control_) control_->Release();
}

// ---- IUnknown --------------------------------------------------------------------------------

HRESULT CCameraUsd::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown yields the inner object itself, not the IStiUSD base: an aggregating owner needs a
  // pointer whose calls do not come back to it.
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(riid, IID_IStiUSD)) {
    *ppv = static_cast<IStiUSD*>(owner);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Through the interface handed out: an aggregated IStiUSD counts on its outer object.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG CCameraUsd::Inner::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&owner->refs_));
}

ULONG CCameraUsd::Inner::Release() {
  // The count is kept in a local because the delete destroys this inner object too, as a member of
  // its owner.
  const LONG n = InterlockedDecrement(&owner->refs_);
  if (n == 0) delete owner;
  return static_cast<ULONG>(n);
}

// These three go to the controlling unknown, so that an aggregated driver shares the outer
// object's identity and lifetime. They must not touch refs_, which belongs to the inner unknown.
HRESULT CCameraUsd::QueryInterface(REFIID riid, void** ppv) {
  return outer_->QueryInterface(riid, ppv);
}
ULONG CCameraUsd::AddRef() {
  return outer_->AddRef();
}
ULONG CCameraUsd::Release() {
  return outer_->Release();
}

// ---- IStiUSD ---------------------------------------------------------------------------------

HRESULT CCameraUsd::Initialize(IStiDeviceControl* control, DWORD, HKEY) {
  // A null control is refused before anything is released, so an earlier successful Initialize
  // stays in force.
  if (!control) return lastResult_ = E_INVALIDARG;
  // A second Initialize replaces the first one's control and port.
  if (control_) control_->Release();
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  // Reset before the new port is tried: if a step below fails, the destructor and the next
  // Initialize do not find a handle that is already closed.
  device_ = INVALID_HANDLE_VALUE;
  busKind_ = 0;
  usbDriver_ = 0;
  portName_[0] = '\0';
  control_ = control;
  control_->AddRef();

  WCHAR wide[MAX_PATH] = {};
  const HRESULT hr = control_->GetMyDevicePortName(wide, MAX_PATH);
  if (FAILED(hr)) return lastResult_ = hr;
  // Guarantees a terminator for the conversion below, which is given -1 and so reads up to the
  // NUL.
  wide[MAX_PATH - 1] = 0;
  if (wide[0] == 0) return hr;  // no port: no device handle
  // The 8-bit name must fit with its NUL.
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, portName_, sizeof portName_, nullptr, nullptr) == 0) {
    portName_[0] = '\0';
    return lastResult_ = E_INVALIDARG;
  }
  // Shared for reading and writing, so that other handles to the same device can be open beside
  // this one.
  device_ = CreateFileA(portName_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_SYSTEM, nullptr);
  if (device_ == INVALID_HANDLE_VALUE) return lastResult_ = SystemError();
  // The port is classified only once it is open; after a failed open busKind_ and usbDriver_ stay
  // 0.
  ClassifyPort();
  return S_OK;
}

// Sets the bus by the name alone, without asking the device. Escape reads busKind_ to choose the
// inquiry's route, and UsbInquiry reads usbDriver_ to choose the control code.
void CCameraUsd::ClassifyPort() {
  // The driver's name after "\\.\", by prefix: a port number of any length, a name of any length.
  const char* name = std::strlen(portName_) > 4 ? portName_ + 4 : "";
  // The comparison ignores ASCII case: "\\.\Usbscan0" becomes "Usbscan0" and matches "usbscan"
  // below, giving the USB bus with driver kind 1.
  if (kmv::StartsWithNoCaseAscii(name, "oviscan")) {
    busKind_ = RODEZ_BUS_USB;
    usbDriver_ = 2;
  } else if (kmv::StartsWithNoCaseAscii(name, "usbscan")) {
    busKind_ = RODEZ_BUS_USB;
    usbDriver_ = 1;
  } else if (kmv::StartsWithNoCaseAscii(name, "sbp2")) {
    busKind_ = RODEZ_BUS_SBP2;
    usbDriver_ = 0;
  } else {
    // The fallback for every other name, including the empty one left by a port name of four
    // characters or fewer.
    busKind_ = RODEZ_BUS_SCSI;
    usbDriver_ = 0;
  }
}

HRESULT CCameraUsd::GetCapabilities(STI_USD_CAPS* caps) {
  if (!caps) return E_INVALIDARG;
  caps->dwVersion = STI_VERSION;
  caps->dwGenericCaps = 0;
  return S_OK;
}

HRESULT CCameraUsd::GetStatus(STI_DEVICE_STATUS* status) {
  if (!status) return E_INVALIDARG;
  status->dwOnlineState = 0;
  status->dwHardwareStatusCode = 0;
  // The probe runs only when the caller asks for the online state; otherwise both fields keep the
  // zeros set above. It also replaces the result and status id kept from the last operation.
  if (status->StatusMask & STI_DEVSTATUS_ONLINE_STATE) {
    uint16_t id = 0;
    // The id comes back through the two-byte output buffer. A camera that does not answer is
    // reported in the fields, while the method itself still returns S_OK.
    Escape(USD_CMD_INQUIRY, nullptr, 0, &id, sizeof id, nullptr);
    status->dwOnlineState = id == 0 ? STI_ONLINESTATE_OPERATIONAL : STI_ONLINESTATE_ERROR;
    status->dwHardwareStatusCode = id;
  }
  if (status->StatusMask & STI_DEVSTATUS_EVENTS_STATE) status->dwEventHandlingState = 0;
  status->dwPollingInterval = 0;
  return S_OK;
}

HRESULT CCameraUsd::DeviceReset() {
  return S_OK;
}

HRESULT CCameraUsd::Diagnostic(STI_DIAG* diag) {
  if (!diag) return lastResult_ = E_INVALIDARG;
  // The first 16 bytes keep what the caller put there, apart from the fields written below; the
  // error information after them starts from zero.
  std::memset(reinterpret_cast<BYTE*>(diag) + 16, 0, sizeof *diag - 16);
  diag->dwSize = sizeof *diag;
  diag->sErrorInfo.dwSize = sizeof diag->sErrorInfo;
  uint16_t id = 0;
  Escape(USD_CMD_INQUIRY, nullptr, 0, &id, sizeof id, nullptr);
  diag->dwVendorDiagCode = id;
  diag->sErrorInfo.dwVendorError = id;
  // Any nonzero status id becomes E_FAIL, which is both stored as the generic error and returned.
  const HRESULT generic = id != 0 ? E_FAIL : S_OK;
  diag->sErrorInfo.dwGenericError = static_cast<DWORD>(generic);
  return generic;
}

HRESULT CCameraUsd::Escape(DWORD code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize, LPDWORD actual) {
  // The status id is written only to an output buffer of exactly two bytes; with another size it
  // is merely kept in statusId_.
  void* statusTarget = outData && outSize == sizeof(uint16_t) ? outData : nullptr;
  // On a USB port the inquiry takes its own path before inData is looked at, so a caller's buffer
  // is left untouched there.
  if (code == USD_CMD_INQUIRY && busKind_ == RODEZ_BUS_USB) return UsbInquiry(statusTarget);
  if (code == USD_CMD_GET_SCSI_INFO) {
    if (!inData || inSize < USD_SCSI_INFO_LENGTH) return Refuse(statusTarget);
    return GetScsiInfo(inData, inSize, actual);
  }
  DWORD scratchActual = 0;
  // A synchronous DeviceIoControl needs somewhere to put its byte count, even when the caller
  // passes no pointer.
  DWORD* returned = actual ? actual : &scratchActual;
  uint8_t scratch[USD_INQUIRY_LENGTH];
  // MapSrbStatus turns 0 into scERR_NOT_FOUND, so a command for which the driver never writes a
  // status, as with no open device, counts as a failure.
  uint8_t status = 0;
  SCSISCAN_CMD cmd{};
  cmd.Size = sizeof cmd;
  cmd.pSrbStatus = &status;
  void* data = nullptr;
  DWORD timeout = kDefaultTimeoutSeconds;
  switch (code) {
    case USD_CMD_INQUIRY:
      if (inData && inSize < USD_INQUIRY_LENGTH) return Refuse(statusTarget);
      std::memcpy(cmd.Cdb, kInquiryCdb, sizeof kInquiryCdb);
      cmd.CdbLength = sizeof kInquiryCdb;
      cmd.TransferLength = USD_INQUIRY_LENGTH;
      cmd.SrbFlags = SRB_FLAGS_DATA_IN;
      // GetStatus and Diagnostic pass no buffer; the camera's 36 bytes then land in scratch and
      // are dropped.
      data = inData ? inData : scratch;
      break;
    // No data phase: the transfer length, flags and data pointer keep their zeros.
    case USD_CMD_TEST_UNIT_READY:
      std::memcpy(cmd.Cdb, kTestUnitReadyCdb, sizeof kTestUnitReadyCdb);
      cmd.CdbLength = sizeof kTestUnitReadyCdb;
      break;
    case USD_CMD_PASS_THROUGH: {
      auto* req = static_cast<RodEzScsiRequest*>(inData);
      // Each pointer must be present when its length is nonzero, and the command block must have 1
      // to 16 bytes. The request's own size field is checked as well as inSize.
      if (!req || inSize < sizeof *req || req->size != RODEZ_SCSI_REQUEST_SIZE || !req->cdb || req->cdbLength == 0 ||
          req->cdbLength > kMaxCdb || (req->dataLength > 0 && !req->data) || (req->senseLength > 0 && !req->sense))
        return Refuse(statusTarget);
      std::memcpy(cmd.Cdb, req->cdb, req->cdbLength);
      cmd.CdbLength = static_cast<UCHAR>(req->cdbLength);
      cmd.SenseLength = static_cast<UCHAR>(req->senseLength);
      cmd.pSenseBuffer = req->sense;
      cmd.TransferLength = req->dataLength;
      cmd.SrbFlags = req->direction == RODEZ_DIR_IN    ? SRB_FLAGS_DATA_IN
                     : req->direction == RODEZ_DIR_OUT ? SRB_FLAGS_DATA_OUT
                                                       : 0;
      data = req->data;
      // The byte count goes into the caller's request here, and *actual is not written.
      returned = &req->transferred;
      // A request timeout of 15 is sent as 30; 0 leaves the default of 10.
      if (req->timeout != 0) timeout = 2u * req->timeout;
      break;
    }
    default:
      return Refuse(statusTarget);
  }
  // Sent before each command, so one request's timeout does not carry over to the next.
  DeviceIoControl(device_, IOCTL_SCSISCAN_SET_TIMEOUT, &timeout, sizeof timeout, &timeout, sizeof timeout, nullptr,
                  nullptr);
  // The call's own result is not used: the outcome is read from the status byte, which the driver
  // fills through pSrbStatus.
  DeviceIoControl(device_, IOCTL_SCSISCAN_CMD, &cmd, sizeof cmd, data, cmd.TransferLength, returned, nullptr);
  return MapSrbStatus(status, statusTarget);
}

HRESULT CCameraUsd::GetLastError(LPDWORD lastError) {
  if (!lastError) return E_INVALIDARG;
  *lastError = static_cast<DWORD>(lastResult_);
  return S_OK;
}

HRESULT CCameraUsd::LockDevice() {
  return S_OK;
}
HRESULT CCameraUsd::UnLockDevice() {
  return S_OK;
}
// The unsupported calls also record E_NOTIMPL, so a later GetLastError reports it.
HRESULT CCameraUsd::RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) {
  return lastResult_ = E_NOTIMPL;
}
HRESULT CCameraUsd::RawWriteData(LPVOID, DWORD, LPOVERLAPPED) {
  return lastResult_ = E_NOTIMPL;
}
HRESULT CCameraUsd::RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) {
  return lastResult_ = E_NOTIMPL;
}
HRESULT CCameraUsd::RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) {
  return lastResult_ = E_NOTIMPL;
}
HRESULT CCameraUsd::SetNotificationHandle(HANDLE) {
  return lastResult_ = E_NOTIMPL;
}

HRESULT CCameraUsd::GetNotificationData(STINOTIFY* notify) {
  // The structure is cleared even though the call fails, so the caller reads an empty
  // notification.
  if (notify) {
    std::memset(notify, 0, sizeof *notify);
    notify->dwSize = sizeof *notify;
  }
  return lastResult_ = E_NOTIMPL;
}

HRESULT CCameraUsd::GetLastErrorInfo(STI_ERROR_INFO* info) {
  if (!info) return E_INVALIDARG;
  info->dwSize = sizeof *info;
  info->dwGenericError = static_cast<DWORD>(lastResult_);
  info->dwVendorError = statusId_;
  // For the catch-all id the raw SRB byte is added in the high word: a byte of 0x16 adds
  // 0x00160000.
  if (statusId_ == scERR_SYSTEM) info->dwVendorError |= static_cast<DWORD>(lastSrb_) << 16;
  info->szExtendedErrorText[0] = 0;
  return S_OK;
}

// ---- Helpers ---------------------------------------------------------------------------------

void CCameraUsd::SetStatus(RodEzStatus id, void* statusTarget) {
  statusId_ = id;
  if (statusTarget) std::memcpy(statusTarget, &id, sizeof id);
}

// Used before anything is sent to the device, so lastSrb_ still holds the byte of the last command
// that was.
HRESULT CCameraUsd::Refuse(void* statusTarget) {
  SetStatus(scERR_BAD_PARAM, statusTarget);
  return lastResult_ = E_INVALIDARG;
}

// Only the success of the transfer counts; the 36 bytes read are discarded.
HRESULT CCameraUsd::UsbInquiry(void* statusTarget) {
  uint8_t scratch[USD_INQUIRY_LENGTH] = {};
  IO_BLOCK_EX block{};
  block.uOffset = 0;
  block.uLength = sizeof scratch;
  block.pbyData = scratch;
  block.uIndex = 0;
  block.bRequest = 0x12;
  // In USB terms a device-to-host vendor request addressed to the device; it must agree with the
  // inward direction set below.
  block.bmRequestType = 0xC0;
  block.fTransferDirectionIn = 1;
  const DWORD control = usbDriver_ == 2 ? IOCTL_OVISCAN_SEND_REQUEST : IOCTL_SEND_USB_REQUEST;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device_, control, &block, sizeof block, scratch, sizeof scratch, &returned, nullptr);
  lastResult_ = ok ? S_OK : SystemError();
  SetStatus(ok ? 0 : scERR_SYSTEM, statusTarget);
  return lastResult_;
}

HRESULT CCameraUsd::GetScsiInfo(void* buffer, DWORD, LPDWORD actual) {
  DWORD scratch = 0;
  DWORD* returned = actual ? actual : &scratch;
  *returned = 0;
  // The buffer goes in as its size, 144, followed by zeros, so that it has defined contents even
  // if the driver fills in nothing.
  std::memset(buffer, 0, USD_SCSI_INFO_LENGTH);
  const DWORD size = USD_SCSI_INFO_LENGTH;
  std::memcpy(buffer, &size, sizeof size);
  // What the scanner driver answers is the caller's to read; its result is not examined.
  DeviceIoControl(device_, IOCTL_SCSISCAN_GET_INFO, nullptr, 0, buffer, USD_SCSI_INFO_LENGTH, returned, nullptr);
  return lastResult_ = S_OK;
}

HRESULT CCameraUsd::MapSrbStatus(uint8_t s, void* statusTarget) {
  // The whole byte is kept, flag bits included.
  lastSrb_ = s;
  RodEzStatus id = 0;
  // Valid sense data outranks the code in the low bits: 0x84 gives scERR_CHECK_CONDITION, where
  // 0x04 gives scERR_COMPLETED.
  if (s & SRB_STATUS_AUTOSENSE_VALID) {
    id = scERR_CHECK_CONDITION;
  } else {
    // The mask drops the two flag bits, so 0x41 is read as 0x01, success.
    switch (s & 0x3F) {
      case 0x00:
      case 0x08:
        id = scERR_NOT_FOUND;
        break;
      case 0x01:
        id = 0;
        break;
      case 0x02:
        id = scERR_ABORT;
        break;
      case 0x03:
        id = scERR_ABORT_FAILED;
        break;
      case 0x04:
        id = scERR_COMPLETED;
        break;
      case 0x05:
        id = scERR_BUSY;
        break;
      case 0x06:
      case 0x22:
        id = scERR_BAD_COMMAND;
        break;
      case 0x09:
        id = scERR_TIMEOUT_WAIT;
        break;
      case 0x0A:
        id = scERR_TIMEOUT_SEL;
        break;
      case 0x0B:
        id = scERR_TIMEOUT_CMD;
        break;
      case 0x0D:
        id = scERR_MESSAGE_REJECT;
        break;
      case 0x0E:
        id = scERR_BUS_RESET;
        break;
      case 0x0F:
        id = scERR_PARITY;
        break;
      case 0x10:
        id = scERR_REQUEST_SENSE;
        break;
      case 0x11:
        id = scERR_NO_ADAPTER;
        break;
      case 0x12:
        id = scERR_DATA_TRANSFER;
        break;
      case 0x13:
        id = scERR_BUS_FREE;
        break;
      case 0x14:
        id = scERR_PHASE;
        break;
      case 0x15:
      case 0x20:
      case 0x21:
        id = scERR_BAD_PARAM;
        break;
      default:
        id = scERR_SYSTEM;  // 16h (request flushed) included
        break;
    }
  }
  SetStatus(id, statusTarget);
  // Repeats the tests above, so S_OK goes only with id 0: 0x01 and 0x41 succeed, 0x81 fails.
  const bool success = !(s & SRB_STATUS_AUTOSENSE_VALID) && (s & 0x3F) == SRB_STATUS_SUCCESS;
  return lastResult_ = success ? S_OK : E_FAIL;
}

}  // namespace stiusd
