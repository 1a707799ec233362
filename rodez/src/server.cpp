// The COM server around COptocamIO: the platform's class factory, the server's counts, registration.
#include <string>

#include "optocamio.h"
#include "services.h"
#include "winplat/com.h"
#include "winplat/module.h"
#include "winplat/registry.h"
#include "winplat/text.h"

namespace rodez {

namespace {

std::string ClassIdText() {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(CLSID_OptocamIO, &wide)) || !wide) return winplat::GuidToString(CLSID_OptocamIO);
  std::string text = winplat::ToUtf8(wide);
  CoTaskMemFree(wide);
  return text;
}

bool SetKeyDefault(const std::string& key, const std::string& value) {
  return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)) ==
         ERROR_SUCCESS;
}

// Deletes a key by deleting its first subkey (recursively) until none is left, then the key.
void DeleteKeyTree(HKEY parent, const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(parent, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
  char sub[256];
  while (RegEnumKeyA(h, 0, sub, sizeof sub) == ERROR_SUCCESS) {
    const std::string name = sub;
    DeleteKeyTree(h, name);
    if (RegEnumKeyA(h, 0, sub, sizeof sub) == ERROR_SUCCESS && name == sub) break;  // it could not be deleted
  }
  RegCloseKey(h);
  RegDeleteKeyA(parent, key.c_str());
}

}  // namespace

}  // namespace rodez

using namespace rodez;

KMV_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetComponentModule(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return winplat::GetClassObject<COptocamIO>(CLSID_OptocamIO, ComponentCounts(), rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
  return ComponentCounts().CanUnloadNow();
}

// A registry that cannot be written (or a module path that does not fit) is reported, so that
// the registration tool does not announce a component that cannot be created.
STDAPI DllRegisterServer() {
  const std::string clsid = ClassIdText();
  const std::string key = "CLSID\\" + clsid;
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(ComponentModule(), path, sizeof path);
  if (n == 0 || n >= sizeof path) return SELFREG_E_CLASS;
  const std::string progId = RODEZ_PROGID, independent = RODEZ_VERSION_INDEPENDENT_PROGID;
  const bool ok = SetKeyDefault(key, RODEZ_CLASS_NAME) && SetKeyDefault(key + "\\InprocServer32", path) &&
                  SetKeyDefault(key + "\\ProgID", progId) &&
                  SetKeyDefault(key + "\\VersionIndependentProgID", independent) &&
                  SetKeyDefault(independent, RODEZ_CLASS_NAME) && SetKeyDefault(independent + "\\CLSID", clsid) &&
                  SetKeyDefault(independent + "\\CurVer", progId) && SetKeyDefault(progId, RODEZ_CLASS_NAME) &&
                  SetKeyDefault(progId + "\\CLSID", clsid);
  return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID\\" + ClassIdText());
  DeleteKeyTree(HKEY_CLASSES_ROOT, RODEZ_VERSION_INDEPENDENT_PROGID);
  DeleteKeyTree(HKEY_CLASSES_ROOT, RODEZ_PROGID);
  return S_OK;
}
