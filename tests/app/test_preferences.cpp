// Set Preferences under Xvfb on simulated cameras, opened from the main window as the user opens
// it: each page's controls from the settings and back, what the camera is sent on OK (the
// multi-frame block, the tone table), the help context of each page, the grey channels a model
// offers, the Remote page's Change through the multiple-file save dialog, and the Cameras page
// choosing another camera (and one that fails to start).
#include <wx/choice.h>
#include <wx/listctrl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "camera/exposure.h"
#include "camera/protocol.h"
#include "kmv2/set_pref.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"

namespace {

using kmv2test::Kmv2WindowTest;
using kmv2test::Sent;

class Preferences : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    Cameras("KMV 2K");
  }
  void Open() {
    Start();
    S().ActiveViewfinder = 0;
    S().RemoteCapture = 0;
    OpenMain();
  }
  // The main window's Set Preferences with act() in the sheet, which it ends.
  void Run(const std::function<void(CSetPref*)>& act) {
    wxtest::ModalDriver driver(wxtest::OfType<CSetPref>(), [&](wxDialog* d) { act(static_cast<CSetPref*>(d)); });
    main_->SendCommand(ID_SET_PREFERENCES);
    EXPECT_TRUE(driver.Acted());
  }
  static wxChoice* Choice(winplat::TemplateHost* page, int id) {
    return dynamic_cast<wxChoice*>(page->GetDlgItem(id));
  }
  static std::vector<std::string> Items(winplat::TemplateHost* page, int id) {
    std::vector<std::string> out;
    for (const wxString& s : Choice(page, id)->GetStrings()) out.push_back(s.utf8_string());
    return out;
  }
  // A click on a button as the user makes it: the check changes, then the command comes.
  static void Click(winplat::TemplateHost* page, int id, bool radio = false) {
    if (radio)
      page->CheckDlgButton(id, BST_CHECKED);
    else
      page->CheckDlgButton(id, page->IsDlgButtonChecked(id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    page->SendCommand(id);
  }
  static void Pick(winplat::TemplateHost* page, int id, int index) {
    Choice(page, id)->SetSelection(index);
    page->SendCommand(id, CBN_SELCHANGE);
  }
  // The tone tables the camera received (SEND 95h).
  int ToneTablesSent() {
    int n = 0;
    for (const Sent& c : Commands()) n += c.cdb.size() >= 3 && c.cdb[0] == 0x2A && c.cdb[2] == 0x95;
    return n;
  }
};

TEST_F(Preferences, GeneralPageFromTheSettingsAndBack) {
  Open();
  S().CaptureType = 1;
  S().CastRemoval = 2;
  S().Flash = 1;
  S().UseMultiFrame = 1;
  S().NumberLiteFrame = 4;
  S().NumberDarkFrame = 2;
  S().LaunchExternalApp = 0;
  S().VFROISave = 1;
  app_.store.ExternalAppPath = "/usr/bin/display";
  EXPECT_TRUE(winplat::IsMenuItemEnabled(main_->GetMenuBar(), ID_SET_PREFERENCES));
  sim_.ClearLog();
  Run([&](CSetPref* sheet) {
    CPrefGen* g = sheet->general;
    EXPECT_EQ(sheet->GetTitle(), "Set Preferences");
    ASSERT_TRUE(g->WasShown());
    EXPECT_EQ(app_.helpContext, kPrefGeneralHelpContext);
    wxtest::SaveScreenshot(sheet, "kmv2_preferences_general");
    EXPECT_EQ(g->IsDlgButtonChecked(IDC_GEN_USE_EXISTING), BST_CHECKED);
    EXPECT_EQ(g->IsDlgButtonChecked(IDC_GEN_CAST_ASK), BST_CHECKED);
    // Not auto colour balance: the cast choice is disabled until it is chosen.
    for (int id : {IDC_GEN_CAST_LABEL, IDC_GEN_CAST_REMOVE, IDC_GEN_CAST_ASK})
      EXPECT_FALSE(g->GetDlgItem(id)->IsEnabled()) << id;
    Click(g, IDC_GEN_AUTO_BALANCE, true);
    EXPECT_TRUE(g->GetDlgItem(IDC_GEN_CAST_KEEP)->IsEnabled());
    EXPECT_EQ(Choice(g, IDC_GEN_LIGHT_FRAMES)->GetStringSelection(), "4");
    EXPECT_EQ(Choice(g, IDC_GEN_DARK_FRAMES)->GetStringSelection(), "2");
    EXPECT_EQ(g->IsDlgButtonChecked(IDC_GEN_SAVE_ROI), BST_CHECKED);
    EXPECT_TRUE(g->GetDlgItem(IDC_GEN_FLAT_FIELD)->IsShown());  // a 2K camera
    EXPECT_FALSE(g->GetDlgItem(IDC_GEN_APP_PATH)->IsEnabled());
    EXPECT_EQ(g->GetDlgItemText(IDC_GEN_APP_PATH), "/usr/bin/display");
    Click(g, IDC_GEN_LAUNCH);
    EXPECT_TRUE(g->GetDlgItem(IDC_GEN_APP_PATH)->IsEnabled());
    EXPECT_TRUE(g->GetDlgItem(IDC_GEN_BROWSE)->IsEnabled());
    env_.Ui().QueueFileName("/opt/viewer/bin/viewer");
    g->SendCommand(IDC_GEN_BROWSE);
    EXPECT_EQ(g->GetDlgItemText(IDC_GEN_APP_PATH), "/opt/viewer/bin/viewer");
    Pick(g, IDC_GEN_LIGHT_FRAMES, 5);
    Pick(g, IDC_GEN_DARK_FRAMES, 3);
    Click(g, IDC_GEN_SAVE_ROI);
    Click(g, IDC_GEN_FLASH);
    Click(g, IDC_GEN_CAST_REMOVE, true);
    sheet->PressOK();
  });
  EXPECT_EQ(S().CaptureType, 2);
  EXPECT_EQ(S().CastRemoval, 0);
  EXPECT_EQ(S().Flash, 0);
  EXPECT_EQ(S().VFROISave, 0);
  EXPECT_EQ(S().NumberLiteFrame, 32);
  EXPECT_EQ(S().NumberDarkFrame, 8);
  EXPECT_EQ(S().LaunchExternalApp, 1);
  EXPECT_EQ(app_.store.ExternalAppPath, "/opt/viewer/bin/viewer");
  // The camera's multi-frame block carries the new counts; the colour processing was sent again.
  EXPECT_EQ(RXT_CurrentMultiFrame().lightFrames, 32);
  EXPECT_EQ(RXT_CurrentMultiFrame().darkFrames, 8);
  EXPECT_GE(ToneTablesSent(), 1);
  // After the sheet the main window's help context is back, and the status line follows.
  EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
  EXPECT_EQ(main_->GetDlgItemText(IDC_SETTINGS_STATUS), "Captured images will be auto color balanced.");
}

TEST_F(Preferences, MultiFrameBlockSentOnOk) {
  struct Case {
    int useMultiFrame, shutter;
    bool armed;
    int light, dark;
  };
  Open();
  S().NumberLiteFrame = 8;
  S().NumberDarkFrame = 4;
  // Multi-frame off below a second: none; off at a second and more: one light and one dark
  // frame, while the stored setting stays off; on: the settings.
  for (const Case& c : {Case{0, 10, false, 8, 4}, Case{0, 17, true, 1, 1}, Case{0, 26, true, 1, 1},
                        Case{1, 10, true, 8, 4}}) {
    SCOPED_TRACE(c.shutter);
    S().UseMultiFrame = c.useMultiFrame;
    S().ShutterSpeedIdx = c.shutter;
    Run([](CSetPref* sheet) { sheet->PressOK(); });
    EXPECT_EQ(S().UseMultiFrame, c.useMultiFrame);
    EXPECT_EQ(RXT_MultiFrameArmed(), c.armed);
    if (c.armed) {
      EXPECT_EQ(RXT_CurrentMultiFrame().lightFrames, c.light);
      EXPECT_EQ(RXT_CurrentMultiFrame().darkFrames, c.dark);
    }
    // The next capture's exposure start takes the block to the camera.
    sim_.ClearLog();
    ASSERT_EQ(main_->PrepareCapture(), 0);
    bool block = false;
    for (const Sent& s : Commands()) block = block || IsSend(s, 0x87, 0x0C);
    EXPECT_EQ(block, c.armed);
  }
}

TEST_F(Preferences, EachPageSetsItsHelpContextAndOnlyShownPagesWork) {
  Open();
  S().ColorMatrix = 0;
  winplat::ClearHelpCalls();
  Run([&](CSetPref* sheet) {
    const std::vector<int> contexts = {kPrefGeneralHelpContext, kPrefRemoteHelpContext, kPrefOutputHelpContext};
    for (int page = 0; page < 3; ++page) {
      ASSERT_TRUE(sheet->SetActivePage(page));
      EXPECT_EQ(app_.helpContext, contexts[static_cast<size_t>(page)]);
      sheet->SendHelp();  // F1: the caption's help button has no counterpart here
    }
    EXPECT_FALSE(sheet->cameras->WasShown());
    Pick(sheet->output, IDC_OUT_COLOR_MATRIX, 3);
    sheet->PressOK();
  });
  const std::vector<winplat::HelpCall>& calls = winplat::HelpCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].topic, static_cast<DWORD>(kPrefGeneralHelpContext));
  EXPECT_EQ(calls[1].topic, static_cast<DWORD>(kPrefRemoteHelpContext));
  EXPECT_EQ(calls[2].topic, static_cast<DWORD>(kPrefOutputHelpContext));
  EXPECT_EQ(S().ColorMatrix, 3);
  EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
}

