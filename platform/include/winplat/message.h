// System message texts (FormatMessageA) and local memory.
#pragma once

#include <cstdarg>

#include "winplat/types.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }

inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The system's text of a Win32 error code or an HRESULT (an HRESULT of facility Win32 has the
// text of its code), in English whatever the language asked for, without a line end. Only
// FORMAT_MESSAGE_FROM_SYSTEM is served (with or without IGNORE_INSERTS; the texts have no
// inserts); other sources give 0 with ERROR_INVALID_PARAMETER. Returns the length without the
// NUL; 0 with ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER when nSize
// does not hold text and NUL. With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is a char** that
// receives a LocalAlloc block (at least nSize bytes) the caller frees with LocalFree.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_MOVEABLE = 0x0002;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Local memory is global memory here (winplat/globalmem.h): the same blocks, the same checks.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// NULL on success (also for NULL); the handle itself with ERROR_INVALID_HANDLE when unknown.
HLOCAL LocalFree(HLOCAL hMem);
