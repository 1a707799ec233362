// Opening and closing the camera connection, the device list, and the control mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"
#include "rodez/optocamio.h"
#include "winplat/types.h"

// Opens a camera: starts the device layer, picks one camera product among the listed devices,
// attaches it, reads its firmware version and, for types 4, 6 and 8, its black level, sends the
// tone tables and reads its calibration into a new CalibrationRecord.
//   ignored      the program's instance handle (not used)
//   colorPath    colour-processing file to load when no tables are loaded, or NULL
//   initialState the handle's state while the open has not got far enough (the programs pass 1)
//   serialFilter NULL, or a writable text of at least RXT_SERIAL_TEXT_SIZE bytes: not empty, the
//                first camera whose serial text occurs in it (else the first camera); empty, the
//                first camera, whose serial text is copied into it
//   deviceId     non-zero: the listed device with this id
// Results: 0; RXTERR_NOCOLORFILE colour file; scERR_STI_INIT COM or component; scERR_NOT_FOUND no
// camera (or none with the id); RXTERR_NOMEMORY no memory; a device or sense code of a failing
// step. A power-on unit attention of the camera is tolerated (not in the shutter tool's build). An
// open that fails after starting the device layer stops it again and holds nothing.
[[nodiscard]] int RXT_Init(HINSTANCE ignored, CameraHandle* handle, const char* colorPath, int initialState,
                           char* serialFilter, uint16_t deviceId);

// Closes the camera: device released, device layer stopped, calibration record freed, the
// handle's use of the colour tables given back. The state field stays. Calling it again, or
// after a failed open, releases nothing twice.
void RXT_Deinit(HINSTANCE ignored, CameraHandle* handle);

// Number of listed camera products (a power-on unit attention counts as success).
[[nodiscard]] int RXT_GetDeviceCount(int* count);
// A text of the index-th camera product, cut to fit textSize: kind 0 name, 1 serial text read
// from the camera, 2 revision, 3 and 4 adapter number in hexadecimal; other kinds scERR_BAD_PARAM.
[[nodiscard]] int RXT_GetDeviceString(int index, int kind, char* text, size_t textSize);

// Control mode of types 1 and 3 (RXTS_SetControlMode with 1 or 0).
[[nodiscard]] int RXT_ControlModeOn(CameraHandle* handle);
[[nodiscard]] int RXT_ControlModeOff(CameraHandle* handle);
// State 2, types 4, 6, 8: *flag 1 without a command; else the camera state block's byte 0
// (sign-extended). The command's result.
[[nodiscard]] int RXT_GetControlMode(CameraHandle* handle, int* flag);

// The device record of the camera RXT_Init chose (zero before).
const RodEzDeviceRecord& RXT_SelectedDeviceRecord();

// Number of open connections sharing the colour-processing tables.
uint16_t RXT_ColorTableUseCount();