// The sheet's own buttons speak the language of its pages: with the Japanese library they come
// from its texts, as the captions and controls do.
TEST_F(Preferences, TheSheetButtonsAreInTheLanguageOfThePages) {
  struct Case {
    const char* lang;
    bool library;
    const char* caption;
    const char* ok;
    const char* cancel;
  };
  for (const Case& c : {Case{"ja_JP.UTF-8", true, "環境設定", "OK", "キャンセル"},
                        Case{"en_US.UTF-8", false, "Set Preferences", "OK", "Cancel"}}) {
    SCOPED_TRACE(c.lang);
    testsupport::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", c.lang);
    HMODULE library = c.library ? LoadLibraryA(app_.resourceLibraryName.c_str()) : nullptr;
    if (c.library) {
      ASSERT_NE(library, nullptr);
    }
    winplat::SetResourceModule(library);
    Open();
    Run([&](CSetPref* sheet) {
      EXPECT_EQ(sheet->GetTitle().utf8_string(), c.caption);
      const wxWindow* ok = sheet->FindWindow(wxID_OK);
      const wxWindow* cancel = sheet->FindWindow(wxID_CANCEL);
      ASSERT_NE(ok, nullptr);
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(ok->GetLabel().utf8_string(), c.ok);
      EXPECT_EQ(cancel->GetLabel().utf8_string(), c.cancel);
      if (c.library) wxtest::SaveScreenshot(sheet, "kmv2_preferences_general_ja");
      sheet->PressCancel();
    });
    CloseMain();
    app_.StopCamera();
    winplat::SetResourceModule(nullptr);
    if (library) FreeLibrary(library);
  }
}

