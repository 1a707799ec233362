// Opening and closing the camera over the whole road: CoCreateInstance of the device I/O
// component, its ASPI layer, the wnaspi32 replacement and the simulated cameras.
#include <cstdlib>
#include <cstring>

#include "camera_test_util.h"
#include "kmvsim/replay.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"

using namespace camtest;

namespace {

class ConnectionTest : public CameraTest {};

std::string GoldenFile(const std::string& name) {
  return testsupport::SourceDir() + "/tests/camera/golden/" + name;
}

std::string Golden(const std::string& name) {
  return testsupport::ReadFile(GoldenFile(name));
}

// The command lines of a wire trace, its notes left out.
std::string TracedCommands(const std::string& trace) {
  std::string commands;
  size_t start = 0;
  for (size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1)
    if (trace[start] != '#') commands += trace.substr(start, end + 1 - start);
  return commands;
}

// The golden wire trace of the KMV 2K's open with one edit (the first `from` made `to`).
std::string EditedKmv2kTrace(const std::string& from, const std::string& to) {
  std::string trace = Golden("init_kmv2k.trace");
  const size_t at = trace.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "not in the trace: " << from;
  return at == std::string::npos ? trace : trace.replace(at, from.size(), to);
}

// What a test program does in a death test's child: opens the camera, closes it and ends with 0
// when the open succeeded, else 1.
[[noreturn]] void OpenCloseAndExit() {
  kmvsim::Bus::Instance().Reset();  // configured afresh from the environment
  CameraHandle h{};
  const int result = RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0);
  RXT_Deinit(nullptr, &h);
  std::exit(result == 0 ? 0 : 1);
}

}  // namespace

