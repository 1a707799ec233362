// Global memory handles: the handle is the block, sizes and lock counts are kept beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "winplat/errors.h"
#include "winplat/globalmem.h"

namespace {

TEST(GlobalMem, ZeroInitAndSize) {
  for (UINT flags : {GHND, GPTR, GMEM_ZEROINIT | GMEM_SHARE}) {
    SCOPED_TRACE(flags);
    HGLOBAL h = GlobalAlloc(flags, 4096);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 4096u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_EQ(p, h);  // the handle is the block
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMem, LockCountsOfMoveableBlocks) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  SetLastError(ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(GlobalUnlock(h));  // unlocked now: FALSE with no error
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(h));    // not locked
  EXPECT_EQ(GetLastError(), 158u);  // ERROR_NOT_LOCKED
  EXPECT_EQ(GlobalFree(h), nullptr);

  // Fixed blocks carry no lock count.
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
  EXPECT_EQ(GlobalLock(fixed), fixed);
  EXPECT_TRUE(GlobalUnlock(fixed));
  EXPECT_TRUE(GlobalUnlock(fixed));
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(GlobalMem, HandlesCanBeReleasedWithFree) {
  HGLOBAL h = GlobalAlloc(GHND, 1 << 20);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memset(p, 0x5A, 1 << 20);
  GlobalUnlock(h);
  std::free(h);  // as a TWAIN application frees an image it received
  // A new block may reuse the address; its size is its own.
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 24);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(GlobalSize(next), 24u);
  EXPECT_EQ(GlobalFree(next), nullptr);
}

TEST(GlobalMem, ReAllocKeepsContentsAndZeroesTheGrowth) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(GlobalLock(h), "abcdefgh", 8);
  GlobalUnlock(h);
  HGLOBAL bigger = GlobalReAlloc(h, 64 * 1024, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(GlobalSize(bigger), 64u * 1024);
  auto* p = static_cast<char*>(GlobalLock(bigger));
  EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
  for (int i = 8; i < 64 * 1024; ++i) ASSERT_EQ(p[i], 0) << i;
  GlobalUnlock(bigger);
  HGLOBAL smaller = GlobalReAlloc(bigger, 4, GMEM_MOVEABLE);
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(GlobalSize(smaller), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(smaller), "abcd", 4), 0);
  GlobalUnlock(smaller);
  EXPECT_EQ(GlobalFree(smaller), nullptr);
}

TEST(GlobalMem, GlobalHandleAndUnknownHandles) {
  HGLOBAL h = GlobalAlloc(GHND, 32);
  void* p = GlobalLock(h);
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);

  int notABlock = 0;
  SetLastError(0);
  EXPECT_EQ(GlobalSize(&notABlock), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalLock(&notABlock), nullptr);
  EXPECT_FALSE(GlobalUnlock(&notABlock));
  EXPECT_EQ(GlobalHandle(&notABlock), nullptr);
  EXPECT_EQ(GlobalReAlloc(&notABlock, 8, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalFree(&notABlock), &notABlock);  // returned when it cannot be freed
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMem, HugeRequestsFail) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX - 4096), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
