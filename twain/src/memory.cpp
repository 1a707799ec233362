// Memory that crosses to the application: allocated, locked and freed through the source manager's
// entries when it gave them (DAT_ENTRYPOINT), so that the application frees it with the manager's
// own function. Without them a handle is the block's address (the Linux convention), allocated as
// global memory, which free() releases.
#include "twain_internal.h"
#include "winplat/globalmem.h"

TW_HANDLE twAlloc(TW_UINT32 size) {
  const TW_ENTRYPOINT& e = twSource().entry;
  if (e.DSM_MemAllocate) return e.DSM_MemAllocate(size);
  return GlobalAlloc(GHND, size);
}

void twFree(TW_HANDLE handle) {
  if (!handle) return;
  const TW_ENTRYPOINT& e = twSource().entry;
  if (e.DSM_MemFree) {
    e.DSM_MemFree(handle);
    return;
  }
  // Only the source's own blocks come here: allocated by twAlloc as global memory.
  (void)GlobalFree(handle);
}

void* twLock(TW_HANDLE handle) {
  if (!handle) return nullptr;
  const TW_ENTRYPOINT& e = twSource().entry;
  if (e.DSM_MemLock) return e.DSM_MemLock(handle);
  // A block of the application's own allocator: its handle is its address.
  return handle;
}

void twUnlock(TW_HANDLE handle) {
  const TW_ENTRYPOINT& e = twSource().entry;
  if (handle && e.DSM_MemUnlock) e.DSM_MemUnlock(handle);
}

size_t twKnownSize(TW_HANDLE handle) {
  // Blocks of the platform's global memory know their size; others (the manager's calloc) do not.
  return handle ? GlobalSize(handle) : 0;
}