// What RXT_Init sends to a camera just switched on, per newer model (INQUIRY of the device scans
// left out). The power-on unit attention meets the serial read of the attach, which asks again.
TEST_F(ConnectionTest, InitTraceOfEachNewerModel) {
  struct Case {
    const char* model;
    const char* golden;
    int type;
    float firmware;
  } cases[] = {{"EKMV", "init_ekmv.txt", 4, 1.4f}, {"KMV 2K", "init_kmv2k.txt", 6, 2.1f}, {"KMV 3K", "init_kmv3k.txt", 8, 3.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    sim_.Configure({SimCamera(c.model, 0, 2, "", /*powerOnAttention=*/true)});
    CameraHandle h{};
    ASSERT_EQ(RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(h.modelType, c.type);
    EXPECT_EQ(h.state, RXT_STATE_OPEN);
    EXPECT_EQ(h.deviceFound, 1);
    EXPECT_FLOAT_EQ(h.firmwareVersion, c.firmware);
    EXPECT_STREQ(h.serial, "");
    ASSERT_NE(h.calibration, nullptr);
    const std::string trace = sim_.Trace();
    RXT_Deinit(nullptr, &h);
    EXPECT_EQ(trace, Golden(c.golden)) << trace;
  }
}

// The wire trace of the ASPI replacement ($KMV_BUS_TRACE) of the same opens: line for line the
// simulated bus's own log, device scans included, and without them the golden sequences.
TEST_F(ConnectionTest, WireTraceOfTheInitMatchesTheCamerasLog) {
  struct Case {
    const char* model;
    const char* golden;
  } cases[] = {{"EKMV", "init_ekmv.txt"}, {"KMV 2K", "init_kmv2k.txt"}, {"KMV 3K", "init_kmv3k.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    testsupport::TempDir dir;
    testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("trace.txt"));
    sim_.Configure({SimCamera(c.model, 0, 2, "", /*powerOnAttention=*/true)});
    CameraHandle h{};
    ASSERT_EQ(RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0), 0);
    RXT_Deinit(nullptr, &h);
    std::string busLog;
    for (const kmvsim::LogEntry& e : kmvsim::Bus::Instance().Log()) busLog += kmvsim::FormatLogEntry(e) + "\n";
    const std::string traced = testsupport::ReadFile(dir.File("trace.txt"));
    EXPECT_EQ(traced, busLog);
    std::string withoutScans;
    size_t start = 0;
    for (size_t end; (end = traced.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = traced.substr(start, end + 1 - start);
      if (line.rfind("a0t2 ", 0) == 0 && line.find(" cdb=12 ") == std::string::npos) withoutScans += line;
    }
    EXPECT_EQ(withoutScans, Golden(c.golden)) << traced;
  }
}

// The same opens played back from their wire traces, recorded from the simulated cameras: the
// program opens each as it opened the camera, sends every traced command, and traces the replay
// as the trace it replays.
TEST_F(ConnectionTest, ReplayOfTheInitTraces) {
  struct Case {
    const char* trace;
    int type;
    float firmware;
  } cases[] = {{"init_ekmv.trace", 4, 1.4f}, {"init_kmv2k.trace", 6, 2.1f}, {"init_kmv3k.trace", 8, 3.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    testsupport::TempDir dir;
    testsupport::ScopedEnv trace("KMV_BUS_TRACE", dir.File("trace.txt"));
    sim_.Replay(GoldenFile(c.trace));
    CameraHandle h{};
    ASSERT_EQ(RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(h.modelType, c.type);
    EXPECT_EQ(h.state, RXT_STATE_OPEN);
    EXPECT_FLOAT_EQ(h.firmwareVersion, c.firmware);
    ASSERT_NE(h.calibration, nullptr);
    RXT_Deinit(nullptr, &h);
    EXPECT_EQ(sim_.ReplayOutcome(), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("trace.txt")), TracedCommands(Golden(c.trace)));
  }
}

// A program that sends other commands than the trace holds fails the replay at the first, which
// is named with its place in the trace, what the trace expected and what was sent; the open ends
// (nothing answers any more) rather than waits.
TEST_F(ConnectionTest, ReplayNamesTheCommandThatDiffers) {
  const std::string firmwareRead = "cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in=56 30 32 2e 31 30 ";
  const std::string calibrationRead = "a0t2 cdb=28 00 87 00 00 04 00 00 90 00 dir=in out= ";
  struct Case {
    const char* what;
    std::string from, to;  // the edit of the recorded trace
    const char* failure;
  } cases[] = {
      {"firmware read of another length", firmwareRead,
       "cdb=28 00 89 00 00 00 00 00 07 00 dir=in out= in=56 30 32 2e 31 30 00 ",
       "command 21 (line 25) differs from the trace in its command block\n"
       "  expected: a0t2 cdb=28 00 89 00 00 00 00 00 07 00 dir=in out= (7 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= (6 bytes in)"},
      {"firmware read into a shorter buffer", firmwareRead,
       "cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in=56 30 32 2e 31 ",
       "command 21 (line 25) differs from the trace in its data-in length\n"
       "  expected: a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= (5 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= (6 bytes in)"},
      {"another black level sent back", "dir=out out=00 00 00 40 ", "dir=out out=00 00 00 41 ",
       "command 23 (line 27) differs from the trace in its data out\n"
       "  expected: a0t2 cdb=2a 00 87 00 00 06 00 00 04 00 dir=out out=00 00 00 41\n"
       "  sent:     a0t2 cdb=2a 00 87 00 00 06 00 00 04 00 dir=out out=00 00 00 40"},
      {"the calibration read cut off", calibrationRead, "# ",
       "command 27 is past the end of the trace (26 commands)\n"
       "  sent:     a0t2 cdb=28 00 87 00 00 04 00 00 90 00 dir=in out= (144 bytes in)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("user.trace"), EditedKmv2kTrace(c.from, c.to));
    sim_.Replay(dir.File("user.trace"));
    CameraHandle h{};
    EXPECT_NE(RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0), 0);
    RXT_Deinit(nullptr, &h);
    EXPECT_EQ(sim_.ReplayOutcome(), "replay of " + dir.File("user.trace") + ": " + c.failure);
  }

  // A trace with more than the program sends: the open succeeds, the replay does not.
  testsupport::TempDir dir;
  testsupport::WriteFile(
      dir.File("user.trace"),
      Golden("init_kmv2k.trace") + "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=ok\n");
  sim_.Replay(dir.File("user.trace"));
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(sim_.ReplayOutcome(), "replay of " + dir.File("user.trace") +
                                      ": the program sent 27 of the trace's 28 commands\n"
                                      "  next:     a0t2 cdb=00 00 00 00 00 00 dir=none out= (command 28, line 32)");
}

// A program replaying the trace that $KMV_BUS_REPLAY names (here the test program, in a child):
// played as recorded, it ends as it would; a command that differs, one past the trace's end, an
// end before the trace's and a trace that cannot be read end it with status 3, saying why.
TEST_F(ConnectionTest, ReplayNamedByTheEnvironmentEndsTheProgramThatDiffers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("recorded.trace"), Golden("init_kmv2k.trace"));
  testsupport::WriteFile(dir.File("other.trace"),
                         EditedKmv2kTrace("dir=out out=00 00 00 40 ", "dir=out out=00 00 00 41 "));
  testsupport::WriteFile(
      dir.File("longer.trace"),
      Golden("init_kmv2k.trace") + "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=ok\n");
  testsupport::WriteFile(dir.File("shorter.trace"), EditedKmv2kTrace("a0t2 cdb=28 00 87 00 00 04 00 00 90 00 ", "# "));
  testsupport::WriteFile(dir.File("broken.trace"), "a0t2 cdb=00\n");
  struct Case {
    const char* trace;
    int status;
    std::string stderrPattern;
  } cases[] = {
      {"recorded.trace", 0, "^$"},
      {"other.trace", kmvsim::kReplayFailedExitCode,
       "kmvsim: replay of .*other.trace: command 23 \\(line 27\\) differs from the trace in its data out\n"
       "  expected: a0t2 cdb=2a 00 87 00 00 06 00 00 04 00 dir=out out=00 00 00 41\n"
       "  sent:     a0t2 cdb=2a 00 87 00 00 06 00 00 04 00 dir=out out=00 00 00 40\n$"},
      {"shorter.trace", kmvsim::kReplayFailedExitCode, "command 27 is past the end of the trace \\(26 commands\\)"},
      {"longer.trace", kmvsim::kReplayFailedExitCode, "the program sent 27 of the trace's 28 commands"},
      {"broken.trace", kmvsim::kReplayFailedExitCode, "kmvsim: .*broken.trace: line 1: no field dir"},
      {"missing.trace", kmvsim::kReplayFailedExitCode, "kmvsim: cannot read the wire trace .*missing.trace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    testsupport::ScopedEnv replay("KMV_BUS_REPLAY", dir.File(c.trace));
    EXPECT_EXIT(OpenCloseAndExit(), ::testing::ExitedWithCode(c.status), c.stderrPattern);
  }
}

TEST_F(ConnectionTest, SerialFilterNamingTheSecondCamera) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  char filter[30] = "20054321";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_STREQ(handle_.serial, "20054321");
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV2K);
  EXPECT_EQ(RXT_SelectedDeviceRecord().id, static_cast<int16_t>(0x8104));
  EXPECT_STREQ(filter, "20054321");
  // The first camera was only asked for its serial text; the open went on with the second.
  for (const kmvsim::LogEntry& e : sim_.CommandsTo(0, 2))
    EXPECT_EQ(std::vector<uint8_t>(e.cdb.begin(), e.cdb.begin() + 3), std::vector<uint8_t>({0x28, 0, 0x97}));
  ASSERT_TRUE(Last(sim_.CommandsTo(1, 4), {0x28, 0, 0x87, 0, 0, 4}));
  char text[8];
  ASSERT_EQ(RXT_GetFirmwareVersion(&handle_, text), 0);
  EXPECT_STREQ(text, "V02.10");
}

TEST_F(ConnectionTest, SerialFilterInsideALongerText) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  char filter[30] = "camera 20054321 (left)";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_STREQ(handle_.serial, "20054321");
}

