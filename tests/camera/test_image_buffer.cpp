// Image buffers (heap, mapped temporary files, global memory) and the DIB utilities.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "image_test_util.h"
#include "testsupport/child.h"
#include "testsupport/small_fs.h"
#include "testsupport/temp_dir.h"

using namespace camtest;

namespace {

// The address itself is tested as a number, so this holds for heap, mapped and global pointers
// alike.
bool Aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % RXT_BUFFER_ALIGNMENT == 0;
}

// lstat looks at the name itself and does not follow a symbolic link, so a link counts as existing
// even if its target is gone. A failure of lstat for whatever reason reads as "not there".
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs body in a child process whose temporary folder is not fixed yet (the folder is kept for
// the life of a process from its first large buffer).
void InFreshProcess(const std::function<bool()>& body) {
  // The child starts as a copy of this process, so a folder fixed here would be fixed there too
  // and the body's setenv would come too late. The skip returns from this helper only, which is
  // why the callers do nothing after it.
  if (!RXT_TempMappingFolder().empty()) GTEST_SKIP() << "the temporary folder of this process is fixed already";
  // A failed expectation in the child would not reach this process's test result, so the body
  // reports through its return value. The wait for the child also keeps the caller's folder alive
  // while the body uses it by reference.
  EXPECT_TRUE(testsupport::ChildSucceeded(testsupport::StartChild(body)));
}

// Gives a picture whose bytes tell their position: byte i is (7i + 3) mod 256, so 3, 10, 17 and so
// on, repeating only after 256 bytes. Moved rows, pixels or channels therefore show up in a
// comparison. The result of RXT_NewDib is not checked, so the size must be one it accepts.
Image NewFilled(unsigned width, unsigned height, unsigned bits) {
  Image image(RXT_NewDib(width, height, bits));
  const size_t stride = RXT_DibStride(image.get());
  uint8_t* p = RXT_GetDibBits(image.get());
  // Runs over the whole stride, so the padding at the end of a row holds pattern bytes as well,
  // not zeros.
  for (size_t i = 0; i < stride * height; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

}  // namespace

// The byte just before the returned pointer tells where the buffer lives: 0 for the heap, 1 for a
// mapped file. Size 0 still yields a pointer that has to be freed, and the threshold itself is the
// largest size that stays on the heap.
TEST(ImageBuffer, HeapBuffersAreAlignedWithTheirMarker) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{40}, size_t{1000}, RXT_MAPPED_BUFFER_THRESHOLD}) {
    auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(size));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p)) << size;
    EXPECT_EQ(p[-1], 0) << size;
    std::memset(p, 0x5A, size);
    EXPECT_EQ(RXT_FreeBuffer(p), 1);
  }
  // Freeing null is allowed and reported as 0, while freeing a real buffer returns 1.
  EXPECT_EQ(RXT_FreeBuffer(nullptr), 0);
  // Exactly 4 MB is no temporary file.
  EXPECT_FALSE(Exists(RXT_TempMappingName(0)));
}

TEST(ImageBuffer, LargeBufferIsAPrivateTemporaryFileDeletedOnFree) {
  // One byte above the threshold is the smallest request that gets a file.
  auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned(p));
  EXPECT_EQ(p[-1], 1);
  const std::string name = RXT_TempMappingName(0);
  // The slot name is appended directly to the text of TEMP, so this comparison needs TEMP to be
  // set and to end with a separator.
  EXPECT_EQ(name, std::string(getenv("TEMP")) + "~VKC_IF.0");
  struct stat st;
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only a lower bound, because the file may be longer than the request.
  EXPECT_GE(static_cast<size_t>(st.st_size), RXT_MAPPED_BUFFER_THRESHOLD + 1);
  std::memset(p, 0xA5, RXT_MAPPED_BUFFER_THRESHOLD + 1);
  EXPECT_EQ(RXT_FreeBuffer(p), 1);
  EXPECT_FALSE(Exists(name));
}

