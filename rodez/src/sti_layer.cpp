/*
 * Reaches scanners and cameras through the Windows Still Image service: it lists them, opens one
 * device's port and sends SCSI commands or USB requests to it. Open has to succeed before devices
 * can be listed, queried or sent commands. SelectDevice then opens the port, plus two bulk pipes
 * when the system's USB driver serves it, and remembers the record in kept_. The command methods
 * work on that device until CloseDevice or Forget drops it. Failures are noted as a system error
 * code or an SRB status, and GetErrorText turns that shared state into text.
 */
#include "sti_layer.h"

#include <cstring>

#include "kmv/ascii_case.h"
#include "services.h"
#include "winplat/clock.h"
#include "winplat/message.h"
#include "winplat/module.h"
#include "winplat/text.h"

namespace rodez {

namespace {

// Longest CDB accepted; BuildCommand checks it before copying into the fixed Cdb array of
// SCSISCAN_CMD.
constexpr size_t kMaxCdb = 16;
constexpr DWORD kDefaultTimeoutSeconds = 4;
constexpr uint8_t kReadChunkRequest = 0x26;
// The three values below are states the device puts in the first byte of its answer to the chunk
// request; UsbReadChunked polls again on the two busy ones and gives up on the check condition.
constexpr uint8_t kUsbBusy = 0x08;
constexpr uint8_t kUsbBusyShort = 0x81;
constexpr uint8_t kUsbCheckCondition = 0x02;
constexpr UINT kSystemErrorMessage = 128;
constexpr DWORD kSystemTextLength = 256;

// Driver flags of a USB device record.
constexpr uint16_t kSystemUsbDriver = 0x0001;
// This driver carries control requests and both bulk directions on one handle, so the pipe members
// are then copies of main_.
constexpr uint16_t kOwnUsbDriver = 0x0002;
constexpr uint16_t kWritePipeOne = 0x2000;

// Names of the USB drivers' ports after "\\.\", by prefix so that any port number matches.
bool PortIs(const char* port, const char* driver) {
  // The length is bounded by the field, so a name without a NUL is not read past its end. The size
  // test comes before substr(4), which throws on a shorter name. For "\\.\UsbScan0" the part
  // compared is "UsbScan0".
  const std::string_view name(port, strnlen(port, sizeof(RodEzDeviceRecord::portName)));
  return name.size() > 4 && kmv::StartsWithNoCaseAscii(name.substr(4), driver);
}

// A record's port name, terminated whatever the record holds.
std::string PortNameOf(const RodEzDeviceRecord& rec) {
  return std::string(rec.portName, strnlen(rec.portName, sizeof rec.portName));
}

// A wide text into a fixed 8-bit field with its NUL; "" when it does not fit.
void WideToField(LPCWSTR text, char* field, size_t size) {
  // The length of -1 makes the conversion include the NUL and return 0 when the field is too
  // small; the field is then emptied because part of the text may already be in it.
  if (!text || WideCharToMultiByte(CP_ACP, 0, text, -1, field, static_cast<int>(size), nullptr, nullptr) == 0)
    field[0] = '\0';
}

// Bulk pipe names of the system's USB scanner driver: "<port>\<index>".
std::string PipeName(const RodEzDeviceRecord& rec, int index) {
  return PortNameOf(rec) + "\\" + std::to_string(index);
}

// Sharing for read and write lets a port be opened a second time while main_ holds it, which
// RecheckPort relies on. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE OpenName(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
}

void CloseValid(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

CStiLayer::CStiLayer(uint16_t winVersionCode, std::string serviceName)
    : winVersion_(winVersionCode), serviceName_(std::move(serviceName)) {
  // -1 is the record's mark for no handle, since 0 would not tell an empty record from a used one.
  kept_.handle = -1;
}

CStiLayer::~CStiLayer() {
  // The device's handles are closed before the interface is released.
  if (still_) {
    CloseDevice(0);
    still_->Release();
  }
  // The service stays bound for the life of the process, as a delay-loaded import does: handles
  // forgotten without closing (CloseDevice 0x8004) still belong to its ports.
}

RodEzStatus CStiLayer::Open() {
  if (still_) return 0;
  // Codes 0x102 to 0x1FF and those from 0x203 up are accepted. So 0x10A passes, while 0x101 and
  // 0x202 are refused before the service is loaded, without a system error being noted.
  const bool used = (winVersion_ > 0x101 && winVersion_ < 0x200) || winVersion_ > 0x202;
  if (!used) return scERR_STI_INIT;
  // The service is bound on first use; a missing service is a system error as well.
  if (!service_) service_ = LoadLibraryA(serviceName_.c_str());
  HRESULT hr = service_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  auto create =
      service_ ? reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(service_, "StiCreateInstanceW")) : nullptr;
  // GetProcAddress returning null is given its own code here, because hr still says S_OK from the
  // successful load.
  if (service_ && !create) hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  IStillImageW* still = nullptr;
  if (create) hr = create(GetModuleHandleA(nullptr), STI_VERSION, &still, nullptr);
  // A success code with no interface also counts as failure and is noted as E_POINTER. still_
  // stays null, so a later Open tries again and reuses the module if it was loaded.
  if (FAILED(hr) || !still) {
    SetSystemError(static_cast<DWORD>(FAILED(hr) ? hr : E_POINTER));
    return scERR_STI_INIT;
  }
  still_ = still;
  opened_ = 1;
  return 0;
}

// Tries the record as it stands first and searches the whole list only when that device no longer
// answers under the given name. When the search finds nothing, rec is left cleared.
RodEzStatus CStiLayer::FindDevice(RodEzDeviceRecord* rec, const char* name) {
  if (!opened_) return scERR_NOT_FOUND;
  if (!rec || !name || !*name) return scERR_BAD_PARAM;
  // Only an id without its top bit takes the short way; a record with a negative id goes straight
  // to the list.
  if (!(static_cast<uint16_t>(rec->id) & 0x8000)) {
    RodEzDeviceInfo info{};
    if (GetDeviceInfo(&info, rec) == 0 && std::strcmp(info.name, name) == 0) return 0;
  }
  // Read before the record is cleared, since it is what picks among several devices with the same
  // name below.
  const int16_t noted = rec->id;
  ClearDeviceRecord(rec);
  RodEzDeviceNode* list = nullptr;
  // Mask 3 takes scanners (2) and cameras (1) and leaves out the other types, which GetDeviceInfo
  // marks 128.
  if (EnumDevices(&list, 3, name) == 0 || !list) return scERR_NOT_FOUND;
  // The first match is the fallback when no node has the noted id.
  const RodEzDeviceNode* chosen = list;
  for (const RodEzDeviceNode* node = list; node; node = node->next)
    if (node->record.id == noted) {
      chosen = node;
      break;
    }
  *rec = chosen->record;
  // chosen points into the list, so its record is copied out before the nodes are freed.
  RodEzFreeNodeList(list);
  return 0;
}

void CStiLayer::GetLayerInfo(RodEzLayerInfo* info) {
  info->kind = RODEZ_LAYER_STI;
  RodEzLoadMessage(RODEZ_MSG_STI_NAME, info->layerName, sizeof info->layerName);
  NoteLayerLibrary("sti.dll", info->libraryVersion, sizeof info->libraryVersion, info->libraryFile,
                   sizeof info->libraryFile);
  NoteLayerLibrary(kDriverFile, info->driverVersion, sizeof info->driverVersion, info->driverFile,
                   sizeof info->driverFile);
}

// Each device of the service is queried through GetDeviceInfo, which may open its port and send an
// INQUIRY. The nodes belong to the caller, who frees them with RodEzFreeNodeList. A null name
// matches every device.
LONG CStiLayer::EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  if (!list) return 0;
  *list = nullptr;
  if (!still_) return 0;
  DWORD count = 0;
  LPVOID buffer = nullptr;
  if (FAILED(still_->GetDeviceList(StiDeviceTypeDefault, 0, &count, &buffer)) || !buffer) return 0;
  const auto* items = static_cast<const STI_DEVICE_INFORMATIONW*>(buffer);
  RodEzDeviceNode** tail = list;
  LONG nodes = 0;
  for (DWORD i = 0; i < count; ++i) {
    const STI_DEVICE_INFORMATIONW& item = items[i];
    RodEzDeviceRecord rec;
    ClearDeviceRecord(&rec);
    // One element longer than the service's field and zero-filled, so the name ends in a NUL even
    // if it fills that field.
    WCHAR internal[STI_MAX_INTERNAL_NAME_LENGTH + 1] = {};
    std::memcpy(internal, item.szDeviceInternalName, sizeof item.szDeviceInternalName);
    WideToField(internal, rec.deviceName, sizeof rec.deviceName);
    rec.id = static_cast<int16_t>(GET_STIDEVICE_SUBTYPE(item.DeviceType));
    WideToField(item.pszPortName, rec.portName, sizeof rec.portName);
    RodEzDeviceInfo info{};
    // A device that fails its query is left out of the list and does not end the enumeration.
    if (GetDeviceInfo(&info, &rec) != 0 || (info.typeMask & static_cast<uint16_t>(typeMask)) == 0) continue;
    if (name && std::strcmp(info.name, name) != 0) continue;
    tail = RodEzAppendNode(tail, rec, info);
    ++nodes;
  }
  // The service allocates the array as one LocalAlloc block that also holds the strings the items
  // point to, so it is freed only after the loop.
  LocalFree(buffer);
  // The nodes of the list, which a filter may have made fewer than the service's devices.
  return nodes;
}

