// The device I/O client and the transport object over the simulated cameras.
#include <cstring>

#include "camera_test_util.h"

using namespace camtest;

namespace {

// A client whose request member a test fills itself.
class TestClient : public CCameraIOClient {
 public:
  // Starts from an empty request each time, so a length or size seen afterwards through Request()
  // was filled in by Execute() and is not left over from an earlier command. The caller's cdb must
  // stay alive until the call returns, because only its pointer is stored.
  RodEzStatus Run(uint8_t* cdb) {
    request_ = RodEzScsiRequest{};
    request_.cdb = cdb;
    request_.direction = RODEZ_DIR_NONE;
    return Execute();
  }
  const RodEzScsiRequest& Request() const { return request_; }
};

// The casts at the callers are needed because ids such as 0x8002 do not fit a positive int16_t.
// The low byte is the target and the byte above it carries the adapter: 0x8002 is adapter 0,
// target 2, and 0x8104 is adapter 1, target 4.
RodEzDeviceRecord Record(int16_t id) {
  RodEzDeviceRecord r{};
  r.id = id;
  return r;
}

class ClientTest : public CameraTest {
 protected:
  // CoInitialize answers S_FALSE on a thread where COM is already initialised, so demanding S_OK
  // also shows that no earlier test left it initialised.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  // The base teardown runs while COM is still up; CoUninitialize then balances the call in SetUp.
  void TearDown() override {
    CameraTest::TearDown();
    CoUninitialize();
  }
  // Reduces the bus log to (target, opcode) pairs in order of sending, so that a test can compare
  // which device was asked what.
  std::vector<std::pair<int, uint8_t>> Addresses() const {
    std::vector<std::pair<int, uint8_t>> out;
    for (const kmvsim::LogEntry& e : kmvsim::Bus::Instance().Log())
      if (e.target == 2 || e.target == 4) out.push_back({e.target, e.cdb[0]});
    return out;
  }
};

}  // namespace

TEST_F(ClientTest, CdbLengthByTheOpcodeGroup) {
  sim_.Configure({SimCamera("KMV 3K")});
  TestClient client;
  ASSERT_EQ(client.CreateComponent(), 0);
  ASSERT_EQ(client.SelectDevice(Record(static_cast<int16_t>(0x8002))), 0);
  // The group is the top three bits of the opcode: 0xE8 is group 7 and goes out with 12 bytes,
  // 0xC1 is group 6 with 6, and the 0x28 of the serial number read is group 1 with 10. The array
  // must hold as many bytes as its group sends.
  uint8_t cdb[12] = {0xE8, 0, 1, 0};
  EXPECT_EQ(client.Run(cdb), 0);
  EXPECT_EQ(client.Request().cdbLength, 12);
  EXPECT_EQ(client.Request().size, RODEZ_SCSI_REQUEST_SIZE);
  EXPECT_EQ(client.Request().senseLength, 64);
  uint8_t c1[6] = {0xC1, 0, 2, 0, 0, 0};
  EXPECT_EQ(client.Run(c1), 0);
  EXPECT_EQ(client.Request().cdbLength, 6);
  char text[RXT_SERIAL_TEXT_SIZE];
  EXPECT_EQ(client.GetSerialNumber(text), 0);
  EXPECT_EQ(client.Request().cdbLength, 10);
  // The bus log must show the same lengths as the request did, so the computed length is also the
  // one that reaches the device.
  std::vector<size_t> lengths;
  for (const kmvsim::LogEntry& e : sim_.CommandsTo()) lengths.push_back(e.cdb.size());
  EXPECT_EQ(lengths, std::vector<size_t>({12, 6, 10}));
}

// A busy device is asked again once a calendar second has passed, up to 100 times.
TEST_F(ClientTest, BusyRetriesOneSecondApart) {
  sim_.Configure({SimCamera("KMV 3K")});
  winplat::FakeClock clock(5'000'000, 1'800'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  CCameraIOClient client;
  ASSERT_EQ(client.CreateComponent(), 0);
  ASSERT_EQ(client.SelectDevice(Record(static_cast<int16_t>(0x8002))), 0);
  // Three busy answers and then a good one make four commands with three waits of 1000 ms between
  // them. The fake clock takes the waits, so the test does not spend that time.
  sim_.At().InjectBusyFor({0x28}, 3);
  char text[RXT_SERIAL_TEXT_SIZE];
  EXPECT_EQ(client.GetSerialNumber(text), 0);
  EXPECT_EQ(sim_.CommandsTo().size(), 4u);
  EXPECT_EQ(clock.SleptMs(), 3000u);
  sim_.ClearLog();
  // A hundred busy answers use up every try: the busy status is returned and no 101st command is
  // sent.
  sim_.At().InjectBusyFor({0x28}, 100);
  EXPECT_EQ(client.GetSerialNumber(text), scERR_BUSY);
  EXPECT_EQ(sim_.CommandsTo().size(), 100u);
}

TEST_F(ClientTest, TwoClientsWithTwoDevicesAlternate) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345"), SimCamera("KMV 2K", 1, 4, "20054321")});
  CCameraIOClient a, b;
  ASSERT_EQ(a.CreateComponent(), 0);
  ASSERT_EQ(b.CreateComponent(), 0);
  a.SelectDevice(Record(static_cast<int16_t>(0x8002)));
  b.SelectDevice(Record(static_cast<int16_t>(0x8104)));
  // The attached device is shared by the clients, so the latest selection, that of b, is the one
  // in force.
  EXPECT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8104));
  // Drops the commands of the two selections above, so the first INQUIRY in the list below comes
  // from switching back to a.
  sim_.ClearLog();
  char text[RXT_SERIAL_TEXT_SIZE];
  ASSERT_EQ(a.GetSerialNumber(text), 0);
  EXPECT_STREQ(text, "30012345");
  ASSERT_EQ(b.GetSerialNumber(text), 0);
  EXPECT_STREQ(text, "20054321");
  ASSERT_EQ(b.GetSerialNumber(text), 0);
  // Each switch selects the client's own device again (the ASPI layer asks it with INQUIRY);
  // no switch, no selection.
  using P = std::pair<int, uint8_t>;
  EXPECT_EQ(Addresses(), std::vector<P>({{2, 0x12}, {2, 0x28}, {4, 0x12}, {4, 0x28}, {4, 0x28}}));
  EXPECT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8104));
}

