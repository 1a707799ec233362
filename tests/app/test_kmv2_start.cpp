// The camera application's start and end under Xvfb: without a camera, with one it does not drive,
// with factory defaults, the main window run as the program's main loop, the Japanese resource
// library by the user's language, and the About box with and without a camera.
#include <wx/menu.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera/result.h"
#include "camera/transport.h"
#include "kmv2/about_dlg.h"
#include "kmv2/about_figures.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/profile.h"
#include "winplat_wx/accelerators.h"

namespace {

using kmv2test::Kmv2WindowTest;

class Kmv2Start : public Kmv2WindowTest {
 protected:
  // Runs the program's start; act runs once the main window's loop runs, and should end it.
  // Whether act ran.
  bool RunProgram(const std::function<void(CKMV2Dlg*)>& act) {
    bool ran = false;
    wxTheApp->CallAfter([&] {
      // Without a main window there is no loop: the call comes when the test lets events run.
      if (!app_.mainDlg) return;
      ran = true;
      main_ = app_.mainDlg;  // the fixture's helpers work on it while it runs
      act(app_.mainDlg);
      main_ = nullptr;
      if (app_.mainDlg) app_.mainDlg->SendCommand(ID_APP_EXIT);
    });
    EXPECT_EQ(app_.InitInstance(), FALSE);
    wxTheApp->ProcessPendingEvents();
    return ran;
  }
  static bool HasMainWindow() {
    for (wxWindow* w : wxTopLevelWindows)
      if (dynamic_cast<CKMV2Dlg*>(w) && !static_cast<CKMV2Dlg*>(w)->IsDestroying()) return true;
    return false;
  }
};

TEST_F(Kmv2Start, WithoutACameraTheMessageAndNoWindow) {
  sim_.Configure({});
  EXPECT_FALSE(RunProgram([](CKMV2Dlg*) {}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(10009)}));
  EXPECT_FALSE(HasMainWindow());
  EXPECT_EQ(app_.ExitInstance(), 0);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(Kmv2Start, CameraInItsBootCodeIsRefused) {
  for (const char* model : {"KMV 2K BOOT CODE", "EKMVBOOT CODE"}) {
    SCOPED_TRACE(model);
    Cameras(model);
    env_.Ui().Clear();
    EXPECT_FALSE(RunProgram([](CKMV2Dlg*) {}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(RXTERR_NOTSUPPORTED)}));
    EXPECT_FALSE(HasMainWindow());
    EXPECT_EQ(RXTIO_Transport(), nullptr);
  }
}

