// romload_2K's application object: the error box and the question box through the scripted
// message box, the start (camera check, main dialog) and the single instance.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "camera/connection.h"
#include "camera/result.h"
#include "camera/transport.h"
#include "romload_test_support.h"
#include "testsupport/child.h"
#include "testsupport/scsi_nodes.h"
#include "testsupport/temp_dir.h"
#include "winplat/device_access.h"
#include "winplat/resources.h"

namespace {

using romloadtest::Camera;
using romloadtest::Text;

constexpr UINT kWarning = MB_TASKMODAL | MB_ICONWARNING;

class RomloadApp : public romloadtest::RomloadTest {
 protected:
  // Sense data as a CHECK CONDITION leaves them.
  static void Sense(uint8_t key, uint8_t asc) {
    uint8_t sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
    RXTS_SetSenseData(sense);
  }
  std::string Shown(int code, int* result = nullptr) {
    ui_.Clear();
    const int r = theApp.ShowError(code);
    if (result) *result = r;
    return ui_.Calls().empty() ? "<none>" : ui_.Calls().back().text;
  }
  testsupport::TempDir runtime_;
  testsupport::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(RomloadApp, CodesAlreadyShownOrWithoutFailureShowNothing) {
  for (int code : {0, 1, 10009 | 0x8000, 1129 | 0x8000}) {
    int result = -1;
    EXPECT_EQ(Shown(code, &result), "<none>") << code;
    EXPECT_EQ(result, code);
  }
}

TEST_F(RomloadApp, ErrorBoxShowsTheTextAndMarksTheCodeShown) {
  int result = 0;
  EXPECT_EQ(Shown(1129, &result), Text(1129));
  EXPECT_EQ(result, 1129 | 0x8000);
  EXPECT_EQ(ui_.Calls().back().caption, "KMV 2 Firmware Downloader V1.0");
  EXPECT_EQ(ui_.Calls().back().type, kWarning);
  EXPECT_EQ(theApp.ShowError(result), result);  // shown once only
  EXPECT_EQ(Shown(10009), Text(10046));
  EXPECT_NE(Text(10046).find("no Veldmark KMV 2."), std::string::npos);
  EXPECT_EQ(Shown(10137), "Missing resource string: 10137");
  EXPECT_EQ(Shown(10176), "Hardware error: Unable to download microcode data.");
}

TEST_F(RomloadApp, CheckConditionIsNamedFromTheSenseData) {
  const struct {
    uint8_t key, asc;
    std::string text;
  } cases[] = {
      {6, 0x2A, "Camera returned a hardware error UNIT_ATTN.\n\nPlease contact Veldmark customer support."},
      {6, 0x29,
       "The software has detected an error - POWERON_OR_BUSDEVICERESET.\nClose the software. Turn the camera "
       "off, then on. Try using the software again.\nIf error persists, call Veldmark Technical Support."},
      {0xB, 0x00, "Camera returned a hardware error ABORTED_CMD.\n\nPlease contact Veldmark customer support."},
      {4, 0x84, "Missing resource string: 10024"},  // a flash write error has no name here
      {0xB, 0x43, "Camera returned a hardware error MESSAGE_ERROR.\n\nPlease contact Veldmark customer support."},
  };
  for (const auto& c : cases) {
    Sense(c.key, c.asc);
    EXPECT_EQ(Shown(10024), c.text);
  }
}

TEST_F(RomloadApp, DeviceStatusShowsTheComponentsTextWithItsHint) {
  const std::string expected =
      "Communication error: Timeout during selection phase.\nPlease make sure that the device is properly connected "
      "and terminated.";
  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.53")});
  ASSERT_EQ(OpenAndList(), 0);
  EXPECT_EQ(Shown(10038), expected);
  // With the camera closed the texts are still the component's.
  RXT_Deinit(nullptr, &theApp.Camera());
  EXPECT_EQ(Shown(10038), expected);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(RomloadApp, QuestionBoxAsksWithTheProgramTitle) {
  ui_.QueueAnswer(IDYES);
  EXPECT_EQ(theApp.Ask(1111, MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(theApp.Ask(1141, MB_YESNO | MB_DEFBUTTON2), IDNO);  // the default button
  EXPECT_EQ(theApp.Ask(5, MB_YESNO), IDYES);                    // the first button is the default
  ASSERT_EQ(ui_.Calls().size(), 3u);
  EXPECT_EQ(ui_.Calls()[0].text, Text(1111));
  EXPECT_EQ(ui_.Calls()[0].type, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
  EXPECT_EQ(ui_.Calls()[2].text, "Unknown query: 5");
  EXPECT_EQ(ui_.Calls()[2].caption, "KMV 2 Firmware Downloader V1.0");
}

// A wait of n seconds ends once the calendar clock is past its end: from the middle of a second,
// ten and a half seconds; the message queue is emptied all along.
TEST_F(RomloadApp, WaitSecondsKeepsTheWindowsResponsive) {
  int pumps = 0;
  RomloadUiHooks hooks;
  hooks.pumpMessages = [&] { ++pumps; };
  theApp.SetUiHooks(hooks);
  clock_.Advance(500);
  const uint64_t start = clock_.NowMs();
  theApp.WaitSeconds(10);
  EXPECT_EQ(clock_.NowMs() - start, 10500u);
  EXPECT_GT(pumps, 100);
}

TEST_F(RomloadApp, StartWithoutACameraOfTheFamilyShowsOneBoxAndEnds) {
  int dialogs = 0;
  RomloadUiHooks hooks;
  hooks.runMainDialog = [&] { ++dialogs; };
  for (const char* model : {"", "EKMV"}) {
    SCOPED_TRACE(model);
    if (*model)
      sim_.Configure({Camera(model, 2, "10400001", "V02.60")});
    else
      sim_.Configure({});
    ui_.Clear();
    theApp.SetUiHooks(hooks);
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Text(10046));
    EXPECT_EQ(RXTIO_Transport(), nullptr);  // nothing stays open
    theApp.ExitInstance();
  }
  EXPECT_EQ(dialogs, 0);
}

// No camera found while a node it may be refuses the user: the error box names the nodes and what
// gives access in place of "no camera" (both no-device statuses); other statuses keep their texts.
TEST_F(RomloadApp, NoCameraNamesTheNodesThatRefusedTheUser) {
  winplat::SetDeniedDeviceNodes({"/dev/sg2", "/dev/sg6"});
  const std::string denied = Shown(10009);
  EXPECT_EQ(denied, winplat::FormatResString(IDS_DEVICE_DENIED, {"/dev/sg2, /dev/sg6"}));
  EXPECT_EQ(denied.rfind("A camera device was found (/dev/sg2, /dev/sg6), but you have no permission to use it.", 0),
            0u);
  EXPECT_NE(denied.find("adduser <user> scanner"), std::string::npos);
  EXPECT_EQ(Shown(10008), denied);
  EXPECT_EQ(Shown(1129), Text(1129));
  winplat::SetDeniedDeviceNodes({});
  EXPECT_EQ(Shown(10009), Text(10046));
}

// The start as a user that the camera's node refuses (root opens any file): one box that names the
// node, and the program ends.
TEST_F(RomloadApp, StartAsAUserTheCamerasNodeRefuses) {
  sim_.Configure({});
  testsupport::DeniedScsiNodes nodes;
  const std::optional<std::string> shown = testsupport::UnprivilegedChildOutput([&] {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", nodes.UserFolder());
    int dialogs = 0;
    RomloadUiHooks hooks;
    hooks.runMainDialog = [&] { ++dialogs; };
    theApp.SetUiHooks(hooks);
    ui_.Clear();
    const BOOL started = theApp.InitInstance();
    theApp.ExitInstance();
    return std::to_string(started) + std::to_string(dialogs) + "|" + ::testing::PrintToString(Boxes());
  });
  ASSERT_TRUE(shown.has_value());
  const std::string denied = winplat::FormatResString(IDS_DEVICE_DENIED, {nodes.CameraNode()});
  EXPECT_EQ(*shown, "00|" + ::testing::PrintToString(std::vector<std::string>{denied}));
}

TEST_F(RomloadApp, StartWithACameraRunsTheMainDialogAndASecondStartBringsItToTheFront) {
  sim_.Configure({Camera("KMV 3K BOOT CODE", 2, "10800001", "V00.40")});
  std::atomic<int> activations = 0;
  bool secondStartEnded = false;
  RomloadUiHooks hooks;
  hooks.bringToFront = [&] { ++activations; };
  hooks.runMainDialog = [&] {
    EXPECT_EQ(theApp.Camera().modelType, 9);
    // A second start meanwhile (another application object of the same program).
    CAppFw second(kRomload2K);
    secondStartEnded = second.ActivateOtherInstance();
  };
  theApp.SetUiHooks(hooks);
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_TRUE(secondStartEnded);
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(Boxes().empty());
  theApp.ExitInstance();
  // Once the first has ended, the next start is the one.
  CAppFw next(kRomload2K);
  EXPECT_FALSE(next.ActivateOtherInstance());
  next.ExitInstance();
}

}  // namespace
