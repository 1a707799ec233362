// The calibration record of an open camera, for the functions that need it.
#pragma once

#include "camera/models.h"
#include "camera/records.h"
#include "camera/result.h"

namespace rxt {

// 0 with *record set; RXTERR_NOTOPEN for a type 4, 6 or 8 camera that is not open,
// RXTERR_NOTSUPPORTED for the types that have no calibration record (the earliest models, the
// boot-code modes).
inline int CalibrationOf(const CameraHandle* handle, CalibrationRecord** record) {
  *record = handle->calibration;
  if (*record) return 0;
  return RXT_IsEKMVFamily(handle->modelType) ? RXTERR_NOTOPEN : RXTERR_NOTSUPPORTED;
}

}  // namespace rxt
