// The Still Image service module (STI.dll, here sti.so): StiCreateInstanceW, and the scanner
// drivers' ports of the simulated cameras, which exist while the module is loaded.
#include "service.h"
#include "sim_ports.h"
#include "winplat/module.h"

namespace {
stisim::SimPorts* g_ports = nullptr;
}

KMV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH && !g_ports) {
    g_ports = new stisim::SimPorts;
    winplat::AddDeviceProvider(g_ports);
  } else if (reason == DLL_PROCESS_DETACH && g_ports) {
    winplat::RemoveDeviceProvider(g_ports);
    delete g_ports;  // open ports keep their cameras' USB functions themselves
    g_ports = nullptr;
  }
  return TRUE;
}

KMV_EXPORT HRESULT StiCreateInstanceW(HINSTANCE hinst, DWORD version, IStillImageW** still, IUnknown* outer) {
  if (!still) return E_INVALIDARG;
  *still = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IStillImageW* object = stisvc::NewStillImage();
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->Initialize(hinst, version);
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *still = object;
  return S_OK;
}
