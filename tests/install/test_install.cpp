// The install (cmake --install into a prefix, and staged with DESTDIR) and the Debian package
// (cpack, unpacked with dpkg-deb, checked by lintian, installed, upgraded and purged by dpkg in a
// private root): their files, desktop entries checked by desktop-file-validate and against the
// programs' windows, the machine registry store, and the installed programs started on the
// simulated camera with no variable but the camera's: the shutter tool opens the camera, asks in a
// message box (answered with Return through xdotool), sends the shutter commands and ends; KMV2
// shows its live preview and Tintpile its Japanese texts, each with the installation's modules and
// files.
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
using testsupport::EnvValue;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;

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

// The machine registry store of an installation below root with this prefix: the prefix's
// etc/kmv, /etc/kmv for /usr (root is then <somewhere>/usr).
std::string MachineStore(const std::string& root, const std::string& prefix) {
  return (prefix == "/usr" ? root + "/../etc" : root + "/etc") + "/kmv/machine.reg";
}

// The value of a key of a desktop entry ("" when it has none).
std::string EntryValue(const std::string& entry, const std::string& key) {
  for (const std::string& line : Lines(entry))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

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
    for (const std::string& a :
         {EnvValue("KMV_CMAKE"), std::string("--install"), build_, std::string("--prefix"), prefix})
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
    // The machine store, in the configuration folder, names the installation's files relative to
    // the installation.
    const std::string store = ReadFile(MachineStore(root, prefix));
    EXPECT_NE(store.find("@=rootsz:\"bin/zr_RodEZ.so\""), std::string::npos) << store;
    EXPECT_NE(store.find("@=rootsz:\"bin/zrSc2Usd.so\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"CommonFilesDir\"=rootsz:\"common-files\""), std::string::npos) << store;
    EXPECT_FALSE(fs::exists(root + "/lib/kmv/registry"));
    struct stat st {};
    ASSERT_EQ(stat(MachineStore(root, prefix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // others read the machine's registrations
    // The camera's device for the user at the seat, in the prefix's udev rules folder; the package's
    // copyright and changelog; a manual page for each program in bin (romload_Jx's is romload_2K's).
    EXPECT_TRUE(fs::is_regular_file(root + "/lib/udev/rules.d/60-kmv.rules"));
    EXPECT_TRUE(fs::is_regular_file(root + "/share/doc/kmv/copyright"));
    EXPECT_TRUE(fs::is_regular_file(root + "/share/doc/kmv/changelog.Debian.gz"));
    for (const auto& [program, entry] : kEntries) {
      if (!FileExists(programs + "/" + program)) continue;
      const std::string page = root + "/share/man/man1/" + program + ".1.gz";
      EXPECT_TRUE(fs::is_regular_file(page)) << page;
    }
    if (FileExists(programs + "/romload_Jx")) {
      EXPECT_EQ(fs::read_symlink(root + "/share/man/man1/romload_Jx.1.gz"), "romload_2K.1.gz");
    }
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
                            {"PATH=/usr/bin:/bin", "HOME=" + run.File("home"), "DISPLAY=" + EnvValue("DISPLAY"),
                             "XAUTHORITY=" + EnvValue("XAUTHORITY"), "KMV_SIM_CONFIG=" + run.File("camera.conf"),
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
      EXPECT_EQ(maps.find(EnvValue("KMV_BUILD_DIR") + "/bin" + module), std::string::npos) << module;
    }
    PressReturn(window);
    EXPECT_EQ(WaitFor(pid), 0);
    const std::string traced = ReadFile(trace);
    EXPECT_EQ(traced, ReadFile(simLog));
    EXPECT_EQ(Count(traced, "a0t2 cdb=e8 "), 3u) << traced;
  }

  std::string build_ = EnvValue("KMV_BUILD_DIR");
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
    EXPECT_NE(std::find(manifest.begin(), manifest.end(), c.prefix + "/etc/kmv/machine.reg"), manifest.end());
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
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + run.File("home"), "DISPLAY=" + EnvValue("DISPLAY"),
                                     "XAUTHORITY=" + EnvValue("XAUTHORITY"), "LANG=C.UTF-8"};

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
                          {"PATH=/usr/bin:/bin", "HOME=" + dir_.File("home"), "DISPLAY=" + EnvValue("DISPLAY"),
                           "XAUTHORITY=" + EnvValue("XAUTHORITY"), "KMV_BUS_TRACE=" + trace});
  ASSERT_GT(pid, 0);
  const std::string window = WindowOf(pid);
  ASSERT_FALSE(window.empty());
  PressReturn(window);
  EXPECT_EQ(WaitFor(pid), 0);
  // Whatever SCSI devices the machine has, none is a camera: no command beyond a device scan.
  for (const std::string& line : Lines(FileExists(trace) ? ReadFile(trace) : ""))
    EXPECT_NE(line.find(" cdb=12 "), std::string::npos) << line;
}