TEST_F(Preferences, GreyChannelsOfEachModel) {
  struct Case {
    const char* model;
    int stored;  // the grey channel in the settings
    std::vector<std::string> items;
    int shown;   // the list's selection
    int choose;  // then chosen
    int after;   // the channel stored
  };
  const std::vector<std::string> all = {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Luminance"};
  const std::vector<std::string> twoK = {"Red", "Green", "Blue", "Luminance"};
  for (const Case& c : {Case{"KMV 2K", 6, twoK, 3, 2, 2}, Case{"KMV 3K", 1, twoK, 1, 3, 6},
                        // A channel the model does not offer shows, and is kept, as its first.
                        Case{"KMV 2K", 4, twoK, 0, -1, 0}, Case{"EKMV", 4, all, 4, 6, 6}}) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.stored));
    CloseMain();
    app_.StopCamera();
    Cameras(c.model);
    Open();
    S().MonoVFChannel = c.stored;
    S().KMVJxMonoVFChannel = c.stored;
    Run([&](CSetPref* sheet) {
      ASSERT_TRUE(sheet->SetActivePage(2));
      EXPECT_EQ(Items(sheet->output, IDC_OUT_MONO_CHANNEL), c.items);
      EXPECT_EQ(Choice(sheet->output, IDC_OUT_MONO_CHANNEL)->GetSelection(), c.shown);
      if (c.choose >= 0) Pick(sheet->output, IDC_OUT_MONO_CHANNEL, c.choose);
      sheet->PressOK();
    });
    EXPECT_EQ(app_.store.GetMonoViewfinderChannel(), c.after);
  }
}

