// COptocamIO's dispatch, merge and list keeping, with scripted layers in place of ASPI and Still Image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "optocamio.h"
#include "rodez_test_util.h"
#include "services.h"

using namespace rodez;

namespace {

// One device a scripted layer reports. The test data uses negative ids for devices of the ASPI
// script and positive ids for those of the Still Image script; the name must fit the node's name
// field with its terminator, since it is copied unbounded.
struct FakeDevice {
  int16_t id;
  const char* name;
  uint16_t busKind;
};

// What a scripted layer does and what was asked of it.
struct LayerScript {
  // What Open returns. Anything but 0 also leaves the fake unopened, so its device list stays
  // empty whatever the script holds.
  RodEzStatus open = 0;
  std::vector<FakeDevice> devices;
  // Not found by default, so a search that scripts nothing passes through both layers.
  RodEzStatus find = scERR_NOT_FOUND;
  RodEzStatus select = 0;
  RodEzStatus exec = 0;
  bool execThrows = false;  // an allocation inside the layer fails
  // Every call in order, some entries with an argument. The log belongs to the script, so it
  // outlives the layer that wrote it.
  std::vector<std::string> calls;
  // -1 until CloseDevice is called; the tests close with 0 and 0x8004, so the start value cannot
  // be mistaken for a mode.
  LONG lastCloseMode = -1;
};

// Globals, because the component creates the layers itself through factories that capture nothing;
// a test can reach a layer only through its script. All components in one test share them.
LayerScript g_aspi;
LayerScript g_sti;

// Builds a list in script order and returns its length. A name filters by exact match, null takes
// every device, and no match leaves *list null with a count of 0.
LONG ScriptedList(const LayerScript& s, RodEzDeviceNode** list, const char* name) {
  *list = nullptr;
  // The link to fill next: first the caller's pointer, then the next field of the newest node, so
  // the first node needs no special case. The last node's next is never written here, so the end
  // of the list rests on RodEzNewNode leaving it null.
  RodEzDeviceNode** tail = list;
  LONG n = 0;
  for (const FakeDevice& d : s.devices) {
    if (name && std::strcmp(name, d.name) != 0) continue;
    RodEzDeviceNode* node = RodEzNewNode();
    node->record.id = d.id;
    std::strcpy(node->info.name, d.name);
    node->info.busKind = d.busKind;
    node->one = 1;
    *tail = node;
    tail = &node->next;
    ++n;
  }
  return n;
}

// The layer operations a scripted layer answers, shared by both fakes.
template <class Base>
class Scripted : public Base {
 public:
  // The constructor arguments differ by base: a string for the ASPI layer, the version code for
  // the Still Image layer.
  template <class... Args>
  explicit Scripted(LayerScript& s, Args... args) : Base(args...), s_(s) {}
  RodEzStatus Open() override {
    s_.calls.push_back("Open");
    // The flag lives in the base and is what EnumDevices below reads. this-> is needed because
    // Base is a template parameter, so its members are not found by plain name.
    this->opened_ = s_.open == 0;
    return s_.open;
  }
  RodEzStatus FindDevice(RodEzDeviceRecord* rec, const char* name) override {
    // The id is logged as the layer received it, which lets a test see whether the component
    // changed the record on the way.
    s_.calls.push_back(std::string("FindDevice ") + name + " " + std::to_string(rec->id));
    return s_.find;
  }
  void GetLayerInfo(RodEzLayerInfo* info) override {
    s_.calls.push_back("GetLayerInfo");
    // The script's address tells which fake this is. Only the name is filled in, so the other
    // fields show what the component left there.
    std::strcpy(info->layerName, &s_ == &g_aspi ? "scripted ASPI" : "scripted STI");
  }
  LONG EnumDevices(RodEzDeviceNode** list, int16_t, const char* name) override {
    s_.calls.push_back("EnumDevices");
    // A layer that failed to open has no devices, even if some are scripted; the call itself is
    // already logged.
    if (!this->opened_) {
      *list = nullptr;
      return 0;
    }
    return ScriptedList(s_, list, name);
  }
  RodEzStatus GetDeviceInfo(RodEzDeviceInfo*, RodEzDeviceRecord*) override {
    s_.calls.push_back("GetDeviceInfo");
    return 0;
  }
  LONG GetErrorText(char* buf, LONG len) override {
    s_.calls.push_back("GetErrorText");
    CopyField(buf, static_cast<size_t>(len), "layer text");
    return 1;
  }
  RodEzStatus SelectDevice(RodEzDeviceRecord* rec) override {
    s_.calls.push_back("SelectDevice " + std::to_string(rec->id));
    return s_.select;
  }
  void CloseDevice(LONG mode) override {
    s_.calls.push_back("CloseDevice");
    // Kept apart from the log so a test can compare the exact value passed on.
    s_.lastCloseMode = mode;
  }
  RodEzStatus ExecScsi(RodEzScsiRequest*) override {
    s_.calls.push_back("ExecScsi");
    // Thrown after logging, from inside the component's call, so the component has to catch it.
    if (s_.execThrows) throw std::bad_alloc();
    return s_.exec;
  }
  RodEzStatus ExecScsiChunked(RodEzScsiRequest*, RodEzChunkPlan*, bool oneBuffer) override {
    // The log text is the only trace of which of the two public chunked methods was called.
    s_.calls.push_back(oneBuffer ? "ExecScsiChunked one" : "ExecScsiChunked");
    return s_.exec;
  }