// With a null info this only checks that the selected device's port still opens. Otherwise it
// looks the device up by rec->deviceName, refreshes the id and port name in rec and, for a known
// bus, asks the device itself for name and revision.
RodEzStatus CStiLayer::GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) {
  if (!info) return RecheckPort(0);
  if (!rec || rec->deviceName[0] == '\0') return ClearError(scERR_BAD_PARAM);
  if (!still_) return scERR_STI_INIT;
  *info = RodEzDeviceInfo{};
  info->size = sizeof *info;
  // Zero-filled with one spare element: the conversion is given a length without the NUL and so
  // writes none itself.
  WCHAR wide[sizeof rec->deviceName + 1] = {};
  MultiByteToWideChar(CP_ACP, 0, rec->deviceName, static_cast<int>(strnlen(rec->deviceName, sizeof rec->deviceName)),
                      wide, sizeof rec->deviceName);
  LPVOID buffer = nullptr;
  if (FAILED(still_->GetDeviceInfo(wide, &buffer)) || !buffer) return ClearError(scERR_ATTACH);
  const auto* item = static_cast<const STI_DEVICE_INFORMATIONW*>(buffer);
  switch (GET_STIDEVICE_TYPE(item->DeviceType)) {
    case StiDeviceTypeScanner:
      info->typeMask = 2;
      break;
    case StiDeviceTypeDigitalCamera:
      info->typeMask = 1;
      break;
    default:
      info->typeMask = 128;
      break;
  }
  rec->id = static_cast<int16_t>(GET_STIDEVICE_SUBTYPE(item->DeviceType));
  WideToField(item->pszPortName, rec->portName, sizeof rec->portName);
  // Only the maker's own devices carry their bus in the id.
  const bool own = item->pszVendorDescription && std::u16string(item->pszVendorDescription) == u"Veldmark";
  // A negative id means SCSI; otherwise the high byte is the bus, so id 0x0512 gives bus 5. For
  // other makers' devices busKind stays 0.
  if (own) info->busKind = rec->id < 0 ? RODEZ_BUS_SCSI : HIBYTE(static_cast<uint16_t>(rec->id));
  // The port name and vendor text lie inside this buffer, so nothing may use item after this.
  LocalFree(buffer);
  info->adapter = 255;
  info->target = 255;
  switch (info->busKind) {
    case RODEZ_BUS_SCSI:
    case RODEZ_BUS_SBP2:
      return ScsiInquiry(info, *rec);
    case RODEZ_BUS_USB:
      return UsbInquiry(info, rec);
    default:
      return 0;
  }
}

