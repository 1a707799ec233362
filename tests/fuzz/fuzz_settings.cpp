// The settings store: any text as the current set file, read and written in memory as
// ReadSettings and WriteSettings read and write the files. What is read keeps to the clamps of
// every key, and what is written reads back the same: a second read and write of the text written
// gives the same text, byte for byte.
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

// The folders and the master INI of a first run in the scratch folder (which makes them).
struct Files {
  std::string settingsFolder, programFolder, setFilePath, masterIniPath, masterText;
};

const Files& FirstRun() {
  static const Files files = [] {
    const std::string docs = fuzzsupport::ScratchFolder() + "/docs";
    std::system(("mkdir -p '" + docs + "'").c_str());
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    fuzzsupport::QuietMessageBoxes();
    KmvAppContext app;
    CSettingsStore store(app);
    store.ReadSettings(0);
    return Files{store.settingsFolder, store.programFolder, store.setFilePath, store.masterIniPath,
                 fuzzsupport::FileText(store.masterIniPath)};
  }();
  return files;
}

// A store over the first run's folders, as ReadSettings leaves it before it reads the keys.
void Locate(CSettingsStore& store) {
  const Files& f = FirstRun();
  store.settingsFolder = f.settingsFolder;
  store.programFolder = f.programFolder;
  store.setFilePath = f.setFilePath;
  store.masterIniPath = f.masterIniPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  winplat::ProfileText setFile(std::string_view(reinterpret_cast<const char*>(data), size));
  winplat::ProfileText master(FirstRun().masterText);

  KmvAppContext app;
  CSettingsStore store(app);
  Locate(store);
  store.ReadValues(setFile, master, 0);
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

  store.WriteValues(setFile, master);
  const std::string written = setFile.Contents();
  winplat::ProfileText reread(written), rereadMaster(master.Contents());
  KmvAppContext again;
  CSettingsStore second(again);
  Locate(second);
  second.ReadValues(reread, rereadMaster, 0);
  second.WriteValues(reread, rereadMaster);
  FUZZ_CHECK(reread.Contents() == written, "what was written does not read back the same");
  return 0;
}
