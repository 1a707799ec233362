// COptocamIO: the component's one COM object, dispatching IOptocamIO to its two layers.
#pragma once

#include <set>

#include "aspi_layer.h"
#include "rodez/optocamio.h"
#include "services.h"
#include "sti_layer.h"
#include "winplat/com.h"

namespace rodez {

// How the object makes its layers (tests put scripted layers in their place).
struct LayerFactory {
  // The object deletes what it gets, so a replacement must return a layer made with new. Null is
  // allowed and makes Initialize fail.
  CAspiLayer* (*aspi)();
  CStiLayer* (*sti)(uint16_t winVersionCode);
};
// Gives the live factory by reference; changes apply to layers made afterwards, until
// ResetLayerFactory.
LayerFactory& Layers();
void ResetLayerFactory();

// Starts without layers. Selecting a device or sending a request before they are made gives
// scERR_NOT_INITIALIZED.
class COptocamIO : public winplat::ComObject<IOptocamIO, IID_IOptocamIO> {
 public:
  COptocamIO();
  // With the Windows version code given (tests of other platforms' rules).
  explicit COptocamIO(uint16_t winVersionCode);
  // Slot 23: frees the lists still handed out, the Still Image layer, then the ASPI layer.
  ~COptocamIO() override;
  STDMETHOD_(RodEzStatus, GetDeviceInfo)(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) override;
  STDMETHOD_(LONG, GetErrorText)(char* buf, int16_t code, LONG bufLen) override;
  STDMETHOD_(void, GetLayerInfo)(RodEzLayerInfo* info) override;
  // The methods that find, list or describe devices call this themselves; SelectDevice and the
  // request methods do not.
  STDMETHOD_(RodEzStatus, Initialize)() override;
  STDMETHOD_(RodEzStatus, FindDevice)(RodEzDeviceRecord* rec, const char* name) override;
  STDMETHOD_(LONG, EnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  // Takes only the head pointer that an enumeration gave out, and frees the whole list.
  STDMETHOD_(void, FreeDeviceList)(RodEzDeviceNode* list) override;
  STDMETHOD_(RodEzStatus, AspiFindDevice)(RodEzDeviceRecord* rec, const char* name) override;
  STDMETHOD_(LONG, AspiEnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  STDMETHOD_(RodEzStatus, StiFindDevice)(RodEzDeviceRecord* rec, const char* name) override;
  STDMETHOD_(LONG, StiEnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  STDMETHOD_(RodEzStatus, SelectDevice)(RodEzDeviceRecord* rec) override;
  // The mode reaches only a Still Image device; ASPI is given 0.
  STDMETHOD_(void, CloseDevice)(LONG mode) override;
  STDMETHOD_(RodEzStatus, ExecBusRequest)(int16_t busKind, void* request) override;
  STDMETHOD_(RodEzStatus, ExecScsi)(RodEzScsiRequest* req) override;
  STDMETHOD_(RodEzStatus, UsbControl)(RodEzUsbRequest* req) override;
  STDMETHOD_(RodEzStatus, ExecScsiChunked)(RodEzScsiRequest* req, RodEzChunkPlan* plan) override;
  STDMETHOD_(RodEzStatus, UsbReadChunked)
  (RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan) override;
  STDMETHOD_(RodEzStatus, ExecScsiChunkedOneBuffer)(RodEzScsiRequest* req, RodEzChunkPlan* plan) override;
  STDMETHOD_(RodEzStatus, UsbReadChunkedOneBuffer)
  (RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan) override;

  int16_t CurrentId() const { return currentId_; }
  uint16_t CurrentBusKind() const { return currentBusKind_; }
  size_t ListsHandedOut() const { return lists_.size(); }

 private:
  // Says that the layers exist, not that either of them opened.
  bool Initialized() const { return aspi_ && sti_; }
  CRodEzLayer* LayerOfCurrent() const;
  [[nodiscard]] RodEzStatus Chunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer);
  [[nodiscard]] RodEzStatus UsbChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan,
                                       bool oneBuffer);
  // Returns closed when the layer is null or not opened.
  [[nodiscard]] RodEzStatus LayerFind(CRodEzLayer* layer, RodEzStatus closed, RodEzDeviceRecord* rec, const char* name);
  LONG LayerEnum(CRodEzLayer* layer, RodEzDeviceNode** list, int16_t typeMask, const char* name);
  LONG HandOut(RodEzDeviceNode** list, RodEzDeviceNode* first, LONG count);

  // Ties the object to the same counts that DllCanUnloadNow asks.
  winplat::ServerObject counted_{ComponentCounts()};
  std::set<RodEzDeviceNode*> lists_;  // every list handed out and not yet given back
  // Owned, like sti_; both are null until Initialize succeeds in making the pair.
  CAspiLayer* aspi_ = nullptr;
  CStiLayer* sti_ = nullptr;
  // Negative for an ASPI device, positive for a Still Image one, 0 for none.
  int16_t currentId_ = 0;
  // Follows currentId_ and is reset to 0 with it.
  uint16_t currentBusKind_ = 0;
  // Passed to the Still Image layer, and decides which failure Initialize reports when neither
  // layer opens.
  uint16_t winVersion_;
};

}  // namespace rodez
