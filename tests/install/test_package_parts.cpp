// Parts of the package that need no window: the udev rule, run by udev's own udevadm over the
// sysfs entries of a camera and of other SCSI devices; the hardening flags of the build the
// package is made from, against dpkg-buildflags.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/small_fs.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EnvValue;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// ---- the udev rule ----

// A SCSI device in the fake sysfs: its INQUIRY vendor (as the kernel shows it, space-padded to
// eight characters) and peripheral type, and the node udev is asked about.
struct ScsiDevice {
  const char* name;
  const char* vendor;
  const char* type;
  bool genericNode;  // the event of its SCSI generic node (else of the SCSI device itself)
  bool camerasOwn;   // the rule must give it to the seat and the group scanner
};

const ScsiDevice kDevices[] = {
    {"camera's generic node", "VELDMARK", "6", true, true},
    {"camera answering another peripheral type", "VELDMARK", "3", true, true},
    {"scanner of another maker", "EPSON   ", "6", true, false},
    {"disk", "ATA     ", "0", true, false},
    {"camera's SCSI device (no node)", "VELDMARK", "6", false, false},
};

const char kDevicePath[] = "/sys/devices/pci0000:00/0000:00:10.0/host3/target3:0:2/3:0:2:0";

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// The sysfs entries of one SCSI device with its generic node sg3 below a tmpfs on /sys, as the
// kernel lays them out (subsystem links to the bus and the class).
void MakeScsiDevice(const ScsiDevice& device) {
  const std::string d = kDevicePath;
  Write(d + "/uevent", "DEVTYPE=scsi_device\n");
  Write(d + "/vendor", std::string(device.vendor) + "\n");
  Write(d + "/model", "KMV 3K          \n");
  Write(d + "/type", std::string(device.type) + "\n");
  fs::create_directories("/sys/bus/scsi");
  fs::create_directories("/sys/class/scsi_generic");
  fs::create_directory_symlink("../../../../../../bus/scsi", d + "/subsystem");
  Write(d + "/scsi_generic/sg3/uevent", "MAJOR=21\nMINOR=3\nDEVNAME=sg3\n");
  Write(d + "/scsi_generic/sg3/dev", "21:3\n");
  fs::create_directory_symlink("../../../../../../../../class/scsi_generic", d + "/scsi_generic/sg3/subsystem");
}

// The group scanner's id; a private /etc/group names it when the machine has none (it comes
// with SANE), so that udev can resolve it. Runs in the mount namespace.
bool EnsureScannerGroup(const std::string& folder, gid_t* gid) {
  if (const group* g = getgrnam("scanner")) {
    *gid = g->gr_gid;
    return true;
  }
  std::set<gid_t> used;
  std::istringstream in(ReadFile("/etc/group"));
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
    if (c != std::string::npos)
      used.insert(static_cast<gid_t>(std::strtoul(line.substr(b + 1, c - b - 1).c_str(), nullptr, 10)));
  }
  *gid = 60999;
  while (used.count(*gid)) --*gid;
  const std::string copy = folder + "/group";
  WriteFile(copy, ReadFile("/etc/group") + "scanner:x:" + std::to_string(*gid) + ":\n");
  return mount(copy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

// udevadm's run of the rules for one device's "add" event, in a mount namespace of a child of the
// test with its own /sys (the fake device), /run (the rules under test, in udev's /run/udev/rules.d
// beside the machine's own rules) and /dev (where udevadm makes its links): nothing of the machine
// changes. rules: file name -> text. The output, or "" with *why set when it could not run.
std::string UdevTest(const ScsiDevice& device, const std::vector<std::pair<std::string, std::string>>& rules,
                     gid_t* scannerGid, std::string* why) {
  TempDir dir;
  const std::string output = dir.File("udevadm.txt"), gidFile = dir.File("gid");
  const auto body = [&] {
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
      return false;
    gid_t gid = 0;
    if (!EnsureScannerGroup(dir.path(), &gid)) return false;
    WriteFile(gidFile, std::to_string(gid));
    for (const auto& [name, text] : rules) Write("/run/udev/rules.d/" + name, text);
    MakeScsiDevice(device);
    const std::string node = device.genericNode ? std::string(kDevicePath) + "/scsi_generic/sg3" : kDevicePath;
    // The entries are on a tmpfs, not on sysfs: udev is told not to insist.
    std::string out, err;
    RunCommand({"env", "SYSTEMD_DEVICE_VERIFY_SYSFS=0", "udevadm", "test", "--action=add", node}, &out, &err);
    WriteFile(output, out + err);
    return true;
  };
  switch (testsupport::RunOnSmallFileSystem("/sys", 1 << 20, body, why)) {
    case testsupport::SmallFsRun::kUnavailable:
      return "";
    case testsupport::SmallFsRun::kFailed:
      *why = "the namespace for udevadm could not be set up";
      return "";
    case testsupport::SmallFsRun::kPassed:
      break;
  }
  *scannerGid = static_cast<gid_t>(std::strtoul(ReadFile(gidFile).c_str(), nullptr, 10));
  return ReadFile(output);
}

// What the seat's rules do with the tag (73-seat-late.rules): the access list for the user at the
// seat, given only to devices tagged before it.
const char kSeatLate[] = "TAG==\"uaccess\", ENV{MAJOR}!=\"\", RUN{builtin}+=\"uaccess\"\n";

// What udevadm says of a rules file: its lines that name it, from "<line number> " on.
std::vector<std::string> SaidOf(const std::string& out, const std::string& file) {
  std::vector<std::string> said;
  const std::string tag = "/run/udev/rules.d/" + file + ":";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(tag); at != std::string::npos) said.push_back(line.substr(at + tag.size()));
  return said;
}