TEST_F(ConnectionTest, SerialFilterNamingNoCameraTakesTheFirst) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  char filter[30] = "99999999";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV3K);
  EXPECT_STREQ(handle_.serial, "30012345");
  EXPECT_STREQ(filter, "99999999");
}

TEST_F(ConnectionTest, EmptyFilterReceivesTheFirstCamerasSerial) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  char filter[30] = "";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_STREQ(filter, "30012345");
  EXPECT_STREQ(handle_.serial, "30012345");
  EXPECT_EQ(RXT_SelectedDeviceRecord().id, static_cast<int16_t>(0x8002));
}

// An empty (unread) serial text is in every filter text: it must not choose its camera. Here the
// first camera's serial reads fail twice with the power-on attention, which the open tolerates.
TEST_F(ConnectionTest, FilterNeverMatchesAnUnreadSerial) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  sim_.At(0, 2).InjectSenseFor({0x28, 0, 0x97}, 2, 6, 0x29);
  char filter[30] = "20054321";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV2K);
  EXPECT_STREQ(handle_.serial, "20054321");
}

TEST_F(ConnectionTest, DeviceThatIsNoCameraIsNeitherCountedNorAttached) {
  sim_.Configure({testsupport::SimOtherDevice("ACME", "FLATBED", 0, 1), SimCamera("KMV 3K", 0, 2, "30012345")});
  int count = -1;
  ASSERT_EQ(RXTIO_Start(), 0);
  EXPECT_EQ(RXT_GetDeviceCount(&count), 0);
  EXPECT_EQ(count, 1);
  char text[40];
  EXPECT_EQ(RXT_GetDeviceString(0, RXT_DEVTEXT_NAME, text, sizeof text), 0);
  EXPECT_STREQ(text, "VELDMARK KMV 3K");
  RXTIO_Stop();
  for (char* filter : {static_cast<char*>(nullptr), const_cast<char*>("nothing")}) {
    char buffer[30] = {};
    if (filter) std::strcpy(buffer, filter);
    ASSERT_EQ(Open(filter ? buffer : nullptr), 0);
    EXPECT_EQ(RXT_SelectedDeviceRecord().id, static_cast<int16_t>(0x8002));
    RXT_Deinit(nullptr, &handle_);
  }
  EXPECT_TRUE(sim_.CommandsTo(0, 1).empty());  // INQUIRY of the scans only
}

