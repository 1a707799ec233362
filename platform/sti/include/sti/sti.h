// The Still Image service as its clients and its still-image drivers see it.
//
// Client side: StiCreateInstanceW (the service module "STI.dll", here sti.so) gives an
// IStillImageW that lists the devices, describes one, and creates a device object whose calls go
// to the device's still-image driver. Driver side: a driver is an in-process COM server whose
// object offers IStiUSD; the service hands it an IStiDeviceControl that names the device's port.
//
// The interface identifiers are this platform's own; slots are in declaration order after
// IUnknown's three. Records without pointers are byte-exact; records with pointers have their
// natural size in this build and their size field holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/com.h"
#include "winplat/files.h"
#include "winplat/registry.h"
#include "winplat/types.h"

// ---- Versions, device types, modes ----------------------------------------------------------

inline constexpr DWORD STI_VERSION = 2;

// STI_DEVICE_TYPE: the type in the high word, the subtype (defined by the device's maker) in the
// low word.
using STI_DEVICE_TYPE = DWORD;
inline constexpr WORD StiDeviceTypeDefault = 0;  // GetDeviceList: every type
inline constexpr WORD StiDeviceTypeScanner = 1;
inline constexpr WORD StiDeviceTypeDigitalCamera = 2;
inline constexpr WORD GET_STIDEVICE_TYPE(STI_DEVICE_TYPE type) {
  return HIWORD(type);
}
inline constexpr WORD GET_STIDEVICE_SUBTYPE(STI_DEVICE_TYPE type) {
  return LOWORD(type);
}
inline constexpr STI_DEVICE_TYPE MAKE_STIDEVICE_TYPE(WORD type, WORD subtype) {
  return static_cast<STI_DEVICE_TYPE>(MAKELONG(subtype, type));
}

// CreateDevice modes.
inline constexpr DWORD STI_DEVICE_CREATE_STATUS = 0x1;
inline constexpr DWORD STI_DEVICE_CREATE_DATA = 0x2;
inline constexpr DWORD STI_DEVICE_CREATE_BOTH = 0x3;

inline constexpr int STI_MAX_INTERNAL_NAME_LENGTH = 128;

// Hardware configuration of a device (STI_DEVICE_INFORMATIONW).
inline constexpr DWORD STI_HW_CONFIG_SCSI = 0x4;
inline constexpr DWORD STI_HW_CONFIG_USB = 0x10;

// ---- Records ----------------------------------------------------------------------------------

struct STI_DEV_CAPS {
  DWORD dwGeneric;
};

// One device of GetDeviceList / GetDeviceInfo. The texts live in the same block, after the items.
struct STI_DEVICE_INFORMATIONW {
  DWORD dwSize;  // sizeof(STI_DEVICE_INFORMATIONW)
  STI_DEVICE_TYPE DeviceType;
  WCHAR szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH];
  STI_DEV_CAPS DeviceCapabilities;
  DWORD dwHardwareConfiguration;
  LPWSTR pszVendorDescription;
  LPWSTR pszDeviceDescription;
  LPWSTR pszPortName;
  LPWSTR pszPropProvider;
  LPWSTR pszLocalName;
};

struct STI_USD_CAPS {
  DWORD dwVersion;
  DWORD dwGenericCaps;
};
static_assert(sizeof(STI_USD_CAPS) == 8);

inline constexpr DWORD STI_DEVSTATUS_ONLINE_STATE = 0x1;
inline constexpr DWORD STI_DEVSTATUS_EVENTS_STATE = 0x2;
inline constexpr DWORD STI_ONLINESTATE_OPERATIONAL = 0x1;
inline constexpr DWORD STI_ONLINESTATE_ERROR = 0x4;

struct STI_DEVICE_STATUS {
  DWORD dwSize;
  DWORD StatusMask;  // what the caller asks for (STI_DEVSTATUS_*)
  DWORD dwOnlineState;
  DWORD dwHardwareStatusCode;
  DWORD dwEventHandlingState;
  DWORD dwPollingInterval;
};
static_assert(sizeof(STI_DEVICE_STATUS) == 24);

inline constexpr int STI_MAX_ERROR_TEXT = 255;

struct STI_ERROR_INFO {
  DWORD dwSize;
  DWORD dwGenericError;  // an HRESULT
  DWORD dwVendorError;
  WCHAR szExtendedErrorText[STI_MAX_ERROR_TEXT];
};
static_assert(sizeof(STI_ERROR_INFO) == 524);

struct STI_DIAG {
  DWORD dwSize;
  DWORD dwBasicDiagCode;
  DWORD dwVendorDiagCode;
  DWORD dwStatusMask;
  STI_ERROR_INFO sErrorInfo;
};
static_assert(sizeof(STI_DIAG) == 540);

struct STINOTIFY {
  DWORD dwSize;
  GUID guidNotificationCode;
  BYTE abNotificationData[64];
};
static_assert(sizeof(STINOTIFY) == 84);

// ---- Interfaces -------------------------------------------------------------------------------