// ---- the Debian package ----

// The Debian package and its debugging symbols.
struct Package {
  std::string deb, ddeb;
};

// Each case builds the package with cpack into a folder of its own.
class DebianPackage : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    for (const char* tool : {"dpkg", "lintian", "readelf"})
      ASSERT_TRUE(testsupport::HaveTool(tool)) << tool << " is missing (./dev installs it)";
    std::string out, err;
    ASSERT_EQ(RunCommand({EnvValue("KMV_CPACK"), "-G", "DEB", "--config", build_ + "/CPackConfig.cmake", "-B",
                          dir_.File("pkg")},
                         &out, &err),
              0)
        << out << err;
    for (const auto& entry : fs::directory_iterator(dir_.File("pkg"))) {
      if (entry.path().extension() == ".deb") package_.deb = entry.path();
      if (entry.path().extension() == ".ddeb") package_.ddeb = entry.path();
    }
    ASSERT_FALSE(package_.deb.empty()) << out;
  }

  std::string Field(const std::string& deb, const char* name) {
    std::string value;
    EXPECT_EQ(RunCommand({"dpkg-deb", "--field", deb, name}, &value), 0);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // dpkg on a private root of the test (its own database; the package's dependencies are not
  // there), with no standard input: a question about a conffile would fail it, not hang it.
  int Dpkg(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> cmd{"sh",
                                 "-c",
                                 "exec \"$@\" </dev/null 2>&1",
                                 "sh",
                                 "env",
                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                 "dpkg",
                                 "--root=" + root_,
                                 "--log=" + dir_.File("dpkg.log"),
                                 "--force-depends"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    std::string text;
    const int status = RunCommand(cmd, &text);
    if (out) *out = text;
    return status;
  }

  Package package_;
  std::string root_ = dir_.File("root");
};

// Built by cpack: its dependencies the Debian packages of the libraries the programs link, its
// files those of an install into /usr with the machine store a conffile in /etc, its binaries
// stripped with their debugging symbols in kmv-dbgsym; lintian finds no error and no warning
// (those it may find are overridden with their reasons), nor a binary without hardening; and
// unpacked anywhere its programs run.
TEST_F(DebianPackage, FilesFieldsAndLintian) {
  const std::string& deb = package_.deb;
  const std::string depends = Field(deb, "Depends");
  for (const char* package : {"libwxgtk3.2-1", "libjpeg62-turbo", "libc6"})
    EXPECT_NE(depends.find(package), std::string::npos) << depends;
  EXPECT_EQ(Field(deb, "Recommends"), "fonts-noto-cjk");
  EXPECT_EQ(Field(deb, "Maintainer").find("localhost"), std::string::npos);
  std::string conffiles;
  ASSERT_EQ(RunCommand({"dpkg-deb", "--info", deb, "conffiles"}, &conffiles), 0);
  EXPECT_EQ(conffiles, "/etc/kmv/machine.reg\n");
  std::string contents;
  ASSERT_EQ(RunCommand({"dpkg-deb", "--contents", deb}, &contents), 0);
  for (const char* file : {"./usr/lib/kmv/bin/KMVShutterTool", "./etc/kmv/machine.reg",
                           "./usr/bin/KMVShutterTool -> ../lib/kmv/bin/KMVShutterTool",
                           "./usr/share/applications/kmv-shutter-tool.desktop", "./usr/lib/udev/rules.d/60-kmv.rules",
                           "./usr/share/doc/kmv/copyright", "./usr/share/doc/kmv/changelog.Debian.gz",
                           "./usr/share/man/man1/KMVShutterTool.1.gz", "./usr/share/lintian/overrides/kmv"})
    EXPECT_NE(contents.find(file), std::string::npos) << file;
  EXPECT_EQ(contents.find("test_"), std::string::npos);
  EXPECT_EQ(contents.find("./usr/lib/kmv/registry"), std::string::npos);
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

  std::string out, err;
  RunCommand({"lintian", "--no-cfg", "--info", deb}, &out, &err);
  for (const std::string& line : Lines(out)) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    EXPECT_EQ(line.find(" hardening-no-"), std::string::npos) << line;
  }
  EXPECT_EQ(err.find("rror"), std::string::npos) << err;

  const std::string unpacked = dir_.File("unpacked");
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", deb, unpacked}), 0);
  CheckTree(unpacked + "/usr", "/usr");
  // Each program's and module's debugging information is in the symbols package, found by its
  // build id; the package's own file has none.
  ASSERT_FALSE(package_.ddeb.empty());
  EXPECT_EQ(Field(package_.ddeb, "Depends"), "kmv (= " + Field(deb, "Version") + ")");
  const std::string symbols = dir_.File("symbols");
  ASSERT_EQ(RunCommand({"dpkg-deb", "-x", package_.ddeb, symbols}), 0);
  for (const char* file : {"bin/KMVShutterTool", "bin/libkmvplatform.so", "bin/zr_RodEZ.so", "bin/ipRxt.so"}) {
    SCOPED_TRACE(file);
    const std::string binary = unpacked + "/usr/lib/kmv/" + file;
    std::string notes, sections, debugSections;
    ASSERT_EQ(RunCommand({"readelf", "-n", binary}, &notes), 0);
    const size_t at = notes.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << notes;
    const std::string id = notes.substr(at + 10, notes.find('\n', at) - at - 10);
    const std::string debug = symbols + "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
    ASSERT_TRUE(fs::is_regular_file(debug)) << debug;
    ASSERT_EQ(RunCommand({"readelf", "-S", binary}, &sections), 0);
    ASSERT_EQ(RunCommand({"readelf", "-S", debug}, &debugSections), 0);
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
    EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos);
    EXPECT_NE(debugSections.find(".debug_info"), std::string::npos);
  }
  RunShutterTool(unpacked + "/usr");
}

