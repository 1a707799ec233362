// romload_2K's windows under Xvfb: the main dialog's versions, camera list and Download button,
// the progress dialog during a download (its owner disabled, its texts and percentages), and the
// program itself started a second time.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <sstream>

#include "camera/connection.h"
#include "camera_list.h"
#include "firmware_dlg.h"
#include "romload_test_support.h"
#include "romload_ui.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"

CAppFw theApp(kRomload2K);

extern char** environ;

namespace {

using romloadtest::Camera;
using romloadtest::Text;

// The message box while a download runs: what the progress dialog shows at that moment.
class WatchingUi : public testsupport::ScriptedModalUi {
 public:
  struct Seen {
    bool progressShown;
    bool ownerEnabled;
    std::string caption, status, percent;
  };
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    Seen s{false, true, "", "", ""};
    if (dialog)
      if (CDownloadProgressDlg* p = dialog->ProgressDialog()) {
        s.progressShown = p->IsShown();
        s.caption = p->GetTitle().utf8_string();
        s.status = p->GetDlgItemText(1005);
        s.percent = p->GetDlgItemText(1004);
      }
    if (dialog) s.ownerEnabled = dialog->IsEnabled();
    seen.push_back(s);
    return ScriptedModalUi::MessageBox(owner, text, caption, type);
  }
  CFirmwareDlg* dialog = nullptr;
  std::vector<Seen> seen;
};

class RomloadDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRomloadUi();
    theApp.SetProgress(nullptr);
  }
  void TearDown() override {
    if (dlg_) dlg_->Destroy();
    theApp.m_pMainWnd = nullptr;
    RXT_Deinit(nullptr, &theApp.Camera());
    theApp.ExitInstance();
    // The dialog is deleted now, not in a message pump of the next test (its destructor lets go of
    // the application's progress window, which by then would be the next test's).
    wxTheApp->ProcessIdle();
  }
  // Opens the camera at that target as the program does, then the main dialog.
  CFirmwareDlg* Open(int target) {
    EXPECT_EQ(RXT_Init(nullptr, &theApp.Camera(), nullptr, 1, nullptr, static_cast<uint16_t>(0x8000 | target)), 0);
    dlg_ = new CFirmwareDlg;
    theApp.m_pMainWnd = winplat::ToHwnd(dlg_);
    ui_.dialog = dlg_;
    EXPECT_TRUE(dlg_->CreateModeless());
    return dlg_;
  }
  std::vector<std::string> ListLines() const {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < dlg_->CameraList()->GetCount(); ++i)
      lines.push_back(dlg_->CameraList()->GetString(i));
    return lines;
  }

  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_{{}, /*persistentState=*/true};
  WatchingUi ui_;
  testsupport::TempDir runtime_;
  testsupport::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  CFirmwareDlg* dlg_ = nullptr;
};

TEST_F(RomloadDialog, ShowsTheShippedVersionsAndTheCamerasOfTheFamily) {
  // An EKMV first on the bus: romload_2K leaves it out, and each camera shows its own serial.
  sim_.Configure({Camera("EKMV", 1, "10400001", "V02.60"), Camera("KMV 2K", 2, "10600002", "V00.50"),
                  Camera("KMV 3K BOOT CODE", 3, "10800003", "V00.40")});
  Open(2);
  EXPECT_EQ(dlg_->GetTitle().utf8_string(), "Veldmark KMV 2 Firmware Downloader");
  EXPECT_EQ(dlg_->GetDlgItemText(1011), "KMV 2 Firmware Downloader V1.0");
  EXPECT_EQ(dlg_->GetDlgItemText(1004), "New main code version: V00.53");
  EXPECT_EQ(dlg_->GetDlgItemText(1001), "New boot code version: V00.40");
  EXPECT_EQ(dlg_->GetDlgItemText(1010), "New Xilinx code version: KMV2k33r1");
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"  KMV 2K   0.50     10600002", "  KMV 3K   0.40     Boot Code"}));
  EXPECT_EQ(dlg_->GetDlgItemText(1008), "KMV 2 cameras found: 2");
  EXPECT_EQ(dlg_->GetDlgItemText(1009), "Device that need upgrade: 2");
  EXPECT_TRUE(dlg_->GetDlgItem(1006)->IsEnabled());
  EXPECT_TRUE(ui_.Calls().empty());

  // Clearing every tick disables Download; ticking one enables it again.
  for (unsigned i = 0; i < 2; ++i) dlg_->CameraList()->Check(i, false);
  dlg_->OnCheckChange();
  EXPECT_FALSE(dlg_->GetDlgItem(1006)->IsEnabled());
  dlg_->CameraList()->Check(1, true);
  dlg_->OnCheckChange();
  EXPECT_TRUE(dlg_->GetDlgItem(1006)->IsEnabled());
}

