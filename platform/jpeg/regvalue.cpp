// kmvregvalue <key under HKEY_LOCAL_MACHINE> <value name> <text>: sets a REG_SZ value (the
// common-files folder the camera programs read) in the store that $KMV_REGISTRY names, else in the
// machine store of the installation this tool belongs to. Exit status 0 on success.
#include <cstdio>
#include <cstring>

#include "winplat/errors.h"
#include "winplat/registry.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kmvregvalue <key> <name> <text>\n");
    return 1;
  }
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                               &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(key, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[3]),
                        static_cast<DWORD>(std::strlen(argv[3]) + 1));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS)
    std::fprintf(stderr, "kmvregvalue: error %ld writing %s\n", static_cast<long>(rc),
                 winplat::RegistryStorePath(HKEY_LOCAL_MACHINE));
  return rc == ERROR_SUCCESS ? 0 : 1;
}
