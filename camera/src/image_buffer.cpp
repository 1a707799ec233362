// The image-buffer allocator: aligned heap blocks, memory-mapped temporary files for large images,
// and the one-shot global-memory block of a native transfer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "camera/image_buffer.h"
#include "winplat/globalmem.h"
#include "winplat/paths.h"

uint8_t RxtAllocGlobalOnce = 0;

namespace {

// Every buffer starts kPrefix bytes into its block, so that the caller's pointer is aligned and
// the marker byte sits right before it. A mapped block keeps its header at the view's start.
constexpr size_t kPrefix = RXT_BUFFER_ALIGNMENT;
constexpr uint8_t kMarkerHeap = 0;
constexpr uint8_t kMarkerMapped = 1;

struct MappingHeader {
  uint32_t slot;    // only the low byte counts
  int32_t fd;       // the open file, which holds the lock that marks the slot as taken
  uint64_t length;  // bytes mapped
};
static_assert(sizeof(MappingHeader) < kPrefix);

bool g_slotUsed[RXT_TEMP_SLOTS] = {};
std::string g_folder;  // fixed at the first mapped allocation

const std::string& Folder() {
  if (g_folder.empty()) g_folder = winplat::TempFolder();
  return g_folder;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file left by an earlier run is taken over (and emptied) when nobody holds it and it is our own
// plain file; a file another process holds, a link or someone else's file makes the slot unusable.
int TakeOverLeftover(const std::string& name) {
  const int fd = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      fstat(fd, &st) != 0 || st.st_nlink != 1 || fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens the slot's file exclusively; -1 when the slot cannot be had.
int OpenSlotFile(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? TakeOverLeftover(name) : -1;
  // Another process that met the new file before the lock took it over; the slot is theirs.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Deletes the slot's file if it is still the one open on fd, then closes it (in this order, so
// that no other process can take the name over between the two).
void RemoveSlotFile(int slot, int fd) {
  const std::string name = RXT_TempMappingName(slot);
  struct stat byName, byFd;
  if (lstat(name.c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 && SameFile(byName, byFd)) unlink(name.c_str());
  close(fd);
}

}  // namespace

const std::string& RXT_TempMappingFolder() {
  return g_folder;
}

std::string RXT_TempMappingName(int slot) {
  return Folder() + RXT_TEMP_PREFIX + std::to_string(slot);
}

uint8_t* RXT_CreateTempMapping(size_t n) {
  if (n > SIZE_MAX - kPrefix) return nullptr;
  const size_t length = n + kPrefix - 1;
  Folder();
  for (int slot = 0; slot < RXT_TEMP_SLOTS; ++slot) {
    if (g_slotUsed[slot]) continue;
    // A slot whose file another process holds is skipped, as its sharing mode made it.
    const int fd = OpenSlotFile(RXT_TempMappingName(slot));
    if (fd < 0) continue;
    void* view = MAP_FAILED;
    if (length <= static_cast<uint64_t>(INT64_MAX) && ftruncate(fd, static_cast<off_t>(length)) == 0)
      view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      RemoveSlotFile(slot, fd);
      return nullptr;
    }
    auto* header = static_cast<MappingHeader*>(view);
    header->slot = static_cast<uint32_t>(slot);
    header->fd = fd;
    header->length = length;
    g_slotUsed[slot] = true;
    return static_cast<uint8_t*>(view) + kPrefix - 1;
  }
  return nullptr;
}

void RXT_DeleteTempMapping(uint8_t* mapping) {
  uint8_t* view = mapping - (kPrefix - 1);
  const MappingHeader header = *reinterpret_cast<const MappingHeader*>(view);
  const int slot = static_cast<int>(header.slot & 0xFF);
  munmap(view, header.length);
  RemoveSlotFile(slot, header.fd);
  if (slot < RXT_TEMP_SLOTS) g_slotUsed[slot] = false;
}

void* RXT_AllocBuffer(size_t size) {
  if (RxtAllocGlobalOnce) {
    RxtAllocGlobalOnce = 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    return block ? GlobalLock(block) : nullptr;
  }
  if (size > SIZE_MAX - 2 * kPrefix) return nullptr;
  if (size > RXT_MAPPED_BUFFER_THRESHOLD) {
    if (uint8_t* p = RXT_CreateTempMapping(size + 1)) {
      *p = kMarkerMapped;
      return p + 1;
    }
  }
  // A large buffer without a free slot or file comes from the heap.
  const size_t total = (size + kPrefix + kPrefix - 1) / kPrefix * kPrefix;
  auto* block = static_cast<uint8_t*>(std::aligned_alloc(kPrefix, total));
  if (!block) return nullptr;
  block[kPrefix - 1] = kMarkerHeap;
  return block + kPrefix;
}

int RXT_FreeBuffer(void* buffer) {
  if (!buffer) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  if (p[-1] == kMarkerHeap)
    std::free(p - kPrefix);
  else
    RXT_DeleteTempMapping(p - 1);
  return 1;
}