TEST_F(ConnectionTest, DeviceIdChoosesTheCamera) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  ASSERT_EQ(Open(nullptr, 0x8104), 0);
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV2K);
  EXPECT_STREQ(handle_.serial, "");  // the id path reads no serial text
  RXT_Deinit(nullptr, &handle_);
  EXPECT_EQ(Open(nullptr, 0x8105), scERR_NOT_FOUND);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
}

TEST_F(ConnectionTest, BootCodeCameraIsAcceptedWithoutCalibration) {
  sim_.Configure({SimCamera("KMV 3K BOOT CODE", 0, 2, "30012345")});
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV3K_BOOT);
  EXPECT_EQ(handle_.calibration, nullptr);
  EXPECT_FLOAT_EQ(handle_.firmwareVersion, 3.0f);
  // Every function that needs the calibration record refuses the boot code.
  int w, h;
  EXPECT_EQ(RXT_SetCaptureMode(&handle_, 1), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(RXT_GetImageGeometry(&handle_, &w, &h, nullptr, nullptr, 0), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(RXT_GetRoiImageSize(&handle_, 10, 10, 90, 90, &w, &h, 1), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(RXT_SetRemoteCaptureMode(&handle_, 1), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(EKMV_ComputeChannelGains(&handle_, 0, 1, 0.1f, 0), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(EKMV_StartExposure(&handle_, 0), RXTERR_NOTSUPPORTED);
  EXPECT_EQ(EKMV_StartExposure2K(&handle_, 0), RXTERR_NOTSUPPORTED);
}

TEST_F(ConnectionTest, BootCodeModelsOfTheOtherGenerations) {
  for (const char* model : {"EKMVBOOT CODE", "KMV 2K BOOT CODE"}) {
    sim_.Configure({SimCamera(model)});
    ASSERT_EQ(Open(), 0) << model;
    EXPECT_EQ(handle_.modelType, RXT_ModelTypeFromProduct(model));
    EXPECT_EQ(handle_.calibration, nullptr);
    EXPECT_EQ(RXT_SetCaptureMode(&handle_, 0), RXTERR_NOTSUPPORTED);
    // The exposure of the earliest models' kind: the camera refuses its blocks.
    EXPECT_EQ(RXT_SetExposure(&handle_, 0, 1, 100, 0), scERR_CHECK_CONDITION);
    EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_INVALIDFIELDINCDB);
    RXT_Deinit(nullptr, &handle_);
  }
}

TEST_F(ConnectionTest, PowerOnAttentionOfASerialReadIsTolerated) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345")});
  // More attentions than the serial read and its second read ask.
  sim_.At().InjectSenseFor({0x28, 0, 0x97}, 2 * RXT_IDENTITY_READ_TRIES, 6, 0x29);
  char filter[30] = "30012345";
  ASSERT_EQ(Open(filter), 0);
  EXPECT_EQ(handle_.state, RXT_STATE_OPEN);
  // The text stayed unread, so the filter chose nothing and the first camera was taken.
  EXPECT_STREQ(handle_.serial, "");
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV3K);
}

TEST_F(ConnectionTest, OtherSenseOfASerialReadEndsTheOpen) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345")});
  sim_.At().InjectSenseFor({0x28, 0, 0x97}, 2, 4, 0x44);
  char filter[30] = "30012345";
  EXPECT_EQ(Open(filter), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_GENERALHWERROR);
  EXPECT_EQ(handle_.deviceFound, 0);
  EXPECT_EQ(RXTIO_Transport(), nullptr);  // the failed open stopped the device layer
}

