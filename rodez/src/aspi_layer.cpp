/*
 * Reaches SCSI devices through an ASPI library loaded at run time. Open resolves the entry points
 * and counts the host adapters; enumeration then asks each usable adapter's targets for INQUIRY
 * data and builds a list of nodes. SelectDevice remembers one target's id, and ExecScsi and
 * ExecScsiChunked send to that id. Device commands meet in ExecSrb, which fills the single member
 * request block srb_, waits for completion and maps the ASPI, host and target statuses to one
 * RodEzStatus, keeping the raw values in last_ for GetErrorText.
 */
#include "aspi_layer.h"

#include <algorithm>
#include <cstring>

#include "kmv/ascii_case.h"
#include "services.h"
#include "winplat/clock.h"
#include "winplat/sync.h"

namespace rodez {

namespace {
const char kSpecialProduct[] = "QT-840";
constexpr uint16_t kMaxCdb = 16;
// A device busy for a moment (a camera just switched on or restarting) answers INQUIRY BUSY: it
// is asked again a few times, 400 ms apart, before it counts as no device. Without this one BUSY
// in a device scan made a camera vanish from the list.
constexpr int kInquiryBusyTries = 6;
constexpr DWORD kInquiryBusyPauseMs = 400;

bool SameName(const RodEzDeviceInfo& info, const char* name) {
  return std::strcmp(info.name, name) == 0;
}

// Turns INQUIRY byte 0 into a bit mask for callers' type filters. Type 6 yields 3, so masks 1, 2
// and 3 match it and none of the other types. The byte is compared whole: with qualifier bits set,
// as in 0x7F, it falls to 128.
uint16_t TypeMaskOf(uint8_t peripheral) {
  switch (peripheral) {
    case 0:
      return 4;
    case 1:
      return 8;
    case 2:
      return 16;
    case 3:
      return 32;
    case 5:
      return 64;
    case 6:
      return 3;
    default:
      return 128;
  }
}

// Undoes the id packing: adapter 1, target 4 is 0x8104, which gives 1 here. An id without the top
// bit gives 255, no ASPI adapter.
uint8_t AdapterOf(int16_t id) {
  const auto u = static_cast<uint16_t>(id);
  return (u & 0x8000) ? static_cast<uint8_t>((u >> 8) & 0x0F) : 255;
}
}  // namespace

CAspiLayer::CAspiLayer(std::string libraryName) : libraryName_(std::move(libraryName)) {}

CAspiLayer::~CAspiLayer() {
  if (library_) FreeLibrary(library_);
}

RodEzStatus CAspiLayer::Open() {
  if (library_) return 0;
  if (winplat::ResolveModulePath(libraryName_.c_str()).empty()) return scERR_ASPI_INIT;
  library_ = LoadLibraryA(libraryName_.c_str());
  if (!library_) return scERR_ASPI_INIT;
  unsigned status = 0;
  auto support = reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(library_, "GetASPI32SupportInfo"));
  if (!support) {
    status = scERR_ASPI_ENTRY;
  } else {
    const DWORD info = support();
    adapterCount_ = LOBYTE(info);
    // The support word carries the adapter count in its low byte and the status in the next:
    // 0x0102 means SS_COMP with two adapters.
    if (HIBYTE(LOWORD(info)) != SS_COMP || adapterCount_ == 0) status = scERR_NO_ADAPTER;
  }
  if (status == 0) {
    send_ = reinterpret_cast<SendASPI32CommandProc>(GetProcAddress(library_, "SendASPI32Command"));
    if (!send_) status = scERR_ASPI_ENTRY;
  }
  opened_ = status == 0;
  return AspiMapCode(status);
}

RodEzStatus CAspiLayer::HaInquiry(int adapter, AdapterDescription* out) {
  SRB_HAInquiry srb{};
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = static_cast<BYTE>(adapter);
  const DWORD r = send_(&srb);
  // A zero return is SS_PENDING, and AspiMapCode would pass 0 on as success although the
  // description was not filled; hence the substitute code.
  if (r != SS_COMP) return AspiMapCode(r == 0 ? 4 : r);
  std::memcpy(out->identifier, srb.HA_Identifier, 16);
  out->identifier[16] = '\0';
  out->maxTargets = srb.HA_Unique[3];
  return 0;
}

