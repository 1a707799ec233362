// The data source's application object in a build without windows: the source acquires without
// its user interface only.
#include "source_app.h"

void CTwainSourceApp::AttachWindows() {}
void CTwainSourceApp::DetachWindows() {}

std::unique_ptr<CaptureProgress> CTwainSourceApp::NewProgressWindow() {
  return nullptr;
}

bool CTwainSourceApp::CameraWindowExists() {
  return false;
}

void CTwainSourceApp::ShowCameraWindow() {}

CameraWindowResult CTwainSourceApp::CreateCameraWindow(PixelFormatCode /*pixelCode*/) {
  return CameraWindowResult::kNoDisplay;
}

void CTwainSourceApp::HideCameraWindow() {}

void CTwainSourceApp::TransfersEnded() {}
