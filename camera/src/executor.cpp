// The executor of the SCSI command layer: every camera command of the library goes through
// RXTS_Execute, which waits out the post-command delay, waits for a ready camera, retries busy
// answers and rejected opcodes once, and decodes CHECK CONDITION.
#include <cstring>

#include "camera/models.h"
#include "camera/protocol.h"
#include "camera/scsi.h"
#include "camera/transport.h"
#include "client_sense.h"
#include "variant.h"
#include "wait.h"
#include "winplat/clock.h"

namespace {

// Layer state, one set per process.
uint16_t g_pendingDelay = 0;   // ms; the next command waits it out
long g_lastCommandMs = 0;      // process clock when the last executed command ended
int g_previewActive = 0;
uint16_t g_lastRawStatus = 0;

constexpr time_t kReadyLimitSeconds = 10;
constexpr uint32_t kSelectionFirstWaitMs = 300;
constexpr uint32_t kSelectionPollMs = 200;
constexpr uint32_t kBusyPollMs = 400;

}  // namespace

uint16_t RXTS_PendingDelay() {
  return g_pendingDelay;
}
void RXTS_SetPendingDelay(uint16_t ms) {
  g_pendingDelay = ms;
}
int RXTS_PreviewActive() {
  return g_previewActive;
}
uint16_t RXTS_LastRawStatus() {
  return g_lastRawStatus;
}
void RXTS_ClearLastRawStatus() {
  g_lastRawStatus = 0;
}

void RXTS_DelayMs(uint16_t ms) {
  rxt::WaitProcessMs(ms);
}

int RXTS_ExecuteRaw(CameraHandle* h, uint8_t* cdb, int cdbLength, void* data, uint32_t length, int direction) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  RodEzScsiRequest req{};
  req.size = RODEZ_SCSI_REQUEST_SIZE;
  req.cdbLength = static_cast<uint16_t>(cdbLength & 0xFF);
  req.cdb = cdb;
  req.data = static_cast<uint8_t*>(data);
  req.dataLength = length;
  req.direction = length == 0 ? RODEZ_DIR_NONE : direction == RXTS_DIR_IN ? RODEZ_DIR_IN : RODEZ_DIR_OUT;
  req.senseLength = RXT_SENSE_LENGTH;
  req.sense = RXTS_CurrentSenseData().bytes;
  const int status = RXTIO_Execute(&req);
  g_lastRawStatus = static_cast<uint16_t>(status);
  // A CHECK CONDITION brought its own sense into the current sense data; after any other
  // failure the shutter tool's build takes the client's sense instead.
  if (rxt::kVariant.rawFailureTakesClientSense && status != 0 && status != scERR_CHECK_CONDITION)
    rxt::TakeClientSense();
  return status == scERR_COMPLETED ? scERR_BUSY : status;
}