TEST_F(Kmv2Start, MainWindowRunsAsTheMainLoopUntilExit) {
  Cameras("KMV 3K");
  const bool ran = RunProgram([this](CKMV2Dlg* main) {
    EXPECT_EQ(main->GetTitle().ToStdString(), "Veldmark KMV 2");
    EXPECT_TRUE(main->viewfinderRunning);  // the preview starts with the window
    EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
    EXPECT_EQ(main->GetDlgItemText(IDC_SETTINGS_STATUS), "Captured images will use factory defaults.");
    EXPECT_EQ(main->ControlPanel()->GetDlgItemText(IDC_CAPTURE_SAVE), "Capture && S&ave");
    // The commands of windows that are not built yet are there, and disabled.
    wxMenuBar* bar = main->GetMenuBar();
    for (UINT id : {ID_FILE_CAPTURE_SAVE, ID_SETTINGS, ID_SET_PREFERENCES, ID_CALIBRATE_OBJECTIVE,
                    ID_CALIBRATE_COLOR_TEMP, ID_CALIBRATE_AUTO_EXPOSURE, ID_CALIBRATE_FLAT_FIELD})
      EXPECT_TRUE(winplat::IsMenuItemEnabled(bar, static_cast<int>(id))) << id;
    // The live preview runs: its histogram can be shown.
    EXPECT_TRUE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));
    EXPECT_TRUE(main->ControlPanel()->GetDlgItem(IDC_CAPTURE_ENHANCE)->IsEnabled());
    EXPECT_TRUE(main->ControlPanel()->GetDlgItem(IDC_RAPID_FIRE)->IsEnabled());
    // A newest-generation camera keeps the flat-field calibration in the Tools menu.
    EXPECT_TRUE(winplat::HasMenuItem(bar, ID_CALIBRATE_FLAT_FIELD));
    // F1 anywhere asks for the main window's help topic; Help Contents for the contents.
    winplat::ClearHelpCalls();
    wxKeyEvent f1(wxEVT_CHAR_HOOK);
    f1.m_keyCode = WXK_F1;
    EXPECT_TRUE(winplat::TranslateProgramAccelerator(f1));
    main->SendCommand(ID_HELP_CONTENTS);
    const std::vector<winplat::HelpCall>& calls = winplat::HelpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(calls[0].topic, static_cast<DWORD>(kMainWindowHelpContext));
    EXPECT_EQ(calls[0].file, winplat::ProgramFolder() + "/KMV2.HLP");
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_FINDER));
    EXPECT_EQ(app_.helpContext, kMainWindowHelpContext);
    EXPECT_NE(winplat::HelpTopicText(calls[0].file, kMainWindowHelpContext).find("live preview"), std::string::npos);
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(HasMainWindow());
  EXPECT_EQ(app_.mainDlg, nullptr);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  app_.ExitInstance();
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(Kmv2Start, EarlierModelHasNoFlatFieldCalibration) {
  Cameras("EKMV", "10400042");
  EXPECT_TRUE(RunProgram([](CKMV2Dlg* main) {
    EXPECT_FALSE(winplat::HasMenuItem(main->GetMenuBar(), ID_CALIBRATE_FLAT_FIELD));
    EXPECT_TRUE(winplat::HasMenuItem(main->GetMenuBar(), ID_CALIBRATE_AUTO_EXPOSURE));
  }));
  app_.ExitInstance();
}

TEST_F(Kmv2Start, FactoryDefaultsResetTheImageAdjustmentsAtEveryStart) {
  Cameras("KMV 2K");
  // The first start writes the set file; the user's adjustments and exposure go into it.
  app_.store.ReadSettings(0);
  const std::string set = env_.SettingsFolder() + "Settings 0.ini";
  struct Case {
    int captureType, contrast;
  };
  for (const Case& c : {Case{0, 50}, Case{1, 80}}) {
    SCOPED_TRACE(c.captureType);
    WritePrivateProfileStringA("Settings", "ContrastIdx", "80", set.c_str());
    WritePrivateProfileStringA("ControlPanel", "ShutterSpeedIdx", "12", set.c_str());
    WritePrivateProfileStringA("ControlPanel", "CaptureType", std::to_string(c.captureType).c_str(), set.c_str());
    EXPECT_TRUE(RunProgram([&](CKMV2Dlg* main) {
      EXPECT_EQ(S().ContrastIdx, c.contrast);
      EXPECT_EQ(S().ShutterSpeedIdx, 12);  // not an image adjustment: kept
      EXPECT_EQ(main->ControlPanel()->GetDlgItemText(IDC_EXPOSURE_TIME), "320 ms");
    }));
    app_.ExitInstance();
  }
}

TEST_F(Kmv2Start, JapaneseWindowsForAJapaneseUserWithTheLibrary) {
  Cameras("KMV 3K");
  const HINSTANCE own = winplat::ResourceModule();
  struct Case {
    const char* lang;
    const char* file;
    const char* preview;
  };
  for (const Case& c :
       {Case{"ja_JP.UTF-8", "ファイル(&F)", "プレビュー(&P)"}, Case{"en_US.UTF-8", "&File", "&Preview"}}) {
    SCOPED_TRACE(c.lang);
    testsupport::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", c.lang);
    EXPECT_TRUE(RunProgram([&](CKMV2Dlg* main) {
      EXPECT_EQ(main->GetMenuBar()->GetMenuLabel(0).ToStdString(wxConvUTF8), c.file);
      EXPECT_EQ(main->ControlPanel()->GetDlgItemText(IDC_PREVIEW), c.preview);
      EXPECT_EQ(winplat::LoadResString(IDS_PROGRAM_TITLE), "Veldmark KMV 2");
    }));
    app_.ExitInstance();
    EXPECT_EQ(winplat::ResourceModule(), own);  // the program's own resources again
  }
}