// The header above the list ("Cam", "Ver.", "Serial #") lines up with the lines' fields whatever
// the font: its titles head the list's columns, which hold each line's model, revision and serial
// (or "Boot Code"), each column as wide as its widest text; the list stands in the header's place.
TEST_F(RomloadDialog, TheHeaderTitlesHeadTheColumnsOfTheLines) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.50"), Camera("KMV 3K BOOT CODE", 3, "10800003", "V00.40")});
  Open(2);
  CCameraList* list = dlg_->CameraList();
  const std::vector<std::vector<std::string>> rows{{"KMV 2K", "0.50", "10600002"}, {"KMV 3K", "0.40", "Boot Code"}};
  const std::vector<std::string> titles{"Cam", "Ver.", "Serial #"};
  ASSERT_EQ(list->GetCount(), rows.size());
  dlg_->Show();
  wxtest::WaitFor([&] { return list->GetColumn(3)->GetWidth() > 0; });
  for (unsigned col = 0; col < titles.size(); ++col) {
    EXPECT_EQ(list->ColumnTitle(col), titles[col]);
    int widest = list->GetTextExtent(wxString::FromUTF8(titles[col])).x;
    for (unsigned row = 0; row < rows.size(); ++row) {
      EXPECT_EQ(list->Field(row, col), rows[row][col]);
      widest = std::max(widest, list->GetTextExtent(wxString::FromUTF8(rows[row][col])).x);
    }
    EXPECT_GE(list->GetColumn(col + 1)->GetWidth(), widest) << titles[col];
  }
  // No second header: the template's is hidden, its place the list's.
  for (const auto& c : dlg_->Controls())
    if (c.id == -1 && c.item->text && std::string(c.item->text).find("Serial #") != std::string::npos) {
      EXPECT_FALSE(c.window->IsShown());
      EXPECT_EQ(list->GetRect().GetTop(), c.window->GetRect().GetTop());
    }
  wxtest::SaveScreenshot(dlg_, "romload_2k_camera_list");
  // Space on a line takes its tick away and gives it back, as a click on the tick does; Download
  // follows.
  list->Check(1, false);
  dlg_->Raise();
  list->SetFocus();
  list->SetSelection(0);
  wxtest::WaitFor([&] { return wxWindow::FindFocus() != nullptr; });
  wxUIActionSimulator keys;
  keys.Char(' ');
  wxtest::WaitFor([&] { return !list->IsChecked(0); });
  EXPECT_FALSE(list->IsChecked(0));
  EXPECT_FALSE(dlg_->GetDlgItem(1006)->IsEnabled());
  keys.Char(' ');
  wxtest::WaitFor([&] { return list->IsChecked(0); });
  EXPECT_TRUE(list->IsChecked(0));
  EXPECT_TRUE(dlg_->GetDlgItem(1006)->IsEnabled());
}

TEST_F(RomloadDialog, WithoutCamerasTheListSaysSoOnce) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53")});
  Open(2);
  sim_.Configure({});
  EXPECT_EQ(dlg_->FillList(), 10009);
  EXPECT_TRUE(ListLines().empty());
  EXPECT_EQ(dlg_->GetDlgItemText(1008), "No KMV 2 camera found.");
  EXPECT_EQ(dlg_->GetDlgItemText(1009), "");
  EXPECT_FALSE(dlg_->GetDlgItem(1006)->IsEnabled());
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].text, Text(10046));
}

TEST_F(RomloadDialog, DownloadShowsTheProgressDialogOverTheDisabledMainWindow) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53", "V00.40", "KMV2k33r1")});
  Open(2);
  ui_.QueueAnswer(IDNO);
  ui_.QueueAnswer(IDYES);  // the main code again
  dlg_->SendCommand(1006);

  // The two questions came while the progress dialog was up and the main window disabled.
  ASSERT_EQ(ui_.seen.size(), 2u);
  for (const auto& s : ui_.seen) {
    EXPECT_TRUE(s.progressShown);
    EXPECT_FALSE(s.ownerEnabled);
    EXPECT_EQ(s.caption, "Download Progress");
  }
  EXPECT_EQ(ui_.seen[0].status, Text(1113));
  EXPECT_EQ(ui_.seen[0].percent, "16%");  // the switch into boot code and the version check
  EXPECT_EQ(ui_.seen[1].status, Text(1119));
  EXPECT_EQ(ui_.seen[1].percent, "41%");
  const auto n = romloadtest::CountDownloads(sim_.CommandsTo(0, 2));
  EXPECT_EQ(n.sRecordLines, 3885);
  EXPECT_EQ(n.hexLines, 0);
  // Afterwards: no progress dialog, the main window enabled again.
  EXPECT_EQ(dlg_->ProgressDialog(), nullptr);
  EXPECT_EQ(theApp.Progress(), nullptr);
  EXPECT_TRUE(dlg_->IsEnabled());
}

