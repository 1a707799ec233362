// Every writer of the camera application on a full disk and killed in the middle of its writes:
// the settings (the first start's too), the objective calibrations (KMV.cal), the flat-field file
// and the image files (TIFF of each image type, BMP, JPEG). A failure is reported and keeps the
// file as it was; a killed writer leaves a whole file, and its temporary file goes with the next
// write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "kmv2/image_tools.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2/settings_store.h"
#include "testsupport/child.h"
#include "testsupport/small_fs.h"
#include "winplat/profile.h"

namespace {

using apptest::AppEnv;
using apptest::ImagePtr;
using apptest::SimCameraOpen;
using testsupport::FileExists;
using testsupport::ReadFile;

constexpr auto PatternA = apptest::PlacePattern;
uint8_t PatternB(long x, long y, int b) {
  return static_cast<uint8_t>(255 - x * 3 - y * 11 - b * 50);
}
uint16_t Wide(long x, long y, int s) {
  return static_cast<uint16_t>((x * 40 + y * 7 + s * 90) << 6);
}

// The temporary files in a folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> temps;
  for (const std::string& name : testsupport::FolderEntries(folder))
    if (name[0] == '.' && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") temps.push_back(name);
  return temps;
}

// The keys of an INI section.
size_t KeysOf(const std::string& file, const char* section) {
  std::string keys(1 << 16, '\0');
  const DWORD n =
      GetPrivateProfileStringA(section, nullptr, "", keys.data(), static_cast<DWORD>(keys.size()), file.c_str());
  return static_cast<size_t>(std::count(keys.begin(), keys.begin() + n, '\0'));
}

// The application's pieces over one documents folder, and its writers.
class Application {
 public:
  Application() : camera_(&app_.camera) { store_.ReadSettings(0); }

  struct Writer {
    const char* name;
    std::function<bool(unsigned n)> write;  // version n of the file; true when written
    std::function<std::string()> path;
    std::function<bool()> whole;      // the file holds a whole version
    std::vector<std::string> failed;  // messages of a failed write
  };

  std::vector<Writer> Writers() {
    std::vector<Writer> w;
    w.push_back({"settings",
                 [this](unsigned n) {
                   app_.settings.ZoomFactor = static_cast<int>(n % 5);
                   store_.BaseFileName = "base" + std::to_string(n % 1000);
                   return store_.WriteSettings();
                 },
                 [this] { return store_.setFilePath; },
                 [this] {
                   return KeysOf(store_.setFilePath, "ControlPanel") == controlPanelKeys_ &&
                          KeysOf(store_.setFilePath, "Settings") == settingsKeys_;
                 },
                 {}});
    w.push_back({"objective calibrations",
                 [this](unsigned n) {
                   return calibrations_.AppendCalibration("Scope " + std::to_string(n), 80.0f + n, "micron") >= 0;
                 },
                 [this] { return calibrations_.FilePath(); },
                 [this] {
                   CalibrationFile file;
                   const int count = calibrations_.CountCalibrations(&file, 0, 0);
                   return count > 0 && calibrations_.ReadCalibrations(file, count + 1) == count;
                 },
                 {"Calibration file error.  Run setup program and try again."}});
    w.push_back({"flat-field file",
                 [this](unsigned n) {
                   std::vector<float> table(20 * 20 * 4, 1.0f + static_cast<float>(n % 100) / 64.0f);
                   return store_.TakeFlatFieldTable(table.data()) == 1 && store_.WriteFlatFieldFile() == 1;
                 },
                 [this] { return store_.FlatFieldFilePath(); },
                 [this] { return store_.ReadFlatFieldFile() == 1; },
                 {}});
    const struct {
      const char* name;
      const char* file;
      int color;
      unsigned bits;
    } images[] = {
        {"TIFF 24-bit", "image.tif", 1, 24}, {"TIFF 8-bit grey", "grey.tif", 3, 8}, {"TIFF 48-bit", "wide.tif", 0, 48},
        {"BMP", "image.bmp", 1, 24},         {"JPEG", "image.jpg", 1, 24},
    };
    for (const auto& i : images) {
      const std::string path = env_.Documents() + "/" + i.file;
      const int color = i.color;
      const unsigned bits = i.bits;
      w.push_back({i.name,
                   [this, path, color, bits](unsigned n) {
                     app_.settings.Color = static_cast<uint8_t>(color);
                     ImagePtr image = bits == 48 ? apptest::MakeImage16(320, 240, 48, Wide)
                                                 : apptest::MakeImage(320, 240, bits, n % 2 ? PatternB : PatternA);
                     return tools_.WriteImageFile(path, image.get()) == 1;
                   },
                   [path] { return path; },
                   [this, path, color, bits] {
                     // The file is one of the two versions, as written to names of their own.
                     const std::string got = ReadFile(path);
                     for (unsigned version : {0u, 1u}) {
                       const std::string other = path + ".v" + std::to_string(version);
                       if (!FileExists(other)) {
                         app_.settings.Color = static_cast<uint8_t>(color);
                         ImagePtr image = bits == 48
                                              ? apptest::MakeImage16(320, 240, 48, Wide)
                                              : apptest::MakeImage(320, 240, bits, version ? PatternB : PatternA);
                         // The same writer by the same extension: the name keeps it.
                         const std::string named = other + path.substr(path.rfind('.'));
                         if (tools_.WriteImageFile(named, image.get()) != 1) return false;
                         std::rename(named.c_str(), other.c_str());
                       }
                       if (got == ReadFile(other)) return true;
                     }
                     return false;
                   },
                   {"Error writing file. There is probably not enough disk space available."}});
    }
    return w;
  }

