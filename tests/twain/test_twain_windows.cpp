// The data source's windows in a program with a wx application object of its own (the test is the
// host): the camera window made at MSG_ENABLEDS with the user interface in the image type
// negotiated, Capture && Transfer, the close request from Escape, the close box and Exit, the
// remote shot that transfers, the progress of a capture without the user interface following
// CAP_INDICATORS, the Enhance window's and the zoom viewer's Transfer, the Thumbnail Gallery's
// transfers one after another, and the preferences' controls of the data source.
#include <wx/app.h>
#include <wx/ctrlsub.h>
#include <wx/menu.h>

#include "camera/exposure.h"
#include "camera/result.h"
#include "kmv2/about_dlg.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/enhance_dlg.h"
#include "kmv2/full_image_frame.h"
#include "kmv2/help_contexts.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/progress_dlg.h"
#include "kmv2/set_pref.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "source_ui.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "twain/twain_strings.h"
#include "twain_test_support.h"
#include "winplat/resources.h"
#include "winplat_wx/accelerators.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/help.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/toolbar.h"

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
  // Opened with the camera, no live preview and remote capture on: the settings, to be changed
  // further before enabling.
  KmvSettings& OpenWithRemoteCapture() {
    OpenWithCamera();
    KmvSettings& s = source_.core.app.settings;
    s.ActiveViewfinder = 0;
    s.RemoteCapture = 1;
    return s;
  }
  // Capture && Enhance on the control panel: the Enhance window, null when none opened.
  CEnhanceDlg* CaptureAndEnhance() {
    Panel()->SendCommand(IDC_CAPTURE_ENHANCE);
    return source_.core.enhanceDlg;
  }
  // A slider of the Enhance window dragged to a position and let go: the picture is modified.
  static void Release(CEnhanceDlg* dlg, int id, int position) {
    dynamic_cast<winplat::SliderCtrl*>(dlg->GetDlgItem(id))->SetPos(position);
    dlg->SendScroll(id, SB_THUMBTRACK, position);
    dlg->SendScroll(id, SB_ENDSCROLL, position);
  }
  // What the application has been told since the last look.
  std::vector<TW_UINT16> TakeNotified() {
    std::vector<TW_UINT16> out = Notified();
    FakeManager::received.clear();
    return out;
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

// The data source's windows have the camera application's help: F1 in the camera window opens its
// topic, Help Contents the contents.
TEST_F(TwainWindows, F1AndHelpContentsOpenTheApplicationsHelp) {
  using Info = winplat::HelpWindowInfo;
  EnableWithWindow();
  winplat::SetHelpWindowsEnabled(true);
  wxKeyEvent f1(wxEVT_CHAR_HOOK);
  f1.m_keyCode = WXK_F1;
  EXPECT_TRUE(winplat::TranslateProgramAccelerator(f1));
  ASSERT_TRUE(Info::IsOpen());
  EXPECT_EQ(Info::Topic(), static_cast<DWORD>(kMainWindowHelpContext));
  Window()->SendCommand(ID_HELP_CONTENTS);
  EXPECT_EQ(Info::Topic(), 0u);
  EXPECT_EQ(Info::Note(), "");
  EXPECT_EQ(Info::Title(), "Veldmark KMV 2 Help");
  WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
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

// The window starts with the kind and depth of image the application negotiated, whatever the image
// type setting was; what the user picks there is what the application is then given and told.
TEST_F(TwainWindows, TheWindowStartsWithTheNegotiatedPixelTypeAndTheUsersChoiceIsReported) {
  struct Case {
    int setting;
    TW_UINT16 negotiated;
    TW_UINT16 depth;
    int shown;
  };
  OpenWithCamera();
  KmvSettings& s = source_.core.app.settings;
  s.ActiveViewfinder = 0;
  auto imageType = [this] { return dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(IDC_IMAGE_TYPE)); };
  // Image types: 0 colour 48 bits, 1 colour 24 bits, 2 grey 16 bits, 3 grey 8 bits.
  for (const Case& c : {Case{1, TWPT_GRAY, 8, 3}, Case{0, TWPT_GRAY, 16, 2}, Case{3, TWPT_RGB, 24, 1},
                        Case{2, TWPT_RGB, 48, 0}, Case{0, TWPT_RGB, 24, 1}, Case{3, TWPT_GRAY, 16, 2}}) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.negotiated << " " << c.depth);
    s.Color = c.setting;
    ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, c.negotiated)), TWRC_SUCCESS);
    ASSERT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, c.depth)), TWRC_SUCCESS);
    ASSERT_EQ(Enable(true), TWRC_SUCCESS);
    EXPECT_EQ(imageType()->GetSelection(), c.shown);
    EXPECT_EQ(s.Color, c.shown);
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  }
  // Grey negotiated, the user picks "Color - 24 bit": a colour image, and the pixel type says so.
  s.Color = 1;
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWPT_GRAY)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, 8)), TWRC_SUCCESS);
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  ASSERT_EQ(imageType()->GetString(3), "Grayscale - 8 bit");
  ASSERT_EQ(imageType()->GetStringSelection(), "Grayscale - 8 bit");
  wxtest::SaveScreenshot(Window(), "twain_window_negotiated_grey");
  imageType()->SetSelection(1);
  Panel()->SendCommand(IDC_IMAGE_TYPE, CBN_SELCHANGE);
  Panel()->SendCommand(IDC_CAPTURE_SAVE);
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  TW_IMAGEINFO info{};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.PixelType, TWPT_RGB);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.SamplesPerPixel, 3);
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_RGB});
  TransferNatively();
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_RGB});
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(TwainWindows, RemoteShotTransfersAndArmsThePollOnceTheApplicationEndedIt) {
  OpenWithRemoteCapture().RemoteType = 1;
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
    // The enable returns at once; the capture runs after it.
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    EXPECT_EQ(twState(), 5);
    Flush();
    if (indicators) {
      EXPECT_TRUE(seen);
      // The user cancelled: no image; the application is asked to close the source, with no
      // failure to report.
      EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
      EXPECT_EQ(twState(), 4);
      EXPECT_EQ(Condition(), TWCC_SUCCESS);
      EXPECT_EQ(twPendingImage(), nullptr);
    } else {
      EXPECT_FALSE(seen);
      EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
      ASSERT_NE(twPendingImage(), nullptr);
      ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, nullptr), TWRC_SUCCESS);
    }
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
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

