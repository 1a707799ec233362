// The driver's COM server: class factory and entries. The driver does not register itself: the
// device's setup information installs its class (see platform/sti's stisetup).
#include <new>

#include "camera_usd.h"
#include "winplat/module.h"

namespace stiusd {

namespace {

HMODULE g_module = nullptr;

class CCameraUsdFactory final : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHOD_(ULONG, Release)() override {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating caller must ask for the object's own identity.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CCameraUsd(outer);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* identity = object->NonDelegating();
    const HRESULT hr = identity->QueryInterface(riid, ppv);
    identity->Release();  // a failed query destroys the object
    return hr;
  }
  STDMETHOD(LockServer)(BOOL lock) override {
    if (lock)
      InterlockedIncrement(LockCount());
    else
      InterlockedDecrement(LockCount());
    return S_OK;
  }

 private:
  LONG refs_ = 1;
};

}  // namespace

}  // namespace stiusd

KMV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // No thread notifications come on this platform, so there are none to switch off.
  if (reason == DLL_PROCESS_ATTACH) stiusd::g_module = module;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_CameraUsd)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) stiusd::CCameraUsdFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

STDAPI DllCanUnloadNow() {
  return *stiusd::ObjectCount() == 0 && *stiusd::LockCount() == 0 ? S_OK : S_FALSE;
}
