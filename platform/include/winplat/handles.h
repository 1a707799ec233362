// Kernel object handles: files, devices and events share one table of handles.
//
// Handle values are small positive integers (as Windows handles are), so that code which keeps a
// handle in a 32-bit field gets it back unchanged. INVALID_HANDLE_VALUE (-1) and NULL are never
// handles.
#pragma once

#include "winplat/types.h"

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Closes any handle of the table. FALSE with ERROR_INVALID_HANDLE for a value that is not an open
// handle (NULL, INVALID_HANDLE_VALUE, a handle closed already). An operation running on the
// object in another thread finishes first; the object goes with its last user.
BOOL CloseHandle(HANDLE hObject);