// The progress dialog took the keyboard while it was up; after the download the main window has it
// back, on the control that had it, so that Escape and the keys work without a click.
TEST_F(RomloadDialog, AfterADownloadTheKeyboardIsBackOnTheMainWindow) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53", "V00.40", "KMV2k33r1")});
  Open(2);
  wxWindow* download = dlg_->GetDlgItem(1006);
  dlg_->Raise();
  download->SetFocus();
  ASSERT_TRUE(wxtest::WaitFor([&] { return wxWindow::FindFocus() == download; }));
  dlg_->SendCommand(1006);  // both questions answered No: only the calibration changes
  wxtest::WaitFor([&] { return wxWindow::FindFocus() == download; });
  EXPECT_EQ(dlg_->ProgressDialog(), nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), download);
}

// After a camera's download its line shows the version it runs now; its tick stays.
TEST_F(RomloadDialog, ListLineShowsTheNewVersionAfterTheDownload) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.50", "V00.38", "KMV2k30r1")});
  Open(2);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"  KMV 2K   0.50     10600002"}));
  dlg_->SendCommand(1006);
  EXPECT_TRUE(ui_.Calls().empty());
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"  KMV 2K   0.53     10600002"}));
  EXPECT_TRUE(dlg_->CameraList()->IsChecked(0));
}

TEST_F(RomloadDialog, ProgressDialogPercentagesAndCancel) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53")});
  Open(2);
  auto* progress = new CDownloadProgressDlg(1112, 120, dlg_);
  ASSERT_TRUE(progress->Create());
  EXPECT_EQ(progress->GetTitle().utf8_string(), "Download Progress");
  EXPECT_EQ(progress->GetDlgItemText(1004), " 0 %");
  EXPECT_FALSE(dlg_->IsEnabled());
  const char* expected[] = {"8%", "16%", "25%", "33%", "41%", "50%", "58%", "66%", "75%", "83%", "91%", "100%", "8%"};
  for (const char* percent : expected) {
    progress->StepIt();
    EXPECT_EQ(progress->GetDlgItemText(1004), percent);
  }
  EXPECT_EQ(progress->Pos(), 10);  // the bar started over
  progress->SetPos(0);
  EXPECT_EQ(progress->GetDlgItemText(1004), "0%");
  // Escape sets the cancel flag only.
  progress->SendCommand(IDCANCEL);
  EXPECT_TRUE(progress->IsShown());
  EXPECT_TRUE(progress->CheckCancel());
  EXPECT_FALSE(progress->CheckCancel());
  progress->DestroyDialog();
  EXPECT_TRUE(dlg_->IsEnabled());

  // Made while its owner is disabled, it leaves the owner disabled.
  dlg_->Disable();
  progress = new CDownloadProgressDlg(0, 100, dlg_);
  ASSERT_TRUE(progress->Create());
  progress->DestroyDialog();
  EXPECT_FALSE(dlg_->IsEnabled());
  dlg_->Enable();
}

// F1 in either dialog asks for the framework's help context of the dialog, whose topic the
// program's help carries.
TEST_F(RomloadDialog, F1InEitherDialogOpensItsTopic) {
  using Info = winplat::HelpWindowInfo;
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53")});
  Open(2);
  winplat::ClearHelpCalls();
  auto* progress = new CDownloadProgressDlg(1112, 120, dlg_);
  ASSERT_TRUE(progress->Create());
  for (auto [dialog, id] :
       {std::pair<winplat::TemplateDialog*, UINT>{dlg_, IDD_ROMLOAD_DIALOG}, {progress, IDD_DOWNLOAD_PROGRESS}}) {
    SCOPED_TRACE(id);
    dialog->SendHelp(nullptr);
    ASSERT_TRUE(Info::IsOpen());
    EXPECT_EQ(Info::Topic(), HID_BASE_RESOURCE + id);
    EXPECT_EQ(Info::Note(), "");
    EXPECT_GT(Info::Text().size(), 200u);
    ASSERT_FALSE(winplat::HelpCalls().empty());
    EXPECT_EQ(winplat::HelpCalls().back().file, winplat::ProgramFolder() + "/romload_2K.HLP");
  }
  EXPECT_EQ(winplat::HelpTopics(RomloadHelpFile()),
            (std::vector<DWORD>{HID_BASE_RESOURCE + IDD_ROMLOAD_DIALOG, HID_BASE_RESOURCE + IDD_DOWNLOAD_PROGRESS}));
  WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
  progress->DestroyDialog();
}