  // Reads the settings (making the settings folder and files where they are missing) and writes
  // them once in full, so that every key is in the files.
  bool Prepare() {
    store_.ReadSettings(0);
    if (camera_.OpenResult() != 0 || !store_.WriteSettings()) return false;
    controlPanelKeys_ = KeysOf(store_.setFilePath, "ControlPanel");
    settingsKeys_ = KeysOf(store_.setFilePath, "Settings");
    return controlPanelKeys_ > 10 && settingsKeys_ > 10;
  }
  AppEnv& Env() { return env_; }

 private:
  AppEnv env_;
  KmvAppContext app_;
  SimCameraOpen camera_;
  CSettingsStore store_{app_};
  CImageTools tools_{app_, store_};
  CObjectiveCalibrations calibrations_{app_.calibrations, store_};
  size_t controlPanelKeys_ = 0, settingsKeys_ = 0;
};

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

// The writers by index, each a test of its own.
constexpr size_t kWriterCount = 8;
class WriterFaults : public ::testing::TestWithParam<size_t> {};

std::string WriterName(const ::testing::TestParamInfo<size_t>& info) {
  Application probe;
  std::string name;
  for (char c : std::string(probe.Writers().at(info.param).name))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

TEST(WriterFaultsList, EveryWriterHasItsTests) {
  Application probe;
  EXPECT_EQ(probe.Writers().size(), kWriterCount);
}

// On a full disk each writer says that it failed and keeps its file as it was.
TEST_P(WriterFaults, FullDiskKeepsTheFileAndSaysSo) {
  Application application;
  Application::Writer w = application.Writers().at(GetParam());
  std::string why;
  const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
      application.Env().Documents(), 512 * 1024,
      [&] {
        // What failed is told on the child's error output.
        const auto fail = [](const char* what) {
          std::fprintf(stderr, "%s\n", what);
          return false;
        };
        // The folders and files come to life on the small file system.
        if (!application.Prepare()) return fail("settings not written on an empty file system");
        if (!w.write(1)) return fail("first version not written");
        const std::string path = w.path();
        const std::string before = ReadFile(path);
        application.Env().Ui().Clear();
        testsupport::FillFileSystem(application.Env().Documents() + "/filler");
        if (w.write(2)) return fail("written on a full disk");
        if (ReadFile(path) != before) return fail("the file changed");
        if (apptest::MessageTexts(application.Env().Ui()) != w.failed) return fail("other messages");
        if (!Temporaries(FolderOf(path)).empty()) return fail("a temporary file was left");
        return true;
      },
      &why);
  if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
  EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
}

// Killed in the middle of its writes: every writer leaves a whole file after every kill, and the
// temporary files of the killed writers are gone after the next write. 200 kills each.
TEST_P(WriterFaults, KilledMidwayLeavesAWholeFileAndNoTemporaries) {
  Application application;
  ASSERT_TRUE(application.Prepare());
  Application::Writer w = application.Writers().at(GetParam());
  ASSERT_TRUE(w.write(0));
  ASSERT_TRUE(w.whole());
  const int rounds = 200;
  int broken = 0;
  const int killed = testsupport::KillWritersMidway(
      rounds, [&w](unsigned n) { (void)w.write(n + 1); }, [&w, &broken] { broken += w.whole() ? 0 : 1; });
  EXPECT_EQ(killed, rounds);
  EXPECT_EQ(broken, 0);  // after every kill
  ASSERT_TRUE(w.write(1000));
  EXPECT_TRUE(w.whole());
  EXPECT_EQ(Temporaries(FolderOf(w.path())), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Each, WriterFaults, ::testing::Range<size_t>(0, kWriterCount), WriterName);

// The first start's settings, killed in the middle 150 times: each start makes its settings in a
// documents folder of its own. After every kill the set file and the master INI of each folder are
// whole (every key a first start writes) or not there at all, and the next start in that folder
// finds whole files and leaves no temporary file behind.
TEST(FirstRunSettings, KilledMidwayLeavesWholeFilesOrNone) {
  AppEnv env;
  const std::string base = env.Documents();
  struct Keys {
    size_t panel, settings, files, master;
    bool operator==(const Keys&) const = default;
  };
  const auto keysIn = [](const std::string& settingsFolder) {
    const std::string set = settingsFolder + "Settings 0.ini", master = settingsFolder + "Veldmark KMV 2.INI";
    return Keys{KeysOf(set, "ControlPanel"), KeysOf(set, "Settings"), KeysOf(master, "Files"),
                KeysOf(master, "ControlPanel")};
  };
  const auto start = [](const std::string& docs) {
    testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", docs);
    KmvAppContext app;
    CSettingsStore store(app);
    store.ReadSettings(0);
    return store.settingsFolder;
  };
  const Keys whole = keysIn(start(base));
  ASSERT_GT(whole.panel, 10u);
  ASSERT_GT(whole.settings, 10u);
  ASSERT_EQ(whole.files, 2u);

  int broken = 0, unhealed = 0;
  const auto folderOf = [&base](unsigned n) { return base + "/start" + std::to_string(n); };
  const int killed = testsupport::KillWritersMidway(
      150,
      [&](unsigned n) {
        mkdir(folderOf(n).c_str(), 0700);
        (void)start(folderOf(n));
      },
      [&] {
        for (unsigned n = 0; FileExists(folderOf(n)); ++n) {
          const std::string folder = folderOf(n) + "/Veldmark KMV 2/";
          const Keys found = keysIn(folder);
          const bool setWhole = !FileExists(folder + "Settings 0.ini") ||
                                (found.panel == whole.panel && found.settings == whole.settings);
          const bool masterWhole = !FileExists(folder + "Veldmark KMV 2.INI") ||
                                   (found.files == whole.files && found.master == whole.master);
          broken += setWhole && masterWhole ? 0 : 1;
          // The next start.
          (void)start(folderOf(n));
          unhealed += keysIn(folder) == whole && Temporaries(folder).empty() ? 0 : 1;
          std::filesystem::remove_all(folderOf(n));
        }
      });
  EXPECT_EQ(killed, 150);
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(unhealed, 0);
}

}  // namespace
