// KMVShutterTool over the simulated cameras, its two questions answered by the scripted message box.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/rxt.h"
#include "resource.h"
#include "shutter_tool.h"
#include "testsupport/child.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/scsi_nodes.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

using testsupport::SimCamera;

namespace {

const std::string kCannotInit = "Could not initialize camera.\nPlease check camera connections and try again.";
const std::string kConfirm =
    "Press OK to open shutter.\nAfter shutter opens, turn camera power off before cleaning.\nIf you have a SCSI Hard "
    "Drive, shut down computer before turning camera power off.";

const std::vector<std::vector<uint8_t>> kShutterCdbs = {
    {0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xE8, 0, 3, 11, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xE8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

class ShutterToolTest : public ::testing::Test {
 protected:
  void SetUp() override { winplat::SetAppTitle("KMVShutterTool"); }

  // The shutter commands the camera at 0/2 received.
  std::vector<std::vector<uint8_t>> ShutterCommands() const {
    std::vector<std::vector<uint8_t>> out;
    for (const kmvsim::LogEntry& e : sim_.CommandsTo(0, 2))
      if (e.cdb[0] == 0xE8) out.push_back(e.cdb);
    return out;
  }
  void ExpectBox(size_t i, const std::string& text, UINT type) {
    ASSERT_GT(ui_.Calls().size(), i);
    EXPECT_EQ(ui_.Calls()[i].text, text);
    EXPECT_EQ(ui_.Calls()[i].caption, "KMVShutterTool");
    EXPECT_EQ(ui_.Calls()[i].type, type);
  }
  // After the run the camera is closed: no device layer is left.
  void ExpectClosed() { EXPECT_EQ(RXTIO_Transport(), nullptr); }

  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_;
  testsupport::ScriptedModalUi ui_;
};

}  // namespace

TEST_F(ShutterToolTest, TextsOfTheStringTable) {
  EXPECT_EQ(winplat::LoadResString(IDS_CANNOT_INIT_CAMERA), kCannotInit);
  EXPECT_EQ(winplat::LoadResString(IDS_CONFIRM_OPEN_SHUTTER), kConfirm);
  for (UINT id : {IDS_RESERVED_2, IDS_RESERVED_3, IDS_RESERVED_4}) EXPECT_EQ(winplat::LoadResString(id), "Reserved");
}

TEST_F(ShutterToolTest, OkOpensTheShutterWithThreeCommands) {
  for (const char* model : {"EKMV", "KMV 2K", "KMV 3K"}) {
    SCOPED_TRACE(model);
    sim_.Configure({SimCamera(model, 0, 2, "", /*powerOnAttention=*/true)});
    ui_.Clear();
    ui_.QueueAnswer(IDOK);
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(ui_.Calls().size(), 1u);
    ExpectBox(0, kConfirm, MB_OKCANCEL);
    EXPECT_EQ(ShutterCommands(), kShutterCdbs);
    EXPECT_EQ(sim_.At().State().Value("shutter"), "1,0");
    ExpectClosed();
  }
}

// Each command goes out even when the one before it failed; a failure is not retried.
TEST_F(ShutterToolTest, AllThreeCommandsEvenWhenEachFails) {
  sim_.Configure({SimCamera("KMV 3K")});
  sim_.At().InjectSenseFor({0xE8}, 3, 4, 0x83, 0x08);  // shutter hardware
  ui_.QueueAnswer(IDOK);
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(ShutterCommands(), kShutterCdbs);
  EXPECT_EQ(ui_.Calls().size(), 1u);
  EXPECT_FALSE(sim_.At().State().Value("shutter"));
  ExpectClosed();
  // A camera that does not know the command rejects each twice (the executor sends a rejected
  // opcode once more).
  sim_.Configure({SimCamera("KMV 3K")});
  sim_.At().InjectSenseFor({0xE8}, 6, 5, 0x20);
  ui_.QueueAnswer(IDOK);
  theApp.InitInstance();
  EXPECT_EQ(ShutterCommands(), std::vector<std::vector<uint8_t>>({kShutterCdbs[0], kShutterCdbs[0], kShutterCdbs[1],
                                                                  kShutterCdbs[1], kShutterCdbs[2], kShutterCdbs[2]}));
}

TEST_F(ShutterToolTest, CancelSendsNothing) {
  sim_.Configure({SimCamera("KMV 2K")});
  ui_.QueueAnswer(IDCANCEL);
  EXPECT_FALSE(theApp.InitInstance());
  ASSERT_EQ(ui_.Calls().size(), 1u);
  ExpectBox(0, kConfirm, MB_OKCANCEL);
  EXPECT_TRUE(ShutterCommands().empty());
  ExpectClosed();
}

TEST_F(ShutterToolTest, NoCamera) {
  sim_.Configure({});
  EXPECT_FALSE(theApp.InitInstance());
  ASSERT_EQ(ui_.Calls().size(), 1u);
  ExpectBox(0, kCannotInit, MB_OK);
  ExpectClosed();
}

// No camera found while the camera's node refuses the user (root opens any file: an unprivileged
// user starts the tool): the box names the node and what gives access in place of string 1.
TEST_F(ShutterToolTest, NodeThatRefusesTheUserIsNamed) {
  sim_.Configure({});
  testsupport::DeniedScsiNodes nodes;
  const std::optional<std::string> shown = testsupport::UnprivilegedChildOutput([&] {
    const BOOL result = theApp.InitInstance();
    std::string text = std::to_string(result);
    for (const auto& call : ui_.Calls()) text += "|" + std::to_string(call.type) + "|" + call.text;
    return text;
  });
  ASSERT_TRUE(shown.has_value());
  const std::string denied = winplat::FormatResString(IDS_DEVICE_DENIED, {nodes.CameraNode()});
  EXPECT_EQ(*shown, "0|" + std::to_string(MB_OK) + "|" + denied);
  EXPECT_EQ(denied.rfind("A camera device was found (" + nodes.CameraNode() + "), but you have no permission", 0), 0u);
}

// Boot-code cameras are opened, but have no shutter to open: after the question, the camera is
// closed and the failure shown. The earliest models are not camera products the tool opens.
TEST_F(ShutterToolTest, OtherModelsSendNothing) {
  for (const char* model : {"EKMVBOOT CODE", "KMV 2K BOOT CODE", "KMV 3K BOOT CODE"}) {
    SCOPED_TRACE(model);
    sim_.Configure({SimCamera(model)});
    ui_.Clear();
    ui_.QueueAnswer(IDOK);
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(ui_.Calls().size(), 2u);
    ExpectBox(0, kConfirm, MB_OKCANCEL);
    ExpectBox(1, kCannotInit, MB_OK);
    EXPECT_TRUE(ShutterCommands().empty());
    ExpectClosed();
  }
  for (const char* model : {"RXT", "KMV", "VKC-3000"}) {
    SCOPED_TRACE(model);
    sim_.Configure({SimCamera(model)});
    ui_.Clear();
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(ui_.Calls().size(), 1u);
    ExpectBox(0, kCannotInit, MB_OK);
    EXPECT_TRUE(ShutterCommands().empty());
  }
}

TEST_F(ShutterToolTest, ShutterCommandNeedsAnOpenCamera) {
  CameraHandle h{};
  EXPECT_EQ(RXTS_ShutterCommand(&h, 0, 0), RXTERR_NOTOPEN);
  h.state = RXT_STATE_NOCAMERA;
  EXPECT_EQ(RXTS_ShutterCommand(&h, 0, 0), RXTERR_NOTOPEN);
}

// A camera still busy with an earlier job is waited for; one that stays busy is given up after
// about ten seconds with the open's message, nothing sent and the camera closed: no hang.
TEST_F(ShutterToolTest, BusyCameraIsWaitedForAndOneThatStaysBusyIsGivenUp) {
  const struct {
    int busyAnswers;  // from the first command on; -1: until switched off
    bool opens;
  } cases[] = {{3, true}, {5, true}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busyAnswers);
    sim_.Configure({SimCamera("KMV 3K")});
    ui_.Clear();
    ui_.QueueAnswer(IDOK);
    sim_.At().InjectBusyAt(1, c.busyAnswers);
    const uint64_t start = clock_.NowMs();
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_LT(clock_.NowMs() - start, 15'000u);
    ASSERT_EQ(ui_.Calls().size(), 1u);
    if (c.opens) {
      ExpectBox(0, kConfirm, MB_OKCANCEL);
      EXPECT_EQ(ShutterCommands(), kShutterCdbs);
      EXPECT_EQ(sim_.At().State().Value("shutter"), "1,0");
    } else {
      ExpectBox(0, kCannotInit, MB_OK);
      EXPECT_TRUE(ShutterCommands().empty());
    }
    ExpectClosed();
  }
}
