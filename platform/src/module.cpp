// Modules: Windows-style names mapped onto shared libraries, with reference counts and DllMain.
#include "winplat/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmv/ascii_case.h"
#include "module_internal.h"
#include "winplat/errors.h"
#include "winplat/paths.h"

namespace {

// The address of this record is the HMODULE given out, so a record must not move or be copied
// elsewhere while its handle is in use.
struct Module {
  void* native = nullptr;             // our one dlopen reference
  const link_map* linkMap = nullptr;  // identity of the loaded file
  std::string path;
  int refs = 0;           // LoadLibraryA references
  bool attached = false;  // DllMain has seen DLL_PROCESS_ATTACH
  // Found through ModuleFromAddress/GetModuleHandleA without LoadLibraryA: kept for the life of
  // the process, since the module may have stored its handle.
  bool adopted = false;
};

struct State {
  // Recursive: DllMain and module constructors may load or free other modules.
  std::recursive_mutex mutex;
  // Held by pointer, so that growth of the vector leaves the records, and with them the handles,
  // where they are.
  std::vector<std::unique_ptr<Module>> modules;
  // Kept out of the list: FindHandle does not find it, and code that accepts the program's handle
  // has to test for it separately.
  Module program;
};

State& TheState() {
  // Never destroyed: modules may be freed from destructors that run at exit.
  static State* state = [] {
    auto* s = new State;
    // A null name opens the main program itself, whose link map lets ModuleFromAddress recognise
    // addresses inside it.
    s->program.native = dlopen(nullptr, RTLD_NOW);
    link_map* lm = nullptr;
    if (s->program.native && dlinfo(s->program.native, RTLD_DI_LINKMAP, &lm) == 0) s->program.linkMap = lm;
    return s;
  }();
  return *state;
}

HMODULE HandleOf(Module* m) {
  return reinterpret_cast<HMODULE>(m);
}

// Compares addresses without dereferencing h, so a value that matches no record gives nullptr
// instead of a bad read.
Module* FindHandle(State& s, HMODULE h) {
  for (auto& m : s.modules)
    if (HandleOf(m.get()) == h) return m.get();
  return nullptr;
}

// The loader keeps one link map per loaded object, so this finds the record even when the file was
// reached by another path.
Module* FindLinkMap(State& s, const link_map* lm) {
  for (auto& m : s.modules)
    if (m->linkMap == lm) return m.get();
  return nullptr;
}

const link_map* LinkMapOf(void* native) {
  link_map* lm = nullptr;
  if (dlinfo(native, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
  return lm;
}

// A symbol the module defines itself (dlsym also searches the module's dependencies, which a
// Windows module's export table never includes).
void* OwnSymbol(const Module& m, const char* name) {
  if (!m.native || !name) return nullptr;
  void* sym = dlsym(m.native, name);
  if (!sym) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  // dladdr1 reports which object the address lies in; a symbol that dlsym found in a dependency
  // has another link map and is rejected.
  if (!dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != m.linkMap) return nullptr;
  return sym;
}

std::string ProgramPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// "X.dll" is built as "X.so"; a name without extension gets one, as Windows appends ".dll".
std::string NativeFileName(std::string file) {
  // "Foo" and "Foo.dll" both give "Foo.so", "Foo." gives "Foo", and "Foo.ocx" stays as it is.
  auto dot = file.rfind('.');
  if (dot == std::string::npos) return file + ".so";
  if (dot + 1 == file.size()) return file.substr(0, dot);  // "X." means: no extension
  if (kmv::EqualsNoCaseAscii(std::string_view(file).substr(dot), ".dll")) return file.substr(0, dot) + ".so";
  return file;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of that name in the folder, compared without regard to case; "" when none.
std::string FindInFolder(const std::string& folder, const std::string& file) {
  if (folder.empty() || file.empty()) return {};
  std::string exact = folder + "/" + file;
  // An exact spelling wins over other spellings and spares reading the folder.
  if (IsRegularFile(exact)) return exact;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::vector<std::string> matches;
  while (dirent* e = readdir(dir))
    if (kmv::EqualsNoCaseAscii(e->d_name, file) && IsRegularFile(folder + "/" + e->d_name))
      matches.push_back(folder + "/" + e->d_name);
  closedir(dir);
  if (matches.empty()) return {};
  // Several spellings of one name: take a stable choice.
  return *std::min_element(matches.begin(), matches.end());
}

// Works on the text alone: "/opt/app/../lib/x.so" becomes "/opt/lib/x.so" without following
// symbolic links. When the current folder cannot be read, a relative path stays relative.
std::string Normalized(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) p = cwd / p;
  }
  return p.lexically_normal().string();
}

HMODULE ProgramHandle(State& s) {
  return HandleOf(&s.program);
}

// Keeps a handle to a module that is loaded but did not come through LoadLibraryA.
Module* Adopt(State& s, const char* nativePath) {
  // RTLD_NOLOAD succeeds only for an object that is already loaded, but still adds a reference to
  // it.
  void* native = dlopen(nativePath, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!native) return nullptr;
  const link_map* lm = LinkMapOf(native);
  if (Module* known = FindLinkMap(s, lm)) {
    // The known record has its own reference, so the one just taken is given back.
    dlclose(native);
    return known;
  }
  auto m = std::make_unique<Module>();
  m->native = native;
  m->linkMap = lm;
  m->path = Normalized(lm && lm->l_name && *lm->l_name ? lm->l_name : nativePath);
  m->adopted = true;
  s.modules.push_back(std::move(m));
  return s.modules.back().get();
}

// The search for the record runs after dlclose, because destructors run by it may change the list.
// The erase destroys the record, so m must not be used after this call.
void Unload(State& s, Module* m) {
  if (m->adopted) return;
  dlclose(m->native);
  s.modules.erase(std::find_if(s.modules.begin(), s.modules.end(), [m](auto& p) { return p.get() == m; }));
}

// DLL_PROCESS_ATTACH on the first reference; false when DllMain refused it (the module has then
// seen DLL_PROCESS_DETACH too).
bool Attach(Module* m) {
  auto dllMain = reinterpret_cast<DllMainProc>(OwnSymbol(*m, "DllMain"));
  if (!dllMain) return true;
  // Set before the call, so that a Detach reached from inside DllMain sees the module as attached.
  m->attached = true;
  if (dllMain(HandleOf(m), DLL_PROCESS_ATTACH, nullptr)) return true;
  m->attached = false;
  dllMain(HandleOf(m), DLL_PROCESS_DETACH, nullptr);
  return false;
}

void Detach(Module* m) {
  if (!m->attached) return;
  // Cleared before the call: if DllMain loads the module again, the flag set by that new attach is
  // not overwritten afterwards.
  m->attached = false;
  if (auto dllMain = reinterpret_cast<DllMainProc>(OwnSymbol(*m, "DllMain")))
    dllMain(HandleOf(m), DLL_PROCESS_DETACH, nullptr);
}

// The loaded module a name designates, by resolved path or, for a bare name, by file name.
Module* FindLoaded(State& s, const char* name) {
  // A file that resolves and is loaded gets a record here if it had none, so asking for a handle
  // can adopt a module.
  std::string path = winplat::ResolveModulePath(name);
  if (!path.empty())
    if (Module* m = Adopt(s, path.c_str())) return m;
  std::string wanted(name);
  // A name with a folder designates just that file, so the search by file name is for bare names.
  if (wanted.find_first_of("/\\") != std::string::npos) return nullptr;
  wanted = NativeFileName(wanted);
  for (auto& m : s.modules) {
    auto slash = m->path.rfind('/');
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is compared.
    if (kmv::EqualsNoCaseAscii(std::string_view(m->path).substr(slash + 1), wanted)) return m.get();
  }
  return nullptr;
}

}  // namespace

namespace winplat {

// The first variable that is set and not empty decides: "de_DE.UTF-8" gives "de", and LC_ALL=C
// gives no language even when LANG names one.
std::string ResourceLanguage() {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    const std::string v(value);
    if (v == "C" || v.rfind("C.", 0) == 0 || v == "POSIX") return {};  // no language of its own
    if (v.size() < 2 || !letter(v[0]) || !letter(v[1])) return {};
    return kmv::AsciiLower(v.substr(0, 2));
  }
  return {};
}

// Turns a Windows-style name into the path of an existing file, or "" when there is none. A name
// with a folder is looked for in that folder alone; a bare name goes through the program's folder
// and then KMV_MODULE_PATH in its order.
std::string ResolveModulePath(const char* name) {
  if (!name || !*name) return {};
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string found = FindInFolder(folder, NativeFileName(path.substr(slash + 1)));
    return found.empty() ? found : Normalized(found);
  }
  std::string file = NativeFileName(path);
  std::vector<std::string> folders{winplat::ProgramFolder()};
  if (const char* extra = std::getenv("KMV_MODULE_PATH")) {
    std::string list(extra);
    size_t start = 0;
    // Empty entries are skipped: "/a::/b" adds "/a" and "/b". The last entry sets start to one
    // past the size, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  // A module of the user's language (a resource library) comes first: <folder>/<language>/.
  const std::string language = winplat::ResourceLanguage();
  for (const auto& folder : folders) {
    // Both places in one folder are tried before the next folder, so a plain file in an earlier
    // folder wins over a language file in a later one.
    std::string found = language.empty() ? std::string() : FindInFolder(folder + "/" + language, file);
    if (found.empty()) found = FindInFolder(folder, file);
    if (!found.empty()) return Normalized(found);
  }
  return {};
}

// Finds the loaded object that contains the address, and adopts it when it has no record yet. An
// address outside every loaded object gives nullptr.
HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  link_map* lm = nullptr;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm) return nullptr;
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  if (lm == s.program.linkMap) return ProgramHandle(s);
  if (Module* m = FindLinkMap(s, lm)) return HandleOf(m);
  Module* m = Adopt(s, lm->l_name && *lm->l_name ? lm->l_name : info.dli_fname);
  return m ? HandleOf(m) : nullptr;
}

