// The camera application on a simulated camera, the whole road from the component down to the
// simulated bus: one live-preview tick of the viewfinder (the frame read, converted, and stretched
// into the viewfinder's picture) for types 4, 6 and 8 against the 50 ms timer period; and Capture
// && Save of a full type 8 frame to a 48-bit TIFF, stage by stage (the raw readout alone, the
// readout with the demosaic into the 48-bit picture, the processing, the file). Time comes from a
// test clock, so the camera's readiness polls cost nothing. The simulated camera renders its scene
// inside the readout: with the specimen those figures hold the camera's time too; with a flat
// grey scene without noise the camera's part is small and the figure is mostly the program's.
#include <benchmark/benchmark.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/rxt.h"
#include "camera/models.h"
#include "kmv2/app_core.h"
#include "kmv2/enhance_adjustments.h"
#include "kmv2/micron_marker.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmvsim/bus.h"
#include "kmvsim/config.h"
#include "kmvsim/scene.h"
#include "winplat/clock.h"
#include "winplat/globalmem.h"
#include "winplat/paths.h"
#include "winplat_wx/dib_image.h"

namespace {

struct Model {
  const char* product;
  const char* serial;
};
constexpr Model kModels[] = {{"EKMV", "10400042"}, {"KMV 2K", "2K000123"}, {"KMV 3K", "30012345"}};
// The viewfinder's picture at the main window's first size.
constexpr int kPictureWidth = 310, kPictureHeight = 244;
// What the camera looks at: the stained specimen, or a flat grey field that costs it little.
enum SceneArg { kSpecimen, kFlat };
const char* SceneName(int64_t scene) {
  return scene == kFlat ? "flat scene" : "specimen";
}

// The simulated bus with one camera, reached through the registered component.
void UseCamera(const Model& m, int64_t scene) {
  setenv("KMV_REGISTRY", KMV_BENCH_REGISTRY, 1);
  setenv("KMV_ASPI_BACKEND", "sim", 1);
  kmvsim::Config config;
  config.cameras = {kmvsim::MakeCamera(m.product, 0, 2, m.serial)};
  kmvsim::Bus::Instance().Reset();
  kmvsim::Bus::Instance().Configure(config);
  if (scene == kFlat)
    if (kmvsim::SimCamera* camera = kmvsim::Bus::Instance().Camera(0, 2))
      kmvsim::SetScene(*camera, {kmvsim::SceneKind::kGrey, 800, 0});
}

// An application core with its camera started, in a documents folder of its own.
class StartedCore {
 public:
  explicit StartedCore(const Model& m, int64_t scene = kSpecimen) {
    setenv("XDG_DOCUMENTS_DIR", (winplat::TempFolder() + "/kmv2-bench").c_str(), 1);
    UseCamera(m, scene);
    ok_ = core_.LoadImageProcessing() == 0;
    core_.ReadStartupSettings();
    ok_ = ok_ && core_.StartCamera() == 1;
  }
  ~StartedCore() {
    core_.StopCamera();
    kmvsim::Bus::Instance().Reset();
  }
  bool ok() const { return ok_; }
  CKMV2AppCore& core() { return core_; }
  // The live preview as the viewfinder starts it: colour, the capture area, the tone table, the
  // exposure. False when it does not start.
  bool StartPreview() {
    CameraHandle* camera = &core_.app.camera;
    if (RXT_SetPreviewOptions(1, 1, 7) != 0) return false;
    RXT_SetRoi(camera, 0, 0, 100, 100);
    (void)core_.processing.SendToneTable();
    return core_.SendExposure() == 1 && RXT_StartPreview(camera) == 0;
  }

 private:
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 1};
  winplat::ScopedClock scoped_{&clock_};
  CKMV2AppCore core_;
  bool ok_ = false;
};

void BM_Kmv2_PreviewTick(benchmark::State& state) {
  StartedCore started(kModels[state.range(0)], state.range(1));
  if (!started.ok()) {
    state.SkipWithError("the camera did not start");
    return;
  }
  CameraHandle* camera = &started.core().app.camera;
  if (!started.StartPreview()) {
    state.SkipWithError("no preview");
    return;
  }
  const auto size = [](int, int) { return wxSize(kPictureWidth, kPictureHeight); };
  for (auto _ : state) {
    int result = 0;
    CameraImage* frame = RXT_GetPreviewFrame(camera, nullptr, &result);
    wxImage picture;
    if (!frame || !PreviewPicture(frame, size, &picture)) {
      state.SkipWithError(("no frame: " + std::to_string(result)).c_str());
      break;
    }
    benchmark::DoNotOptimize(picture.GetData());
  }
  (void)RXT_StopPreview(camera);  // the measurement is over; a failed stop changes nothing in it
  state.SetLabel(std::string(kModels[state.range(0)].product) + ", " + SceneName(state.range(1)) +
                 ", goal 2.5 ms (5 % of the period)");
}
BENCHMARK(BM_Kmv2_PreviewTick)->ArgsProduct({{0, 1, 2}, {kSpecimen, kFlat}})->Unit(benchmark::kMillisecond);

