// What the camera library's tests share: a camera handle over simulated cameras, the test clock,
// and the commands a camera received.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/rxt.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"

namespace camtest {

using testsupport::SimCamera;

// The CDBs of the commands (INQUIRY left out) the camera at an address received.
inline std::vector<std::vector<uint8_t>> Cdbs(const testsupport::SimCameras& sim, int adapter = 0, int target = 2) {
  std::vector<std::vector<uint8_t>> out;
  for (const kmvsim::LogEntry& e : sim.CommandsTo(adapter, target)) out.push_back(e.cdb);
  return out;
}

// The last command with this CDB prefix.
inline std::optional<kmvsim::LogEntry> Last(const std::vector<kmvsim::LogEntry>& log, std::vector<uint8_t> prefix) {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), it->cdb.begin())) return *it;
  return std::nullopt;
}

inline std::vector<uint8_t> FloatsBE(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float v : values) {
    uint8_t b[4];
    RXT_PutFloatBE(b, v);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Tests over simulated cameras. Time is a test clock that moves only when someone waits (so
// waits are counted exactly and cost nothing); the handle is closed at the end, and the region of
// interest, which the library keeps for the whole process, is left unset for the next test.
class CameraTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RXT_Deinit(nullptr, &handle_);
    (void)RXT_SetRoi(&handle_, 0, 0, 0, 0);  // always 0
  }

  int Open(char* filter = nullptr, uint16_t deviceId = 0) {
    return RXT_Init(nullptr, &handle_, nullptr, 1, filter, deviceId);
  }
  // Opens one camera of this model at 0/2.
  void OpenOne(const char* model, const std::string& serial = "") {
    sim_.Configure({SimCamera(model, 0, 2, serial)});
    ASSERT_EQ(Open(), 0);
    sim_.ClearLog();
  }
  kmvsim::SimCamera& Camera() { return sim_.At(0, 2); }
  // Opens a camera that was just switched on (the open's serial read meets the power-on
  // attention, which stays the client's last sense), clears the current sense data and asks the
  // camera, unplugged, whether it is ready. The decoded current sense data afterwards.
  int SenseAfterAFailedRawRequest() {
    sim_.Configure({SimCamera("KMV 2K", 0, 2, "", /*powerOnAttention=*/true)});
    EXPECT_EQ(Open(), 0);
    const uint8_t zero[18] = {};
    RXTS_SetSenseData(zero);
    Camera().SetUnplugged(true);
    EXPECT_EQ(RXTS_TestUnitReady(&handle_), scERR_TIMEOUT_SEL);
    Camera().SetUnplugged(false);
    return RXTS_GetCurrentSenseError(nullptr);
  }
  std::vector<kmvsim::LogEntry> Log() const { return sim_.CommandsTo(0, 2); }

  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_;
  CameraHandle handle_{};
};

// A camera of a type that RXT_Init does not attach (the earliest models): the device layer is
// started and the first listed device attached by hand, and the handle made to say so.
class DirectCamera {
 public:
  DirectCamera(CameraHandle* handle, int modelType, float firmwareVersion) : handle_(handle) {
    EXPECT_EQ(RXTIO_Start(), 0);
    RodEzDeviceNode* list = nullptr;
    int count = 0;
    EXPECT_EQ(RXTIO_GetDeviceList(&list, &count, 1), 0);
    if (list) {
      EXPECT_EQ(RXTIO_SelectDevice(&list->record), 0);
    }
    RXTIO_FreeDeviceList(list);
    handle->modelType = modelType;
    handle->state = RXT_STATE_OPEN;
    handle->firmwareVersion = firmwareVersion;
  }
  ~DirectCamera() {
    RXTIO_ReleaseDevice();
    RXTIO_Stop();
    handle_->state = RXT_STATE_CLOSED;
  }

 private:
  CameraHandle* handle_;
};

}  // namespace camtest