namespace detail {

// The program's handle gives nullptr here, as its record is not in the list; IsProgram tells that
// case apart.
void* NativeHandle(HMODULE module) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  Module* m = FindHandle(s, module);
  return m ? m->native : nullptr;
}

// Needs no lock, as it compares with the address of a record that lives as long as the process.
bool IsProgram(HMODULE module) {
  return module && module == ProgramHandle(TheState());
}

}  // namespace detail
}  // namespace winplat

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  std::string path = winplat::ResolveModulePath(lpLibFileName);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // Runs the library's constructors while the lock is held; they may come back into this function
  // on the same thread.
  void* native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!native) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const link_map* lm = LinkMapOf(native);
  Module* m = FindLinkMap(s, lm);
  if (m) {
    dlclose(native);  // the record holds its own reference
  } else {
    auto fresh = std::make_unique<Module>();
    fresh->native = native;
    fresh->linkMap = lm;
    fresh->path = path;
    s.modules.push_back(std::move(fresh));
    m = s.modules.back().get();
  }
  // The count goes up before DllMain runs, so a nested load of the same module makes it 2 and does
  // not attach again. An adopted module starts at 0 and therefore gets its attach on its first
  // load here.
  if (++m->refs == 1 && !Attach(m)) {
    m->refs = 0;
    // Destroys the record unless the module was adopted; an adopted one stays listed with no
    // references.
    Unload(s, m);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return HandleOf(m);
}

