// The camera library's fault sweep. A clean run of each piece of work over a simulated camera is
// recorded: the open, a capture of model types 4, 6 and 8 (exposure started, image read and
// converted) and live preview (three frames). Then the work runs again on a fresh camera with one
// fault planted at one command of that run, for commands of the run (a sample in the normal test
// run, every one with KMV_FAULT_SWEEP=full) and each kind of fault. Every faulted run must end
// within a bounded time of the test clock (no wait without end) with a result code of the
// library's families; brought back as the user would, the camera must open and do the work again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "camera/result.h"
#include "camera/rxt.h"
#include "kmvsim/scene.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"

namespace {

using testsupport::FaultKind;
using testsupport::FaultPoint;

// The codes a library call may answer (camera/result.h): success, cancelled, a sense key the
// decoder does not name, a status of the device I/O component, decoded sense data, the library's
// own failures, an unknown transport result.
bool LibraryCode(int code) {
  return code == RXT_OK || code == RXT_CANCELLED || (code >= 2 && code <= 15) || (code >= 10001 && code <= 10099) ||
         (code >= RXTSENSEERR_NOSENSE && code <= RXTSENSEERR_HWFLASHWRITE) ||
         (code >= RXTERR_NOMEMORY && code <= RXTERR_TOODARK) || code == RXTERR_UNKNOWNHRESULT;
}

// The longest a faulted run may take on the test clock: a camera busy without end is given up
// after a minute per command, and the readiness waits after it add their own.
constexpr uint64_t kLongestRunMs = 30ull * 60 * 1000;

struct Work {
  const char* name;
  const char* model;
  // Runs the work on a closed handle: the first result that is not 0, or 0. The handle is closed
  // again at the end.
  int (*run)(CameraHandle* handle);
};

// Opens the camera with the gains of the next exposure set, as the application's white balance
// sets them.
int Open(CameraHandle* handle) {
  const int result = RXT_Init(nullptr, handle, nullptr, 1, nullptr, 0);
  if (result == 0 && handle->calibration)
    for (float& gain : handle->calibration->channelGains) gain = 1.0f;
  return result;
}

int OpenOnly(CameraHandle* handle) {
  const int result = Open(handle);
  RXT_Deinit(nullptr, handle);
  return result;
}

// An exposure in a capture window, then the picture as the application takes it (24 bits per
// pixel: the line transfer of the earlier models; 48: the raw read and demosaic of the newer).
int CaptureOf(CameraHandle* handle, int windowMode, int resolutionMode, int bits) {
  int result = Open(handle);
  if (result == 0) result = RXT_SetCaptureMode(handle, windowMode);
  if (result == 0) result = RXTS_StartExposure(handle, 0);
  if (result == 0) {
    const RxtCaptureArgs args{handle, 0, resolutionMode, 0, &result};
    CameraImage* image = bits == 24 ? RXT_CaptureDib24(args) : RXT_CaptureDib48(args);
    if (image) RXT_FreeBuffer(image);
    if (result == 0 && !image) result = -1;  // a failure without its code
  }
  RXT_EndImageTransfer();
  RXT_Deinit(nullptr, handle);
  return result;
}

int CaptureEarlierModel(CameraHandle* handle) {
  return CaptureOf(handle, RXT_MODE_HALF, 0, 24);
}

int CaptureNewerModel(CameraHandle* handle) {
  return CaptureOf(handle, RXT_MODE_FULL, RXT_MODE_QUARTER, 48);
}

int Preview(CameraHandle* handle) {
  int result = Open(handle);
  if (result == 0) result = RXT_SetPreviewOptions(0, 0, 0);
  if (result == 0) result = RXT_StartPreview(handle);
  for (int frame = 0; frame < 3 && result == 0; ++frame) {
    int level = 0;
    if (!RXT_GetPreviewFrame(handle, &level, &result) && result == 0) result = -1;
  }
  if (handle->state == RXT_STATE_OPEN) {
    const int stopped = RXT_StopPreview(handle);
    if (result == 0) result = stopped;
  }
  RXT_FreePreviewBuffers();
  RXT_Deinit(nullptr, handle);
  return result;
}

const Work kWorks[] = {
    {"open", "KMV 3K", OpenOnly},
    {"capture_type_4", "EKMV", CaptureEarlierModel},
    {"capture_type_6", "KMV 2K", CaptureNewerModel},
    {"capture_type_8", "KMV 3K", CaptureNewerModel},
    {"preview", "KMV 2K", Preview},
};

class CameraSweep : public ::testing::TestWithParam<std::tuple<size_t, FaultKind>> {
 protected:
  // A fresh camera of the work's model in front of a plain grey scene.
  kmvsim::SimCamera& FreshCamera(const Work& work) {
    sim_.Configure({testsupport::SimCamera(work.model, 0, 2)});
    kmvsim::SetScene(sim_.At(0, 2), kmvsim::Scene{kmvsim::SceneKind::kGrey, 4000, 0});
    return sim_.At(0, 2);
  }

  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 1};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_;
};

TEST_P(CameraSweep, EveryFaultEndsWithACodeAndTheCameraWorksAfterwards) {
  const Work& work = kWorks[std::get<0>(GetParam())];
  const FaultKind kind = std::get<1>(GetParam());
  // The clean run.
  FreshCamera(work);
  CameraHandle clean{};
  ASSERT_EQ(work.run(&clean), 0) << work.name << " does not work without a fault";
  const std::vector<kmvsim::LogEntry> reference = sim_.CommandsTo(0, 2, /*withInquiry=*/true);
  ASSERT_FALSE(reference.empty());

  std::vector<FaultPoint> points;
  for (FaultPoint& p : testsupport::SweepPoints(reference, testsupport::FullSweepAsked()))
    if (p.kind == kind) points.push_back(std::move(p));
  points = testsupport::ThisShard(std::move(points));
  std::vector<std::string> problems;
  uint64_t longest = 0;
  for (const FaultPoint& point : points) {
    kmvsim::SimCamera& camera = FreshCamera(work);
    testsupport::PlantFault(camera, point);
    CameraHandle handle{};
    const uint64_t start = clock_.NowMs();
    const int result = work.run(&handle);
    const uint64_t took = clock_.NowMs() - start;
    longest = std::max(longest, took);
    if (took > kLongestRunMs) problems.push_back(point.name + ": took " + std::to_string(took / 1000) + " s");
    if (!LibraryCode(result)) problems.push_back(point.name + ": result " + std::to_string(result));
    // Brought back: the camera opens and does the work.
    testsupport::BringBack(camera, kind);
    CameraHandle again{};
    if (const int after = work.run(&again); after != 0)
      problems.push_back(point.name + ": afterwards " + std::to_string(after));
  }
  std::printf("%s, %s: %zu points, the longest run %llu ms of the test clock\n", work.name,
              testsupport::FaultName(kind), points.size(), static_cast<unsigned long long>(longest));
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << points.size() << " points, the first: "
                                << (problems.empty() ? "" : problems.front());
  for (size_t i = 1; i < problems.size() && i < 20; ++i) ADD_FAILURE() << problems[i];
}

INSTANTIATE_TEST_SUITE_P(Faults, CameraSweep,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kWorks)),
                                            ::testing::ValuesIn(testsupport::kFaultKinds)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, FaultKind>>& info) {
                           std::string name = std::string(kWorks[std::get<0>(info.param)].name) + "_" +
                                              testsupport::FaultName(std::get<1>(info.param));
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
