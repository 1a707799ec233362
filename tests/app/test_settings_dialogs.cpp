// The settings-set dialogs under Xvfb, opened from the main window's Settings command as the user
// opens them: the list, the current set, New with the Add New Settings dialog (its default name,
// the names it refuses with a message), Delete, and what OK and Cancel leave in the master INI and
// the settings folder; Save Settings As with the copy-from-file choice disabled.
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kmv2/settings_set_dlg.h"
#include "kmv2/settings_sets.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat/profile.h"

namespace {

using kmv2test::Kmv2WindowTest;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// One thing the user does in the Settings dialog.
struct Act {
  enum Kind { kNew, kNewRefused, kDelete, kSelect } kind;
  std::string name;
  std::string message = {};  // kNewRefused: the text of the message box
};

class SettingsDialogs : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    if (!testsupport::HavePython3()) GTEST_SKIP() << "python3 missing";
    Cameras("KMV 2K");
    Start();
    S().ActiveViewfinder = 0;
    S().RemoteCapture = 0;
  }
  std::string SetFile(const std::string& name) const { return env_.SettingsFolder() + name + ".INI"; }
  // Sets whose files hold their own name as BaseFileName, listed in this order; current is the
  // current one.
  void MakeSets(const std::vector<std::string>& names, const std::string& current) {
    WritePrivateProfileStringA("Files", nullptr, nullptr, env_.MasterIni().c_str());
    for (size_t i = 0; i < names.size(); ++i) {
      WriteFile(SetFile(names[i]), "[Settings]\nBaseFileName=" + names[i] + "\n");
      WritePrivateProfileStringA("Files", std::to_string(i).c_str(), names[i].c_str(), env_.MasterIni().c_str());
    }
    CSettingsSets(app_.store).ChooseSet(current);
  }
  std::map<std::string, std::string> Files() { return apptest::ReadIniIndependently(env_.MasterIni())["Files"]; }
  std::string Marker(const std::string& name) {
    if (!FileExists(SetFile(name))) return "(none)";
    char buffer[64] = {};
    GetPrivateProfileStringA("Settings", "BaseFileName", "", buffer, sizeof buffer, SetFile(name).c_str());
    return buffer;
  }
  static wxListBox* List(CSettingsSetDlg* d) { return dynamic_cast<wxListBox*>(d->GetDlgItem(IDC_SETS_LIST)); }
  static std::vector<std::string> Entries(CSettingsSetDlg* d) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < List(d)->GetCount(); ++i) out.push_back(List(d)->GetString(i).utf8_string());
    return out;
  }
  // The list entry chosen as the user clicks it.
  static void Select(CSettingsSetDlg* d, const std::string& name) {
    const int index = List(d)->FindString(wxString::FromUTF8(name));
    ASSERT_GE(index, 0) << name;
    List(d)->SetSelection(index);
    d->SendCommand(IDC_SETS_LIST, LBN_SELCHANGE);
  }
  // New: the Add New Settings dialog opens, check() looks at it, the name is typed and OK
  // pressed. A refused name keeps the dialog open; then it is cancelled.
  void New(CSettingsSetDlg* d, const std::string& name, bool refused,
           const std::function<void(CAddSettingsDlg*)>& check = {}) {
    wxtest::ModalDriver driver(wxtest::OfType<CAddSettingsDlg>(), [&](wxDialog* w) {
      auto* add = static_cast<CAddSettingsDlg*>(w);
      if (check) check(add);
      add->SetDlgItemText(IDC_ADD_NAME, name);
      add->SendCommand(IDC_ADD_OK);
      EXPECT_EQ(add->IsModal(), refused) << name;
      if (refused) add->SendCommand(IDC_ADD_CANCEL);
    });
    d->SendCommand(IDC_SETS_NEW);
    EXPECT_TRUE(driver.Acted());
  }
  // The main window's Settings command with act() in the dialog, which then ends with OK or Cancel.
  void RunSettings(const std::function<void(CSettingsSetDlg*)>& act, bool ok) {
    wxtest::ModalDriver driver(wxtest::OfType<CSettingsSetDlg>(), [&](wxDialog* w) {
      auto* d = static_cast<CSettingsSetDlg*>(w);
      act(d);
      d->SendCommand(ok ? IDC_SETS_OK : IDC_SETS_CANCEL);
    });
    main_->SendCommand(ID_SETTINGS);
    EXPECT_TRUE(driver.Acted());
  }
};

