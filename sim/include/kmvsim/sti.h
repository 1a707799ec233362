// Cameras installed under the Still Image service (configuration key `sti`): which cameras, on
// which port numbers, with which USB identity and still-image driver. The Still Image
// replacement (platform/sti) turns these into its device list and scanner-driver ports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kmvsim/config.h"

namespace kmvsim {

class SimCamera;

// Class id of the cameras' still-image driver, named by their setup information unless `usd`
// names another (or `usd = none`). Devices of other vendors have none by default.
inline constexpr const char* kCameraUsdClass = "{40071B04-BF33-11D1-BF71-00104B291C47}";

// USB identity of a camera attached by USB: the vendor id, and a product id whose high byte tells
// the host which bulk pipe is which (bit 20h set: pipe 0 is bulk-in and pipe 1 bulk-out; clear:
// pipe 0 bulk-out, pipe 1 bulk-in). Default product: 2000h + the model type.
inline constexpr uint16_t kUsbVendorId = 0x4B4D;
inline constexpr uint16_t kUsbRelease = 0x0100;
inline constexpr uint16_t kUsbLanguage = 0x0409;

struct StiDevice {
  SimCamera* camera = nullptr;
  StiAttach attach = StiAttach::kNone;
  int port = 0;   // the number of its port name
  int index = 0;  // its place among the installed cameras
};

// The installed cameras of the bus (configured from $KMV_SIM_CONFIG on first use), in
// configuration order. A camera without `port` gets the lowest number that no camera of the same
// driver has.
std::vector<StiDevice> StiDevices();

uint16_t UsbProductOf(const CameraConfig& camera);
// The driver's class id text; "" when the device has none.
std::string UsdClassOf(const CameraConfig& camera);
// The bulk pipe index (0 or 1) that carries data from the camera to the host.
int UsbBulkInPipe(uint16_t product);

// Configuration keys of this file (sti, port, usb-product, usd); false with *error on a bad value.
bool ParseStiKey(const std::string& key, const std::string& value, CameraConfig* camera, std::string* error);
// Two cameras given the same port of the same driver.
bool SameStiPort(const CameraConfig& a, const CameraConfig& b);

}  // namespace kmvsim