// Lists the devices whose type shares a bit with typeMask and, when name is given, whose INQUIRY
// name equals it exactly. An adapter or target that fails its inquiry is skipped, so one failure
// does not end the scan. The caller frees the list.
LONG CAspiLayer::EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  if (!list) return 0;
  *list = nullptr;
  if (!opened_) return 0;
  LONG count = 0;
  RodEzDeviceNode** tail = list;
  const int adapters = std::min<int>(adapterCount_, kMaxAdapters);
  for (int a = 0; a < adapters; ++a) {
    AdapterDescription ha{};
    if (HaInquiry(a, &ha) != 0) continue;
    if (kmv::StartsWithNoCaseAscii(ha.identifier, "ESDI_506") || kmv::StartsWithNoCaseAscii(ha.identifier, "atapi"))
      continue;
    if (ha.maxTargets < 3) continue;
    for (int t = 0; t < ha.maxTargets; ++t) {
      const int16_t id = AspiDeviceId(a, t);
      RodEzDeviceInfo info{};
      if (Inquiry(id, &info) != 0 || (info.typeMask & static_cast<uint16_t>(typeMask)) == 0) continue;
      if (name && !SameName(info, name)) continue;
      RodEzDeviceRecord record{};  // ASPI records leave the handle 0
      record.id = id;
      tail = RodEzAppendNode(tail, record, info);
      ++count;
    }
  }
  return count;
}

RodEzStatus CAspiLayer::Inquiry(int16_t id, RodEzDeviceInfo* info) {
  if (info) *info = RodEzDeviceInfo{};
  if (!opened_) return scERR_ASPI_INIT;
  RodEzInquiry inquiry;
  RodEzStatus st = ExecSrb(&inquiry.request, id);
  // Counting the first attempt, this makes at most six attempts with five pauses, so a device that
  // stays busy costs about 2 s. Other statuses end the loop at once.
  for (int tries = 1; st == scERR_BUSY && tries < kInquiryBusyTries; ++tries) {
    Sleep(kInquiryBusyPauseMs);
    st = ExecSrb(&inquiry.request, id);
  }
  if (st == 0 && info) {
    info->typeMask = TypeMaskOf(inquiry.data[0]);
    info->busKind = RODEZ_BUS_SCSI;
    info->adapter = AdapterOf(id);
    info->target = static_cast<uint16_t>(id) & 0xFF;
    inquiry.FillInfo(info);
  }
  return st;
}

RodEzStatus CAspiLayer::ExecSrb(RodEzScsiRequest* req, int16_t id) {
  // This check bounds the copy into CDBByte further down.
  if (!req->cdb || req->cdbLength == 0 || req->cdbLength > kMaxCdb) return scERR_BAD_PARAM;
  // Manual reset: a request that completes later sets it once.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) return scERR_ASPI_ENTRY;
  srb_ = SRB_ExecSCSICmd{};
  srb_.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb_.SRB_HaId = AdapterOf(id);
  srb_.SRB_Target = static_cast<uint16_t>(id) & 0xFF;
  srb_.SRB_CDBLen = static_cast<BYTE>(req->cdbLength);
  // The block's sense area holds 64 bytes.
  srb_.SRB_SenseLen = static_cast<BYTE>(std::min<size_t>(req->senseLength, ASPI_SENSE_AREA));
  srb_.SRB_BufLen = req->dataLength;
  srb_.SRB_BufPointer = req->data;
  srb_.SRB_PostProc = event;
  srb_.SRB_Flags = SRB_EVENT_NOTIFY;
  if (req->direction == RODEZ_DIR_IN)
    srb_.SRB_Flags |= SRB_DIR_IN;
  else if (req->direction == RODEZ_DIR_OUT)
    srb_.SRB_Flags |= SRB_DIR_OUT;
  std::memcpy(srb_.CDBByte, req->cdb, req->cdbLength);

  // With SS_PENDING the library still uses srb_ and the event, so neither may be touched before
  // the wait ends. Any other return means the block is already final.
  if (send_(&srb_) == SS_PENDING) WaitForSingleObject(event, INFINITE);
  CloseHandle(event);

  // Target status 2 is CHECK CONDITION. The copy is limited to the smaller of the caller's buffer
  // and the block's sense area.
  if (srb_.SRB_TargStat == 2 && req->sense)
    std::memcpy(req->sense, srb_.SenseArea, std::min<size_t>(req->senseLength, ASPI_SENSE_AREA));
  return AspiMapStatus(req->cdb[0], srb_.SRB_Status, srb_.SRB_TargStat, srb_.SRB_HaStat, specialProduct_ != 0, &last_);
}

RodEzStatus CAspiLayer::GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) {
  if (!rec) return scERR_BAD_PARAM;
  return Inquiry(rec->id, info);
}

