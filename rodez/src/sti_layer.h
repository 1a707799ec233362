// The Still Image layer: devices installed under the Still Image service, reached through the
// ports of the scanner drivers: SCSI commands as the SCSI scanner driver's command control, USB
// requests as the USB drivers' request controls and bulk pipe reads and writes.
#pragma once

#include <string>

#include "layer.h"
#include "sti/scanner.h"
#include "sti/sti.h"

namespace rodez {

class CStiLayer : public CRodEzLayer {
 public:
  // serviceName: the Still Image service module, loaded on the first Open and kept loaded.
  explicit CStiLayer(uint16_t winVersionCode, std::string serviceName = "STI.dll");
  ~CStiLayer() override;
  CStiLayer(const CStiLayer&) = delete;
  CStiLayer& operator=(const CStiLayer&) = delete;

  // 0; scERR_STI_INIT when this Windows version has no Still Image service for the layer, or the
  // service cannot be loaded or started (its HRESULT is kept as the system error).
  [[nodiscard]] RodEzStatus Open() override;
  // scERR_NOT_FOUND when not open or no device of that name; scERR_BAD_PARAM for a null record or
  // name.
  [[nodiscard]] RodEzStatus FindDevice(RodEzDeviceRecord* rec, const char* name) override;
  void GetLayerInfo(RodEzLayerInfo* info) override;
  // The installed devices of typeMask (and INQUIRY name, when given); returns the nodes' count.
  LONG EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  // info null: 0 when the kept device's port still opens, else scERR_NO_ACTIVE_DEVICE (and the
  // device is forgotten). Else scERR_BAD_PARAM (no device name), scERR_STI_INIT (not open),
  // scERR_ATTACH (unknown to the service or its port does not open), or the INQUIRY's status.
  [[nodiscard]] RodEzStatus GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) override;
  // The system error's text when one is kept, else "Unknown STI error" with the last SRB status.
  LONG GetErrorText(char* buf, LONG len) override;
  // Opens rec's port (and the bulk pipes of the system's USB scanner driver): 0, scERR_ATTACH,
  // scERR_BAD_PARAM.
  [[nodiscard]] RodEzStatus SelectDevice(RodEzDeviceRecord* rec) override;
  // Closes the device's handles (mode 0x8004: forgets them without closing).
  void CloseDevice(LONG mode) override;
  // scERR_NO_ACTIVE_DEVICE without a device; scERR_BAD_PARAM for a bad request (CDB length 0 or
  // above 16); else the SRB status mapped (scERR_CHECK_CONDITION with the sense in req->sense).
  [[nodiscard]] RodEzStatus ExecScsi(RodEzScsiRequest* req) override;
  // A data-in command once per chunk, the chunk length in CDB bytes 6-8 of the layer's own copy
  // of the CDB (the caller's CDB is not changed).
  [[nodiscard]] RodEzStatus ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) override;
  // A vendor or control request, or a bulk read (flags 2) or write (flags 4): 0,
  // scERR_NO_ACTIVE_DEVICE, scERR_BAD_PARAM, scERR_SYSTEM (the system error is kept),
  // scERR_DATA_TRANSFER (a short bulk write).
  [[nodiscard]] virtual RodEzStatus UsbControl(RodEzUsbRequest* req);
  // Per chunk: vendor request 26h with the chunk length, busy answers waited out within the
  // request's busy time-out, then a bulk read: 0, scERR_NO_ACTIVE_DEVICE, scERR_BAD_PARAM,
  // scERR_SYSTEM, scERR_BUSY (still busy), scERR_CHECK_CONDITION.
  [[nodiscard]] virtual RodEzStatus UsbReadChunked(RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq,
                                                   RodEzChunkPlan* plan, bool oneBuffer);

  // CloseDevice mode that forgets the device without closing its handles.
  static constexpr LONG kForgetOnly = 0x8004;
  // The still-image driver shipped with the component, as the layer information names it.
  static constexpr const char* kDriverFile = "zrSc2Usd.dll";

  // The SRB status byte's RodEzStatus (MapSrbStatus without the port check), for tests.
  static RodEzStatus SrbStatusOf(uint8_t srbStatus, bool* recheck);

  // State, for tests.
  HANDLE MainHandle() const { return main_; }
  HANDLE ReadPipe() const { return readPipe_; }
  HANDLE WritePipe() const { return writePipe_; }
  const RodEzDeviceRecord& KeptRecord() const { return kept_; }
  bool SystemErrorKept() const { return systemErrorFlag_ != 0; }
  int32_t SystemError() const { return systemError_; }
  uint16_t LastSrbStatus() const { return lastSrbStatus_; }

 private:
  bool DeviceOpen() const { return main_ != INVALID_HANDLE_VALUE; }
  bool Kept(const RodEzDeviceRecord& rec) const;
  HANDLE OpenPort(const RodEzDeviceRecord& rec) const;
  [[nodiscard]] RodEzStatus ScsiInquiry(RodEzDeviceInfo* info, const RodEzDeviceRecord& rec);
  [[nodiscard]] RodEzStatus UsbInquiry(RodEzDeviceInfo* info, RodEzDeviceRecord* rec);
  [[nodiscard]] RodEzStatus ExecCommand(RodEzScsiRequest* req, HANDLE handle);
  [[nodiscard]] RodEzStatus MapSrbStatus(uint8_t status);
  [[nodiscard]] RodEzStatus RecheckPort(uint8_t status);
  void Forget();
  [[nodiscard]] RodEzStatus SendUsbRequest(RodEzUsbRequest* req, HANDLE handle, uint16_t driverFlags);
  [[nodiscard]] RodEzStatus ReadPipeOf(RodEzUsbRequest* req);
  [[nodiscard]] RodEzStatus WritePipeOf(RodEzUsbRequest* req);
  // A vendor request block on the device's request control.
  BOOL SendBlock(HANDLE handle, uint16_t driverFlags, IO_BLOCK_EX& block, void* data, DWORD length, DWORD* returned);
  RodEzStatus SetSystemError();
  RodEzStatus SetSystemError(DWORD code);
  [[nodiscard]] RodEzStatus ClearError(RodEzStatus status);

  uint16_t winVersion_;
  std::string serviceName_;
  HMODULE service_ = nullptr;
  IStillImageW* still_ = nullptr;  // null until opened
  RodEzDeviceRecord kept_{};
  HANDLE main_ = INVALID_HANDLE_VALUE;
  HANDLE readPipe_ = INVALID_HANDLE_VALUE;
  HANDLE writePipe_ = INVALID_HANDLE_VALUE;
  int32_t systemErrorFlag_ = 0;
  int32_t systemError_ = 0;
  uint16_t lastSrbStatus_ = 0;
};

}  // namespace rodez
