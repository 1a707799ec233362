// The client of the device I/O component: creation, lazy attach, busy retries and the list of
// camera products.
#include "camera/optocamio_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/protocol.h"
#include "kmv/ascii_case.h"
#include "variant.h"
#include "wait.h"
#include "winplat/clock.h"

namespace {

// Which device the component has attached (shared by all clients: the component keeps one).
bool g_attached = false;
// Set before SelectDevice is called, so after a failed call it names a device that is not
// attached; it counts only while g_attached is true.
int16_t g_attachedId = 0;

constexpr int kBusyTries = 100;

constexpr const char* kAcceptedProducts[] = {"EKMV",   "EKMVBOOT CODE", "KMV 2K", "KMV 2K BOOT CODE",
                                             "KMV 3K", "KMV 3K BOOT CODE"};

// Cuts text that is too long and still terminates it; a null or zero-sized target is left alone.
void CopyText(char* text, size_t size, const char* from) {
  if (!text || size == 0) return;
  std::snprintf(text, size, "%s", from);
}

// The accepted node at `index` (camera products only), nullptr when there is none.
const RodEzDeviceNode* AcceptedNode(const RodEzDeviceNode* list, int index) {
  // The index counts accepted nodes only, because && keeps index-- from running for the others:
  // with a disk, an EKMV and a KMV 2K listed, index 1 is the KMV 2K.
  for (const RodEzDeviceNode* n = list; n; n = n->next)
    if (RXT_IsAcceptedProduct(RXT_ProductOfNode(n)) && index-- == 0) return n;
  return nullptr;
}

}  // namespace

bool RXT_ClientAttached() {
  return g_attached;
}
int16_t RXT_ClientAttachedId() {
  return g_attachedId;
}

const char* RXT_ProductOfNode(const RodEzDeviceNode* node) {
  // The name is "vendor product" with blank runs collapsed; the vendor is one word.
  const char* blank = static_cast<const char*>(std::memchr(node->info.name, ' ', sizeof node->info.name));
  // The result points into the node and lives only as long as the list; a name without a blank
  // gives an empty product, which is not accepted.
  return blank ? blank + 1 : "";
}

bool RXT_IsAcceptedProduct(const char* product) {
  return std::any_of(std::begin(kAcceptedProducts), std::end(kAcceptedProducts),
                     [product](const char* p) { return kmv::EqualsNoCaseAscii(p, product); });
}

COptocamIOClient::COptocamIOClient() : device_{}, request_{}, sense_{}, io_(nullptr) {}

COptocamIOClient::~COptocamIOClient() {
  if (!io_) return;
  // The interface has to be released before CoUninitialize ends the COM apartment it was created
  // in.
  io_->Release();
  io_ = nullptr;
  // The component that knew the attached device is gone with its last reference.
  g_attached = false;
  g_attachedId = 0;
  if (rxt::kVariant.comInClient) CoUninitialize();
}

RodEzStatus COptocamIOClient::CreateComponent() {
  if (io_) return 0;
  // Each successful CoInitialize needs one CoUninitialize: the failure path below makes it at
  // once, otherwise the destructor does.
  if (rxt::kVariant.comInClient && FAILED(CoInitialize(nullptr))) return scERR_STI_INIT;
  void* object = nullptr;
  if (FAILED(CoCreateInstance(CLSID_OptocamIO, nullptr, CLSCTX_INPROC_SERVER, IID_IOptocamIO, &object)) || !object) {
    if (rxt::kVariant.comInClient) CoUninitialize();
    return scERR_STI_INIT;
  }
  io_ = static_cast<IOptocamIO*>(object);
  return io_->Initialize();
}

RodEzStatus COptocamIOClient::Attach() {
  if (!io_) return scERR_STI_INIT;
  // Another device is held: it is closed first, then this client's device is selected. If that
  // fails, g_attached is cleared so that the next call selects again instead of taking the device
  // as attached.
  if (g_attached && g_attachedId != device_.id) {
    io_->CloseDevice(0);
    g_attachedId = device_.id;
    const RodEzStatus st = io_->SelectDevice(&device_);
    if (st != 0) g_attached = false;
    return st;
  }
  if (!g_attached) {
    g_attachedId = device_.id;
    const RodEzStatus st = io_->SelectDevice(&device_);
    if (st != 0) return st;
    g_attached = true;
  }
  return 0;
}

// device_ is replaced even if attaching fails, so a caller that wants the former device back must
// select `previous` itself.
RodEzStatus COptocamIOClient::SelectDevice(const RodEzDeviceRecord& record, RodEzDeviceRecord* previous) {
  if (previous) *previous = device_;
  device_ = record;
  return Attach();
}

RodEzStatus COptocamIOClient::Execute() {
  if (!io_) return scERR_STI_INIT;
  // The callers have filled in cdb, data, dataLength and direction; the rest is set anew here for
  // each command, with the CDB length taken from the opcode.
  request_.size = RODEZ_SCSI_REQUEST_SIZE;
  request_.cdbLength = static_cast<uint16_t>(RXT_CdbLengthOfOpcode(request_.cdb[0]));
  request_.sense = sense_;
  request_.senseLength = sizeof sense_;
  request_.transferred = 0;
  request_.timeout = 0;
  // Another client may have switched the component to its own device since the last command, so
  // the attachment is checked each time.
  const RodEzStatus attach = Attach();
  if (attach != 0) return attach;
  for (int i = 0; i < kBusyTries; ++i) {
    const RodEzStatus st = io_->ExecScsi(&request_);
    // Only the busy status is retried; success and other errors return at once. After 100 busy
    // answers the caller gets scERR_BUSY.
    if (st != scERR_BUSY) return st;
    rxt::WaitCalendarPast(winplat::CalendarTime());
  }
  return scERR_BUSY;
}

