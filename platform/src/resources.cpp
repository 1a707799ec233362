// Resources: the compiled tables of the program and of modules, the current resource module,
// string loading and "%1" formatting, and the Windows resource entries over them.
#include "winplat/resources.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kmv/ascii_case.h"
#include "module_internal.h"
#include "resources_internal.h"
#include "winplat/errors.h"
#include "winplat/framework_ids.h"
#include "winplat/module.h"
#include "winplat/text.h"

namespace {

// Null until RegisterProgramResources stores a valid directory. It swaps only from null, so once
// set the pointer stays for the run, and readers have to cope with null before that.
std::atomic<const KmvResourceDirectory*> g_program{nullptr};
// The current resource module; nullptr stands for the program.
std::atomic<HINSTANCE> g_resourceModule{nullptr};

// The null test has to come first, then the magic and the format version, before any table pointer
// in the directory is followed.
bool Valid(const KmvResourceDirectory* d) {
  return d && d->magic == KMV_RESOURCE_MAGIC && d->formatVersion == KMV_RESOURCE_FORMAT;
}

// A name as the tables hold it: "#123" is the integer 123.
KmvResName Normalized(const KmvResName& n) {
  // Text that is not wholly a number up to 65535 stays a name: "#123" becomes id 123, while "#",
  // "#12a" and "#70000" come back unchanged.
  if (!n.name || n.name[0] != '#') return n;
  char* end = nullptr;
  unsigned long id = std::strtoul(n.name + 1, &end, 10);
  if (end == n.name + 1 || *end || id > 0xFFFF) return n;
  return KmvResName{static_cast<UINT>(id), nullptr};
}

// A null name marks an integer id, so an id and a text name never match each other. The query has
// to go through Normalized first, or "#123" would miss the entry with id 123.
bool SameName(const KmvResName& table, const KmvResName& query) {
  if (!table.name || !query.name) return !table.name && !query.name && table.id == query.id;
  return kmv::EqualsNoCaseAscii(table.name, query.name);
}

// Linear search in table order, so the first of several equal names wins. The result points into
// the table itself; T needs a KmvResName member called name.
template <class T>
const T* FindNamed(const T* items, size_t count, const KmvResName& name) {
  KmvResName q = Normalized(name);
  for (size_t i = 0; i < count; ++i)
    if (SameName(items[i].name, q)) return &items[i];
  return nullptr;
}

// Empty texts count as missing, as in Windows string tables.
const char* FindString(const KmvResourceDirectory* d, UINT id) {
  if (!d || !d->strings) return nullptr;
  const KmvStringEntry* end = d->strings + d->stringCount;
  // The binary search relies on the strings being sorted by ascending id. It stops at the first id
  // not below the wanted one: with ids 10 and 20, a search for 15 lands on 20, which the id test
  // below rejects.
  const KmvStringEntry* e =
      std::lower_bound(d->strings, end, id, [](const KmvStringEntry& s, UINT v) { return s.id < v; });
  if (e == end || e->id != id || !e->text || !*e->text) return nullptr;
  return e->text;
}

KmvResName FromArgument(LPCSTR p) {
  // An integer resource travels in the pointer value itself, so this test must come before
  // anything reads p as text.
  if (IS_INTRESOURCE(p)) return KmvResName{static_cast<UINT>(reinterpret_cast<UINT_PTR>(p)), nullptr};
  return Normalized(KmvResName{0, p});
}

const KmvDataResource* AsData(HRSRC h) {
  return reinterpret_cast<const KmvDataResource*>(h);
}

}  // namespace

