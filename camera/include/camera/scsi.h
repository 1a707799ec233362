// The SCSI command layer: the executor through which every camera command goes (post-command
// delay, readiness waits, busy and invalid-opcode retries, sense decoding) and the commands built
// on it. All waits take their time from the platform clock (winplat/clock.h).
//
// Results are library codes (camera/result.h). RXTERR_NOTOPEN where the handle's state
// does not allow the command.
#pragma once

#include <cstdint>

#include "camera/records.h"
#include "camera/result.h"

// Direction flag of RXTS_Execute.
inline constexpr int RXTS_DIR_IN = 0;
inline constexpr int RXTS_DIR_OUT = 1;

// Runs a command: state not 1: RXTERR_NOTOPEN. Waits out a pending post-command delay; types 1-3
// wait until the camera is ready first (its failure is the result, nothing is sent); types 4 and up
// answer a busy camera with one readiness wait and one more try. CHECK CONDITION is decoded:
// no sense is success, an invalid opcode is sent once more, anything else stays
// scERR_CHECK_CONDITION with the sense in the current SenseData.
[[nodiscard]] int RXTS_Execute(CameraHandle* handle, uint8_t* cdb, int cdbLength, void* data, uint32_t length,
                               int direction);

// One request straight to the device I/O component (no delay, no retry). State not 1:
// RXTERR_NOTOPEN. scERR_COMPLETED is returned as scERR_BUSY; the status before that fold is kept as
// the last raw status.
[[nodiscard]] int RXTS_ExecuteRaw(CameraHandle* handle, uint8_t* cdb, int cdbLength, void* data, uint32_t length,
                                  int direction);

// Polls TEST UNIT READY until the camera is ready: selection time-outs every 200 ms after 300 ms,
// busy or other failures every 400 ms, each for at most about 10 s. Returns the last result.
[[nodiscard]] int RXTS_WaitUntilReady(CameraHandle* handle);

// TEST UNIT READY, straight through RXTS_ExecuteRaw; state 2: 0 without a command.
[[nodiscard]] int RXTS_TestUnitReady(CameraHandle* handle);

// READ(10) / SEND(10) of a block. State not 1: RXTERR_NOTOPEN; a length above 24 bits:
// RXTERR_INVALIDPARAMETER.
[[nodiscard]] int RXTS_Read(CameraHandle* handle, uint8_t dataType, uint16_t qualifier, void* buffer, uint32_t length);
[[nodiscard]] int RXTS_Send(CameraHandle* handle, uint8_t dataType, uint16_t qualifier, const void* buffer,
                            uint32_t length);

// Control mode (C0h) of types 1 and 3; other types and state 2: 0 without a command.
[[nodiscard]] int RXTS_SetControlMode(CameraHandle* handle, int on);

// Starts an exposure: types 6 and 8 EKMV_StartExposure2K, type 4 EKMV_StartExposure, the other
// types C1h with the exposure-constants read and the post-command delay. State not 1:
// RXTERR_NOTOPEN.
[[nodiscard]] int RXTS_StartExposure(CameraHandle* handle, uint8_t modeBits);

// C5h (prepare image readout). State 2: RXTERR_NOTOPEN.
[[nodiscard]] int RXTS_PrepareImageReadout(CameraHandle* handle);
// C6h (leave live preview), then the preview-active flag is cleared. State 2: RXTERR_NOTOPEN.
[[nodiscard]] int RXTS_StopPreview(CameraHandle* handle);
// CBh (enter live preview), then the preview-active flag is set. State not 1: RXTERR_NOTOPEN.
[[nodiscard]] int RXTS_StartPreview(CameraHandle* handle);

// CCh: the 20-byte camera state block. State 2: RXTERR_NOTOPEN; types 6 and 8: RXTERR_NOTSUPPORTED.
// For every type but 4 the u16 at bytes 1-2 is turned into host order (also after a failure).
[[nodiscard]] int RXTS_ReadCameraState(CameraHandle* handle, uint8_t* block20);

// Waits until the process clock has advanced by `ms` milliseconds.
void RXTS_DelayMs(uint16_t ms);

// Layer state (process-wide).
// The pending post-command delay in ms (0: none); the next RXTS_Execute waits it out.
uint16_t RXTS_PendingDelay();
void RXTS_SetPendingDelay(uint16_t ms);
// Set by RXTS_StartPreview, cleared by RXTS_StopPreview.
[[nodiscard]] int RXTS_PreviewActive();
// Status of the most recent raw request, before the scERR_COMPLETED fold.
uint16_t RXTS_LastRawStatus();
void RXTS_ClearLastRawStatus();
