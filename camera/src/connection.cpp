// Opening and closing the camera connection.
#include "camera/connection.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "camera/color_processing.h"
#include "camera/models.h"
#include "camera/progress.h"
#include "camera/protocol.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/transport.h"
#include "client_sense.h"
#include "variant.h"

namespace {

// Library-wide state of the connection.
uint16_t g_colorTableUses = 0;  // open connections sharing the colour-processing tables
RodEzDeviceRecord g_selectedDevice{};

// The open goes on after a power-on reset, except in the shutter tool's build.
bool ToleratedReset() {
  const bool powerOn = rxt::ClientReportsPowerOn();
  return powerOn && rxt::kVariant.toleratePowerOnReset;
}

void CopySerial(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%.*s", static_cast<int>(RXT_SERIAL_TEXT_SIZE - 1), from);
}

// Kind 1 of an accepted device, read once more after a failure. 0, or the failure that is not
// a tolerated reset (the text stays empty then).
int ReadSerialText(int index, char* text) {
  std::memset(text, 0, RXT_SERIAL_TEXT_SIZE);
  int result = RXTIO_GetDeviceString(index, RXT_DEVTEXT_SERIAL, text, RXT_SERIAL_TEXT_SIZE);
  if (result != 0) result = RXTIO_GetDeviceString(index, RXT_DEVTEXT_SERIAL, text, RXT_SERIAL_TEXT_SIZE);
  if (result != 0 && ToleratedReset()) result = 0;
  return result;
}

// How the open picks its camera: by index among the camera products, or by position in the
// whole device list (device id).
struct Choice {
  int acceptedIndex = 0;
  int listPosition = -1;
};

const RodEzDeviceNode* ChosenNode(const RodEzDeviceNode* list, const Choice& choice) {
  int accepted = 0, position = 0;
  for (const RodEzDeviceNode* n = list; n; n = n->next, ++position) {
    if (choice.listPosition >= 0) {
      if (position == choice.listPosition) return n;
    } else if (RXT_IsAcceptedProduct(RXT_ProductOfNode(n)) && accepted++ == choice.acceptedIndex) {
      return n;
    }
  }
  return nullptr;
}

// A failed open holds nothing: the device layer is stopped and the colour tables that nobody
// uses are freed.
int FailOpen(int result) {
  RXTIO_ReleaseDevice();
  RXTIO_Stop();
  if (g_colorTableUses == 0) RXT_FreeColorProcessing();
  return result;
}

// Step 13: black level, tone tables and calibration of types 4, 6 and 8.
int ReadCalibration(CameraHandle* h) {
  auto* rec = new (std::nothrow) CalibrationRecord{};
  if (!rec) return RXTERR_NOMEMORY;
  h->calibration = rec;
  for (float& g : rec->userGains) g = 1.0f;
  int result = 0;
  uint8_t black[4] = {};
  // A black level that could not be read is not sent back.
  if (RXT_GetBlackLevel(h, black) == 0) {
    black[0] = 0;
    result = RXT_SetBlackLevel(h, black);
  }
  if (result == 0) result = RXT_SendToneTables(h);
  if (result == 0) {
    const bool ekmv = h->modelType == RXT_MODEL_EKMV;
    uint8_t block[RXT_CALIBRATION_2K_SIZE] = {};
    result = RXTS_Read(h, RXT_DT_CONSTANTS, 4, block, ekmv ? RXT_CALIBRATION_EKMV_SIZE : RXT_CALIBRATION_2K_SIZE);
    if (result == 0 && ekmv) RXT_TakeCalibrationBlockEKMV(block, rec);
    if (result == 0 && !ekmv) RXT_TakeCalibrationBlock2K(block, rec);
  }
  if (result != 0) {
    delete rec;
    h->calibration = nullptr;
  }
  return result;
}

}  // namespace

const RodEzDeviceRecord& RXT_SelectedDeviceRecord() {
  return g_selectedDevice;
}

uint16_t RXT_ColorTableUseCount() {
  return g_colorTableUses;
}