// The value of a property of the event (udevadm lists them as NAME=value lines).
std::string Property(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The package's rules file, its name and the number of its rule's line.
struct RulesFile {
  std::string text, name, line;
};

RulesFile PackageRules() {
  RulesFile rules{ReadFile(EnvValue("KMV_UDEV_RULE")), fs::path(EnvValue("KMV_UDEV_RULE")).filename(), ""};
  std::istringstream in(rules.text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line[0] != '#') {
      rules.line = std::to_string(number);
      break;
    }
  }
  return rules;
}

// The camera's generic node, whatever its peripheral type, goes to the group scanner with mode
// 0660 and is tagged for the seat before the seat's rules run; no other device and no other node
// of the camera is touched.
TEST(UdevRule, GivesTheCamerasGenericNodeToTheSeatAndTheGroupScanner) {
  ASSERT_TRUE(testsupport::HaveTool("udevadm")) << "udevadm is missing (./dev installs udev)";
  const RulesFile rules = PackageRules();
  ASSERT_FALSE(rules.line.empty()) << EnvValue("KMV_UDEV_RULE");
  for (const ScsiDevice& device : kDevices) {
    SCOPED_TRACE(device.name);
    gid_t gid = 0;
    std::string why;
    const std::string out = UdevTest(device, {{rules.name, rules.text}, {"73-seat-late.rules", kSeatLate}}, &gid, &why);
    if (out.empty() && !why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(out.find("Reading rules file: /run/udev/rules.d/" + rules.name), std::string::npos) << out;
    const std::vector<std::string> said = SaidOf(out, rules.name);
    const std::string tags = Property(out, "TAGS");
    const bool accessList = out.find("\nrun: 'uaccess'") != std::string::npos;
    if (device.camerasOwn) {
      EXPECT_EQ(said,
                (std::vector<std::string>{rules.line + " GROUP " + std::to_string(gid), rules.line + " MODE 0660"}))
          << out;
      EXPECT_NE(tags.find(":uaccess:"), std::string::npos) << out;
      EXPECT_TRUE(accessList) << out;
    } else {
      EXPECT_EQ(said, std::vector<std::string>{}) << out;
      EXPECT_EQ(tags.find(":uaccess:"), std::string::npos) << out;
      EXPECT_FALSE(accessList) << out;
    }
  }
}

// The rule's number puts it before the seat's rules: the same rule after them tags the node too
// late for the access list.
TEST(UdevRule, ComesBeforeTheSeatsRules) {
  ASSERT_TRUE(testsupport::HaveTool("udevadm")) << "udevadm is missing (./dev installs udev)";
  const RulesFile rules = PackageRules();
  EXPECT_LT(rules.name, std::string("73-seat-late.rules"));
  gid_t gid = 0;
  std::string why;
  const std::string late =
      UdevTest(kDevices[0], {{"74-kmv.rules", rules.text}, {"73-seat-late.rules", kSeatLate}}, &gid, &why);
  if (late.empty() && !why.empty()) GTEST_SKIP() << why;
  EXPECT_TRUE(Has(SaidOf(late, "74-kmv.rules"), rules.line + " MODE 0660")) << late;
  EXPECT_NE(Property(late, "TAGS").find(":uaccess:"), std::string::npos) << late;
  EXPECT_EQ(late.find("\nrun: 'uaccess'"), std::string::npos) << late;
}

// ---- hardening ----

// The flags dpkg-buildflags adds for hardening=+all (those it gives with +all and not with -all).
std::vector<std::string> HardeningFlags(const char* kind) {
  std::string all, none;
  EXPECT_EQ(RunCommand({"env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", "dpkg-buildflags", "--get", kind}, &all), 0);
  EXPECT_EQ(RunCommand({"env", "DEB_BUILD_MAINT_OPTIONS=hardening=-all", "dpkg-buildflags", "--get", kind}, &none), 0);
  std::vector<std::string> flags;
  const std::vector<std::string> without = Words(none);
  for (const std::string& flag : Words(all))
    if (std::find(without.begin(), without.end(), flag) == without.end()) flags.push_back(flag);
  return flags;
}

// Every compile of the build the package is made from has the hardening flags; the image kernels
// keep their -O3, after the build type's -O2.
TEST(Hardening, EveryCompileHasDebiansHardeningFlags) {
  if (EnvValue("KMV_HARDENED") != "1")
    GTEST_SKIP() << "this build is made without hardening (sanitizers, or KMV_HARDEN off)";
  ASSERT_TRUE(testsupport::HaveTool("dpkg-buildflags")) << "dpkg-buildflags is missing (./dev installs dpkg-dev)";
  std::vector<std::string> flags = HardeningFlags("CPPFLAGS");
  for (const std::string& flag : HardeningFlags("CXXFLAGS")) flags.push_back(flag);
  ASSERT_FALSE(flags.empty());
  const std::string commands = ReadFile(EnvValue("KMV_BUILD_DIR") + "/compile_commands.json");
  ASSERT_FALSE(commands.empty());
  size_t compiles = 0, kernels = 0;
  std::istringstream in(commands);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("\"command\": \"");
    if (at == std::string::npos) continue;
    ++compiles;
    const std::vector<std::string> words = Words(line.substr(at + 12));
    for (const std::string& flag : flags)
      EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << flag << " missing in " << line;
    const auto o3 = std::find(words.begin(), words.end(), "-O3");
    if (o3 == words.end()) continue;
    ++kernels;
    EXPECT_EQ(std::find(o3, words.end(), "-O2"), words.end()) << line;
  }
  EXPECT_GT(compiles, 100u);
  EXPECT_GT(kernels, 0u);
}

}  // namespace
