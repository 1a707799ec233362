// HRESULT and Win32 error values (their public numeric values: result codes are mapped from them).
#pragma once

#include "winplat/types.h"

// Gives result codes two forms, signed HRESULTs whose sign tells success from failure and plain
// Win32 numbers kept per thread as the last error, with HRESULT_FROM_WIN32 leading from the second
// to the first. The sign tests need HRESULT to be a signed 32-bit type: in a wider one, 0x80004005
// would stay positive and count as success.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Keeps the 32 bits and changes only their reading: 0x80004005 becomes -2147467259, which FAILED
// recognises.
inline constexpr HRESULT MAKE_HRESULT_VALUE(DWORD v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; a caller that must tell it from S_OK has to compare the value
// itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MAKE_HRESULT_VALUE(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MAKE_HRESULT_VALUE(0x80004002);
inline constexpr HRESULT E_POINTER = MAKE_HRESULT_VALUE(0x80004003);
inline constexpr HRESULT E_ABORT = MAKE_HRESULT_VALUE(0x80004004);
inline constexpr HRESULT E_FAIL = MAKE_HRESULT_VALUE(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MAKE_HRESULT_VALUE(0x8000FFFF);
// This value and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87, so a converted Win32
// error compares equal to them.
inline constexpr HRESULT E_ACCESSDENIED = MAKE_HRESULT_VALUE(0x80070005);
inline constexpr HRESULT E_HANDLE = MAKE_HRESULT_VALUE(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MAKE_HRESULT_VALUE(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MAKE_HRESULT_VALUE(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MAKE_HRESULT_VALUE(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MAKE_HRESULT_VALUE(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MAKE_HRESULT_VALUE(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = MAKE_HRESULT_VALUE(0x80040150);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MAKE_HRESULT_VALUE(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MAKE_HRESULT_VALUE(0x8004018A);
inline constexpr HRESULT CO_E_ERRORINDLL = MAKE_HRESULT_VALUE(0x800401F9);
inline constexpr HRESULT SELFREG_E_CLASS = MAKE_HRESULT_VALUE(0x80040201);

// Win32 error codes (GetLastError, registry results).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
// Converts to 0x80070008, not to E_OUTOFMEMORY, which matches code 14 only; a test for
// E_OUTOFMEMORY misses this one.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

inline constexpr DWORD FACILITY_WIN32 = 7;
// Takes a Win32 code, not a success HRESULT: S_FALSE (1) would come out as the failure 0x80070001.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
  // Zero stays S_OK, and a value with the top bit set is already a failing HRESULT, so converting
  // twice is harmless. Otherwise the low 16 bits are kept under facility 7 and the failure bit: 5
  // gives 0x80070005.
  return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                       : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// The calling thread's last error.
DWORD GetLastError();
// Overwrites the calling thread's value only, so an error has to be read on the thread where the
// call failed, before another call replaces it.
void SetLastError(DWORD error);
