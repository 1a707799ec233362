// Tests of the camera application's windows under Xvfb: a documents folder and scripted message
// boxes and file dialogs of the test's own, a test clock that moves only when something waits,
// simulated cameras (state in a folder, so that the remote button tool reaches them), the
// application object, and its main window created as the program creates it.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/ctrlsub.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "camera/image_buffer.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/image_tools.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmv2_strings.h"
#include "kmvsim/scene.h"
#include "resource.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/help.h"
#include "winplat_wx/menu.h"

namespace kmv2test {

// A command the camera received: its CDB and the data it was sent.
struct Sent {
  std::vector<uint8_t> cdb, data;
};

class Kmv2WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winplat::SetResourceModule(nullptr);
    winplat::SetHelpWindowsEnabled(false);
    CImageTools::SetAutoExposureRunning(false);
  }
  void TearDown() override {
    CloseMain();
    app_.StopCamera();
  }

  // One camera of the model in front of the scene.
  void Cameras(const std::string& model, const std::string& serial = apptest::kSimSerial,
               const kmvsim::Scene& scene = {}) {
    sim_.Configure({testsupport::SimCamera(model, 0, 2, serial)});
    kmvsim::SetScene(sim_.At(0, 2), scene);
  }
  // The program's start before its main window: settings, image processing, camera.
  void Start() {
    app_.ReadStartupSettings();
    ASSERT_EQ(app_.LoadImageProcessing(), 0);
    ASSERT_EQ(app_.StartCamera(), 1) << ::testing::PrintToString(Texts());
  }
  // The main window, created as the program creates it (the preview starts when ActiveViewfinder
  // says so).
  CKMV2Dlg* OpenMain() {
    main_ = new CKMV2Dlg;
    EXPECT_TRUE(main_->CreateFromTemplate());
    return main_;
  }
  void CloseMain() {
    if (main_ && !main_->IsDestroying()) main_->DestroyWindow();
    main_ = nullptr;
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
  }
  CControlPanelDlg* Panel() { return main_->ControlPanel(); }
  // A list item of the control panel chosen as the user chooses it.
  void Choose(int id, int index) {
    dynamic_cast<wxItemContainer*>(Panel()->GetDlgItem(id))->SetSelection(index);
    Panel()->SendCommand(id, CBN_SELCHANGE);
  }
  // The exposure slider moved to an index as the user drags it.
  void Slide(int index) {
    dynamic_cast<winplat::SliderCtrl*>(Panel()->GetDlgItem(IDC_EXPOSURE))->SetPos(index);
    Panel()->SendScroll(IDC_EXPOSURE, SB_THUMBPOSITION, index);
  }

  std::vector<std::string> Texts() { return apptest::MessageTexts(env_.Ui()); }
  KmvSettings& S() { return app_.app.settings; }
  CameraHandle* Camera() { return &app_.app.camera; }

  // The commands the camera received since the log was cleared, INQUIRY left out.
  std::vector<Sent> Commands() {
    std::vector<Sent> out;
    for (const kmvsim::LogEntry& e : sim_.CommandsTo()) out.push_back({e.cdb, e.dataOut});
    return out;
  }
  // SEND(10) of a data type and qualifier.
  static bool IsSend(const Sent& c, uint8_t type, uint8_t qualifier) {
    return c.cdb.size() >= 10 && c.cdb[0] == 0x2A && c.cdb[2] == type && c.cdb[5] == qualifier;
  }
  // READ(10) of image data.
  int ImageReads() {
    int n = 0;
    for (const Sent& c : Commands()) n += c.cdb.size() >= 10 && c.cdb[0] == 0x28 && c.cdb[2] == 0x00;
    return n;
  }

  apptest::AppEnv env_;
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_{{}, true};
  CKMV2App app_;
  CKMV2Dlg* main_ = nullptr;
};

}  // namespace kmv2test
