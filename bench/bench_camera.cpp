// Camera library speed on the frames of the KMV 3K (2008 x 1608 raw samples, 14 bits): the full
// demosaic into a 48-bit 2000 x 1600 image on one thread and on all, beside OpenCV's 16-bit Bayer
// demosaic (bilinear and edge-aware, on one thread and on all) and a memcpy of the output size
// (the memory-bandwidth floor); the library's own work of a full capture (new image, flat field,
// demosaic, free); the fast 8-bit demosaic of the live preview (one frame every 50 ms); flat-field
// application to a raw frame and the averaging of a 48-bit image by 2 and 4.
//
// Argument `threads`: 1, or 0 for all of the machine's (kmv::BandThreads); the counter `threads`
// says how many each side used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_threads.h"
#include "camera/rxt.h"

#ifdef KMV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kRawLines = 1608, kRawPixels = 2008;
constexpr int kWidth = kRawPixels - 8, kHeight = kRawLines - 8;
const double kCameraMatrix[3][4] = {
    {1.5f, -0.2f, -0.2f, -0.1f}, {-0.15f, 0.6f, 0.6f, -0.05f}, {-0.05f, -0.25f, -0.25f, 1.55f}};

// A camera-like raw frame (red first): smooth shading per colour, edges and sensor noise.
std::vector<uint8_t> MakeRaw(int lines, int pixels, int bytes) {
  std::vector<uint8_t> block(RXT_RAW_HEADER_SIZE + size_t(lines) * pixels * bytes);
  auto* h = reinterpret_cast<RawImageHeader*>(block.data());
  h->lines = static_cast<uint16_t>(lines);
  h->pixels = static_cast<uint16_t>(pixels);
  h->bytesPerSample = static_cast<uint16_t>(bytes);
  h->one = 1;
  h->phase = RXT_BayerPhase(0, 0);
  h->sampleOffset = RXT_RAW_SAMPLE_OFFSET;
  h->sensorLines = static_cast<int16_t>(lines);
  h->sensorPixels = static_cast<int16_t>(pixels);
  h->blackLevel = 256;
  std::strcpy(h->serial, "30012345");
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 30);
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < pixels; ++x) {
      const int kind = RXT_BayerKind(h->phase, y, x);
      const double shade = 6000 + 4000 * std::sin(x * 0.01) * std::cos(y * 0.013);
      const double edge = ((x / 97 + y / 61) % 3) * 1500;
      const double v = std::clamp(shade * (0.6 + 0.15 * kind) + edge + noise(rng), 0.0, 16383.0);
      if (bytes == 2) {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(&block[RXT_RAW_HEADER_SIZE + 2 * (size_t(y) * pixels + x)], &s, 2);
      } else {
        block[RXT_RAW_HEADER_SIZE + size_t(y) * pixels + x] = static_cast<uint8_t>(v / 64);
      }
    }
  return block;
}

struct ImageDeleter {
  void operator()(CameraImage* image) const { RXT_FreeBuffer(image); }
};
using Image = std::unique_ptr<CameraImage, ImageDeleter>;

// Argument vector 0: the plain per-pixel code instead of the vector code.
void BM_Camera_DemosaicFull48(benchmark::State& state) {
  const bool was = rxt::UseVectorDemosaic(state.range(0) != 0);
  const kmvbench::OurThreads threads(state, state.range(1));
  const std::vector<uint8_t> raw = MakeRaw(kRawLines, kRawPixels, 2);
  Image image(RXT_NewDib(kWidth, kHeight, 48));
  for (auto _ : state) {
    if (rxt::DemosaicFull(raw.data(), image.get(), kCameraMatrix, 16383, false, {}) != S_OK) {
      state.SkipWithError("demosaic failed");
      break;
    }
    benchmark::DoNotOptimize(RXT_GetDibBits(image.get()));
    benchmark::ClobberMemory();
  }
  rxt::UseVectorDemosaic(was);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t(image->biSizeImage));
}

void BM_Camera_MemcpyOutput48(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(kWidth) * kHeight * 6, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t(a.size()));
}

