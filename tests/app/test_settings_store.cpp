// The settings store: first run, defaults, clamps on reading (each from a hand-edited set file),
// the skip flag, negative values, file choice by model, the ".ini"/".INI" spelling of set files.
// Written files are checked with Python's configparser, a reader independent of ours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "app_test_support.h"
#include "camera/transport.h"
#include "kmv2/settings_store.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/profile.h"

namespace {

using apptest::AppEnv;
using apptest::ReadIniIndependently;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Each test gets a fresh environment, context and store, so nothing written by one test is seen by
// the next. The usual course is a read that creates the folder and the INI files, a change to a
// file or a field, then a second read or a write whose result is checked in memory and on disk.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written files are checked through Python, so without it the tests are skipped. A skip raised
    // in SetUp keeps the test body from running at all.
    if (!testsupport::HavePython3()) GTEST_SKIP() << "python3 missing";
  }
  // The set made by the first run is spelt with a lower-case ".ini", unlike the ".INI" of the set
  // dialogs. Comparisons with this path therefore check the spelling too.
  std::string SetFile() const { return env_.SettingsFolder() + "Settings 0.ini"; }
  // A set file written by hand and named by the master INI, then read.
  void ReadHandEdited(const std::string& setFileText, int skip = 0) {
    // Without this read there is no folder to write into and no master INI entry that leads the
    // second read to the file below. When a test calls the helper repeatedly, this read still
    // meets the text of the previous call, which is then overwritten.
    store_.ReadSettings(0);  // first run: folder and master INI
    // The text replaces the whole file, so a key that it does not mention is missing and is read
    // as its default.
    WriteFile(SetFile(), setFileText);
    store_.ReadSettings(skip);
  }

  // The order of these members matters: the store and the settings reference are both bound to
  // app_, which must be constructed before them and destroyed after them.
  AppEnv env_;
  KmvAppContext app_;
  CSettingsStore store_{app_};
  KmvSettings& s_ = app_.settings;
};

TEST_F(SettingsStore, FirstRunWritesEveryDefault) {
  // The model has to be set before the read because the default of SharpenIdx depends on it: 0 for
  // this model, 10 for types 6 and 8.
  app_.camera.modelType = 0;
  store_.ReadSettings(0);
  EXPECT_EQ(store_.settingsFolder, env_.SettingsFolder());
  EXPECT_EQ(store_.masterIniPath, env_.MasterIni());
  EXPECT_EQ(store_.setFilePath, SetFile());
  EXPECT_EQ(store_.setName, "Settings 0");

  // Looking up a missing key in the returned map gives an empty text, which fails the comparisons
  // below just as a wrong value would.
  auto master = ReadIniIndependently(env_.MasterIni());
  EXPECT_EQ(master["Files"]["Default"], "Settings 0");
  EXPECT_EQ(master["Files"]["0"], "Settings 0");
  EXPECT_EQ(master["ControlPanel"]["SettingsFilename"], SetFile());
  EXPECT_EQ(master["ControlPanel"]["AutoExpTarget"], "130");
  // The camera gains belong to the master INI, as AutoExpTarget does. They are not in the table
  // for the set file, and the key count further down would reveal them if they were written there.
  for (const char* gain : {"RedCameraGain", "Green1CameraGain", "Green2CameraGain", "BlueCameraGain",
                           "KMVJxRedCameraGain", "KMVJxGreenCameraGain", "KMVJxBlueCameraGain"})
    EXPECT_EQ(master["ControlPanel"][gain], "0") << gain;

  auto set = ReadIniIndependently(SetFile());
  const std::string folder = env_.SettingsFolder();
  // Section and key together identify an entry, since SerialNumber stands in both sections. A new
  // default written to the set file needs a row here, or the count below no longer agrees.
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } expected[] = {
      {"Settings", "BaseFileName", "KMV2"},
      {"Settings", "DefaultFilePath", folder},
      {"Settings", "ThumbnailFileExt", "KMV2"},
      {"Settings", "ThumbnailBase", "TIF"},
      {"Settings", "ThumbnailFilePath", folder},
      {"Settings", "RemoteFileExtension", "TIF"},
      {"Settings", "DefaultFileExtension", "TIF"},
      {"Settings", "SerialNumber", ""},
      {"ControlPanel", "SerialNumber", ""},
      {"ControlPanel", "SettingsFilename", SetFile()},
      {"ControlPanel", "LocalizationSystemFont", "1"},
      {"ControlPanel", "UseMicronMarker", "0"},
      {"ControlPanel", "DefaultMicronMarker", "0"},
      {"ControlPanel", "UseCustomWhiteBalance", "0"},
      {"ControlPanel", "ZoomFactor", "3"},
      {"ControlPanel", "ShutterSpeedIdx", "5"},
      {"ControlPanel", "ShowViewfinder", "1"},
      {"ControlPanel", "ViewFinderTimeout", "180"},
      {"ControlPanel", "ColorViewfinder", "0"},
      {"ControlPanel", "RotateImage", "0"},
      {"ControlPanel", "AnalysisLeft", "0"},
      {"ControlPanel", "AnalysisTop", "0"},
      {"ControlPanel", "VFROISave", "0"},
      {"ControlPanel", "VFROILeft", "0"},
      {"ControlPanel", "VFROITop", "0"},
      {"ControlPanel", "VFROIRight", "100"},
      {"ControlPanel", "VFROIBottom", "100"},
      {"ControlPanel", "JPGSaveQuality", "75"},
      {"ControlPanel", "OverwriteInRapidFire", "0"},
      {"ControlPanel", "FilmSpeed", "1"},
      {"ControlPanel", "Resolution", "1"},
      {"ControlPanel", "ColorTemp", "1"},
      {"ControlPanel", "Color", "1"},
      {"ControlPanel", "Flash", "0"},
      {"ControlPanel", "RemoteCapture", "0"},
      {"ControlPanel", "RemoteType", "0"},
      {"ControlPanel", "UseMultiFrame", "1"},
      {"ControlPanel", "NumberLiteFrame", "1"},
      {"ControlPanel", "NumberDarkFrame", "1"},
      {"ControlPanel", "DefectCorrection", "0"},
      {"ControlPanel", "ThresholdFactor", "6"},
      {"ControlPanel", "ActiveViewfinder", "1"},
      {"ControlPanel", "CaptureType", "0"},
      {"ControlPanel", "CastRemoval", "2"},
      {"Settings", "ContrastIdx", "50"},
      {"Settings", "BrightnessIdx", "50"},
      {"Settings", "GammaIdx", "50"},
      {"Settings", "SharpenIdx", "0"},
      {"Settings", "RedIdx", "50"},
      {"Settings", "GreenIdx", "50"},
      {"Settings", "BlueIdx", "50"},
      {"Settings", "RedOffset", "0"},
      {"Settings", "GreenOffset", "0"},
      {"Settings", "BlueOffset", "0"},
      {"Settings", "RedGamma", "10000"},
      {"Settings", "GreenGamma", "10000"},
      {"Settings", "BlueGamma", "10000"},
      {"Settings", "MicronMarkerIndex", "0"},
      {"Settings", "MicronMarkerLabel", ""},
      {"Settings", "SampleType", "1"},
      {"Settings", "MonoVFChannel", "6"},
      {"Settings", "KMVJxMonoVFChannel", "6"},
      {"Settings", "Color Matrix", "0"},
      {"Settings", "ColorLut", "0"},
      {"Settings", "MonoLut", "0"},
      {"ControlPanel", "LaunchExternalApp", "0"},
      {"ControlPanel", "ExternalAppPath", ""},
      {"ControlPanel", "ShowHistDlg", "0"},
      {"ControlPanel", "HistDlgLeft", "0"},
      {"ControlPanel", "HistDlgTop", "0"},
      {"ControlPanel", "MWinLeft", "0"},
      {"ControlPanel", "MWinTop", "0"},
      {"ControlPanel", "MWinRight", "0"},
      {"ControlPanel", "MWinBottom", "0"},
      {"ControlPanel", "FlatFieldcalibrationOn", "0"},
      {"ControlPanel", "NumberDataPointsRows", "20"},
      {"ControlPanel", "NumberDataPointsCols", "20"},
  };
  // Comparing the number of keys catches a key in the file that the table lacks; the loop after it
  // catches the reverse. The count comes first, before the lookups by operator[] can add anything
  // to the map.
  size_t keys = 0;
  for (auto& [section, values] : set) keys += values.size();
  EXPECT_EQ(keys, std::size(expected));
  for (const auto& e : expected) {
    // The presence check is separate because several expected values are empty texts, which a
    // missing key would match as well.
    ASSERT_TRUE(set[e.section].count(e.key)) << e.section << "/" << e.key;
    EXPECT_EQ(set[e.section][e.key], e.value) << e.section << "/" << e.key;
  }
  // The micron marker keeps its value through the defaults: a fresh object holds 0 there, and
  // reading the new file gives that back.
  EXPECT_EQ(s_.MicronMarkerIndex, 0);
  // A successful first run is silent: no message box is shown for the files it creates.
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