// Device name and port name must both match, so the same device on another port is not taken for
// the open one.
bool CStiLayer::Kept(const RodEzDeviceRecord& rec) const {
  return DeviceOpen() && std::strncmp(rec.deviceName, kept_.deviceName, sizeof rec.deviceName) == 0 &&
         std::strncmp(rec.portName, kept_.portName, sizeof rec.portName) == 0;
}

HANDLE CStiLayer::OpenPort(const RodEzDeviceRecord& rec) const {
  return OpenName(PortNameOf(rec));
}

RodEzStatus CStiLayer::ScsiInquiry(RodEzDeviceInfo* info, const RodEzDeviceRecord& rec) {
  // Decided once, before the command is sent. A failed command can make RecheckPort forget the
  // kept device and close main_; asking Kept again afterwards would answer false and close that
  // handle twice.
  const bool kept = Kept(rec);
  HANDLE handle = kept ? main_ : OpenPort(rec);
  if (handle == INVALID_HANDLE_VALUE) return ClearError(scERR_ATTACH);
  RodEzInquiry inquiry;
  const RodEzStatus st = ExecCommand(&inquiry.request, handle);
  if (st == 0) inquiry.FillInfo(info);
  if (!kept) CloseHandle(handle);
  return st;
}

RodEzStatus CStiLayer::UsbInquiry(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) {
  if (PortIs(rec->portName, "UsbScan"))
    rec->driverFlags = kSystemUsbDriver;
  else if (PortIs(rec->portName, "OviScan"))
    rec->driverFlags = kOwnUsbDriver;
  const bool kept = Kept(*rec);
  HANDLE handle = kept ? main_ : OpenPort(*rec);
  if (handle == INVALID_HANDLE_VALUE) return ClearError(scERR_ATTACH);
  // The product value's high byte tells how the device's pipes are laid out.
  uint8_t descriptor[sizeof(OVISCAN_DESCRIPTOR)] = {};
  BOOL described = FALSE;
  if (rec->driverFlags == kSystemUsbDriver)
    described = DeviceIoControl(handle, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof(DEVICE_DESCRIPTOR),
                                nullptr, nullptr);
  else if (rec->driverFlags == kOwnUsbDriver)
    described = DeviceIoControl(handle, IOCTL_OVISCAN_GET_DESCRIPTOR, nullptr, 0, descriptor,
                                sizeof(OVISCAN_DESCRIPTOR), nullptr, nullptr);
  const uint16_t product = static_cast<uint16_t>(descriptor[2] | (descriptor[3] << 8));
  if (described && product != 0) {
    const uint8_t high = HIBYTE(product);
    // The bits are tested from 0x20 upward and the first one set wins. Descriptor bytes 0x34 and
    // 0x22 give product 0x2234 and high byte 0x22, so 0x2000 is added and SelectDevice will write
    // on pipe 1. With none of the three set, 0x0100 is added.
    rec->driverFlags |= (high & 0x20) ? 0x2000 : (high & 0x40) ? 0x4000 : (high & 0x80) ? 0x8000 : 0x0100;
  }
  RodEzInquiry inquiry;
  RodEzUsbRequest req{};
  req.size = RODEZ_USB_REQUEST_SIZE;
  // Neither the read bit (2) nor the write bit (4) is set, so SendUsbRequest sends this as a
  // control request on the given handle.
  req.flags = 1;
  req.bRequest = 0x12;
  req.bmRequestType = 0xC0;
  req.data = inquiry.data;
  req.dataLength = sizeof inquiry.data;
  const RodEzStatus st = SendUsbRequest(&req, handle, rec->driverFlags);
  if (st == 0) inquiry.FillInfo(info);
  if (!kept) CloseHandle(handle);
  return st;
}