TEST(ImageBuffer, AFreedFileAndItsMappingServeTheNextLargeBuffer) {
  // Spares kept from earlier tests would otherwise serve the first allocation here, and the spare
  // numbers checked below would not start from a known state.
  RXT_ReleaseSpareMappings();
  constexpr size_t kSize = RXT_MAPPED_BUFFER_THRESHOLD + 4096;
  auto* first = static_cast<uint8_t*>(RXT_AllocBuffer(kSize));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5A, kSize);
  // Both names are taken after the first large allocation, since that is what fixes the folder
  // they are built from.
  const std::string slot = RXT_TempMappingName(0), spare = RXT_TempMappingFolder() + "~VKC_IF.s0";
  EXPECT_EQ(RXT_FreeBuffer(first), 1);
  // The slot's file is gone; the file and its mapping wait under a spare's name.
  EXPECT_FALSE(Exists(slot));
  EXPECT_TRUE(Exists(spare));
  // The next large buffer is that mapping again, under the slot's name; a larger one after it
  // grows it.
  auto* second = static_cast<uint8_t*>(RXT_AllocBuffer(kSize - 100));
  // The request is 100 bytes smaller than the kept file but still above the threshold, so it is
  // mapped and fits without growing. The equal address shows that the mapping stayed in place
  // between the two uses.
  EXPECT_EQ(second, first);
  EXPECT_EQ(second[-1], 1);
  EXPECT_TRUE(Exists(slot));
  EXPECT_FALSE(Exists(spare));
  RXT_FreeBuffer(second);
  // Three times the kept size cannot fit, so the file has to be extended. The address is not
  // compared, because growing may move the mapping; writing to the last byte shows that the added
  // part is usable.
  auto* larger = static_cast<uint8_t*>(RXT_AllocBuffer(3 * kSize));
  ASSERT_NE(larger, nullptr);
  std::memset(larger, 0xA5, 3 * kSize);
  struct stat st;
  ASSERT_EQ(stat(slot.c_str(), &st), 0);
  EXPECT_GE(static_cast<size_t>(st.st_size), 3 * kSize);
  RXT_FreeBuffer(larger);
  // A few are kept at most; the rest are deleted at once.
  std::vector<void*> many;
  // All six are held at the same time, so six separate files exist before the first one is freed.
  // With spares numbered from 0, a missing s3 means that s0 to s2 are the most that stay.
  for (int i = 0; i < 6; ++i) many.push_back(RXT_AllocBuffer(kSize));
  for (void* p : many) RXT_FreeBuffer(p);
  for (int i = 0; i < RXT_TEMP_SLOTS; ++i) EXPECT_FALSE(Exists(RXT_TempMappingName(i))) << i;
  EXPECT_FALSE(Exists(RXT_TempMappingFolder() + "~VKC_IF.s3"));
  RXT_ReleaseSpareMappings();
  EXPECT_FALSE(Exists(spare));
}

// Slots are handed out from the lowest free number, so buffer i owns name i. Running out of slots
// is no failure: the next large buffer comes from the heap with marker 0, and freeing it must
// leave the files of the mapped ones alone.
TEST(ImageBuffer, TenMappedBuffersThenTheHeap) {
  std::vector<void*> mapped;
  for (int i = 0; i < RXT_TEMP_SLOTS; ++i) {
    mapped.push_back(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 100));
    ASSERT_NE(mapped.back(), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.back())[-1], 1);
    EXPECT_TRUE(Exists(RXT_TempMappingName(i)));
  }
  auto* eleventh = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 100));
  ASSERT_NE(eleventh, nullptr);
  EXPECT_EQ(eleventh[-1], 0);
  EXPECT_EQ(RXT_FreeBuffer(eleventh), 1);
  for (int i = 0; i < RXT_TEMP_SLOTS; ++i) EXPECT_TRUE(Exists(RXT_TempMappingName(i))) << i;
  for (void* p : mapped) RXT_FreeBuffer(p);
  for (int i = 0; i < RXT_TEMP_SLOTS; ++i) EXPECT_FALSE(Exists(RXT_TempMappingName(i))) << i;
}