// The viewfinder's own part of the tick: a frame read once, converted and stretched each time.
void BM_Kmv2_PreviewPicture(benchmark::State& state) {
  StartedCore started(kModels[state.range(0)]);
  if (!started.ok()) {
    state.SkipWithError("the camera did not start");
    return;
  }
  CameraHandle* camera = &started.core().app.camera;
  int result = 0;
  CameraImage* frame = started.StartPreview() ? RXT_GetPreviewFrame(camera, nullptr, &result) : nullptr;
  if (!frame) {
    state.SkipWithError("no frame");
    return;
  }
  const auto size = [](int, int) { return wxSize(kPictureWidth, kPictureHeight); };
  for (auto _ : state) {
    wxImage picture;
    PreviewPicture(frame, size, &picture);
    benchmark::DoNotOptimize(picture.GetData());
  }
  (void)RXT_StopPreview(camera);  // the measurement is over; a failed stop changes nothing in it
  state.SetLabel(kModels[state.range(0)].product);
}
BENCHMARK(BM_Kmv2_PreviewPicture)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Stages of Capture && Save of a full type 8 frame to a 48-bit TIFF.
enum Stage { kReadout, kReadoutAndDemosaic, kProcessing, kWriting };

void BM_Kmv2_CaptureAndSave(benchmark::State& state) {
  StartedCore started(kModels[2], state.range(1));
  if (!started.ok()) {
    state.SkipWithError("the camera did not start");
    return;
  }
  CKMV2AppCore& core = started.core();
  KmvSettings& s = core.app.settings;
  s.Resolution = RXT_MODE_FULL;
  s.Color = 0;  // 48-bit colour
  s.ShutterSpeedIdx = 5;
  const Stage stage = static_cast<Stage>(state.range(0));
  const std::string file = winplat::TempFolder() + "/kmv2-bench-capture.tif";
  OwnedImage raw, processed;
  if (stage >= kProcessing) {
    int result = 0;
    if (core.PrepareCapture() == 0) raw.reset(core.CaptureDib(RXT_MODE_FULL, &result));
    if (!raw) {
      state.SkipWithError("no capture");
      return;
    }
    core.processing.PrepareProcessing(raw.get(), 1);
    processed.reset(core.processing.ProcessImage(raw.get(), 1, PixelFormatOfImageType(s.Color)));
  }
  for (auto _ : state) {
    switch (stage) {
      case kReadout: {
        state.PauseTiming();
        const int prepared = core.PrepareCapture();
        state.ResumeTiming();
        HGLOBAL block = nullptr;
        if (prepared != 0 || RXTIO_ReadImage(&block, 1) != 0) state.SkipWithError("readout failed");
        GlobalFree(block);
        break;
      }
      case kReadoutAndDemosaic: {
        state.PauseTiming();
        const int prepared = core.PrepareCapture();
        state.ResumeTiming();
        int result = 0;
        OwnedImage image(prepared == 0 ? core.CaptureDib(RXT_MODE_FULL, &result) : nullptr);
        if (!image) state.SkipWithError("capture failed");
        break;
      }
      case kProcessing: {
        core.processing.PrepareProcessing(raw.get(), 1);
        OwnedImage image(core.processing.ProcessImage(raw.get(), 1, PixelFormatOfImageType(s.Color)));
        benchmark::DoNotOptimize(image.get());
        break;
      }
      case kWriting:
        if (core.tools.WriteImageFile(file, processed.get()) != 1) state.SkipWithError("write failed");
        break;
    }
  }
  std::remove(file.c_str());
  static const char* const kNames[] = {"readout", "readout+demosaic", "processing", "TIFF 48-bit"};
  state.SetLabel(std::string(kNames[stage]) +
                 (stage <= kReadoutAndDemosaic ? std::string(", ") + SceneName(state.range(1)) : ""));
}
// The readout stages with either scene; processing and writing do not depend on it.
BENCHMARK(BM_Kmv2_CaptureAndSave)
    ->Args({kReadout, kSpecimen})
    ->Args({kReadout, kFlat})
    ->Args({kReadoutAndDemosaic, kSpecimen})
    ->Args({kReadoutAndDemosaic, kFlat})
    ->Args({kProcessing, kSpecimen})
    ->Args({kWriting, kSpecimen})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

