// The Windows version this platform reports: Windows XP (NT 5.1), build 2600, no service pack.
#include <cstring>

#include "winplat/errors.h"
#include "winplat/version.h"

namespace {
constexpr DWORD kMajor = 5, kMinor = 1, kBuild = 2600;
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = kMajor;
  lpVersionInformation->dwMinorVersion = kMinor;
  lpVersionInformation->dwBuildNumber = kBuild;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}

// Low byte major, next byte minor, high word the build; bit 31 clear on the NT family.
DWORD GetVersion() {
  return kMajor | (kMinor << 8) | (kBuild << 16);
}