TEST_F(ConnectionTest, PowerOnAttentionOfTheFirstCommandOpensNormally) {
  sim_.Configure({SimCamera("KMV 2K", 0, 2, "20054321", /*powerOnAttention=*/true)});
  char filter[30] = "20054321";
  ASSERT_EQ(Open(filter), 0);  // the first serial read met it and was read again
  EXPECT_STREQ(handle_.serial, "20054321");
  std::vector<std::vector<uint8_t>> cdbs = Cdbs(sim_);
  ASSERT_GE(cdbs.size(), 2u);
  EXPECT_EQ(cdbs[0], cdbs[1]);  // READ 97h/00 twice
}

TEST_F(ConnectionTest, NoCameraThenACamera) {
  sim_.Configure({});
  EXPECT_EQ(Open(), scERR_NOT_FOUND);
  EXPECT_EQ(handle_.deviceFound, 0);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
  RXT_Deinit(nullptr, &handle_);  // after a failed open: releases nothing
  EXPECT_EQ(RXT_ColorTableUseCount(), 0);
  sim_.Configure({SimCamera("KMV 2K")});
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(RXT_ColorTableUseCount(), 1);
}

TEST_F(ConnectionTest, DeinitTwiceReleasesOnce) {
  sim_.Configure({SimCamera("KMV 2K")});
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(RXT_ColorTableUseCount(), 1);
  RXT_Deinit(nullptr, &handle_);
  EXPECT_EQ(RXT_ColorTableUseCount(), 0);
  EXPECT_EQ(handle_.calibration, nullptr);
  EXPECT_EQ(handle_.state, RXT_STATE_OPEN);  // the state field stays
  RXT_Deinit(nullptr, &handle_);
  EXPECT_EQ(RXT_ColorTableUseCount(), 0);
  // Commands now fail at the device wrappers, and the next open starts afresh.
  char text[8];
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), scERR_STI_INIT);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), 0);
  EXPECT_EQ(RXT_ColorTableUseCount(), 1);
}

// A component released while a device was attached leaves no attach behind: the next component
// gets its device selected.
TEST_F(ConnectionTest, AttachDoesNotOutliveTheComponent) {
  sim_.Configure({SimCamera("KMV 2K")});
  ASSERT_EQ(RXTIO_Start(), 0);
  RodEzDeviceNode* list = nullptr;
  int count = 0;
  ASSERT_EQ(RXTIO_GetDeviceList(&list, &count, 1), 0);
  ASSERT_EQ(RXTIO_SelectDevice(&list->record), 0);
  RXTIO_FreeDeviceList(list);
  EXPECT_TRUE(RXT_ClientAttached());
  RXTIO_Stop();  // no release before
  EXPECT_FALSE(RXT_ClientAttached());
  ASSERT_EQ(Open(), 0);
  char text[8];
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, text), 0);
}

// The status of an earlier connection's last raw command does not fail the next open.
TEST_F(ConnectionTest, LastRawStatusOfAnEarlierConnection) {
  sim_.Configure({SimCamera("KMV 2K")});
  ASSERT_EQ(Open(), 0);
  sim_.At().SetUnplugged(true);
  EXPECT_EQ(RXTS_TestUnitReady(&handle_), scERR_TIMEOUT_SEL);
  EXPECT_EQ(RXTS_LastRawStatus(), scERR_TIMEOUT_SEL);
  RXT_Deinit(nullptr, &handle_);
  sim_.At().SetUnplugged(false);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(RXTS_LastRawStatus(), 0);
}

TEST_F(ConnectionTest, CalibrationRecordOfEachNewerModel) {
  OpenOne("EKMV");
  const CalibrationRecord* r = handle_.calibration;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(r->ekmvGainCodes, r->ekmvGainCodes + 6),
            std::vector<uint8_t>({0x33, 0, 0x1A, 0, 0x4D, 0}));
  EXPECT_EQ(r->lowSensitivity, 1800);
  EXPECT_EQ(r->highSensitivity, 2100);
  EXPECT_EQ(r->blackLevel, 64);
  EXPECT_EQ(r->sensitivityMode, 1);
  EXPECT_FLOAT_EQ(r->exposureThreshold, 0.5f);
  for (float g : r->userGains) EXPECT_FLOAT_EQ(g, 1.0f);
  RXT_Deinit(nullptr, &handle_);

  OpenOne("KMV 3K");
  r = handle_.calibration;
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->factors[0][0], 1.25f);
  EXPECT_FLOAT_EQ(r->factors[0][3], 1.6f);
  EXPECT_FLOAT_EQ(r->factors[1][3], 2.1f);
  EXPECT_FLOAT_EQ(r->factors[2][0], 1.1f);
  EXPECT_EQ(r->lowSensitivity, 2400);
  EXPECT_EQ(r->highSensitivity, 2600);
  EXPECT_EQ(r->blackLevel, 64);
  EXPECT_EQ(r->sensitivityMode, 0);
  EXPECT_FLOAT_EQ(r->exposureThreshold, 1.0f);
  EXPECT_EQ(r->captureWindow.pixels, 0);  // no window built yet
}

