// The source's entry and its state machine: identity, admission of one application at a time, the
// sequence of triplets, the camera's start and stop, enabling with and without the user interface
// (whose acquisition runs after the call), pending transfers, the notifications it sends through
// the source manager after the call, and the temporary image files it leaves behind: none.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "camera/exposure.h"
#include "camera/image_buffer.h"
#include "camera/result.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "rodez/optocamio.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/scsi_nodes.h"
#include "twain_test_support.h"
#include "winplat/resources.h"

namespace {

using namespace twaintest;

constexpr const char kTwoApplications[] =
    "You cannot acquire images in two applications simultaneously.\n\nPlease close the camera control panel in the "
    "first application before attempting to use it here.";

class TwainStates : public TwainTest {
 protected:
  // The camera's serial text read by the camera library: part of every start.
  int SerialReads() {
    int n = 0;
    for (const auto& e : sim_.CommandsTo())
      if (e.cdb[0] == 0x28 && e.cdb[2] == 0x97 && e.cdb[5] == 0x00) ++n;
    return n;
  }
  // A small image in state 6, as a camera window hands it over.
  void HandOver() {
    ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);
    ASSERT_EQ(twState(), 6);
  }
};

TEST_F(TwainStates, IdentityAndStatusAreAnsweredToAnyCallerInAnyState) {
  for (TW_IDENTITY* origin : {&app_, &other_, static_cast<TW_IDENTITY*>(nullptr)}) {
    TW_IDENTITY id{};
    ASSERT_EQ(CallFrom(origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "Veldmark KMV 2");
    EXPECT_STREQ(id.Manufacturer, "Veldmark");
    EXPECT_STREQ(id.ProductFamily, "Microscope Imaging Head");
    EXPECT_STREQ(id.Version.Info, "Software Version: V2.1");
    EXPECT_EQ(id.Version.MajorNum, 2);  // the first number of the text
    EXPECT_EQ(id.Version.MinorNum, 1);
    EXPECT_EQ(id.Version.Language, TWLG_USA);
    EXPECT_EQ(id.ProtocolMajor, 2);
    EXPECT_EQ(Val(id.SupportedGroups), DG_CONTROL | DG_IMAGE | DF_DS2);
    TW_STATUS status{};
    EXPECT_EQ(CallFrom(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  }
  EXPECT_EQ(twState(), 3);
}

TEST(TwainVersion, TheVersionNumbersAreTheFirstNumberOfTheText) {
  struct Case {
    const char* text;
    TW_UINT16 major, minor;
  };
  for (const Case& c : {Case{"Software Version: V2.1", 2, 1}, Case{"2.10 beta 3", 2, 10}, Case{"Release 3", 3, 0},
                        Case{"V4.", 4, 0}, Case{"Build 12", 12, 0}, Case{"No number", 0, 0}, Case{"", 0, 0}}) {
    SCOPED_TRACE(c.text);
    TW_VERSION version{};
    std::strncpy(version.Info, c.text, sizeof version.Info - 1);
    twParseVersion(&version);
    EXPECT_EQ(version.MajorNum, c.major);
    EXPECT_EQ(version.MinorNum, c.minor);
  }
  // A text that fills the record without its terminator is read no further.
  TW_VERSION full{};
  std::memset(full.Info, 'x', sizeof full.Info);
  full.Info[sizeof full.Info - 2] = '7';
  full.Info[sizeof full.Info - 1] = '.';
  twParseVersion(&full);
  EXPECT_EQ(full.MajorNum, 7);
  EXPECT_EQ(full.MinorNum, 0);
}

TEST_F(TwainStates, OutOfSequenceTripletsAreRefusedWithSeqError) {
  struct Case {
    int state;
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    TW_UINT16 code;
  };
  const Case cases[] = {
      {3, DG_CONTROL, DAT_CAPABILITY, MSG_GET, TWCC_SEQERROR},
      {3, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWCC_SEQERROR},
      {4, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWCC_SEQERROR},
      {4, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWCC_SEQERROR},
      {4, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, TWCC_SEQERROR},
      {4, DG_IMAGE, DAT_CIECOLOR, MSG_SET, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, 0x0077, MSG_GET, TWCC_BADPROTOCOL},
      {4, 0x0004, DAT_NULL, MSG_GET, TWCC_BADPROTOCOL},
      {6, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, TWCC_SEQERROR},
      {6, DG_CONTROL, DAT_CAPABILITY, MSG_RESET, TWCC_SEQERROR},
      {6, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, TWCC_SEQERROR},
      {6, DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, TWCC_SEQERROR},
      {7, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWCC_SEQERROR},
      {7, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWCC_SEQERROR},
      {7, DG_CONTROL, DAT_XFERGROUP, MSG_GET, TWCC_SEQERROR},
      {7, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, TWCC_SEQERROR},
  };
  OpenWithCamera();
  for (int state : {4, 6, 7}) {
    if (state == 6) HandOver();
    if (state == 7) {
      TW_SETUPMEMXFER setup{};
      ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
      std::vector<uint8_t> buffer(setup.Preferred);
      TW_IMAGEMEMXFER x{};
      x.Memory = {TWMF_APPOWNS | TWMF_POINTER, setup.Preferred, buffer.data()};
      ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_XFERDONE);  // the small image in one strip
      ASSERT_EQ(twState(), 7);
    }
    for (const Case& c : cases) {
      if (c.state != state) continue;
      SCOPED_TRACE(testing::Message() << "state " << c.state << " dat " << c.dat << " msg " << c.msg);
      std::vector<uint8_t> data(1100);
      EXPECT_EQ(Call(c.dg, c.dat, c.msg, data.data()), TWRC_FAILURE);
      EXPECT_EQ(Condition(), c.code);
      EXPECT_EQ(twState(), state);
    }
  }
  // State 3 again once closed.
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  for (const Case& c : cases) {
    if (c.state != 3) continue;
    std::vector<uint8_t> data(1100);
    EXPECT_EQ(Call(c.dg, c.dat, c.msg, data.data()), TWRC_FAILURE);
    EXPECT_EQ(Condition(), c.code);
  }
}

TEST_F(TwainStates, MissingRecordsAndWrongSizedEntriesAreBadValues) {
  // No origin (the manager's scan passes none) is answered only for the identity and the status.
  EXPECT_EQ(CallFrom(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &dsId_), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  TW_ENTRYPOINT e = FakeManager::Entries();
  e.Size = sizeof e - 8;
  EXPECT_EQ(Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &e), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  OpenWithCamera();
  EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADCAP);
  EXPECT_EQ(twState(), 4);
}

TEST_F(TwainStates, ASecondApplicationIsRefusedAndToldWhyAtItsStatus) {
  OpenWithCamera();
  EXPECT_EQ(Open(&other_), TWRC_FAILURE);
  EXPECT_EQ(twState(), 4);
  EXPECT_EQ(Val(twApplicationIdentity().Id), Val(app_.Id));
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Condition(&other_), TWCC_MAXCONNECTIONS);
  ASSERT_EQ(Texts(), std::vector<std::string>{kTwoApplications});
  EXPECT_EQ(env_.Ui().Calls()[0].caption, "Veldmark KMV 2");
  // The connected application's next call clears the refusal.
  EXPECT_EQ(GetCap(ICAP_XFERMECH).rc, TWRC_SUCCESS);
  EXPECT_EQ(Condition(), TWCC_SUCCESS);
  // Once the first application closed the source, the second one may open it.
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(Open(&other_), TWRC_SUCCESS);
  EXPECT_EQ(Val(twApplicationIdentity().Id), Val(other_.Id));
}

TEST_F(TwainStates, AFailedOpenShowsWhyAndKeepsNoApplication) {
  // No camera attached.
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
  EXPECT_EQ(twState(), 3);
  EXPECT_EQ(Texts().size(), 1u);
  // Another application (and this one) may try again: nothing is recorded.
  EXPECT_EQ(Val(twApplicationIdentity().Id), 0u);
  Cameras();
  EXPECT_EQ(Open(&other_), TWRC_SUCCESS);
  EXPECT_EQ(twState(), 4);
}

TEST_F(TwainStates, TheTranslatedTextsComeOnlyWhenTheSettingAsksForThem) {
  testsupport::ScopedEnv lang("LANG", "ja_JP.UTF-8"), all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
  const HINSTANCE resources = winplat::ResourceModule();
  const std::string folder = env_.SettingsFolder();
  std::filesystem::create_directories(folder);
  testsupport::WriteFile(env_.MasterIni(), "[ControlPanel]\nSettingsFilename=" + folder + "Set.ini\n");
  auto translated = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  // Without the key the data source keeps its own texts (the camera application would translate).
  testsupport::WriteFile(folder + "Set.ini", "[ControlPanel]\nColor=1\n");
  EXPECT_EQ(Open(), TWRC_FAILURE);  // no camera: its message is shown
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_FALSE(translated(Texts()[0])) << Texts()[0];
  EXPECT_EQ(source_.core.app.settings.LocalizationSystemFont, 0);
  env_.Ui().Clear();
  testsupport::WriteFile(folder + "Set.ini", "[ControlPanel]\nColor=1\nLocalizationSystemFont=1\n");
  EXPECT_EQ(Open(), TWRC_FAILURE);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_TRUE(translated(Texts()[0])) << Texts()[0];
  winplat::SetResourceModule(resources);
}

// Opened by a user whom the camera's node refuses (root opens any file: an unprivileged user opens
// the source): the open fails and its message names the node and what gives access.
TEST_F(TwainStates, OpenAsAUserTheCamerasNodeRefusesNamesTheNode) {
  testsupport::DeniedScsiNodes nodes;
  const std::optional<std::string> shown = testsupport::UnprivilegedChildOutput([&] {
    testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", nodes.UserFolder()), temp("TEMP", nodes.UserFolder());
    const TW_UINT16 rc = Open();
    return std::to_string(rc) + "|" + ::testing::PrintToString(Texts());
  });
  ASSERT_TRUE(shown.has_value());
  const std::string denied = winplat::FormatResString(IDS_ERR_DEVICE_DENIED, {nodes.CameraNode()});
  EXPECT_EQ(*shown, std::to_string(TWRC_FAILURE) + "|" + ::testing::PrintToString(std::vector<std::string>{denied}));
}

TEST_F(TwainStates, TheCameraStartsAtOpenOnceAndStopsAtClose) {
  OpenWithCamera();
  const int start = SerialReads();
  ASSERT_GT(start, 0);
  // A second open in state 4 starts nothing.
  EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &dsId_), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
  EXPECT_EQ(SerialReads(), start);
  EXPECT_NE(source_.core.app.camera.deviceFound, 0);
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(twState(), 3);
  EXPECT_EQ(source_.core.app.camera.deviceFound, 0);
  // Closed: another program may use the camera; the next open starts it again.
  sim_.ClearLog();
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  EXPECT_EQ(SerialReads(), start);
}