TEST(ImageBuffer, ALinkInTheTemporaryFolderIsNeverFollowed) {
  RXT_FreeBuffer(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));  // fixes the folder
  testsupport::TempDir elsewhere;
  const std::string target = elsewhere.File("victim");
  testsupport::WriteFile(target, "keep me");
  // The link can only be placed once the folder is known and slot 0 is free again, hence the
  // allocation and release at the start.
  ASSERT_EQ(symlink(target.c_str(), RXT_TempMappingName(0).c_str()), 0);
  auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));
  ASSERT_NE(p, nullptr);
  // A blocked slot does not push the buffer to the heap; the search goes on to the next number.
  EXPECT_EQ(p[-1], 1);
  EXPECT_TRUE(Exists(RXT_TempMappingName(1)));  // slot 0 skipped
  RXT_FreeBuffer(p);
  // Unchanged text shows that the file behind the link was neither truncated nor written through
  // it.
  EXPECT_EQ(testsupport::ReadFile(target), "keep me");
  // Removes the link, not its target. Left in place it would keep slot 0 blocked for the tests
  // that expect that name.
  unlink(RXT_TempMappingName(0).c_str());
}

TEST(ImageBuffer, AFileLeftByAnEarlierRunIsTakenOver) {
  RXT_FreeBuffer(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));
  testsupport::WriteFile(RXT_TempMappingName(0), std::string(100, 'x'));
  // A mode other than the 0600 expected below, so that check passes only if the old file's
  // permissions do not survive.
  chmod(RXT_TempMappingName(0).c_str(), 0644);
  auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[-1], 1);
  EXPECT_EQ(p[0], 0);  // emptied, not the old bytes
  struct stat st;
  ASSERT_EQ(stat(RXT_TempMappingName(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Unlike a link, a plain leftover file does not make the search skip to slot 1.
  EXPECT_FALSE(Exists(RXT_TempMappingName(1)));
  RXT_FreeBuffer(p);
  EXPECT_FALSE(Exists(RXT_TempMappingName(0)));
}

// Two pipes set the order: the child fills its buffer and signals on ready, this process then
// allocates and fills its own and signals on go, and only then does the child check its bytes.
// Both images are thus complete and alive at the same moment, and a shared file would show up as
// 0x3C in the child or 0xC3 here.
TEST(ImageBuffer, TwoProcessesCapturingAtOnceKeepBothImages) {
  constexpr size_t kSize = RXT_MAPPED_BUFFER_THRESHOLD + 4096;
  int ready[2], go[2];
  // The pipes must exist before the child is started, so that both processes inherit the same
  // ends.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = testsupport::StartChild([&] {
    auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(kSize));
    if (!p || p[-1] != 1) return false;
    std::memset(p, 0xC3, kSize);
    char c = 1;
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return false;
    // A step of 4093 is shorter than a 4096-byte page, so each such page is sampled at least once
    // without reading all of the 4 MB.
    for (size_t i = 0; i < kSize; i += 4093)
      if (p[i] != 0xC3) return false;
    return RXT_FreeBuffer(p) == 1;
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // The child holds slot 0; this process takes the next one.
  auto* mine = static_cast<uint8_t*>(RXT_AllocBuffer(kSize));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine[-1], 1);
  EXPECT_TRUE(Exists(RXT_TempMappingName(0)));
  EXPECT_TRUE(Exists(RXT_TempMappingName(1)));
  std::memset(mine, 0x3C, kSize);
  ASSERT_EQ(write(go[1], &c, 1), 1);
  EXPECT_TRUE(testsupport::ChildSucceeded(child));
  // By now the child has freed its buffer and ended, so this also shows that its cleanup did not
  // touch this process's mapping.
  for (size_t i = 0; i < kSize; i += 4093) ASSERT_EQ(mine[i], 0x3C);
  RXT_FreeBuffer(mine);
  EXPECT_FALSE(Exists(RXT_TempMappingName(1)));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST(ImageBuffer, TemporaryFolderWithoutTrailingSeparator) {
  testsupport::TempDir dir;
  InFreshProcess([&] {
    // Has to precede the first large allocation, which fixes the folder. It changes the child's
    // environment only.
    setenv("TEMP", dir.path().c_str(), 1);
    void* p = RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1);
    // Noted before the free, because the name disappears with it.
    const bool there = Exists(dir.path() + "/~VKC_IF.0");
    RXT_FreeBuffer(p);
    return p && there && RXT_TempMappingFolder() == dir.path() + "/";
  });
}

