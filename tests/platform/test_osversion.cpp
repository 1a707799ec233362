// The Windows version the platform reports.
#include <gtest/gtest.h>

#include <cstring>

#include "winplat/errors.h"
#include "winplat/version.h"

namespace {

TEST(OsVersion, WindowsXpBuild2600) {
  OSVERSIONINFOA info{};
  // Filled with 'x' so that the empty text checked below must come from the call; the zeros of
  // info{} would pass without a write.
  std::memset(info.szCSDVersion, 'x', sizeof info.szCSDVersion);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 2600u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_STREQ(info.szCSDVersion, "");
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof info);

  // Packed as one number: major in the low byte, minor in the next, build in the high word, so
  // 5.1.2600 gives 0x0A280105.
  DWORD v = GetVersion();
  EXPECT_EQ(LOBYTE(LOWORD(v)), 5);
  EXPECT_EQ(HIBYTE(LOWORD(v)), 1);
  EXPECT_EQ(HIWORD(v), 2600);
  EXPECT_EQ(v & 0x80000000u, 0u);  // NT family
}

TEST(OsVersion, SizeFieldIsChecked) {
  for (DWORD size :
       {0u, static_cast<DWORD>(sizeof(OSVERSIONINFOA) - 1), static_cast<DWORD>(sizeof(OSVERSIONINFOA) + 8)}) {
    SCOPED_TRACE(size);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Still the zero of info{}: a call refused for its size leaves the version alone.
    EXPECT_EQ(info.dwMajorVersion, 0u);
  }
  SetLastError(0);
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
