// The settings store: any text as the current set file. What is read keeps to the clamps of every
// key, and what is written reads back the same: a second read and write of the file written gives
// the same file, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kmv2/app_context.h"
#include "kmv2/settings_store.h"

namespace {

bool In(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

// The set file that ReadSettings finds: the first run makes it.
const std::string& SetFile() {
  static const std::string path = [] {
    const std::string docs = fuzzsupport::ScratchFolder() + "/docs";
    std::system(("mkdir -p '" + docs + "'").c_str());
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    fuzzsupport::QuietMessageBoxes();
    KmvAppContext app;
    CSettingsStore store(app);
    store.ReadSettings(0);
    return store.setFilePath;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string& setFile = SetFile();
  FILE* f = std::fopen(setFile.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  KmvAppContext app;
  CSettingsStore store(app);
  store.ReadSettings(0);
  const KmvSettings& s = app.settings;
  FUZZ_CHECK(In(s.ShutterSpeedIdx, 0, 26), "ShutterSpeedIdx");
  FUZZ_CHECK(In(s.ViewFinderTimeout, 10, 300), "ViewFinderTimeout");
  FUZZ_CHECK(In(s.JPGSaveQuality, 1, 100), "JPGSaveQuality");
  FUZZ_CHECK(In(s.ColorViewfinder, 0, 1), "ColorViewfinder");
  FUZZ_CHECK(In(s.FilmSpeed, 0, 2) && In(s.Resolution, 0, 2) && In(s.ColorTemp, 0, 2),
             "FilmSpeed, Resolution, ColorTemp");
  FUZZ_CHECK(In(s.Color, 0, 3) && In(s.CaptureType, 0, 2) && In(s.CastRemoval, 0, 2),
             "Color, CaptureType, CastRemoval");
  for (int v : {s.ContrastIdx, s.BrightnessIdx, s.GammaIdx, s.RedIdx, s.GreenIdx, s.BlueIdx})
    FUZZ_CHECK(In(v, 0, 100), "an image adjustment outside 0..100");
  FUZZ_CHECK(In(s.VFROILeft, 0, 98) && In(s.VFROITop, 0, 98), "capture area origin");
  FUZZ_CHECK(s.VFROIRight > s.VFROILeft && s.VFROIRight <= 100 && s.VFROIBottom > s.VFROITop && s.VFROIBottom <= 100,
             "capture area");
  FUZZ_CHECK(s.ShowViewfinder == 1, "ShowViewfinder");
  FUZZ_CHECK(store.BaseFileName.size() <= 16, "BaseFileName longer than 16");

  FUZZ_CHECK(store.WriteSettings(), "the settings were not written");
  const std::string written = fuzzsupport::FileText(setFile);
  KmvAppContext again;
  CSettingsStore second(again);
  second.ReadSettings(0);
  FUZZ_CHECK(second.WriteSettings(), "the settings were not written again");
  FUZZ_CHECK(fuzzsupport::FileText(setFile) == written, "what was written does not read back the same");
  return 0;
}