// The Enhance window's About is the camera window's: the data source's modeless box, one at a time.
TEST_F(TwainWindows, EnhanceAboutIsTheCameraWindowsModelessBox) {
  EnableWithWindow();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  bool modal = false;
  wxtest::ModalDriver guard(wxtest::OfType<CAboutDlg>(), [&](wxDialog* d) {
    modal = true;
    d->EndModal(wxID_OK);
  });
  dlg->SendCommand(ID_APP_ABOUT);  // returns at once
  EXPECT_FALSE(modal);
  CAboutDlg* box = AboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetParent(), Window());
  EXPECT_EQ(box->GetDlgItemText(IDC_PRODUCT_TITLE), winplat::LoadResString(IDS_TW_ABOUT_PRODUCT));
  dlg->SendCommand(ID_APP_ABOUT);
  EXPECT_EQ(AboutBox(), box);
  box->SendCommand(IDOK);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(AboutBox(), nullptr);
  EXPECT_TRUE(dlg->IsEnabled());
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
  CEnhanceDlg* enhance = CaptureAndEnhance();
  ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
  // A changed picture cannot go to the application any more: the window offers to save it.
  Release(enhance, IDC_BRIGHTNESS_SLIDER, 70);
  env_.Ui().QueueAnswer(IDNO);
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(Texts(), std::vector<std::string>{winplat::LoadResString(IDS_CLOSE_ENHANCE_QUESTION)});
  EXPECT_EQ(source_.core.enhanceDlg, nullptr);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(twState(), 4);
  EXPECT_EQ(twPendingImage(), nullptr);
  EXPECT_TRUE(Notified().empty());
}

