// What the driver's tests share: a device control that names a port, and scripted scanner ports
// that answer the driver's controls and record them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sti/scanner.h"
#include "sti/sti.h"
#include "testsupport/scripted_devices.h"
#include "winplat/text.h"

namespace usdtest {

class FakeDeviceControl final : public IStiDeviceControl {
 public:
  explicit FakeDeviceControl(std::u16string port, HRESULT result = S_OK) : port_(std::move(port)), result_(result) {}
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs_); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs_); }
  STDMETHOD(GetMyDevicePortName)(LPWSTR name, DWORD cch) override {
    if (FAILED(result_)) return result_;
    const size_t n = std::min<size_t>(port_.size(), cch - 1);
    std::memcpy(name, port_.data(), n * sizeof(WCHAR));
    name[n] = 0;
    return result_;
  }
  LONG Refs() const { return refs_; }

 private:
  std::u16string port_;
  HRESULT result_;
  LONG refs_ = 1;  // the test's own
};

// Scanner ports whose SCSI commands, time-outs, USB requests and port information are scripted.
class ScannerScript {
 public:
  explicit ScannerScript(std::vector<std::string> ports) {
    for (const std::string& p : ports) devices.Add(p);
    devices.control = [this](const std::string&, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) { return Control(code, in, inSize, out, outSize, returned); };
  }

  // The SRB status the next commands report; complete false: the control fails and leaves it.
  UCHAR srbStatus = SRB_STATUS_SUCCESS;
  bool complete = true;
  std::vector<uint8_t> dataIn;  // what a data-in command returns
  DWORD usbError = ERROR_SUCCESS;

  std::vector<SCSISCAN_CMD> commands;  // as sent
  std::vector<DWORD> timeouts;
  std::vector<IO_BLOCK_EX> usbRequests;
  std::vector<DWORD> usbControls;
  testsupport::ScriptedDevices devices;

 private:
  DWORD Control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    switch (code) {
      case IOCTL_SCSISCAN_SET_TIMEOUT:
        timeouts.push_back(*static_cast<DWORD*>(in));
        return ERROR_SUCCESS;
      case IOCTL_SCSISCAN_CMD: {
        SCSISCAN_CMD cmd;
        std::memcpy(&cmd, in, std::min<size_t>(inSize, sizeof cmd));
        commands.push_back(cmd);
        if (!complete) return ERROR_SEM_TIMEOUT;
        *cmd.pSrbStatus = srbStatus;
        if (cmd.SrbFlags & SRB_FLAGS_DATA_IN) {
          const size_t n = std::min<size_t>({dataIn.size(), outSize, cmd.TransferLength});
          if (n) std::memcpy(out, dataIn.data(), n);
          *returned = static_cast<DWORD>(n);
        } else {
          *returned = cmd.TransferLength;
        }
        return ERROR_SUCCESS;
      }
      case IOCTL_SCSISCAN_GET_INFO: {
        auto* info = static_cast<SCSISCAN_INFO*>(out);
        info->TargetId = 5;
        *returned = outSize;
        return ERROR_SUCCESS;
      }
      case IOCTL_SEND_USB_REQUEST:
      case IOCTL_OVISCAN_SEND_REQUEST: {
        IO_BLOCK_EX block;
        std::memcpy(&block, in, sizeof block);
        usbRequests.push_back(block);
        usbControls.push_back(code);
        if (usbError != ERROR_SUCCESS) return usbError;
        std::memset(out, 0x5A, outSize);  // an INQUIRY the driver keeps to itself
        *returned = outSize;
        return ERROR_SUCCESS;
      }
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }
};

}  // namespace usdtest
