// The scanner drivers' ports of the simulated cameras: \\.\Scsiscan<n> for cameras attached by
// SCSI, \\.\UsbScan<n> (with its bulk pipes \\.\UsbScan<n>\0 and \1) and \\.\OviScan<n> for cameras
// attached by USB (kmvsim/sti.h numbers them). Every port carries the camera's SCSI commands in
// IOCTL_SCSISCAN_CMD; the USB ports also take the USB drivers' controls and bulk transfers, which
// reach the camera's USB function (kmvsim/usb.h).
//
// A port opens while its camera is there and plugged in; an unplugged camera's port is gone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kmvsim/sti.h"
#include "kmvsim/usb.h"
#include "winplat/files.h"

namespace stisim {

// "\\.\Scsiscan0", "\\.\UsbScan3", "\\.\OviScan1".
std::string PortNameOf(const kmvsim::StiDevice& device);

class SimPorts : public winplat::DeviceProvider {
 public:
  DWORD Open(const std::string& name, DWORD access, std::unique_ptr<winplat::DeviceFile>* file) override;

 private:
  // One USB function per port, shared by the port's handles (its pipes too).
  std::shared_ptr<kmvsim::UsbFunction> FunctionOf(const std::string& port, int adapter, int target);

  std::mutex mutex_;
  struct Function {
    int adapter, target;
    std::shared_ptr<kmvsim::UsbFunction> function;
  };
  std::map<std::string, Function> functions_;
};

}  // namespace stisim
