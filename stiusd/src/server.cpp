// The driver's COM server: the platform's class factory of the aggregatable driver object, and the
// entries. The driver does not register itself: the device's setup information installs its class
// (see platform/sti's stisetup).
#include "camera_usd.h"
#include "winplat/module.h"

namespace stiusd {

namespace {

HMODULE g_module = nullptr;

}  // namespace

}  // namespace stiusd

KMV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // No thread notifications come on this platform, so there are none to switch off.
  if (reason == DLL_PROCESS_ATTACH) stiusd::g_module = module;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return winplat::GetClassObject<stiusd::CCameraUsd>(CLSID_CameraUsd, stiusd::DriverCounts(), rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
  return stiusd::DriverCounts().CanUnloadNow();
}