TEST_F(ConnectionTest, BlackLevelThatCouldNotBeReadIsNotSentBack) {
  sim_.Configure({SimCamera("KMV 2K")});
  sim_.At().InjectSenseFor({0x28, 0, 0x87, 0, 0, 6}, 1, 4, 0x44);
  ASSERT_EQ(Open(), 0);
  EXPECT_FALSE(Last(Log(), {0x2A, 0, 0x87, 0, 0, 6}));
  EXPECT_EQ(sim_.At().State().Blob("black-level"), std::nullopt);
}

TEST_F(ConnectionTest, FirmwareTextThatCouldNotBeReadGivesVersionZero) {
  sim_.Configure({SimCamera("KMV 2K")});
  sim_.At().InjectSenseFor({0x28, 0, 0x89}, 2, 4, 0x44);
  handle_.firmwareVersion = 9.5f;
  ASSERT_EQ(Open(), 0);
  EXPECT_FLOAT_EQ(handle_.firmwareVersion, 0.0f);
}

TEST_F(ConnectionTest, FailedCalibrationReadEndsTheOpenHoldingNothing) {
  sim_.Configure({SimCamera("KMV 2K")});
  sim_.At().InjectSenseFor({0x28, 0, 0x87, 0, 0, 4}, 1, 4, 0x44);
  EXPECT_EQ(Open(), scERR_CHECK_CONDITION);
  EXPECT_EQ(handle_.calibration, nullptr);
  EXPECT_EQ(handle_.deviceFound, 1);
  EXPECT_EQ(RXT_ColorTableUseCount(), 0);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
  RXT_Deinit(nullptr, &handle_);
  EXPECT_EQ(RXT_ColorTableUseCount(), 0);
  EXPECT_EQ(Open(), 0);
}

TEST_F(ConnectionTest, DeviceTexts) {
  sim_.Configure({testsupport::SimOtherDevice("ACME", "FLATBED", 0, 1), SimCamera("KMV 3K", 0, 2, "30012345"),
                  SimCamera("KMV 2K", 11, 3, "20054321")});
  ASSERT_EQ(RXTIO_Start(), 0);
  char text[40];
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_NAME, text, sizeof text), 0);
  EXPECT_STREQ(text, "VELDMARK KMV 2K");
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
  EXPECT_STREQ(text, "20054321");
  EXPECT_EQ(RXT_GetDeviceString(0, RXT_DEVTEXT_REVISION, text, sizeof text), 0);
  EXPECT_STREQ(text, "3.10");
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_ADAPTER, text, sizeof text), 0);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(RXT_GetDeviceString(1, 4, text, sizeof text), 0);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(RXT_GetDeviceString(1, 5, text, sizeof text), scERR_BAD_PARAM);
  EXPECT_EQ(RXT_GetDeviceString(-1, 0, text, sizeof text), scERR_BAD_PARAM);
  EXPECT_EQ(RXT_GetDeviceString(3, 0, text, sizeof text), scERR_BAD_PARAM);  // past the listed devices
  EXPECT_EQ(RXT_GetDeviceString(2, 0, text, sizeof text), scERR_NOT_FOUND);  // listed, but only two cameras
  // A text is cut to the buffer.
  char small[6];
  EXPECT_EQ(RXT_GetDeviceString(0, RXT_DEVTEXT_NAME, small, sizeof small), 0);
  EXPECT_STREQ(small, "VELDM");
  RXTIO_Stop();
}