 private:
  // A reference, so a test can change the script while the component is alive and the next call
  // follows it.
  LayerScript& s_;
};

// Adds the USB operations, which only the Still Image side is asked for here. They succeed
// regardless of the scripted exec status.
class FakeSti : public Scripted<CStiLayer> {
 public:
  explicit FakeSti(uint16_t code) : Scripted<CStiLayer>(g_sti, code) {}
  RodEzStatus UsbControl(RodEzUsbRequest*) override {
    g_sti.calls.push_back("UsbControl");
    return 0;
  }
  RodEzStatus UsbReadChunked(RodEzUsbRequest*, RodEzUsbRequest*, RodEzChunkPlan*, bool oneBuffer) override {
    g_sti.calls.push_back(oneBuffer ? "UsbReadChunked one" : "UsbReadChunked");
    return 0;
  }
};

// Gives each test clean scripts and a component whose layers are the fakes. The factories are
// process-wide, so TearDown must put them back or later tests in the same program would get fakes
// too.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_aspi = LayerScript{};
    g_sti = LayerScript{};
    Layers().aspi = []() -> CAspiLayer* { return new Scripted<CAspiLayer>(g_aspi, std::string("none")); };
    Layers().sti = [](uint16_t code) -> CStiLayer* { return new FakeSti(code); };
  }
  void TearDown() override { ResetLayerFactory(); }

  // Names in list order, so one comparison checks content, order and length.
  std::vector<std::string> Names(RodEzDeviceNode* list) {
    std::vector<std::string> names;
    for (; list; list = list->next) names.push_back(list->info.name);
    return names;
  }
};

RodEzScsiRequest Request() {
  // Static because the request keeps a pointer to these bytes after the function returns. All
  // requests made here share them.
  static uint8_t cdb[6] = {};
  return rodeztest::ScsiRequest(cdb, 6);
}

RodEzUsbRequest UsbRequest() {
  RodEzUsbRequest r{};
  r.size = RODEZ_USB_REQUEST_SIZE;
  return r;
}

using rodeztest::Record;

}  // namespace

// The second call succeeds without opening anything again, so each log holds a single Open.
TEST_F(ComponentTest, InitializeOpensBothLayersOnce) {
  COptocamIO io;
  EXPECT_EQ(io.Initialize(), 0);
  EXPECT_EQ(io.Initialize(), 0);
  EXPECT_EQ(g_aspi.calls, std::vector<std::string>({"Open"}));
  EXPECT_EQ(g_sti.calls, std::vector<std::string>({"Open"}));
}

