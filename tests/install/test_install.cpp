// The install (cmake --install into a prefix, and staged with DESTDIR) and the Debian package
// (cpack, unpacked with dpkg-deb): their files, desktop entries checked by desktop-file-validate,
// the machine registry store, and the installed programs started on the simulated camera with no
// variable but the camera's: the shutter tool opens the camera, asks in a message box (answered
// with Return through xdotool), sends the shutter commands and ends; KMV2 shows its live preview
// and Tintpile its Japanese texts, each with the installation's modules and files.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls a file until it holds count lines containing what (the program's own pace, not a speed
// goal; up to the wait limit, a fault); the number of such lines seen.
size_t WaitForLines(const std::string& file, const std::string& what, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kWaitLimitSeconds);
  size_t seen = 0;
  for (bool first = true; seen < count && std::chrono::steady_clock::now() < deadline; first = false) {
    if (!first) usleep(100 * 1000);
    seen = FileExists(file) ? Count(ReadFile(file), what) : 0;
  }
  return seen;
}

// The programs with a desktop entry among those this build has, by entry name.
const char* const kEntries[][2] = {{"KMV2", "kmv2"},
                                   {"Tintpile", "kmv-tintpile"},
                                   {"romload_2K", "kmv-romload-2k"},
                                   {"romload_Jx", "kmv-romload-jx"},
                                   {"KMVShutterTool", "kmv-shutter-tool"}};