// A noted system error takes precedence over the last SRB status. Returns 0 only when there is no
// buffer to write to.
LONG CStiLayer::GetErrorText(char* buf, LONG len) {
  if (!buf || len <= 0) return 0;
  const auto size = static_cast<size_t>(len);
  buf[0] = '\0';
  if (systemErrorFlag_) {
    char prefix[129];
    if (RodEzLoadMessage(kSystemErrorMessage, prefix, sizeof prefix) > 0)
      RodEzFormatMessage(buf, size, prefix, {systemError_});
    char text[kSystemTextLength] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(systemError_), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text,
                       nullptr) > 0) {
      // The system's text goes after the prefix, and only when at least one character besides the
      // NUL still fits.
      const size_t used = std::strlen(buf);
      if (used + 1 < size) CopyField(buf + used, size - used, text);
    }
    // A code the system has no text for still shows its number.
    if (buf[0] == '\0') RodEzLayerErrorText(buf, size, scERR_SYSTEM, {systemError_}, 0);
    return 1;
  }
  RodEzLayerErrorText(buf, size, scERR_SYSTEM, {lastSrbStatus_}, RODEZ_MSG_SUPPORT_HINT);
  return 1;
}

// The record should come from GetDeviceInfo or EnumDevices, because the driver flags set during
// the USB query decide which pipes are opened here. On success kept_ holds a copy for the later
// commands.
RodEzStatus CStiLayer::SelectDevice(RodEzDeviceRecord* rec) {
  if (!rec) return ClearError(scERR_BAD_PARAM);
  if (Kept(*rec)) return 0;
  // Pipes a forgotten device left open go with it.
  if (DeviceOpen() || readPipe_ != INVALID_HANDLE_VALUE || writePipe_ != INVALID_HANDLE_VALUE) CloseDevice(0);
  rec->handle = -1;
  main_ = OpenPort(*rec);
  if (!DeviceOpen()) return ClearError(scERR_ATTACH);
  // The sign is checked first because a negative id means SCSI and its high byte is then no bus
  // number.
  if (rec->id >= 0 && HIBYTE(static_cast<uint16_t>(rec->id)) == RODEZ_BUS_USB) {
    if (rec->driverFlags & kOwnUsbDriver) {
      readPipe_ = writePipe_ = main_;
    } else if (rec->driverFlags & kSystemUsbDriver) {
      // The two pipes are numbered 0 and 1, and the flag says which one writes. With 0x2000 set,
      // writing uses "<port>\1" and reading "<port>\0"; without it they change places.
      const int writeIndex = (rec->driverFlags & kWritePipeOne) ? 1 : 0;
      writePipe_ = OpenName(PipeName(*rec, writeIndex));
      readPipe_ = OpenName(PipeName(*rec, 1 - writeIndex));
      // A device with only one of its pipes is not kept: everything is closed, and the check below
      // then reports scERR_ATTACH.
      if (writePipe_ == INVALID_HANDLE_VALUE || readPipe_ == INVALID_HANDLE_VALUE) CloseDevice(0);
    }
  }
  if (!DeviceOpen()) return ClearError(scERR_ATTACH);
  // Windows handles have only 32 significant bits, so the narrowing loses nothing.
  rec->handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(main_));
  kept_ = *rec;
  return 0;
}

