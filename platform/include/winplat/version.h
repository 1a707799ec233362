// Version information of module files (from their compiled VERSIONINFO resource).
#pragma once

#include "winplat/types.h"

// Size of the block GetFileVersionInfoA fills; 0 when the file is not a module or has no version
// information. lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock "\\" gives the VS_FIXEDFILEINFO; "\\StringFileInfo\\<block>\\<key>" a text.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

// The Windows version this platform reports: Windows NT 5.1 (XP), build 2600, platform
// VER_PLATFORM_WIN32_NT, no service pack. FALSE with ERROR_INSUFFICIENT_BUFFER when
// dwOSVersionInfoSize is not sizeof(OSVERSIONINFOA), ERROR_INVALID_PARAMETER for NULL.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// 0x0A280105: major 5 in the low byte, minor 1 in the next, build 2600 in the high word.
DWORD GetVersion();
