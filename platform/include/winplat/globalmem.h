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
// The block may move: the result is the new handle (the old one is then invalid); NULL with
// ERROR_NOT_ENOUGH_MEMORY leaves the old block as it was. GMEM_ZEROINIT clears what grows;
// GMEM_MODIFY (0x80) changes only the GMEM_MOVEABLE flag. Unknown handles: ERROR_INVALID_HANDLE.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// Returns the block (its handle); a GMEM_MOVEABLE block counts its locks, a fixed one does not.
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while still locked; FALSE with NO_ERROR when the count reaches 0, FALSE with
// ERROR_NOT_LOCKED (158) when it was not locked; TRUE for a fixed block, as Windows.
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);  // NULL on success; the handle itself with ERROR_INVALID_HANDLE
SIZE_T GlobalSize(HGLOBAL hMem);   // the size asked for; 0 with ERROR_INVALID_HANDLE when unknown
HGLOBAL GlobalHandle(LPCVOID pMem);  // the handle of a block's address (the same value); NULL if unknown