int RXTS_TestUnitReady(CameraHandle* h) {
  if (h->state == RXT_STATE_NOCAMERA) return 0;
  uint8_t cdb[6];
  RXTS_InitCdb(cdb, 6, RXT_OP_TEST_UNIT_READY);
  return RXTS_ExecuteRaw(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
}

int RXTS_WaitUntilReady(CameraHandle* h) {
  int result = RXTS_TestUnitReady(h);
  if (result == 0) return 0;
  if (result == scERR_TIMEOUT_SEL) {
    // A camera that does not answer selection (switched off, unplugged) is asked for at most
    // about 10 s, like a busy one.
    const time_t noted = winplat::CalendarTime();
    rxt::WaitProcessMs(kSelectionFirstWaitMs);
    result = RXTS_TestUnitReady(h);
    while (result == scERR_TIMEOUT_SEL && winplat::CalendarTime() - noted <= kReadyLimitSeconds) {
      rxt::WaitProcessMs(kSelectionPollMs);
      result = RXTS_TestUnitReady(h);
    }
    if (result != scERR_BUSY) return result;
  }
  const time_t noted = winplat::CalendarTime();
  do {
    rxt::WaitProcessMs(kBusyPollMs);
    result = RXTS_TestUnitReady(h);
  } while ((result == scERR_BUSY || result == scERR_TIMEOUT_SEL) &&
           winplat::CalendarTime() - noted <= kReadyLimitSeconds);
  return result;
}

int RXTS_Execute(CameraHandle* h, uint8_t* cdb, int cdbLength, void* data, uint32_t length, int direction) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (g_pendingDelay != 0) {
    rxt::WaitUntilProcessMs(g_lastCommandMs + g_pendingDelay);
    g_pendingDelay = 0;
  }
  int result = 0;
  bool send = true;
  if (RXT_IsEarliestModel(h->modelType)) {
    result = RXTS_WaitUntilReady(h);
    send = result == 0;
  }
  if (send) {
    result = RXTS_ExecuteRaw(h, cdb, cdbLength, data, length, direction);
    if (h->modelType >= RXT_MODEL_EKMV && result == scERR_BUSY && RXTS_WaitUntilReady(h) == 0)
      result = RXTS_ExecuteRaw(h, cdb, cdbLength, data, length, direction);
  }
  if (result == scERR_CHECK_CONDITION) {
    const int sense = RXTS_GetCurrentSenseError(nullptr);
    if (sense == RXTSENSEERR_NOSENSE)
      result = 0;
    else if (sense == RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE)
      result = RXTS_ExecuteRaw(h, cdb, cdbLength, data, length, direction);
  }
  g_lastCommandMs = winplat::ProcessClockMs();
  return result;
}

int RXTS_Read(CameraHandle* h, uint8_t dataType, uint16_t qualifier, void* buffer, uint32_t length) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (length > 0xFFFFFF) return RXTERR_INVALIDPARAMETER;
  uint8_t cdb[10];
  RXTS_BuildRead10(cdb, dataType, qualifier, length);
  return RXTS_Execute(h, cdb, 10, buffer, length, RXTS_DIR_IN);
}

int RXTS_Send(CameraHandle* h, uint8_t dataType, uint16_t qualifier, const void* buffer, uint32_t length) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (length > 0xFFFFFF) return RXTERR_INVALIDPARAMETER;
  uint8_t cdb[10];
  RXTS_BuildSend10(cdb, dataType, qualifier, length);
  // The component takes one data pointer for both directions; it only reads an outgoing block.
  return RXTS_Execute(h, cdb, 10, const_cast<void*>(buffer), length, RXTS_DIR_OUT);
}

// Vendor commands of this layer.

int RXTS_SetControlMode(CameraHandle* h, int on) {
  if (h->state == RXT_STATE_NOCAMERA) return 0;
  if (h->modelType != RXT_MODEL_RXT && h->modelType != RXT_MODEL_VKC3000) return 0;
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, RXT_OP_CONTROL_MODE, on ? 1 : 0, 0);
  return RXTS_Execute(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
}

namespace {
int Vendor(CameraHandle* h, uint8_t opcode) {
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, opcode, 0, 0);
  return RXTS_Execute(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
}
}  // namespace

int RXTS_PrepareImageReadout(CameraHandle* h) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  return Vendor(h, RXT_OP_PREPARE_READOUT);
}

int RXTS_StopPreview(CameraHandle* h) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  const int result = Vendor(h, RXT_OP_LEAVE_PREVIEW);
  g_previewActive = 0;
  return result;
}

int RXTS_StartPreview(CameraHandle* h) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  const int result = Vendor(h, RXT_OP_ENTER_PREVIEW);
  g_previewActive = 1;
  return result;
}

int RXTS_ReadCameraState(CameraHandle* h, uint8_t* block) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  if (RXT_IsKMV2KFamily(h->modelType)) return RXTERR_NOTSUPPORTED;
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, RXT_OP_CAMERA_STATE, 0, RXT_CAMERA_STATE_SIZE);
  const int result = RXTS_Execute(h, cdb, 6, block, RXT_CAMERA_STATE_SIZE, RXTS_DIR_IN);
  if (h->modelType != RXT_MODEL_EKMV) RXTS_Swap16(block + 1);
  return result;
}
