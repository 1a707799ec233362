// regsvr [/u] [/s] <module>: calls the module's DllRegisterServer (or with /u its
// DllUnregisterServer). /s: silent. Exit status 0 on S_OK.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kmv/ascii_case.h"
#include "winplat/com.h"
#include "winplat/module.h"
#include "winplat/text.h"

namespace {

// Each stage has its own status, so a calling script can tell a module that did not load from one
// whose entry failed.
enum ExitCode {
  kOk = 0,
  kBadArguments = 1,
  kLoadFailed = 3,
  kNoEntry = 4,
  kEntryFailed = 5,
};

// Set while main reads the arguments, so a /s before a wrong argument also silences the usage
// text.
bool silent = false;

__attribute__((format(printf, 2, 3))) void Report(FILE* to, const char* format, ...) {
  if (silent) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(to, format, args);
  va_end(args);
  std::fputc('\n', to);
}

int Usage() {
  Report(stderr, "usage: regsvr [/u] [/s] <module>");
  return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  winplat::TakeUserLocale();  // a host of modules, as the programs are
  bool unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The length test separates switches from absolute paths: "/u" has two characters and is a
    // switch, "/opt/x.so" is longer and names the module.
    if ((arg[0] == '/' || arg[0] == '-') && std::strlen(arg) == 2) {
      if (kmv::EqualsNoCaseAscii(arg + 1, "u"))
        unregister = true;
      else if (kmv::EqualsNoCaseAscii(arg + 1, "s"))
        silent = true;
      else
        return Usage();
    } else if (!module) {
      module = arg;
    } else {
      return Usage();
    }
  }
  if (!module) return Usage();

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  CoInitialize(nullptr);
  int status = kOk;
  HMODULE handle = LoadLibraryA(module);
  if (!handle) {
    // The error code is read as an argument, before the printing in Report could change it.
    Report(stderr, "regsvr: cannot load the module %s (error %u)", module, GetLastError());
    status = kLoadFailed;
  } else if (auto proc = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(handle, entry)); !proc) {
    Report(stderr, "regsvr: %s has no entry %s", module, entry);
    // Success codes other than S_OK, such as S_FALSE, count as failures too.
    status = kNoEntry;
  } else if (HRESULT hr = proc(); hr != S_OK) {
    Report(stderr, "regsvr: %s in %s failed (0x%08X)", entry, module, static_cast<DWORD>(hr));
    status = kEntryFailed;
  } else {
    Report(stdout, "regsvr: %s in %s succeeded", entry, module);
  }
  // The outcomes above meet here, so the module is released after its entry has returned and
  // before COM is closed.
  if (handle) FreeLibrary(handle);
  CoUninitialize();
  return status;
}