// The source works in the locale its host application set, and leaves it as it found it: it opens
// and closes the camera in a Turkish or a Japanese host as in any other.
TEST_F(TwainStates, TheHostsLocaleServesAndIsKept) {
  Cameras();
  testsupport::InUserLocales([&] {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_NE(source_.core.app.camera.deviceFound, 0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  });
}

// Without the user interface the enable returns at once: the capture runs once the call has
// returned, and its image is announced from there.
TEST_F(TwainStates, AHeadlessEnableReturnsBeforeTheCaptureStarts) {
  OpenWithCamera();
  source_.core.app.settings.Color = 1;
  sim_.ClearLog();
  const uint64_t slept = clock_.SleptMs();
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  // Nothing of the capture happened inside the call: the camera was asked nothing, no time passed.
  EXPECT_EQ(twState(), 5);
  EXPECT_TRUE(sim_.CommandsTo().empty());
  EXPECT_EQ(clock_.SleptMs(), slept);
  EXPECT_EQ(twPendingImage(), nullptr);
  EXPECT_TRUE(FakeManager::received.empty());
  EXPECT_EQ(source_.afterCalls, 1);
  // After the call: the capture, whose exposure waited on the clock, then the announcement.
  Flush();
  EXPECT_FALSE(sim_.CommandsTo().empty());
  EXPECT_GT(clock_.SleptMs(), slept);
  EXPECT_EQ(twState(), 6);
  ASSERT_NE(twPendingImage(), nullptr);
  EXPECT_EQ(twPendingImage()->biBitCount, 24);
  EXPECT_EQ(twPendingCount(), 1);
  ASSERT_EQ(FakeManager::received.size(), 1u);
  const Notification& n = FakeManager::received[0];
  EXPECT_EQ(n.msg, MSG_XFERREADY);
  EXPECT_EQ(n.dg, DG_CONTROL);
  EXPECT_EQ(n.dat, DAT_NULL);
  EXPECT_FALSE(n.data);
  EXPECT_EQ(Val(n.origin.Id), 42u);  // the Id the manager gave the source
  EXPECT_STREQ(n.origin.ProductName, "Veldmark KMV 2");
  EXPECT_EQ(Val(n.dest.Id), Val(app_.Id));
  // A second flush sends nothing more.
  Flush();
  EXPECT_EQ(FakeManager::received.size(), 1u);
  EXPECT_EQ(source_.afterCalls, 1);
}

// The application disables before the capture it asked for began: nothing is captured or announced.
TEST_F(TwainStates, AnAcquisitionNotBegunGoesWithTheDisable) {
  OpenWithCamera();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  sim_.ClearLog();
  Flush();
  EXPECT_TRUE(sim_.CommandsTo().empty());
  EXPECT_TRUE(Notified().empty());
  EXPECT_EQ(twState(), 4);
  EXPECT_EQ(twPendingImage(), nullptr);
}

TEST_F(TwainStates, WithoutADisplayTheUserInterfaceFailsCleanly) {
  testsupport::ScopedEnv x("DISPLAY", std::nullopt), wayland("WAYLAND_DISPLAY", std::nullopt);
  OpenWithCamera();
  EXPECT_EQ(Enable(true), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
  EXPECT_EQ(twState(), 4);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(source_.afterCalls, 0);
}

// A capture without image is not an answer of the enable, which has returned: the application is
// asked to close the source, and its status tells why; the user was shown the camera's failure.
TEST_F(TwainStates, ACaptureThatFailsAsksTheApplicationToCloseTheSource) {
  OpenWithCamera();
  sim_.Configure({});  // the camera went away
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  EXPECT_TRUE(Texts().empty());
  Flush();
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
  EXPECT_EQ(twState(), 4);
  EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_EQ(twPendingImage(), nullptr);
  // The application does as asked.
  EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(twState(), 3);
}

TEST_F(TwainStates, EndOfTransferCountsDownAndResetEndsThePendingTransfers) {
  OpenWithCamera();
  HandOver();
  TW_PENDINGXFERS p{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 1);
  EXPECT_EQ(twState(), 6);
  p.Count = 99;
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(twState(), 5);
  // The image was not transferred: it stays for the next enable, which announces it again once
  // the call has returned.
  ASSERT_NE(twPendingImage(), nullptr);
  FakeManager::received.clear();
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(twState(), 5);
  EXPECT_TRUE(Notified().empty());
  Flush();
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(twState(), 6);
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(twState(), 5);
  EXPECT_EQ(twPendingImage(), nullptr);
}

TEST_F(TwainStates, DisableAndCloseEndInStatesFourAndThreeFromEveryState) {
  OpenWithCamera();
  for (int from : {4, 5, 6, 7}) {
    SCOPED_TRACE(from);
    if (from >= 5) {
      ASSERT_EQ(Enable(false), TWRC_SUCCESS);
      Flush();  // the capture after the call: state 6
    }
    if (from == 5) {
      TW_PENDINGXFERS p{};
      ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
    }
    if (from == 7) {
      TW_HANDLE h = nullptr;
      ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
      FakeManager::Free(h);
    }
    ASSERT_EQ(twState(), from);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(twState(), 4);
    EXPECT_EQ(twPendingCount(), 0);
  }
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(twState(), 3);
  EXPECT_EQ(twPendingImage(), nullptr);
  EXPECT_EQ(Val(twApplicationIdentity().Id), 0u);
}

// The image buffers of full pictures are files in the temporary folder: none stays once the source
// is disabled (a capture transferred in memory is still held until then), nor once the module goes
// with its process (an image never transferred).
TEST_F(TwainStates, NoTemporaryImageFileOutlivesTheDisableOrTheModule) {
  OpenWithCamera();
  source_.core.app.settings.Resolution = RXT_MODE_FULL;  // 1600 x 1200 at 48 bits
  auto imageFiles = [] {
    std::vector<std::string> files;
    for (const std::string& name : testsupport::FolderEntries(RXT_TempMappingFolder()))
      if (name.rfind(RXT_TEMP_PREFIX, 0) == 0) files.push_back(name);
    return files;
  };
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  ASSERT_NE(twPendingImage(), nullptr);
  ASSERT_FALSE(RXT_TempMappingFolder().empty());
  std::vector<uint8_t> buffer(32767);
  TW_UINT16 rc;
  do {
    TW_IMAGEMEMXFER x{};
    x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 28800, buffer.data()};
    rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
  } while (rc == TWRC_SUCCESS);
  ASSERT_EQ(rc, TWRC_XFERDONE);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_FALSE(imageFiles().empty());
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(imageFiles(), std::vector<std::string>{});

  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  ASSERT_NE(twPendingImage(), nullptr);
  EXPECT_FALSE(imageFiles().empty());
  twUnloadSource();
  EXPECT_EQ(imageFiles(), std::vector<std::string>{});
}

TEST_F(TwainStates, ACloseRequestGoesThroughTheSourceManager) {
  OpenWithCamera();
  HandOver();
  Flush();
  FakeManager::received.clear();
  // The user closes the camera window: outside any call, the request is sent at once.
  twRequestClose();
  EXPECT_EQ(twState(), 4);
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
}

TEST_F(TwainStates, AnImageIsNotReplacedUnderARunningTransfer) {
  OpenWithCamera();
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 2000, 24)), 1);  // more rows than one strip holds
  const CameraImage* first = twPendingImage();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  TW_IMAGEMEMXFER x{};
  std::vector<uint8_t> buffer(setup.Preferred);
  x.Memory = {TWMF_APPOWNS | TWMF_POINTER, setup.Preferred, buffer.data()};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  ASSERT_EQ(twState(), 7);
  apptest::ImagePtr second(apptest::NewImage(8, 4, 24));
  EXPECT_EQ(TransferToApplication(second.get()), 0);  // refused: the caller keeps it
  EXPECT_EQ(twPendingImage(), first);
  // The transfer goes on to its end on the first image.
  TW_UINT16 rc;
  while ((rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x)) == TWRC_SUCCESS) {
  }
  EXPECT_EQ(rc, TWRC_XFERDONE);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  // Afterwards the new image is taken: the earlier one is kept until the next hand-over.
  EXPECT_EQ(TransferToApplication(second.release()), 1);
  twFreePreviousTransferImage(nullptr);
  EXPECT_EQ(twState(), 6);
}

