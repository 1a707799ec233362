// The About box's figures against what the system says through other roads: the memory in
// /proc/meminfo, the free space as df reports it, the firmware version of a simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "app_object_test.h"
#include "kmv2/about_figures.h"
#include "kmv2/error_message.h"
#include "testsupport/temp_dir.h"

namespace {

using apptest::AppObjectTest;

TEST(AboutFigures, MemoryAsTheKernelReportsIt) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  uint64_t total = 0;
  while (meminfo >> key >> total >> unit)
    if (key == "MemTotal:") break;
  ASSERT_EQ(key, "MemTotal:");
  uint64_t kb = 0;
  ASSERT_TRUE(PhysicalMemoryKB(&kb));
  EXPECT_EQ(kb, total);
  EXPECT_EQ(MemoryLine(), std::to_string(total) + " KB");
}

TEST(AboutFigures, FreeSpaceOfTheImagesFolderAsDfReportsIt) {
  if (!testsupport::HaveTool("df")) GTEST_SKIP() << "df missing";
  testsupport::TempDir dir;
  // Other programs write meanwhile: df's figure must lie between ours just before and just after
  // it, in one of a few tries. df measures while its output files (RunCommand's, in the temporary
  // folder) hold a few blocks: 64 KB of slack for them and for rounding.
  uint64_t kb = 0, before = 0, after = 0, available = 0;
  bool agreed = false;
  for (int tries = 0; tries < 20 && !agreed; ++tries) {
    std::string out;
    ASSERT_TRUE(FreeDiskSpaceKB(dir.path(), &before));
    ASSERT_EQ(testsupport::RunCommand({"df", "-k", "--output=avail", dir.path()}, &out), 0);
    ASSERT_TRUE(FreeDiskSpaceKB(dir.path(), &after));
    std::istringstream lines(out);
    std::string header;
    lines >> header >> available;
    agreed = available + 64 >= std::min(before, after) && available <= std::max(before, after) + 64;
  }
  EXPECT_TRUE(agreed) << "df " << available << " KB, ours " << before << " and " << after << " KB";
  const std::string line = DiskSpaceLine(dir.path() + "/");
  EXPECT_EQ(line.substr(line.find(" KB Free on ")), " KB Free on " + dir.path());
  // A folder that does not exist has no figure.
  EXPECT_FALSE(FreeDiskSpaceKB(dir.path() + "/gone/away", &kb));
  EXPECT_EQ(DiskSpaceLine(dir.path() + "/gone/away"), "Unavailable");
}

class AboutCamera : public AppObjectTest {};

TEST_F(AboutCamera, FirmwareLineWithAndWithoutACamera) {
  std::string line = "stale";
  EXPECT_FALSE(FirmwareLine(Camera(), &line));  // never opened
  EXPECT_EQ(line, "");
  sim_.Configure({testsupport::SimCamera("KMV 3K", 0, 2, apptest::kSimSerial)});
  Start();
  ASSERT_TRUE(FirmwareLine(Camera(), &line));
  EXPECT_EQ(line, "Firmware Version: " + std::string(sim_.At(0, 2).Firmware()));
  EXPECT_TRUE(Texts().empty());
}

}  // namespace