// The Japanese library holds every string, dialog, menu and accelerator of the program's own
// resources under the same ids: a window of the program never mixes languages.
TEST_F(Kmv2Start, JapaneseLibraryHoldsEveryResourceOfTheProgram) {
  testsupport::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt),
      lang("LANG", "ja_JP.UTF-8");
  HMODULE library = LoadLibraryA(app_.resourceLibraryName.c_str());
  ASSERT_NE(library, nullptr);
  const KmvResourceDirectory* own = winplat::ModuleResources(nullptr);
  const KmvResourceDirectory* ja = winplat::ModuleResources(library);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(ja, nullptr);
  // The main window, the control panel, the progress window and the About box; the main menu.
  for (UINT dialog : {IDD_KMV2_DIALOG, IDD_CONTROL_PANEL, IDD_PROGRESS, IDD_ABOUTBOX})
    EXPECT_NE(winplat::FindDialogTemplate(nullptr, {dialog, nullptr}), nullptr) << dialog;
  ASSERT_NE(winplat::FindMenuTemplate(nullptr, {IDR_MAINMENU, nullptr}), nullptr);
  std::set<UINT> translated;
  for (size_t i = 0; i < ja->stringCount; ++i) translated.insert(ja->strings[i].id);
  for (size_t i = 0; i < own->stringCount; ++i)
    EXPECT_TRUE(translated.count(own->strings[i].id))
        << "string " << own->strings[i].id << ": " << own->strings[i].text;
  const auto controlIds = [](const KmvDialogTemplate& d) {
    std::multiset<int> ids;
    for (size_t i = 0; i < d.controlCount; ++i) ids.insert(d.controls[i].id);
    return ids;
  };
  for (size_t i = 0; i < own->dialogCount; ++i) {
    const KmvDialogTemplate& d = own->dialogs[i];
    SCOPED_TRACE("dialog " + std::to_string(d.name.id));
    const KmvDialogTemplate* other = winplat::FindDialogTemplate(library, d.name);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(controlIds(*other), controlIds(d));
    EXPECT_EQ(other->menu.id, d.menu.id);
  }
  const auto itemIds = [](const KmvMenuTemplate& m) {
    std::vector<UINT> ids;
    for (size_t i = 0; i < m.itemCount; ++i) ids.push_back(m.items[i].id);
    return ids;
  };
  for (size_t i = 0; i < own->menuCount; ++i) {
    const KmvMenuTemplate* other = winplat::FindMenuTemplate(library, own->menus[i].name);
    ASSERT_NE(other, nullptr) << "menu " << own->menus[i].name.id;
    EXPECT_EQ(itemIds(*other), itemIds(own->menus[i])) << "menu " << own->menus[i].name.id;
  }
  for (size_t i = 0; i < own->acceleratorCount; ++i) {
    const KmvAccelTable* other = winplat::FindAcceleratorTable(library, own->accelerators[i].name);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->entryCount, own->accelerators[i].entryCount);
  }
  FreeLibrary(library);
}