void CStiLayer::CloseDevice(LONG mode) {
  if (mode != kForgetOnly) {
    // With the component's own driver all three members hold the same handle; the comparisons make
    // sure it is closed once.
    if (readPipe_ != main_) CloseValid(readPipe_);
    if (writePipe_ != main_ && writePipe_ != readPipe_) CloseValid(writePipe_);
    CloseValid(main_);
  }
  main_ = readPipe_ = writePipe_ = INVALID_HANDLE_VALUE;
  ClearDeviceRecord(&kept_);
}

RodEzStatus CStiLayer::ExecScsi(RodEzScsiRequest* req) {
  if (!still_ || !DeviceOpen()) return ClearError(scERR_NO_ACTIVE_DEVICE);
  return ExecCommand(req, main_);
}

namespace {

// The scanner driver's command for a request; false when the request's CDB does not fit.
bool BuildCommand(const RodEzScsiRequest& req, ULONG srbFlags, SCSISCAN_CMD* cmd, UCHAR* status) {
  if (!req.cdb || req.cdbLength == 0 || req.cdbLength > kMaxCdb) return false;
  *cmd = SCSISCAN_CMD{};
  cmd->Size = sizeof *cmd;
  cmd->SrbFlags = srbFlags;
  cmd->CdbLength = static_cast<UCHAR>(req.cdbLength);
  cmd->SenseLength = static_cast<UCHAR>(req.senseLength & 0xFF);
  cmd->TransferLength = req.dataLength;
  std::memcpy(cmd->Cdb, req.cdb, req.cdbLength);
  cmd->pSrbStatus = status;
  cmd->pSenseBuffer = req.sense;
  return true;
}

// The driver takes seconds. The request's value is doubled, so 30 becomes 60, and 0 selects the
// default of 4.
void SetTimeout(HANDLE handle, const RodEzScsiRequest& req) {
  DWORD seconds = req.timeout != 0 ? 2u * req.timeout : kDefaultTimeoutSeconds;
  DeviceIoControl(handle, IOCTL_SCSISCAN_SET_TIMEOUT, &seconds, sizeof seconds, &seconds, sizeof seconds, nullptr,
                  nullptr);
}

}  // namespace

RodEzStatus CStiLayer::ExecCommand(RodEzScsiRequest* req, HANDLE handle) {
  if (!req || handle == INVALID_HANDLE_VALUE) return ClearError(scERR_BAD_PARAM);
  const ULONG flags = req->direction == RODEZ_DIR_IN    ? SRB_FLAGS_DATA_IN
                      : req->direction == RODEZ_DIR_OUT ? SRB_FLAGS_DATA_OUT
                                                        : 0;
  SCSISCAN_CMD cmd;
  UCHAR status = 0;  // a command the driver does not complete reads as 0
  if (!BuildCommand(*req, flags, &cmd, &status)) return ClearError(scERR_BAD_PARAM);
  SetTimeout(handle, *req);
  req->transferred = 0;
  // The call's own result is not looked at. status starts at 0 and MapSrbStatus turns 0 into
  // scERR_NOT_FOUND, so a call that never reached the device is not taken for success.
  DeviceIoControl(handle, IOCTL_SCSISCAN_CMD, &cmd, sizeof cmd, req->data, req->dataLength, &req->transferred, nullptr);
  return MapSrbStatus(status);
}

