// The cameras' command set as bytes: CDB builders and the conversions of the camera's blocks
// between the wire (big-endian) and the library's records (host order). Pure functions: no
// device, no library state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"

// Opcodes.
inline constexpr uint8_t RXT_OP_TEST_UNIT_READY = 0x00;
inline constexpr uint8_t RXT_OP_INQUIRY = 0x12;
inline constexpr uint8_t RXT_OP_SEND_DIAGNOSTIC = 0x1D;
inline constexpr uint8_t RXT_OP_READ10 = 0x28;
inline constexpr uint8_t RXT_OP_SEND10 = 0x2A;
inline constexpr uint8_t RXT_OP_CONTROL_MODE = 0xC0;
inline constexpr uint8_t RXT_OP_START_EXPOSURE = 0xC1;
inline constexpr uint8_t RXT_OP_PREPARE_READOUT = 0xC5;
inline constexpr uint8_t RXT_OP_LEAVE_PREVIEW = 0xC6;
inline constexpr uint8_t RXT_OP_ENTER_PREVIEW = 0xCB;
inline constexpr uint8_t RXT_OP_CAMERA_STATE = 0xCC;
inline constexpr uint8_t RXT_OP_END_REMOTE = 0xCD;
inline constexpr uint8_t RXT_OP_SHUTTER = 0xE8;

// Data type codes of READ(10) and SEND(10) (the qualifier selects the block).
inline constexpr uint8_t RXT_DT_IMAGE = 0x00;
inline constexpr uint8_t RXT_DT_WINDOW = 0x80;     // 0 status, 1 window, 2 buffer image, 3 buffer status,
                                                   // 4 thumbnail factors, 5 second window, 6 sensor geometry
inline constexpr uint8_t RXT_DT_EXPOSURE = 0x82;   // 0 exposure block of the earliest models
inline constexpr uint8_t RXT_DT_CONSTANTS = 0x87;  // 1 gains, 2 user gains, 4 calibration, 6 black level,
                                                   // 9 second-window gains, 0Ah presets, 0Ch multi-frame,
                                                   // 0Dh one-shot
inline constexpr uint8_t RXT_DT_FIRMWARE = 0x89;
inline constexpr uint8_t RXT_DT_TONE = 0x95;
inline constexpr uint8_t RXT_DT_TONE16 = 0x96;
inline constexpr uint8_t RXT_DT_SERIAL = 0x97;  // 0 text, 1 number

// Block sizes.
inline constexpr uint32_t RXT_STATUS_BLOCK_SIZE = 318;
inline constexpr uint32_t RXT_STATUS_BLOCK_THUMBNAIL_SIZE = 860;
inline constexpr uint32_t RXT_EXPOSURE_BLOCK_SIZE = 16;
inline constexpr uint32_t RXT_EXPOSURE_CONSTANTS_SIZE = 16;
inline constexpr uint32_t RXT_CALIBRATION_EKMV_SIZE = 48;
inline constexpr uint32_t RXT_CALIBRATION_2K_SIZE = 144;
inline constexpr uint32_t RXT_CALIBRATION_TRANSPORT_SIZE = 136;
inline constexpr uint32_t RXT_FIRMWARE_TEXT_SIZE = 6;
inline constexpr uint32_t RXT_TONE_POINTS = 65;
inline constexpr uint32_t RXT_CAMERA_STATE_SIZE = 20;
inline constexpr uint32_t RXT_MULTIFRAME_BLOCK_SIZE = 12;

// CDB length of an opcode by its group (bits 7-5): 6, 10, 10, 0, 0, 12, 6, 12.
[[nodiscard]] int RXT_CdbLengthOfOpcode(uint8_t opcode);

// Zeroes `length` bytes of the CDB and puts the opcode into byte 0.
void RXTS_InitCdb(uint8_t* cdb, int length, uint8_t opcode);

// READ(10) / SEND(10): data type code at 2, qualifier at 4-5, transfer length (24 bits) at 6-8.
void RXTS_BuildRead10(uint8_t cdb[10], uint8_t dataType, uint16_t qualifier, uint32_t length);
void RXTS_BuildSend10(uint8_t cdb[10], uint8_t dataType, uint16_t qualifier, uint32_t length);
// Vendor 6-byte command: parameter byte at 2, allocation length at 4.
void RXTS_BuildVendor6(uint8_t cdb[6], uint8_t opcode, uint8_t parameter, uint8_t allocation);

// Reverse a field's bytes in place (the camera is big-endian, the host little-endian).
void RXTS_Swap16(void* field);
void RXTS_Swap32(void* field);

// Block conversions; each is its own inverse.
// Scan window: eight u16 and the exposure; bytes 20-27 as they are.
void RXT_SwapScanWindow(ScanWindowRecord* window);
// Sensor geometry: u16 at 0-12, the four u32 at 16-28.
void RXT_SwapSensorGeometry(SensorGeometryRecord* geometry);
// The 136-byte calibration block of the transport: sixteen u32 at 0-63, u16 at 68, 70 and 74,
// fourteen u32 at 80-135.
void RXT_SwapCalibrationBlock136(uint8_t* block);
// Status block (318 bytes at least).
void RXT_SwapStatusBlock(uint8_t* block);
// Exposure constants of the earliest models: u32 at 0 and 4, u16 at 8 and 10.
void RXT_SwapExposureConstants(uint8_t* block);

// Fields of the calibration blocks read at open, from the camera's byte order into the record.
void RXT_TakeCalibrationBlockEKMV(const uint8_t* block48, CalibrationRecord* record);
void RXT_TakeCalibrationBlock2K(const uint8_t* block144, CalibrationRecord* record);

// Big-endian fields.
void RXT_PutU16BE(uint8_t* out, uint16_t value);
uint16_t RXT_GetU16BE(const uint8_t* in);
void RXT_PutFloatBE(uint8_t* out, float value);
float RXT_GetFloatBE(const uint8_t* in);
uint32_t RXT_GetU32BE(const uint8_t* in);

// The multi-frame block (SEND 87h/0Ch).
struct RxtMultiFrameBlock {
  uint16_t lightFrames;
  uint16_t darkFrames;
  uint8_t zero;
  uint8_t defectCorrection;
  uint16_t threshold;
  uint8_t reserved[4];
};
static_assert(sizeof(RxtMultiFrameBlock) == 12);
void RXT_MultiFrameBlockBytes(const RxtMultiFrameBlock& block, uint8_t out[12]);

// The firmware version number of the 6-character version text: the number at its second
// character, read as C's atof does in the "C" locale ("V03.10" gives 3.1).
float RXT_ParseFirmwareVersion(const char* text);

// Truncated value plus 1 when the fraction is at least 0.5.
[[nodiscard]] int RXT_RoundHalfUp(float value);
