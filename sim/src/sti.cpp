/*
 * Parses the settings that attach a camera through STI and derives from them the device list, the
 * USB product number and the class id. ParseStiKey fills optional fields of CameraConfig; the
 * other functions use a field that is set and work out a default for one that is not. A negative
 * port means that none was chosen.
 */
#include "kmvsim/sti.h"

#include <cctype>
#include <set>

#include "kmv/ascii_case.h"
#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/models.h"

namespace kmvsim {

namespace {

bool ParseHex16(const std::string& text, uint16_t* out) {
  std::string t = kmv::AsciiLower(text);
  if (t.rfind("0x", 0) == 0) t.erase(0, 2);
  // The digits are checked before std::stoul, which would throw on other text and accept a sign.
  // "0x2A3F" and "2a3f" give the same number, and on failure *out is untouched.
  if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  *out = static_cast<uint16_t>(std::stoul(t, nullptr, 16));
  return true;
}

bool ValidClassId(const std::string& text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // With the brace at 0, the groups of 8, 4, 4 and 4 digits put the dashes at 9, 14, 19 and 24.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash != (text[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::vector<StiDevice> StiDevices() {
  Bus::Instance().EnsureConfigured();
  std::vector<StiDevice> devices;
  for (SimCamera* cam : Bus::Instance().Cameras())
    if (cam->Config().sti != StiAttach::kNone) devices.push_back({cam, cam->Config().sti, cam->Config().stiPort, 0});
  for (size_t i = 0; i < devices.size(); ++i) devices[i].index = static_cast<int>(i);
  // Open ports get the lowest number free within the same attachment type. Each one assigned
  // counts as taken for the next: ports -1, 0, -1 become 1, 0, 2.
  for (StiDevice& d : devices) {
    if (d.port >= 0) continue;
    std::set<int> taken;
    for (const StiDevice& o : devices)
      if (o.attach == d.attach && o.port >= 0) taken.insert(o.port);
    int n = 0;
    while (taken.count(n)) ++n;
    d.port = n;
  }
  return devices;
}

uint16_t UsbProductOf(const CameraConfig& camera) {
  if (camera.usbProduct) return *camera.usbProduct;
  // A model type whose low byte is 0x1B gives 0x201B; without a model the result is 0x2000. The
  // 0x2000 bit also makes UsbBulkInPipe choose pipe 0.
  return static_cast<uint16_t>(0x2000 | (camera.model ? camera.model->type & 0xFF : 0));
}

std::string UsdClassOf(const CameraConfig& camera) {
  if (camera.usdClass) return *camera.usdClass;
  // A camera with no vendor set counts as kVendor; only a different vendor, compared without
  // regard to case, goes without a class.
  return camera.vendor && !kmv::EqualsNoCaseAscii(*camera.vendor, kVendor) ? "" : kCameraUsdClass;
}

int UsbBulkInPipe(uint16_t product) {
  return (product & 0x2000) ? 0 : 1;
}

bool ParseStiKey(const std::string& key, const std::string& value, CameraConfig* cam, std::string* error) {
  const std::string v = kmv::AsciiLower(value);
  if (key == "sti") {
    if (v == "no" || v == "none")
      cam->sti = StiAttach::kNone;
    else if (v == "scsi")
      cam->sti = StiAttach::kScsi;
    else if (v == "usb")
      cam->sti = StiAttach::kUsb;
    else if (v == "usb-own")
      cam->sti = StiAttach::kUsbOwnDriver;
    else
      return *error = "sti must be no, scsi, usb or usb-own", false;
    return true;
  }
  if (key == "port") {
    // Two digits at most keep std::stoi in range: "07" gives 7, "100" is refused.
    if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos)
      return *error = "port must be 0-99", false;
    cam->stiPort = std::stoi(v);
    return true;
  }
  if (key == "usb-product") {
    uint16_t product = 0;
    if (!ParseHex16(v, &product)) return *error = "usb-product must be a hexadecimal number 0-FFFF", false;
    cam->usbProduct = product;
    return true;
  }
  if (key == "usd") {
    if (v == "none") {
      cam->usdClass = "";
      return true;
    }
    if (!ValidClassId(value)) return *error = "usd must be a class id {...} or none", false;
    // The class id is stored as it was written, not in the lower-case form used for comparing.
    cam->usdClass = value;
    return true;
  }
  return *error = "unknown key " + key, false;
}

bool SameStiPort(const CameraConfig& a, const CameraConfig& b) {
  // Two cameras whose ports are still open do not clash, since StiDevices gives them different
  // numbers.
  return a.sti != StiAttach::kNone && a.sti == b.sti && a.stiPort >= 0 && a.stiPort == b.stiPort;
}

}  // namespace kmvsim