TEST_F(SettingsDialogs, OpensOnTheListWithTheCurrentSetChosen) {
  MakeSets({"Settings 0", "Settings 1", "Microscope A"}, "Settings 1");
  OpenMain();
  EXPECT_TRUE(winplat::IsMenuItemEnabled(main_->GetMenuBar(), ID_SETTINGS));
  RunSettings(
      [&](CSettingsSetDlg* d) {
        EXPECT_EQ(Entries(d), (std::vector<std::string>{"Settings 0", "Settings 1", "Microscope A"}));
        EXPECT_EQ(List(d)->GetSelection(), 1);
        EXPECT_EQ(d->GetDlgItemText(IDC_SETS_CURRENT), "Settings 1");
        EXPECT_TRUE(d->GetDlgItem(IDC_SETS_DELETE)->IsEnabled());
        EXPECT_FALSE(d->GetDlgItem(IDC_SETS_RENAME)->IsShown());
        wxtest::SaveScreenshot(d, "kmv2_settings");
        Select(d, "Microscope A");
        EXPECT_EQ(d->GetDlgItemText(IDC_SETS_CURRENT), "Microscope A");
        // Three sets: the default new name is the first free one from "Settings 3".
        New(d, "Settings 1", true, [&](CAddSettingsDlg* add) {
          EXPECT_EQ(add->GetDlgItemText(IDC_ADD_NAME), "Settings 3");
          EXPECT_EQ(add->IsDlgButtonChecked(IDC_ADD_CURRENT_VALUES), BST_CHECKED);
          EXPECT_FALSE(add->GetDlgItem(IDC_ADD_FILE)->IsEnabled());
          EXPECT_FALSE(add->GetDlgItem(IDC_ADD_BROWSE)->IsEnabled());
          EXPECT_TRUE(add->GetDlgItem(IDC_ADD_FROM_FILE)->IsEnabled());
          auto* edit = dynamic_cast<wxTextCtrl*>(add->GetDlgItem(IDC_ADD_NAME));
          long from = 0, to = 0;
          edit->GetSelection(&from, &to);
          EXPECT_EQ(to - from, 10);  // the whole name chosen, to be typed over
          wxtest::SaveScreenshot(add, "kmv2_add_settings");
          // The file choice: the edit and Browse follow the radio buttons.
          add->CheckRadioButton(IDC_ADD_CURRENT_VALUES, IDC_ADD_FROM_FILE, IDC_ADD_FROM_FILE);
          add->SendCommand(IDC_ADD_FROM_FILE);
          EXPECT_TRUE(add->GetDlgItem(IDC_ADD_FILE)->IsEnabled());
          EXPECT_TRUE(add->GetDlgItem(IDC_ADD_BROWSE)->IsEnabled());
          add->CheckRadioButton(IDC_ADD_CURRENT_VALUES, IDC_ADD_FROM_FILE, IDC_ADD_CURRENT_VALUES);
          add->SendCommand(IDC_ADD_CURRENT_VALUES);
          EXPECT_FALSE(add->GetDlgItem(IDC_ADD_FILE)->IsEnabled());
        });
      },
      false);
  // The name that exists in other letter case was refused with the system's text and caption.
  ASSERT_EQ(env_.Ui().Calls().size(), 1u);
  EXPECT_EQ(env_.Ui().Calls()[0].text, "A Setting already exists with this name. Please change the name.");
  EXPECT_EQ(env_.Ui().Calls()[0].caption, winplat::LoadResString(IDS_PROGRAM_TITLE));
}