TEST_F(Preferences, RemotePageChangeTakesFolderTypeAndBaseName) {
  Open();
  testsupport::TempDir dir;
  const std::string dotted = dir.path() + "/run.2024/scope.v2";
  std::filesystem::create_directories(dotted);
  app_.store.BaseFileName = "";
  app_.store.RemoteFileExtension = "TIF";
  const std::string oldFolder = app_.store.DefaultFilePath;
  S().RemoteType = 2;
  S().RemoteCapture = 1;
  auto& ui = env_.Ui();
  Run([&](CSetPref* sheet) {
    ASSERT_TRUE(sheet->SetActivePage(1));
    CPrefRemote* r = sheet->remote;
    // An empty base name becomes the program's name.
    EXPECT_EQ(r->GetDlgItemText(IDC_REM_BASE_NAME), winplat::LoadResString(IDS_PROGRAM_NAME));
    EXPECT_FALSE(r->GetDlgItem(IDC_REM_TO_APPLICATION)->IsEnabled());
    EXPECT_TRUE(r->GetDlgItem(IDC_REM_CHANGE)->IsEnabled());
    wxtest::SaveScreenshot(sheet, "kmv2_preferences_remote");
    // Cancelled: nothing changes. A base name typed and then cancelled does not stay either.
    ui.QueueMultiFileSave({"", 0, ""});
    r->SendCommand(IDC_REM_CHANGE);
    EXPECT_EQ(app_.store.DefaultFilePath, oldFolder);
    // A dotted folder, the BMP type, a paste longer than 16 characters with a '/'.
    ui.QueueMultiFileSave({dotted, 2, "a/very.long.base.name.pasted"});
    r->SendCommand(IDC_REM_CHANGE);
    EXPECT_EQ(r->GetDlgItemText(IDC_REM_FOLDER), dotted + "/");
    EXPECT_EQ(r->GetDlgItemText(IDC_REM_EXTENSION), "bmp");
    // A folder too long for the numbered names: refused with a message, nothing taken.
    std::string deep = dir.path();
    while (deep.size() < 4080) deep += "/" + std::string(200, 'd');
    ui.QueueMultiFileSave({deep, 1, "deep"});
    r->SendCommand(IDC_REM_CHANGE);
    EXPECT_EQ(r->GetDlgItemText(IDC_REM_FOLDER), dotted + "/");
    EXPECT_EQ(r->GetDlgItemText(IDC_REM_EXTENSION), "bmp");
    // Remote capture off: the choices and the files are disabled.
    Click(r, IDC_REM_USE_REMOTE);
    EXPECT_FALSE(r->GetDlgItem(IDC_REM_TO_FILE)->IsEnabled());
    EXPECT_FALSE(r->GetDlgItem(IDC_REM_CHANGE)->IsEnabled());
    Click(r, IDC_REM_USE_REMOTE);
    EXPECT_TRUE(r->GetDlgItem(IDC_REM_CHANGE)->IsEnabled());
    EXPECT_TRUE(r->GetDlgItem(IDC_REM_TO_FILE)->IsEnabled());
    EXPECT_FALSE(r->GetDlgItem(IDC_REM_TO_APPLICATION)->IsEnabled());  // the data source's choice only
    Click(r, IDC_REM_TO_ENHANCE, true);
    EXPECT_FALSE(r->GetDlgItem(IDC_REM_CHANGE)->IsEnabled());
    sheet->PressCancel();
  });
  // The dialog's requests: the remote form, from the settings.
  ASSERT_EQ(ui.MultiFileSaveCalls().size(), 3u);
  const winplat::MultiFileSaveRequest& first = ui.MultiFileSaveCalls()[0];
  EXPECT_EQ(first.title, "Remote File Transfer");
  EXPECT_EQ(first.baseName, winplat::LoadResString(IDS_PROGRAM_NAME));
  EXPECT_EQ(first.filterIndex, 1u);
  // Change acts at once, whatever the sheet ends with; dots became underscores, the '/' went,
  // the paste was cut to 16 characters with one message for each rule.
  EXPECT_EQ(app_.store.DefaultFilePath, dotted + "/");
  EXPECT_EQ(app_.store.RemoteFileExtension, "bmp");
  EXPECT_EQ(app_.store.BaseFileName, "avery_long_base_");
  EXPECT_EQ(Texts(), (std::vector<std::string>{winplat::LoadResString(IDS_BASE_NAME_SLASH),
                                               winplat::LoadResString(IDS_BASE_NAME_TOO_LONG),
                                               winplat::LoadResString(IDS_NAME_TOO_LONG)}));
  EXPECT_EQ(S().RemoteType, 2);  // the sheet was cancelled
}