// Sends the same read command plan->count times, changing only its length. With count 3,
// chunkLength 0x8000 and lastLength 0x1000 it asks for 0x8000, 0x8000 and 0x1000 bytes, 0x11000 in
// all. A count of 0 or less sends nothing and returns 0.
RodEzStatus CStiLayer::ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) {
  if (!still_ || !DeviceOpen()) return ClearError(scERR_NO_ACTIVE_DEVICE);
  if (!req || !plan) return ClearError(scERR_BAD_PARAM);
  SCSISCAN_CMD cmd;
  UCHAR status = 0;
  if (!BuildCommand(*req, SRB_FLAGS_DATA_IN, &cmd, &status)) return ClearError(scERR_BAD_PARAM);
  SetTimeout(main_, *req);
  req->transferred = 0;
  uint8_t* data = req->data;
  RodEzStatus st = 0;
  for (int32_t i = 1; i <= plan->count; ++i) {
    const uint32_t length = i == plan->count ? plan->lastLength : plan->chunkLength;
    // The length goes into CDB bytes 6 to 8, high byte first, replacing what the caller put there:
    // 0x8000 becomes 00 80 00.
    cmd.Cdb[6] = static_cast<UCHAR>(length >> 16);
    cmd.Cdb[7] = static_cast<UCHAR>(length >> 8);
    cmd.Cdb[8] = static_cast<UCHAR>(length);
    cmd.TransferLength = length;
    // Reset for each chunk, or a call the driver does not complete would show the previous chunk's
    // success.
    status = 0;
    DWORD returned = 0;
    DeviceIoControl(main_, IOCTL_SCSISCAN_CMD, &cmd, sizeof cmd, data, length, &returned, nullptr);
    req->transferred += returned;
    // With oneBuffer each chunk overwrites the one before it; otherwise the chunks are laid end to
    // end in req->data.
    if (!oneBuffer) data += plan->chunkLength;
    st = MapSrbStatus(status);
    // Stopping here matters beyond the error itself: the port check may have closed main_, and the
    // next chunk would use it.
    if (st != 0) break;
  }
  return st;
}

// Maps an SRB status byte to the component's code and tells whether the port should be checked.
// Valid sense data wins over the status number, so 0x84 is a check condition. Bit 0x40 is ignored:
// 0x4A is read as 0x0A, a selection timeout.
RodEzStatus CStiLayer::SrbStatusOf(uint8_t s, bool* recheck) {
  *recheck = false;
  if (s & SRB_STATUS_AUTOSENSE_VALID) return scERR_CHECK_CONDITION;
  RodEzStatus st = scERR_SYSTEM;
  bool test = true;
  switch (s & 0x3F) {
    case 0x00:
    case 0x08:
      st = scERR_NOT_FOUND;
      test = false;
      break;
    case 0x01:
      st = 0;
      test = false;
      break;
    case 0x02:
      st = scERR_ABORT;
      break;
    case 0x03:
      st = scERR_ABORT_FAILED;
      break;
    case 0x04:
      st = scERR_COMPLETED;
      break;
    case 0x05:
      st = scERR_BUSY;
      test = false;
      break;
    case 0x06:
    case 0x22:
      st = scERR_BAD_COMMAND;
      break;
    case 0x09:
    case 0x16:
      st = scERR_TIMEOUT_WAIT;
      break;
    case 0x0A:
      st = scERR_TIMEOUT_SEL;
      break;
    case 0x0B:
      st = scERR_TIMEOUT_CMD;
      break;
    case 0x0D:
      st = scERR_MESSAGE_REJECT;
      break;
    case 0x0E:
      st = scERR_BUS_RESET;
      break;
    case 0x0F:
      st = scERR_PARITY;
      break;
    case 0x10:
      st = scERR_REQUEST_SENSE;
      break;
    case 0x11:
      st = scERR_NO_ADAPTER;
      break;
    case 0x12:
      st = scERR_DATA_TRANSFER;
      break;
    case 0x13:
      st = scERR_BUS_FREE;
      break;
    case 0x14:
      st = scERR_PHASE;
      break;
    case 0x15:
    case 0x20:
    case 0x21:
      st = scERR_BAD_PARAM;
      break;
    // A status without a case keeps scERR_SYSTEM and asks for the port check.
    default:
      break;
  }
  *recheck = test;
  return st;
}