// The machine store is the administrator's: installed by dpkg, edited, upgraded to a higher
// version, it keeps the edit; removed, the edit stays until the package is purged; purged, nothing
// of the package is left.
TEST_F(DebianPackage, KeepsAnEditedMachineStoreUntilPurged) {
  if (geteuid() != 0) GTEST_SKIP() << "dpkg installs into a root of the test's own only as root";
  for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
    fs::create_directories(root_ + "/" + folder);
  testsupport::WriteFile(root_ + "/var/lib/dpkg/status", "");
  std::string out;
  ASSERT_EQ(Dpkg({"--install", package_.deb}, &out), 0) << out;
  const std::string store = root_ + "/etc/kmv/machine.reg";
  ASSERT_TRUE(fs::is_regular_file(store));
  ASSERT_EQ(Dpkg({"--status", "kmv"}, &out), 0) << out;
  EXPECT_NE(out.find("\nConffiles:\n /etc/kmv/machine.reg "), std::string::npos) << out;

  const std::string edit = "\n[HKEY_LOCAL_MACHINE\\Software\\Veldmark\\Lab]\n\"Edited\"=sz:\"by the administrator\"\n";
  const std::string edited = ReadFile(store) + edit;
  testsupport::WriteFile(store, edited);

  // The same package with a higher version.
  const std::string tree = dir_.File("upgrade"), upgrade = dir_.File("kmv-upgrade.deb");
  const std::string version = Field(package_.deb, "Version"), higher = version + ".1";
  ASSERT_EQ(RunCommand({"dpkg-deb", "--raw-extract", package_.deb, tree}), 0);
  std::string control = ReadFile(tree + "/DEBIAN/control");
  const size_t at = control.find("\nVersion: " + version + "\n");
  ASSERT_NE(at, std::string::npos) << control;
  control.replace(at, version.size() + 10, "\nVersion: " + higher);
  testsupport::WriteFile(tree + "/DEBIAN/control", control);
  ASSERT_EQ(RunCommand({"dpkg-deb", "--root-owner-group", "--build", tree, upgrade}, &out), 0) << out;
  ASSERT_EQ(RunCommand({"dpkg", "--compare-versions", higher, "gt", version}), 0);

  ASSERT_EQ(Dpkg({"--install", upgrade}, &out), 0) << out;
  ASSERT_EQ(Dpkg({"--status", "kmv"}, &out), 0) << out;
  EXPECT_NE(out.find("\nVersion: " + higher + "\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(store), edited);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(root_ + "/etc/kmv")) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"machine.reg"});  // no .dpkg-new, .dpkg-dist or .dpkg-old

  ASSERT_EQ(Dpkg({"--remove", "kmv"}, &out), 0) << out;
  EXPECT_FALSE(fs::exists(root_ + "/usr/lib/kmv"));
  EXPECT_EQ(ReadFile(store), edited);
  ASSERT_EQ(Dpkg({"--purge", "kmv"}, &out), 0) << out;
  // Only dpkg's own database is left.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    const std::string path = entry.path().string().substr(root_.size());
    EXPECT_TRUE(path == "/var" || path == "/var/lib" || path.rfind("/var/lib/dpkg", 0) == 0) << path;
  }
}

// Each desktop entry names the program's window class (what docks group its windows by) and, where
// the program has Japanese texts, the title its Japanese window shows; every installed program is
// started by its entry's command.
TEST_F(Install, DesktopEntriesNameTheProgramsWindows) {
  ASSERT_TRUE(testsupport::HaveTool("xprop")) << "xprop is missing (./dev installs x11-utils)";
  InstallInto(dir_.File("prefix"));
  TempDir run;
  testsupport::WriteFile(run.File("camera.conf"),
                         "state = " + run.File("state") + "\n[camera]\nmodel = KMV 3K\ntarget = 2\n");
  fs::create_directories(run.File("home"));
  fs::create_directories(run.File("runtime"));
  fs::permissions(run.File("runtime"), fs::perms::owner_all);
  int started = 0;
  for (const auto& [program, entry] : kEntries) {
    const std::string desktop = dir_.File("prefix/share/applications/") + entry + ".desktop";
    if (!FileExists(desktop)) continue;
    SCOPED_TRACE(program);
    const std::string text = ReadFile(desktop);
    const std::string nameJa = EntryValue(text, "Name[ja]");
    const pid_t pid =
        Start(EntryValue(text, "Exec"),
              {"PATH=/usr/bin:/bin", "HOME=" + run.File("home"), "DISPLAY=" + EnvValue("DISPLAY"),
               "XAUTHORITY=" + EnvValue("XAUTHORITY"), "XDG_RUNTIME_DIR=" + run.File("runtime"),
               "KMV_SIM_CONFIG=" + run.File("camera.conf"), nameJa.empty() ? "LANG=C.UTF-8" : "LANG=ja_JP.UTF-8"});
    ASSERT_GT(pid, 0);
    const std::string window = WindowOf(pid);
    std::string wmClass, title;
    if (!window.empty()) {
      RunCommand({"xprop", "-id", window, "WM_CLASS"}, &wmClass);
      RunCommand({"xprop", "-id", window, "_NET_WM_NAME"}, &title);
    }
    kill(pid, SIGTERM);
    WaitFor(pid);
    ASSERT_FALSE(window.empty());
    ++started;
    // WM_CLASS(STRING) = "<instance>", "<class>"
    const std::string wanted = EntryValue(text, "StartupWMClass");
    ASSERT_FALSE(wanted.empty()) << text;
    EXPECT_NE(wmClass.find(", \"" + wanted + "\"\n"), std::string::npos) << wmClass;
    if (!nameJa.empty()) {
      EXPECT_NE(title.find("= \"" + nameJa + "\"\n"), std::string::npos) << title;
    }
  }
  EXPECT_GE(started, 4);
}

}  // namespace
