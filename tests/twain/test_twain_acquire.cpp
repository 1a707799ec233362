// The data source in a program of its own that knows nothing of wxWidgets or of our platform
// (twainacquire), on a machine without a display: the source manager finds EKMV_T in the program
// folder, and the program acquires natively and in memory without the user interface; asking for
// the user interface fails cleanly; a full-size acquisition where the temporary folder has no
// room for the image buffers' files, and full-size acquisitions that leave nothing in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "acquire_env.h"
#include "app_test_support.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/small_fs.h"
#include "tiff_test_tools.h"
#include "winplat/profile.h"

namespace {

using testsupport::BinDir;
using testsupport::RunCommand;
using testsupport::ScopedEnv;

class TwainAcquire : public ::testing::Test {
 protected:
  // Runs twainacquire with these arguments; its exit status, its report in *out.
  int Acquire(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{BinDir() + "/twainacquire", "--timeout", "120"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    const int status = RunCommand(argv, out, &err);
    EXPECT_EQ(err, "");
    return status;
  }

  twaintest::AcquireEnv acquire_;
  apptest::AppEnv& env_ = acquire_.env;
  ScopedEnv display_{"DISPLAY", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(TwainAcquire, AProgramWithoutADisplayListsAndAcquiresWithoutTheUserInterface) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  std::string out;
  ASSERT_EQ(Acquire({"--list"}, &out), 0) << out;
  EXPECT_EQ(out, "source: Veldmark KMV 2 (Veldmark, protocol 2.1)\n");

  const std::string tif = env_.Documents() + "/native.tif";
  ASSERT_EQ(Acquire({"--source", "Veldmark KMV 2", "--indicators", "0", "--out", tif}, &out), 0) << out;
  for (const char* step : {"opened: Veldmark KMV 2\n", "author: Veldmark KMV 2\n", "negotiated\n", "xferready\n",
                           "imageinfo: 400 x 300, 48 bits, 3 samples, pixel type 2, 300 dpi\n", "endxfer: 0 left\n",
                           "closed\n"})
    EXPECT_NE(out.find(step), std::string::npos) << step << " in\n" << out;
  std::string info, err;
  ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;

  const std::string pgm = env_.Documents() + "/memory.pgm";
  ASSERT_EQ(Acquire({"--xfer", "memory", "--pixel", "gray", "--indicators", "0", "--handle", "--out", pgm}, &out), 0)
      << out;
  EXPECT_NE(out.find("imageinfo: 400 x 300, 16 bits, 1 samples, pixel type 1"), std::string::npos) << out;
  std::string identified;
  ASSERT_EQ(RunCommand({"identify", "-format", "%m %w %h %z", pgm}, &identified), 0);
  EXPECT_EQ(identified, "PGM 400 300 16");
}

// The camera's full picture (1600 x 1200 at 48 bits: 11 MB) where the temporary folder's file
// system has no room for it: the host application gets its image and lives on (a buffer mapped
// onto a file without space would end it, the source being part of its process), and the folder
// is left empty.
TEST_F(TwainAcquire, AFullSizeImageWhereTheTemporaryFolderHasNoRoom) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  ASSERT_TRUE(
      WritePrivateProfileStringA("ControlPanel", "Resolution", "1", (env_.SettingsFolder() + "Quick.ini").c_str()));
  testsupport::TempDir temp;
  const std::string tif = env_.Documents() + "/full.tif";
  std::string why;
  const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
      temp.path(), size_t{2} << 20,
      [&] {
        setenv("TEMP", (temp.path() + "/").c_str(), 1);
        std::string out;
        EXPECT_EQ(Acquire({"--source", "Veldmark KMV 2", "--indicators", "0", "--out", tif}, &out), 0) << out;
        EXPECT_NE(out.find("imageinfo: 1600 x 1200, 48 bits"), std::string::npos) << out;
        std::string info, err;
        EXPECT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
        EXPECT_NE(info.find("Image Width: 1600 Image Length: 1200"), std::string::npos) << info;
        EXPECT_EQ(testsupport::FolderEntries(temp.path()), std::vector<std::string>{});
        return !::testing::Test::HasFailure();
      },
      &why);
  if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
  EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
}

// Every capability the source lists, with its current value and the values it offers: those of a
// quarter-resolution 48-bit colour capture of a 1600 x 1200 camera, in inches.
const char kCapabilities[] =
    "opened: Veldmark KMV 2\n"
    "CAP_AUTHOR: \"Veldmark KMV 2\"\n"
    "CAP_EXTENDEDCAPS: ICAP_XFERMECH CAP_XFERCOUNT\n"
    "CAP_SUPPORTEDCAPS: CAP_AUTHOR CAP_EXTENDEDCAPS CAP_SUPPORTEDCAPS CAP_XFERCOUNT ICAP_BITORDER ICAP_COMPRESSION "
    "ICAP_MAXFRAMES ICAP_ORIENTATION ICAP_PHYSICALWIDTH ICAP_PHYSICALHEIGHT ICAP_PIXELFLAVOR ICAP_PIXELTYPE "
    "ICAP_PLANARCHUNKY ICAP_UNITS ICAP_XFERMECH CAP_INDICATORS CAP_UICONTROLLABLE CAP_DEVICEONLINE ICAP_BITDEPTH "
    "ICAP_XRESOLUTION ICAP_YRESOLUTION ICAP_IMAGEFILEFORMAT ICAP_FRAMES\n"
    "CAP_XFERCOUNT: -1\n"
    "ICAP_BITORDER: 1\n"
    "ICAP_COMPRESSION: 0\n"
    "ICAP_MAXFRAMES: 1\n"
    "ICAP_ORIENTATION: 0\n"
    "ICAP_PHYSICALWIDTH: 1.3333\n"
    "ICAP_PHYSICALHEIGHT: 1\n"
    "ICAP_PIXELFLAVOR: 0\n"
    "ICAP_PIXELTYPE: 2 (of 2 1)\n"
    "ICAP_PLANARCHUNKY: 0\n"
    "ICAP_UNITS: 0 (of 0 1 5)\n"
    "ICAP_XFERMECH: 0 (of 0 2)\n"
    "CAP_INDICATORS: TRUE\n"
    "CAP_UICONTROLLABLE: TRUE\n"
    "CAP_DEVICEONLINE: TRUE\n"
    "ICAP_BITDEPTH: 48 (of 24 48)\n"
    "ICAP_XRESOLUTION: 300\n"
    "ICAP_YRESOLUTION: 300\n"
    "ICAP_IMAGEFILEFORMAT: 0 (of 0 2)\n"
    "ICAP_FRAMES: 0 0 1.3333 1\n"
    "closed\n";

TEST_F(TwainAcquire, ListsEveryCapabilityWithItsCurrentValue) {
  std::string out;
  ASSERT_EQ(Acquire({"--source", "Veldmark KMV 2", "--caps"}, &out), 0) << out;
  EXPECT_EQ(out, kCapabilities);
  // Fixed-point values with a point where the user's decimal sign is a comma.
  testsupport::UserLocale locale("de_DE.UTF-8");
  ASSERT_TRUE(locale.Active());
  ASSERT_EQ(Acquire({"--caps"}, &out), 0) << out;
  EXPECT_EQ(out, kCapabilities);
}

// The image buffers of the camera's full picture are files in the temporary folder ($TMPDIR here,
// without $TEMP): a program that ends normally leaves none there, whether it closed the source or
// ended with the source still open (a picture transferred in memory is held until the source is
// disabled; one transferred natively leaves its buffer's file kept for the next picture).
TEST_F(TwainAcquire, AProgramThatEndsLeavesNothingInTheTemporaryFolder) {
  ASSERT_TRUE(
      WritePrivateProfileStringA("ControlPanel", "Resolution", "1", (env_.SettingsFolder() + "Quick.ini").c_str()));
  testsupport::TempDir temp;
  ScopedEnv noTemp("TEMP", std::nullopt), tmpdir("TMPDIR", temp.path());
  struct Case {
    std::vector<std::string> args;
    const char* end;
  };
  for (const Case& c : {Case{{"--xfer", "memory"}, "endxfer: 0 left\nclosed\n"},
                        Case{{"--xfer", "memory", "--leave-open"}, "memory: 400 strips\nleft open\n"},
                        Case{{"--xfer", "native", "--leave-open"}, "bytes\nleft open\n"}}) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"--indicators", "0", "--buffer", "28800"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    ASSERT_EQ(Acquire(args, &out), 0) << out;
    EXPECT_NE(out.find("imageinfo: 1600 x 1200, 48 bits"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(c.end)) << out;
    EXPECT_EQ(testsupport::FolderEntries(temp.path()), std::vector<std::string>{});
  }
}

TEST_F(TwainAcquire, TheUserInterfaceWithoutADisplayFailsCleanly) {
  std::string out;
  EXPECT_EQ(Acquire({"--ui"}, &out), 1) << out;
  EXPECT_NE(out.find("enable: rc 1 cc 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("closed\n"), std::string::npos) << out;
}

// A TWAIN application takes its user's locale at start (twainacquire does); the source works in it:
// it finds its modules, the camera by either road and its settings whatever the locale's letters.
class TwainAcquireInALocale : public TwainAcquire, public ::testing::WithParamInterface<std::string> {};

TEST_P(TwainAcquireInALocale, ListsAndAcquires) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  const std::string tif = env_.Documents() + "/native.tif";
  {
    testsupport::UserLocale locale(GetParam());
    ASSERT_TRUE(locale.Active());
    std::string out;
    ASSERT_EQ(Acquire({"--list"}, &out), 0) << out;
    EXPECT_EQ(out, "source: Veldmark KMV 2 (Veldmark, protocol 2.1)\n");
    ASSERT_EQ(Acquire({"--source", "Veldmark KMV 2", "--indicators", "0", "--out", tif}, &out), 0) << out;
    EXPECT_NE(out.find("imageinfo: 400 x 300, 48 bits, 3 samples, pixel type 2, 300 dpi\n"), std::string::npos) << out;
    EXPECT_NE(out.find("endxfer: 0 left\n"), std::string::npos) << out;
    ASSERT_EQ(Acquire({"--caps"}, &out), 0) << out;
    EXPECT_EQ(out, kCapabilities);
  }
  std::string info, err;
  ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
  EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(UserLocales, TwainAcquireInALocale, ::testing::ValuesIn(testsupport::kUserLocales),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