// Starts a program with exactly this environment; its process id.
pid_t Start(const std::string& program, const std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// The exit status of a program that ended, -1 when it was killed.
int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's first visible window, as soon as it shows one ("" when none comes).
std::string WindowOf(pid_t pid) {
  std::string out;
  RunCommand(testsupport::WithWaitLimit({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}),
             &out);
  return Lines(out).empty() ? "" : Lines(out).front();
}

// Answers the window as a user would with the keyboard: Return.
void PressReturn(const std::string& window) {
  EXPECT_EQ(RunCommand(testsupport::WithWaitLimit({"xdotool", "windowfocus", "--sync", window})), 0);
  EXPECT_EQ(RunCommand({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "desktop-file-validate", "dpkg-deb"})
      ASSERT_TRUE(testsupport::HaveTool(tool)) << tool << " is missing (./dev installs it)";
    ASSERT_FALSE(build_.empty());
  }

  // Installs the build with this prefix (and DESTDIR when given).
  void InstallInto(const std::string& prefix, const std::string& destdir = "") {
    std::string out, err;
    std::vector<std::string> cmd{"env"};
    cmd.push_back(destdir.empty() ? "-u" : "DESTDIR=" + destdir);
    if (destdir.empty()) cmd.push_back("DESTDIR");
    for (const std::string& a : {Env("KMV_CMAKE"), std::string("--install"), build_, std::string("--prefix"), prefix})
      cmd.push_back(a);
    ASSERT_EQ(RunCommand(cmd, &out, &err), 0) << out << err;
  }

  // The files every install has below root (the prefix as it lies on disk), and the desktop
  // entries' programs named as installed under prefix.
  void CheckTree(const std::string& root, const std::string& prefix) {
    const std::string programs = root + "/lib/kmv/bin";
    for (const char* file : {"libkmvplatform.so", "zr_RodEZ.so", "wnaspi32.so", "sti.so", "zrSc2Usd.so", "ipRxt.so",
                             "regsvr", "KMVShutterTool", "Tintpile", "ja/TPRCV01.so", "linear.lut", "Matrix2K/crt.mtx"})
      EXPECT_TRUE(fs::is_regular_file(programs + "/" + file)) << file;
    EXPECT_TRUE(fs::is_regular_file(root + "/lib/kmv/common-files/Veldmark Imaging/ZrJpg.so"));
    // No test module or test program joins the install.
    for (const auto& entry : fs::directory_iterator(programs))
      EXPECT_EQ(entry.path().filename().string().rfind("test_", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(programs + "/KmvFixtureServer.so"));
    // Programs people start have a link in bin, and nothing else does: the install's own tools and
    // the developers' tools stay in the program folder.
    EXPECT_TRUE(fs::is_symlink(root + "/bin/KMVShutterTool"));
    EXPECT_EQ(fs::canonical(root + "/bin/KMVShutterTool"), fs::canonical(programs + "/KMVShutterTool"));
    std::vector<std::string> links, expected;
    for (const auto& entry : fs::directory_iterator(root + "/bin")) {
      EXPECT_TRUE(entry.is_symlink()) << entry.path();
      links.push_back(entry.path().filename().string());
    }
    for (const auto& [program, entry] : kEntries)
      if (FileExists(programs + "/" + program)) expected.push_back(program);
    std::sort(links.begin(), links.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);
    for (const char* tool : {"regsvr", "kmvsim-button", "twainacquire"})
      EXPECT_TRUE(fs::is_regular_file(programs + "/" + tool)) << tool;
    // The machine store names the installation's files relative to it.
    const std::string store = ReadFile(root + "/lib/kmv/registry/machine.reg");
    EXPECT_NE(store.find("@=rootsz:\"bin/zr_RodEZ.so\""), std::string::npos) << store;
    EXPECT_NE(store.find("@=rootsz:\"bin/zrSc2Usd.so\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"CommonFilesDir\"=rootsz:\"common-files\""), std::string::npos) << store;
    struct stat st {};
    ASSERT_EQ(stat((root + "/lib/kmv/registry/machine.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // others read the machine's registrations
    int entries = 0;
    for (const auto& [program, entry] : kEntries) {
      if (!FileExists(programs + "/" + program)) continue;
      ++entries;
      SCOPED_TRACE(entry);
      const std::string desktop = root + "/share/applications/" + entry + ".desktop";
      std::string out, err;
      EXPECT_EQ(RunCommand({"desktop-file-validate", desktop}, &out, &err), 0) << out << err;
      EXPECT_EQ(out + err, "");  // not even a hint
      EXPECT_NE(ReadFile(desktop).find("\nExec=" + prefix + "/bin/" + program + "\n"), std::string::npos);
      EXPECT_NE(ReadFile(desktop).find(std::string("\nIcon=") + entry + "\n"), std::string::npos);
      const std::string icons = root + "/share/icons/hicolor/";
      EXPECT_TRUE(fs::is_regular_file(icons + "scalable/apps/" + entry + ".svg"));
      for (const char* size : {"48x48", "128x128"}) {
        const std::string png = icons + size + "/apps/" + entry + ".png";
        EXPECT_TRUE(fs::is_regular_file(png)) << png;
        std::ifstream in(png, std::ios::binary);
        char header[24] = {};
        in.read(header, sizeof header);
        // PNG signature, then the IHDR width and height of the folder's size.
        EXPECT_EQ(std::string(header + 1, 3), "PNG");
        const int side = std::atoi(size);
        EXPECT_EQ((static_cast<unsigned char>(header[18]) << 8) | static_cast<unsigned char>(header[19]), side);
        EXPECT_EQ((static_cast<unsigned char>(header[22]) << 8) | static_cast<unsigned char>(header[23]), side);
      }
    }
    EXPECT_GE(entries, 4);
    CheckTwainSource(root, prefix);
  }

  // The TWAIN data source lies where the standard source manager looks (/usr/local/lib/twain for
  // the prefix /usr, else the prefix's lib/twain) as a regular file, and a TWAIN application finds
  // it there through a source manager that reads that folder; it loads the installation's
  // platform library.
  void CheckTwainSource(const std::string& root, const std::string& prefix) {
    if (!FileExists(build_ + "/bin/EKMV_T.ds")) return;  // the data source needs the windows
    const std::string folder = prefix == "/usr" ? root + "/local/lib/twain" : root + "/lib/twain";
    const std::string source = folder + "/EKMV_T.ds";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(source))) << source;
    EXPECT_FALSE(fs::exists(root + "/lib/twain/EKMV_T.ds") && prefix == "/usr");
    std::string out, err;
    ASSERT_EQ(RunCommand({"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + dir_.path(), "KMV_TWAIN_FOLDER=" + folder,
                          root + "/lib/kmv/bin/twainacquire", "--list"},
                         &out, &err),
              0)
        << out << err;
    EXPECT_NE(out.find("source: Veldmark KMV 2 (Veldmark, protocol 2.1)"), std::string::npos) << out << err;
    ASSERT_EQ(RunCommand({"ldd", source}, &out, &err), 0) << err;
    const std::string platform = fs::canonical(root + "/lib/kmv/bin/libkmvplatform.so").string();
    bool fromInstallation = false;
    for (const std::string& line : Lines(out)) {
      const size_t arrow = line.find("libkmvplatform.so => ");
      if (arrow == std::string::npos) continue;
      std::string path = line.substr(arrow + 21);
      path = path.substr(0, path.find(" ("));
      fromInstallation = fs::exists(path) && fs::canonical(path) == platform;
    }
    EXPECT_TRUE(fromInstallation) << out;
  }

  // Starts the installed shutter tool below root on a simulated camera, with no other variable of
  // ours: it must find its components through the installation's machine store, load them from the
  // installation, and send the shutter commands once asked.
  void RunShutterTool(const std::string& root) {
    TempDir run;
    testsupport::WriteFile(run.File("camera.conf"),
                           "state = " + run.File("state") + "\n[camera]\nmodel = KMV 3K\ntarget = 2\n");
    const std::string trace = run.File("trace.txt"), simLog = run.File("sim.txt");
    fs::create_directories(run.File("home"));
    const pid_t pid = Start(root + "/bin/KMVShutterTool",
                            {"PATH=/usr/bin:/bin", "HOME=" + run.File("home"), "DISPLAY=" + Env("DISPLAY"),
                             "XAUTHORITY=" + Env("XAUTHORITY"), "KMV_SIM_CONFIG=" + run.File("camera.conf"),
                             "KMV_BUS_TRACE=" + trace, "KMV_SIM_LOG=" + simLog});
    ASSERT_GT(pid, 0);
    const std::string window = WindowOf(pid);
    if (window.empty()) {
      kill(pid, SIGKILL);
      WaitFor(pid);
      FAIL() << "the shutter tool showed no window";
    }
    // The camera is open and the question asked: the program's modules are the installation's.
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    const std::string installed = fs::canonical(root + "/lib/kmv/bin").string();
    for (const char* module : {"/libkmvplatform.so", "/zr_RodEZ.so", "/wnaspi32.so"}) {
      EXPECT_NE(maps.find(installed + module), std::string::npos) << module << "\n" << maps;
      EXPECT_EQ(maps.find(Env("KMV_BUILD_DIR") + "/bin" + module), std::string::npos) << module;
    }
    PressReturn(window);
    EXPECT_EQ(WaitFor(pid), 0);
    const std::string traced = ReadFile(trace);
    EXPECT_EQ(traced, ReadFile(simLog));
    EXPECT_EQ(Count(traced, "a0t2 cdb=e8 "), 3u) << traced;
  }

  std::string build_ = Env("KMV_BUILD_DIR");
  TempDir dir_;
};

TEST_F(Install, IntoAPrefixAndStagedWithDestdir) {
  struct Case {
    const char* name;
    std::string prefix, destdir;
  } cases[] = {{"prefix", dir_.File("prefix"), ""}, {"DESTDIR", "/opt/kmv-test", dir_.File("stage")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallInto(c.prefix, c.destdir);
    const std::string root = c.destdir + c.prefix;
    CheckTree(root, c.prefix);
    // Every installed file is in the manifest, which is how the install is taken away again.
    const std::vector<std::string> manifest = Lines(ReadFile(build_ + "/install_manifest.txt"));
    EXPECT_NE(std::find(manifest.begin(), manifest.end(), c.prefix + "/lib/kmv/registry/machine.reg"), manifest.end());
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (!entry.is_directory()) ++files;
    EXPECT_EQ(files, manifest.size());
    RunShutterTool(root);
  }
  // Uninstalling the last one: the manifest's files removed, nothing of ours is left but folders.
  for (const std::string& file : Lines(ReadFile(build_ + "/install_manifest.txt")))
    EXPECT_TRUE(fs::remove(dir_.File("stage") + file)) << file;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.File("stage")))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// The installed programs find what they need in the installation, started by their links with no
// variable of ours but the camera's: KMV2 its modules and its data files (without its
// colour-processing file it stops at a message box before its main window, and the camera sees no
// live preview), Tintpile its Japanese resource library in the language folder.
TEST_F(Install, ProgramsFindTheirModulesDataFilesAndResources) {
  InstallInto(dir_.File("prefix"));
  const std::string programs = fs::canonical(dir_.File("prefix/lib/kmv/bin")).string();
  if (!FileExists(programs + "/KMV2")) GTEST_SKIP() << "KMV2 is not built";
  TempDir run;
  testsupport::WriteFile(run.File("camera.conf"),
                         "state = " + run.File("state") + "\n[camera]\nmodel = 4\ntarget = 2\n");
  fs::create_directories(run.File("home"));
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + run.File("home"), "DISPLAY=" + Env("DISPLAY"),
                                     "XAUTHORITY=" + Env("XAUTHORITY"), "LANG=C.UTF-8"};

  std::vector<std::string> kmv2 = env;
  kmv2.push_back("KMV_SIM_CONFIG=" + run.File("camera.conf"));
  kmv2.push_back("KMV_BUS_TRACE=" + run.File("trace.txt"));
  pid_t pid = Start(dir_.File("prefix/bin/KMV2"), kmv2);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WindowOf(pid).empty());
  // Three frames of the live preview (READ of the image, data type 0, three reads a frame).
  EXPECT_GE(WaitForLines(run.File("trace.txt"), " cdb=28 00 00 ", 9), 9u);
  std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
  for (const char* module : {"/libkmvplatform.so", "/zr_RodEZ.so", "/ipRxt.so"})
    EXPECT_NE(maps.find(programs + module), std::string::npos) << module << "\n" << maps;
  kill(pid, SIGTERM);
  WaitFor(pid);

  std::vector<std::string> japanese = env;
  japanese.back() = "LANG=ja_JP.UTF-8";
  pid = Start(dir_.File("prefix/bin/Tintpile"), japanese);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WindowOf(pid).empty());
  maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_NE(maps.find(programs + "/ja/TPRCV01.so"), std::string::npos) << maps;
  kill(pid, SIGTERM);
  WaitFor(pid);
}

