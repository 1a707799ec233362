/*
 * Routes the COM object's calls to two layers: negative device ids go to ASPI, the others to Still
 * Image. Initialize makes both layers as a pair, and SelectDevice then sets currentId_, which
 * later SCSI requests use to pick their layer. Device lists given to callers are recorded in
 * lists_ until FreeDeviceList or the destructor frees them. The interface methods run inside
 * winplat::Guarded with a fallback result, while the private helpers have no guard and rely on
 * their caller's.
 */
#include "optocamio.h"

#include <cstring>
#include <new>

#include "services.h"
#include "winplat/boundary.h"

namespace rodez {

namespace {

CAspiLayer* NewAspiLayer() {
  // A failed allocation of the object gives null, which Initialize turns into scERR_ASPI_INIT; an
  // exception from the constructor itself goes to Initialize's guard instead.
  return new (std::nothrow) CAspiLayer();
}
CStiLayer* NewStiLayer(uint16_t code) {
  return new (std::nothrow) CStiLayer(code);
}

// Read at the moment layers are made, so a replacement does not touch objects that already hold
// theirs.
LayerFactory g_factory{NewAspiLayer, NewStiLayer};

// Every method is an entry of the component: an exception inside it (an allocation that fails)
// ends the call with the component's unknown-error status, or as no text, no list, nothing done.
constexpr RodEzStatus kInternalFailure = scERR_SYSTEM;

bool ValidScsiRequest(const RodEzScsiRequest* req) {
  // The size must match exactly, so a structure of another layout is refused before its other
  // fields are used.
  return req && req->size == RODEZ_SCSI_REQUEST_SIZE;
}
bool ValidUsbRequest(const RodEzUsbRequest* req) {
  return req && req->size == RODEZ_USB_REQUEST_SIZE;
}

// Message hints appended to a status text.
UINT HintOf(int code) {
  // A status in neither group gives 0, which StatusText takes as no hint.
  switch (code) {
    case scERR_NO_ADAPTER:
    case scERR_ATTACH:
    case scERR_BUSY:
    case scERR_NT_TIMEOUT:
      return RODEZ_MSG_SUPPORT_HINT;
    case scERR_NOT_FOUND:
    case scERR_COMPLETED:
    case scERR_BUS_FREE:
    case scERR_PHASE:
    case scERR_ABORT:
    case scERR_DATA_TRANSFER:
    case scERR_TIMEOUT_SEL:
    case scERR_PARITY:
    case scERR_TIMEOUT_CMD:
    case scERR_TIMEOUT_WAIT:
    case scERR_MESSAGE_REJECT:
    case scERR_BUS_RESET:
    case scERR_REQUEST_SENSE:
    case scERR_BAD_PARAM:
    case scERR_BAD_ADAPTER:
    case scERR_BAD_COMMAND:
      return RODEZ_MSG_CONNECTION_HINT;
    default:
      return 0;
  }
}

// The text of a status of the component's own family into buf.
void StatusText(char* buf, size_t size, int code) {
  buf[0] = '\0';
  // The status code doubles as the message id. The size is capped because the loader takes an int.
  if (RodEzLoadMessage(static_cast<UINT>(code), buf, static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF))) == 0)
    RodEzFormatMissingText(buf, size, code);
  if (UINT hint = HintOf(code)) RodEzAppendMessage(buf, size, hint);
}

}  // namespace

LayerFactory& Layers() {
  return g_factory;
}
void ResetLayerFactory() {
  g_factory = LayerFactory{NewAspiLayer, NewStiLayer};
}

COptocamIO::COptocamIO() : COptocamIO(WinVersionCode()) {}

COptocamIO::COptocamIO(uint16_t winVersionCode) : winVersion_(winVersionCode) {}

COptocamIO::~COptocamIO() {
  // Lists still out are freed here, so a caller must not use a node after its last reference to
  // the object is gone.
  for (RodEzDeviceNode* list : lists_) RodEzFreeNodeList(list);
  lists_.clear();
  delete sti_;
  delete aspi_;
}

RodEzStatus COptocamIO::Initialize() {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        // The two layers are set and dropped together, so one pointer answers for both. Once they
        // exist this returns 0 even if neither opened; code that needs an open layer has to ask
        // Opened().
        if (aspi_) return 0;
        aspi_ = g_factory.aspi();
        sti_ = g_factory.sti(winVersion_);
        // One missing layer drops the other too, which keeps Initialized() a test for two usable
        // pointers.
        if (!aspi_ || !sti_) {
          delete sti_;
          delete aspi_;
          sti_ = nullptr;
          aspi_ = nullptr;
          return scERR_ASPI_INIT;
        }
        const RodEzStatus aspiStatus = aspi_->Open();
        const RodEzStatus stiStatus = sti_->Open();
        // One open layer is enough. When both fail, NT 4 (0x202) and Windows 95 (0x101) report the
        // ASPI failure, since Still Image came only with Windows 98 and 2000; other versions
        // report the Still Image one.
        if (aspiStatus == 0 || stiStatus == 0) return 0;
        return (winVersion_ == 0x202 || winVersion_ == 0x101) ? aspiStatus : stiStatus;
      },
      [&] {
        // Layers half made are dropped: the next call starts again.
        delete sti_;
        delete aspi_;
        sti_ = nullptr;
        aspi_ = nullptr;
        return kInternalFailure;
      });
}

