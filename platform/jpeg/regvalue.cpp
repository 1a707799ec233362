// kmvregvalue <store> <key under HKEY_LOCAL_MACHINE> <value name> <text>: sets a REG_SZ value in
// a registry store of the build (the common-files folder the camera programs read). Exit status
// 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winplat/errors.h"
#include "winplat/registry.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kmvregvalue <store> <key> <name> <text>\n");
    return 1;
  }
  if (setenv("KMV_REGISTRY", argv[1], 1) != 0) return 1;
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                               &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(key, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[4]),
                        static_cast<DWORD>(std::strlen(argv[4]) + 1));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) std::fprintf(stderr, "kmvregvalue: error %ld\n", static_cast<long>(rc));
  return rc == ERROR_SUCCESS ? 0 : 1;
}
