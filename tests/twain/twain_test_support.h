// Tests of the TWAIN layer in the test's own process: the data source's application object over a
// simulated camera (time from a test clock), a source manager's side that records what the source
// sends it, and helpers for the records and containers the application hands over.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "kmvsim/scene.h"
#include "source_app.h"
#include "testsupport/sim_cameras.h"
#include "twain/twain.h"
#include "twain/twain_source.h"
#include "winplat/clock.h"

namespace twaintest {

// A field of a packed TWAIN record by value: the test macros take their arguments by reference,
// which a packed field's address may not honour.
template <typename T>
T Val(T value) {
  return value;
}

struct Notification {
  TW_IDENTITY origin;
  TW_IDENTITY dest;
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
  bool data;
};

// The source manager as the source sees it: its entries (memory by calloc and free, as the Linux
// manager's), and the notifications it received.
struct FakeManager {
  static inline std::vector<Notification> received;
  static inline std::map<void*, size_t> sizes;  // of the blocks allocated and not yet freed
  static TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                         TW_MEMREF data) {
    received.push_back({*origin, *dest, dg, dat, msg, data != nullptr});
    return TWRC_SUCCESS;
  }
  static TW_HANDLE Allocate(TW_UINT32 size) {
    void* p = std::calloc(size ? size : 1, 1);
    sizes[p] = size;
    return p;
  }
  static void Free(TW_HANDLE h) {
    sizes.erase(h);
    std::free(h);
  }
  static TW_MEMREF Lock(TW_HANDLE h) { return h; }
  static void Unlock(TW_HANDLE) {}
  static TW_ENTRYPOINT Entries() {
    TW_ENTRYPOINT e{};
    e.Size = sizeof e;
    e.DSM_Entry = Entry;
    e.DSM_MemAllocate = Allocate;
    e.DSM_MemFree = Free;
    e.DSM_MemLock = Lock;
    e.DSM_MemUnlock = Unlock;
    return e;
  }
};

// The data source's application object, with what runs after a call (an acquisition, the sending of
// notifications) left to the test (Flush).
class TestSourceApp : public CTwainSourceApp {
 public:
  void RunAfterCall() override { ++afterCalls; }
  // Each image a window handed over is noted with the image the hand-over was to keep alive.
  bool Transfer(CameraImage* image, const CameraImage* keep) override {
    kept.push_back(keep);
    return CTwainSourceApp::Transfer(image, keep);
  }
  int afterCalls = 0;
  std::vector<const CameraImage*> kept;
};

// An identity of an application.
TW_IDENTITY ApplicationIdentity(TW_UINT32 id, const char* name, const char* maker = "Test Maker");

// A container in the manager's memory holding these bytes.
TW_HANDLE Container(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> OneValue(TW_UINT16 type, TW_UINT32 item);
std::vector<uint8_t> ArrayOf(TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t numItems = ~0u);
std::vector<uint8_t> EnumerationOf(TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t current,
                                   uint32_t def, uint32_t numItems = ~0u);
std::vector<uint8_t> RangeOf(TW_UINT16 type, uint32_t min, uint32_t max, uint32_t step, uint32_t def, uint32_t cur);

// A capability's answer as the application reads it.
struct CapAnswer {
  TW_UINT16 rc = 0;
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<int32_t> items;  // the values (ONEVALUE: one)
  uint32_t currentIndex = 0, defaultIndex = 0;
  std::string text;  // a string item
  TW_FIX32 fix{};    // a FIX32 item
  TW_FRAME frame{};  // a frame item
  std::vector<uint8_t> bytes;  // the container as it came
};

class TwainTest : public ::testing::Test {
 protected:
  TwainTest();
  ~TwainTest() override;

  // One simulated camera of the model in front of the scene.
  void Cameras(const std::string& model = "KMV 2K", const kmvsim::Scene& scene = {});
  // The triplet from an application (the first by default) to the source.
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return CallFrom(&app_, dg, dat, msg, data); }
  TW_UINT16 CallFrom(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return twEntry(origin, dg, dat, msg, data);
  }
  // The manager's entries and MSG_OPENDS from the application; the camera as the test configured.
  TW_UINT16 Open(TW_IDENTITY* origin = nullptr);
  // Opened with a camera, captures made small (quarter resolution) and quick (20 ms, no frames).
  void OpenWithCamera();
  // The settings of an open source made for small, quick captures.
  void QuickCaptures();
  // DAT_STATUS as the application asks for it.
  TW_UINT16 Condition(TW_IDENTITY* origin = nullptr);
  // MSG_ENABLEDS.
  TW_UINT16 Enable(bool showUi);
  // What the last call left for after it: its acquisition, then its notifications sent.
  void Flush() {
    twRunAfterCall();
    twSendNotifications(twTakeNotifications());
  }
  // The messages the manager received, in order.
  std::vector<TW_UINT16> Notified() const;

  CapAnswer GetCap(TW_UINT16 cap, TW_UINT16 msg = MSG_GET);
  TW_UINT16 SetCap(TW_UINT16 cap, TW_UINT16 conType, const std::vector<uint8_t>& container);

  std::vector<std::string> Texts() { return apptest::MessageTexts(env_.Ui()); }

  apptest::AppEnv env_;
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  // State in a folder, so that the remote button tool reaches the cameras.
  testsupport::SimCameras sim_{{}, true};
  TestSourceApp source_;
  TW_IDENTITY app_ = ApplicationIdentity(7, "Test App");
  TW_IDENTITY other_ = ApplicationIdentity(9, "Other App");
  TW_IDENTITY dsId_{};
};

}  // namespace twaintest
