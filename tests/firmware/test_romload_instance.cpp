// One running instance per user and program name (winplat/instance.h): the lock, the request to
// come to the front, a lock given up, a socket left behind, and a runtime folder that is not private.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "testsupport/temp_dir.h"
#include "winplat/instance.h"

namespace {

using winplat::InstanceLock;
using winplat::InstanceStatus;

// The tests share this name so that their locks compete for one socket; its spaces become
// underscores in the socket's file name.
const char kName[] = "Veldmark KMV 2 Firmware Downloader";

// Each test gets a runtime folder of its own, so its locks meet neither another test's nor those
// of a program running on the machine.
class RomloadInstance : public ::testing::Test {
 protected:
  testsupport::TempDir runtime_;
  // Must stay below runtime_: members are initialized in the order of declaration, and this one
  // reads the folder's path.
  testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(RomloadInstance, SecondStartAsksTheFirstToComeToTheFront) {
  // Declared before the lock so that it outlives the callback that refers to it; atomic, so the
  // callback may count from another thread.
  std::atomic<int> activations = 0;
  InstanceLock first(kName);
  ASSERT_EQ(first.Acquire([&] { ++activations; }), InstanceStatus::kFirst);
  struct stat st;
  ASSERT_EQ(stat((runtime_.path() + "/kmv").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: the owner alone may
  // enter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(InstanceLock::SocketPath(kName), runtime_.path() + "/kmv/Veldmark_KMV_2_Firmware_Downloader.sock");

  // The second lock is destroyed at the end of each round while the first stays held, so the count
  // must equal the round: one activation for each refused start.
  for (int start = 1; start <= 2; ++start) {
    InstanceLock second(kName);
    EXPECT_EQ(second.Acquire([] { ADD_FAILURE() << "the second start listens"; }), InstanceStatus::kOtherRunning);
    EXPECT_TRUE(second.OtherAnswered());
    EXPECT_EQ(activations, start);
  }
  // Another program's name is not in the way.
  InstanceLock other("Veldmark KMV Jx Firmware Downloader");
  EXPECT_EQ(other.Acquire(nullptr), InstanceStatus::kFirst);
}

TEST_F(RomloadInstance, LockGoesWithTheInstanceAndALeftSocketIsReplaced) {
  {
    // The inner block ends this lock's life before the socket path is looked at.
    InstanceLock first(kName);
    ASSERT_EQ(first.Acquire(nullptr), InstanceStatus::kFirst);
  }
  EXPECT_FALSE(testsupport::FileExists(InstanceLock::SocketPath(kName)));
  // A socket file left by an instance that crashed.
  testsupport::WriteFile(InstanceLock::SocketPath(kName), "");
  // Reaching this counter through the later start shows that a listening socket has taken the
  // place of the empty file.
  std::atomic<int> activations = 0;
  InstanceLock next(kName);
  ASSERT_EQ(next.Acquire([&] { ++activations; }), InstanceStatus::kFirst);
  InstanceLock later(kName);
  EXPECT_EQ(later.Acquire(nullptr), InstanceStatus::kOtherRunning);
  EXPECT_TRUE(later.OtherAnswered());
  EXPECT_EQ(activations, 1);
}

TEST_F(RomloadInstance, RuntimeFolderOthersMayEnterIsNotUsed) {
  ASSERT_EQ(mkdir((runtime_.path() + "/kmv").c_str(), 0755), 0);
  // The umask can take bits away from mkdir's mode; under 077 the folder would come out as 0700
  // and pass as private.
  ASSERT_EQ(chmod((runtime_.path() + "/kmv").c_str(), 0755), 0);
  EXPECT_EQ(InstanceLock::RuntimeFolder(), "");
  InstanceLock first(kName);
  EXPECT_EQ(first.Acquire(nullptr), InstanceStatus::kUnavailable);
}

TEST_F(RomloadInstance, WithoutARuntimeFolderTheTemporaryFolderServes) {
  // Hides the variable the fixture has set, so that the lookup has to fall back to TMPDIR.
  testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  testsupport::ScopedEnv tmp("TMPDIR", runtime_.path());
  // The user's number in the folder name keeps users apart where they share one temporary folder.
  EXPECT_EQ(InstanceLock::RuntimeFolder(), runtime_.path() + "/kmv-" + std::to_string(getuid()));
  InstanceLock first(kName);
  EXPECT_EQ(first.Acquire(nullptr), InstanceStatus::kFirst);
  InstanceLock second(kName);
  EXPECT_EQ(second.Acquire(nullptr), InstanceStatus::kOtherRunning);
}

}  // namespace
