// Global memory handles.
//
// A handle is the block's own address: GlobalLock returns it and the block may be released with
// free(), which is how a TWAIN application on Linux frees an image it received.
#pragma once

#include "winplat/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// NULL with ERROR_NOT_ENOUGH_MEMORY when the block cannot be allocated (a size of 0 gets a block
// of 0 usable bytes).
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);  // FALSE once the lock count reaches 0, as Windows
HGLOBAL GlobalFree(HGLOBAL hMem); // NULL on success
SIZE_T GlobalSize(HGLOBAL hMem);  // the size asked for; 0 for an unknown handle
HGLOBAL GlobalHandle(LPCVOID pMem);
