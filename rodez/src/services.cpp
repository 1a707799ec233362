/*
 * Helpers shared by the object and its layers: module handle and server counts, message and
 * version texts, INQUIRY requests and device lists. Message lookups go through MessageModule,
 * which chooses a resource module once under g_messageMutex and keeps it until ResetMessageModule.
 * The text functions write into the caller's buffer within its size and do nothing for a null or
 * empty one. List nodes are made with new in RodEzNewNode, so they must be released with delete,
 * as RodEzFreeNodeList does.
 */
#include "services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat/text.h"
#include "winplat/version.h"

namespace rodez {

namespace {
HMODULE g_module = nullptr;
winplat::ServerCounts g_counts;
std::mutex g_messageMutex;
// Kept apart from the handle so that a choice already made is not repeated, whatever its result.
bool g_messageChosen = false;
HMODULE g_messageModule = nullptr;

const char kMessageFile[] = "zrRodEZ.irf";
const char kMissingText[] = "Missing resource string (%d) in zrRodEZ.dll";

int g_anchor;  // an address inside this module

HMODULE MessageModule() {
  std::lock_guard<std::mutex> lock(g_messageMutex);
  if (g_messageChosen) return g_messageModule;
  // Set before the search, so the message file is looked for only once. The component itself is
  // stored first and remains the answer for each early return below.
  g_messageChosen = true;
  g_messageModule = ComponentModule();
  char own[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(ComponentModule(), own, sizeof own);
  if (n == 0 || n >= sizeof own - 1) return g_messageModule;
  std::string folder(own);
  size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return g_messageModule;
  std::string file = folder.substr(0, slash + 1) + kMessageFile;
  struct stat st;
  // A directory of that name is passed over, and a file that fails to load leaves the component's
  // own resources in use.
  if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    if (HMODULE m = LoadLibraryA(file.c_str())) g_messageModule = m;
  return g_messageModule;
}
}  // namespace

HMODULE ComponentModule() {
  // When no handle was stored, the module is found from the address of a variable inside it.
  if (!g_module) g_module = winplat::ModuleFromAddress(&g_anchor);
  return g_module;
}
void SetComponentModule(HMODULE module) {
  g_module = module;
}
winplat::ServerCounts& ComponentCounts() {
  return g_counts;
}

// The high byte of the code is the platform and the low byte the release; 0 means unknown or
// failed. Windows 4.10 build 1998 gives 0x102, and build 2222 gives 0x103.
uint16_t WinVersionCodeOf(BOOL ok, const OSVERSIONINFOA& v) {
  if (!ok) return 0;
  switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return 0x001;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (v.dwMajorVersion != 4) return 0x101;
      if (v.dwMinorVersion >= 90) return 0x104;
      if (v.dwMinorVersion == 0) return 0x101;
      // Windows 9x keeps the version number in the high word of this field, so only the low word
      // is the build.
      return LOWORD(v.dwBuildNumber) < 2222 ? 0x102 : 0x103;
    case VER_PLATFORM_WIN32_NT:
      if (v.dwMajorVersion == 5) return v.dwMinorVersion == 0 ? 0x203 : 0x204;
      if (v.dwMajorVersion == 4) return 0x202;
      if (v.dwMajorVersion == 3) return 0x201;
      // Major versions outside 3 to 5 share this code, newer ones included, so a larger code does
      // not always mean a later system.
      return 0x200;
    default:
      return 0;
  }
}

uint16_t WinVersionCode() {
  OSVERSIONINFOA v{};
  // GetVersionExA fails unless the size is filled in first.
  v.dwOSVersionInfoSize = sizeof v;
  BOOL ok = GetVersionExA(&v);
  return WinVersionCodeOf(ok, v);
}

int RodEzLoadMessage(UINT id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  HMODULE module = MessageModule();
  int n = LoadStringA(module, id, buffer, size);
  // The message file may lack some texts; those come from the component.
  if (n == 0 && module != ComponentModule()) n = LoadStringA(ComponentModule(), id, buffer, size);
  return n;
}

// Frees only a handle that MessageModule loaded. No lookup may be running meanwhile, because
// RodEzLoadMessage uses the handle after the lock is released.
void ResetMessageModule() {
  std::lock_guard<std::mutex> lock(g_messageMutex);
  if (g_messageModule && g_messageModule != ComponentModule()) FreeLibrary(g_messageModule);
  g_messageModule = nullptr;
  g_messageChosen = false;
}

void RodEzFormatMissingText(char* buffer, size_t size, int code) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, kMissingText, code);
}

