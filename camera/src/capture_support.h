// What the capture, calibration and measurement paths share.
#pragma once

#include <cstdint>

#include "camera/image_buffer.h"
#include "camera/records.h"
#include "client_sense.h"

namespace rxt {

// A capture that ends without an image: its result code, and no image.
inline CameraImage* Fail(int* result, int code) {
  *result = code;
  return nullptr;
}

// How long the readiness wait of the exposure just started may take: the capture window's
// exposure times the frames of an armed multi-frame block, and a margin.
uint32_t CaptureReadyLimit(const CalibrationRecord& record);
// Reads the image of the exposure just started (RXTIO_ReadImage within CaptureReadyLimit). After a
// failure the client's sense is the current sense data and *block is NULL. The read's result.
int ReadCapturedImage(const CalibrationRecord& record, HGLOBAL* block);
// Builds the capture window of the 16-bit full frame over the whole sensor (the region of interest
// is put back afterwards). The result of RXT_SetCaptureMode.
int SetFullSensorCaptureMode(CameraHandle* handle);
// Sends the current multi-frame block to the camera. The result of RXTS_Send.
int SendMultiFrame(CameraHandle* handle);

}  // namespace rxt
