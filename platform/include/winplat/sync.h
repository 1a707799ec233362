// Event objects and waits on them (handles of winplat/handles.h).
#pragma once

#include "winplat/handles.h"
#include "winplat/types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// An unnamed event: manual reset stays signalled until ResetEvent, auto reset lets one wait
// through and clears itself. Named events are not supported: NULL with ERROR_NOT_SUPPORTED.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
// FALSE with ERROR_INVALID_HANDLE when the handle is not an event.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT after dwMilliseconds of the current clock
// (winplat/clock.h: a fake clock makes a timed wait cost nothing), WAIT_FAILED with
// ERROR_INVALID_HANDLE when the handle is not an event. INFINITE waits without a time-out.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