TEST_F(ClientTest, SerialOfTheOnlyDeviceLeavesItAttached) {
  sim_.Configure({SimCamera("KMV 2K", 0, 2, "20054321")});
  CCameraIOClient client;
  ASSERT_EQ(client.CreateComponent(), 0);
  EXPECT_FALSE(RXT_ClientAttached());
  char text[RXT_SERIAL_TEXT_SIZE];
  // No SelectDevice comes before this: asking for the serial by list position 0 attaches the
  // device itself.
  EXPECT_EQ(client.GetDeviceString(0, RXT_DEVTEXT_SERIAL, text, sizeof text), 0);
  EXPECT_STREQ(text, "20054321");
  EXPECT_TRUE(RXT_ClientAttached());
  EXPECT_EQ(RXT_ClientAttachedId(), static_cast<int16_t>(0x8002));
  client.ReleaseDevice();
  EXPECT_FALSE(RXT_ClientAttached());
  EXPECT_EQ(client.Device().id, 0);
}

TEST_F(ClientTest, NoInterfaceNoList) {
  CCameraIOClient client;
  // Starts as a non-null value that must not be followed, so the null check below proves that the
  // failing call writes the pointer.
  RodEzDeviceNode* list = reinterpret_cast<RodEzDeviceNode*>(1);
  int count = -1;
  EXPECT_EQ(client.GetDeviceList(&list, &count), scERR_STI_INIT);
  EXPECT_EQ(list, nullptr);
  char text[20];
  EXPECT_EQ(client.GetSerialNumber(text), scERR_STI_INIT);
  EXPECT_EQ(client.SelectDevice(Record(-1)), scERR_STI_INIT);
  // With the component created but no cameras on the bus, the error changes from a missing
  // interface to nothing found.
  sim_.Configure({});
  ASSERT_EQ(client.CreateComponent(), 0);
  EXPECT_EQ(client.GetDeviceList(&list, &count), scERR_NOT_FOUND);
  EXPECT_EQ(client.GetDeviceCount(&count), scERR_NOT_FOUND);
  EXPECT_EQ(count, 0);
}

TEST(TransportTest, WrappersWithoutTheObject) {
  // The whole test depends on no transport object being left by an earlier one; otherwise the
  // wrappers would reach it.
  ASSERT_EQ(RXTIO_Transport(), nullptr);
  uint8_t sense[20];
  int count = 0;
  int16_t position = 0;
  char text[40];
  RodEzDeviceNode* list = nullptr;
  EXPECT_EQ(RXTIO_GetSenseData(sense), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_GetDeviceCount(&count), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_GetDeviceList(&list, &count, 1), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_GetDeviceString(0, 0, text, sizeof text), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_FindDeviceById(&position, 1), scERR_STI_INIT);
  // A failed search overwrites the 0 set above with -1, so a caller cannot take an old position
  // for a match.
  EXPECT_EQ(position, -1);
  EXPECT_EQ(RXTIO_ResetScanWindow(), scERR_STI_INIT);
  EXPECT_EQ(RXTIO_GetCameraSerial(text), scERR_STI_INIT);
  RodEzScsiRequest req{};
  EXPECT_EQ(RXTIO_Execute(&req), scERR_STI_INIT);
  // These return no status, so the test only requires that they come back without an object, also
  // when given null.
  RXTIO_ReleaseDevice();
  RXTIO_FreeDeviceList(nullptr);
  RXTIO_SetProgressCallback(nullptr);
  RXTIO_Stop();
}

