// The image-buffer allocator: aligned heap blocks, memory-mapped temporary files for large images,
// and the one-shot global-memory block of a native transfer.
//
// A new file mapping costs the first touch of every page of it, and its release costs as much
// again: for a full picture more than demosaicking it. So a freed buffer's file and mapping are
// kept as a spare (its file renamed from the slot's name to a spare's name, "~VKC_IF.s" and a digit;
// a few at most) and the next large buffer takes a spare over under its own slot's name, grown when
// it is too small. A slot's file thus exists exactly as long as its buffer; spares go when no more
// are kept and at exit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// A freed buffer's file (locked by us, under a spare's name) and its mapping.
struct Spare {
  int index;  // of its name
  int fd;
  void* view;
  size_t length;
};
constexpr int kSpares = 3;
constexpr size_t kSpareBytes = size_t{128} << 20;  // at most this much is kept

std::string SpareName(int index) {
  return RXT_TempMappingFolder() + RXT_TEMP_PREFIX + "s" + std::to_string(index);
}

const std::string& Folder() {
  if (g_folder.empty()) g_folder = winplat::TempFolder();
  return g_folder;
}

// Gives the file `length` bytes of space of its own (a file made longer by ftruncate has none: the
// first write through a mapping into a page the file system cannot take raises SIGBUS and ends the
// process). posix_fallocate reserves the blocks where the file system can (tmpfs and the disk file
// systems), and elsewhere writes a byte into each block, which takes the space as well. False when
// the file system has no room: the caller gives the file up.
bool Reserve(int fd, size_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return false;
  int err;
  while ((err = posix_fallocate(fd, 0, static_cast<off_t>(length))) == EINTR) {
  }
  return err == 0;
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

// Whether `name` is (still) the file open on fd.
bool NameOf(const std::string& name, int fd) {
  struct stat byName, byFd;
  return lstat(name.c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 && SameFile(byName, byFd);
}

// Deletes the file `name` if it is still the one open on fd, then closes it (in this order, so
// that no other process can take the name over between the two).
void RemoveFile(const std::string& name, int fd) {
  if (NameOf(name, fd)) unlink(name.c_str());
  close(fd);
}

void RemoveSlotFile(int slot, int fd) {
  RemoveFile(RXT_TempMappingName(slot), fd);
}

// The spares of this process. Plain data, so that buffers freed during the program's exit (by
// other static objects) still find it; the cleaner at the end deletes the spares and closes it.
struct SpareList {
  Spare spare[kSpares];
  int count = 0;
  pid_t owner = 0;  // a child made by fork leaves its parent's spares alone
  bool closed = false;
};
SpareList g_spares;

bool SpareNamed(int index) {
  for (int i = 0; i < g_spares.count; ++i)
    if (g_spares.spare[i].index == index) return true;
  return false;
}

// The spares as this process may use them.
SpareList& Spares() {
  if (g_spares.owner != getpid()) {
    g_spares.count = 0;
    g_spares.owner = getpid();
  }
  return g_spares;
}

// Renames `from` to `to` unless `to` exists; a spare's file left by an earlier run under `to` is
// removed first.
bool RenameFree(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EEXIST) return false;
  const int left = TakeOverLeftover(to);
  if (left < 0) return false;
  RemoveFile(to, left);
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Keeps a freed buffer's file and mapping: its file goes from the slot's name to a free spare's.
// False when no more are kept (the caller deletes it then).
bool KeepSpare(int slot, int fd, void* view, size_t length) {
  SpareList& list = Spares();
  size_t kept = length;
  for (int i = 0; i < list.count; ++i) kept += list.spare[i].length;
  if (list.closed || list.count >= kSpares || kept > kSpareBytes || !NameOf(RXT_TempMappingName(slot), fd))
    return false;
  for (int index = 0; index < kSpares; ++index) {
    if (SpareNamed(index) || !RenameFree(RXT_TempMappingName(slot), SpareName(index))) continue;
    list.spare[list.count++] = {index, fd, view, length};
    return true;
  }
  return false;
}

// A spare's file under the slot's name, mapped with at least `length` bytes; MAP_FAILED when
// there is none or the name is taken (the caller makes a new file then).
void* TakeSpare(int slot, size_t length, int* fd, size_t* mapped) {
  SpareList& list = Spares();
  // The smallest spare that is large enough, else the largest (grown).
  int best = -1;
  for (int i = 0; i < list.count; ++i) {
    const size_t have = list.spare[i].length;
    if (best < 0) {
      best = i;
      continue;
    }
    const size_t was = list.spare[best].length;
    if (have >= length ? (was < length || have < was) : (was < length && have > was)) best = i;
  }
  if (best < 0) return MAP_FAILED;
  Spare s = list.spare[best];
  list.spare[best] = list.spare[--list.count];
  const std::string spare = SpareName(s.index);
  if (!NameOf(spare, s.fd)) {  // someone removed or replaced it: let it go
    munmap(s.view, s.length);
    close(s.fd);
    return MAP_FAILED;
  }
  if (renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, RXT_TempMappingName(slot).c_str(), RENAME_NOREPLACE) != 0) {
    list.spare[list.count++] = s;
    return MAP_FAILED;
  }
  if (s.length < length) {
    void* grown = Reserve(s.fd, length) ? mremap(s.view, s.length, length, MREMAP_MAYMOVE) : MAP_FAILED;
    if (grown == MAP_FAILED) {
      munmap(s.view, s.length);
      RemoveSlotFile(slot, s.fd);
      return MAP_FAILED;
    }
    s.view = grown;
    s.length = length;
  }
  *fd = s.fd;
  *mapped = s.length;
  return s.view;
}

void ReleaseSpares() {
  SpareList& list = Spares();
  for (int i = 0; i < list.count; ++i) {
    munmap(list.spare[i].view, list.spare[i].length);
    RemoveFile(SpareName(list.spare[i].index), list.spare[i].fd);
  }
  list.count = 0;
}

struct SpareCleaner {
  ~SpareCleaner() {
    ReleaseSpares();
    g_spares.closed = true;
  }
} g_spareCleaner;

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
    int fd = -1;
    size_t mapped = length;
    void* view = TakeSpare(slot, length, &fd, &mapped);
    if (view == MAP_FAILED) {
      // A slot whose file another process holds is skipped, as its sharing mode made it.
      fd = OpenSlotFile(RXT_TempMappingName(slot));
      if (fd < 0) continue;
      if (Reserve(fd, length)) view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (view == MAP_FAILED) {
        RemoveSlotFile(slot, fd);
        return nullptr;
      }
    }
    auto* header = static_cast<MappingHeader*>(view);
    header->slot = static_cast<uint32_t>(slot);
    header->fd = fd;
    header->length = mapped;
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

void RXT_ReleaseSpareMappings() {
  ReleaseSpares();
}

namespace {

// RXT_FreeBuffer's release of a mapped buffer: kept as a spare when it can be, else deleted.
void FreeMapping(uint8_t* mapping) {
  uint8_t* view = mapping - (kPrefix - 1);
  const MappingHeader header = *reinterpret_cast<const MappingHeader*>(view);
  const int slot = static_cast<int>(header.slot & 0xFF);
  if (slot < RXT_TEMP_SLOTS && KeepSpare(slot, header.fd, view, header.length)) {
    g_slotUsed[slot] = false;
    return;
  }
  RXT_DeleteTempMapping(mapping);
}

}  // namespace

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
    FreeMapping(p - 1);
  return 1;
}
