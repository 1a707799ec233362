// The Still Image layer: devices of the Still Image service, reached through the ports of the
// scanner drivers. The service is not there yet on this platform: Open fails with 10002 and the
// layer answers every operation as a layer that is not open, so ASPI alone serves.
#pragma once

#include "layer.h"

namespace rodez {

class CStiLayer : public CRodEzLayer {
 public:
  explicit CStiLayer(uint16_t winVersionCode);
  ~CStiLayer() override;

  // 0, or 10002 when the platform's version does not use the layer or the service cannot start.
  RodEzStatus Open() override;
  RodEzStatus FindDevice(RodEzDeviceRecord* rec, const char* name) override;
  void GetLayerInfo(RodEzLayerInfo* info) override;
  LONG EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  RodEzStatus GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) override;
  LONG GetErrorText(char* buf, LONG len) override;
  RodEzStatus SelectDevice(RodEzDeviceRecord* rec) override;
  void CloseDevice(LONG mode) override;
  RodEzStatus ExecScsi(RodEzScsiRequest* req) override;
  RodEzStatus ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) override;
  virtual RodEzStatus UsbControl(RodEzUsbRequest* req);
  virtual RodEzStatus UsbReadChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan,
                                     bool oneBuffer);

  // CloseDevice mode that forgets the device without closing its handles.
  static constexpr LONG kForgetOnly = 0x8004;

 private:
  bool DeviceOpen() const { return main_ != INVALID_HANDLE_VALUE; }
  // The port of rec, INVALID_HANDLE_VALUE when it does not open.
  HANDLE OpenPort(const RodEzDeviceRecord& rec);
  RodEzStatus RecheckPort();
  void ClearError();

  uint16_t winVersion_;
  IUnknown* still_ = nullptr;  // the Still Image service, null until opened
  RodEzDeviceRecord kept_{};
  HANDLE main_ = INVALID_HANDLE_VALUE;
  HANDLE readPipe_ = INVALID_HANDLE_VALUE;
  HANDLE writePipe_ = INVALID_HANDLE_VALUE;
  int32_t systemErrorFlag_ = 0;
  int32_t systemError_ = 0;
  uint16_t lastSrbStatus_ = 0;
};

}  // namespace rodez
