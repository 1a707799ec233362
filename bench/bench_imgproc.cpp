// ipRxt conversion speed: 14-bit RGB (554) to a 24-bit DIB (792) with curves, matrix, exposure and
// tone curves, sharpening off and on, on one thread and on all, beside the same chain done by
// OpenCV (LUT, cv::transform, LUT; on one thread and on all) and a memcpy of the output (the
// floor). Argument `threads`: 1, or 0 for all of the machine's; the counter says how many.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_threads.h"
#include "iprxt/iprxt.h"

namespace {

constexpr int kSizes[][2] = {{1600, 1200}, {2000, 1600}};

// A camera-like 14-bit image: smooth shading, edges and sensor noise.
std::vector<uint16_t> MakeSource(int w, int h) {
  std::vector<uint16_t> px(size_t(w) * h * 3);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 40);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double shade = 6000 + 4000 * std::sin(x * 0.01) * std::cos(y * 0.013);
      const double edge = ((x / 97 + y / 61) % 3) * 1500;
      for (int c = 0; c < 3; ++c) {
        const double v = shade * (0.7 + 0.15 * c) + edge + noise(rng);
        px[(size_t(y) * w + x) * 3 + c] = static_cast<uint16_t>(std::clamp(v, 0.0, 16383.0));
      }
    }
  }
  return px;
}

struct Params {
  float curves[3][256];
  float matrix[9] = {1.5f, -0.35f, -0.15f, -0.25f, 1.45f, -0.2f, -0.05f, -0.45f, 1.5f};  // camera to display
  float exposure[3] = {0.25f, 0.1f, -0.15f};
  float offset[3] = {0, 2, 0};
  float toneGamma[9] = {0, 0, 0, 1, 1, 1, 1.8f, 1.8f, 1.8f};  // offsets, gains, gammas
  float saturation[3] = {1.2f, 1.2f, 1.2f};

  Params() {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) {
        curves[c][i] = static_cast<float>(255.0 * std::pow(i / 255.0, 0.85 + 0.05 * c));
      }
    }
  }

  void Send(int sharpenLevel) const {
    ipRxt_ResetToIdentity();
    std::vector<float> cm(3 * 256 + 9);
    std::memcpy(cm.data(), curves, sizeof(curves));
    std::memcpy(cm.data() + 768, matrix, sizeof(matrix));
    ipRxt_SetParam(IPRXT_CURVES_AND_MATRIX, cm.data());
    ipRxt_SetParam(IPRXT_EXPOSURE, exposure);
    ipRxt_SetParam(IPRXT_OFFSET, offset);
    ipRxt_SetParam(IPRXT_TONE_GAMMA, toneGamma);
    ipRxt_SetParam(IPRXT_SATURATION, saturation);
    SharpenBlock sb{};
    sb.level = static_cast<int16_t>(sharpenLevel);
    sb.method = 0;
    sb.windowSize = 5;
    ipRxt_SetParam(IPRXT_SHARPEN, &sb);
  }
};

size_t DibLineBytes(int w) {
  return (size_t(w) * 3 + 3) / 4 * 4;
}

// Converts the image once per iteration; argument 2 is the sharpening level (0 off), argument 3
// the threads. With `timeTables` false the tables are built outside the timing.
void RunConversion(benchmark::State& state, bool timeTables) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const kmvbench::OurThreads threads(state, state.range(3));
  const std::vector<uint16_t> src = MakeSource(w, h);
  std::vector<uint8_t> out(DibLineBytes(w) * h);
  Params().Send(static_cast<int>(state.range(2)));
  ipRxtSource s{src.data(), 554, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0};
  ipRxtTarget t{792, 0};
  for (auto _ : state) {
    if (!timeTables) {
      state.PauseTiming();
    }
    const int rc = ipRxt_Initialize(&s, &t);
    if (!timeTables) {
      state.ResumeTiming();
    }
    if (rc != 0 || ipRxt_GetImageData(out.data(), static_cast<uint16_t>(h)) != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    ipRxt_Done();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  state.SetBytesProcessed(state.iterations() * int64_t(out.size()));
}

// Tables, all lines, done.
void BM_ipRxt_554to792(benchmark::State& state) {
  RunConversion(state, true);
}

// The lines only.
void BM_ipRxt_554to792_LinesOnly(benchmark::State& state) {
  RunConversion(state, false);
}

void BM_MemcpyOutput(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  std::vector<uint8_t> a(DibLineBytes(w) * h, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  state.SetBytesProcessed(state.iterations() * int64_t(a.size()));
}

#ifdef KMV_HAVE_OPENCV
// The same steps with OpenCV: 14 to 8 bits (its LUT takes 8-bit input only), input curves with
// exposure (LUT), the matrices in one 3 x 3 transform (to B, G, R), tone curves (LUT).
void BM_OpenCV_LutTransformLut(benchmark::State& state) {
  const kmvbench::OpenCvThreads threads(state, state.range(2));
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  std::vector<uint16_t> src = MakeSource(w, h);
  const cv::Mat in(h, w, CV_16UC3, src.data());
  const Params p;
  cv::Mat curves(1, 256, CV_8UC3), tone(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double x = std::clamp((i + double(p.offset[c])) * std::exp2(double(p.exposure[c])), 0.0, 255.0);
      curves.at<cv::Vec3b>(0, i)[c] = cv::saturate_cast<uint8_t>(p.curves[c][static_cast<int>(x)]);
      tone.at<cv::Vec3b>(0, i)[c] = cv::saturate_cast<uint8_t>(255.0 * std::pow(i / 255.0, 1 / 1.8));
    }
  }
  const float s = p.saturation[0], o = (1 - s) / 2;
  const cv::Matx33f colour(o, o, s, o, s, o, s, o, o);  // rows B, G, R
  const cv::Matx33f m = colour * cv::Matx33f(p.matrix);
  cv::Mat eight, a, b, c;
  for (auto _ : state) {
    in.convertTo(eight, CV_8UC3, 1.0 / 64);
    cv::LUT(eight, curves, a);
    cv::transform(a, b, m);
    cv::LUT(b, tone, c);
    benchmark::DoNotOptimize(c.data);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  state.SetBytesProcessed(state.iterations() * int64_t(c.total() * c.elemSize()));
}
#endif

// Sizes, sharpening off and on, one thread and all; the peers without sharpening.
void Sizes(benchmark::internal::Benchmark* b, bool ours) {
  for (const auto& s : kSizes) {
    for (int threads : {1, 0}) {
      if (ours) {
        b->Args({s[0], s[1], 0, threads});
        b->Args({s[0], s[1], 8, threads});
      } else {
        b->Args({s[0], s[1], threads});
      }
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ipRxt_554to792)->Apply([](auto* b) { Sizes(b, true); }) -> ArgNames({"w", "h", "sharpen", "threads"});
BENCHMARK(BM_ipRxt_554to792_LinesOnly)
    ->Apply([](auto* b) { Sizes(b, true); }) -> ArgNames({"w", "h", "sharpen", "threads"});
#ifdef KMV_HAVE_OPENCV
BENCHMARK(BM_OpenCV_LutTransformLut)->Apply([](auto* b) { Sizes(b, false); }) -> ArgNames({"w", "h", "threads"});
#endif
BENCHMARK(BM_MemcpyOutput)
    ->Apply([](auto* b) {
      for (const auto& s : kSizes) b->Args({s[0], s[1]});
    }) -> ArgNames({"w", "h"}) -> Unit(benchmark::kMillisecond);

}  // namespace
