// Modules: loading shared libraries by their Windows-style names.
//
// "X.dll" is found as "X.so" (other extensions are kept), in the program folder or at the folder
// the name gives; file names are compared without regard to case. Entries are looked up by name
// or by ordinal (a module lists its ordinals in a table it exports, see KMV_EXPORT_ORDINALS).
// A module that exports DllMain gets DLL_PROCESS_ATTACH on its first load and DLL_PROCESS_DETACH
// when its last reference is freed.
#pragma once

#include <string>

#include "winplat/types.h"

using FARPROC = void (*)();

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Returned by LoadLibraryA when the module's DllMain refuses DLL_PROCESS_ATTACH.
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// Returns NULL and sets GetLastError (ERROR_MOD_NOT_FOUND) when the module is not found or
// cannot be loaded, ERROR_DLL_INIT_FAILED when its DllMain returns FALSE on attach. A bare name
// is looked up in the program folder, then in the folders of $KMV_MODULE_PATH (':'-separated),
// each first in its sub-folder of the user's language (ResourceLanguage);
// a name without extension gets ".so" (as Windows appends ".dll").
// Loading the same file again returns the same handle with one more reference.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }
// FALSE with ERROR_INVALID_HANDLE for an unknown handle. The program's handle and modules that
// were not loaded with LoadLibraryA are never unloaded.
BOOL FreeLibrary(HMODULE hModule);

// lpProcName is a name, or an ordinal made with MAKEINTRESOURCE. NULL and ERROR_PROC_NOT_FOUND
// when the module has no such entry.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// NULL: the program itself. A name: an already loaded module (no new reference); NULL with
// ERROR_MOD_NOT_FOUND when it is not loaded.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// Full path of the module's file (NULL: the program). Returns its length; when it does not fit,
// the path is cut to nSize-1 characters, the result is nSize and the error
// ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown handle.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

namespace winplat {

// The module that contains the given address (code or data of a loaded module), or NULL. A
// module that was not loaded with LoadLibraryA (e.g. one linked to the program) gets a handle
// that lives as long as the process.
HMODULE ModuleFromAddress(const void* address);

// The native path a Windows-style module name resolves to, "" when not found.
std::string ResolveModulePath(const char* name);

// The language of the user's resource libraries: the first two letters of the first of LC_ALL,
// LC_MESSAGES and LANG that is set ("ja_JP.UTF-8" -> "ja"), in lower case; "" for "C", "POSIX" or
// none. A bare module name is looked up in <folder>/<language>/ before <folder>, so that a
// resource library of another language only sits in its language's folder.
std::string ResourceLanguage();

}  // namespace winplat

// Ordinal table of a module: exported with C linkage under this symbol name.
struct KmvOrdinalEntry {
  WORD ordinal;
  const char* name;
};
#define KMV_ORDINAL_TABLE_SYMBOL "kmv_ordinal_table"
// Use once in a module: KMV_EXPORT_ORDINALS({10, "ipRxt_ResetToIdentity"}, {11, ...});
#define KMV_EXPORT_ORDINALS(...)                                                            \
  extern "C" __attribute__((visibility("default"))) const KmvOrdinalEntry kmv_ordinal_table[] = { \
      __VA_ARGS__, {0, nullptr}}

// Exported entries of modules have C linkage and default visibility.
#define KMV_EXPORT extern "C" __attribute__((visibility("default")))

// The optional entry a module exports to learn its handle.
using DllMainProc = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);