// The Enhance window's work on a full type 8 capture: a slider's release up to the picture that is
// painted (the parameters sent, the preview processed at the window's reduction and copied, the
// picture made at the picture window's size); and Save Image at full size with the label and
// micron marker merged in (the box at its size for the image width) against the same save without.
// A full raw capture of the started camera; null (the benchmark skipped) when there is none.
OwnedImage FullCapture(StartedCore& started, benchmark::State& state) {
  if (!started.ok()) {
    state.SkipWithError("the camera did not start");
    return nullptr;
  }
  CKMV2AppCore& core = started.core();
  core.app.settings.ShutterSpeedIdx = 5;
  int result = 0;
  OwnedImage raw(core.PrepareCapture() == 0 ? core.CaptureDib(RXT_MODE_FULL, &result) : nullptr);
  if (!raw) state.SkipWithError("no capture");
  return raw;
}

void BM_Enhance_SliderRelease(benchmark::State& state) {
  StartedCore started(kModels[2]);
  CKMV2AppCore& core = started.core();
  OwnedImage raw = FullCapture(started, state);
  if (!raw) return;
  const int model = core.app.camera.modelType;
  const int factor = PreviewFactorFor(1.0f, static_cast<int>(RXT_DibWidth(raw.get())), RXT_GetMaxImageWidth(model, 2),
                                      RXT_GetMaxImageWidth(model, 0));
  CEnhanceAdjustments adjustments(10);
  int position = 40;
  for (auto _ : state) {
    position = position == 40 ? 60 : 40;
    (void)adjustments.ReleaseSlider(kSliderBrightness, position);  // a new position: always a change
    adjustments.SendParams(core.imageProcessing, core.app.processing.displayToneLut);
    OwnedImage preview(core.processing.ProcessImage(raw.get(), factor, static_cast<PixelFormatCode>(792)));
    OwnedImage display(preview ? core.tools.DuplicateImage(preview.get()) : nullptr);
    wxImage picture;
    if (!display || winplat::DibToImage(display.get(), DibTotalBytes(display.get()), &picture) != 0) {
      state.SkipWithError("processing failed");
      break;
    }
    picture.Rescale(445, 334, wxIMAGE_QUALITY_NEAREST);
    benchmark::DoNotOptimize(picture.GetData());
  }
  state.SetLabel(std::to_string(RXT_DibWidth(raw.get())) + " x " + std::to_string(RXT_DibRows(raw.get())) +
                 ", preview 1/" + std::to_string(factor));
}
BENCHMARK(BM_Enhance_SliderRelease)->Unit(benchmark::kMillisecond);

void BM_Enhance_SaveImage(benchmark::State& state) {
  StartedCore started(kModels[2]);
  CKMV2AppCore& core = started.core();
  OwnedImage raw = FullCapture(started, state);
  if (!raw) return;
  const bool overlay = state.range(0) != 0;
  const int model = core.app.camera.modelType;
  const int width = static_cast<int>(RXT_DibWidth(raw.get()));
  // The box of a label and a bar: a quarter of the image wide at the height the width calls for,
  // black with a white bar across its middle.
  const int boxHeight = MarkerBoxHeight(width, RXT_GetMaxImageWidth(model, 1));
  const int boxWidth = width / 2;
  std::vector<uint8_t> box(static_cast<size_t>((boxWidth * 3 + 3) / 4 * 4) * boxHeight, 0);
  for (int x = 0; x < boxWidth * 3; ++x) box[static_cast<size_t>((boxWidth * 3 + 3) / 4 * 4) * (boxHeight / 2) + x] = 255;
  const OverlayPixels pixels{boxWidth, boxHeight, 24, box.data()};
  CEnhanceAdjustments adjustments(10);
  const std::string file = winplat::TempFolder() + "/kmv2-bench-enhance.tif";
  for (auto _ : state) {
    adjustments.SendParams(core.imageProcessing, core.app.processing.displayToneLut);
    OwnedImage image(core.processing.ProcessImage(raw.get(), 1, static_cast<PixelFormatCode>(792)));
    if (!image) {
      state.SkipWithError("processing failed");
      break;
    }
    if (overlay) MergeOverlay8(image.get(), kOverlayBottomRight, pixels);
    if (core.tools.WriteImageFile(file, image.get()) != 1) state.SkipWithError("write failed");
  }
  std::remove(file.c_str());
  state.SetLabel(overlay ? "24-bit TIFF with label and marker" : "24-bit TIFF");
}
BENCHMARK(BM_Enhance_SaveImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
