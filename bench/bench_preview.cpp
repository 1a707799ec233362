// The live preview's conversion of one frame, as EKMV_ReadPreviewFrame does it once the camera's
// data are in (the viewfinder asks for a frame every 50 ms): types 6 and 8 in colour with the mean
// level (tone-mapped copy, mean, fast demosaic through the transport's tables), type 4 in colour
// (rows turned upright and into B, G, R, the mean level, colour correction) and in grey; and the
// line conversion of a whole type 4 picture (stripe expansion, chroma median, size) for the captures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "camera/rxt.h"

namespace {

struct DibDeleter {
  void operator()(CameraImage* image) const { RXT_FreeBuffer(image); }
};
using Dib = std::unique_ptr<CameraImage, DibDeleter>;

// Bytes of a frame: soft shading, a few edges, some noise.
std::vector<uint8_t> FrameBytes(size_t count, size_t rowBytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t row = i / rowBytes, col = i % rowBytes;
    const double v = 110 + 60 * std::sin(col * 0.02) * std::cos(row * 0.03) + ((col / 40 + row / 30) % 2) * 40;
    bytes[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
  }
  return bytes;
}

// Colour tables with a mild matrix, as a colour-processing file gives them. The library's result.
int LoadColourTables() {
  std::vector<int16_t> input(3 * RXT_INPUT_LEVELS);
  std::vector<uint8_t> output(3 * RXT_OUTPUT_LEVELS);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < RXT_INPUT_LEVELS; ++v) input[c * RXT_INPUT_LEVELS + v] = static_cast<int16_t>(16 * v);
    for (int v = 0; v < RXT_OUTPUT_LEVELS; ++v) output[c * RXT_OUTPUT_LEVELS + v] = static_cast<uint8_t>(v / 16);
  }
  const float matrix[9] = {1.3f, -0.2f, -0.1f, -0.15f, 1.25f, -0.1f, -0.05f, -0.3f, 1.35f};
  return RXT_BuildColorTables(input.data(), matrix, output.data());
}

// Types 6 and 8: the raw block of a colour preview frame (one preview pixel more on each side).
void BM_Preview_ColourFrameWithLevel(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  // The transport object holds the fast demosaic's tables; without a device its component is
  // missing, which the conversion does not need.
  // Its status is dropped on purpose: only the transport object is needed, which the next line checks.
  (void)RXTIO_Start();
  if (!RXTIO_Transport()) {
    state.SkipWithError("no transport object");
    return;
  }
  std::vector<float> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<float>(i);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (RXT_SetProcessingTables(curve.data(), identity, curve.data()) != 0) {
    state.SkipWithError("no processing tables");
    return;
  }
  const size_t lines = height + 2, pixels = width + 2;
  std::vector<uint8_t> raw(RXT_RAW_HEADER_SIZE);
  auto* h = reinterpret_cast<RawImageHeader*>(raw.data());
  h->lines = static_cast<uint16_t>(lines);
  h->pixels = static_cast<uint16_t>(pixels);
  h->bytesPerSample = 1;
  h->one = 1;
  h->phase = RXT_BayerPhase(0, 0);
  h->sampleOffset = RXT_RAW_SAMPLE_OFFSET;
  const std::vector<uint8_t> samples = FrameBytes(lines * pixels, pixels, 3);
  raw.insert(raw.end(), samples.begin(), samples.end());
  Dib image(RXT_NewDib(width, height, 24));
  int level = 0;
  for (auto _ : state) {
    if (RXT_ConvertColorPreview(raw.data(), image.get(), &level) != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(level);
    benchmark::ClobberMemory();
  }
  RXTIO_Stop();
  state.SetItemsProcessed(state.iterations() * width * height);
}

// Type 4: the camera's R, G, B bytes (or grey bytes) of a 270 x 201 frame into the preview image,
// its mean level, and in colour the correction through the colour tables.
void BM_Preview_TypeFourFrame(benchmark::State& state) {
  const bool colour = state.range(0) != 0;
  constexpr int kWidth = 270, kHeight = 201;
  const size_t bytes = size_t{kWidth} * kHeight * (colour ? 3 : 1);
  const std::vector<uint8_t> data = FrameBytes(bytes, kWidth * (colour ? 3 : 1), 5);
  Dib image(RXT_NewDib(kWidth, kHeight, 24));
  if (colour && LoadColourTables() != 0) {
    state.SkipWithError("no colour tables");
    return;
  }
  for (auto _ : state) {
    RXT_WritePreviewRows(data.data(), image.get(), colour);
    int level = RXT_MeanLevel(data.data(), static_cast<uint32_t>(bytes), 0, nullptr);
    benchmark::DoNotOptimize(level);
    if (colour) {
      int result = 0;
      RXT_ColorCorrectDib(image.get(), 1, &result);
    }
    benchmark::ClobberMemory();
  }
  RXT_FreeColorProcessing();
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A whole type 4 picture, 600 lines of 533 triplets, converted in blocks of lines by mode (0 base
// 8-bit, 1 double 16-bit).
void BM_Lines_TypeFourPicture(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int bytes = mode == RXT_LINES_DOUBLE ? 2 : 1;
  const size_t outWidth = mode == RXT_LINES_DOUBLE ? 1600 : 800, perBlock = bytes == 2 ? 18 : 36;
  const size_t lineBytes = 533 * 3 * size_t(bytes);
  std::vector<uint8_t> lines = FrameBytes(600 * lineBytes, lineBytes, 7);
  if (bytes == 2)
    for (size_t i = 1; i < lines.size(); i += 2) lines[i] &= 0x3F;  // 14 significant bits
  const size_t outPerBlock = mode == RXT_LINES_DOUBLE ? 2 * perBlock : perBlock;
  std::vector<uint8_t> out(outPerBlock * outWidth * 3 * bytes);
  for (auto _ : state) {
    if (RXT_SetupLineConversion(mode, 0, 533, bytes, outWidth, 9) != 0) {
      state.SkipWithError("set-up failed");
      break;
    }
    for (size_t first = 0; first < 600; first += perBlock) {
      size_t written = 0;
      // Set up above, so the conversion cannot fail: dropped on purpose.
      (void)RXT_ConvertLines(out.data(), lines.data() + first * lineBytes, first, std::min(perBlock, 600 - first),
                             &written);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  RXT_FreeLineConversion();
  state.SetItemsProcessed(state.iterations() * 600 * 533);
}

}  // namespace

BENCHMARK(BM_Preview_ColourFrameWithLevel)
    ->Args({320, 240})
    ->Args({284, 224})
    ->ArgNames({"width", "height"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Preview_TypeFourFrame)->Arg(1)->Arg(0)->ArgName("colour")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lines_TypeFourPicture)->Arg(0)->Arg(1)->ArgName("mode")->Unit(benchmark::kMillisecond);
