// The camera's small blocks: status block, preview commands, exposure block, firmware version,
// tone tables, channel gains and black level; and the mean level of a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"

// READ 80h/00 (318 bytes) in host order. Type 4: a zero block and 0 without a command; state 2:
// RXTERR_NOTOPEN; types 1 and 2: the pending-block length (310) and flag (314) read 0.
[[nodiscard]] int RXT_GetStatusBlock(CameraHandle* handle, uint8_t* block318);

// Enter / leave live preview. State not 1: RXTERR_NOTOPEN. RXT_ForceStopPreview leaves it whatever
// the state says (used when a program closes the camera).
[[nodiscard]] int RXT_StartPreviewCommand(CameraHandle* handle);
[[nodiscard]] int RXT_StopPreviewCommand(CameraHandle* handle);
[[nodiscard]] int RXT_ForceStopPreview(CameraHandle* handle);

// Exposure block of the earliest models (READ/SEND 82h/00, 16 bytes). State not 1: RXTERR_NOTOPEN;
// types 4, 6, 8: RXTERR_NOTSUPPORTED.
[[nodiscard]] int RXT_ReadExposureBlock(CameraHandle* handle, uint8_t* block16);
[[nodiscard]] int RXT_WriteExposureBlock(CameraHandle* handle, const uint8_t* block16);

// The 6-character firmware version text, NUL-terminated in a 7-byte buffer (zeroed first).
// State not 1: RXTERR_NOTOPEN.
[[nodiscard]] int RXT_GetFirmwareVersion(CameraHandle* handle, char* text7);

// The user tone table (65 points): set (NULL: unchanged), sent per channel.
void RXT_SetUserToneTable(const uint8_t* table65);
const uint8_t* RXT_UserToneTable();
[[nodiscard]] int RXT_SendToneCurve(CameraHandle* handle, int channel, const uint8_t* curve65);
[[nodiscard]] int RXT_SendToneCurve16(CameraHandle* handle, int channel, const uint16_t* points65);
[[nodiscard]] int RXT_SendUserToneTable(CameraHandle* handle);
// The user tone table for channels 0-2; types other than 6 and 8 then also the straight 16-bit
// line (i x 1008) for channels 0-2, whose first failure is the result.
[[nodiscard]] int RXT_SendToneTables(CameraHandle* handle);

// SEND 87h/01 with three gains. State not 1: RXTERR_NOTOPEN.
[[nodiscard]] int RXT_SendChannelGains(CameraHandle* handle, const float gains[3]);

// Black-level block (87h/06, 4 bytes; big-endian u16 at 2-3 on the wire, host order here).
[[nodiscard]] int RXT_SetBlackLevel(CameraHandle* handle, uint8_t* block4);
[[nodiscard]] int RXT_GetBlackLevel(CameraHandle* handle, uint8_t* block4);

// Mean level of a buffer: group means (the first group 99 bytes, then 100 each, the last the
// rest) summed and divided by length / 100 (by 1 for buffers of fewer than 100 bytes). NULL: 0
// with *code RXTERR_INVALIDPARAMETER; otherwise *code 0.
[[nodiscard]] int RXT_MeanLevel(const uint8_t* buffer, uint32_t length, int unused, int* code);
