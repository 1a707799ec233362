/*
 * Starts and bounds the steps around an exposure: the image read waits no longer than a limit
 * worked out from the capture window's exposure, and the current multi-frame block both stretches
 * that limit and is sent to the camera.
 */
#include "capture_support.h"

#include "camera/exposure.h"
#include "camera/raw_readout.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/transport.h"

namespace rxt {

uint32_t CaptureReadyLimit(const CalibrationRecord& record) {
  int frames = 1;
  if (RXT_MultiFrameArmed()) frames = RXT_CurrentMultiFrame().lightFrames + RXT_CurrentMultiFrame().darkFrames;
  return RXT_ReadyLimitMs(record.captureWindow.exposure, frames);
}

int ReadCapturedImage(const CalibrationRecord& record, HGLOBAL* block) {
  *block = nullptr;
  const int result = RXTIO_ReadImage(block, 1, CaptureReadyLimit(record));
  if (result != 0) {
    TakeClientSense();
    // Freed here, so a caller owns a block only after a result of 0.
    if (*block) GlobalFree(*block);
    *block = nullptr;
  }
  return result;
}

int SendMultiFrame(CameraHandle* handle) {
  uint8_t wire[RXT_MULTIFRAME_BLOCK_SIZE];
  RXT_MultiFrameBlockBytes(RXT_CurrentMultiFrame(), wire);
  return RXTS_Send(handle, RXT_DT_CONSTANTS, 0x0C, wire, sizeof wire);
}

int SetFullSensorCaptureMode(CameraHandle* handle) {
  const RxtRegion region = RXT_CurrentRegion();
  RXT_SetRoi(handle, 0, 0, 0, 0);
  const int result = RXT_SetCaptureMode(handle, RXT_MODE_FULL);
  // The region returns even after a failed mode call, whose result is still the one reported.
  if (region.set) RXT_SetRoi(handle, region.left, region.top, region.right, region.bottom);
  return result;
}

}  // namespace rxt
