// Which simulated cameras stand on which bus address.
//
// Text format (one file, '#' starts a comment, keys and section names without regard to case):
//
//   state = /path/to/state/folder      optional; else $KMV_SIM_STATE; none: state lives in memory
//   [camera]                           one section per camera
//   model = KMV 3K                     a product of the model table, or its type number 1-9
//   serial = 30001234                  serial number (digits)
//   firmware = 3.10                    firmware version text (of the code the model runs)
//   boot-firmware = V00.40             optional: boot code version of a camera configured in its main code
//   fpga = KMV2k30r1                   optional: FPGA configuration name (READ 97h/02)
//   adapter = 0                        host adapter 0-15
//   target = 2                         target id 0-15
//   name = scope-left                  optional: names the camera's state folder (default a<adapter>t<target>)
//   vendor = / product = / revision =  optional INQUIRY texts in place of the model's
//   peripheral = 0                     optional INQUIRY byte 0 (a device that is not a camera)
//   attention = no                     optional: no power-on unit attention
//   sti = usb                          optional: also installed under the Still Image service (see sti.h)
//   port = 3                           optional: the Still Image port number 0-99 (default: in order)
//   usb-product = 0x2001               optional: USB product id of a camera attached by USB
//   usd = {...} / none                 optional: class id of the device's still-image driver
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kmvsim/models.h"

namespace kmvsim {

// How a camera is installed under the Still Image service: not at all (only the SCSI bus sees
// it), by SCSI (the SCSI scanner driver's port; the SCSI bus sees it too), or by USB through the
// system's USB scanner driver or the maker's own USB driver (the SCSI bus does not see it).
enum class StiAttach { kNone, kScsi, kUsb, kUsbOwnDriver };

struct CameraConfig {
  const ModelInfo* model = nullptr;
  std::string serial;
  std::string firmware;
  std::string bootFirmware;  // "": the boot-code row's default (types 4, 6, 8)
  std::string fpga;          // "": the model's default
  int adapter = 0;
  int target = 0;
  std::string name;  // state folder name
  std::optional<std::string> vendor, product, revision;
  std::optional<uint8_t> peripheral;
  bool powerOnAttention = true;
  StiAttach sti = StiAttach::kNone;
  int stiPort = -1;                     // -1: numbered in order (kmvsim/sti.h)
  std::optional<uint16_t> usbProduct;   // default: kmvsim/sti.h
  std::optional<std::string> usdClass;  // "" = no driver; default: kmvsim/sti.h
};

struct Config {
  std::vector<CameraConfig> cameras;
  std::string stateFolder;  // "" = in memory only
};

// Parses the text; false with *error ("line N: ...") on the first fault. Two cameras on one
// address are a fault.
bool ParseConfig(const std::string& text, Config* out, std::string* error);
bool LoadConfigFile(const std::string& path, Config* out, std::string* error);

// One camera with the model's defaults (serial and firmware from the model table when empty).
CameraConfig MakeCamera(const std::string& model, int adapter, int target, const std::string& serial = "",
                        const std::string& firmware = "");

}  // namespace kmvsim