TEST(ImageBuffer, TemporaryFolderFromTmpdirWhenTempIsUnset) {
  testsupport::TempDir dir;
  InFreshProcess([&] {
    // TEMP is removed first, since TMPDIR is expected to count only without it.
    unsetenv("TEMP");
    setenv("TMPDIR", dir.path().c_str(), 1);
    void* p = RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1);
    const bool there = Exists(dir.path() + "/~VKC_IF.0");
    RXT_FreeBuffer(p);
    return p && there;
  });
}

TEST(ImageBuffer, TemporaryFolderOfAnyLength) {
  testsupport::TempDir dir;
  std::string deep = dir.path();
  // Each level adds 27 characters plus its number, in total 12 x 27 + 14 = 338, which passes the
  // 300 checked below whatever the length of the base folder. mkdir makes one level at a time, so
  // each parent is created before its child.
  for (int i = 0; i < 12; ++i) {
    deep += "/a-rather-long-folder-name-" + std::to_string(i);
    mkdir(deep.c_str(), 0700);
  }
  ASSERT_GT(deep.size(), 300u);
  InFreshProcess([&] {
    setenv("TEMP", deep.c_str(), 1);
    auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_MAPPED_BUFFER_THRESHOLD + 1));
    // The marker is checked along with the file, because a fallback to the heap would also return
    // a usable pointer.
    const bool mapped = p && p[-1] == 1 && Exists(deep + "/~VKC_IF.0");
    RXT_FreeBuffer(p);
    return mapped && !Exists(deep + "/~VKC_IF.0");
  });
}

// A temporary folder whose file system has no room for a buffer's file: the buffer comes from
// the heap, so that every byte of it can be written (a mapped file without its space would kill
// the process at the first page the file system cannot take), and nothing is left in the folder.
TEST(ImageBuffer, AFullTemporaryFolderGivesHeapBuffersAndKeepsNothing) {
  if (!RXT_TempMappingFolder().empty()) GTEST_SKIP() << "the temporary folder of this process is fixed already";
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/";
  std::string why;
  const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
      dir.path(), size_t{8} << 20,
      [&] {
        const auto fail = [](const char* what) {
          std::fprintf(stderr, "%s\n", what);
          return false;
        };
        setenv("TEMP", folder.c_str(), 1);
        // Fills a buffer to its last byte; the marker tells where it lives (0 heap, 1 file).
        const auto filled = [](size_t size, uint8_t marker) {
          auto* p = static_cast<uint8_t*>(RXT_AllocBuffer(size));
          if (!p || p[-1] != marker) return static_cast<uint8_t*>(nullptr);
          std::memset(p, 0xA5, size);
          return p;
        };
        // The file system has 8 MB: one 5 MB file fits, two would need 10 MB, and 12 MB is too
        // much even when nothing else is stored.
        constexpr size_t kFits = size_t{5} << 20, kTooLarge = size_t{12} << 20;
        uint8_t* first = filled(kFits, 1);
        if (!first) return fail("a buffer with room for its file is no file");
        // The file system holds the first file: a second of that size has no room, nor has a
        // larger one, for which the first's kept file would have to grow.
        uint8_t* second = filled(kFits, 0);
        if (!second) return fail("a buffer without room for its file is not on the heap");
        RXT_FreeBuffer(second);
        // From here on the first file is only a kept spare, which is the starting point for the
        // request that would have to grow it.
        RXT_FreeBuffer(first);
        uint8_t* grown = filled(kTooLarge, 0);
        if (!grown) return fail("a buffer too large for the kept file is not on the heap");
        RXT_FreeBuffer(grown);
        // A file system filled to its last byte.
        RXT_ReleaseSpareMappings();
        // The spares were released just before, so the filler can take their space too and no kept
        // file can serve the next request.
        testsupport::FillFileSystem(folder + "filler");
        uint8_t* full = filled(kFits, 0);
        if (!full) return fail("a buffer on a full disk is not on the heap");
        RXT_FreeBuffer(full);
        RXT_ReleaseSpareMappings();
        // The list must be exactly the filler, so slot files and spares alike count as leftovers.
        if (testsupport::FolderEntries(dir.path()) != std::vector<std::string>{"filler"})
          return fail("files were left in the temporary folder");
        return true;
      },
      &why);
  // Where such a small file system cannot be set up, the test is skipped with the reason instead
  // of failing.
  if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
  EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
}

