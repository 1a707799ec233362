// The registry: keys and values kept in store files.
//
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE are read from the installation's machine store,
// machine.reg in winplat::MachineStoreFolder() (the build folder's registry/, an installation's
// <prefix>/etc/kmv, /etc/kmv for the prefix /usr), which the registration of the build and of the
// install writes;
// HKEY_CURRENT_USER from the user's store, $XDG_CONFIG_HOME/kmv/registry.reg (~/.config/...).
// $KMV_REGISTRY names one store that holds all three roots instead, for a test or a run.
// Every call reads the store afresh; changes take a lock and replace the file atomically.
// Key names are compared without regard to case and may use '\' as separator.
// Results are Win32 error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or value),
// ERROR_MORE_DATA (buffer too small), ERROR_NO_MORE_ITEMS, ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER (also a key name over 255 characters), ERROR_ACCESS_DENIED (store not
// writable, or the handle lacks the KEY_* right the call needs), ERROR_BAD_PATHNAME (a subkey path
// that starts with '\' or holds an empty name), ERROR_KEY_DELETED (the handle's key is gone),
// ERROR_BADDB (the store has lines that cannot be read: it is read as far as it can be, but never
// rewritten). HKEY handles are allocated objects naming a key; close them with RegCloseKey.
#pragma once

#include "winplat/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

using LSTATUS = LONG;

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCloseKey(HKEY hKey);

// lpValueName NULL or "" is the key's default value. The data is stored byte for byte, so a REG_SZ
// value's size counts the terminating NUL that the caller stored with it. lpData NULL with
// lpcbData gives the size; a short buffer gives ERROR_MORE_DATA with the size needed in *lpcbData.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// Default value of a subkey (REG_SZ); a key without one reads as "". ERROR_INVALID_DATA when the
// default value is not a string.
LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData);
LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// Subkeys in order of their names (case-insensitive).
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                      LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as Windows).
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Deletes a key with all its subkeys and values (lpSubKey NULL: the key's own contents).
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

namespace winplat {
// Path of the registry store that holds the root's keys now (it follows $KMV_REGISTRY): the
// user's store for HKEY_CURRENT_USER, the machine store for the other roots. The text stays valid
// until the thread's next call.
const char* RegistryStorePath(HKEY root = HKEY_CURRENT_USER);
}  // namespace winplat
