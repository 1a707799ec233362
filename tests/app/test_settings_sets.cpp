// Named settings sets without windows: the master INI's list and the set files after New, Delete,
// OK and Cancel in the Settings dialog's orders, names that are no set names (from the master INI
// and from the user), the shared calibration file of a set copied from another folder, and Save
// Settings As. The master INI is read back with Python's configparser.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "kmv2/settings_sets.h"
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

TEST(SetNames, WhatNamesASet) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"Settings 3", true},
      {"Microscope A", true},
      {"Mikroskop für Zellen", true},
      {"x.y", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../outside", false},
      {"a/b", false},
      {"a\\b", false},
      {"tab\there", false},
      {"line\nbreak", false},
      {std::string("del\x7f"), false},
      {" leading", false},
      {"trailing ", false},
      {"\"quoted\"", false},
      {"'quoted'", false},
      {"\"half", true},
      {std::string(251, 'n'), true},
      {std::string(252, 'n'), false},  // with ".INI" longer than a file name may be
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidSetName(c.name), c.valid) << "[" << c.name << "]";
}

// Too long: the file name with ".INI" longer than a name may be, or the whole path longer than a
// path may be (the settings folder counts).
TEST(SetNames, TooLongForTheSettingsFolder) {
  const std::string folder = "/home/lab/Documents/Veldmark KMV 2/";
  std::string deep = "/";
  for (int i = 0; i < 16; ++i) deep += std::string(240, 'd') + "/";  // 3857 bytes
  const struct {
    std::string name, folder;
    bool tooLong;
  } cases[] = {
      {std::string(251, 'n'), folder, false},
      {std::string(252, 'n'), folder, true},
      {std::string(251, 'n'), deep, true},
      {"Settings 3", deep, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SetNameTooLong(c.name, c.folder), c.tooLong) << c.name.size();
}

TEST(SetNames, ComparedWithoutRegardToCase) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Settings 1", "settings 1", true},
      {"SCOPE A", "scope a", true},
      {"MIKROSKOP I", "mikroskop i", true},
      {"Ärztin", "äRZTIN", true},
      {"ΣΚΟΠ", "σκοπ", true},
      {"Settings 1", "Settings 10", false},
      {"Straße", "STRASSE", false},
      {"a", "", false},
  };
  // By Unicode's case tables, not the user's locale: the same answers in every locale.
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) EXPECT_EQ(SameSetName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(FindSetName({"Settings 0", "Microscope A"}, "MICROSCOPE a"), 1);
    EXPECT_EQ(FindSetName({"Settings 0"}, "Settings"), -1);
  });
}

class SettingsSets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HavePython3()) GTEST_SKIP() << "python3 missing";
    store_.ReadSettings(0);  // first run: Settings 0
  }
  std::string Folder() const { return env_.SettingsFolder(); }
  std::string SetFile(const std::string& name) const { return Folder() + name + ".INI"; }
  // Sets whose files hold their own name as BaseFileName, listed in this order; the first is
  // current.
  void MakeSets(const std::vector<std::string>& names) {
    WritePrivateProfileStringA("Files", nullptr, nullptr, env_.MasterIni().c_str());
    for (size_t i = 0; i < names.size(); ++i) {
      WriteFile(SetFile(names[i]), "[Settings]\nBaseFileName=" + names[i] + "\n");
      WritePrivateProfileStringA("Files", std::to_string(i).c_str(), names[i].c_str(), env_.MasterIni().c_str());
    }
    sets_.ChooseSet(names.front());
  }
  // The [Files] section as another reader sees it.
  std::map<std::string, std::string> Files() { return ReadIniIndependently(env_.MasterIni())["Files"]; }
  std::string Marker(const std::string& path) {
    char buffer[64] = {};
    GetPrivateProfileStringA("Settings", "BaseFileName", "", buffer, sizeof buffer, path.c_str());
    return buffer;
  }

  AppEnv env_;
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CSettingsSets sets_{store_};
};

// One dialog session: the steps the user takes, then OK with a name (or Cancel), and what the
// master INI and the folder hold afterwards.
struct Step {
  enum Kind { kNew, kNewFromFile, kDelete } kind;
  std::string name;
};
struct Session {
  const char* what;
  std::vector<Step> steps;
  bool ok;
  std::string chosen;
  std::map<std::string, std::string> files;  // [Files] afterwards
  std::map<std::string, std::string> setFiles;  // set file -> its marker ("" : no file)
};

