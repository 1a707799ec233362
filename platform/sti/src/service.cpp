/*
 * Presents the simulated cameras as still-image devices and creates the objects that talk to their
 * drivers. InstalledDevices builds the list afresh on each call; the CStillImage methods filter or
 * search it, then either pack entries into memory handed to the caller or pass one entry to
 * CreateDeviceObject. That function hands out a CStiDevice only after its Attach has succeeded,
 * because the forwarding methods use the driver interface without checking it. A device is found
 * again by its internal name, since no list is kept between calls.
 */
#include "service.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kmvsim/camera.h"
#include "kmvsim/models.h"
#include "kmvsim/sti.h"
#include "sim_ports.h"
#include "winplat/boundary.h"
#include "winplat/message.h"
#include "winplat/text.h"

namespace stisvc {

namespace {

constexpr char16_t kVeldmark[] = u"Veldmark";

std::u16string Wide(const std::string& s) {
  return winplat::ToUtf16(s);
}

// Copies entries into one LocalAlloc block: the items, then their texts.
HRESULT PackEntries(const std::vector<DeviceEntry>& entries, LPVOID* out) {
  // The room is counted first because the items point into the block, so it cannot be moved to
  // grow. The 5 is one terminator for each text stored per entry, the empty pszPropProvider
  // included: "Veldmark", "KMV 3K", "\\.\UsbScan0" and "Veldmark KMV 3K" take 8 + 6 + 12 + 15 + 5
  // = 46 characters.
  size_t textChars = 0;
  for (const DeviceEntry& e : entries)
    textChars += e.vendor.size() + e.description.size() + e.port.size() + e.localName.size() + 5;
  const size_t itemBytes = entries.size() * sizeof(STI_DEVICE_INFORMATIONW);
  auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, itemBytes + textChars * sizeof(WCHAR)));
  if (!block) return E_OUTOFMEMORY;
  auto* items = reinterpret_cast<STI_DEVICE_INFORMATIONW*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + itemBytes);
  // Each call copies one text with its terminator and moves on to the next free place. A further
  // text per item needs the count above raised to match.
  auto put = [&text](const std::u16string& s) {
    WCHAR* start = text;
    std::memcpy(text, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    text += s.size() + 1;
    return start;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const DeviceEntry& e = entries[i];
    STI_DEVICE_INFORMATIONW& item = items[i];
    item.dwSize = sizeof item;
    item.DeviceType = e.type;
    // LPTR zeroes the block, so stopping one character short of the array leaves the name
    // terminated.
    const size_t n = std::min<size_t>(e.internalName.size(), STI_MAX_INTERNAL_NAME_LENGTH - 1);
    std::memcpy(item.szDeviceInternalName, e.internalName.data(), n * sizeof(WCHAR));
    item.dwHardwareConfiguration = e.hardware;
    item.pszVendorDescription = put(e.vendor);
    item.pszDeviceDescription = put(e.description);
    item.pszPortName = put(e.port);
    item.pszPropProvider = put(u"");
    item.pszLocalName = put(e.localName);
  }
  *out = block;
  return S_OK;
}

bool FindEntry(LPCWSTR name, DeviceEntry* out) {
  // A null name counts as not found, so callers report it as an invalid device name.
  if (!name) return false;
  const std::u16string wanted(name);
  for (DeviceEntry& e : InstalledDevices())
    if (e.internalName == wanted) {
      *out = std::move(e);
      return true;
    }
  return false;
}

// What the service tells a driver: its port.
class CStiDeviceControl final : public winplat::ComObject<IStiDeviceControl, IID_IStiDeviceControl> {
 public:
  explicit CStiDeviceControl(std::u16string port) : port_(std::move(port)) {}
  STDMETHOD(GetMyDevicePortName)(LPWSTR name, DWORD cch) override {
    if (!name || cch == 0) return E_INVALIDARG;
    if (port_.size() + 1 > cch) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(name, port_.c_str(), (port_.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }

 private:
  std::u16string port_;
};

// A device object: the driver is aggregated into it, as the service loads drivers. The cached
// IStiUSD counts its references on this object; the driver's own identity is inner_.
class CStiDevice final : public winplat::ComObject<IStiDevice, IID_IStiDevice> {
 public:
  CStiDevice() = default;
  ~CStiDevice() override {
    if (usd_) {
      // Releasing the cached interface releases this object: keep it from going twice.
      refs_ = 1;
      // The count goes from 1 to 2 here and back to 1 with the release below, so it does not reach
      // zero again inside the destructor.
      AddRef();
      usd_->Release();
    }
    // The driver goes after the interface obtained from it, and control_ last, so that it is still
    // valid while the driver is torn down.
    if (inner_) inner_->Release();
    if (control_) control_->Release();
  }

  HRESULT Attach(const DeviceEntry& entry) {
    CLSID clsid;
    // A device without a usable driver class is still listed; it fails only here, when it is
    // opened.
    if (entry.usdClass.empty() || !winplat::GuidFromString(entry.usdClass.c_str(), &clsid)) return STIERR_UNSUPPORTED;
    // COM lets an aggregating caller ask only for IUnknown; what comes back is the driver's own
    // identity, which does not delegate to this object.
    HRESULT hr = CoCreateInstance(clsid, static_cast<IUnknown*>(this), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&inner_));
    if (FAILED(hr)) return hr;
    if (!inner_) return E_NOINTERFACE;
    hr = inner_->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&usd_));
    if (FAILED(hr) || !usd_) {
      // The destructor releases whatever usd_ holds, so a failed query must leave it null.
      usd_ = nullptr;
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    // If it were kept, the object would hold itself alive and its count could not fall to zero.
    Release();  // the reference the query took on this object
    control_ = new (std::nothrow) CStiDeviceControl(entry.port);
    if (!control_) return E_OUTOFMEMORY;
    return usd_->Initialize(control_, STI_VERSION, nullptr);
  }