TEST_F(SettingsDialogs, SessionsLeaveTheMasterIniAndTheFolderAsTheUserChose) {
  struct Session {
    const char* what;
    std::vector<Act> acts;
    bool ok;
    std::map<std::string, std::string> files;    // [Files] afterwards
    std::map<std::string, std::string> markers;  // set -> its file's marker, "(none)": no file
  };
  const std::string invalid = winplat::LoadResString(IDS_SETTING_NAME_INVALID);
  const std::string exists = winplat::LoadResString(IDS_SETTING_EXISTS);
  const std::string tooLong = winplat::LoadResString(IDS_NAME_TOO_LONG);
  const std::vector<Session> sessions = {
      {"new set, OK: listed, made from the current set, chosen",
       {{Act::kNew, "Evening"}},
       true,
       {{"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}, {"3", "Evening"}, {"Default", "Evening"}},
       {{"Evening", "Settings 1"}, {"Settings 1", "Settings 1"}}},
      {"new set, Cancel: no file, [Files] unchanged",
       {{Act::kNew, "Evening"}},
       false,
       {{"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}, {"Default", "Settings 1"}},
       {{"Evening", "(none)"}}},
      {"delete the middle set, OK with the first chosen",
       {{Act::kDelete, "Settings 1"}},
       true,
       {{"0", "Settings 0"}, {"1", "Settings 2"}, {"Default", "Settings 0"}},
       {{"Settings 1", "(none)"}, {"Settings 0", "Settings 0"}, {"Settings 2", "Settings 2"}}},
      {"delete the current set, choose another, OK",
       {{Act::kDelete, "Settings 1"}, {Act::kSelect, "Settings 2"}},
       true,
       {{"0", "Settings 0"}, {"1", "Settings 2"}, {"Default", "Settings 2"}},
       {{"Settings 1", "(none)"}}},
      {"delete X, new X, Cancel: X's file as it was",
       {{Act::kDelete, "Settings 2"}, {Act::kNew, "Settings 2"}},
       false,
       {{"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}, {"Default", "Settings 1"}},
       {{"Settings 2", "Settings 2"}}},
      {"delete X, new X, OK: X made again from the current set",
       {{Act::kDelete, "Settings 2"}, {Act::kNew, "Settings 2"}, {Act::kSelect, "Settings 0"}},
       true,
       {{"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}, {"Default", "Settings 0"}},
       {{"Settings 2", "Settings 1"}}},
      {"names that name no file in the settings folder are refused",
       {{Act::kNewRefused, "../Outside", invalid},
        {Act::kNewRefused, "..", invalid},
        {Act::kNewRefused, "a/b", invalid},
        {Act::kNewRefused, "tab\there", invalid},
        {Act::kNewRefused, "", invalid},
        {Act::kNewRefused, std::string(252, 'n'), tooLong},
        {Act::kNewRefused, "SETTINGS 0", exists}},
       true,
       {{"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Settings 2"}, {"Default", "Settings 1"}},
       {{"Settings 1", "Settings 1"}}},
  };
  OpenMain();
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    MakeSets({"Settings 0", "Settings 1", "Settings 2"}, "Settings 1");
    std::remove(SetFile("Evening").c_str());
    std::remove((env_.SettingsFolder() + "../Outside.INI").c_str());
    env_.Ui().Clear();
    std::vector<std::string> messages;
    RunSettings(
        [&](CSettingsSetDlg* d) {
          for (const Act& a : s.acts) {
            switch (a.kind) {
              case Act::kNew:
              case Act::kNewRefused:
                New(d, a.name, a.kind == Act::kNewRefused);
                if (a.kind == Act::kNewRefused) messages.push_back(a.message);
                break;
              case Act::kDelete:
                Select(d, a.name);
                d->SendCommand(IDC_SETS_DELETE);
                EXPECT_EQ(List(d)->GetSelection(), 0);
                break;
              case Act::kSelect:
                Select(d, a.name);
                break;
            }
          }
        },
        s.ok);
    EXPECT_EQ(Files(), s.files);
    for (const auto& [name, marker] : s.markers) EXPECT_EQ(Marker(name), marker) << name;
    EXPECT_EQ(Texts(), messages);
    EXPECT_FALSE(FileExists(env_.SettingsFolder() + "../Outside.INI"));
    // After OK the chosen set is the one the program reads, and the status line names it.
    if (s.ok) {
      EXPECT_EQ(app_.store.setFilePath, SetFile(s.files.at("Default")));
      EXPECT_EQ(app_.store.BaseFileName, Marker(s.files.at("Default")));
      EXPECT_EQ(apptest::ReadIniIndependently(env_.MasterIni())["ControlPanel"]["SettingsFilename"],
                SetFile(s.files.at("Default")));
    }
  }
}

TEST_F(SettingsDialogs, ASingleSetCannotBeDeleted) {
  MakeSets({"Only"}, "Only");
  OpenMain();
  RunSettings(
      [&](CSettingsSetDlg* d) {
        EXPECT_FALSE(d->GetDlgItem(IDC_SETS_DELETE)->IsEnabled());
        d->SendCommand(IDC_SETS_DELETE);  // a click that gets through changes nothing
        EXPECT_EQ(Entries(d), (std::vector<std::string>{"Only"}));
        New(d, "Second", false);
        EXPECT_TRUE(d->GetDlgItem(IDC_SETS_DELETE)->IsEnabled());
        EXPECT_EQ(d->GetDlgItemText(IDC_SETS_CURRENT), "Second");
        d->SendCommand(IDC_SETS_DELETE);
        EXPECT_FALSE(d->GetDlgItem(IDC_SETS_DELETE)->IsEnabled());
        EXPECT_EQ(Entries(d), (std::vector<std::string>{"Only"}));
      },
      true);
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"0", "Only"}, {"Default", "Only"}}));
  EXPECT_FALSE(FileExists(SetFile("Second")));
}

// After the Add New Settings dialog the keyboard is back on the Settings dialog's control that had
// it, and Escape, pressed as the user presses it, ends the Settings dialog.
TEST_F(SettingsDialogs, TheKeyboardComesBackAfterAddNewSettings) {
  MakeSets({"Settings 0"}, "Settings 0");
  OpenMain();
  wxUIActionSimulator sim;
  wxWindow* list = nullptr;
  wxWindow* focusAfter = nullptr;
  bool ended = false;
  wxtest::ModalDriver driver(wxtest::OfType<CSettingsSetDlg>(), [&](wxDialog* w) {
    auto* d = static_cast<CSettingsSetDlg*>(w);
    list = List(d);
    list->SetFocus();
    wxtest::WaitFor([&] { return list->HasFocus(); });
    wxtest::ModalDriver add(wxtest::OfType<CAddSettingsDlg>(), [&](wxDialog*) { sim.Char(WXK_RETURN); });
    d->SendCommand(IDC_SETS_NEW);
    EXPECT_TRUE(add.Acted());
    wxtest::WaitFor([&] { return list->HasFocus(); });
    focusAfter = wxWindow::FindFocus();
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"Settings 0", "Settings 1"}));
    sim.Char(WXK_ESCAPE);
    wxtest::WaitFor([&] { return !d->IsModal(); });
    ended = !d->IsModal();
    if (!ended) d->SendCommand(IDC_SETS_CANCEL);
  });
  main_->SendCommand(ID_SETTINGS);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(focusAfter, list);
  EXPECT_TRUE(ended);
}