int RXT_Init(HINSTANCE, CameraHandle* h, const char* colorPath, int initialState, char* serialFilter,
             uint16_t deviceId) {
  h->deviceFound = 0;
  RXT_ResetProgress();
  h->state = initialState;
  h->calibration = nullptr;
  // The attach below reports its own failure; a status left from an earlier connection says
  // nothing about this one.
  RXTS_ClearLastRawStatus();

  if (colorPath && !RXT_IsColorProcessingLoaded()) {
    const bool premultiply = RXT_IsKMV2KFamily(h->modelType);
    if (RXT_LoadColorProcessing(premultiply, colorPath, nullptr) != 0) return RXTERR_NOCOLORFILE;
  }

  int result = RXTIO_Start();
  if (result != 0 && !ToleratedReset()) return FailOpen(result);

  int count = 0;
  result = RXTIO_GetDeviceCount(&count);
  if (result != 0 && !ToleratedReset()) return FailOpen(result);
  if (count == 0) return FailOpen(scERR_NOT_FOUND);

  // Choose the camera.
  Choice choice;
  char serial[RXT_SERIAL_TEXT_SIZE] = {};
  if (serialFilter && *serialFilter) {
    char first[RXT_SERIAL_TEXT_SIZE] = {};
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
      char text[RXT_SERIAL_TEXT_SIZE];
      if ((result = ReadSerialText(i, text)) != 0) return FailOpen(result);
      if (i == 0) CopySerial(first, sizeof first, text);
      // An empty or unread serial text names no camera.
      if (*text && std::strstr(serialFilter, text)) {
        choice.acceptedIndex = i;
        CopySerial(serial, sizeof serial, text);
        found = true;
      }
    }
    if (!found) CopySerial(serial, sizeof serial, first);
  } else if (deviceId != 0) {
    int16_t position = -1;
    if ((result = RXTIO_FindDeviceById(&position, static_cast<int16_t>(deviceId))) != 0) return FailOpen(result);
    choice.listPosition = position;
  } else if (serialFilter) {
    if ((result = ReadSerialText(0, serial)) != 0) return FailOpen(result);
    CopySerial(serialFilter, RXT_SERIAL_TEXT_SIZE, serial);
  }
  CopySerial(h->serial, sizeof h->serial, serial);

  // Attach it.
  RodEzDeviceNode* list = nullptr;
  int listed = 0;
  result = RXTIO_GetDeviceList(&list, &listed, 1);
  if (result != 0 || listed == 0) {
    RXTIO_FreeDeviceList(list);
    list = nullptr;
    if (listed == 0) return FailOpen(scERR_NOT_FOUND);
    if (!ToleratedReset()) return FailOpen(result);
  }
  const RodEzDeviceNode* node = ChosenNode(list, choice);
  result = scERR_NOT_FOUND;
  if (node) {
    const int type = RXT_ModelTypeFromProduct(RXT_ProductOfNode(node));
    result = RXTIO_SelectDevice(&node->record, type);
    if (result == 0) {
      h->deviceFound = 1;
      h->modelType = type;
      g_selectedDevice = node->record;
    }
  }
  RXTIO_FreeDeviceList(list);
  if (result != 0) return FailOpen(result);

  h->state = RXT_STATE_OPEN;
  // The firmware version is read on the way and these results are dropped on purpose: a version
  // that cannot be read stays 0 (the buffer is zeroed first).
  int controlMode = 0;
  (void)RXT_GetControlMode(h, &controlMode);
  if (controlMode == 0) (void)RXTS_SetControlMode(h, 1);
  char firmware[RXT_FIRMWARE_TEXT_SIZE + 1];
  (void)RXT_GetFirmwareVersion(h, firmware);
  h->firmwareVersion = RXT_ParseFirmwareVersion(firmware);
  if (controlMode == 0) (void)RXTS_SetControlMode(h, 0);

  if (RXT_IsEKMVFamily(h->modelType) && (result = ReadCalibration(h)) != 0) return FailOpen(result);
  if (!h->colorTableUse) {
    ++g_colorTableUses;
    h->colorTableUse = 1;
  }
  return 0;
}

void RXT_Deinit(HINSTANCE, CameraHandle* h) {
  h->deviceFound = 0;
  if (h->colorTableUse) {
    h->colorTableUse = 0;
    if (--g_colorTableUses == 0) RXT_FreeColorProcessing();
  }
  if (h->state == RXT_STATE_NOCAMERA) return;
  if (h->state == RXT_STATE_OPEN) RXTIO_ReleaseDevice();
  RXTIO_Stop();
  RXT_ResetProgress();
  delete h->calibration;
  h->calibration = nullptr;
}

int RXT_GetDeviceCount(int* count) {
  const int result = RXTIO_GetDeviceCount(count);
  if (result != 0 && rxt::ClientReportsPowerOn()) return 0;
  return result;
}

int RXT_GetDeviceString(int index, int kind, char* text, size_t textSize) {
  const int result = RXTIO_GetDeviceString(index, kind, text, textSize);
  if (result != 0 && rxt::ClientReportsPowerOn()) return 0;
  return result;
}

int RXT_ControlModeOn(CameraHandle* h) {
  return RXTS_SetControlMode(h, 1);
}

int RXT_ControlModeOff(CameraHandle* h) {
  return RXTS_SetControlMode(h, 0);
}

int RXT_GetControlMode(CameraHandle* h, int* flag) {
  if (h->state == RXT_STATE_NOCAMERA || RXT_IsEKMVFamily(h->modelType)) {
    *flag = 1;
    return 0;
  }
  uint8_t block[RXT_CAMERA_STATE_SIZE] = {};
  const int result = RXTS_ReadCameraState(h, block);
  *flag = static_cast<int8_t>(block[0]);
  return result;
}
