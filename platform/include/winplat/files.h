// Files and devices: CreateFileA/W, ReadFile, WriteFile, DeviceIoControl.
//
// Names that start with "\\.\" are devices: the device providers registered with
// winplat::AddDeviceProvider are asked for them (the newest first), as a driver's device object
// answers its name on Windows. Any other name is a file of the Linux file system (UTF-8 path).
// Overlapped I/O is not supported (a non-null OVERLAPPED gives ERROR_INVALID_PARAMETER).
#pragma once

#include <memory>
#include <string>

#include "winplat/errors.h"
#include "winplat/handles.h"
#include "winplat/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Win32 errors of devices (beside those of winplat/errors.h).
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Device control codes: device type, function, method and access packed as Windows packs them.
inline constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// INVALID_HANDLE_VALUE with GetLastError on failure: ERROR_FILE_NOT_FOUND (no such file or device),
// ERROR_PATH_NOT_FOUND (no such folder), ERROR_FILE_EXISTS (CREATE_NEW of an existing file),
// ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER (no name, an unknown disposition,
// TRUNCATE_EXISTING without write access), or a device's own refusal. CREATE_ALWAYS and OPEN_ALWAYS of an existing file
// succeed with ERROR_ALREADY_EXISTS. Files never follow a symbolic link in their last component
// when they are created (CREATE_NEW).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// FALSE with GetLastError on failure (ERROR_INVALID_HANDLE for what is not a file or device,
// ERROR_ACCESS_DENIED when the handle was not opened for it, a device's own error).
// lpNumberOfBytesRead/Written may be NULL.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// A device's control. FALSE with ERROR_INVALID_FUNCTION for a file or a control the device does
// not know; *lpBytesReturned (when given) is 0 on failure.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);

namespace winplat {

// One open handle of a device. Each operation returns ERROR_SUCCESS or a Win32 error code; the
// defaults refuse with ERROR_INVALID_FUNCTION. Calls on one handle may come from several threads.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  virtual DWORD Read(void* buffer, DWORD length, DWORD* done);
  virtual DWORD Write(const void* buffer, DWORD length, DWORD* done);
  virtual DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

// The devices of one driver.
class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // name: what follows "\\.\". ERROR_FILE_NOT_FOUND when this provider has no such device (the
  // next provider is asked); any other error ends the search.
  virtual DWORD Open(const std::string& name, DWORD access, std::unique_ptr<DeviceFile>* file) = 0;
};

// A provider is asked from its registration until its removal; it must outlive that time (files
// it opened may outlive it).
void AddDeviceProvider(DeviceProvider* provider);
void RemoveDeviceProvider(DeviceProvider* provider);

}  // namespace winplat