RodEzStatus COptocamIO::GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!rec) return scERR_BAD_PARAM;
        if (RodEzStatus st = Initialize()) return st;
        // The sign of the id picks the layer. ASPI ids have the top bit set: adapter 1, target 3
        // is 0x8103, which is -32509 as int16_t.
        return rec->id < 0 ? aspi_->GetDeviceInfo(info, rec) : sti_->GetDeviceInfo(info, rec);
      },
      kInternalFailure);
}

LONG COptocamIO::GetErrorText(char* buf, int16_t code, LONG bufLen) {
  return winplat::Guarded(
      [&]() -> LONG {
        // A code of the component's own has a text even when none of it fits: a buffer of no
        // bytes gets nothing and the answer is still 1.
        if (bufLen == 0 && code >= 10000 && code <= 10097) return 1;
        if (!buf || bufLen <= 0) return 0;
        const auto size = static_cast<size_t>(bufLen);
        buf[0] = '\0';
        if (code >= 10000 && code <= 10097) {
          StatusText(buf, size, code);
          return 1;
        }
        // Each of these codes belongs to one layer, which supplies its own text for it.
        if (code == scERR_SYSTEM || code == scERR_ASPI_UNKNOWN) {
          // Layers are not made just to explain an error; without them the text of
          // scERR_NOT_INITIALIZED is given.
          if (!Initialized()) {
            StatusText(buf, size, scERR_NOT_INITIALIZED);
            return 1;
          }
          return code == scERR_SYSTEM ? sti_->GetErrorText(buf, bufLen) : aspi_->GetErrorText(buf, bufLen);
        }
        return 0;
      },
      0);
}

void COptocamIO::GetLayerInfo(RodEzLayerInfo* info) {
  winplat::Guarded([&] {
    if (!info) return;
    // The caller's choice of layer comes in through the structure, so it is saved before the
    // structure is cleared.
    const int16_t kind = info->kind;
    *info = RodEzLayerInfo{};
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(ComponentModule(), path, sizeof path);
    // A path that was cut off comes back with a length equal to the buffer size, so that case is
    // skipped like a failure.
    if (n > 0 && n < sizeof path) {
      RodEzGetVersionText(path, info->componentVersion, sizeof info->componentVersion);
      const char* base = std::strrchr(path, '/');
      std::string file = base ? base + 1 : path;
      size_t dot = file.rfind('.');
      // The extension gives way to ".dll", so "x.bin" becomes "x.dll". A dot in first place is
      // part of the name and stays.
      if (dot != std::string::npos && dot > 0) file.erase(dot);
      CopyField(info->componentFile, sizeof info->componentFile, (file + ".dll").c_str());
    }
    // The component's own fields are filled by now and stay filled when the layers fail.
    if (Initialize() != 0) return;
    // A kind that names a layer gets nothing when that layer is closed. For other kinds the open
    // layer answers; with both open the selected device decides, and ASPI answers when none is
    // selected or when neither is open.
    CRodEzLayer* layer = nullptr;
    if (kind == RODEZ_LAYER_ASPI)
      layer = aspi_->Opened() ? aspi_ : nullptr;
    else if (kind == RODEZ_LAYER_STI)
      layer = sti_->Opened() ? sti_ : nullptr;
    else if (!sti_->Opened())
      layer = aspi_;
    else if (!aspi_->Opened())
      layer = sti_;
    else
      layer = currentId_ > 0 ? static_cast<CRodEzLayer*>(sti_) : aspi_;
    if (layer) layer->GetLayerInfo(info);
  });
}

RodEzStatus COptocamIO::FindDevice(RodEzDeviceRecord* rec, const char* name) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!rec || !name || !*name) return scERR_BAD_PARAM;
        const RodEzStatus init = Initialize();
        // A failed open does not stop the search; init is returned only when the layer objects
        // could not be made.
        if (!Initialized()) return init;
        // An id of zero or below tries ASPI first, and only scERR_NOT_FOUND moves on to Still
        // Image. A positive id skips ASPI.
        if (rec->id <= 0) {
          const RodEzStatus st = aspi_->FindDevice(rec, name);
          if (st != scERR_NOT_FOUND) return st;
        }
        // A negative id is an ASPI address and means nothing to Still Image, so the record is
        // emptied first.
        if (rec->id < 0) ClearDeviceRecord(rec);
        return sti_->FindDevice(rec, name);
      },
      kInternalFailure);
}