RodEzStatus COptocamIOClient::Read(uint8_t dataType, uint16_t qualifier, uint32_t length, void* buffer) {
  uint8_t cdb[10];
  RXTS_BuildRead10(cdb, dataType, qualifier, length);
  // Points at a local array, so the command has to be executed before this method returns.
  request_.cdb = cdb;
  request_.data = static_cast<uint8_t*>(buffer);
  request_.dataLength = length;
  request_.direction = RODEZ_DIR_IN;
  return Execute();
}

RodEzStatus COptocamIOClient::Send(uint8_t dataType, uint16_t qualifier, uint32_t length, const void* buffer) {
  uint8_t cdb[10];
  RXTS_BuildSend10(cdb, dataType, qualifier, length);
  request_.cdb = cdb;
  // The request has one data pointer for both directions; RODEZ_DIR_OUT marks this buffer as the
  // source.
  request_.data = static_cast<uint8_t*>(const_cast<void*>(buffer));
  request_.dataLength = length;
  request_.direction = RODEZ_DIR_OUT;
  return Execute();
}

// Passes the caller's request on as it is: no attaching, no busy retries, and size, sense and CDB
// length are the caller's task.
RodEzStatus COptocamIOClient::ExecuteRaw(RodEzScsiRequest* request) {
  if (!io_) return scERR_STI_INIT;
  return io_->ExecScsi(request);
}

RodEzStatus COptocamIOClient::GetDeviceList(RodEzDeviceNode** list, int* count) {
  *list = nullptr;
  if (count) *count = 0;
  if (!io_) return scERR_STI_INIT;
  // EnumDevices returns the number of nodes, cameras or not; an empty list is reported as
  // scERR_NOT_FOUND.
  const LONG n = io_->EnumDevices(list, 1, nullptr);
  if (count) *count = n;
  return n == 0 ? scERR_NOT_FOUND : 0;
}

void COptocamIOClient::FreeDeviceList(RodEzDeviceNode* list) {
  if (io_ && list) io_->FreeDeviceList(list);
}

RodEzStatus COptocamIOClient::GetDeviceCount(int* count) {
  *count = 0;
  RodEzDeviceNode* list = nullptr;
  const RodEzStatus st = GetDeviceList(&list, nullptr);
  // The status speaks of the whole list: with only other devices present the count is 0 and the
  // status still 0.
  for (const RodEzDeviceNode* n = list; n; n = n->next)
    if (RXT_IsAcceptedProduct(RXT_ProductOfNode(n))) ++*count;
  FreeDeviceList(list);
  return st;
}

RodEzStatus COptocamIOClient::GetDeviceString(int index, int kind, char* text, size_t textSize) {
  if (index < 0) return scERR_BAD_PARAM;
  RodEzDeviceNode* list = nullptr;
  int listed = 0;
  const RodEzStatus st = GetDeviceList(&list, &listed);
  if (st != 0) {
    FreeDeviceList(list);
    return st;
  }
  // `listed` counts other devices too. With three nodes and one camera, index 0 finds it, index 1
  // gives scERR_NOT_FOUND and index 3 scERR_BAD_PARAM.
  const RodEzDeviceNode* node = index < listed ? AcceptedNode(list, index) : nullptr;
  RodEzStatus result = 0;
  char buffer[64];
  if (index >= listed) {
    result = scERR_BAD_PARAM;
  } else if (!node) {
    result = scERR_NOT_FOUND;
  } else if (kind == RXT_DEVTEXT_NAME) {
    // The precision stops the copy at the end of the field, which therefore needs no terminating
    // zero.
    std::snprintf(buffer, sizeof buffer, "%.*s", static_cast<int>(sizeof node->info.name), node->info.name);
    CopyText(text, textSize, buffer);
  } else if (kind == RXT_DEVTEXT_REVISION) {
    std::snprintf(buffer, sizeof buffer, "%.4s", node->info.revision);
    CopyText(text, textSize, buffer);
  } else if (kind == RXT_DEVTEXT_ADAPTER || kind == 4) {
    std::snprintf(buffer, sizeof buffer, "%x", node->info.adapter);
    CopyText(text, textSize, buffer);
  } else if (kind == RXT_DEVTEXT_SERIAL) {
    // Attach the camera for the read, then the device held before again (also when it failed).
    RodEzDeviceRecord previous{};
    result = SelectDevice(node->record, &previous);
    if (result == 0) {
      result = ReadSerialText(buffer);
      if (result == 0) CopyText(text, textSize, buffer);
    }
    // Id 0 means that no device was held before. The status of this call is dropped, so the caller
    // sees the outcome of the serial read.
    if (previous.id != 0) SelectDevice(previous);
  } else {
    result = scERR_BAD_PARAM;
  }
  // Freed last, since `node` and its record lie inside the list.
  FreeDeviceList(list);
  return result;
}

void COptocamIOClient::ReleaseDevice() {
  // Forgets the device for this client and the attachment for all of them. A new SelectDevice must
  // come before the next command, or Attach would pass on an empty record.
  device_ = RodEzDeviceRecord{};
  g_attached = false;
  g_attachedId = 0;
  if (io_) io_->CloseDevice(0);
}

void COptocamIOClient::GetSense(uint8_t out[20]) const {
  std::memcpy(out, sense_, 20);
}

LONG COptocamIOClient::GetErrorText(char* text, int16_t code, LONG size) {
  if (!io_) return scERR_STI_INIT;
  return io_->GetErrorText(text, code, size);
}