TEST_F(TwainWindows, EnhanceTransferHandsEachImageOverAndTheWindowStays) {
  OpenWithCamera();
  KmvSettings& s = source_.core.app.settings;
  s.ActiveViewfinder = 0;
  s.Color = 3;  // grey, 8 bits: what the application gets
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWPT_GRAY)), TWRC_SUCCESS);
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  CEnhanceDlg* enhance = CaptureAndEnhance();
  ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
  EXPECT_EQ(winplat::GetToolbarButtonState(enhance->GetToolBar(), ID_TRANSFER), TBSTATE_ENABLED);
  wxtest::SaveScreenshot(enhance, "twain_enhance");
  const int brightness = s.BrightnessIdx;
  Release(enhance, IDC_BRIGHTNESS_SLIDER, brightness == 70 ? 60 : 70);
  ASSERT_EQ(enhance->Modified(), 1);

  enhance->SendCommand(ID_TRANSFER);
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(twState(), 6);
  const CameraImage* first = twPendingImage();
  ASSERT_NE(first, nullptr);
  // The whole picture, in the image type's layout.
  EXPECT_EQ(RXT_DibWidth(first), RXT_DibWidth(enhance->CapturedImage()));
  EXPECT_EQ(RXT_DibRows(first), RXT_DibRows(enhance->CapturedImage()));
  EXPECT_EQ(first->biBitCount, 8);
  // The window stays, unmodified, its adjustments stored; its own image is never freed for it.
  EXPECT_EQ(source_.core.enhanceDlg, enhance);
  EXPECT_TRUE(enhance->IsShown());
  EXPECT_EQ(enhance->Modified(), 0);
  EXPECT_EQ(s.BrightnessIdx, enhance->Adjustments().current.index[kAdjBrightness]);
  EXPECT_NE(s.BrightnessIdx, brightness);
  EXPECT_EQ(source_.kept, std::vector<const CameraImage*>{enhance->CapturedImage()});

  // A second Transfer before the application took the first: the second is announced in its place.
  enhance->SendCommand(ID_TRANSFER);
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_NE(twPendingImage(), first);
  EXPECT_EQ(twPendingCount(), 1);
  TransferNatively();
  EXPECT_EQ(twState(), 5);
  enhance->SendCommand(IDC_ENHANCE_CLOSE);  // unmodified: no question
  EXPECT_EQ(source_.core.enhanceDlg, nullptr);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(TwainWindows, ClosingAModifiedEnhanceWindowOffersTheTransfer) {
  struct Case {
    const char* what;
    int answer;
    bool transferred;
    bool closed;
  };
  EnableWithWindow();
  for (const Case& c :
       {Case{"Yes", IDYES, true, true}, Case{"No", IDNO, false, true}, Case{"Cancel", IDCANCEL, false, false}}) {
    SCOPED_TRACE(c.what);
    CEnhanceDlg* enhance = CaptureAndEnhance();
    ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
    Release(enhance, IDC_GAMMA_SLIDER, 40);
    env_.Ui().QueueAnswer(c.answer);
    enhance->SendCommand(IDC_ENHANCE_CLOSE);
    EXPECT_EQ(Texts(), std::vector<std::string>{winplat::LoadResString(IDS_TW_ENHANCE_TRANSFER_QUESTION)});
    EXPECT_EQ(env_.Ui().Calls().back().type & MB_TYPEMASK, MB_YESNOCANCEL);
    env_.Ui().Clear();
    EXPECT_EQ(source_.core.enhanceDlg == nullptr, c.closed);
    EXPECT_EQ(TakeNotified(), c.transferred ? std::vector<TW_UINT16>{MSG_XFERREADY} : std::vector<TW_UINT16>{});
    if (c.transferred) TransferNatively();
    if (!c.closed) {
      EXPECT_EQ(enhance->Modified(), 1);
      enhance->SetModified(0);
      enhance->SendCommand(IDC_ENHANCE_CLOSE);
      EXPECT_EQ(source_.core.enhanceDlg, nullptr);
    }
    wxTheApp->ProcessIdle();
  }
}