// Records the head of a list so that FreeDeviceList can recognise it later. Both callers clear
// *list beforehand, so if the insert throws the caller sees null. An empty list is not recorded
// and counts as 0.
LONG COptocamIO::HandOut(RodEzDeviceNode** list, RodEzDeviceNode* first, LONG count) {
  if (first) lists_.insert(first);
  *list = first;
  return first ? count : 0;
}

LONG COptocamIO::EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  return winplat::Guarded(
      [&]() -> LONG {
        if (!list) return 0;
        *list = nullptr;
        if (Initialize() != 0) return 0;
        // Lists handed out earlier stay with their callers until they give them back.
        RodEzDeviceNode* aspiList = nullptr;
        RodEzDeviceNode* stiList = nullptr;
        LONG aspiCount = aspi_->EnumDevices(&aspiList, typeMask, name);
        LONG stiCount = sti_->EnumDevices(&stiList, typeMask, name);
        // With only one list there is nothing to merge, so Still Image devices on a SCSI bus are
        // kept when ASPI found none.
        if (!aspiList) return HandOut(list, stiList, stiCount);
        if (!stiList) return HandOut(list, aspiList, aspiCount);
        // SCSI devices the Still Image service also lists are already in the ASPI list.
        RodEzDeviceNode* tail = aspiList;
        while (tail->next) tail = tail->next;
        // Only nodes that are moved across add to the count: 2 ASPI nodes and 3 Still Image nodes,
        // one of them SCSI, give 4.
        LONG count = aspiCount;
        for (RodEzDeviceNode* node = stiList; node;) {
          // Read before the node is deleted or unlinked. Clearing the link keeps the merged list
          // ended even if all later nodes are dropped.
          RodEzDeviceNode* next = node->next;
          node->next = nullptr;
          if (node->info.busKind == RODEZ_BUS_SCSI) {
            delete node;
          } else {
            tail->next = node;
            tail = node;
            ++count;
          }
          node = next;
        }
        // The merged list is recorded under its ASPI head alone, and that is the pointer to give
        // back.
        return HandOut(list, aspiList, count);
      },
      0);
}

void COptocamIO::FreeDeviceList(RodEzDeviceNode* list) {
  winplat::Guarded([&] {
    // Only a head still on record is freed; null, a node from the middle or a list already given
    // back does nothing.
    if (list && lists_.erase(list)) RodEzFreeNodeList(list);
  });
}

RodEzStatus COptocamIO::LayerFind(CRodEzLayer* layer, RodEzStatus closed, RodEzDeviceRecord* rec, const char* name) {
  // The closed argument lets each caller name the failure of its own layer.
  if (!layer || !layer->Opened()) return closed;
  return layer->FindDevice(rec, name);
}

LONG COptocamIO::LayerEnum(CRodEzLayer* layer, RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  if (!list) return 0;
  *list = nullptr;
  if (!layer || !layer->Opened()) return 0;
  RodEzDeviceNode* first = nullptr;
  LONG count = layer->EnumDevices(&first, typeMask, name);
  return HandOut(list, first, count);
}

// Slots 10-13 open the layers first, then use one of them.
RodEzStatus COptocamIO::AspiFindDevice(RodEzDeviceRecord* rec, const char* name) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        // The result covers both layers together, so it is ignored and LayerFind checks the one
        // that is wanted.
        Initialize();
        return LayerFind(aspi_, scERR_ASPI_INIT, rec, name);
      },
      kInternalFailure);
}
LONG COptocamIO::AspiEnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  return winplat::Guarded(
      [&]() -> LONG {
        Initialize();
        return LayerEnum(aspi_, list, typeMask, name);
      },
      0);
}
RodEzStatus COptocamIO::StiFindDevice(RodEzDeviceRecord* rec, const char* name) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        Initialize();
        return LayerFind(sti_, scERR_STI_INIT, rec, name);
      },
      kInternalFailure);
}
LONG COptocamIO::StiEnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) {
  return winplat::Guarded(
      [&]() -> LONG {
        Initialize();
        return LayerEnum(sti_, list, typeMask, name);
      },
      0);
}