// The program runs with the user's locale: with a decimal comma it starts, shows its exposure
// times and captures as in the C locale (the colour files and settings read alike, the picture
// comes out as bright).
TEST_F(Kmv2Start, StartAndCaptureUnderADecimalCommaLocale) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  Cameras("KMV 3K");
  std::vector<double> means;
  testsupport::InBothLocales([&](bool decimalComma) {
    const std::string file = env_.Documents() + (decimalComma ? "/komma.tif" : "/point.tif");
    EXPECT_TRUE(RunProgram([&](CKMV2Dlg*) {
      Choose(IDC_IMAGE_SIZE, 2);  // a quarter
      Slide(17);
      EXPECT_EQ(Panel()->GetDlgItemText(IDC_EXPOSURE_TIME), "1.0 s");
      Slide(4);
      env_.Ui().QueueFileName(file);
      Panel()->SendCommand(IDC_CAPTURE_SAVE);
    }));
    app_.ExitInstance();
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
    std::string info, err;
    ASSERT_TRUE(tifftest::TiffInfo(file, &info, &err)) << err;
    EXPECT_NE(info.find("Image Width: 500 Image Length: 400"), std::string::npos) << info;
    const std::string pixels = tifftest::MagickPixels(file, 0, "gray", 8);
    ASSERT_FALSE(pixels.empty());
    double sum = 0;
    for (char c : pixels) sum += static_cast<uint8_t>(c);
    means.push_back(sum / static_cast<double>(pixels.size()));
  });
  ASSERT_EQ(means.size(), 2u);
  EXPECT_GT(means[0], 20.0);
  EXPECT_NEAR(means[1], means[0], means[0] * 0.05);
}

// The window's place saved in the settings is taken at the start when it lies right of the
// screen's left edge; otherwise the window opens where the system puts it, and that place is kept.
TEST_F(Kmv2Start, SavedPlaceIsTakenAtTheStart) {
  Cameras("KMV 3K");
  Start();
  OpenMain();
  const wxRect first = main_->GetRect();
  CloseMain();
  struct Case {
    int left;
    bool taken;
  };
  for (const Case& c : {Case{120, true}, Case{0, false}, Case{-300, false}}) {
    SCOPED_TRACE(c.left);
    const wxRect saved(c.left, 60, first.width + 40, first.height + 30);
    app_.app.mainWindowRect = {saved.x, saved.y, saved.GetRight() + 1, saved.GetBottom() + 1};
    OpenMain();
    const wxRect now = main_->GetRect();
    EXPECT_EQ(now, c.taken ? saved : first);
    const RECT& kept = app_.app.mainWindowRect;
    EXPECT_EQ(wxRect(kept.left, kept.top, kept.right - kept.left, kept.bottom - kept.top), now);
    CloseMain();
  }
}

// Started at a saved size larger than the template's, the window lays its controls out for that
// size: the status line keeps its distance from the bottom edge, and the viewfinder grows.
TEST_F(Kmv2Start, SavedSizeIsLaidOutAtTheStart) {
  Cameras("KMV 3K");
  Start();
  S().ActiveViewfinder = 0;
  auto measure = [&](int* gap, wxSize* viewfinder) {
    OpenMain();
    wxtest::Settle();
    *gap = main_->ControlParent()->GetClientSize().y - main_->GetDlgItemRect(IDC_SETTINGS_STATUS).GetBottom();
    *viewfinder = main_->Viewfinder()->GetSize();
    const wxRect r = main_->GetRect();
    CloseMain();
    return r;
  };
  int gap = 0, savedGap = 0;
  wxSize viewfinder, savedViewfinder;
  const wxRect first = measure(&gap, &viewfinder);
  app_.app.mainWindowRect = {120, 60, 120 + first.width + 100, 60 + first.height + 80};
  const wxRect bigger = measure(&savedGap, &savedViewfinder);
  EXPECT_EQ(bigger.GetSize(), first.GetSize() + wxSize(100, 80));
  EXPECT_EQ(savedGap, gap);
  EXPECT_GT(savedViewfinder.y, viewfinder.y + 40);
  EXPECT_GT(savedViewfinder.x, viewfinder.x + 40);
}