TEST_F(SettingsDialogs, SaveSettingsAsOffersNoFileAndMakesTheNewSetCurrent) {
  MakeSets({"Settings 0", "Settings 1"}, "Settings 0");
  app_.store.ReadSettings(0);
  app_.store.BaseFileName = "adjusted";
  S().CaptureType = 0;
  bool looked = false;
  wxtest::ModalDriver driver(wxtest::OfType<CAddSettingsDlg>(), [&](wxDialog* w) {
    auto* add = static_cast<CAddSettingsDlg*>(w);
    EXPECT_FALSE(add->GetDlgItem(IDC_ADD_FROM_FILE)->IsEnabled());
    EXPECT_FALSE(add->GetDlgItem(IDC_ADD_FILE)->IsEnabled());
    EXPECT_FALSE(add->GetDlgItem(IDC_ADD_BROWSE)->IsEnabled());
    EXPECT_FALSE(add->GetDlgItem(IDC_ADD_FILE_LABEL)->IsEnabled());
    EXPECT_EQ(add->GetDlgItemText(IDC_ADD_NAME), "Settings 2");
    looked = true;
    add->SetDlgItemText(IDC_ADD_NAME, "Evening");
    add->SendCommand(IDC_ADD_OK);
  });
  EXPECT_EQ(SaveSettingsAs(app_.store, S(), nullptr), 1);
  EXPECT_TRUE(looked);
  // The current set took the adjustments first; the new set is its copy and is current now.
  EXPECT_EQ(Marker("Settings 0"), "adjusted");
  EXPECT_EQ(Marker("Evening"), "adjusted");
  EXPECT_EQ(app_.store.setFilePath, SetFile("Evening"));
  EXPECT_EQ(S().CaptureType, 1);
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{
                         {"0", "Settings 0"}, {"1", "Settings 1"}, {"2", "Evening"}, {"Default", "Evening"}}));
  // Cancel: nothing more happens.
  wxtest::ModalDriver cancel(wxtest::OfType<CAddSettingsDlg>(),
                             [&](wxDialog* w) { static_cast<CAddSettingsDlg*>(w)->SendCommand(IDC_ADD_CANCEL); });
  S().CaptureType = 0;
  EXPECT_EQ(SaveSettingsAs(app_.store, S(), nullptr), 0);
  EXPECT_EQ(S().CaptureType, 0);
  EXPECT_EQ(Files().size(), 4u);
}

}  // namespace