// Two cameras just switched on: the open meets the first one's attention, a device text read of
// the second meets its own and reads again (a downloader's list lost the camera without it).
TEST_F(ConnectionTest, SerialOfASecondCameraJustSwitchedOn) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345", /*powerOnAttention=*/true),
                  SimCamera("KMV 2K", 1, 4, "20054321", /*powerOnAttention=*/true)});
  ASSERT_EQ(Open(), 0);
  char text[RXT_SERIAL_TEXT_SIZE];
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
  EXPECT_STREQ(text, "20054321");
  // An attention that does not end is still the read's failure.
  sim_.At(1, 4).InjectSenseFor({0x28, 0, 0x97}, RXT_IDENTITY_READ_TRIES, 6, 0x2A);
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
}

// One BUSY answer to the INQUIRY of the device scan is asked again: the camera is found.
TEST_F(ConnectionTest, BusyInquiryOfTheScanStillFindsTheCamera) {
  sim_.Configure({SimCamera("KMV 2K", 0, 2, "20054321")});
  sim_.At().InjectBusyFor({0x12}, 1);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(handle_.modelType, RXT_MODEL_KMV2K);
}

TEST_F(ConnectionTest, ReadingAnotherCamerasSerialKeepsTheAttachedOne) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8002));
  char text[RXT_SERIAL_TEXT_SIZE];
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
  EXPECT_STREQ(text, "20054321");
  EXPECT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8002));
  // Also when the read fails.
  sim_.At(1, 4).InjectSenseFor({0x28, 0, 0x97}, 1, 4, 0x44);
  EXPECT_EQ(RXT_GetDeviceString(1, RXT_DEVTEXT_SERIAL, text, sizeof text), scERR_CHECK_CONDITION);
  EXPECT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8002));
  sim_.ClearLog();
  char firmware[8];
  EXPECT_EQ(RXT_GetFirmwareVersion(&handle_, firmware), 0);
  EXPECT_EQ(sim_.CommandsTo(0, 2).size(), 1u);
  EXPECT_TRUE(sim_.CommandsTo(1, 4).empty());
}

TEST_F(ConnectionTest, SerialForFlatFieldNames) {
  OpenOne("EKMV", "10400001");
  char text[RXT_SERIAL_TEXT_SIZE];
  EXPECT_EQ(RXT_GetCameraSerial(&handle_, text), RXTERR_NOTSUPPORTED);
  RXT_Deinit(nullptr, &handle_);
  OpenOne("KMV 2K", "20054321");
  EXPECT_EQ(RXT_GetCameraSerial(&handle_, text), 0);
  EXPECT_STREQ(text, "20054321");
  // A unit attention is read past; one that does not end counts as success, without a text.
  Camera().InjectUnitAttention();
  std::strcpy(text, "old");
  EXPECT_EQ(RXT_GetCameraSerial(&handle_, text), 0);
  EXPECT_STREQ(text, "20054321");
  Camera().InjectSenseFor({0x28, 0, 0x97}, RXT_IDENTITY_READ_TRIES, 6, 0x29);
  EXPECT_EQ(RXT_GetCameraSerial(&handle_, text), 0);
  EXPECT_STREQ(text, "");
  Camera().InjectSenseFor({0x28, 0, 0x97}, 1, 4, 0x44);
  EXPECT_EQ(RXT_GetCameraSerial(&handle_, text), scERR_CHECK_CONDITION);
}

