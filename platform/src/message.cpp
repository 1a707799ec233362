// System message texts of the Win32 errors and HRESULTs this platform produces, and local memory.
#include "winplat/message.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "winplat/errors.h"
#include "winplat/files.h"
#include "winplat/globalmem.h"

namespace {

// One row of a message table; the text is a string literal, so nobody frees it.
struct SystemText {
  DWORD code;
  const char* text;
};

// Win32 error codes.
constexpr SystemText kWin32Texts[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {ERROR_INVALID_FUNCTION, "The device or file does not offer this function."},
    {ERROR_FILE_NOT_FOUND, "The file or device was not found."},
    {ERROR_PATH_NOT_FOUND, "The folder was not found."},
    {ERROR_ACCESS_DENIED, "Access was denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this command."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {ERROR_OUTOFMEMORY, "There is not enough memory to complete the operation."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not know the command."},
    {ERROR_WRITE_FAULT, "The device could not be written to."},
    {ERROR_READ_FAULT, "The device could not be read from."},
    {ERROR_GEN_FAILURE, "A device attached to the computer is not working."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another program."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists already."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_SEM_TIMEOUT, "The device did not answer in time."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer given is too small."},
    {ERROR_MOD_NOT_FOUND, "The module was not found."},
    {ERROR_PROC_NOT_FOUND, "The entry was not found in the module."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_ALREADY_EXISTS, "An object of that name exists already."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "There is no more data."},
    {ERROR_IO_PENDING, "The operation is still in progress."},
    {ERROR_NOACCESS, "The memory location cannot be accessed."},
    {ERROR_IO_DEVICE, "The device reported an input/output error."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_CANCELLED, "The operation was cancelled."},
    {ERROR_TIMEOUT, "The operation timed out."},
};

// HRESULTs of other facilities.
constexpr SystemText kHresultTexts[] = {
    {static_cast<DWORD>(E_NOTIMPL), "The operation is not implemented."},
    {static_cast<DWORD>(E_NOINTERFACE), "The object does not offer that interface."},
    {static_cast<DWORD>(E_POINTER), "A pointer is not valid."},
    {static_cast<DWORD>(E_ABORT), "The operation was aborted."},
    {static_cast<DWORD>(E_FAIL), "The operation failed."},
    {static_cast<DWORD>(E_UNEXPECTED), "An unexpected failure occurred."},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION), "The class cannot be aggregated."},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "The module does not provide that class."},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "The class is not registered."},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), "The module of the class was not found."},
    {static_cast<DWORD>(CO_E_ERRORINDLL), "The module of the class has no class factory entry."},
};

// Linear search in which the first match wins; nullptr means the code has no text, which lets
// TextOf go on to the next table.
const char* Lookup(const SystemText* table, size_t count, DWORD code) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].code == code) return table[i].text;
  return nullptr;
}

// The HRESULT table is asked with the full value first, before any bits are dropped. Then
// 0x80070005 is cut to 5, which is ERROR_ACCESS_DENIED, and gives "Access was denied."; a plain 5
// reaches the same row directly.
const char* TextOf(DWORD id) {
  if (const char* t = Lookup(kHresultTexts, std::size(kHresultTexts), id)) return t;
  // An HRESULT of facility Win32 speaks of its Win32 code.
  if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFFu;
  return Lookup(kWin32Texts, std::size(kWin32Texts), id);
}

}  // namespace

// Serves system texts only: the source, language and argument parameters are ignored, and nothing
// is inserted into the text. Returns the length without the terminator, or 0 with the last error
// set.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize, va_list*) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really the address of a pointer that receives
  // the block, so it must not be null in either mode.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = TextOf(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const size_t length = std::strlen(text);
  char* out = lpBuffer;
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // When allocating, nSize is a minimum and not a limit: an 18-character text takes 19 bytes
    // with nSize 0, and 64 bytes with nSize 64.
    const size_t bytes = std::max<size_t>(length + 1, nSize);
    out = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    // GlobalAlloc, reached through LocalAlloc, has already set the last error. The caller's
    // pointer is left untouched.
    if (!out) return 0;
    *reinterpret_cast<char**>(lpBuffer) = out;
  } else if (length + 1 > nSize) {
    // The text is not cut to fit: 18 characters need nSize of at least 19, and with less the
    // buffer stays unwritten.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The extra byte copies the terminator.
  std::memcpy(out, text, length + 1);
  return static_cast<DWORD>(length);
}

// Local memory is global memory here, so its blocks sit in the same side table. The two flags kept
// by the mask are passed on as they are, which relies on the LMEM and GMEM constants having equal
// values, as in the Win32 headers; other flags are dropped.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return GlobalAlloc(uFlags & (LMEM_MOVEABLE | LMEM_ZEROINIT), uBytes);
}

// Returns nullptr on success and the handle itself on failure, as when GlobalFree does not know
// it. This also releases the buffers that FormatMessageA allocates, which belong to the caller.
HLOCAL LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  return GlobalFree(hMem);
}
