// The table of kernel object handles shared by files, devices and events.
#pragma once

#include <memory>

#include "winplat/types.h"

namespace winplat::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// A new handle for the object (NULL with ERROR_NOT_ENOUGH_MEMORY when the table is full).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, held for the caller's use; nullptr when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object of a handle when it is of kind T; else nullptr with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle);

}  // namespace winplat::detail

#include "winplat/errors.h"

template <class T>
std::shared_ptr<T> winplat::detail::LookupAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}