// Without a simulated camera the programs talk to the real devices: with none attached the shutter
// tool says so in its message box and ends when it is answered, having sent the camera nothing.
TEST_F(Install, NoSimulatedCameraMeansRealDevices) {
  InstallInto(dir_.File("prefix"));
  const std::string trace = dir_.File("trace.txt");
  fs::create_directories(dir_.File("home"));
  const pid_t pid = Start(dir_.File("prefix/bin/KMVShutterTool"),
                          {"PATH=/usr/bin:/bin", "HOME=" + dir_.File("home"), "DISPLAY=" + Env("DISPLAY"),
                           "XAUTHORITY=" + Env("XAUTHORITY"), "KMV_BUS_TRACE=" + trace});
  ASSERT_GT(pid, 0);
  const std::string window = WindowOf(pid);
  ASSERT_FALSE(window.empty());
  PressReturn(window);
  EXPECT_EQ(WaitFor(pid), 0);
  // Whatever SCSI devices the machine has, none is a camera: no command beyond a device scan.
  for (const std::string& line : Lines(FileExists(trace) ? ReadFile(trace) : ""))
    EXPECT_NE(line.find(" cdb=12 "), std::string::npos) << line;
}

// The Debian package: built by cpack, its dependencies the Debian packages of the libraries the
// programs link, its files those of an install into /usr, and unpacked anywhere its programs run.
TEST_F(Install, DebianPackage) {
  std::string out, err;
  ASSERT_EQ(
      RunCommand({Env("KMV_CPACK"), "-G", "DEB", "--config", build_ + "/CPackConfig.cmake", "-B", dir_.File("pkg")},
                 &out, &err),
      0)
      << out << err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(dir_.File("pkg")))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << out;
  std::string depends;
  ASSERT_EQ(RunCommand({"dpkg-deb", "--field", deb, "Depends"}, &depends), 0);
  for (const char* package : {"libwxgtk3.2-1", "libjpeg62-turbo", "libc6"})
    EXPECT_NE(depends.find(package), std::string::npos) << depends;
  std::string contents;
  ASSERT_EQ(RunCommand({"dpkg-deb", "--contents", deb}, &contents), 0);
  for (const char* file : {"./usr/lib/kmv/bin/KMVShutterTool", "./usr/lib/kmv/registry/machine.reg",
                           "./usr/bin/KMVShutterTool -> ../lib/kmv/bin/KMVShutterTool",
                           "./usr/share/applications/kmv-shutter-tool.desktop"})
    EXPECT_NE(contents.find(file), std::string::npos) << file;
  EXPECT_EQ(contents.find("test_"), std::string::npos);
  // Of /usr/local only the source manager's folder, and in it the data source alone.
  for (const std::string& line : Lines(contents)) {
    const size_t at = line.find(" ./usr/local/");
    if (at == std::string::npos) continue;
    const std::string entry = line.substr(at + 1);
    EXPECT_TRUE(entry == "./usr/local/" || entry == "./usr/local/lib/" || entry == "./usr/local/lib/twain/" ||
                entry == "./usr/local/lib/twain/EKMV_T.ds")
        << line;
  }
  EXPECT_EQ(contents.find("./usr/lib/twain"), std::string::npos);
  const std::string unpacked = dir_.File("unpacked");
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb, unpacked}), 0);
  CheckTree(unpacked + "/usr", "/usr");
  RunShutterTool(unpacked + "/usr");
}

}  // namespace