RodEzStatus CStiLayer::MapSrbStatus(uint8_t s) {
  systemErrorFlag_ = 0;
  systemError_ = 0;
  bool recheck = false;
  const RodEzStatus st = SrbStatusOf(s, &recheck);
  // The port check forgets a device that is gone; its own answer does not count here.
  if (recheck) (void)RecheckPort(s & 0x3F);
  // Kept after the port check.
  lastSrbStatus_ = (s & SRB_STATUS_AUTOSENSE_VALID) ? s : (s & 0x3F);
  return st;
}

RodEzStatus CStiLayer::RecheckPort(uint8_t s) {
  if (!DeviceOpen()) return ClearError(scERR_NO_ACTIVE_DEVICE);
  // A flushed request, or a status with no place in the table, means the device is gone.
  if (s == 0x16 || s == 0x30) {
    // Dropped without trying the port, since these two statuses already settle it.
    Forget();
    return scERR_NO_ACTIVE_DEVICE;
  }
  // A second handle is opened just to see whether the port name still exists; main_ itself is not
  // touched when it does.
  HANDLE h = OpenPort(kept_);
  if (h == INVALID_HANDLE_VALUE) {
    Forget();
    return scERR_NO_ACTIVE_DEVICE;
  }
  CloseHandle(h);
  return 0;
}

void CStiLayer::Forget() {
  // The port is gone: its handle is closed with it; the pipes stay until CloseDevice or the
  // next SelectDevice.
  CloseValid(main_);
  // With the component's own driver the pipes are main_ itself, which has just been closed, so
  // they must not keep its value. Separate pipe handles are still open and are left alone.
  if (readPipe_ == main_) readPipe_ = INVALID_HANDLE_VALUE;
  if (writePipe_ == main_) writePipe_ = INVALID_HANDLE_VALUE;
  main_ = INVALID_HANDLE_VALUE;
  ClearDeviceRecord(&kept_);
}

RodEzStatus CStiLayer::UsbControl(RodEzUsbRequest* req) {
  if (!still_ || !DeviceOpen()) return ClearError(scERR_NO_ACTIVE_DEVICE);
  return SendUsbRequest(req, main_, kept_.driverFlags);
}

BOOL CStiLayer::SendBlock(HANDLE handle, uint16_t driverFlags, IO_BLOCK_EX& block, void* data, DWORD length,
                          DWORD* returned) {
  // The same block goes to either driver; only the control code differs.
  const DWORD control = (driverFlags & kOwnUsbDriver) ? IOCTL_OVISCAN_SEND_REQUEST : IOCTL_SEND_USB_REQUEST;
  return DeviceIoControl(handle, control, &block, sizeof block, data, length, returned, nullptr);
}

// Bit 2 of flags reads the bulk pipe, bit 4 writes it, and anything else is a control request. The
// pipe transfers use the selected device's pipes and not the handle passed in, though that must
// still be valid.
RodEzStatus CStiLayer::SendUsbRequest(RodEzUsbRequest* req, HANDLE handle, uint16_t driverFlags) {
  if (!req || handle == INVALID_HANDLE_VALUE) return ClearError(scERR_BAD_PARAM);
  if (req->flags & 2) return ReadPipeOf(req);
  if (req->flags & 4) return WritePipeOf(req);
  IO_BLOCK_EX block{};
  block.uOffset = req->wValue;
  block.uLength = req->dataLength;
  block.pbyData = req->data;
  block.uIndex = req->wIndex;
  block.bRequest = req->bRequest;
  block.bmRequestType = req->bmRequestType;
  block.fTransferDirectionIn = (req->bmRequestType & 0x80) ? 1 : 0;
  req->returned = 0;
  if (!SendBlock(handle, driverFlags, block, req->data, req->dataLength, &req->returned)) return SetSystemError();
  return 0;
}

RodEzStatus CStiLayer::ReadPipeOf(RodEzUsbRequest* req) {
  if (readPipe_ == INVALID_HANDLE_VALUE) return ClearError(scERR_BAD_PARAM);
  req->returned = 0;
  // A short read is not an error; the caller sees the count in returned.
  if (!ReadFile(readPipe_, req->data, req->dataLength, &req->returned, nullptr)) return SetSystemError();
  return 0;
}