// Here the file exists but holds no keys, so the values come from the fallbacks used while reading
// and not from a file written with defaults.
TEST_F(SettingsStore, DefaultsReadFromAnEmptySetFile) {
  app_.camera.modelType = 8;
  ReadHandEdited("");
  EXPECT_EQ(s_.ShutterSpeedIdx, 5);
  EXPECT_EQ(s_.ViewFinderTimeout, 180);
  // A missing marker key reads as -1, whereas the file written by the first run holds 0. The two
  // ways to a default differ for this field.
  EXPECT_EQ(s_.MicronMarkerIndex, -1);
  EXPECT_EQ(s_.SharpenIdx, 10);  // model types 6 and 8
  EXPECT_EQ(s_.CastRemoval, 2);
  EXPECT_EQ(s_.NumberDataPointsRows, 20);
  EXPECT_EQ(store_.BaseFileName, "KMV2");
  EXPECT_EQ(store_.DefaultFilePath, env_.SettingsFolder());
  // Reading the settings does not load the calibrations.
  EXPECT_EQ(app_.calibrations.loaded, false);
}

// One key of a hand-edited set file, the field it lands in, and the value read.
struct ClampCase {
  const char* name;
  // The complete text of the set file, not a fragment added to an existing one; related keys such
  // as the four area edges are given together where the rule depends on them.
  const char* fileText;
  // A function instead of a pointer to a member, because some values lie in the settings and
  // others in the store, and the lengths of texts have to be turned into numbers.
  std::function<long(const KmvSettings&, const CSettingsStore&)> field;
  long expected;
};