// The flag redirects just one allocation to global memory and is cleared by it. Such a buffer is
// exactly as large as requested and arrives locked, so it is released by GlobalUnlock and
// GlobalFree through its handle, not by RXT_FreeBuffer.
TEST(ImageBuffer, OneShotGlobalMemory) {
  RxtAllocGlobalOnce = 1;
  void* p = RXT_AllocBuffer(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(RxtAllocGlobalOnce, 0);
  HGLOBAL h = GlobalHandle(p);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  GlobalUnlock(h);
  // GlobalFree returns null on success and the handle on failure.
  EXPECT_EQ(GlobalFree(h), nullptr);
  // The next buffer is an image buffer again.
  auto* q = static_cast<uint8_t*>(RXT_AllocBuffer(100));
  EXPECT_EQ(q[-1], 0);
  RXT_FreeBuffer(q);
}

TEST(Dib, NewDibSizes) {
  struct Case {
    unsigned width, height, bits;
    unsigned bitCount;
    size_t stride;
  } cases[] = {{1600, 1200, 48, 48, 9600}, {10, 1, 16, 24, 32}, {5, 3, 24, 24, 16},
               {5, 3, 48, 48, 30},         {5, 2, 8, 8, 8},     {7, 1, 1, 1, 4},
               {3, 1, 30, 48, 18}};
  for (const Case& c : cases) {
    Image image(RXT_NewDib(c.width, c.height, c.bits));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->biSize, 40u);
    EXPECT_EQ(image->biBitCount, c.bitCount);
    EXPECT_EQ(RXT_DibStride(image.get()), c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(image->biSizeImage, c.stride * c.height);
    EXPECT_EQ(image->biClrUsed, 0u);
    EXPECT_EQ(image->biPlanes, 1);
    EXPECT_TRUE(Aligned(image.get()));
  }
  Image big(RXT_NewDib(1600, 1200, 48));
  EXPECT_EQ(big->biSizeImage, 11520000u);
  // Sizes no DIB can hold.
  EXPECT_EQ(RXT_NewDib(0x80000000u, 1, 24), nullptr);
  // The pixels would need 100000 x 100000 x 6 = 60,000,000,000 bytes, far more than the 32-bit
  // biSizeImage can express.
  EXPECT_EQ(RXT_NewDib(100000, 100000, 48), nullptr);
}

// A negative height marks a top-down picture and still counts as that many rows, whereas a
// negative width counts as no columns at all.
TEST(Dib, WidthAndRowsOfTheHeader) {
  BITMAPINFOHEADER h{};
  struct Case {
    LONG width, height;
    size_t columns, rows;
  } cases[] = {{5, 3, 5, 3}, {5, -3, 5, 3}, {0, 2, 0, 2}, {-4, 2, 0, 2}};
  for (const Case& c : cases) {
    h.biWidth = c.width;
    h.biHeight = c.height;
    EXPECT_EQ(RXT_DibWidth(&h), c.columns) << c.width;
    EXPECT_EQ(RXT_DibRows(&h), c.rows) << c.height;
  }
}

TEST(Dib, InitDibHeader) {
  BITMAPINFOHEADER h;
  // Starting from all ones makes a field that the function forgets to set visible.
  std::memset(&h, 0xFF, sizeof h);
  RXT_InitDibHeader(&h, 5, 3);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biBitCount, 24);
  // A row of 5 x 3 = 15 bytes is padded to 16, times 3 rows.
  EXPECT_EQ(h.biSizeImage, 48u);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
}

