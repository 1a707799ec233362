// COM: GUID texts and in-process activation through the registry's InprocServer32 entries.
#include "winplat/com.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "winplat/module.h"
#include "winplat/registry.h"
#include "winplat/text.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// 32 hex digits, 4 dashes and 2 braces.
constexpr int kGuidTextLength = 38;  // braces included, NUL excluded

// The mutex guards both fields. It is not recursive, so no function may call another that locks it
// while holding it.
struct ComState {
  std::mutex mutex;
  int initCount = 0;
  // Modules loaded for COM; each holds one LoadLibraryA reference.
  std::vector<HMODULE> servers;
};

ComState& TheComState() {
  static ComState* state = new ComState;  // outlives static destructors that release objects
  return *state;
}

// Keeps one reference per server module: a module already known gives back the new one.
void KeepServer(HMODULE module) {
  ComState& s = TheComState();
  std::unique_lock lock(s.mutex);
  for (HMODULE known : s.servers)
    if (known == module) {
      // The list already holds a reference, so the extra one is dropped, outside the lock because
      // unloading can run module code.
      lock.unlock();
      FreeLibrary(module);
      return;
    }
  s.servers.push_back(module);
}

// Takes the modules whose DllCanUnloadNow answers S_OK off the list. The modules are asked and
// freed (by the caller) outside the lock, since their code may use COM and module loading.
std::vector<HMODULE> TakeUnusedServers() {
  ComState& s = TheComState();
  std::vector<HMODULE> candidates;
  {
    std::lock_guard lock(s.mutex);
    // A copy, so that the modules can be asked without the lock while other threads change the
    // list.
    candidates = s.servers;
  }
  std::vector<HMODULE> unused;
  for (HMODULE module : candidates) {
    // A module that does not export DllCanUnloadNow is not collected and stays loaded.
    auto canUnload = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
    if (canUnload && canUnload() == S_OK) unused.push_back(module);
  }
  std::lock_guard lock(s.mutex);
  std::vector<HMODULE> taken;
  for (HMODULE module : unused) {
    // Looks again under the lock, since the list may have changed during the questions. Whoever
    // erases an entry takes over its reference, so two threads cannot both free it.
    auto it = std::find(s.servers.begin(), s.servers.end(), module);
    if (it == s.servers.end()) continue;  // another thread took it meanwhile
    s.servers.erase(it);
    taken.push_back(module);
  }
  return taken;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on anything else.
bool ReadHex(const char* text, size_t pos, int digits, uint32_t* out) {
  // Eight digits fill the 32 bits exactly; callers ask for no more. The text needs no length check
  // here, because a terminating NUL is not a hex digit and ends the read with false.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

namespace winplat {

std::string GuidToString(REFGUID guid) {
  char buf[kGuidTextLength + 1];
  // The first three fields print as numbers and Data4 as bytes in memory order, with a dash after
  // its second byte. The letters are upper case, and CoGetClassObject builds its registry key from
  // this form.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return buf;
}

// Takes the text with both braces or with none, in either letter case. *out is written only after
// every field has been read, so a failure leaves it as it was.
bool GuidFromString(const char* text, GUID* out) {
  if (!text || !out) return false;
  std::string s(text);
  if (!s.empty() && s.front() == '{') {
    if (s.size() != kGuidTextLength || s.back() != '}') return false;
    s = s.substr(1, s.size() - 2);
  }
  // The length is checked first, so the fixed positions below lie inside the string. Without
  // braces the groups are 8-4-4-4-12, which puts dashes at 8, 13, 18 and 23.
  if (s.size() != kGuidTextLength - 2 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  uint32_t d1, d2, d3, b;
  GUID g;
  if (!ReadHex(s.c_str(), 0, 8, &d1) || !ReadHex(s.c_str(), 9, 4, &d2) || !ReadHex(s.c_str(), 14, 4, &d3)) return false;
  g.Data1 = d1;
  g.Data2 = static_cast<WORD>(d2);
  g.Data3 = static_cast<WORD>(d3);
  // Where each byte of Data4 starts; the step from 21 to 24 skips the dash at 23.
  static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s.c_str(), kBytePos[i], 2, &b)) return false;
    g.Data4[i] = static_cast<BYTE>(b);
  }
  *out = g;
  return true;
}

}  // namespace winplat

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, 0);
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
  ComState& s = TheComState();
  std::lock_guard lock(s.mutex);
  // S_FALSE is a success code too: the call counts and needs its own CoUninitialize.
  return s.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  {
    ComState& s = TheComState();
    std::lock_guard lock(s.mutex);
    // A surplus call does nothing, and so does one that leaves the count above zero. The block
    // ends before CoFreeUnusedLibraries, which locks the same mutex.
    if (s.initCount == 0 || --s.initCount > 0) return;
  }
  CoFreeUnusedLibraries();
}

void CoFreeUnusedLibraries() {
  for (HMODULE module : TakeUnusedServers()) FreeLibrary(module);
}

// Finds the server's path in the registry, loads the module and asks its DllGetClassObject for the
// object. *ppv is cleared first, so the early failures leave it null.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string key = "CLSID\\" + winplat::GuidToString(rclsid) + "\\InprocServer32";
  HKEY hkey = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  char path[4096];
  // One byte is held back for the NUL written below, since registry data need not end with one.
  // The query replaces size with the number of bytes stored, at most 4095, so path[size] stays
  // inside the buffer.
  DWORD type = 0, size = sizeof path - 1;
  LSTATUS rc = RegQueryValueExA(hkey, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return REGDB_E_CLASSNOTREG;
  path[size] = '\0';
  if (path[0] == '\0') return REGDB_E_CLASSNOTREG;

  HMODULE module = LoadLibraryA(path);
  if (!module) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // The reference from LoadLibraryA passes to the list here, so it is not freed below even when
  // the server refuses the class.
  KeepServer(module);  // until CoFreeUnusedLibraries finds it unused
  return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success without handing over a factory.
  if (!factory) return E_NOINTERFACE;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The factory is needed for one call only; the new object has its own reference, which goes to
  // the caller.
  factory->Release();
  return hr;
}

// The caller owns the text and frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, kGuidTextLength + 1);
  return S_OK;
}

// Returns the characters written including the NUL, 39, or 0 when the buffer is too small; nothing
// is cut short.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < kGuidTextLength + 1) return 0;
  std::string text = winplat::GuidToString(rguid);
  // The loop runs to index 38 inclusive, which copies the string's terminating NUL.
  for (int i = 0; i <= kGuidTextLength; ++i) lpsz[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
  return kGuidTextLength + 1;
}

// Null text means GUID_NULL and succeeds. Unlike GuidFromString, this demands the braces, and a
// failure sets *pclsid to GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  std::string text = winplat::ToUtf8(lpsz);
  if (text.size() != kGuidTextLength || text.front() != '{' || !winplat::GuidFromString(text.c_str(), pclsid)) {
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // malloc(0) may return null, which a caller would take for lack of memory.
  return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

// Returns the new value, so a reference count going from 1 to 0 is seen as 0 by exactly one
// thread.
LONG InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