void RodEzAppendMessage(char* buffer, size_t size, UINT id) {
  if (!buffer || size == 0) return;
  size_t used = std::strlen(buffer);
  if (used + 1 >= size) return;
  char text[512];
  if (RodEzLoadMessage(id, text, sizeof text) == 0) return;
  // strncat writes its terminator beyond the count, hence the extra 1: size 10 with 4 used leaves
  // room for 5 characters.
  std::strncat(buffer, text, size - used - 1);
}

// Only d, i, u, x and X are converted, each taking one long from args. Other conversions, and
// those with no argument left, are copied as written: "%s %hd" with 5 gives "%s 5".
void RodEzFormatMessage(char* buffer, size_t size, const char* format, std::initializer_list<long> args) {
  if (!buffer || size == 0) return;
  std::string out;
  const long* next = args.begin();
  for (const char* p = format ? format : ""; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0", *q)) ++q;
    while (*q >= '0' && *q <= '9' && q - p < 8) ++q;
    while (*q == 'h' || *q == 'l') ++q;
    // The test of *q comes first because strchr also finds the terminating zero.
    if (*q && std::strchr("diuxX", *q) && next != args.end()) {
      // Rebuild the conversion without length modifiers, for a long argument.
      std::string spec(p, q);
      spec.erase(std::remove(spec.begin(), spec.end(), 'h'), spec.end());
      spec.erase(std::remove(spec.begin(), spec.end(), 'l'), spec.end());
      spec += 'l';
      spec += *q;
      char piece[64];
      // A very wide field is cut to the 63 characters that fit in piece.
      std::snprintf(piece, sizeof piece, spec.c_str(), *next++);
      out += piece;
      p = q + 1;
    } else {
      // A conversion cut short by the end of the format is copied without stepping past the
      // terminator.
      out.append(p, static_cast<size_t>((*q ? q + 1 : q) - p));
      p = *q ? q + 1 : q;
    }
  }
  CopyField(buffer, size, out.c_str());
}

void RodEzLayerErrorText(char* buffer, size_t size, UINT id, std::initializer_list<long> args, UINT hint) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  char format[129];
  if (RodEzLoadMessage(id, format, sizeof format) > 0) {
    RodEzFormatMessage(buffer, size, format, args);
    RodEzAppendMessage(buffer, size, hint);
  }
  // Covers both a missing resource and a format that came out empty, so the caller gets some text
  // either way.
  if (buffer[0] == '\0') RodEzFormatMissingText(buffer, size, static_cast<int>(id));
}

void RodEzFormatVersion(DWORD ms, DWORD ls, DWORD flags, char* out, size_t size) {
  const int a = HIWORD(ms), b = LOWORD(ms), c = HIWORD(ls), d = LOWORD(ls);
  char text[64];
  if (d != 0)
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a, b, c, d);
  else if (c == 0)
    std::snprintf(text, sizeof text, "%d.%d", a, b);
  else
    std::snprintf(text, sizeof text, "%d.%d.%d", a, b, c);
  if (flags & VS_FF_PRERELEASE) std::strcat(text, "b");
  CopyField(out, size, text);
}

int RodEzGetVersionText(const char* path, char* out, size_t size) {
  // Emptied first, so each failure below leaves an empty text along with the 0.
  CopyField(out, size, "");
  DWORD handle = 0;
  DWORD length = path ? GetFileVersionInfoSizeA(path, &handle) : 0;
  if (length == 0) return 0;
  std::string block(length, '\0');
  if (!GetFileVersionInfoA(path, handle, length, block.data())) return 0;
  void* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValueA(block.data(), "\\", &value, &valueLength) || !value || valueLength < sizeof(VS_FIXEDFILEINFO))
    return 0;
  // Points into block, which therefore has to live until the version is formatted.
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  RodEzFormatVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwFileFlags & fixed->dwFileFlagsMask, out,
                     size);
  return 1;
}