// The address follows from the header alone, so the test just edits header fields and never reads
// the pixels. Each colour table entry takes 4 bytes: 256 entries give 1024, the implied tables of
// 4 and 1 bits give 64 and 8, and 24 bits has none.
TEST(Dib, PixelArrayAddress) {
  Image image(RXT_NewDib(4, 4, 8));
  auto* base = reinterpret_cast<uint8_t*>(image.get());
  // The library's 8-bit images carry no colour table: their pixels follow the header.
  EXPECT_EQ(RXT_GetDibBits(image.get()), base + 40);
  image->biClrUsed = 256;
  EXPECT_EQ(RXT_GetDibBits(image.get()), base + 40 + 1024);
  image->biClrUsed = 0;
  image->biBitCount = 4;
  EXPECT_EQ(RXT_GetDibBits(image.get()), base + 40 + 64);
  image->biBitCount = 1;
  EXPECT_EQ(RXT_GetDibBits(image.get()), base + 40 + 8);
  image->biBitCount = 24;
  EXPECT_EQ(RXT_GetDibBits(image.get()), base + 40);
}

TEST(Dib, FlipKeepsTheMiddleRowOfAnOddCount) {
  Image image = NewFilled(3, 5, 24);
  // Reducing by a factor of 1 serves as a copy, against which the in-place change is compared.
  Image before(RXT_ReduceDib(image.get(), 1, 0));
  EXPECT_EQ(RXT_FlipDib(image.get()), 1);
  for (size_t r = 0; r < 5; ++r)
    for (size_t x = 0; x < 3; ++x)
      for (int b = 0; b < 3; ++b) EXPECT_EQ(Byte(image.get(), r, x, b), Byte(before.get(), 4 - r, x, b));
  EXPECT_EQ(RXT_FlipDib(nullptr), 0);
}

// Pixels change places as a whole: column x comes from 4 - x, column 2 stays, and the bytes inside
// a pixel keep their order at each depth.
TEST(Dib, MirrorKeepsTheMiddlePixelOfAnOddWidth) {
  for (unsigned bits : {8u, 24u, 48u}) {
    Image image = NewFilled(5, 2, bits);
    Image before(RXT_ReduceDib(image.get(), 1, 0));
    EXPECT_EQ(RXT_MirrorDib(image.get()), 1);
    const int bytes = static_cast<int>(bits / 8);
    for (size_t r = 0; r < 2; ++r)
      for (size_t x = 0; x < 5; ++x)
        for (int b = 0; b < bytes; ++b) EXPECT_EQ(Byte(image.get(), r, x, b), Byte(before.get(), r, 4 - x, b)) << bits;
  }
  EXPECT_EQ(RXT_MirrorDib(nullptr), 0);
}

// Each target pixel is the first one of its 2 x 2 block. Sizes round down, 7 x 5 to 3 x 2, so the
// last column and row are dropped; the new rows take 9 bytes padded to 12.
TEST(Dib, Decimation) {
  Image image = NewFilled(7, 5, 24);
  Image half(RXT_ReduceDib(image.get(), 2, 0));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->biWidth, 3);
  EXPECT_EQ(half->biHeight, 2);
  EXPECT_EQ(half->biSizeImage, 2 * 12u);
  for (size_t r = 0; r < 2; ++r)
    for (size_t x = 0; x < 3; ++x)
      for (int b = 0; b < 3; ++b) EXPECT_EQ(Byte(half.get(), r, x, b), Byte(image.get(), 2 * r, 2 * x, b));
  EXPECT_EQ(RXT_DecimateDib(image.get(), 11, 0), nullptr);
  EXPECT_EQ(RXT_DecimateDib(image.get(), 0, 0), nullptr);
  EXPECT_EQ(RXT_DecimateDib(nullptr, 2, 0), nullptr);
}