// The serial text and its number forms. The number is printed as the signed 32-bit value the
// cameras' 32-bit programs printed with "%ld": 4294967294 is "-2".
TEST_F(ConnectionTest, SerialTextForms) {
  struct Case {
    const char* text;
    const char* number;  // state value, or nullptr
    const char* expected;
  } cases[] = {
      {"ABCD1234", nullptr, "ABCD1234"},   {"ABCDEFGHIJK", nullptr, "ABCDEFGH"},
      {"2K-0042", nullptr, "020042SQ"},    {"", "123456", "123456"},
      {"", "4294967294", "-2"},            {"", "2147483648", "-2147483648"},
      {"A-B", "4294967294", "-00002SQ"},   {"12345678-9", "7", "12345678"},  // cut first: plain
      {"", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim_.Configure({SimCamera("KMV 2K")});
    sim_.At().SetSerial(c.text);
    if (c.number) sim_.At().State().SetValue("serial-number", c.number);
    ASSERT_EQ(RXTIO_Start(), 0);
    char text[RXT_SERIAL_TEXT_SIZE] = "junk";
    EXPECT_EQ(RXT_GetDeviceString(0, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
    EXPECT_STREQ(text, c.expected);
    RXTIO_Stop();
  }
}

TEST_F(ConnectionTest, ControlModeOfTheEarliestModels) {
  sim_.Configure({SimCamera("RXT")});
  DirectCamera camera(&handle_, RXT_MODEL_RXT, 2.05f);
  int flag = -1;
  EXPECT_EQ(RXT_GetControlMode(&handle_, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(RXT_ControlModeOn(&handle_), 0);
  EXPECT_EQ(RXT_GetControlMode(&handle_, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(RXT_ControlModeOff(&handle_), 0);
  const std::optional<kmvsim::LogEntry> off = Last(Log(), {0xC0});
  ASSERT_TRUE(off);
  EXPECT_EQ(off->cdb, std::vector<uint8_t>({0xC0, 0, 0, 0, 0, 0}));
  // The state word is turned into host order for the earliest models.
  uint8_t state[20];
  EXPECT_EQ(RXTS_ReadCameraState(&handle_, state), 0);
  EXPECT_EQ(state[1], 0x02);
  EXPECT_EQ(state[2], 0x01);
}

TEST_F(ConnectionTest, ControlModeOfTheNewerModelsNeedsNoCommand) {
  OpenOne("EKMV");
  int flag = 0;
  EXPECT_EQ(RXT_GetControlMode(&handle_, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(RXT_ControlModeOn(&handle_), 0);
  EXPECT_TRUE(Log().empty());
  // The EKMV's state word stays as the camera sent it.
  uint8_t state[20];
  EXPECT_EQ(RXTS_ReadCameraState(&handle_, state), 0);
  EXPECT_EQ(state[1], 0x01);
  EXPECT_EQ(state[2], 0x02);
  RXT_Deinit(nullptr, &handle_);
  OpenOne("KMV 3K");
  EXPECT_EQ(RXTS_ReadCameraState(&handle_, state), RXTERR_NOTSUPPORTED);
}

// A colour-processing file that cannot be loaded ends the open before the device layer starts.
TEST_F(ConnectionTest, ColourFileThatCannotBeLoaded) {
  sim_.Configure({SimCamera("KMV 2K")});
  EXPECT_EQ(RXT_Init(nullptr, &handle_, "/nonexistent/EKMV_S.lml", 1, nullptr, 0), RXTERR_NOCOLORFILE);
  EXPECT_EQ(RXTIO_Transport(), nullptr);
  EXPECT_TRUE(sim_.CommandsTo().empty());
  EXPECT_FALSE(RXT_IsColorProcessingLoaded());
}

TEST_F(ConnectionTest, NoCameraModeAnswersWithoutCommands) {
  sim_.Configure({});
  EXPECT_EQ(RXT_Init(nullptr, &handle_, nullptr, RXT_STATE_NOCAMERA, nullptr, 0), scERR_NOT_FOUND);
  EXPECT_EQ(handle_.state, RXT_STATE_NOCAMERA);
  EXPECT_EQ(RXTS_TestUnitReady(&handle_), 0);
  ScanWindowRecord w{};
  EXPECT_EQ(RXT_SendScanWindow(&handle_, &w), RXTERR_NOTOPEN);
  int flag = 0;
  EXPECT_EQ(RXT_GetControlMode(&handle_, &flag), 0);
  EXPECT_EQ(flag, 1);
  RXT_Deinit(nullptr, &handle_);
  EXPECT_EQ(handle_.state, RXT_STATE_NOCAMERA);
}

// The camera opens in every locale, by the ASPI road and by the Still Image road: modules, driver
// ports, models and devices are found by names in any case, and in a Turkish session "WNASPI32"
// is still "wnaspi32".
TEST_F(ConnectionTest, OpensByEitherRoadInEveryLocale) {
  struct Case {
    const char* model;
    kmvsim::StiAttach sti;
    int type;
  } cases[] = {{"KMV 3K", kmvsim::StiAttach::kNone, 8},
               {"EKMV", kmvsim::StiAttach::kUsb, 4},
               {"KMV 2K", kmvsim::StiAttach::kUsbOwnDriver, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    kmvsim::CameraConfig camera = SimCamera(c.model, 0, 2);
    camera.sti = c.sti;
    sim_.Configure({camera});
    testsupport::InUserLocales([&] {
      CameraHandle h{};
      ASSERT_EQ(RXT_Init(nullptr, &h, nullptr, 1, nullptr, 0), 0);
      EXPECT_EQ(h.modelType, c.type);
      EXPECT_EQ(h.state, RXT_STATE_OPEN);
      EXPECT_EQ(h.deviceFound, 1);
      RXT_Deinit(nullptr, &h);
    });
  }
}