TEST_F(TwainWindows, ZoomViewerTransfersThroughTheEnhanceWindow) {
  EnableWithWindow();
  CEnhanceDlg* enhance = CaptureAndEnhance();
  ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
  enhance->SendCommand(ID_VIEW_FULL_IMAGE);
  CFullImageFrame* viewer = source_.core.fullImageFrame;
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(winplat::GetToolbarButtonState(viewer->GetToolBar(), ID_VIEWER_TRANSFER), TBSTATE_ENABLED);
  wxtest::SaveScreenshot(viewer, "twain_zoom_viewer");
  EXPECT_FALSE(enhance->IsEnabled());
  viewer->OnCommand(ID_VIEWER_TRANSFER);
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(RXT_DibWidth(twPendingImage()), RXT_DibWidth(enhance->CapturedImage()));
  // The viewer goes; the Enhance window stays, usable again.
  EXPECT_EQ(source_.core.fullImageFrame, nullptr);
  EXPECT_EQ(source_.core.enhanceDlg, enhance);
  EXPECT_TRUE(enhance->IsEnabled());
  TransferNatively();
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

class TwainGallery : public TwainWindows {
 protected:
  // The gallery open on the camera window (remote capture on), four pictures taken with the
  // camera's button.
  CThumbGalleryDlg* OpenWithPictures() {
    OpenWithRemoteCapture().Resolution = 2;  // thumbnails read back at quarter size
    EXPECT_EQ(Enable(true), TWRC_SUCCESS);
    if (!Window()) return nullptr;
    Panel()->SendCommand(IDC_RAPID_FIRE);
    CThumbGalleryDlg* g = source_.core.galleryDlg;
    if (!g) return nullptr;
    EXPECT_EQ(testsupport::RunCommand(
                  {testsupport::BinDir() + "/kmvsim-button", "--state", sim_.StateFolder(), "--count", "4"}),
              0);
    EXPECT_TRUE(g->FireTimer(CThumbGalleryDlg::kPollTimer));
    EXPECT_EQ(g->Thumbnails()->Count(), 4);
    return g;
  }
  // Once the command or call that posted it is done, the gallery's next step runs.
  static void Settle() { wxTheApp->ProcessPendingEvents(); }
};

TEST_F(TwainGallery, SeveralChosenPicturesGoOneAfterAnotherAndPollingResumes) {
  CThumbGalleryDlg* g = OpenWithPictures();
  ASSERT_NE(g, nullptr) << ::testing::PrintToString(Texts());
  ASSERT_EQ(g->Thumbnails()->Count(), 4);
  g->Thumbnails()->ClickItem(0);
  g->Thumbnails()->ClickItem(2, true);
  g->Thumbnails()->ClickItem(3, true);
  std::unique_ptr<wxMenu> menu(g->BuildThumbMenu(3));
  ASSERT_TRUE(menu);
  EXPECT_TRUE(winplat::HasMenuItem(menu.get(), ID_THUMB_TRANSFER));
  wxtest::SaveScreenshot(g, "twain_gallery");

  g->SendCommand(ID_THUMB_TRANSFER);
  EXPECT_FALSE(g->IsPollingOn());
  EXPECT_TRUE(Notified().empty());  // the sequence starts once the command is done
  const std::string quarter = g->Buffer().SizeText(kOutputQuarter);
  for (const int item : {0, 2, 3}) {
    SCOPED_TRACE(item);
    Settle();
    EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
    EXPECT_EQ(g->NextTransfer(), item + 1);
    EXPECT_TRUE(twTransferInProgress());
    ASSERT_NE(twPendingImage(), nullptr);
    EXPECT_EQ(std::to_string(RXT_DibWidth(twPendingImage())) + " x " + std::to_string(RXT_DibRows(twPendingImage())),
              quarter);
    // Nothing more until the application has ended this transfer.
    Settle();
    EXPECT_TRUE(Notified().empty());
    EXPECT_FALSE(g->IsPollingOn());
    TransferNatively();
    EXPECT_FALSE(twTransferInProgress());
  }
  Settle();
  EXPECT_TRUE(Notified().empty());
  EXPECT_EQ(g->NextTransfer(), -1);
  EXPECT_TRUE(g->IsPollingOn());
  EXPECT_FALSE(Window()->IsPolling());  // the gallery's poll, not the remote trigger's
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());

  // One chosen picture goes at once, and polling resumes with it.
  g->Thumbnails()->ClickItem(1);
  g->SendCommand(ID_THUMB_TRANSFER);
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_TRUE(g->IsPollingOn());
  EXPECT_EQ(g->NextTransfer(), -1);
  TransferNatively();
  Settle();
  EXPECT_TRUE(Notified().empty());
}