TEST_F(Preferences, CamerasPageChoosesAnotherCamera) {
  sim_.Configure({testsupport::SimCamera("KMV 2K", 0, 2, "2K000123"), testsupport::SimCamera("KMV 3K", 0, 3, "3K000456"),
                  testsupport::SimCamera("KMV 2K BOOT CODE", 0, 4, "BOOT0001")});
  Open();
  ASSERT_EQ(std::string(Camera()->serial), "2K000123");
  auto choose = [&](const std::string& serial) {
    Run([&](CSetPref* sheet) {
      ASSERT_TRUE(sheet->SetActivePage(3));
      EXPECT_EQ(app_.helpContext, kPrefCamerasHelpContext);
      auto* list = dynamic_cast<wxListCtrl*>(sheet->cameras->GetDlgItem(IDC_CAM_LIST));
      ASSERT_NE(list, nullptr);
      // The camera running its boot code is not offered.
      ASSERT_EQ(list->GetItemCount(), 2);
      EXPECT_EQ(list->GetColumnCount(), 3);
      wxListItem header;
      header.SetMask(wxLIST_MASK_TEXT);
      list->GetColumn(1, header);
      EXPECT_EQ(header.GetText(), "Serial Number");
      wxtest::SaveScreenshot(sheet, "kmv2_preferences_cameras");
      for (long row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, 1) == serial) {
          list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
          sheet->cameras->SendCommand(IDC_CAM_LIST, NM_CLICK);
        }
      sheet->PressOK();
    });
  };
  choose("3K000456");
  EXPECT_EQ(std::string(Camera()->serial), "3K000456");
  EXPECT_EQ(Camera()->modelType, 8);
  EXPECT_EQ(app_.store.SerialNumber, "3K000456");
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  // A camera that fails to start: a clear message, and the camera used before is used again.
  sim_.At(0, 2).InjectSenseFor({0x2A, 0x00, 0x95}, 1, 4, 0x44);  // its tone table refused
  choose("2K000123");
  EXPECT_EQ(std::string(Camera()->serial), "3K000456");
  EXPECT_EQ(app_.store.SerialNumber, "3K000456");
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts().back(), winplat::LoadResString(IDS_CAMERA_NOT_STARTED));
  // The program goes on with it: the preview runs, and choosing again works.
  main_->StartActivePreview();
  EXPECT_TRUE(main_->viewfinderRunning);
  EXPECT_TRUE(main_->Viewfinder()->Tick());
  main_->StopRunningPreview();
  choose("2K000123");
  EXPECT_EQ(std::string(Camera()->serial), "2K000123");
}

}  // namespace
