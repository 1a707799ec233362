// The Still Image service: its devices (the simulated cameras installed under it), its
// IStillImageW, and the device objects that drive a device through its still-image driver.
#pragma once

#include <string>
#include <vector>

#include "sti/sti.h"

namespace stisvc {

// One installed device as the service knows it.
struct DeviceEntry {
  std::u16string internalName;  // "Image\0000"
  STI_DEVICE_TYPE type = 0;
  DWORD hardware = 0;
  std::u16string vendor;       // vendor description: "Veldmark" for the cameras
  std::u16string description;  // the product
  std::u16string port;         // "\\.\UsbScan0"
  std::u16string localName;    // "Veldmark KMV 3K"
  std::string usdClass;        // the driver's class id text, "" for none
};

// The devices of the simulated bus (kmvsim/sti.h). A camera's type is digital camera, its subtype
// the bus kind (1 SCSI, 2 USB) in the high byte and the model type in the low byte.
std::vector<DeviceEntry> InstalledDevices();

// A new IStillImageW (reference count 1).
IStillImageW* NewStillImage();

// A device object on the entry's driver (see IStillImageW::CreateDevice).
HRESULT CreateDeviceObject(const DeviceEntry& entry, IStiDevice** device);

}  // namespace stisvc