#ifdef KMV_HAVE_OPENCV
// OpenCV's demosaic of the same frame (red first: its BayerBG pattern) to 16-bit B, G, R.
// Argument edgeaware 1: edge-aware, else bilinear.
void BM_Camera_OpenCV_Bayer16(benchmark::State& state) {
  const kmvbench::OpenCvThreads threads(state, state.range(1));
  std::vector<uint8_t> raw = MakeRaw(kRawLines, kRawPixels, 2);
  const cv::Mat in(kRawLines, kRawPixels, CV_16UC1, raw.data() + RXT_RAW_HEADER_SIZE);
  const int code = state.range(0) ? cv::COLOR_BayerBG2BGR_EA : cv::COLOR_BayerBG2BGR;
  cv::Mat out;
  for (auto _ : state) {
    cv::cvtColor(in, out, code);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRawPixels * kRawLines);
  state.SetBytesProcessed(state.iterations() * int64_t(out.total() * out.elemSize()));
}
#endif

// The colour preview frame of a model: its window is one preview pixel larger on each side.
void BM_Camera_FastDemosaicPreview(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<uint8_t> raw = MakeRaw(height + 2, width + 2, 1);
  Image image(RXT_NewDib(width, height, 24));
  float input[256];
  uint8_t output[1024];
  for (int i = 0; i < 256; ++i) input[i] = static_cast<float>(i);
  for (int i = 0; i < 1024; ++i) output[i] = static_cast<uint8_t>(i / 4);
  float matrix[3][4];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k) matrix[j][k] = static_cast<float>(4 * kCameraMatrix[j][k]);
  for (auto _ : state) {
    if (FAILED(rxt::DemosaicFast(raw.data(), image.get(), input, matrix, output, true))) {
      state.SkipWithError("demosaic failed");
      break;
    }
    benchmark::DoNotOptimize(RXT_GetDibBits(image.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// A transport with a 20 x 20 flat-field table for the frames' camera, switched on.
struct FlatFieldTransport {
  CCameraTransport transport;
  FlatFieldTransport() {
    constexpr int kGrid = 20;
    std::vector<float> grid(kGrid * kGrid * 4);
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = 1.0f + 0.3f * static_cast<float>(i % 37) / 37;
    transport.Initialize();
    transport.SetFlatFieldTable("30012345", grid.data(), kGrid, kGrid);
    transport.EnableFlatField(1);
  }
};

// What a full capture of a type 8 camera costs the library once the raw frame is read: a new
// image, the flat field (applied to each raw row as the demosaic reads it, as the capture does;
// the raw frame stays as it is), the demosaic, and freeing the image.
void BM_Camera_CaptureLibraryWork(benchmark::State& state) {
  const kmvbench::OurThreads threads(state, state.range(0));
  const std::vector<uint8_t> raw = MakeRaw(kRawLines, kRawPixels, 2);
  FlatFieldTransport flat;
  for (auto _ : state) {
    Image image(RXT_NewDib(kWidth, kHeight, 48));
    rxt::FlatFieldRows rows;
    if (!image || flat.transport.FlatFieldRowsOf(raw.data(), &rows) != S_OK || !rows.Active() ||
        rxt::DemosaicFull(raw.data(), image.get(), kCameraMatrix, 16383, false, {}, &rows) != S_OK) {
      state.SkipWithError("capture failed");
      break;
    }
    benchmark::DoNotOptimize(RXT_GetDibBits(image.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Camera_FlatFieldApply(benchmark::State& state) {
  const kmvbench::OurThreads threads(state, state.range(0));
  std::vector<uint8_t> raw = MakeRaw(kRawLines, kRawPixels, 2);
  const std::vector<uint8_t> original = raw;
  FlatFieldTransport flat;
  CCameraTransport& transport = flat.transport;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(raw.data(), original.data(), raw.size());
    state.ResumeTiming();
    transport.ApplyFlatField(raw.data());
    benchmark::DoNotOptimize(raw.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRawPixels * kRawLines);
}

void BM_Camera_AverageDib48(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  Image image(RXT_NewDib(kWidth, kHeight, 48));
  uint8_t* p = RXT_GetDibBits(image.get());
  for (size_t i = 0; i < image->biSizeImage; ++i) p[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    Image reduced(RXT_AverageDib(image.get(), factor));
    benchmark::DoNotOptimize(reduced.get());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_Camera_DemosaicFull48)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->ArgNames({"vector", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#ifdef KMV_HAVE_OPENCV
BENCHMARK(BM_Camera_OpenCV_Bayer16)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->ArgNames({"edgeaware", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Camera_CaptureLibraryWork)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera_MemcpyOutput48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera_FastDemosaicPreview)
    ->Args({320, 240})
    ->Args({284, 224})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Camera_FlatFieldApply)->Arg(1)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera_AverageDib48)->Arg(2)->Arg(4)->ArgName("factor")->Unit(benchmark::kMillisecond);

}  // namespace