// One open layer is enough for success. When both fail, the version picks the status to report:
// the last three rows have the same failures, yet 0x202 and 0x101 give the ASPI status and 0x203
// the Still Image one.
TEST_F(ComponentTest, InitializeFailsOnlyWhenBothLayersFail) {
  struct Case {
    RodEzStatus aspi, sti;
    uint16_t version;
    RodEzStatus result;
  } cases[] = {
      {0, scERR_STI_INIT, 0x204, 0},
      {scERR_ASPI_INIT, 0, 0x204, 0},
      {scERR_ASPI_INIT, scERR_STI_INIT, 0x204, scERR_STI_INIT},
      {scERR_NO_ADAPTER, scERR_STI_INIT, 0x202, scERR_NO_ADAPTER},  // NT 4 has no Still Image service
      {scERR_NO_ADAPTER, scERR_STI_INIT, 0x101, scERR_NO_ADAPTER},
      {scERR_NO_ADAPTER, scERR_STI_INIT, 0x203, scERR_STI_INIT},
  };
  for (const Case& c : cases) {
    g_aspi.open = c.aspi;
    g_sti.open = c.sti;
    // A new component for each row, since an initialized one would not open its layers again.
    COptocamIO io(c.version);
    EXPECT_EQ(io.Initialize(), c.result) << c.aspi << " " << c.sti << " " << c.version;
  }
}

