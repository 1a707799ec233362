// The data source's windows in a program with a wx application object of its own (the test is the
// host): the camera window made at MSG_ENABLEDS with the user interface, Capture && Transfer, the
// close request from Escape, the close box and Exit, the remote shot that transfers, and the
// progress of a capture without the user interface following CAP_INDICATORS.
#include <wx/app.h>

#include "camera/exposure.h"
#include "kmv2/about_dlg.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/progress_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "source_ui.h"
#include "testsupport/temp_dir.h"
#include "twain/twain_strings.h"
#include "twain_test_support.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"

namespace {

using namespace twaintest;

class TwainWindows : public TwainTest {
 protected:
  void SetUp() override {
    winplat::SetHelpWindowsEnabled(false);
    ASSERT_TRUE(twainui::Ensure());
    ASSERT_EQ(twainui::CurrentMode(), twainui::Mode::kHost);
  }
  void TearDown() override {
    // The application closes the source: the window goes with it.
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &dsId_);
    EXPECT_EQ(Window(), nullptr);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();  // top-level windows are deleted at idle time
  }
  CKMV2Dlg* Window() { return source_.core.mainDlg; }
  CControlPanelDlg* Panel() { return Window()->ControlPanel(); }
  // Opened with quick captures and no live preview, then enabled with the window.
  void EnableWithWindow() {
    OpenWithCamera();
    source_.core.app.settings.ActiveViewfinder = 0;
    ASSERT_EQ(Enable(true), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(twState(), 5);
  }
  // The open About box, null when none.
  static CAboutDlg* AboutBox() {
    CAboutDlg* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* box = dynamic_cast<CAboutDlg*>(w); box && !box->IsDestroying() && box->IsShown()) {
        EXPECT_EQ(found, nullptr) << "two About boxes";
        found = box;
      }
    return found;
  }
  // The image the application receives natively, ended: its TIFF handle is freed.
  void TransferNatively() {
    TW_HANDLE h = nullptr;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    ASSERT_NE(h, nullptr);
    FakeManager::Free(h);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(Val(pending.Count), 0);
  }
};

TEST_F(TwainWindows, CaptureAndTransferAnnouncesEachCaptureAndTheWindowStays) {
  EnableWithWindow();
  EXPECT_EQ(Panel()->GetDlgItemText(IDC_CAPTURE_SAVE), winplat::LoadResString(IDS_TW_CAPTURE_TRANSFER));
  EXPECT_NE(Panel()->GetDlgItemText(IDC_CAPTURE_SAVE), winplat::LoadResString(IDS_CAPTURE_SAVE));
  EXPECT_TRUE(Notified().empty());

  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(twState(), 6);
  const CameraImage* first = twPendingImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RXT_DibWidth(first), 400u);
  EXPECT_EQ(source_.core.tools.lastCapture, nullptr);  // the capture is the application's, not the window's

  // Another capture before the application took the first: the new one is announced in its place.
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_EQ(Notified(), (std::vector<TW_UINT16>{MSG_XFERREADY, MSG_XFERREADY}));
  EXPECT_NE(twPendingImage(), first);
  EXPECT_EQ(twPendingCount(), 1);
  TransferNatively();
  EXPECT_EQ(twState(), 5);
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->IsShown());
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(TwainWindows, ClosingTheWindowAsksTheApplicationToCloseTheSource) {
  struct Case {
    const char* how;
    std::function<void(CKMV2Dlg*)> close;
  };
  const Case cases[] = {
      {"Escape", [](CKMV2Dlg* w) { w->SendCommand(IDCANCEL); }},
      {"close box", [](CKMV2Dlg* w) { w->Close(); }},
      {"Exit", [](CKMV2Dlg* w) { w->SendCommand(ID_APP_EXIT); }},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (first) {
      EnableWithWindow();
      first = false;
    } else {
      ASSERT_EQ(Enable(true), TWRC_SUCCESS);
    }
    FakeManager::received.clear();
    c.close(Window());
    wxTheApp->ProcessPendingEvents();  // once the command is done
    EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(twState(), 4);
    wxTheApp->ProcessIdle();
  }
}

TEST_F(TwainWindows, EnablingAgainShowsTheWindowAndDisablingDestroysIt) {
  EnableWithWindow();
  CKMV2Dlg* window = Window();
  window->Iconize(true);
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(Window(), window);
  EXPECT_FALSE(window->IsIconized());
  // Without the user interface the open window is shown too, and nothing is captured.
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(Window(), window);
  EXPECT_EQ(twPendingImage(), nullptr);

  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(twState(), 4);
  EXPECT_TRUE(Notified().empty());
}

