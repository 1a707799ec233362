// The data source's camera window in a program of its own that knows nothing of wxWidgets
// (twainacquire), on a display: the source makes the window when the program enables it with the
// user interface, and the user works it with the mouse and the keyboard (xdotool): Capture &&
// Transfer and the Enhance window's Transfer hand the image to the program, Escape and File > Exit
// ask the program to close the source. Without the user interface, a capture's progress window
// cancelled asks it too. Without the camera the program's user is shown why.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquire_env.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"
#include "winplat/profile.h"

extern char** environ;

namespace {

using testsupport::BinDir;
using testsupport::RunCommand;

class TwainAcquireWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testsupport::HaveTool("xdotool")) << "xdotool is missing (./dev installs it)"; }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  // Starts twainacquire, with the user interface unless told otherwise; its report and what it
  // writes on stderr go to files.
  void Start(const std::vector<std::string>& args, bool ui = true) {
    std::vector<std::string> argv{BinDir() + "/twainacquire", "--timeout",
                                  std::to_string(testsupport::kWaitLimitSeconds)};
    if (ui) argv.push_back("--ui");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, p[0], &actions, nullptr, p.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The program's camera window as soon as it is shown.
  std::string Window() {
    std::string out;
    RunCommand(
        testsupport::WithWaitLimit({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid_)}),
        &out);
    return out.substr(0, out.find('\n'));
  }
  // Keys typed into the window as a user types them.
  void Type(const std::string& window, const std::vector<std::string>& keys) {
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(RunCommand(testsupport::WithWaitLimit({"xdotool", "windowfocus", "--sync", window})), 0);
    for (const std::string& key : keys) ASSERT_EQ(RunCommand({"xdotool", "key", "--clearmodifiers", key}), 0);
  }
  // A click at a point of the window given from its right and bottom edges.
  static void ClickFromCorner(const std::string& window, int fromRight, int fromBottom) {
    ASSERT_FALSE(window.empty());
    std::string geometry;
    ASSERT_EQ(RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, &geometry), 0);
    const auto value = [&geometry](const std::string& key) {
      const size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    ASSERT_EQ(RunCommand({"xdotool", "mousemove", "--window", window, std::to_string(value("WIDTH") - fromRight),
                          std::to_string(value("HEIGHT") - fromBottom), "click", "1"}),
              0);
  }
  // The program's exit status once it has ended (-1 when it was killed); its report.
  int Wait() {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Report() const { return testsupport::ReadFile(report_); }
  std::string Errors() const { return testsupport::ReadFile(errors_); }

  // Without live preview.
  twaintest::AcquireEnv acquire_{"ActiveViewfinder=0\n"};
  apptest::AppEnv& env_ = acquire_.env;
  std::string report_ = acquire_.sim.File("report.txt");
  std::string errors_ = acquire_.sim.File("errors.txt");
  pid_t pid_ = -1;
};

TEST_F(TwainAcquireWindow, CaptureAndTransferHandsTheImageToTheProgram) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  const std::string tif = env_.Documents() + "/window.tif";
  Start({"--out", tif});
  // "Capture & Transfer" is the control panel's last button, in the window's bottom right corner.
  ClickFromCorner(Window(), 112, 28);
  EXPECT_EQ(Wait(), 0) << Report();
  const std::string report = Report();
  for (const char* step : {"enabled\nxferready\n", "imageinfo: 400 x 300, 48 bits, 3 samples, pixel type 2, 300 dpi\n",
                           "endxfer: 0 left\n", "closed\n"})
    EXPECT_NE(report.find(step), std::string::npos) << step << " in\n" << report;
  std::string info, err;
  ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
}