TEST_F(TwainStates, AHandOverFreesThePreviousImageUnlessAWindowStillShowsIt) {
  OpenWithCamera();
  apptest::ImagePtr shown(apptest::NewImage(8, 4, 24));  // a window's own image, handed over once
  ASSERT_EQ(TransferToApplication(shown.get()), 1);
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);  // `shown` is the previous one now
  // The window's hand-over keeps its image (the sanitizer would report a block freed twice).
  twFreePreviousTransferImage(shown.get());
  ASSERT_EQ(TransferToApplication(apptest::NewImage(6, 4, 24)), 1);
  EXPECT_EQ(shown->biWidth, 8);
  // Any other hand-over frees the previous image (the sanitizer would report it lost).
  twFreePreviousTransferImage(nullptr);
  ASSERT_EQ(TransferToApplication(apptest::NewImage(4, 4, 24)), 1);
  EXPECT_EQ(twPendingImage()->biWidth, 4);

  // A hand-over marked in progress (the gallery's) stays so until the application ends it.
  twSetTransferInProgress(true);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
  EXPECT_TRUE(twTransferInProgress());
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_FALSE(twTransferInProgress());
  EXPECT_EQ(twState(), 5);
}

TEST_F(TwainStates, WithoutTheManagersEntryAnAnnouncementShowsItsError) {
  Cameras();
  dsId_ = twOwnIdentity();
  dsId_.Id = 42;
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &dsId_), TWRC_SUCCESS);
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);
  EXPECT_EQ(twState(), 6);
  EXPECT_EQ(Texts(), std::vector<std::string>{"HandleError twERR_DSMENTRY"});
}