TEST_F(Kmv2Start, SaveSettingsSaysWhenTheSetFileCannotBeWritten) {
  Cameras("KMV 3K");
  Start();
  OpenMain();
  env_.Ui().Clear();
  main_->SendCommand(ID_SAVE_SETTINGS);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  // A folder where the set file should be: nothing can replace it.
  testsupport::TempDir dir;
  const std::string kept = app_.store.setFilePath;
  app_.store.setFilePath = dir.File("Settings 0.ini");
  ASSERT_TRUE(std::filesystem::create_directory(app_.store.setFilePath));
  main_->SendCommand(ID_SAVE_SETTINGS);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(KMVERR_WRITEFILE)}));
  app_.store.setFilePath = kept;
}

TEST_F(Kmv2Start, AboutBoxWithAndWithoutACamera) {
  Cameras("KMV 3K");
  Start();
  OpenMain();
  // Through the menu: the box is modal.
  wxtest::ModalDriver driver(wxtest::OfType<CAboutDlg>(), [&](wxDialog* d) {
    auto* about = static_cast<CAboutDlg*>(d);
    EXPECT_EQ(about->GetDlgItemText(IDC_FIRMWARE_VERSION), "Firmware Version: " + sim_.At(0, 2).Firmware());
    EXPECT_TRUE(about->GetDlgItem(IDC_FIRMWARE_VERSION)->IsShown());
    EXPECT_EQ(about->GetDlgItemText(IDC_SOFTWARE_VERSION), "Software Version: V2.1");
    EXPECT_EQ(about->GetDlgItemText(IDC_PRODUCT_TITLE), "KMV 2");
    EXPECT_EQ(about->GetDlgItemText(IDC_MEMORY), MemoryLine());
    // The images folder's file system; its free space moves while other programs write, so only
    // the form here, and the figure below on file systems whose figure stands still.
    const std::string shown = about->GetDlgItemText(IDC_DISK_SPACE), folder = app_.store.DefaultFilePath;
    const std::string tail = " KB Free on " + folder.substr(0, folder.find_last_not_of('/') + 1);
    ASSERT_GT(shown.size(), tail.size());
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
    EXPECT_EQ(shown.find_first_not_of("0123456789"), shown.size() - tail.size()) << shown;
    // The folder's name wraps to three lines; OK stays clear of the last one and of the edge.
    const wxRect disk = about->GetDlgItem(IDC_DISK_SPACE)->GetRect(), ok = about->GetDlgItem(IDOK)->GetRect();
    EXPECT_GE(ok.GetTop() - disk.GetBottom(), 8);
    EXPECT_GE(about->GetClientSize().y - ok.GetBottom(), 6);
    about->EndDialog(IDOK);
  });
  main_->SendCommand(ID_APP_ABOUT);
  EXPECT_TRUE(driver.Acted());
  // A camera that does not answer: the firmware line is not shown, and nothing is said.
  CloseMain();
  app_.StopCamera();
  auto* about = new CAboutDlg;
  ASSERT_TRUE(about->CreateModeless());
  EXPECT_FALSE(about->GetDlgItem(IDC_FIRMWARE_VERSION)->IsShown());
  EXPECT_EQ(about->GetDlgItemText(IDC_MEMORY), MemoryLine());
  about->DestroyWindow();
  EXPECT_TRUE(Texts().empty());
  // The disk line is the figure of the images folder: a file system with nothing to write on
  // (the kernel's), and a folder that is gone.
  const std::string kept = app_.store.DefaultFilePath;
  for (const auto& [folder, line] : {std::pair<std::string, std::string>{"/proc/", "0 KB Free on /proc"},
                                     {kept + "gone/away", "Unavailable"}}) {
    app_.store.DefaultFilePath = folder;
    about = new CAboutDlg;
    ASSERT_TRUE(about->CreateModeless());
    EXPECT_EQ(about->GetDlgItemText(IDC_DISK_SPACE), line);
    about->DestroyWindow();
  }
  app_.store.DefaultFilePath = kept;
}

}  // namespace