BOOL FreeLibrary(HMODULE hModule) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // The program cannot be unloaded, so freeing it succeeds without effect.
  if (winplat::detail::IsProgram(hModule)) return TRUE;
  Module* m = FindHandle(s, hModule);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two loads, the first call goes from 2 to 1 and returns, and the second reaches 0 and
  // detaches. A count already at 0, as with a module that was only adopted, is left alone and
  // reported as success.
  if (m->refs == 0 || --m->refs > 0) return TRUE;
  Detach(m);
  if (m->refs == 0) Unload(s, m);  // unless DllMain loaded itself again
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  Module* m = winplat::detail::IsProgram(hModule) ? &s.program : FindHandle(s, hModule);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const char* name = lpProcName;
  // A value that fits in 16 bits is an ordinal and not a pointer to a name. A null name falls here
  // too, as ordinal 0, which skips the search and ends in ERROR_PROC_NOT_FOUND.
  if (IS_INTRESOURCE(lpProcName)) {
    WORD ordinal = LOWORD(reinterpret_cast<UINT_PTR>(lpProcName));
    name = nullptr;
    // The module's own table maps ordinals to names and ends at an entry whose name is null; a
    // module without the table has no ordinals.
    auto* table = static_cast<const KmvOrdinalEntry*>(OwnSymbol(*m, KMV_ORDINAL_TABLE_SYMBOL));
    for (; ordinal != 0 && table && table->name; ++table)
      if (table->ordinal == ordinal) {
        name = table->name;
        break;
      }
  }
  void* sym = name ? OwnSymbol(*m, name) : nullptr;
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

// Adds no LoadLibraryA reference, so the caller has nothing to free. A null name means the program
// itself.
HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  State& s = TheState();
  if (!lpModuleName) return ProgramHandle(s);
  std::lock_guard lock(s.mutex);
  if (Module* m = FindLoaded(s, lpModuleName)) return HandleOf(m);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule || winplat::detail::IsProgram(hModule)) {
    path = ProgramPath();
  } else {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    Module* m = FindHandle(s, hModule);
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // Copied under the lock, since another thread may unload the module and destroy its record
    // afterwards.
    path = m->path;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Leaves room for the terminator. A path of 10 characters with nSize 8 has 7 copied and returns
  // 8 with ERROR_INSUFFICIENT_BUFFER; a path of 7 fits and returns 7.
  size_t n = std::min<size_t>(path.size(), nSize - 1);
  std::memcpy(lpFilename, path.data(), n);
  lpFilename[n] = '\0';
  if (path.size() >= nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return static_cast<DWORD>(n);
}