TEST_F(SettingsSets, DialogSessionsInTheirOrders) {
  const std::vector<Session> sessions = {
      {"delete the middle set, OK",
       {{Step::kDelete, "Settings 1"}},
       true,
       "Settings 0",
       {{"Default", "Settings 0"}, {"0", "Settings 0"}, {"1", "Settings 2"}},
       {{"Settings 1", ""}, {"Settings 2", "Settings 2"}}},
      {"new from the current values, Cancel",
       {{Step::kNew, "Microscope A"}},
       false,
       "",
       {{"Default", "Settings 0"}, {"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}},
       {{"Microscope A", ""}}},
      {"new from the current values, OK with it",
       {{Step::kNew, "Microscope A"}},
       true,
       "Microscope A",
       {{"Default", "Microscope A"},
        {"0", "Settings 0"},
        {"1", "Settings 1"},
        {"2", "Settings 2"},
        {"3", "Microscope A"}},
       {{"Microscope A", "Settings 0"}}},
      {"delete the current set, OK with another",
       {{Step::kDelete, "Settings 0"}},
       true,
       "Settings 2",
       {{"Default", "Settings 2"}, {"0", "Settings 1"}, {"1", "Settings 2"}},
       {{"Settings 0", ""}, {"Settings 1", "Settings 1"}}},
      {"delete, new of the same name from a file, Cancel: the old file stays",
       {{Step::kDelete, "Settings 1"}, {Step::kNewFromFile, "Settings 1"}},
       false,
       "",
       {{"Default", "Settings 0"}, {"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}},
       {{"Settings 1", "Settings 1"}}},
      {"delete, new of the same name from a file, OK",
       {{Step::kDelete, "Settings 1"}, {Step::kNewFromFile, "Settings 1"}},
       true,
       "Settings 1",
       {{"Default", "Settings 1"}, {"0", "Settings 0"}, {"1", "Settings 2"}, {"2", "Settings 1"}},
       {{"Settings 1", "from elsewhere"}}},
      {"new, then deleted again, OK",
       {{Step::kNew, "Scratch"}, {Step::kDelete, "Scratch"}},
       true,
       "Settings 0",
       {{"Default", "Settings 0"}, {"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}},
       {{"Scratch", ""}}},
      {"OK with no name chosen takes the first",
       {{Step::kDelete, "Settings 0"}},
       true,
       "",
       {{"Default", "Settings 1"}, {"0", "Settings 1"}, {"1", "Settings 2"}},
       {{"Settings 0", ""}}},
  };
  testsupport::TempDir elsewhere;
  const std::string source = elsewhere.File("other.ini");
  WriteFile(source, "[Settings]\nBaseFileName=from elsewhere\n");
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    MakeSets({"Settings 0", "Settings 1", "Settings 2"});
    for (const char* stray : {"Microscope A", "Scratch"}) std::remove(SetFile(stray).c_str());
    CSettingsSetEdit edit(sets_);
    EXPECT_EQ(edit.CurrentName(), "Settings 0");
    for (const Step& step : s.steps) {
      if (step.kind == Step::kDelete) edit.Remove(step.name);
      if (step.kind == Step::kNew) edit.Add(step.name, "");
      if (step.kind == Step::kNewFromFile) edit.Add(step.name, source);
    }
    if (s.ok) edit.Apply(s.chosen);
    EXPECT_EQ(Files(), s.files);
    for (const auto& [name, marker] : s.setFiles) {
      EXPECT_EQ(FileExists(SetFile(name)), !marker.empty()) << name;
      if (!marker.empty()) {
        EXPECT_EQ(Marker(SetFile(name)), marker) << name;
      }
    }
    if (s.ok) {
      const std::string current = s.files.at("Default");
      EXPECT_EQ(store_.setFilePath, SetFile(current));
      EXPECT_EQ(ReadIniIndependently(env_.MasterIni())["ControlPanel"]["SettingsFilename"], SetFile(current));
      EXPECT_EQ(store_.BaseFileName, Marker(SetFile(current)).substr(0, 16));  // read again
    }
    // The list the next dialog opens with.
    std::vector<std::string> listed;
    for (int i = 0; s.files.count(std::to_string(i)); ++i) listed.push_back(s.files.at(std::to_string(i)));
    EXPECT_EQ(sets_.ReadList(), listed);
  }
}

TEST_F(SettingsSets, NamesOfTheMasterIniThatNameNoSetAreNeverTouched) {
  MakeSets({"Settings 0"});
  WriteFile(env_.Documents() + "/escape.INI", "[Settings]\nBaseFileName=keep me\n");
  const struct {
    const char* key;
    const char* value;
  } entries[] = {{"1", "../escape"}, {"2", "Settings 2"}, {"3", "."}, {"4", "Settings 4"}};
  for (const auto& e : entries) WritePrivateProfileStringA("Files", e.key, e.value, env_.MasterIni().c_str());
  WriteFile(SetFile("Settings 2"), "[Settings]\nBaseFileName=2\n");
  EXPECT_EQ(sets_.ReadList(), (std::vector<std::string>{"Settings 0", "Settings 2", "Settings 4"}));

  // Whatever the user does, OK writes and deletes only set files of the settings folder.
  CSettingsSetEdit edit(sets_);
  edit.Remove("Settings 2");
  edit.Add("../escape", "");  // refused
  edit.Apply("Settings 0");
  EXPECT_EQ(ReadFile(env_.Documents() + "/escape.INI"), "[Settings]\nBaseFileName=keep me\n");
  EXPECT_FALSE(FileExists(SetFile("Settings 2")));
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"Default", "Settings 0"}, {"0", "Settings 0"},
                                                         {"1", "Settings 4"}}));
  EXPECT_EQ(sets_.SetFilePath("../escape"), "");
  EXPECT_EQ(sets_.MakeSetFile("../escape", SetFile("Settings 0")), 0);
}

TEST_F(SettingsSets, TheListStopsAtTheFirstEmptyKey) {
  MakeSets({"Settings 0", "Settings 1"});
  WritePrivateProfileStringA("Files", "3", "Settings 3", env_.MasterIni().c_str());  // after a gap
  EXPECT_EQ(sets_.ReadList(), (std::vector<std::string>{"Settings 0", "Settings 1"}));
}

TEST_F(SettingsSets, CalibrationsOfASetFromAnotherFolderComeOnOkOnly) {
  MakeSets({"Settings 0"});
  WriteFile(Folder() + "KMV.cal", "1       \nours\n");
  testsupport::TempDir elsewhere;
  WriteFile(elsewhere.File("lab.ini"), "[Settings]\nBaseFileName=lab\n");
  WriteFile(elsewhere.File("KMV.cal"), "1       \ntheirs\n");
  {
    CSettingsSetEdit edit(sets_);
    edit.Add("Lab", elsewhere.File("lab.ini"));
  }  // Cancel
  EXPECT_EQ(ReadFile(Folder() + "KMV.cal"), "1       \nours\n");
  EXPECT_FALSE(FileExists(SetFile("Lab")));

  CSettingsSetEdit edit(sets_);
  edit.Add("Lab", elsewhere.File("lab.ini"));
  app_.calibrations.loaded = true;
  edit.Apply("Lab");
  EXPECT_EQ(ReadFile(Folder() + "KMV.cal"), "1       \ntheirs\n");
  EXPECT_FALSE(app_.calibrations.loaded);  // read again at their next use
  EXPECT_EQ(Marker(SetFile("Lab")), "lab");

  // A set of the settings folder itself leaves the calibrations as they are.
  WriteFile(Folder() + "KMV.cal", "1       \nours again\n");
  CSettingsSetEdit again(sets_);
  again.Add("Copy", "");
  again.Apply("Copy");
  EXPECT_EQ(ReadFile(Folder() + "KMV.cal"), "1       \nours again\n");
}

TEST_F(SettingsSets, ANewSetWhoseSourceCannotBeReadIsListedWithoutAFile) {
  MakeSets({"Settings 0"});
  CSettingsSetEdit edit(sets_);
  edit.Add("Lost", "/nonexistent/folder/x.ini");
  edit.Apply("Settings 0");
  EXPECT_FALSE(FileExists(SetFile("Lost")));
  EXPECT_EQ(sets_.ReadList(), (std::vector<std::string>{"Settings 0", "Lost"}));
}

TEST_F(SettingsSets, SaveSettingsAsMakesTheCurrentSetsCopyCurrent) {
  MakeSets({"Settings 0", "Settings 1"});
  store_.BaseFileName = "adjusted";
  ASSERT_TRUE(store_.WriteSettings());
  EXPECT_EQ(sets_.AddSetFromCurrent("Evening"), 1);
  EXPECT_EQ(Marker(SetFile("Evening")), "adjusted");
  EXPECT_EQ(Marker(SetFile("Settings 0")), "adjusted");
  EXPECT_EQ(store_.setFilePath, SetFile("Evening"));
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{
                         {"Default", "Evening"}, {"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Evening"}}));
  // A name in the list already, or no set name, changes nothing.
  EXPECT_EQ(sets_.AddSetFromCurrent("EVENING"), 0);
  EXPECT_EQ(sets_.AddSetFromCurrent("a/b"), 0);
  EXPECT_EQ(sets_.ReadList().size(), 3u);
}

}  // namespace