// The last argument of RXT_ReduceDib picks averaging instead of decimation. Target pixel (1, 1)
// covers source rows and columns 2-3 for a factor of 2 and 4-7 for a factor of 4. The sum is
// divided by shifting, so fractions are cut off, not rounded.
TEST(Dib, AveragingByTwoAndFour) {
  Image wide = NewFilled(9, 9, 48);
  Image by2(RXT_ReduceDib(wide.get(), 2, 1));
  Image by4(RXT_AverageDib(wide.get(), 4));
  ASSERT_TRUE(by2 && by4);
  EXPECT_EQ(by2->biWidth, 4);
  EXPECT_EQ(by4->biWidth, 2);
  EXPECT_EQ(by4->biHeight, 2);
  for (int c = 0; c < 3; ++c) {
    unsigned sum = 0;
    for (size_t y = 0; y < 2; ++y)
      for (size_t x = 0; x < 2; ++x) sum += Word(wide.get(), 2 + y, 2 + x, c);
    EXPECT_EQ(Word(by2.get(), 1, 1, c), sum >> 2);
    sum = 0;
    for (size_t y = 0; y < 4; ++y)
      for (size_t x = 0; x < 4; ++x) sum += Word(wide.get(), 4 + y, 4 + x, c);
    EXPECT_EQ(Word(by4.get(), 1, 1, c), sum >> 4);
  }
  for (unsigned bits : {8u, 24u}) {
    Image narrow = NewFilled(5, 4, bits);
    Image avg(RXT_AverageDib(narrow.get(), 2));
    ASSERT_TRUE(avg);
    const int channels = static_cast<int>(bits / 8);
    for (int c = 0; c < channels; ++c) {
      const unsigned sum = Byte(narrow.get(), 2, 2, c) + Byte(narrow.get(), 2, 3, c) + Byte(narrow.get(), 3, 2, c) +
                           Byte(narrow.get(), 3, 3, c);
      EXPECT_EQ(Byte(avg.get(), 1, 1, c), sum >> 2) << bits;
    }
  }
  // 16-bit grey is averaged by its words, not its low bytes.
  Image grey(RXT_NewDib(4, 2, 8));  // rows of 4 bytes: two 16-bit words
  // RXT_NewDib turns a request for 16 bits into 24, so a 16-bit grey image is made by relabelling
  // an 8-bit one of the same row length.
  grey->biBitCount = 16;
  grey->biWidth = 2;
  const uint16_t words[2] = {1000, 3000};
  std::memcpy(RXT_GetDibBits(grey.get()), words, sizeof words);
  std::memcpy(RXT_GetDibBits(grey.get()) + 4, words, sizeof words);
  Image greyAvg(RXT_AverageDib(grey.get(), 2));
  ASSERT_TRUE(greyAvg);
  uint16_t v;
  std::memcpy(&v, RXT_GetDibBits(greyAvg.get()), 2);
  EXPECT_EQ(v, 2000);

  // A factor of 4 is refused for 24 bits although the picture is large enough, and a factor of 3
  // is refused even for 48 bits.
  EXPECT_EQ(RXT_AverageDib(NewFilled(8, 8, 24).get(), 4), nullptr);
  EXPECT_EQ(RXT_AverageDib(wide.get(), 3), nullptr);
}

