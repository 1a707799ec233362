// Global memory handles: the handle is the block's own malloc'ed address, so that free() works
// on it; what malloc does not keep (the size asked for, the lock count) is in a side table.
#include "winplat/globalmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "winplat/errors.h"

namespace {

inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;

struct Block {
  SIZE_T size;
  UINT flags;
  DWORD locks = 0;  // counted for moveable blocks only, as Windows
};

struct Table {
  std::mutex mutex;
  std::unordered_map<const void*, Block> blocks;
};

Table& TheTable() {
  static Table* table = new Table;  // blocks may be freed from static destructors
  return *table;
}

// Runs fn(table, block) under the lock; an unknown handle gives `failure` and ERROR_INVALID_HANDLE.
template <typename R, typename F>
R WithBlock(const void* handle, R failure, F fn) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.blocks.find(handle);
  if (it == t.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failure;
  }
  return fn(t, it->second);
}

// No allocator gives more than PTRDIFF_MAX bytes; asking would only upset memory checkers.
bool TooBig(SIZE_T bytes) {
  return bytes > static_cast<SIZE_T>(PTRDIFF_MAX);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  SIZE_T real = dwBytes ? dwBytes : 1;  // a distinct handle even for 0 bytes
  void* p = TooBig(dwBytes) ? nullptr : (uFlags & GMEM_ZEROINIT) ? std::calloc(1, real) : std::malloc(real);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  // A block an application released with free() may leave an entry whose address malloc reuses.
  t.blocks[p] = Block{dwBytes, uFlags};
  return p;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  return WithBlock<HGLOBAL>(hMem, nullptr, [&](Table& t, Block& b) -> HGLOBAL {
    if (uFlags & GMEM_MODIFY) {
      b.flags = (b.flags & ~GMEM_MOVEABLE) | (uFlags & GMEM_MOVEABLE);
      return hMem;
    }
    Block block = b;
    void* p = TooBig(dwBytes) ? nullptr : std::realloc(hMem, dwBytes ? dwBytes : 1);
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;  // the old block stays valid
    }
    if ((uFlags & GMEM_ZEROINIT) && dwBytes > block.size)
      std::memset(static_cast<char*>(p) + block.size, 0, dwBytes - block.size);
    t.blocks.erase(hMem);
    block.size = dwBytes;
    t.blocks[p] = block;
    return p;
  });
}

LPVOID GlobalLock(HGLOBAL hMem) {
  return WithBlock<LPVOID>(hMem, nullptr, [&](Table&, Block& b) {
    if (b.flags & GMEM_MOVEABLE) ++b.locks;
    return hMem;
  });
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  return WithBlock<BOOL>(hMem, FALSE, [](Table&, Block& b) -> BOOL {
    if (!(b.flags & GMEM_MOVEABLE)) return TRUE;
    if (b.locks == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    if (--b.locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
  });
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  return WithBlock<HGLOBAL>(hMem, hMem, [&](Table& t, Block&) -> HGLOBAL {
    t.blocks.erase(hMem);
    std::free(hMem);
    return nullptr;
  });
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  return WithBlock<SIZE_T>(hMem, 0, [](Table&, Block& b) { return b.size; });
}

HGLOBAL GlobalHandle(LPCVOID pMem) {
  return WithBlock<HGLOBAL>(pMem, nullptr, [&](Table&, Block&) { return const_cast<LPVOID>(pMem); });
}