TEST_F(CameraTest, TransportKeepsSerialAndGeometry) {
  sim_.Configure({SimCamera("KMV 3K", 0, 2, "30012345")});
  ASSERT_EQ(Open(), 0);
  const CCameraTransport* t = RXTIO_Transport();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Serial(), "30012345");
  EXPECT_EQ(t->SensorLines(), 1608);
  EXPECT_EQ(t->SensorPixels(), 2008);
  EXPECT_EQ(t->BlackLevel(), 256);
  EXPECT_EQ(t->ReportProgress(), 1);
  // Installing a progress callback clears a cancel request.
  RXTIO_Transport()->SetCancelRequest(1);
  RXTIO_SetProgressCallback([](int) {});
  EXPECT_NE(t->ProgressCallback(), nullptr);
  EXPECT_EQ(t->CancelRequest(), 0);
  int16_t position = 0;
  EXPECT_EQ(RXTIO_FindDeviceById(&position, static_cast<int16_t>(0x8002)), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(RXTIO_FindDeviceById(&position, static_cast<int16_t>(0x8003)), scERR_NOT_FOUND);
  EXPECT_EQ(position, -1);
}

// A camera without the geometry block: black level from the calibration block (field at 74
// shifted left by 2), and the sensor of its model (1290 x 1608 when the model is not known).
TEST_F(CameraTest, SensorGeometryFallback) {
  struct Case {
    int model;
    int16_t lines, pixels;
  } cases[] = {{RXT_MODEL_KMV2K, 1208, 1608}, {RXT_MODEL_KMV3K, 1608, 2008}, {0, 1290, 1608}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    sim_.Configure({SimCamera("KMV 2K")});
    std::vector<uint8_t> calibration(144, 0);
    // This is the high byte of a big-endian word: 0x0100 is 256, and shifted left by 2 it gives
    // the 1024 expected below.
    calibration[74] = 0x01;  // 256
    sim_.At().State().SetBlob("calibration", calibration);
    // The geometry read is refused once with sense key 5, code 0x24 (illegal request, invalid
    // field in the command), which sends the selection down the fallback path.
    sim_.At().InjectSenseFor({0x28, 0, 0x80, 0, 0, 6}, 1, 5, 0x24);
    ASSERT_EQ(RXTIO_Start(), 0);
    RodEzDeviceNode* list = nullptr;
    int count = 0;
    ASSERT_EQ(RXTIO_GetDeviceList(&list, &count, 1), 0);
    // The simulated camera is a KMV 2K in every round; the expected sensor size follows the model
    // number passed here. The record lies inside the list, so the list is freed only afterwards.
    EXPECT_EQ(RXTIO_SelectDevice(&list->record, c.model), 0);
    RXTIO_FreeDeviceList(list);
    const CCameraTransport* t = RXTIO_Transport();
    EXPECT_EQ(t->BlackLevel(), 1024);
    EXPECT_EQ(t->SensorLines(), c.lines);
    EXPECT_EQ(t->SensorPixels(), c.pixels);
    EXPECT_TRUE(Last(Log(), {0x28, 0, 0x87, 0, 0, 4, 0, 0, 136}));
    // Each round ends by stopping the transport, so the next one selects its device from a fresh
    // start.
    RXTIO_ReleaseDevice();
    RXTIO_Stop();
  }
}

// The scan window reset to the whole sensor; exposure, white-balance mode and one-shot flag stay.
TEST_F(CameraTest, ResetScanWindow) {
  OpenOne("KMV 2K");
  // Nearly every field gets a value unlike the one a reset writes, so a field wrongly kept or
  // wrongly cleared shows up in the bytes compared at the end.
  ScanWindowRecord w{};
  w.top = 8;
  w.left = 40;
  w.lines = 100;
  w.pixels = 200;
  w.vFactor = w.hFactor = 1;
  w.vStep = w.hStep = 5;
  w.exposure = 1.5f;
  w.wbMode = 2;
  w.channelCode = 7;
  w.bitsPerSample = 8;
  w.windowFlag = 1;
  w.oneShot = 1;
  w.previewFlag = 1;
  ASSERT_EQ(RXT_SendScanWindow(&handle_, &w), 0);
  ASSERT_EQ(RXT_ResetScanWindow(&handle_), 0);
  const std::vector<kmvsim::LogEntry> log = Log();
  // The three commands are the write of w, the read of the 28-byte record from the camera, and the
  // write of the reset record.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].cdb, std::vector<uint8_t>({0x28, 0, 0x80, 0, 0, 1, 0, 0, 28, 0}));
  const std::vector<uint8_t> exposure = FloatsBE({1.5f});
  // Big-endian words: origin 0, 0, then 0x04B8 = 1208 lines and 0x0648 = 1608 pixels, then factors
  // and steps of 1.
  std::vector<uint8_t> expected = {0, 0, 0, 0, 0x04, 0xB8, 0x06, 0x48, 0, 1, 0, 1, 0, 1, 0, 1};
  expected.insert(expected.end(), exposure.begin(), exposure.end());
  // White-balance mode 2 and the one-shot 1 survive, while channel code 7 becomes 8, 8 bits become
  // 16, and the window and preview flags return to 0. With 16 bytes before the exposure and 4 for
  // it, these 8 complete the 28.
  expected.insert(expected.end(), {2, 8, 16, 0, 1, 0, 0, 0});
  EXPECT_EQ(log[2].dataOut, expected);
}
