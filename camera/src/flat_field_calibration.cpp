// Flat-field calibration of the open camera and the registration of a grid read from a file.
#include <cstring>

#include "calibration_access.h"
#include "camera/exposure.h"
#include "camera/flat_field.h"
#include "camera/raw_readout.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/transport.h"
#include "capture_support.h"

namespace {

// The name a grid is registered under: the serial text the camera's raw images carry, so that the
// correction finds it (the handle's own text when the transport has none).
const char* FlatFieldName(const CameraHandle* handle) {
  const CCameraTransport* t = RXTIO_Transport();
  return t && t->Serial()[0] ? t->Serial() : handle->serial;
}

}  // namespace

int RXT_CalibrateFlatField(CameraHandle* h, int rows, int columns, float* grid) {
  if (!RXT_IsKMV2KFamily(h->modelType)) return RXTERR_NOTSUPPORTED;
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  // A grid the transport would refuse is refused before the camera is touched.
  if (!grid || !RXT_FlatFieldGridOk(rows, columns)) return RXTERR_INVALIDPARAMETER;
  const CalibrationRecord kept = *rec;

  if (const int r = rxt::SetFullSensorCaptureMode(h)) return r;
  if (const int r = RXT_SetRemoteCaptureMode(h, 0)) return r;
  for (float& g : rec->channelGains) g = 1.0f;
  if (const int r = RXT_SendChannelGains(h, rec->channelGains)) return r;
  if (const int r = RXTS_StartExposure(h, 0)) return r;

  HGLOBAL block = nullptr;
  int result = RXTIO_ReadImage(&block, 1, rxt::CaptureReadyLimit(*rec));
  // A reference that was not read whole is no reference.
  if (result == 0) result = RXTIO_ComputeFlatField(block, rows, columns, grid);
  if (block) GlobalFree(block);
  if (result != 0) {
    rxt::TakeClientSense();
    return result;
  }
  *rec = kept;
  if (const int r = RXTIO_SetFlatFieldTable(FlatFieldName(h), grid, rows, columns)) return r;
  RXTIO_EnableFlatField(1);
  rxt::TakeClientSense();
  return 0;
}

int RXT_SetFlatFieldTable(CameraHandle* h, const float* grid, uint16_t rows, uint16_t columns) {
  return RXTIO_SetFlatFieldTable(FlatFieldName(h), grid, rows, columns);
}

int RXT_EnableFlatField(int on) {
  return RXTIO_EnableFlatField(on);
}