TEST_F(TwainStates, EventsOfTheConnectedApplicationAreNotTheSources) {
  OpenWithCamera();
  TW_EVENT event{nullptr, MSG_XFERREADY};
  EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
  TW_UINT32 group = 0;
  EXPECT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
}

}  // namespace

// The camera unplugged, or switched off, under an application that acquires without the user
// interface: every step fails with the connection message and the operation error and leaves a
// state the application can leave; disabling and closing succeed while the camera is gone; once
// it is back, the same application opens the source again and acquires. An image captured before
// the camera went is still handed over whole, natively or in memory.
TEST_F(TwainStates, TheCameraGoneAndBackUnderTheApplication) {
  OpenWithCamera();
  kmvsim::SimCamera& camera = sim_.At(0, 2);
  const std::string connection = ErrorMessageText(scERR_TIMEOUT_SEL);
  for (const bool powerOff : {false, true}) {
    SCOPED_TRACE(powerOff ? "switched off" : "unplugged");
    // Captured, then the camera goes: the image held still travels.
    FakeManager::received.clear();
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    Flush();
    ASSERT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
    FakeManager::received.clear();
    camera.SetUnplugged(true);
    if (!powerOff) {
      TW_HANDLE h = nullptr;
      ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(std::memcmp(h, "II*\0", 4), 0);
      FakeManager::Free(h);
    } else {
      std::vector<uint8_t> buffer(32767);
      TW_UINT32 rows = 0;
      TW_UINT16 rc;
      do {
        TW_IMAGEMEMXFER x{};
        x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 400 * 6 * 10, buffer.data()};
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        rows += x.Rows;
      } while (rc == TWRC_SUCCESS);
      EXPECT_EQ(rc, TWRC_XFERDONE);
      EXPECT_EQ(rows, 300u);
    }
    TW_PENDINGXFERS p{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());

    // Gone: no image is announced; the application is asked to close the source.
    EXPECT_EQ(Enable(false), TWRC_SUCCESS);
    Flush();
    EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
    EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
    EXPECT_EQ(twState(), 4);
    EXPECT_EQ(Texts(), std::vector<std::string>{connection});
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(twState(), 3);
    EXPECT_EQ(source_.core.app.camera.deviceFound, 0);
    // Opening while it is gone fails and keeps nothing.
    env_.Ui().Clear();
    EXPECT_EQ(Open(), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
    EXPECT_EQ(twState(), 3);
    EXPECT_EQ(Texts().size(), 1u);

    // Back: the same application opens and acquires again.
    camera.SetUnplugged(false);
    if (powerOff) camera.PowerCycle();
    env_.Ui().Clear();
    ASSERT_EQ(Open(), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
    QuickCaptures();
    FakeManager::received.clear();
    ASSERT_EQ(Enable(false), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
    Flush();
    EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_XFERREADY});
    ASSERT_NE(twPendingImage(), nullptr);
    EXPECT_EQ(RXT_DibWidth(twPendingImage()), 400u);
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  }
}

// Switched off and on while the source stays open: the camera's first answer is its power-on
// reset, shown; the next acquisition of the same connection succeeds.
TEST_F(TwainStates, TheCameraSwitchedOffAndOnWhileOpen) {
  OpenWithCamera();
  sim_.At(0, 2).PowerCycle();
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  EXPECT_EQ(Notified(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
  EXPECT_EQ(Condition(), TWCC_OPERATIONERROR);
  EXPECT_EQ(twState(), 4);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NE(Texts()[0].find("POWERON_OR_BUSDEVICERESET"), std::string::npos) << Texts()[0];
  env_.Ui().Clear();
  EXPECT_EQ(Enable(false), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
  Flush();
  EXPECT_EQ(twState(), 6);
  EXPECT_NE(twPendingImage(), nullptr);
}
