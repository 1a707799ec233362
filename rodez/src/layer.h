// The operations both transport layers offer, in the order of their table.
#pragma once

#include "rodez/optocamio.h"

namespace rodez {

class CRodEzLayer {
 public:
  virtual ~CRodEzLayer() = default;
  [[nodiscard]] virtual RodEzStatus Open() = 0;
  [[nodiscard]] virtual RodEzStatus FindDevice(RodEzDeviceRecord* rec, const char* name) = 0;
  virtual void GetLayerInfo(RodEzLayerInfo* info) = 0;
  // The layer's devices of typeMask (and name when not null) in *list; returns their count.
  virtual LONG EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) = 0;
  [[nodiscard]] virtual RodEzStatus GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) = 0;
  // The text of the layer's unknown-error status (scERR_ASPI_UNKNOWN ASPI, scERR_SYSTEM Still
  // Image); returns 1.
  virtual LONG GetErrorText(char* buf, LONG len) = 0;
  [[nodiscard]] virtual RodEzStatus SelectDevice(RodEzDeviceRecord* rec) = 0;
  virtual void CloseDevice(LONG mode) = 0;
  [[nodiscard]] virtual RodEzStatus ExecScsi(RodEzScsiRequest* req) = 0;
  [[nodiscard]] virtual RodEzStatus ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) = 0;

  bool Opened() const { return opened_ != 0; }

 protected:
  int32_t opened_ = 0;
};

}  // namespace rodez
