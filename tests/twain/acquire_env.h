// What twainacquire, run as a program of its own, needs to acquire from a simulated camera: a
// documents folder with settings for small, quick captures (quarter resolution, 20 ms, no frames
// of the multi-frame capture), one simulated camera, and our source manager looking for sources in
// the program folder.
#pragma once

#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "testsupport/temp_dir.h"

namespace twaintest {

struct AcquireEnv {
  // extraSettings: more lines of the settings' [ControlPanel] section.
  explicit AcquireEnv(const std::string& extraSettings = "") {
    testsupport::WriteFile(sim.File("camera.conf"), "[camera]\nmodel = KMV 2K\nserial = 2K000123\n");
    const std::string folder = env.SettingsFolder();
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(env.MasterIni(), "[ControlPanel]\nSettingsFilename=" + folder + "Quick.ini\n");
    testsupport::WriteFile(folder + "Quick.ini",
                           "[ControlPanel]\nResolution=2\nShutterSpeedIdx=0\nNumberLiteFrame=0\nUseMultiFrame=0\n"
                           "Color=0\n" +
                               extraSettings);
  }

  apptest::AppEnv env;
  testsupport::TempDir sim;
  testsupport::ScopedEnv config{"KMV_SIM_CONFIG", sim.File("camera.conf")};
  testsupport::ScopedEnv state{"KMV_SIM_STATE", sim.path()};
  testsupport::ScopedEnv backend{"KMV_ASPI_BACKEND", "sim"};
  testsupport::ScopedEnv sources{"KMV_TWAIN_FOLDER", testsupport::BinDir()};
};

}  // namespace twaintest