// {995C5DB5-6D99-4BB7-9536-235705637085}
inline constexpr IID IID_IStillImageW = {0x995C5DB5, 0x6D99, 0x4BB7, {0x95, 0x36, 0x23, 0x57, 0x05, 0x63, 0x70, 0x85}};
// {350C94E0-50EF-4309-BDFC-E88935C52FFD}
inline constexpr IID IID_IStiDevice = {0x350C94E0, 0x50EF, 0x4309, {0xBD, 0xFC, 0xE8, 0x89, 0x35, 0xC5, 0x2F, 0xFD}};
// {9501586B-7A03-466F-8F6B-4F8CFBDDE603}
inline constexpr IID IID_IStiDeviceControl = {
    0x9501586B, 0x7A03, 0x466F, {0x8F, 0x6B, 0x4F, 0x8C, 0xFB, 0xDD, 0xE6, 0x03}};
// {38172482-0697-4EB2-883B-764A4A04E9EB}
inline constexpr IID IID_IStiUSD = {0x38172482, 0x0697, 0x4EB2, {0x88, 0x3B, 0x76, 0x4A, 0x4A, 0x04, 0xE9, 0xEB}};

// A device object of the service: its calls go to the device's still-image driver (their
// results are the driver's).
struct IStiDevice : IUnknown {
  STDMETHOD(GetCapabilities)(STI_USD_CAPS* caps) = 0;
  STDMETHOD(GetStatus)(STI_DEVICE_STATUS* status) = 0;
  STDMETHOD(DeviceReset)() = 0;
  STDMETHOD(Diagnostic)(STI_DIAG* diag) = 0;
  STDMETHOD(Escape)(DWORD code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize, LPDWORD actual) = 0;
  STDMETHOD(GetLastError)(LPDWORD lastError) = 0;
  STDMETHOD(GetLastErrorInfo)(STI_ERROR_INFO* info) = 0;
};

struct IStillImageW : IUnknown {
  STDMETHOD(Initialize)(HINSTANCE hinst, DWORD version) = 0;
  // The devices of a type (StiDeviceTypeDefault: all) in one LocalAlloc block of *count
  // STI_DEVICE_INFORMATIONW items, which the caller frees with LocalFree. E_INVALIDARG for null
  // out arguments.
  STDMETHOD(GetDeviceList)(DWORD type, DWORD flags, DWORD* count, LPVOID* deviceInfo) = 0;
  // One device by its internal name, as one item in a LocalAlloc block.
  // STIERR_INVALID_DEVICE_NAME when there is no such device.
  STDMETHOD(GetDeviceInfo)(LPWSTR deviceName, LPVOID* deviceInfo) = 0;
  // A device object with the device's still-image driver loaded (through COM, by the class id of
  // the device's setup information) and initialized on its port. STIERR_INVALID_DEVICE_NAME;
  // STIERR_UNSUPPORTED when the device has no driver; CLASS_E_NOAGGREGATION for an outer unknown;
  // the COM result when the driver cannot be created; the driver's Initialize result.
  STDMETHOD(CreateDevice)(LPWSTR deviceName, DWORD mode, IStiDevice** device, IUnknown* outer) = 0;
};

inline constexpr HRESULT STIERR_INVALID_DEVICE_NAME = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
inline constexpr HRESULT STIERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT STIERR_OLD_VERSION = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// What the service tells a driver about its device.
struct IStiDeviceControl : IUnknown {
  // The device's port name (as CreateFile takes it) into name (cch characters with the NUL).
  // E_INVALIDARG for no buffer; HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when it does not fit.
  STDMETHOD(GetMyDevicePortName)(LPWSTR name, DWORD cch) = 0;
};

// A still-image driver.
struct IStiUSD : IUnknown {
  STDMETHOD(Initialize)(IStiDeviceControl* control, DWORD stiVersion, HKEY parametersKey) = 0;
  STDMETHOD(GetCapabilities)(STI_USD_CAPS* caps) = 0;
  STDMETHOD(GetStatus)(STI_DEVICE_STATUS* status) = 0;
  STDMETHOD(DeviceReset)() = 0;
  STDMETHOD(Diagnostic)(STI_DIAG* diag) = 0;
  STDMETHOD(Escape)(DWORD code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize, LPDWORD actual) = 0;
  STDMETHOD(GetLastError)(LPDWORD lastError) = 0;
  STDMETHOD(LockDevice)() = 0;
  STDMETHOD(UnLockDevice)() = 0;
  STDMETHOD(RawReadData)(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
  STDMETHOD(RawWriteData)(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
  STDMETHOD(RawReadCommand)(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
  STDMETHOD(RawWriteCommand)(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
  STDMETHOD(SetNotificationHandle)(HANDLE event) = 0;
  STDMETHOD(GetNotificationData)(STINOTIFY* notify) = 0;
  STDMETHOD(GetLastErrorInfo)(STI_ERROR_INFO* info) = 0;
};

// ---- The service module's entry ------------------------------------------------------------

// An IStillImageW of the service (version must be at least STI_VERSION: else STIERR_OLD_VERSION).
// E_INVALIDARG for no out pointer, CLASS_E_NOAGGREGATION for an outer unknown.
using StiCreateInstanceWProc = HRESULT (*)(HINSTANCE hinst, DWORD version, IStillImageW** still, IUnknown* outer);
