// CCameraUsd: the driver object. Aggregatable: its IStiUSD forwards IUnknown to the controlling
// unknown (the service's device object, or its own non-delegating IUnknown).
#pragma once

#include "rodez/optocamio.h"
#include "sti/sti.h"
#include "stiusd/camera_usd.h"
#include "winplat/com.h"

namespace stiusd {

// Object and lock counts of the server.
winplat::ServerCounts& DriverCounts();

class CCameraUsd final : public IStiUSD {
 public:
  // outer: the controlling unknown when aggregated, else null. Reference count 1 on the
  // non-delegating IUnknown.
  explicit CCameraUsd(IUnknown* outer);
  CCameraUsd(const CCameraUsd&) = delete;
  CCameraUsd& operator=(const CCameraUsd&) = delete;

  // The object's own identity.
  IUnknown* NonDelegating() { return &inner_; }

  // IUnknown, forwarded to the controlling unknown.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // IStiUSD.
  STDMETHOD(Initialize)(IStiDeviceControl* control, DWORD stiVersion, HKEY parametersKey) override;
  STDMETHOD(GetCapabilities)(STI_USD_CAPS* caps) override;
  STDMETHOD(GetStatus)(STI_DEVICE_STATUS* status) override;
  STDMETHOD(DeviceReset)() override;
  STDMETHOD(Diagnostic)(STI_DIAG* diag) override;
  STDMETHOD(Escape)(DWORD code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize, LPDWORD actual) override;
  STDMETHOD(GetLastError)(LPDWORD lastError) override;
  STDMETHOD(LockDevice)() override;
  STDMETHOD(UnLockDevice)() override;
  STDMETHOD(RawReadData)(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
  STDMETHOD(RawWriteData)(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
  STDMETHOD(RawReadCommand)(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) override;
  STDMETHOD(RawWriteCommand)(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) override;
  STDMETHOD(SetNotificationHandle)(HANDLE event) override;
  STDMETHOD(GetNotificationData)(STINOTIFY* notify) override;
  STDMETHOD(GetLastErrorInfo)(STI_ERROR_INFO* info) override;

  // State, for tests.
  HANDLE DeviceHandle() const { return device_; }
  RodEzBusKind BusKind() const { return busKind_; }
  uint16_t UsbDriverKind() const { return usbDriver_; }
  RodEzStatus StatusId() const { return statusId_; }
  uint16_t LastSrbStatus() const { return lastSrb_; }
  const char* PortName() const { return portName_; }

 private:
  // The non-delegating IUnknown.
  struct Inner final : IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    CCameraUsd* owner = nullptr;
  };

  ~CCameraUsd();
  void ClassifyPort();
  HRESULT UsbInquiry(void* statusTarget);
  HRESULT GetScsiInfo(void* buffer, DWORD size, LPDWORD actual);
  HRESULT Refuse(void* statusTarget);
  HRESULT MapSrbStatus(uint8_t status, void* statusTarget);
  void SetStatus(RodEzStatus id, void* statusTarget);

  winplat::ServerObject counted_{DriverCounts()};
  Inner inner_;
  IStiDeviceControl* control_ = nullptr;
  IUnknown* outer_;  // the controlling unknown
  LONG refs_ = 1;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HRESULT lastResult_ = S_OK;
  RodEzStatus statusId_ = 0;
  uint16_t lastSrb_ = 0;
  RodEzBusKind busKind_ = 0;
  uint16_t usbDriver_ = 0;  // 1 the system's USB scanner driver, 2 the maker's own
  char portName_[MAX_PATH] = {};
};

}  // namespace stiusd
