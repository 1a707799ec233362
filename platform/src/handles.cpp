// The handle table: small positive values (multiples of 4, as Windows hands them out) that are
// not reused until the counter comes round, so a stale handle is seldom another object's.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "handles_internal.h"
#include "winplat/errors.h"
#include "winplat/handles.h"

namespace winplat::detail {

namespace {

constexpr uintptr_t kFirst = 0x100;
constexpr uintptr_t kLast = 0x7FFFFFF0;  // stays positive in a 32-bit field

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = kFirst;
};

Table& TheTable() {
  static Table* table = new Table;  // handles may be closed from static destructors
  return *table;
}

uintptr_t ValueOf(HANDLE h) {
  return reinterpret_cast<uintptr_t>(h);
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  for (uintptr_t tries = 0; tries < (kLast - kFirst) / 4; ++tries) {
    const uintptr_t value = t.next;
    t.next = value + 4 > kLast ? kFirst : value + 4;
    if (t.objects.count(value)) continue;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(ValueOf(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace winplat::detail

BOOL CloseHandle(HANDLE hObject) {
  using namespace winplat::detail;
  std::shared_ptr<KernelObject> object;  // released after the lock
  {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(ValueOf(hObject));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;
}