TEST_F(TwainGallery, APictureEnhancedFromTheGalleryGoesOverWhileBothPollsStayOff) {
  CThumbGalleryDlg* g = OpenWithPictures();
  ASSERT_NE(g, nullptr) << ::testing::PrintToString(Texts());
  g->Thumbnails()->ClickItem(2);
  g->SendCommand(ID_THUMB_ENHANCE);
  CEnhanceDlg* enhance = source_.core.enhanceDlg;
  ASSERT_NE(enhance, nullptr) << ::testing::PrintToString(Texts());
  enhance->SendCommand(ID_TRANSFER);
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  TransferNatively();
  Settle();
  // The end of the transfer arms neither the remote trigger nor the gallery's poll while the
  // camera is in Rapid Fire with the Enhance window open; closing the window gives the gallery its
  // poll back.
  EXPECT_FALSE(Window()->IsPolling());
  EXPECT_FALSE(g->IsPollingOn());
  EXPECT_TRUE(Notified().empty());
  enhance->SendCommand(IDC_ENHANCE_CLOSE);
  EXPECT_EQ(source_.core.enhanceDlg, nullptr);
  EXPECT_TRUE(g->IsPollingOn());
  EXPECT_FALSE(Window()->IsPolling());
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

int FailingImageData(void*, uint16_t) {
  return RXTERR_INVALIDPARAMETER;
}

TEST_F(TwainGallery, APictureThatCannotBeMadeEndsTheSequence) {
  CThumbGalleryDlg* g = OpenWithPictures();
  ASSERT_NE(g, nullptr) << ::testing::PrintToString(Texts());
  for (int item = 0; item < 3; ++item) g->Thumbnails()->ClickItem(item, true);
  g->SendCommand(ID_THUMB_TRANSFER);
  Settle();
  EXPECT_EQ(TakeNotified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  // The next picture's processing fails: it is said once, nothing is announced for it, and the
  // sequence ends instead of waiting for a transfer that never comes.
  ipRxtModule& processing = source_.core.imageProcessing;
  const auto real = processing.GetImageData;
  processing.GetImageData = FailingImageData;
  TransferNatively();
  Settle();
  processing.GetImageData = real;
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_TRUE(Notified().empty());
  EXPECT_EQ(g->NextTransfer(), -1);
  EXPECT_FALSE(twTransferInProgress());
  EXPECT_TRUE(g->IsPollingOn());
}

TEST_F(TwainGallery, TheMultipleFileSaveMessagesAreTaskModal) {
  CThumbGalleryDlg* g = OpenWithPictures();
  ASSERT_NE(g, nullptr) << ::testing::PrintToString(Texts());
  g->Thumbnails()->ClickItem(0);
  g->Thumbnails()->ClickItem(1, true);
  testsupport::TempDir dir;
  env_.Ui().QueueMultiFileSave({dir.path(), 1, "a-base-name-longer-than-sixteen"});
  g->SendCommand(ID_THUMB_SAVE);
  ASSERT_FALSE(env_.Ui().Calls().empty());
  for (const auto& call : env_.Ui().Calls()) {
    EXPECT_EQ(call.text, winplat::LoadResString(IDS_BASE_NAME_TOO_LONG));
    EXPECT_EQ(call.type, MB_OK | MB_TASKMODAL);
  }
  EXPECT_TRUE(Notified().empty());  // a save hands nothing over
}

TEST_F(TwainWindows, PreferencesOfTheDataSource) {
  KmvSettings& s = OpenWithRemoteCapture();
  s.LaunchExternalApp = 1;
  s.RemoteType = 1;
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  wxtest::ModalDriver driver(wxtest::OfType<CSetPref>(), [](wxDialog* d) {
    auto* sheet = static_cast<CSetPref*>(d);
    // No program is started after a save: its controls are off, whatever the setting says.
    CPrefGen* g = sheet->general;
    EXPECT_EQ(g->IsDlgButtonChecked(IDC_GEN_LAUNCH), BST_CHECKED);
    for (int id : {IDC_GEN_LAUNCH, IDC_GEN_APP_PATH_LABEL, IDC_GEN_APP_PATH, IDC_GEN_BROWSE})
      EXPECT_FALSE(g->GetDlgItem(id)->IsEnabled()) << id;
    // Transfer to Application follows Use Remote Capture with the other two choices.
    ASSERT_TRUE(sheet->SetActivePage(1));
    CPrefRemote* r = sheet->remote;
    wxtest::SaveScreenshot(sheet, "twain_preferences_remote");
    EXPECT_EQ(r->IsDlgButtonChecked(IDC_REM_TO_APPLICATION), BST_CHECKED);
    for (const bool on : {true, false, true}) {
      SCOPED_TRACE(on);
      if ((r->IsDlgButtonChecked(IDC_REM_USE_REMOTE) == BST_CHECKED) != on) {
        r->CheckDlgButton(IDC_REM_USE_REMOTE, on ? BST_CHECKED : BST_UNCHECKED);
        r->SendCommand(IDC_REM_USE_REMOTE);
      }
      for (int id : {IDC_REM_TO_ENHANCE, IDC_REM_TO_APPLICATION, IDC_REM_TO_FILE})
        EXPECT_EQ(r->GetDlgItem(id)->IsEnabled(), on) << id;
    }
    sheet->PressCancel();
  });
  Window()->SendCommand(ID_SET_PREFERENCES);
  EXPECT_TRUE(driver.Acted());
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

}  // namespace