TEST_F(TwainWindows, RemoteShotTransfersAndArmsThePollOnceTheApplicationEndedIt) {
  OpenWithCamera();
  KmvSettings& s = source_.core.app.settings;
  s.ActiveViewfinder = 0;
  s.RemoteCapture = 1;
  s.RemoteType = 1;
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  ASSERT_TRUE(Window()->IsPolling());
  // The camera's button, pressed from another process, seen by the next poll.
  ASSERT_EQ(testsupport::RunCommand({testsupport::BinDir() + "/kmvsim-button", "--state", sim_.StateFolder()}), 0);
  EXPECT_TRUE(Window()->FireTimer(2));
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  ASSERT_NE(twPendingImage(), nullptr);
  EXPECT_FALSE(Window()->IsPolling());  // not while the application has not taken the image
  TransferNatively();
  EXPECT_TRUE(Window()->IsPolling());
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(TwainWindows, ProgressWithoutTheUserInterfaceFollowsIndicators) {
  OpenWithCamera();
  source_.core.app.settings.ShutterSpeedIdx = 26;  // 8 s: a wait long enough for its progress window
  for (const bool indicators : {false, true}) {
    SCOPED_TRACE(indicators);
    ASSERT_EQ(SetCap(CAP_INDICATORS, TWON_ONEVALUE, OneValue(TWTY_BOOL, indicators)), TWRC_SUCCESS);
    // The first time other windows may run during the capture, the progress window is looked
    // for and cancelled.
    bool seen = false;
    wxTheApp->CallAfter([&seen] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* progress = dynamic_cast<CProgressDlg*>(w); progress && progress->IsShownWindow()) {
          seen = true;
          progress->SendCommand(IDCANCEL);
        }
    });
    const TW_UINT16 rc = Enable(false);
    if (indicators) {
      EXPECT_TRUE(seen);
      EXPECT_EQ(rc, TWRC_CANCEL);  // the user cancelled: no image
      EXPECT_EQ(twPendingImage(), nullptr);
    } else {
      EXPECT_EQ(rc, TWRC_SUCCESS);
      EXPECT_FALSE(seen);
      ASSERT_NE(twPendingImage(), nullptr);
      ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, nullptr), TWRC_SUCCESS);
      ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    }
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(Window(), nullptr);
  }
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(TwainWindows, AboutIsModelessNamesTheSourceAndGoesWithTheWindow) {
  EnableWithWindow();
  Window()->SendCommand(ID_APP_ABOUT);  // returns at once: the box lives in the host's loop
  CAboutDlg* box = AboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetDlgItemText(IDC_PRODUCT_TITLE), winplat::LoadResString(IDS_TW_ABOUT_PRODUCT));
  EXPECT_FALSE(Window()->IsEnabled());
  Window()->SendCommand(ID_APP_ABOUT);  // the open box again, not a second one
  EXPECT_EQ(AboutBox(), box);
  box->SendCommand(IDOK);
  wxTheApp->ProcessPendingEvents();  // once the click is done
  EXPECT_EQ(AboutBox(), nullptr);
  EXPECT_TRUE(Window()->IsEnabled());

  // Disabling the source while the box is open takes it with the window.
  Window()->SendCommand(ID_APP_ABOUT);
  ASSERT_NE(AboutBox(), nullptr);
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(AboutBox(), nullptr);
  EXPECT_EQ(Window(), nullptr);
}

TEST_F(TwainWindows, SavingFromTheCameraWindowStartsNoProgram) {
  EnableWithWindow();
  source_.core.app.settings.LaunchExternalApp = 1;
  source_.core.store.ExternalAppPath = "/nonexistent/viewer";  // the camera application says it cannot start it
  const std::string file = env_.Documents() + "/saved.tif";
  env_.Ui().QueueFileName(file);
  Window()->SendCommand(ID_FILE_CAPTURE_SAVE);
  EXPECT_TRUE(testsupport::FileExists(file));
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(Notified().empty());  // a save hands nothing to the application
}

TEST_F(TwainWindows, DisablingClosesAnOpenEnhanceWindowFirst) {
  EnableWithWindow();
  Panel()->SendCommand(IDC_CAPTURE_ENHANCE);
  ASSERT_NE(source_.core.enhanceDlg, nullptr) << ::testing::PrintToString(Texts());
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(source_.core.enhanceDlg, nullptr);
  EXPECT_EQ(Window(), nullptr);
}

}  // namespace