// A failed Initialize still counts as done: the second call returns 0 although no layer is open.
// The general methods then behave as if no device were attached, while the find methods of a
// single layer return that layer's own open status.
TEST_F(ComponentTest, AfterBothLayersFailedNothingIsFound) {
  g_aspi.open = scERR_ASPI_INIT;
  g_sti.open = scERR_STI_INIT;
  COptocamIO io;
  EXPECT_EQ(io.Initialize(), scERR_STI_INIT);
  EXPECT_EQ(io.Initialize(), 0);
  RodEzDeviceRecord rec = Record(0);
  g_aspi.find = g_sti.find = scERR_NOT_FOUND;
  EXPECT_EQ(io.FindDevice(&rec, "VELDMARK KMV 3K"), scERR_NOT_FOUND);
  // A non-null start value proves that the component writes null itself when it finds nothing.
  RodEzDeviceNode* list = reinterpret_cast<RodEzDeviceNode*>(1);
  EXPECT_EQ(io.EnumDevices(&list, 1, nullptr), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(io.AspiFindDevice(&rec, "x"), scERR_ASPI_INIT);
  EXPECT_EQ(io.StiFindDevice(&rec, "x"), scERR_STI_INIT);
  EXPECT_EQ(io.AspiEnumDevices(&list, 1, nullptr), 0);
  EXPECT_EQ(io.StiEnumDevices(&list, 1, nullptr), 0);
}

// An exception inside the component ends the method with scERR_SYSTEM, never crosses to the
// caller; layers half made are dropped and the next call starts again.
TEST_F(ComponentTest, AnExceptionInsideEndsTheCallWithTheUnknownErrorStatus) {
  // Static so the lambda can use it without a capture, and assigned separately so that a repeated
  // run of the test starts from 1 again. The first creation throws; later ones succeed.
  static int stiFailures;
  stiFailures = 1;
  Layers().sti = [](uint16_t code) -> CStiLayer* {
    if (stiFailures-- > 0) throw std::bad_alloc();
    return new FakeSti(code);
  };
  COptocamIO io;
  EXPECT_EQ(io.Initialize(), scERR_SYSTEM);
  RodEzDeviceRecord rec = Record(0x0201);
  EXPECT_EQ(io.SelectDevice(&rec), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.Initialize(), 0);
  ASSERT_EQ(io.SelectDevice(&rec), 0);

  RodEzScsiRequest req = Request();
  RodEzChunkPlan plan{1, 6, 6};
  // The selected id 0x0201 is positive, so requests go to the Still Image fake and this is the
  // script that has to throw.
  g_sti.execThrows = true;
  EXPECT_EQ(io.ExecScsi(&req), scERR_SYSTEM);
  EXPECT_EQ(io.ExecBusRequest(RODEZ_BUS_SCSI, &req), scERR_SYSTEM);
  g_sti.execThrows = false;
  // The exception must not cost the component its layers or its current device.
  EXPECT_EQ(io.ExecScsi(&req), 0);
  EXPECT_EQ(io.ExecScsiChunked(&req, &plan), 0);
}

// In the last case two ASPI and four Still Image devices give five nodes, because the Still Image
// KMV 3K is already listed by ASPI. The two KMV 2K entries both stay: names repeated within one
// layer's list are not merged.
TEST_F(ComponentTest, MergeOfTheTwoLists) {
  struct Case {
    std::vector<FakeDevice> aspi, sti;
    std::vector<std::string> names;
  } cases[] = {
      {{}, {}, {}},
      {{{-32254, "VELDMARK KMV 3K", 1}}, {}, {"VELDMARK KMV 3K"}},
      {{}, {{0x0201, "VELDMARK KMV 2K", 2}, {0x0102, "VELDMARK EKMV", 1}}, {"VELDMARK KMV 2K", "VELDMARK EKMV"}},
      // A SCSI camera seen by both layers is listed once, as its ASPI node; the others follow in order.
      {{{-32254, "VELDMARK KMV 3K", 1}, {-32253, "VELDMARK EKMV", 1}},
       {{0x0201, "VELDMARK KMV 2K", 2},
        {0x0102, "VELDMARK KMV 3K", 1},
        {0x0503, "VELDMARK KMV 2K", 5},
        {0x0004, "OTHER SCANNER", 0}},
       {"VELDMARK KMV 3K", "VELDMARK EKMV", "VELDMARK KMV 2K", "VELDMARK KMV 2K", "OTHER SCANNER"}},
  };
  for (const Case& c : cases) {
    g_aspi.devices = c.aspi;
    g_sti.devices = c.sti;
    COptocamIO io;
    RodEzDeviceNode* list = reinterpret_cast<RodEzDeviceNode*>(1);
    EXPECT_EQ(io.EnumDevices(&list, 1, nullptr), static_cast<LONG>(c.names.size()));
    EXPECT_EQ(Names(list), c.names);
    if (c.names.empty()) {
      EXPECT_EQ(list, nullptr);
    }
    // The empty case passes null, which gives nothing back, so the count of 0 shows that an empty
    // result is never recorded as handed out.
    io.FreeDeviceList(list);
    EXPECT_EQ(io.ListsHandedOut(), 0u);
  }
}

TEST_F(ComponentTest, ListsStayValidUntilGivenBack) {
  g_aspi.devices = {{-32254, "VELDMARK KMV 3K", 1}};
  COptocamIO io;
  RodEzDeviceNode* first = nullptr;
  RodEzDeviceNode* second = nullptr;
  // Initialize is not called here: enumerating opens the layers on demand, as finding a device and
  // reading its information do.
  ASSERT_EQ(io.EnumDevices(&first, 1, nullptr), 1);
  ASSERT_EQ(io.EnumDevices(&second, 1, nullptr), 1);
  // The first list is still the caller's after the second enumeration.
  EXPECT_STREQ(first->info.name, "VELDMARK KMV 3K");
  EXPECT_EQ(io.ListsHandedOut(), 2u);
  io.FreeDeviceList(first);
  // The pointer is stale by now, so it may only be compared with the lists handed out, not read
  // through.
  io.FreeDeviceList(first);  // a second give-back is ignored
  // Lives on the stack, so freeing it as a node would be an error that a memory checker or the
  // heap would report.
  RodEzDeviceNode stranger{};
  io.FreeDeviceList(&stranger);  // so is a list the object never handed out
  io.FreeDeviceList(nullptr);
  EXPECT_EQ(io.ListsHandedOut(), 1u);
  RodEzDeviceNode* aspiOnly = nullptr;
  // Lists from a single layer are kept in the same count as merged ones, and given back the same
  // way.
  ASSERT_EQ(io.AspiEnumDevices(&aspiOnly, 1, nullptr), 1);
  EXPECT_EQ(io.ListsHandedOut(), 2u);
  io.FreeDeviceList(aspiOnly);
  EXPECT_EQ(io.ListsHandedOut(), 1u);
  // `second` is freed with the object.
}

// Selecting and executing do not open the layers on demand, unlike finding and listing. The empty
// logs at the end show that not even Open was called.
TEST_F(ComponentTest, LayerOperationsBeforeInitializeAnswerNotInitialized) {
  COptocamIO io;
  RodEzDeviceRecord rec = Record(-32254);
  RodEzScsiRequest req = Request();
  RodEzUsbRequest usb = UsbRequest();
  RodEzChunkPlan plan{1, 6, 6};
  EXPECT_EQ(io.SelectDevice(&rec), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.ExecScsi(&req), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.ExecBusRequest(1, &req), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.UsbControl(&usb), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.ExecScsiChunked(&req, &plan), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.ExecScsiChunkedOneBuffer(&req, &plan), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.UsbReadChunked(&usb, &usb, &plan), scERR_NOT_INITIALIZED);
  EXPECT_EQ(io.UsbReadChunkedOneBuffer(&usb, &usb, &plan), scERR_NOT_INITIALIZED);
  io.CloseDevice(0);
  char buf[128];
  // Before initialization the status passed in does not matter: two different ones give the same
  // text.
  EXPECT_EQ(io.GetErrorText(buf, scERR_ASPI_UNKNOWN, sizeof buf), 1);
  EXPECT_STREQ(buf, "Internal error: Device IO function called prior to initialization.");
  EXPECT_EQ(io.GetErrorText(buf, scERR_SYSTEM, sizeof buf), 1);
  EXPECT_STREQ(buf, "Internal error: Device IO function called prior to initialization.");
  EXPECT_TRUE(g_aspi.calls.empty());
  EXPECT_TRUE(g_sti.calls.empty());
}

TEST_F(ComponentTest, BadRequestsAreRefusedBeforeAnythingIsSent) {
  COptocamIO io;
  ASSERT_EQ(io.Initialize(), 0);
  // Drops the Open entries, so that the empty logs at the end prove no refused request reached a
  // layer.
  g_aspi.calls.clear();
  g_sti.calls.clear();
  RodEzScsiRequest req = Request();
  RodEzChunkPlan plan{1, 6, 6};
  EXPECT_EQ(io.ExecScsi(nullptr), scERR_BAD_PARAM);
  req.size = 35;
  EXPECT_EQ(io.ExecScsi(&req), scERR_BAD_PARAM);
  EXPECT_EQ(io.ExecBusRequest(1, &req), scERR_BAD_PARAM);
  EXPECT_EQ(io.ExecBusRequest(5, &req), scERR_BAD_PARAM);
  EXPECT_EQ(io.ExecScsiChunked(&req, &plan), scERR_BAD_PARAM);
  // One byte short is refused as well, not only sizes that are far off.
  req.size = RODEZ_SCSI_REQUEST_SIZE - 1;
  EXPECT_EQ(io.ExecScsi(&req), scERR_BAD_PARAM);
  req.size = RODEZ_SCSI_REQUEST_SIZE;
  EXPECT_EQ(io.ExecScsiChunked(&req, nullptr), scERR_BAD_PARAM);
  EXPECT_EQ(io.ExecScsiChunkedOneBuffer(nullptr, &plan), scERR_BAD_PARAM);
  RodEzUsbRequest usb = UsbRequest();
  EXPECT_EQ(io.UsbControl(nullptr), scERR_BAD_PARAM);
  EXPECT_EQ(io.UsbReadChunked(&usb, nullptr, &plan), scERR_BAD_PARAM);
  EXPECT_EQ(io.UsbReadChunked(&usb, &usb, nullptr), scERR_BAD_PARAM);
  // The request is well formed by now, so the bus kind 3 itself is what is refused. Kind 5 above
  // failed only for the size; it is accepted in the routing test below.
  EXPECT_EQ(io.ExecBusRequest(3, &req), scERR_BAD_PARAM);
  EXPECT_EQ(io.SelectDevice(nullptr), scERR_BAD_PARAM);
  EXPECT_EQ(io.GetDeviceInfo(nullptr, nullptr), scERR_BAD_PARAM);
  RodEzDeviceRecord rec = Record(0);
  EXPECT_EQ(io.FindDevice(&rec, ""), scERR_BAD_PARAM);
  EXPECT_EQ(io.FindDevice(&rec, nullptr), scERR_BAD_PARAM);
  EXPECT_EQ(io.FindDevice(nullptr, "x"), scERR_BAD_PARAM);
  EXPECT_TRUE(g_aspi.calls.empty());
  EXPECT_TRUE(g_sti.calls.empty());
}

// A negative current id goes to ASPI, zero or a positive one to Still Image. The scripts return
// different statuses or log the call, which shows the layer that answered.
TEST_F(ComponentTest, TheSignOfTheIdRoutes) {
  COptocamIO io;
  ASSERT_EQ(io.Initialize(), 0);
  RodEzScsiRequest req = Request();
  RodEzChunkPlan plan{1, 6, 6};
  // No device: the Still Image layer answers.
  io.ExecScsi(&req);
  EXPECT_EQ(g_sti.calls.back(), "ExecScsi");

  // 0x8302 as a signed 16-bit number is 33538 - 65536 = -31998, hence negative and an ASPI id. Its
  // bus kind is 1, not taken from the high byte as it is for 0x0205, which gives 2.
  RodEzDeviceRecord aspiRec = Record(static_cast<int16_t>(0x8302));
  ASSERT_EQ(io.SelectDevice(&aspiRec), 0);
  EXPECT_EQ(g_aspi.calls.back(), "SelectDevice -31998");
  EXPECT_EQ(io.CurrentId(), static_cast<int16_t>(0x8302));
  EXPECT_EQ(io.CurrentBusKind(), 1);
  // Only the ASPI script is busy, so a busy status can come from nowhere else.
  g_aspi.exec = scERR_BUSY;
  EXPECT_EQ(io.ExecScsi(&req), scERR_BUSY);
  EXPECT_EQ(io.ExecBusRequest(1, &req), scERR_BUSY);
  EXPECT_EQ(io.ExecScsiChunkedOneBuffer(&req, &plan), scERR_BUSY);
  EXPECT_EQ(g_aspi.calls.back(), "ExecScsiChunked one");
  io.CloseDevice(0x8004);
  EXPECT_EQ(g_aspi.calls.back(), "CloseDevice");
  EXPECT_EQ(io.CurrentId(), 0);
  EXPECT_EQ(io.CurrentBusKind(), 0);

  RodEzDeviceRecord usbRec = Record(0x0205);
  ASSERT_EQ(io.SelectDevice(&usbRec), 0);
  EXPECT_EQ(io.CurrentBusKind(), 2);
  EXPECT_EQ(io.ExecScsiChunked(&req, &plan), 0);
  EXPECT_EQ(g_sti.calls.back(), "ExecScsiChunked");
  RodEzUsbRequest usb = UsbRequest();
  EXPECT_EQ(io.ExecBusRequest(2, &usb), 0);
  EXPECT_EQ(g_sti.calls.back(), "UsbControl");
  EXPECT_EQ(io.UsbReadChunkedOneBuffer(&usb, &usb, &plan), 0);
  EXPECT_EQ(g_sti.calls.back(), "UsbReadChunked one");
  // Bus kind 5 carries a SCSI request, where kind 2 above took a USB one.
  EXPECT_EQ(io.ExecBusRequest(5, &req), 0);
  EXPECT_EQ(g_sti.calls.back(), "ExecScsi");
  io.CloseDevice(0x8004);
  EXPECT_EQ(g_sti.lastCloseMode, 0x8004);
  io.CloseDevice(0);  // nothing current: nothing happens
  EXPECT_EQ(g_sti.calls.back(), "CloseDevice");
  // One close only: the first close of this test went to ASPI, and the last found nothing current.
  EXPECT_EQ(std::count(g_sti.calls.begin(), g_sti.calls.end(), "CloseDevice"), 1);

  // A failed selection must leave no current device, so the id stays 0.
  g_sti.select = scERR_ATTACH;
  RodEzDeviceRecord failing = Record(0x0106);
  EXPECT_EQ(io.SelectDevice(&failing), scERR_ATTACH);
  EXPECT_EQ(io.CurrentId(), 0);
}

TEST_F(ComponentTest, FindDeviceTriesAspiFirstForNonPositiveIds) {
  COptocamIO io;
  RodEzDeviceRecord rec = Record(static_cast<int16_t>(0x8001));
  // Any ASPI status other than not found ends the search, so the Still Image log holds nothing but
  // its Open.
  g_aspi.find = scERR_ATTACH;
  EXPECT_EQ(io.FindDevice(&rec, "VELDMARK KMV 3K"), scERR_ATTACH);
  EXPECT_EQ(g_sti.calls, std::vector<std::string>({"Open"}));

  g_aspi.find = scERR_NOT_FOUND;
  g_sti.find = 0;
  // Stale text from an earlier use, to show that the record is reset before the second layer gets
  // it.
  std::strcpy(rec.deviceName, "left over");
  EXPECT_EQ(io.FindDevice(&rec, "VELDMARK KMV 3K"), 0);
  // The ASPI id was cleared before the Still Image layer looked.
  EXPECT_EQ(g_sti.calls.back(), "FindDevice VELDMARK KMV 3K 0");
  EXPECT_EQ(rec.handle, -1);
  EXPECT_STREQ(rec.deviceName, "");

  g_aspi.calls.clear();
  // A positive id skips ASPI and reaches the Still Image layer unchanged: 0x0201 is 513.
  RodEzDeviceRecord positive = Record(0x0201);
  EXPECT_EQ(io.FindDevice(&positive, "VELDMARK KMV 2K"), 0);
  EXPECT_TRUE(g_aspi.calls.empty());
  EXPECT_EQ(g_sti.calls.back(), "FindDevice VELDMARK KMV 2K 513");
}

TEST_F(ComponentTest, DeviceInfoGoesByTheSignOfTheId) {
  COptocamIO io;
  RodEzDeviceInfo info{};
  RodEzDeviceRecord a = Record(-32254), s = Record(0x0201);
  EXPECT_EQ(io.GetDeviceInfo(&info, &a), 0);
  EXPECT_EQ(g_aspi.calls.back(), "GetDeviceInfo");
  // A null info is passed on to the layer as long as there is a record.
  EXPECT_EQ(io.GetDeviceInfo(nullptr, &s), 0);
  EXPECT_EQ(g_sti.calls.back(), "GetDeviceInfo");

  g_aspi = LayerScript{};
  g_sti = LayerScript{};
  g_aspi.open = scERR_ASPI_INIT;
  g_sti.open = scERR_STI_INIT;
  COptocamIO failed;
  // With both layers failed the Still Image status is returned, even though the id is an ASPI one.
  EXPECT_EQ(failed.GetDeviceInfo(&info, &a), scERR_STI_INIT);
}

// Kind 3 asks for ASPI and 5 for Still Image, and a closed layer gives an empty name, not the
// other layer's. Other kinds take the current device's layer, or without a device ASPI if it
// opened, else Still Image.
TEST_F(ComponentTest, LayerInformationOfTheLayerAskedFor) {
  struct Case {
    RodEzStatus aspiOpen, stiOpen;
    int16_t kind;
    int16_t current;
    const char* layer;
  } cases[] = {
      {0, 0, 3, 0, "scripted ASPI"},
      {0, 0, 5, 0, "scripted STI"},
      {scERR_ASPI_INIT, 0, 3, 0, ""},
      {0, scERR_STI_INIT, 5, 0, ""},
      {0, scERR_STI_INIT, 0, 0, "scripted ASPI"},
      {scERR_ASPI_INIT, 0, 7, 0, "scripted STI"},
      {0, 0, 0, 0x0201, "scripted STI"},
      {0, 0, 0, -32254, "scripted ASPI"},
      {0, 0, 0, 0, "scripted ASPI"},
  };
  for (const Case& c : cases) {
    g_aspi = LayerScript{};
    g_sti = LayerScript{};
    g_aspi.open = c.aspiOpen;
    g_sti.open = c.stiOpen;
    COptocamIO io;
    ASSERT_EQ(io.Initialize(), 0);
    if (c.current) {
      RodEzDeviceRecord rec = Record(c.current);
      ASSERT_EQ(io.SelectDevice(&rec), 0);
    }
    RodEzLayerInfo info;
    // Filled with junk so that a field the component fails to clear shows up. The kind is input
    // and has to be set after the fill.
    std::memset(&info, 0xCC, sizeof info);
    info.kind = c.kind;
    io.GetLayerInfo(&info);
    EXPECT_STREQ(info.layerName, c.layer) << c.kind << " " << c.current;
    EXPECT_EQ(info.driverVersion[0], 0);  // cleared
    // The component's own file (here the test program) as a Windows-style name, cut to its field.
    EXPECT_STREQ(info.componentFile, std::string("test_rodez_unit.dll").substr(0, 15).c_str());
  }
}

// Construction gives one reference and each successful query adds one, so AddRef returns 4. The
// refused query adds none and nulls the pointer. The last Release destroys the object, which is
// why it is made with new.
TEST_F(ComponentTest, QueryInterfaceAndReferences) {
  auto* io = new COptocamIO();
  // Taken after construction, so the count includes this object and must end one lower.
  LONG objects = ComponentCounts().objects;
  void* p = nullptr;
  EXPECT_EQ(io->QueryInterface(IID_IOptocamIO, &p), S_OK);
  EXPECT_EQ(p, static_cast<IOptocamIO*>(io));
  EXPECT_EQ(io->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(io->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(io->AddRef(), 4u);
  EXPECT_EQ(io->Release(), 3u);
  io->Release();
  io->Release();
  EXPECT_EQ(io->Release(), 0u);
  EXPECT_EQ(ComponentCounts().objects, objects - 1);
}
