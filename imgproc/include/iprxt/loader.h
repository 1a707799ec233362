// Caller side of ipRxt: loads the module and resolves its entries by ordinal, the way the camera
// application and the data source import them.
#pragma once

#include "iprxt/iprxt.h"
#include "winplat/errors.h"
#include "winplat/module.h"

struct ipRxtModule {
  HMODULE module = nullptr;
  ipRxtResetToIdentityProc ResetToIdentity = nullptr;
  ipRxtSetParamProc SetParam = nullptr;
  ipRxtInitializeProc Initialize = nullptr;
  ipRxtGetImageDataProc GetImageData = nullptr;
  ipRxtDoneProc Done = nullptr;
  ipRxtGetVersionProc GetVersion = nullptr;
};

// Frees the module (when loaded) and clears every entry.
inline void ipRxtUnload(ipRxtModule* m) {
  if (m->module != nullptr) {
    FreeLibrary(m->module);
  }
  *m = ipRxtModule{};
}

// Loads the module by its Windows-style name ("ipRxt.dll" is ipRxt.so in the program folder) and
// resolves ordinals 10-15. 0; the loader's error (ERROR_MOD_NOT_FOUND, ERROR_DLL_INIT_FAILED) when
// the module cannot be loaded; ERROR_PROC_NOT_FOUND when an entry is missing (the module is freed
// again). A module loaded before is freed first.
inline DWORD ipRxtLoad(ipRxtModule* m, LPCSTR name = "ipRxt.dll") {
  ipRxtUnload(m);
  m->module = LoadLibraryA(name);
  if (m->module == nullptr) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_MOD_NOT_FOUND;
  }
  auto entry = [m](uint16_t ordinal) { return GetProcAddress(m->module, MAKEINTRESOURCE(ordinal)); };
  m->ResetToIdentity = reinterpret_cast<ipRxtResetToIdentityProc>(entry(IPRXT_ORD_RESET_TO_IDENTITY));
  m->SetParam = reinterpret_cast<ipRxtSetParamProc>(entry(IPRXT_ORD_SET_PARAM));
  m->Initialize = reinterpret_cast<ipRxtInitializeProc>(entry(IPRXT_ORD_INITIALIZE));
  m->GetImageData = reinterpret_cast<ipRxtGetImageDataProc>(entry(IPRXT_ORD_GET_IMAGE_DATA));
  m->Done = reinterpret_cast<ipRxtDoneProc>(entry(IPRXT_ORD_DONE));
  m->GetVersion = reinterpret_cast<ipRxtGetVersionProc>(entry(IPRXT_ORD_GET_VERSION));
  if (m->ResetToIdentity == nullptr || m->SetParam == nullptr || m->Initialize == nullptr ||
      m->GetImageData == nullptr || m->Done == nullptr || m->GetVersion == nullptr) {
    ipRxtUnload(m);
    return ERROR_PROC_NOT_FOUND;
  }
  return 0;
}