TEST_F(RomloadDialog, SecondStartOfTheProgramBringsTheFirstToTheFront) {
  sim_.Configure({Camera("KMV 2K", 2, "10600002", "V00.53")});
  Open(2);
  std::atomic<int> asked = 0;
  std::atomic<int> raised = 0;
  RomloadUiHooks hooks;
  hooks.bringToFront = [&] {
    ++asked;
    wxTheApp->CallAfter([&] {
      BringRomloadToFront();
      ++raised;
    });
  };
  theApp.SetUiHooks(hooks);
  ASSERT_FALSE(theApp.ActivateOtherInstance());

  std::string out, err;
  EXPECT_EQ(testsupport::RunCommand({testsupport::BinDir() + "/romload_2K"}, &out, &err), 0) << err;
  EXPECT_EQ(asked, 1);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(raised, 1);  // on the user-interface thread (minimising and raising need a window manager)
  EXPECT_TRUE(dlg_->IsShown());
  EXPECT_TRUE(ui_.Calls().empty());
}

// A window id as xwininfo (hexadecimal, "0x...") or xdotool (decimal) writes it; 0 when it is none.
unsigned long WindowId(const std::string& text) {
  const bool hex = text.rfind("0x", 0) == 0;
  const char* begin = text.data() + (hex ? 2 : 0);
  unsigned long id = 0;
  std::from_chars(begin, text.data() + text.size(), id, hex ? 16 : 10);
  return id;
}

// The X windows on the screen, the top one first (as xwininfo lists the root's children).
std::vector<unsigned long> Stacking() {
  std::string out;
  std::vector<unsigned long> windows;
  if (testsupport::RunCommand({"xwininfo", "-root", "-children"}, &out) != 0) return windows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("0x");
    if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
    windows.push_back(WindowId(line.substr(at, line.find(' ', at) - at)));
  }
  return windows;
}

// Whether window a lies above window b; the user-interface thread goes on meanwhile.
bool Above(unsigned long a, unsigned long b) {
  wxTheApp->Yield(true);
  const std::vector<unsigned long> windows = Stacking();
  const auto ia = std::find(windows.begin(), windows.end(), a), ib = std::find(windows.begin(), windows.end(), b);
  return ia != windows.end() && ib != windows.end() && ia < ib;
}

// Asks until the answer is yes (the X server's and the programs' pace), up to the wait limit.
bool Eventually(const std::function<bool()>& yes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kWaitLimitSeconds);
  for (;;) {
    if (yes()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(100 * 1000);
  }
}

// The first visible window of a process, or of a title ("" when none comes within the wait limit);
// the user-interface thread goes on meanwhile.
std::string WindowOf(const std::vector<std::string>& search) {
  std::vector<std::string> cmd{"xdotool", "search", "--onlyvisible"};
  cmd.insert(cmd.end(), search.begin(), search.end());
  std::string out;
  Eventually([&] {
    wxTheApp->Yield(true);
    out.clear();
    return testsupport::RunCommand(cmd, &out) == 0 && !out.empty();
  });
  return out.substr(0, out.find('\n'));
}

// A second start while the first still shows the error box of its start (no camera, no main
// window yet) ends at once and brings that box to the front.
TEST_F(RomloadDialog, SecondStartDuringTheStartErrorBringsTheBoxToTheFront) {
  testsupport::TempDir run;
  testsupport::WriteFile(run.File("none.conf"), "state = " + run.File("state") + "\n");
  testsupport::ScopedEnv noCamera("KMV_SIM_CONFIG", run.File("none.conf"));
  const std::string program = testsupport::BinDir() + "/romload_2K";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t first = -1;
  ASSERT_EQ(posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const std::string box = WindowOf({"--pid", std::to_string(first)});
  // A window of another program over the box.
  auto* cover = new wxFrame(nullptr, wxID_ANY, "cover " + std::to_string(getpid()), wxPoint(0, 0), wxSize(1280, 1024));
  cover->Show();
  const std::string coverWindow = WindowOf({"--name", "^cover " + std::to_string(getpid()) + "$"});
  if (!box.empty() && !coverWindow.empty()) {
    const unsigned long boxId = WindowId(box), coverId = WindowId(coverWindow);
    EXPECT_TRUE(Eventually([&] { return Above(coverId, boxId); }));

    std::string out, err;
    EXPECT_EQ(testsupport::RunCommand({program}, &out, &err), 0) << err;
    EXPECT_TRUE(Eventually([&] { return Above(boxId, coverId); }));
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first still asks
  } else {
    ADD_FAILURE() << "no window: box " << box << ", cover " << coverWindow;
  }
  cover->Destroy();
  kill(first, SIGTERM);
  waitpid(first, nullptr, 0);
}

}  // namespace
