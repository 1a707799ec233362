// A full capture of the KMV 3K (type 8: 2008 x 1608 raw samples) from a simulated camera, the way
// the application takes it: exposure start, then RXT_CaptureDib48 at full size (raw read through
// the device I/O component and the bus replacement, flat field, demosaic), with a flat-field table
// registered and switched on. Time comes from a fake clock, so the readiness polls cost nothing.
//
// The simulated camera makes its pixels while the image is read (noise, vignetting, its scene):
// that is no work of the library. BM_Capture_RawReadOfTheSimulatedCamera measures the raw read
// alone (the camera's pixels and the transfer through the device layers), to be taken off the
// capture; BM_Camera_CaptureLibraryWork (bench_camera.cpp) measures the library's own work.
// Argument `threads`: 1, or 0 for all of the machine's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bench_threads.h"
#include "camera/rxt.h"
#include "kmvsim/bus.h"
#include "kmvsim/config.h"
#include "winplat/clock.h"

namespace {

// One simulated KMV 3K, open, in full-size capture mode, flat field on.
class SimulatedCamera {
 public:
  SimulatedCamera() {
    // The build's registry (where the device I/O component is registered) and the simulated bus.
    setenv("KMV_REGISTRY", KMV_BENCH_REGISTRY, 0);
    setenv("KMV_ASPI_BACKEND", "sim", 1);
    kmvsim::Config config;
    config.cameras.push_back(kmvsim::MakeCamera("KMV 3K", 0, 2));
    config.cameras.back().powerOnAttention = false;
    kmvsim::Bus::Instance().Configure(config);
    kmvsim::Bus::Instance().EnableLog(false);
    ok_ = RXT_Init(nullptr, &handle_, nullptr, 1, nullptr, 0) == 0 && handle_.calibration;
    if (ok_)
      for (float& g : handle_.calibration->channelGains) g = 1.0f;  // the gains of the next exposure
    ok_ = ok_ && RXT_SetCaptureMode(&handle_, RXT_MODE_FULL) == 0;
    std::vector<float> grid(20 * 20 * 4);
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = 1.0f + 0.2f * static_cast<float>(i % 29) / 29;
    ok_ = ok_ && RXTIO_SetFlatFieldTable(handle_.serial, grid.data(), 20, 20) == 0 && RXTIO_EnableFlatField(1) == 0;
  }
  ~SimulatedCamera() {
    RXT_Deinit(nullptr, &handle_);
    kmvsim::Bus::Instance().Reset();
  }
  bool ok() const { return ok_; }
  CameraHandle* handle() { return &handle_; }

 private:
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scoped_{&clock_};
  CameraHandle handle_{};
  bool ok_ = false;
};

struct ImageDeleter {
  void operator()(CameraImage* image) const { RXT_FreeBuffer(image); }
};

void BM_Capture_FullFromTheSimulatedCamera(benchmark::State& state) {
  const kmvbench::OurThreads threads(state, state.range(0));
  SimulatedCamera camera;
  if (!camera.ok()) return state.SkipWithError("the simulated camera did not open");
  for (auto _ : state) {
    int result = -1;
    if (RXTS_StartExposure(camera.handle(), 0) != 0) return state.SkipWithError("exposure start failed");
    std::unique_ptr<CameraImage, ImageDeleter> image(RXT_CaptureDib48({camera.handle(), 0, 1, 0, &result}));
    if (!image || result != 0) return state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(image.get());
  }
}

void BM_Capture_RawReadOfTheSimulatedCamera(benchmark::State& state) {
  SimulatedCamera camera;
  if (!camera.ok()) return state.SkipWithError("the simulated camera did not open");
  for (auto _ : state) {
    HGLOBAL block = nullptr;
    if (RXTS_StartExposure(camera.handle(), 0) != 0 || RXTIO_ReadImage(&block, 1) != 0)
      return state.SkipWithError("raw read failed");
    GlobalFree(block);
  }
}

}  // namespace

BENCHMARK(BM_Capture_FullFromTheSimulatedCamera)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_RawReadOfTheSimulatedCamera)->UseRealTime()->Unit(benchmark::kMillisecond);
