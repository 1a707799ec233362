// stisetup: installs a still-image driver's class as a device's setup information does (the
// driver does not register itself): HKCR\CLSID\{class} with the driver's description and
// InprocServer32 naming its module file.
//
//   stisetup /i {class} <module file> [description]
//   stisetup /u {class}
//
// The registry store is the one $KMV_REGISTRY names, else the machine store of the installation.
#include <cstdio>
#include <cstring>
#include <string>

#include "winplat/com.h"
#include "winplat/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: stisetup /i {class} <module file> [description]\n       stisetup /u {class}\n");
  return 2;
}

bool SetDefault(const std::string& key, const std::string& value) {
  return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)) ==
         ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  GUID clsid;
  if (!winplat::GuidFromString(argv[2], &clsid)) {
    std::fprintf(stderr, "stisetup: not a class id: %s\n", argv[2]);
    return 2;
  }
  const std::string key = "CLSID\\" + winplat::GuidToString(clsid);
  if (std::strcmp(argv[1], "/u") == 0 && argc == 3) {
    const LSTATUS rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    if (rc == ERROR_SUCCESS) RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : 1;
  }
  if (std::strcmp(argv[1], "/i") != 0 || argc < 4 || argc > 5) return Usage();
  const std::string description = argc == 5 ? argv[4] : "";
  if (!SetDefault(key, description) || !SetDefault(key + "\\InprocServer32", argv[3])) {
    std::fprintf(stderr, "stisetup: cannot write the registry store %s\n",
                 winplat::RegistryStorePath(HKEY_CLASSES_ROOT));
    return 1;
  }
  return 0;
}