namespace winplat {

namespace detail {

const KmvResourceDirectory* ProgramResources() {
  return g_program.load();
}

const KmvResourceDirectory* NativeModuleResources(void* native) {
  if (!native) return nullptr;
  void* sym = dlsym(native, KMV_RESOURCE_DIRECTORY_SYMBOL);
  if (!sym) return nullptr;
  // dlsym also searches the module's dependencies: only the module's own tables count.
  link_map* self = nullptr;
  link_map* owner = nullptr;
  Dl_info info;
  // Compares the link map of the module with that of the object that really holds the symbol. The
  // two calls report failure in opposite ways: dlinfo returns non-zero, dladdr1 returns zero.
  if (dlinfo(native, RTLD_DI_LINKMAP, &self) != 0 ||
      !dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != self)
    return nullptr;
  auto* d = static_cast<const KmvResourceDirectory*>(sym);
  return Valid(d) ? d : nullptr;
}

}  // namespace detail

void RegisterProgramResources(const KmvResourceDirectory* dir) {
  if (!Valid(dir)) {
    std::fprintf(stderr, "winplat: program resource tables of another format ignored\n");
    return;
  }
  const KmvResourceDirectory* none = nullptr;
  // A failed exchange puts the registered pointer into none, so registering the same directory
  // twice is silent and a different one is reported while the first stays.
  if (!g_program.compare_exchange_strong(none, dir) && none != dir)
    std::fprintf(stderr, "winplat: a program has one resource script; a second one was ignored\n");
}

const KmvResourceDirectory* ModuleResources(HMODULE module) {
  if (!module || detail::IsProgram(module)) return g_program.load();
  return detail::NativeModuleResources(detail::NativeHandle(module));
}

// Looks in the given module alone, without the fall back to the program that TryLoadResString has;
// a null module means the program.
const KmvDialogTemplate* FindDialogTemplate(HMODULE module, const KmvResName& name) {
  const KmvResourceDirectory* d = ModuleResources(module);
  return d ? FindNamed(d->dialogs, d->dialogCount, name) : nullptr;
}

const KmvMenuTemplate* FindMenuTemplate(HMODULE module, const KmvResName& name) {
  const KmvResourceDirectory* d = ModuleResources(module);
  return d ? FindNamed(d->menus, d->menuCount, name) : nullptr;
}

const KmvAccelTable* FindAcceleratorTable(HMODULE module, const KmvResName& name) {
  const KmvResourceDirectory* d = ModuleResources(module);
  return d ? FindNamed(d->accelerators, d->acceleratorCount, name) : nullptr;
}

HINSTANCE ResourceModule() {
  HINSTANCE m = g_resourceModule.load();
  return m ? m : GetModuleHandleA(nullptr);
}

void SetResourceModule(HINSTANCE module) {
  // The program's own handle is stored as null, so TryLoadResString does not search the program's
  // strings twice.
  g_resourceModule.store(module && !detail::IsProgram(module) ? module : nullptr);
}

bool TryLoadResString(UINT id, std::string* out) {
  const char* text = nullptr;
  // A resource library that is gone or lacks the id falls back to the program's own text.
  if (HINSTANCE current = g_resourceModule.load()) text = FindString(ModuleResources(current), id);
  if (!text) text = FindString(g_program.load(), id);
  // On failure out is emptied rather than left alone, which LoadResString and PlatformText rely
  // on. A null out just tests whether the text exists.
  if (out) out->assign(text ? text : "");
  return text != nullptr;
}

std::string LoadResString(UINT id) {
  std::string s;
  TryLoadResString(id, &s);
  return s;
}

std::string PlatformText(UINT id) {
  static const struct {
    UINT id;
    const char* english;
  } kTexts[] = {{KMV_IDS_BUTTON_OK, "OK"},
                {KMV_IDS_BUTTON_CANCEL, "Cancel"},
                {KMV_IDS_FILE_OPEN, "Open"},
                {KMV_IDS_FILE_SAVE_AS, "Save As"},
                {KMV_IDS_BUTTON_YES, "&Yes"},
                {KMV_IDS_BUTTON_NO, "&No"},
                {KMV_IDS_BUTTON_RETRY, "&Retry"},
                {KMV_IDS_BUTTON_ABORT, "&Abort"},
                {KMV_IDS_BUTTON_IGNORE, "&Ignore"},
                {KMV_IDS_HELP_CONTENTS, "&Contents"},
                {KMV_IDS_HELP_CLOSE, "Close"},
                {KMV_IDS_HELP_NO_TOPIC, "There is no help topic for this item. Choose a topic from the contents."}};
  std::string text;
  // Resource text comes first, so a resource module or the program can replace the built-in
  // English. An id in neither place gives the empty text.
  if (TryLoadResString(id, &text)) return text;
  for (const auto& t : kTexts)
    if (t.id == id) return t.english;
  return text;
}

std::string FormatText(const std::string& templ, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(templ.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '%' && i + 1 < templ.size()) {
      char n = templ[i + 1];
      // The pair is copied unchanged and skipped as a whole, so its second '%' cannot start a
      // placeholder: "%%1" stays "%%1".
      if (n == '%') {
        out += "%%";
        ++i;
        continue;
      }
      // "%1" takes args[0]. A number beyond the arguments is copied as written: with two arguments
      // "%3" stays "%3". Inserted text is not scanned again, so a "%2" inside an argument is left
      // as it is.
      if (n >= '1' && n <= '9' && static_cast<size_t>(n - '1') < args.size()) {
        out += *(args.begin() + (n - '1'));
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string FormatResString(UINT id, std::initializer_list<std::string> args) {
  return FormatText(LoadResString(id), args);
}

}  // namespace winplat

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) return 0;
  // A null hInstance means the program here, not the current resource module.
  const char* text = FindString(winplat::ModuleResources(hInstance), uID);
  if (!text) {
    lpBuffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  return static_cast<int>(winplat::CopyText(lpBuffer, static_cast<size_t>(cchBufferMax), text));
}

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  const KmvResourceDirectory* d = winplat::ModuleResources(hModule);
  if (!d) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  KmvResName name = FromArgument(lpName), type = FromArgument(lpType);
  // Tells the two failures apart: the type exists but lacks this name, or no entry has the type at
  // all.
  bool typeFound = false;
  for (size_t i = 0; i < d->dataCount; ++i) {
    const KmvDataResource& r = d->data[i];
    if (!SameName(r.type, type)) continue;
    typeFound = true;
    // The handle is the address of the table entry, which AsData casts back; nothing is allocated,
    // so there is nothing to free.
    if (SameName(r.name, name)) return reinterpret_cast<HRSRC>(const_cast<KmvDataResource*>(&r));
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) return nullptr;
  // Stands in for an entry without data, so that the caller gets a non-null pointer and does not
  // take an empty resource for a failed load.
  static const unsigned char kEmpty[1] = {0};
  const unsigned char* data = AsData(hResInfo)->data;
  return const_cast<unsigned char*>(data ? data : kEmpty);
}

// LoadResource already returns the address of the bytes, so locking has nothing left to do.
LPVOID LockResource(HGLOBAL hResData) {
  return hResData;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  return hResInfo ? static_cast<DWORD>(AsData(hResInfo)->size) : 0;
}

HINSTANCE AfxGetResourceHandle() {
  return winplat::ResourceModule();
}

void AfxSetResourceHandle(HINSTANCE h) {
  winplat::SetResourceModule(h);
}

// Stays the program's handle whatever AfxSetResourceHandle has set.
HINSTANCE AfxGetInstanceHandle() {
  return GetModuleHandleA(nullptr);
}