RodEzStatus CAspiLayer::SelectDevice(RodEzDeviceRecord* rec) {
  if (!rec || rec->id >= 0) return scERR_BAD_PARAM;
  // Selecting the current device again sends no INQUIRY. For a different one, currentId_ changes
  // after the inquiry succeeds, so a failure keeps the previous selection.
  if (rec->id == currentId_) return 0;
  RodEzDeviceInfo info{};
  const RodEzStatus st = Inquiry(rec->id, &info);
  if (st != 0) return st;
  currentId_ = rec->id;
  // The rules of the special product follow the device selected last.
  specialProduct_ = std::strstr(info.name, kSpecialProduct) != nullptr;
  return AspiMapCode(0);
}

RodEzStatus CAspiLayer::FindDevice(RodEzDeviceRecord* rec, const char* name) {
  if (!opened_) return scERR_NOT_FOUND;
  if (!rec || !name || !*name) return scERR_BAD_PARAM;
  // A record that already holds an ASPI id is tried first, which spares the full bus scan when the
  // device is still there.
  if (static_cast<uint16_t>(rec->id) & 0x8000) {
    RodEzDeviceInfo info{};
    if (Inquiry(rec->id, &info) == 0 && SameName(info, name)) return 0;
  }
  ClearDeviceRecord(rec);
  RodEzDeviceNode* list = nullptr;
  // Mask 3 restricts the search to type 6 devices; the first match wins.
  if (EnumDevices(&list, 3, name) == 0 || !list) return scERR_NOT_FOUND;
  *rec = list->record;
  RodEzFreeNodeList(list);
  return 0;
}

void CAspiLayer::GetLayerInfo(RodEzLayerInfo* info) {
  info->kind = RODEZ_LAYER_ASPI;
  RodEzLoadMessage(RODEZ_MSG_ASPI_NAME, info->layerName, sizeof info->layerName);
  NoteLayerLibrary("wnaspi32.dll", info->libraryVersion, sizeof info->libraryVersion, info->libraryFile,
                   sizeof info->libraryFile);
}

LONG CAspiLayer::GetErrorText(char* buf, LONG len) {
  if (!buf || len <= 0) return 0;
  // The message has three fields: the last target, host and ASPI status.
  RodEzLayerErrorText(buf, static_cast<size_t>(len), scERR_ASPI_UNKNOWN, {last_.target, last_.host, last_.aspi},
                      RODEZ_MSG_CONNECTION_HINT);
  return 1;
}

// Forgetting the id makes the next SelectDevice inquire again; the library stays loaded.
void CAspiLayer::CloseDevice(LONG) {
  currentId_ = 0;
}

RodEzStatus CAspiLayer::ExecScsi(RodEzScsiRequest* req) {
  if (!opened_) return scERR_ASPI_INIT;
  const RodEzStatus st = ExecSrb(req, currentId_);
  if (st != 0)
    req->transferred = 0;
  else if (req->direction == RODEZ_DIR_IN)
    req->transferred = req->dataLength;
  return st;
}

// Sends the command plan->count times, rewriting the length in the caller's CDB. With count 3,
// chunkLength 0x8000 and lastLength 0x100, the lengths are 0x8000, 0x8000 and 0x100, and
// transferred ends at 0x10100. A count of 1 uses lastLength alone; a count of 0 sends nothing and
// returns 0. After a failure, transferred covers the chunks completed before it.
RodEzStatus CAspiLayer::ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) {
  if (!opened_) return scERR_ASPI_INIT;
  // The chunk length goes into CDB bytes 7 and 8.
  if (!req->cdb || req->cdbLength < 9 || req->cdbLength > kMaxCdb) return scERR_BAD_PARAM;
  auto setLength = [req](uint32_t length) {
    req->dataLength = length;
    // High byte first: 0x1234 is stored as 0x12, 0x34. Lengths must therefore fit in 16 bits.
    req->cdb[7] = static_cast<uint8_t>(length >> 8);
    req->cdb[8] = static_cast<uint8_t>(length);
  };
  setLength(plan->chunkLength);
  req->transferred = 0;
  RodEzStatus st = 0;
  for (int32_t i = 1; i <= plan->count; ++i) {
    if (i == plan->count) setLength(plan->lastLength);
    st = ExecSrb(req, currentId_);
    if (st != 0) break;  // a failed chunk transferred nothing we could count on
    req->transferred += req->dataLength;
    // The pointer ends where the bytes transferred say: the last chunk is the plan's last length.
    if (!oneBuffer) req->data += req->dataLength;
  }
  return st;
}

}  // namespace rodez
