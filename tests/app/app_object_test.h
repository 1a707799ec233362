// Tests of the application object without windows over simulated cameras: a documents folder of
// the test's own, a test clock that moves only when something waits, the cameras, and the object
// (destroyed first, so that it closes its camera before the cameras go).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "kmv2/app_core.h"
#include "kmvsim/scene.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"

namespace apptest {

class AppObjectTest : public ::testing::Test {
 protected:
  // One camera of the model, with this serial text, in front of the scene.
  void Cameras(const std::string& model, const kmvsim::Scene& scene = {}, const std::string& serial = kSimSerial) {
    sim_.Configure({testsupport::SimCamera(model, 0, 2, serial)});
    kmvsim::SetScene(sim_.At(0, 2), scene);
  }
  // The program's start before its windows: image processing, settings, camera.
  void Start() {
    ASSERT_EQ(core_.LoadImageProcessing(), 0);
    core_.ReadStartupSettings();
    ASSERT_EQ(core_.StartCamera(), 1) << ::testing::PrintToString(Texts());
    ASSERT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
  }
  std::vector<std::string> Texts() { return MessageTexts(env_.Ui()); }
  CameraHandle* Camera() { return &core_.app.camera; }
  std::string SetFile() const { return env_.SettingsFolder() + "Settings 0.ini"; }

  AppEnv env_;
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_;
  CKMV2AppCore core_;
  KmvSettings& s_ = core_.app.settings;
};

}  // namespace apptest
