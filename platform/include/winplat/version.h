// Version information of module files (from their compiled VERSIONINFO resource).
#pragma once

#include "winplat/types.h"

// Size of the block GetFileVersionInfoA fills; 0 when the file is not a module or has no version
// information. lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock "\\" gives the VS_FIXEDFILEINFO; "\\StringFileInfo\\<block>\\<key>" a text.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

// The Windows version this platform reports: Windows NT 5.1 (XP), build 2600.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
DWORD GetVersion();