// Out-of-range values are treated in two ways: some go to the nearest limit (a contrast of 150
// becomes 100), others to a default (a cast removal of 7 becomes 2). The view finder timeout does
// both: 5 becomes 180, while 301 becomes 300.
TEST_F(SettingsStore, ValuesAreClampedOnReading) {
  // The braces in long{...} refuse a narrowing conversion at compile time, so a field type that
  // does not fit into long cannot slip through. Getters used by several cases have names; the
  // others are written in the table.
  auto speed = [](const KmvSettings& s, const CSettingsStore&) { return long{s.ShutterSpeedIdx}; };
  auto timeout = [](const KmvSettings& s, const CSettingsStore&) { return long{s.ViewFinderTimeout}; };
  auto rows = [](const KmvSettings& s, const CSettingsStore&) { return long{s.NumberDataPointsRows}; };
  auto cols = [](const KmvSettings& s, const CSettingsStore&) { return long{s.NumberDataPointsCols}; };
  auto light = [](const KmvSettings& s, const CSettingsStore&) { return long{s.NumberLiteFrame}; };
  auto dark = [](const KmvSettings& s, const CSettingsStore&) { return long{s.NumberDarkFrame}; };
  auto quality = [](const KmvSettings& s, const CSettingsStore&) { return long{s.JPGSaveQuality}; };
  auto right = [](const KmvSettings& s, const CSettingsStore&) { return long{s.VFROIRight}; };
  auto bottom = [](const KmvSettings& s, const CSettingsStore&) { return long{s.VFROIBottom}; };
  auto left = [](const KmvSettings& s, const CSettingsStore&) { return long{s.VFROILeft}; };
  // Some results need working out. 258 is 0x102, so its low byte gives film speed 2; 259 gives
  // matrix 3 in the same way. Position 65531 is 65531 - 65536 = -5 as a signed 16-bit value. With
  // left at 50, a right edge of 40 becomes 51. The gammas add up to 36001, a third of which is
  // 12000. Index 17 for a speed of 27 is a replacement, not the upper limit:
  // SectionsAndKeysInAnotherCase reads 20 unchanged.
  const ClampCase cases[] = {
      {"speed above", "[ControlPanel]\nShutterSpeedIdx=27\n", speed, 17},
      {"speed below", "[ControlPanel]\nShutterSpeedIdx=-3\n", speed, 0},
      {"timeout below", "[ControlPanel]\nViewFinderTimeout=5\n", timeout, 180},
      {"timeout above", "[ControlPanel]\nViewFinderTimeout=301\n", timeout, 300},
      {"quality below", "[ControlPanel]\nJPGSaveQuality=0\n", quality, 1},
      {"quality above", "[ControlPanel]\nJPGSaveQuality=101\n", quality, 100},
      {"area all zero right", "[ControlPanel]\nVFROILeft=0\nVFROITop=0\nVFROIRight=0\nVFROIBottom=0\n", right, 100},
      {"area all zero bottom", "[ControlPanel]\nVFROILeft=0\nVFROITop=0\nVFROIRight=0\nVFROIBottom=0\n", bottom, 100},
      {"area right below left", "[ControlPanel]\nVFROILeft=50\nVFROIRight=40\n", right, 51},
      {"area left above 98", "[ControlPanel]\nVFROILeft=120\nVFROIRight=100\n", left, 98},
      {"area bottom above 100", "[ControlPanel]\nVFROITop=10\nVFROIBottom=140\n", bottom, 100},
      {"film speed low byte", "[ControlPanel]\nFilmSpeed=258\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.FilmSpeed}; }, 2},
      {"film speed out of range", "[ControlPanel]\nFilmSpeed=3\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.FilmSpeed}; }, 1},
      {"image type", "[ControlPanel]\nColor=7\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.Color}; }, 1},
      {"resolution", "[ControlPanel]\nResolution=-1\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.Resolution}; }, 1},
      {"colour temperature", "[ControlPanel]\nColorTemp=9\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ColorTemp}; }, 1},
      {"capture type", "[ControlPanel]\nCaptureType=3\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.CaptureType}; }, 0},
      {"cast removal", "[ControlPanel]\nCastRemoval=7\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.CastRemoval}; }, 2},
      {"colour viewfinder", "[ControlPanel]\nColorViewfinder=5\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ColorViewfinder}; }, 1},
      {"show viewfinder", "[ControlPanel]\nShowViewfinder=0\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ShowViewfinder}; }, 1},
      {"multi-frame at 1 s", "[ControlPanel]\nShutterSpeedIdx=17\nUseMultiFrame=0\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.UseMultiFrame}; }, 1},
      {"multi-frame below 1 s", "[ControlPanel]\nShutterSpeedIdx=16\nUseMultiFrame=0\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.UseMultiFrame}; }, 0},
      {"light frames negative", "[ControlPanel]\nNumberLiteFrame=-3\n", light, 0},
      {"light frames above", "[ControlPanel]\nNumberLiteFrame=100000\n", light, 32},
      {"light frames kept", "[ControlPanel]\nNumberLiteFrame=32\n", light, 32},
      {"dark frames none kept", "[ControlPanel]\nNumberDarkFrame=0\n", dark, 0},
      {"dark frames negative", "[ControlPanel]\nNumberDarkFrame=-1\n", dark, 0},
      {"dark frames above", "[ControlPanel]\nNumberDarkFrame=65536\n", dark, 32},
      {"grid rows below", "[ControlPanel]\nNumberDataPointsRows=2\n", rows, 3},
      {"grid rows above", "[ControlPanel]\nNumberDataPointsRows=500\n", rows, 200},
      {"grid cols negative", "[ControlPanel]\nNumberDataPointsCols=-20\n", cols, 3},
      {"contrast", "[Settings]\nContrastIdx=150\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ContrastIdx}; }, 100},
      {"blue index", "[Settings]\nBlueIdx=-4\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.BlueIdx}; }, 0},
      {"sharpen", "[Settings]\nSharpenIdx=1000\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.SharpenIdx}; }, 100},
      {"colour matrix", "[Settings]\nColor Matrix=9\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ColorMatrix}; }, 0},
      {"colour matrix low byte", "[Settings]\nColor Matrix=259\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ColorMatrix}; }, 3},
      {"colour scale", "[Settings]\nColorLut=3\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.ColorLut}; }, 0},
      {"grey scale", "[Settings]\nMonoLut=200\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.MonoLut}; }, 0},
      {"grey channel", "[Settings]\nMonoVFChannel=7\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.MonoVFChannel}; }, 6},
      {"grey channel of other models", "[Settings]\nKMVJxMonoVFChannel=-1\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.KMVJxMonoVFChannel}; }, 6},
      {"offsets averaged", "[Settings]\nRedOffset=3\nGreenOffset=4\nBlueOffset=-9\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.GreenOffset}; }, 0},
      {"gammas averaged", "[Settings]\nRedGamma=10000\nGreenGamma=12000\nBlueGamma=14001\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.RedGamma}; }, 12000},
      {"base name cut", "[Settings]\nBaseFileName=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
       [](const KmvSettings&, const CSettingsStore& st) { return long(st.BaseFileName.size()); }, 16},
      {"remote extension cut", "[Settings]\nRemoteFileExtension=ABCDEFGHIJKL\n",
       [](const KmvSettings&, const CSettingsStore& st) { return long(st.RemoteFileExtension.size()); }, 9},
      {"histogram position", "[ControlPanel]\nHistDlgLeft=65531\n",
       [](const KmvSettings& s, const CSettingsStore&) { return long{s.HistDlgLeft}; }, -5},
  };
  // One store serves all cases in turn, so a case also relies on missing keys going back to their
  // defaults instead of keeping what the case before it read.
  for (const auto& c : cases) {
    // The trace adds the name of the case to a failure message, since the check below has the same
    // line for the whole table.
    SCOPED_TRACE(c.name);
    ReadHandEdited(c.fileText);
    EXPECT_EQ(c.field(s_, store_), c.expected);
  }
}

// ThumbnailFileExt and ThumbnailBase hold the opposite of what their names say, and both sides
// must keep to that for existing files to be read correctly. Only DefaultFileExtension is changed
// to upper case here; "jpg" stays as it is.
TEST_F(SettingsStore, TextsKeepTheirOwnKeysAndTheExtensionIsUpperCased) {
  ReadHandEdited(
      "[Settings]\nThumbnailFileExt=Gallery\nThumbnailBase=jpg\nDefaultFileExtension=bmp\n"
      "BaseFileName=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  EXPECT_EQ(store_.ThumbnailFileExt, "Gallery");  // the base name
  EXPECT_EQ(store_.ThumbnailBase, "jpg");         // the extension
  EXPECT_EQ(store_.DefaultFileExtension, "BMP");
  // The 26 letters are cut after the 16th, which is P.
  EXPECT_EQ(store_.BaseFileName, "ABCDEFGHIJKLMNOP");
}

TEST_F(SettingsStore, NegativeValuesRoundTrip) {
  // The store must have read once before it can write: until then it knows no master INI, and
  // WriteSettings leaves the disk alone.
  store_.ReadSettings(0);
  // The three offsets are set alike because writing replaces them with their average; unequal
  // values would not come back as they were.
  s_.RedOffset = s_.GreenOffset = s_.BlueOffset = -2500;
  s_.MicronMarkerIndex = -1;
  s_.HistDlgLeft = -5;
  // The lowest signed 16-bit value, written as 32768. Together with -5 it checks both ends of the
  // negative range in the unsigned form.
  s_.HistDlgTop = -32768;
  // The edges are left, top, right and bottom. The window lies in the context, not in the
  // settings, and its keys are written as plain signed numbers, unlike the histogram position.
  app_.mainWindowRect = {-1280, -20, -300, 400};
  s_.AnalysisLeft = -7;
  EXPECT_TRUE(store_.WriteSettings());

  auto set = ReadIniIndependently(SetFile());
  EXPECT_EQ(set["Settings"]["RedOffset"], "-2500");
  EXPECT_EQ(set["Settings"]["BlueOffset"], "-2500");
  EXPECT_EQ(set["Settings"]["MicronMarkerIndex"], "-1");
  EXPECT_EQ(set["ControlPanel"]["HistDlgLeft"], "65531");  // the unsigned 16-bit value
  EXPECT_EQ(set["ControlPanel"]["HistDlgTop"], "32768");
  EXPECT_EQ(set["ControlPanel"]["MWinLeft"], "-1280");
  EXPECT_EQ(set["ControlPanel"]["MWinTop"], "-20");

  // A second context and store can have these values only from the files, not from memory left
  // over by the first.
  KmvAppContext again;
  CSettingsStore reader(again);
  reader.ReadSettings(0);
  EXPECT_EQ(again.settings.RedOffset, -2500);
  EXPECT_EQ(again.settings.GreenOffset, -2500);
  EXPECT_EQ(again.settings.MicronMarkerIndex, -1);
  EXPECT_EQ(again.settings.HistDlgLeft, -5);
  EXPECT_EQ(again.settings.HistDlgTop, -32768);
  EXPECT_EQ(again.settings.AnalysisLeft, -7);
  EXPECT_EQ(again.mainWindowRect.left, -1280);
  EXPECT_EQ(again.mainWindowRect.bottom, 400);
}

TEST_F(SettingsStore, UnequalOffsetsAreWrittenAsTheirCommonValue) {
  ReadHandEdited("[Settings]\nRedOffset=3\nGreenOffset=4\nBlueOffset=-9\nRedGamma=9000\n");
  // The sum is 3 + 4 - 9 = -2. Rounding down instead of toward zero would give -1.
  EXPECT_EQ(s_.RedOffset, 0);  // -2 / 3 toward zero
  // Only the red gamma is in the file, so the other two count as 10000: 29000 / 3 is 9666.
  EXPECT_EQ(s_.RedGamma, 9666);
  s_.GreenOffset = 300;  // a caller that changed one key only
  EXPECT_TRUE(store_.WriteSettings());
  auto set = ReadIniIndependently(SetFile());
  // The offsets were all 0 after the read, so the common value is (0 + 300 + 0) / 3 = 100. The
  // change reaches the file at a third of its size.
  EXPECT_EQ(set["Settings"]["RedOffset"], "100");
  EXPECT_EQ(set["Settings"]["GreenOffset"], "100");
  EXPECT_EQ(set["Settings"]["BlueOffset"], "100");
  EXPECT_EQ(set["Settings"]["GreenGamma"], "9666");
}

// The skip flag covers less than the [ControlPanel] section: speed, remote capture, camera gain
// and zoom stay, while the external program, the grid size and the flat field switch are read
// although they stand in the same section of the file.
TEST_F(SettingsStore, SkipFlagKeepsTheControlPanelBlock) {
  store_.ReadSettings(0);
  // These four values differ both from the defaults (5, 0, 0 and 3) and from what the new file
  // says, so a field that was reset or read by mistake shows up.
  s_.ShutterSpeedIdx = 9;
  s_.RemoteCapture = 1;
  s_.RedCameraGain = 777;
  s_.ZoomFactor = 2;
  const std::string other = env_.SettingsFolder() + "Microscope A.ini";
  WriteFile(other,
            "[ControlPanel]\nShutterSpeedIdx=20\nRemoteCapture=0\nZoomFactor=1\nLaunchExternalApp=1\n"
            "ExternalAppPath=/usr/bin/viewer\nNumberDataPointsRows=30\nFlatFieldcalibrationOn=1\n"
            "[Settings]\nBrightnessIdx=70\nBaseFileName=Slide\n");
  // The answer of the simulated file dialog has to be queued before the call that opens it.
  env_.Ui().QueueFileName(other);
  ASSERT_EQ(store_.ChooseSettingsFile(1), 1);
  // An assertion that stops the test, since the next line takes the first element of this list.
  ASSERT_EQ(env_.Ui().FileDialogCalls().size(), 1u);
  const auto& request = env_.Ui().FileDialogCalls()[0].request;
  EXPECT_TRUE(request.open);
  EXPECT_EQ(request.defaultExt, "ini");
  // The dialog opens with the path of the set that was current before the choice.
  EXPECT_EQ(request.fileName, SetFile());
  EXPECT_EQ(request.filter, "Settings Files (*.ini)|*.ini||");

  EXPECT_EQ(store_.setFilePath, other);
  EXPECT_EQ(store_.setName, "Microscope A");
  // The choice is recorded in the master INI at once, which is where the next start looks for the
  // current set.
  EXPECT_EQ(ReadIniIndependently(env_.MasterIni())["ControlPanel"]["SettingsFilename"], other);
  // The control-panel block stays as it was.
  EXPECT_EQ(s_.ShutterSpeedIdx, 9);
  EXPECT_EQ(s_.RemoteCapture, 1);
  EXPECT_EQ(s_.RedCameraGain, 777);
  EXPECT_EQ(s_.ZoomFactor, 2);
  // Everything else comes from the new file.
  EXPECT_EQ(s_.LaunchExternalApp, 1);
  EXPECT_EQ(store_.ExternalAppPath, "/usr/bin/viewer");
  EXPECT_EQ(s_.NumberDataPointsRows, 30);
  EXPECT_EQ(s_.FlatFieldcalibrationOn, 1);
  EXPECT_EQ(s_.BrightnessIdx, 70);
  EXPECT_EQ(store_.BaseFileName, "Slide");

  // Cancel changes nothing.
  EXPECT_EQ(store_.ChooseSettingsFile(0), 0);
  // No further name was queued, so the second dialog counts as cancelled and the set chosen before
  // remains current.
  EXPECT_EQ(store_.setFilePath, other);
}

TEST_F(SettingsStore, DeletedSetFileIsReplacedByTheFirstRunSet) {
  store_.ReadSettings(0);
  const std::string gone = env_.SettingsFolder() + "Gone.ini";
  // The master INI now names a file that does not exist, as after a set file was deleted outside
  // the program.
  WritePrivateProfileStringA("ControlPanel", "SettingsFilename", gone.c_str(), env_.MasterIni().c_str());
  // A zoom of 1 marks the old content of the first-run set. Finding 3 afterwards shows that the
  // fallback writes this file anew, even though it existed.
  WriteFile(SetFile(), "[ControlPanel]\nZoomFactor=1\n");
  store_.ReadSettings(0);
  EXPECT_EQ(store_.setFilePath, SetFile());
  EXPECT_EQ(s_.ZoomFactor, 3);  // rewritten with defaults
  // The entry is corrected as well, so the next start does not look for the missing file again.
  EXPECT_EQ(ReadIniIndependently(env_.MasterIni())["ControlPanel"]["SettingsFilename"], SetFile());
}

TEST_F(SettingsStore, SetFileIsFoundWhateverTheCaseOfItsExtension) {
  store_.ReadSettings(0);
  // In every locale: in a Turkish session ".INI" is still ".ini".
  testsupport::InUserLocales([&] {
    // The block runs once for each locale, so both the file and the master INI entry are set up
    // afresh inside it.
    WriteFile(SetFile(), "[ControlPanel]\nZoomFactor=1\n[Settings]\nBrightnessIdx=80\n");
    // The set dialogs name the set file "<name>.INI".
    const std::string upper = env_.SettingsFolder() + "Settings 0.INI";
    WritePrivateProfileStringA("ControlPanel", "SettingsFilename", upper.c_str(), env_.MasterIni().c_str());
    // The name is resolved to the spelling found on disk, not to the one in the master INI.
    EXPECT_EQ(store_.SetFileOfName("Settings 0"), SetFile());
    store_.ReadSettings(0);
    EXPECT_EQ(store_.setFilePath, SetFile());
    EXPECT_EQ(s_.ZoomFactor, 1);  // not rewritten with defaults
    EXPECT_EQ(s_.BrightnessIdx, 80);
    // Where file names distinguish case, a second file beside the first would split the set in
    // two.
    EXPECT_FALSE(FileExists(upper));
    // With no file in either spelling, the name gets the ".INI" ending.
    EXPECT_EQ(store_.SetFileOfName("Nothing Yet"), env_.SettingsFolder() + "Nothing Yet.INI");
  });
}

// Sections and keys of the master INI and of a set file spelt in another case are found, in every
// locale ("SETTINGSFILENAME" is "SettingsFilename" in a Turkish session too).
TEST_F(SettingsStore, SectionsAndKeysInAnotherCase) {
  store_.ReadSettings(0);
  testsupport::InUserLocales([&] {
    WriteFile(SetFile(),
              "[controlpanel]\nzoomfactor=1\nSHUTTERSPEEDIDX=20\n[SETTINGS]\nBRIGHTNESSIDX=80\nbasefilename=Slide\n");
    // The master INI is replaced as a whole, so this one entry in upper case is the only way to
    // the set file.
    WriteFile(env_.MasterIni(), "[CONTROLPANEL]\nSETTINGSFILENAME=" + SetFile() + "\n");
    store_.ReadSettings(0);
    EXPECT_EQ(store_.setFilePath, SetFile());
    // The path above would be the same after a fallback to the first-run set. The zoom tells them
    // apart: 1 comes from the file, 3 would be the default.
    EXPECT_EQ(s_.ZoomFactor, 1);
    EXPECT_EQ(s_.ShutterSpeedIdx, 20);
    EXPECT_EQ(s_.BrightnessIdx, 80);
    EXPECT_EQ(store_.BaseFileName, "Slide");
  });
}

// Three extents of reset are compared: image adjustments only, all settings of the set, and the
// latter with the camera gains and the exposure target. What the user set up outside these, such
// as the external program, the micron marker and the window position, outlasts the first two.
TEST_F(SettingsStore, DefaultsKeepWhatTheUserSetUp) {
  store_.ReadSettings(0);
  s_.LaunchExternalApp = 1;
  store_.ExternalAppPath = "/usr/bin/viewer";
  s_.MicronMarkerIndex = 3;
  store_.MicronMarkerLabel = "Scope A";
  app_.mainWindowRect = {10, 20, 300, 400};
  s_.RedCameraGain = 12345;
  s_.AutoExpTarget = 99;
  s_.ZoomFactor = 1;
  s_.BrightnessIdx = 90;
  // The processing values are no INI keys in these tests but belong to the image adjustments; a
  // reset takes them back to their neutral values, 0 for a colour stop and 1 for a gain.
  app_.processing.colorStops[1] = 0.5f;
  app_.processing.tone.gain[2] = 3.0f;

  store_.ResetToDefaults(1);  // image adjustments only
  // The zoom is no image adjustment, so it still has the changed value here and goes back to 3
  // only in the full reset.
  EXPECT_EQ(s_.ZoomFactor, 1);
  EXPECT_EQ(s_.BrightnessIdx, 50);
  EXPECT_EQ(app_.processing.colorStops[1], 0.0f);
  EXPECT_EQ(app_.processing.tone.gain[2], 1.0f);

  // Changed again, because the partial reset has already restored it and the full one would
  // otherwise have nothing to show.
  s_.BrightnessIdx = 90;
  store_.ResetToDefaults(0);
  EXPECT_EQ(s_.ZoomFactor, 3);
  EXPECT_EQ(s_.BrightnessIdx, 50);
  EXPECT_EQ(s_.LaunchExternalApp, 1);
  EXPECT_EQ(store_.ExternalAppPath, "/usr/bin/viewer");
  EXPECT_EQ(s_.MicronMarkerIndex, 3);
  EXPECT_EQ(store_.MicronMarkerLabel, "Scope A");
  EXPECT_EQ(app_.mainWindowRect.right, 300);
  EXPECT_EQ(s_.RedCameraGain, 12345);  // gains only with the reset-gains flag
  EXPECT_EQ(s_.AutoExpTarget, 99);

  // The last argument is the reset-gains flag, which also takes the exposure target back to 130.
  // The folder given here becomes the path for both images and thumbnails.
  store_.SetDefaults(0, "/data/images/", 1);
  EXPECT_EQ(s_.RedCameraGain, 0);
  EXPECT_EQ(s_.AutoExpTarget, 130);
  EXPECT_EQ(store_.DefaultFilePath, "/data/images/");
  EXPECT_EQ(store_.ThumbnailFilePath, "/data/images/");
}

TEST_F(SettingsStore, ReadSharpenIdxUsesTheModelDefaultAndClamps) {
  app_.camera.modelType = 4;
  ReadHandEdited("");
  EXPECT_EQ(s_.SharpenIdx, 0);
  app_.camera.modelType = 6;
  // The file has no SharpenIdx key, so the value follows the model at the time of the call: 0
  // before, 10 now. A change of model needs this call, since the field is not adjusted by itself.
  store_.ReadSharpenIdx();
  EXPECT_EQ(s_.SharpenIdx, 10);
  WriteFile(SetFile(), "[Settings]\nSharpenIdx=250\n");
  // Each call reads the set file again, so the new text counts without a full ReadSettings; 250 is
  // above the limit and becomes 100.
  store_.ReadSharpenIdx();
  EXPECT_EQ(s_.SharpenIdx, 100);
}

// The number goes to the [ControlPanel] section of the set file without a call of WriteSettings.
TEST_F(SettingsStore, SerialNumberIsWrittenAtOnce) {
  store_.ReadSettings(0);
  store_.WriteSerialNumber("2K000123");
  EXPECT_EQ(store_.SerialNumber, "2K000123");
  EXPECT_EQ(ReadIniIndependently(SetFile())["ControlPanel"]["SerialNumber"], "2K000123");
}

// A camera model and a set file text, with the five files they should lead to, given relative to
// the program folder.
struct FileChoiceCase {
  int model;
  const char* setFile;
  const char *colorMatrix, *monoMatrix, *colorLut, *monoLut, *lml;
};

// The model decides the matrix folder: MatrixJx for type 4, Matrix2K for 0, 6 and 8. It also
// decides which channel key counts: in the last case MonoVFChannel=1 is ignored and
// KMVJxMonoVFChannel=3 selects c_bias. SampleType 0 turns the "ns" files into the "s" ones, but a
// scale of 1 or 2 selects linear.lut or log.lut instead.
TEST_F(SettingsStore, ColourFilesFollowModelAndSettings) {
  const FileChoiceCase cases[] = {
      {0, "", "Matrix2K/crt.mtx", "Matrix2K/luma.mtx", "trc_ns.lut", "trc_ns.lut", "EKMV_NS.lml"},
      {6, "[Settings]\nColor Matrix=1\nMonoVFChannel=0\nColorLut=1\nMonoLut=2\n", "Matrix2K/identity.mtx",
       "Matrix2K/r_bias.mtx", "linear.lut", "log.lut", "EKMV_NS.lml"},
      {8, "[Settings]\nColor Matrix=3\nSampleType=0\n", "Matrix2K/fluores.mtx", "Matrix2K/luma.mtx", "trc_s.lut",
       "trc_s.lut", "EKMV_S.lml"},
      {4, "[Settings]\nColor Matrix=2\nMonoVFChannel=1\nKMVJxMonoVFChannel=3\n", "MatrixJx/portrait.mtx",
       "MatrixJx/c_bias.mtx", "trc_ns.lut", "trc_ns.lut", "EKMV_NS.lml"},
  };
  const std::string program = AppEnv::ProgramFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    app_.camera.modelType = c.model;
    ReadHandEdited(c.setFile);
    store_.ReadSettings(0);
    EXPECT_EQ(store_.colorMatrixFilePath, program + c.colorMatrix);
    EXPECT_EQ(store_.monoMatrixFilePath, program + c.monoMatrix);
    EXPECT_EQ(store_.colorLutFilePath, program + c.colorLut);
    EXPECT_EQ(store_.monoLutFilePath, program + c.monoLut);
    EXPECT_EQ(store_.lmlFilePath, program + c.lml);
    // Matching names are not enough: the files must also be present in the program folder.
    for (const auto& path : {store_.colorMatrixFilePath, store_.monoMatrixFilePath, store_.colorLutFilePath,
                             store_.monoLutFilePath, store_.lmlFilePath})
      EXPECT_TRUE(FileExists(path)) << path;
  }
}

TEST_F(SettingsStore, MonoChannelOfTheNewerModelsIsRedGreenBlueOrLuma) {
  app_.camera.modelType = 6;
  ReadHandEdited("");
  // Channel 4 is not available on this model, so the setter stores 6, the luma channel, instead of
  // refusing the call.
  store_.SetMonoViewfinderChannel(4);
  EXPECT_EQ(s_.MonoVFChannel, 6);
  store_.SetMonoViewfinderChannel(2);
  EXPECT_EQ(s_.MonoVFChannel, 2);
  EXPECT_EQ(store_.monoMatrixFilePath, AppEnv::ProgramFolder() + "Matrix2K/b_bias.mtx");
  app_.camera.modelType = 4;
  // Only the model has changed, yet the same call now accepts 4 and stores it in the other field.
  // Setter and getter choose the field by the model at the time of the call, and the matrix file
  // follows at once.
  store_.SetMonoViewfinderChannel(4);
  EXPECT_EQ(s_.KMVJxMonoVFChannel, 4);
  EXPECT_EQ(store_.GetMonoViewfinderChannel(), 4);
  EXPECT_EQ(store_.monoMatrixFilePath, AppEnv::ProgramFolder() + "MatrixJx/m_bias.mtx");
}

TEST_F(SettingsStore, UserMatrixStartsAsACopyOfTheIdentity) {
  app_.camera.modelType = 6;
  ReadHandEdited("[Settings]\nColor Matrix=4\n");
  // Matrix choice 4 is the user's own file. It lies in the settings folder, not in the program
  // folder, and its name starts with the model's matrix folder, so the two model families have
  // separate user matrices.
  const std::string user = env_.SettingsFolder() + "Matrix2Kuser.mtx";
  EXPECT_EQ(store_.colorMatrixFilePath, user);
  EXPECT_EQ(ReadFile(user), ReadFile(AppEnv::ProgramFolder() + "Matrix2K/identity.mtx"));
  // A user matrix that exists is kept.
  WriteFile(user, "MATRIX\n2 0 0\n0 2 0\n0 0 2\n");
  // Selecting the user matrix again must not copy the identity over the user's numbers.
  store_.SelectColorMatrixFile(4);
  EXPECT_EQ(ReadFile(user), "MATRIX\n2 0 0\n0 2 0\n0 0 2\n");
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

// The camera library demosaics with the default Bayer matrix when the identity matrix file is
// chosen, else with the camera's own (read from its calibration block).
TEST(SettingsStoreOnCamera, MatrixChoiceTellsTheLibraryWhichBayerMatrixToUse) {
  // A separate suite without the fixture, because GoogleTest does not allow TEST and TEST_F in one
  // suite. It needs no Python either.
  AppEnv env;
  KmvAppContext app;
  apptest::SimCameraOpen camera(&app.camera);
  ASSERT_EQ(camera.OpenResult(), 0);
  CSettingsStore store(app);
  store.ReadSettings(0);
  // Three output rows over four input columns; the middle row averages the two middle columns. The
  // values can be represented exactly as doubles, so comparing with == is sound.
  const double standard[3][4] = {{1, 0, 0, 0}, {0, 0.5, 0.5, 0}, {0, 0, 0, 1}};
  // Flattens the matrix the transport holds at the moment into 12 numbers, so that two matrices
  // compare as vectors. It has to be called anew after each selection.
  auto bayer = [] {
    std::vector<double> m;
    for (const auto& row : RXTIO_Transport()->BayerMatrix()) m.insert(m.end(), row, row + 4);
    return m;
  };
  const std::vector<double> standardMatrix(&standard[0][0], &standard[0][0] + 12);
  store.SelectColorMatrixFile(1);
  EXPECT_EQ(bayer(), standardMatrix);
  // The log is cleared after the identity was chosen, so that the count below covers the loop
  // alone.
  camera.Sim().ClearLog();
  // Index 1, the identity, is left out; the user matrix, 4, counts as a different choice even
  // though its file starts as a copy of the identity.
  for (int index : {0, 2, 3, 4}) {
    store.SelectColorMatrixFile(index);
    EXPECT_NE(bayer(), standardMatrix) << index;
  }
  // Each choice read the camera's calibration block.
  size_t reads = 0;
  for (const kmvsim::LogEntry& e : camera.Sim().CommandsTo())
    reads += e.cdb[0] == 0x28 && e.cdb[2] == 0x87 && e.cdb[5] == 0x04;
  EXPECT_EQ(reads, 4u);
  // Going back to the identity restores the default matrix, so the camera's own does not stick
  // once it has been read.
  store.SelectColorMatrixFile(1);
  EXPECT_EQ(bayer(), standardMatrix);
}

TEST_F(SettingsStore, UserMatrixThatCannotBeCreatedFallsBackToTheIdentity) {
  app_.camera.modelType = 4;
  store_.ReadSettings(0);
  const std::string user = env_.SettingsFolder() + "MatrixJxuser.mtx";
  // A folder of the same name makes creating the file fail whatever rights the test runs with,
  // which removing write permission would not do for root.
  ASSERT_EQ(mkdir(user.c_str(), 0755), 0);  // a folder where the file would go
  store_.SelectColorMatrixFile(4);
  // The fallback is the identity matrix of the same model family, so the store still names a
  // usable file after the message.
  EXPECT_EQ(store_.colorMatrixFilePath, AppEnv::ProgramFolder() + "MatrixJx/identity.mtx");
  ASSERT_EQ(env_.Ui().Calls().size(), 1u);
  EXPECT_EQ(env_.Ui().Calls()[0].text,
            "Error creating user matrix file " + user + ". Program will continue, using Identity matrix.");
  EXPECT_EQ(env_.Ui().Calls()[0].caption, "Veldmark KMV 2");
}

TEST_F(SettingsStore, SettingsFolderThatCannotBeCreatedIsReported) {
  testsupport::TempDir dir;
  // A plain file takes the place of the documents folder, so no folder can be created below it.
  WriteFile(dir.File("plain"), "not a folder");
  testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.File("plain"));
  std::string folder;
  store_.GetSettingsFolder(&folder);
  // The path is returned in spite of the failure and ends in a slash; the message names it without
  // one.
  EXPECT_EQ(folder, dir.File("plain") + "/Veldmark KMV 2/");
  ASSERT_EQ(env_.Ui().Calls().size(), 1u);
  EXPECT_EQ(env_.Ui().Calls()[0].text, "Error creating settings folder " + dir.File("plain") +
                                           "/Veldmark KMV 2. \nProgram may not work correctly.");
  EXPECT_EQ(env_.Ui().Calls()[0].type, MB_TASKMODAL);
}

// Writing before the first read counts as success but saves nothing, so a caller cannot tell from
// the result that its values were not stored.
TEST_F(SettingsStore, NothingIsWrittenBeforeTheMasterIniIsKnown) {
  EXPECT_TRUE(store_.WriteSettings());
  EXPECT_FALSE(FileExists(env_.MasterIni()));
  EXPECT_FALSE(FileExists(SetFile()));
}

// A text cut at its length that ends in a blank, and texts with blanks or quotes at their ends,
// read back as they were written: the writer puts such values in quotes.
TEST_F(SettingsStore, TextsReadBackAsWrittenWhateverTheirEnds) {
  ReadHandEdited(
      "[Settings]\nBaseFileName=Slides, room 41 B\nMicronMarkerLabel=\"  10 um  \"\n"
      "RemoteFileExtension='TIF'\n");
  // The 16th character is the blank before the B, so the cut leaves a text that ends in a blank.
  EXPECT_EQ(store_.BaseFileName, "Slides, room 41 ");
  EXPECT_EQ(store_.MicronMarkerLabel, "  10 um  ");
  // Single quotes around a value are removed on reading just as double ones are.
  EXPECT_EQ(store_.RemoteFileExtension, "TIF");
  // These quotes are part of the value itself. Written bare they would be lost at the next read,
  // so this is the hardest case for the writer.
  store_.ExternalAppPath = "'quoted'";
  ASSERT_TRUE(store_.WriteSettings());
  const std::string written = ReadFile(SetFile());
  KmvAppContext again;
  CSettingsStore second(again);
  second.ReadSettings(0);
  EXPECT_EQ(second.BaseFileName, "Slides, room 41 ");
  EXPECT_EQ(second.MicronMarkerLabel, "  10 um  ");
  EXPECT_EQ(second.ExternalAppPath, "'quoted'");
  ASSERT_TRUE(second.WriteSettings());
  // Reading and writing again gives the same bytes, so quotes do not pile up with each save.
  EXPECT_EQ(ReadFile(SetFile()), written);
  // Python's reader sees the quotes the file holds, values otherwise plain.
  auto set = ReadIniIndependently(SetFile());
  EXPECT_EQ(set["Settings"]["BaseFileName"], "\"Slides, room 41 \"");
  EXPECT_EQ(set["Settings"]["RemoteFileExtension"], "TIF");
}

// A set file in a folder deeper than the original platform's 260 characters stays the current
// set at the next start (its path is not cut into one that names nothing, which would start
// over with "Settings 0.ini").
TEST_F(SettingsStore, ASetFileInADeepFolderStaysTheCurrentSet) {
  store_.ReadSettings(0);
  std::string deep = env_.Documents();
  // Each level is created on its own because mkdir makes only the last folder of a path. The
  // single names stay short, so it is the length of the whole path that is tested.
  for (int i = 0; deep.size() < 400; ++i) {
    deep += "/settings of the microscope in room " + std::to_string(i);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  const std::string set = deep + "/Microscope.ini";
  WriteFile(set, "[ControlPanel]\nShutterSpeedIdx=9\n");
  // Opens the file by its path without a dialog and makes it the current set in the master INI.
  store_.OpenSettingsFile(set, 0);
  // A new context and store stand for the next start and learn of the deep path only through the
  // master INI.
  KmvAppContext again;
  CSettingsStore second(again);
  second.ReadSettings(0);
  EXPECT_EQ(second.setFilePath, set);
  // The default would be 5, so 9 proves that the file itself was read.
  EXPECT_EQ(again.settings.ShutterSpeedIdx, 9);
  EXPECT_EQ(second.setName, "Microscope");
}

}  // namespace