RodEzStatus COptocamIO::SelectDevice(RodEzDeviceRecord* rec) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!Initialized()) return scERR_NOT_INITIALIZED;
        if (!rec) return scERR_BAD_PARAM;
        // Taken before the layer runs, so currentId_ gets the id that was asked for even if the
        // layer changes the record.
        const int16_t id = rec->id;
        const RodEzStatus st = id < 0 ? aspi_->SelectDevice(rec) : sti_->SelectDevice(rec);
        if (st == 0) {
          // Changed only on success; a failed selection leaves the previous device current.
          currentId_ = id;
          // Still Image ids carry the bus kind in their high byte, so 0x0205 gives 2. The high
          // byte of an ASPI id holds the adapter, hence the fixed kind.
          currentBusKind_ = id < 0 ? RODEZ_BUS_SCSI : HIBYTE(static_cast<uint16_t>(id));
        }
        return st;
      },
      kInternalFailure);
}

void COptocamIO::CloseDevice(LONG mode) {
  winplat::Guarded([&] {
    // Id 0 means that nothing is selected, which makes a second close harmless.
    if (!Initialized() || currentId_ == 0) return;
    if (currentId_ < 0)
      aspi_->CloseDevice(0);
    else
      sti_->CloseDevice(mode);
    currentId_ = 0;
    currentBusKind_ = 0;
  });
}

// With nothing selected the id is 0 and Still Image is picked. Callers check Initialized() first,
// as the pointer may otherwise be null.
CRodEzLayer* COptocamIO::LayerOfCurrent() const {
  return currentId_ < 0 ? static_cast<CRodEzLayer*>(aspi_) : sti_;
}

// busKind alone tells which structure request points to, so the two must agree; the size field is
// the only check made on it.
RodEzStatus COptocamIO::ExecBusRequest(int16_t busKind, void* request) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!Initialized()) return scERR_NOT_INITIALIZED;
        switch (busKind) {
          case RODEZ_BUS_SCSI:
            return ExecScsi(static_cast<RodEzScsiRequest*>(request));
          case RODEZ_BUS_USB:
            return UsbControl(static_cast<RodEzUsbRequest*>(request));
          case RODEZ_BUS_SBP2: {
            auto* req = static_cast<RodEzScsiRequest*>(request);
            if (!ValidScsiRequest(req)) return scERR_BAD_PARAM;
            // Goes to Still Image whatever device is selected, unlike RODEZ_BUS_SCSI, which
            // follows the current one.
            return sti_->ExecScsi(req);
          }
          default:
            return scERR_BAD_PARAM;
        }
      },
      kInternalFailure);
}

RodEzStatus COptocamIO::ExecScsi(RodEzScsiRequest* req) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!Initialized()) return scERR_NOT_INITIALIZED;
        if (!ValidScsiRequest(req)) return scERR_BAD_PARAM;
        return LayerOfCurrent()->ExecScsi(req);
      },
      kInternalFailure);
}

RodEzStatus COptocamIO::UsbControl(RodEzUsbRequest* req) {
  return winplat::Guarded(
      [&]() -> RodEzStatus {
        if (!Initialized()) return scERR_NOT_INITIALIZED;
        if (!ValidUsbRequest(req)) return scERR_BAD_PARAM;
        return sti_->UsbControl(req);
      },
      kInternalFailure);
}

// Common body of both SCSI chunk methods, which differ only in oneBuffer. It must be called from
// inside a guard.
RodEzStatus COptocamIO::Chunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) {
  if (!Initialized()) return scERR_NOT_INITIALIZED;
  if (!ValidScsiRequest(req) || !plan) return scERR_BAD_PARAM;
  return LayerOfCurrent()->ExecScsiChunked(req, plan, oneBuffer);
}

RodEzStatus COptocamIO::UsbChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan,
                                   bool oneBuffer) {
  if (!Initialized()) return scERR_NOT_INITIALIZED;
  // Both requests are checked before the layer sees either, so a bad second one cannot leave the
  // first already sent.
  if (!ValidUsbRequest(vendorReq) || !ValidUsbRequest(readReq) || !plan) return scERR_BAD_PARAM;
  return sti_->UsbReadChunked(vendorReq, readReq, plan, oneBuffer);
}

RodEzStatus COptocamIO::ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan) {
  return winplat::Guarded([&]() -> RodEzStatus { return Chunked(req, plan, false); }, kInternalFailure);
}
RodEzStatus COptocamIO::ExecScsiChunkedOneBuffer(RodEzScsiRequest* req, RodEzChunkPlan* plan) {
  return winplat::Guarded([&]() -> RodEzStatus { return Chunked(req, plan, true); }, kInternalFailure);
}
RodEzStatus COptocamIO::UsbReadChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan) {
  return winplat::Guarded([&]() -> RodEzStatus { return UsbChunked(vendorReq, readReq, plan, false); },
                          kInternalFailure);
}
RodEzStatus COptocamIO::UsbReadChunkedOneBuffer(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq,
                                                RodEzChunkPlan* plan) {
  return winplat::Guarded([&]() -> RodEzStatus { return UsbChunked(vendorReq, readReq, plan, true); },
                          kInternalFailure);
}

}  // namespace rodez