TEST_F(TwainAcquireWindow, EnhanceTransferHandsTheCorrectedPictureToTheProgram) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  const std::string tif = env_.Documents() + "/enhanced.tif";
  Start({"--out", tif});
  ClickFromCorner(Window(), 112, 59);  // "Capture & Enhance", above "Capture & Transfer"
  std::string found;
  RunCommand(testsupport::WithWaitLimit({"xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                                         std::to_string(pid_), "--name", "^Enhance$"}),
             &found);
  const std::string enhance = found.substr(0, found.find('\n'));
  ASSERT_FALSE(enhance.empty()) << Report();
  // Transfer is the toolbar's first button after the separator, below the menu bar.
  ASSERT_EQ(RunCommand({"xdotool", "mousemove", "--window", enhance, "222", "45", "click", "1"}), 0);
  // The program takes the picture and closes the source, the Enhance window with it.
  EXPECT_EQ(Wait(), 0) << Report();
  const std::string report = Report();
  for (const char* step : {"enabled\nxferready\n", "imageinfo: 400 x 300, 48 bits", "endxfer: 0 left\n", "closed\n"})
    EXPECT_NE(report.find(step), std::string::npos) << step << " in\n" << report;
  std::string info, err;
  ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
  EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
}

TEST_F(TwainAcquireWindow, EscapeAndExitAskTheProgramToCloseTheSource) {
  struct Case {
    const char* how;
    std::vector<std::string> keys;
  };
  for (const Case& c : {Case{"Escape", {"Escape"}}, Case{"File > Exit", {"alt+f", "e"}}}) {
    SCOPED_TRACE(c.how);
    Start({});
    Type(Window(), c.keys);
    EXPECT_EQ(Wait(), 0) << Report();
    EXPECT_NE(Report().find("enabled\nclosedsreq\nclosed\n"), std::string::npos) << Report();
  }
}

// Without the user interface, with indicators: the program has the enable's answer before the
// capture starts; the user cancels the capture's progress window with Escape, and the program is
// asked to close the source (no image, and no answer of the enable to say so).
TEST_F(TwainAcquireWindow, CancellingTheCapturesProgressAsksTheProgramToCloseTheSource) {
  // 8 s: the exposure's wait shows its progress window.
  ASSERT_TRUE(WritePrivateProfileStringA("ControlPanel", "ShutterSpeedIdx", "26",
                                         (env_.SettingsFolder() + "Quick.ini").c_str()));
  Start({"--indicators", "1"}, false);
  Type(Window(), {"Escape"});
  EXPECT_EQ(Wait(), 0) << Report();
  EXPECT_NE(Report().find("negotiated\nenabled\nclosedsreq\nclosed\n"), std::string::npos) << Report();
  EXPECT_EQ(Errors(), "");
}

// The camera unplugged or switched off (from another process, as by hand) before a program without
// the user interface opens the source: the user sees why in a message box, not on a terminal, and
// the program is told the open failed; with the camera back the next program acquires.
TEST_F(TwainAcquireWindow, ACameraThatIsNotThereIsShownToTheUser) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  struct Case {
    const char* what;
    const char* gone;
    const char* back;
  };
  // The camera's state folder, where the tool leaves its switches (the camera's configuration
  // names none, so it is named by its address).
  const std::string camera = "a0t0";
  std::filesystem::create_directories(acquire_.sim.File(camera));
  for (const Case& c : {Case{"--cable", "out", "in"}, Case{"--power", "off", "on"}}) {
    SCOPED_TRACE(c.what);
    const std::string tool = BinDir() + "/kmvsim-button";
    ASSERT_EQ(RunCommand({tool, "--camera", camera, c.what, c.gone}), 0);
    Start({"--indicators", "0"}, false);
    Type(Window(), {"Return"});
    EXPECT_EQ(Wait(), 1) << Report();
    EXPECT_NE(Report().find("open: rc 1 cc 5\n"), std::string::npos) << Report();
    EXPECT_EQ(Errors(), "");

    ASSERT_EQ(RunCommand({tool, "--camera", camera, c.what, c.back}), 0);
    const std::string tif = env_.Documents() + "/back.tif";
    Start({"--indicators", "0", "--out", tif}, false);
    EXPECT_EQ(Wait(), 0) << Report() << Errors();
    EXPECT_NE(Report().find("endxfer: 0 left\nclosed\n"), std::string::npos) << Report();
    std::string info, err;
    ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
    EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
  }
}

}  // namespace
