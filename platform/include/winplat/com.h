// COM: GUIDs, IUnknown, class factories and in-process activation through the registry.
#pragma once

#include <concepts>
#include <cstring>
#include <string>

#include "winplat/boundary.h"
#include "winplat/errors.h"
#include "winplat/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT

// Interfaces are classes of pure virtual functions, no destructor: the slot order is the order of
// declaration, starting with IUnknown's three.
struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  STDMETHOD(LockServer)(BOOL fLock) = 0;
};

extern const IID IID_IUnknown;       // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory;  // {00000001-0000-0000-C000-000000000046}
extern const GUID GUID_NULL;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = 0x17;

// Counted for the process: S_OK for the first call, S_FALSE for the others.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// The last CoUninitialize frees the modules whose DllCanUnloadNow answers S_OK.
void CoUninitialize();

// Creates an object of an in-process server: the module named by the default value of
// HKCR\CLSID\{clsid}\InprocServer32 is loaded, its DllGetClassObject gives the class factory,
// the factory creates the object and is released.
// REGDB_E_CLASSNOTREG: class not registered; CO_E_DLLNOTFOUND: module not loadable;
// CO_E_ERRORINDLL: no DllGetClassObject; E_INVALIDARG: ppv NULL; otherwise the factory's result.
// Only CLSCTX_INPROC_SERVER is served: a context without it gives REGDB_E_CLASSNOTREG.
// A server module stays loaded until CoFreeUnusedLibraries or the last CoUninitialize finds that
// its DllCanUnloadNow answers S_OK.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Asks every module loaded for COM whether it can be unloaded and frees those that can.
void CoFreeUnusedLibraries();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; free with CoTaskMemFree.
// E_INVALIDARG for a NULL lplpsz, E_OUTOFMEMORY.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Writes the braced text into lpsz (cchMax >= 39); returns the characters written with the NUL,
// 0 when the buffer is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Parses the braced text (hex digits in either case). CO_E_CLASSSTRING (and GUID_NULL) when
// malformed; a NULL text gives GUID_NULL and S_OK.
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// Interlocked counts (sequentially consistent).
LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);

// Server entry points a module exports.
using DllGetClassObjectProc = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using DllCanUnloadNowProc = HRESULT (*)();
using DllRegisterServerProc = HRESULT (*)();

// ---- In-process servers ---------------------------------------------------------------------
// One pattern for every component: objects derive from ComObject (or count themselves in the
// server's counts when they are aggregatable), the module's DllGetClassObject is
// winplat::GetClassObject<T> and its DllCanUnloadNow answers from the same counts.
namespace winplat {

// The object and lock counts of one server module; each module keeps its own. Objects count
// themselves while they live (ServerObject), LockServer counts the locks.
struct ServerCounts {
  LONG objects = 0;
  LONG locks = 0;
  // DllCanUnloadNow's answer: S_OK when no object lives and no lock is held, else S_FALSE.
  HRESULT CanUnloadNow() const { return objects == 0 && locks == 0 ? S_OK : S_FALSE; }
};

// Counts an object in its server's counts from its construction to its destruction.
class ServerObject {
 public:
  explicit ServerObject(ServerCounts& counts) : counts_(counts) { InterlockedIncrement(&counts_.objects); }
  ~ServerObject() { InterlockedDecrement(&counts_.objects); }
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

 private:
  ServerCounts& counts_;
};

// The reference count and QueryInterface of an object with one interface besides IUnknown. The
// object starts with one reference and is deleted at its last Release.
template <class Interface, const IID& kIid>
class ComObject : public Interface {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid)) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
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

 protected:
  ComObject() = default;
  // The first slot after the interface's own.
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  LONG refs_ = 1;
};

// A class whose objects can be aggregated: made as T(outer), with its own identity (the
// non-delegating IUnknown) from NonDelegating().
template <class T>
concept AggregatableClass = requires(T& object, IUnknown* outer) {
  { object.NonDelegating() } -> std::convertible_to<IUnknown*>;
  new T(outer);
};

// The class factory of a server's class T. T is made as T() and refuses an outer object
// (CLASS_E_NOAGGREGATION), or, when it is aggregatable, as T(outer), and an aggregating caller
// must then ask for IID_IUnknown. The new object is queried for the caller's interface through
// its identity and released: a failed query destroys it. E_OUTOFMEMORY when the object cannot be
// made (E_UNEXPECTED for any other exception). LockServer counts in the server's locks.
template <class T>
class ClassFactory final : public ComObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit ClassFactory(ServerCounts& counts) : counts_(counts) {}

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return Guarded(
        [&] {
          IUnknown* identity = nullptr;
          if constexpr (AggregatableClass<T>) {
            if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
            identity = (new T(outer))->NonDelegating();
          } else {
            if (outer) return CLASS_E_NOAGGREGATION;
            identity = static_cast<IUnknown*>(new T());
          }
          const HRESULT hr = identity->QueryInterface(riid, ppv);
          identity->Release();
          return hr;
        },
        ComFailure);
  }
  STDMETHOD(LockServer)(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&counts_.locks);
    else
      InterlockedDecrement(&counts_.locks);
    return S_OK;
  }

 private:
  ServerCounts& counts_;
};

// DllGetClassObject of a server of the one class serverClass, whose objects are T: a new
// ClassFactory<T> queried for riid and released. E_POINTER for a null ppv,
// CLASS_E_CLASSNOTAVAILABLE for another class (*ppv null), E_OUTOFMEMORY.
template <class T>
HRESULT GetClassObject(REFCLSID serverClass, ServerCounts& counts, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, serverClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return Guarded(
      [&] {
        auto* factory = new ClassFactory<T>(counts);
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
      },
      ComFailure);
}

// 8-bit text of a GUID in the StringFromCLSID form.
std::string GuidToString(REFGUID guid);
// Parses "{...}" (braces optional); false when malformed.
bool GuidFromString(const char* text, GUID* out);
}  // namespace winplat