// Reads 24 bytes, 8 of vendor and 16 of product. Runs of blanks or zeros shrink to one space and a
// space at the end is dropped: "ACME" and "SCAN 10", both padded, give "ACME SCAN 10".
void RodEzFormatInquiryName(char* out, const uint8_t* in) {
  constexpr size_t kOut = sizeof(RodEzDeviceInfo::name);
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < kOut) out[n++] = c;
  };
  auto copyOrBlank = [&](uint8_t c) {
    if (c != 0 && c != ' ')
      put(static_cast<char>(c));
    else if (n == 0 || out[n - 1] != ' ')
      put(' ');
  };
  put(static_cast<char>(in[0]));
  bool vendorBlank = in[0] == 0 || in[0] == ' ';
  for (int i = 1; i < 8; ++i) {
    if (in[i] == 0 || in[i] == ' ') vendorBlank = true;
    copyOrBlank(in[i]);
  }
  // A vendor that fills all eight bytes has no padding to part it from the product, so a space is
  // added.
  if (!vendorBlank && out[n - 1] != ' ') put(' ');
  for (int i = 8; i < 24; ++i) copyOrBlank(in[i]);
  if (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

// The request points at this object's own members, so the object must stay in place while the
// request is in use.
RodEzInquiry::RodEzInquiry() {
  request.size = RODEZ_SCSI_REQUEST_SIZE;
  request.cdbLength = sizeof cdb;
  request.cdb = cdb;
  request.data = data;
  request.dataLength = sizeof data;
  request.direction = RODEZ_DIR_IN;
  request.senseLength = sizeof sense;
  request.sense = sense;
}

void RodEzInquiry::FillInfo(RodEzDeviceInfo* info) const {
  // Standard INQUIRY data has the vendor at byte 8, the product at 16 and the revision at 32. The
  // copy adds no terminator.
  std::memcpy(info->revision, data + 32, 4);
  RodEzFormatInquiryName(info->name, data + 8);
}

// Returns null so that a caller can clear its pointer in the same statement.
RodEzDeviceNode* RodEzFreeNodeList(RodEzDeviceNode* first) {
  while (first) {
    RodEzDeviceNode* next = first->next;
    delete first;
    first = next;
  }
  return nullptr;
}

RodEzDeviceNode* RodEzNewNode() {
  return new RodEzDeviceNode{};
}

// tail is the address of the link to fill, and the result is the new node's own link. Passing it
// to the next call appends without walking the list.
RodEzDeviceNode** RodEzAppendNode(RodEzDeviceNode** tail, const RodEzDeviceRecord& record,
                                  const RodEzDeviceInfo& info) {
  RodEzDeviceNode* node = RodEzNewNode();
  node->record = record;
  node->info = info;
  node->one = 1;
  *tail = node;
  return &node->next;
}

void ClearDeviceRecord(RodEzDeviceRecord* rec) {
  *rec = RodEzDeviceRecord{};
  rec->handle = -1;
}

void CopyField(char* field, size_t size, const char* text) {
  if (!field || size == 0) return;
  winplat::CopyText(field, size, text ? text : "");
}

namespace {
// The full path of a layer's library; false when absent.
bool FindLayerLibrary(const char* name, char* path, size_t size) {
  DWORD n = SearchPathA(nullptr, name, nullptr, static_cast<DWORD>(size), path, nullptr);
  // SearchPathA returns the size it needs when the path does not fit, so a result of size or more
  // is not a found path.
  if (n > 0 && n < size) return true;
  std::string resolved = winplat::ResolveModulePath(name);
  if (resolved.empty() || resolved.size() >= size) return false;
  CopyField(path, size, resolved.c_str());
  return true;
}
}  // namespace

void NoteLayerLibrary(const char* name, char* version, size_t versionSize, char* file, size_t fileSize) {
  char path[MAX_PATH + 1];
  // When the library is not found, version and file keep what they held.
  if (!FindLayerLibrary(name, path, sizeof path)) return;
  RodEzGetVersionText(path, version, versionSize);
  CopyField(file, fileSize, name);
}

}  // namespace rodez