// The last pixel of the last row is checked, which is reached correctly only if the 24-bit row
// padding is skipped. At 48 bits whole words trade places, not single bytes.
TEST(Dib, RedBlueSwap) {
  Image rgb24 = NewFilled(5, 2, 24);
  Image before(RXT_ReduceDib(rgb24.get(), 1, 0));
  RXT_SwapDibRedBlue(rgb24.get());
  EXPECT_EQ(Byte(rgb24.get(), 1, 4, 0), Byte(before.get(), 1, 4, 2));
  EXPECT_EQ(Byte(rgb24.get(), 1, 4, 2), Byte(before.get(), 1, 4, 0));
  EXPECT_EQ(Byte(rgb24.get(), 1, 4, 1), Byte(before.get(), 1, 4, 1));
  Image rgb48 = NewFilled(3, 2, 48);
  Image before48(RXT_ReduceDib(rgb48.get(), 1, 0));
  RXT_SwapDibRedBlue(rgb48.get());
  EXPECT_EQ(Word(rgb48.get(), 1, 2, 0), Word(before48.get(), 1, 2, 2));
  EXPECT_EQ(Word(rgb48.get(), 1, 2, 2), Word(before48.get(), 1, 2, 0));
}

TEST(Dib, ConversionTo8BitsEndsBottomUp) {
  Image image(RXT_NewDib(5, 3, 48));
  for (size_t r = 0; r < 3; ++r)
    for (size_t x = 0; x < 5; ++x) {
      // Each channel carries its origin in the high byte, which is what remains after a shift by
      // 8: red tells the row (0x01 to 0x03), green is 0x10 everywhere, and blue is 0x20 plus the
      // row.
      const uint16_t px[3] = {static_cast<uint16_t>(0x100 * (r + 1) + x), static_cast<uint16_t>(0x1000 + x),
                              static_cast<uint16_t>(0x2000 + 0x100 * r)};
      std::memcpy(RXT_GetDibBits(image.get()) + r * 30 + 6 * x, px, 6);
    }
  EXPECT_EQ(RXT_ConvertDibTo8Bit(image.get(), 8), 1);
  EXPECT_EQ(image->biBitCount, 24);
  // The conversion works in place, so rows shrink from 30 bytes to 15 padded to 16.
  EXPECT_EQ(RXT_DibStride(image.get()), 16u);
  EXPECT_EQ(image->biSizeImage, 48u);
  // The first memory row is the former last row (r = 2), pixels B, G, R.
  for (size_t x = 0; x < 5; ++x) {
    EXPECT_EQ(Byte(image.get(), 0, x, 0), 0x22);
    EXPECT_EQ(Byte(image.get(), 0, x, 1), 0x10);
    EXPECT_EQ(Byte(image.get(), 0, x, 2), 0x03);
    EXPECT_EQ(Byte(image.get(), 2, x, 2), 0x01);
  }
  // Byte 15 is the single padding byte of the first row; it lies where 48-bit samples were before,
  // so it must be cleared explicitly.
  EXPECT_EQ(RXT_GetDibBits(image.get())[15], 0);  // padding

  Image grey(RXT_NewDib(4, 2, 8));  // rows of 4 bytes: two 16-bit words
  grey->biBitCount = 16;
  grey->biWidth = 2;
  // Shifted right by 6, these become 0xFF and 0x01 in the first row and 0x04 and 0x00 in the
  // second; the rows then change places.
  const uint16_t rows[2][2] = {{0x3FC0, 0x0040}, {0x0100, 0x0000}};
  std::memcpy(RXT_GetDibBits(grey.get()), rows[0], 4);
  std::memcpy(RXT_GetDibBits(grey.get()) + 4, rows[1], 4);
  EXPECT_EQ(RXT_ConvertDibTo8Bit(grey.get(), 0x8000), 1);  // shift 6
  EXPECT_EQ(grey->biBitCount, 8);
  EXPECT_EQ(grey->biClrUsed, 0u);
  EXPECT_EQ(RXT_GetDibBits(grey.get()), reinterpret_cast<uint8_t*>(grey.get()) + 40);
  EXPECT_EQ(Byte(grey.get(), 1, 0, 0), 0xFF);  // former first row, now last
  EXPECT_EQ(Byte(grey.get(), 1, 1, 0), 0x01);
  EXPECT_EQ(Byte(grey.get(), 0, 0, 0), 0x04);
  // A 24-bit image has no 16-bit samples to reduce, so the conversion declines with 0.
  Image other = NewFilled(2, 2, 24);
  EXPECT_EQ(RXT_ConvertDibTo8Bit(other.get(), 8), 0);
}