RodEzStatus CStiLayer::WritePipeOf(RodEzUsbRequest* req) {
  if (writePipe_ == INVALID_HANDLE_VALUE) return ClearError(scERR_BAD_PARAM);
  req->returned = 0;
  if (!WriteFile(writePipe_, req->data, req->dataLength, &req->returned, nullptr)) {
    const DWORD error = GetLastError();  // before closing changes it
    // A failed write drops the whole device, port and pipes, so SelectDevice is needed before the
    // next request.
    CloseDevice(0);
    return SetSystemError(error);
  }
  if (req->returned < req->dataLength) return scERR_DATA_TRANSFER;
  return 0;
}

// For each chunk it announces the length with a control request, waits until the device is no
// longer busy, then reads the bulk pipe. On failure readReq->returned holds the bytes of the
// chunks completed so far.
RodEzStatus CStiLayer::UsbReadChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan,
                                      bool oneBuffer) {
  if (!still_ || !DeviceOpen()) return ClearError(scERR_NO_ACTIVE_DEVICE);
  if (!vendorReq || !readReq || !plan) return ClearError(scERR_BAD_PARAM);
  if (vendorReq->bRequest != kReadChunkRequest || readReq->flags != 2) return ClearError(scERR_BAD_PARAM);
  // The camera answers its state in the first byte of the vendor request's data.
  if (!vendorReq->data || vendorReq->dataLength < 1) return ClearError(scERR_BAD_PARAM);
  // The loop moves the data pointer and changes the length, so it works on a copy and the caller's
  // request keeps its own.
  RodEzUsbRequest work = *readReq;
  readReq->returned = 0;
  const uint16_t flags = kept_.driverFlags;
  for (int32_t i = 1; i <= plan->count; ++i) {
    const uint32_t length = i == plan->count ? plan->lastLength : plan->chunkLength;
    IO_BLOCK_EX block{};
    // The length is split over two fields: 0x012345 puts 0x01 in uOffset and 0x2345 in uIndex.
    block.uOffset = (length >> 16) & 0xFF;
    block.uIndex = length & 0xFFFF;
    block.uLength = vendorReq->dataLength;
    block.pbyData = vendorReq->data;
    block.bRequest = kReadChunkRequest;
    block.bmRequestType = vendorReq->bmRequestType;
    block.fTransferDirectionIn = (vendorReq->bmRequestType & 0x80) ? 1 : 0;
    DWORD returned = 0;
    if (!SendBlock(main_, flags, block, vendorReq->data, vendorReq->dataLength, &returned)) return SetSystemError();
    // busyTimeout is in seconds, and each chunk gets its full time anew. With 0 a busy first
    // answer is reported as scERR_BUSY without another try.
    const uint64_t deadline = GetTickCount64() + uint64_t{vendorReq->busyTimeout} * 1000;
    auto busy = [vendorReq] { return vendorReq->data[0] == kUsbBusy || vendorReq->data[0] == kUsbBusyShort; };
    while (busy() && GetTickCount64() < deadline) {
      // The short busy state is asked again after 10 ms, the other after a second. The deadline is
      // checked before the sleep, so the wait can run past it by one pause.
      Sleep(vendorReq->data[0] == kUsbBusyShort ? 10 : 1000);
      if (!SendBlock(main_, flags, block, vendorReq->data, vendorReq->dataLength, &returned)) return SetSystemError();
    }
    if (busy()) return ClearError(scERR_BUSY);
    if (vendorReq->data[0] == kUsbCheckCondition) return ClearError(scERR_CHECK_CONDITION);
    work.dataLength = length;
    if (RodEzStatus st = ReadPipeOf(&work)) return st;
    readReq->returned += work.returned;
    if (!oneBuffer) work.data += length;
  }
  return 0;
}

RodEzStatus CStiLayer::SetSystemError() {
  return SetSystemError(GetLastError());
}

// The flag is kept apart from the code, so GetErrorText knows a system error is noted whatever the
// code's value.
RodEzStatus CStiLayer::SetSystemError(DWORD code) {
  systemErrorFlag_ = 1;
  systemError_ = static_cast<int32_t>(code);
  return scERR_SYSTEM;
}

// Used for errors found by the layer itself, so that GetErrorText does not show a system error or
// SRB status left from an earlier call. The status is passed through to allow use in a return
// statement.
RodEzStatus CStiLayer::ClearError(RodEzStatus status) {
  systemErrorFlag_ = 0;
  systemError_ = 0;
  lastSrbStatus_ = 0;
  return status;
}

}  // namespace rodez