  STDMETHOD(GetCapabilities)(STI_USD_CAPS* caps) override { return usd_->GetCapabilities(caps); }
  STDMETHOD(GetStatus)(STI_DEVICE_STATUS* status) override { return usd_->GetStatus(status); }
  STDMETHOD(DeviceReset)() override { return usd_->DeviceReset(); }
  STDMETHOD(Diagnostic)(STI_DIAG* diag) override { return usd_->Diagnostic(diag); }
  STDMETHOD(Escape)(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD actual) override {
    return usd_->Escape(code, in, inSize, out, outSize, actual);
  }
  STDMETHOD(GetLastError)(LPDWORD lastError) override { return usd_->GetLastError(lastError); }
  STDMETHOD(GetLastErrorInfo)(STI_ERROR_INFO* info) override { return usd_->GetLastErrorInfo(info); }

 private:
  IUnknown* inner_ = nullptr;
  IStiUSD* usd_ = nullptr;
  CStiDeviceControl* control_ = nullptr;
};

// The methods that read the device list build it in memory: a failed allocation is E_OUTOFMEMORY.
class CStillImage final : public winplat::ComObject<IStillImageW, IID_IStillImageW> {
 public:
  STDMETHOD(Initialize)(HINSTANCE, DWORD version) override { return version < STI_VERSION ? STIERR_OLD_VERSION : S_OK; }
  STDMETHOD(GetDeviceList)(DWORD type, DWORD, DWORD* count, LPVOID* deviceInfo) override {
    if (!count || !deviceInfo) return E_INVALIDARG;
    *count = 0;
    *deviceInfo = nullptr;
    return winplat::Guarded(
        [&] {
          std::vector<DeviceEntry> entries;
          // StiDeviceTypeDefault selects all devices; another value is compared with the major
          // type only, so the bus and model in the subtype play no part.
          for (DeviceEntry& e : InstalledDevices())
            if (type == StiDeviceTypeDefault || GET_STIDEVICE_TYPE(e.type) == type) entries.push_back(std::move(e));
          const HRESULT hr = PackEntries(entries, deviceInfo);
          // The count is set only once the block exists, so a failure leaves the caller with 0 and
          // null.
          if (SUCCEEDED(hr)) *count = static_cast<DWORD>(entries.size());
          return hr;
        },
        winplat::ComFailure);
  }
  STDMETHOD(GetDeviceInfo)(LPWSTR deviceName, LPVOID* deviceInfo) override {
    if (!deviceInfo) return E_INVALIDARG;
    *deviceInfo = nullptr;
    return winplat::Guarded(
        [&] {
          DeviceEntry entry;
          if (!FindEntry(deviceName, &entry)) return STIERR_INVALID_DEVICE_NAME;
          // A list of one gives the same layout as GetDeviceList: a single block that one
          // LocalFree releases, texts included.
          return PackEntries({entry}, deviceInfo);
        },
        winplat::ComFailure);
  }
  STDMETHOD(CreateDevice)(LPWSTR deviceName, DWORD, IStiDevice** device, IUnknown* outer) override {
    if (!device) return E_INVALIDARG;
    *device = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return winplat::Guarded(
        [&] {
          DeviceEntry entry;
          if (!FindEntry(deviceName, &entry)) return STIERR_INVALID_DEVICE_NAME;
          return CreateDeviceObject(entry, device);
        },
        winplat::ComFailure);
  }
};

}  // namespace

std::vector<DeviceEntry> InstalledDevices() {
  std::vector<DeviceEntry> entries;
  for (const kmvsim::StiDevice& d : kmvsim::StiDevices()) {
    const kmvsim::SimCamera& cam = *d.camera;
    DeviceEntry e;
    char name[32];
    std::snprintf(name, sizeof name, "Image\\%04d", d.index);
    e.internalName = Wide(name);
    const bool usb = d.attach != kmvsim::StiAttach::kScsi;
    const WORD bus = usb ? 2 : 1;
    // For a USB camera of model type 6 the subtype is (2 << 8) | 6 = 0x0206; the mask keeps the
    // model from spilling into the bus byte.
    e.type = MAKE_STIDEVICE_TYPE(StiDeviceTypeDigitalCamera, static_cast<WORD>((bus << 8) | (cam.Model().type & 0xFF)));
    e.hardware = usb ? STI_HW_CONFIG_USB : STI_HW_CONFIG_SCSI;
    const std::string vendor = cam.Vendor();
    // The comparison ignores case, so the vendor text a camera reports is replaced by the one
    // spelling used for display.
    e.vendor = kmv::EqualsNoCaseAscii(vendor, kmvsim::kVendor) ? std::u16string(kVeldmark) : Wide(vendor);
    e.description = Wide(cam.Product());
    e.port = Wide(stisim::PortNameOf(d));
    e.localName = e.vendor + u" " + e.description;
    e.usdClass = kmvsim::UsdClassOf(cam.Config());
    entries.push_back(std::move(e));
  }
  return entries;
}

IStillImageW* NewStillImage() {
  return new (std::nothrow) CStillImage();
}

HRESULT CreateDeviceObject(const DeviceEntry& entry, IStiDevice** device) {
  auto* object = new (std::nothrow) CStiDevice();
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->Attach(entry);
  if (FAILED(hr)) {
    // This drops the only reference, and the destructor then frees whatever part of the attachment
    // was made.
    object->Release();
    return hr;
  }
  *device = object;
  return S_OK;
}

}  // namespace stisvc
