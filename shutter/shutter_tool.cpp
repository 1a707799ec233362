#include "shutter_tool.h"

#include "camera/connection.h"
#include "camera/protocol.h"
#include "camera/scsi.h"
#include "resource.h"
#include "rodez/optocamio.h"
#include "winplat/device_access.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

CKMVShutterToolApp theApp;

namespace {

// The models whose shutter the command opens.
bool HasCleaningShutter(int modelType) {
  return modelType == RXT_MODEL_KMV || modelType == RXT_MODEL_EKMV || modelType == RXT_MODEL_KMV2K ||
         modelType == RXT_MODEL_KMV3K;
}

}  // namespace

int RXTS_ShutterCommand(CameraHandle* handle, uint8_t first, uint8_t second) {
  if (handle->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  uint8_t cdb[12];
  RXTS_InitCdb(cdb, 12, RXT_OP_SHUTTER);
  cdb[2] = first;
  cdb[3] = second;
  return RXTS_Execute(handle, cdb, 12, nullptr, 0, RXTS_DIR_IN);
}

BOOL CKMVShutterToolApp::InitInstance() {
  HINSTANCE instance = AfxGetInstanceHandle();
  CameraHandle camera{};
  if (const int opened = RXT_Init(instance, &camera, nullptr, 1, nullptr, 0); opened != 0) {
    // No camera found while a node it may be refused this user: which node, and what gives access.
    const std::string denied = RodEzIsNoDeviceStatus(opened) ? winplat::DeniedDeviceMessage(IDS_DEVICE_DENIED) : "";
    if (denied.empty())
      AfxMessageBox(IDS_CANNOT_INIT_CAMERA, MB_OK);
    else
      AfxMessageBox(denied.c_str(), MB_OK);
    RXT_Deinit(instance, &camera);
    return FALSE;
  }
  if (AfxMessageBox(IDS_CONFIRM_OPEN_SHUTTER, MB_OKCANCEL) != IDOK) {
    RXT_Deinit(instance, &camera);
    return FALSE;
  }
  if (!HasCleaningShutter(camera.modelType)) {
    RXT_Deinit(instance, &camera);
    AfxMessageBox(IDS_CANNOT_INIT_CAMERA, MB_OK);
    return FALSE;
  }
  // The sequence runs to its end whatever each command answers.
  RXTS_ShutterCommand(&camera, 0, 0);
  RXTS_ShutterCommand(&camera, 3, 11);
  RXTS_ShutterCommand(&camera, 1, 0);
  RXT_Deinit(instance, &camera);
  return FALSE;
}
