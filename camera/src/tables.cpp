// The camera's small blocks: status, preview commands, exposure block, firmware version, tone
// tables, channel gains and black level; and the mean level of a buffer.
#include "camera/tables.h"

#include <cstring>

#include "camera/models.h"
#include "camera/protocol.h"
#include "camera/scsi.h"

namespace {

// One table for the whole process, not one per camera. These values are what RXT_SendUserToneTable
// sends until RXT_SetUserToneTable replaces them.
uint8_t g_userToneTable[RXT_TONE_POINTS] = {
    0,   0,   0,   9,   24,  36,  48,  60,  70,  80,  90,  99,  108, 116, 123, 131, 138, 144, 150, 156, 162, 167,
    172, 177, 181, 186, 190, 194, 197, 201, 204, 207, 210, 213, 216, 218, 221, 223, 226, 228, 230, 232, 234, 235,
    237, 239, 240, 242, 243, 245, 246, 248, 249, 250, 251, 252, 253, 254, 255, 255, 255, 255, 255, 255, 255,
};

// Point i of the straight 16-bit curve is i * 1008, so 0, 1008, 2016 and so on. The 65th point is
// 64 * 1008 = 64512, which still fits in 16 bits.
constexpr uint16_t kToneLineStep = 1008;

}  // namespace

// The model is tested before the state, so an RXT_MODEL_EKMV handle gets a zeroed block and
// success even with no camera. Other models are refused only in the no-camera state, not in every
// state but open.
int RXT_GetStatusBlock(CameraHandle* h, uint8_t* block) {
  if (h->modelType == RXT_MODEL_EKMV) {
    std::memset(block, 0, RXT_STATUS_BLOCK_SIZE);
    return 0;
  }
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  const int result = RXTS_Read(h, RXT_DT_WINDOW, 0, block, RXT_STATUS_BLOCK_SIZE);
  // Swapped in place whatever the read returned; the result tells the caller whether the block
  // holds the camera's data.
  RXT_SwapStatusBlock(block);
  if (h->modelType == RXT_MODEL_RXT || h->modelType == RXT_MODEL_KMV) {
    // For these two models bytes 310 to 315 reach the caller as zero, whatever the camera sent.
    std::memset(block + 310, 0, 4);
    std::memset(block + 314, 0, 2);
  }
  return result;
}

int RXT_StartPreviewCommand(CameraHandle* h) {
  return h->state == RXT_STATE_OPEN ? RXTS_StartPreview(h) : RXTERR_NOTOPEN;
}

int RXT_StopPreviewCommand(CameraHandle* h) {
  return h->state == RXT_STATE_OPEN ? RXTS_StopPreview(h) : RXTERR_NOTOPEN;
}

// Has no state test, so the stop goes out even where RXT_StopPreviewCommand would return
// RXTERR_NOTOPEN.
int RXT_ForceStopPreview(CameraHandle* h) {
  return RXTS_StopPreview(h);
}

// The block is handed over as read, without the swapping the status block gets, so a caller can
// change single bytes and pass it straight to RXT_WriteExposureBlock.
int RXT_ReadExposureBlock(CameraHandle* h, uint8_t* block) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (h->modelType == RXT_MODEL_EKMV || RXT_IsKMV2KFamily(h->modelType)) return RXTERR_NOTSUPPORTED;
  return RXTS_Read(h, RXT_DT_EXPOSURE, 0, block, RXT_EXPOSURE_BLOCK_SIZE);
}

int RXT_WriteExposureBlock(CameraHandle* h, const uint8_t* block) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (h->modelType == RXT_MODEL_EKMV || RXT_IsKMV2KFamily(h->modelType)) return RXTERR_NOTSUPPORTED;
  return RXTS_Send(h, RXT_DT_EXPOSURE, 0, block, RXT_EXPOSURE_BLOCK_SIZE);
}

// `text` needs room for RXT_FIRMWARE_TEXT_SIZE + 1 bytes. It is left untouched when the camera is
// not open.
int RXT_GetFirmwareVersion(CameraHandle* h, char* text) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  std::memset(text, 0, RXT_FIRMWARE_TEXT_SIZE + 1);
  const int result = RXTS_Read(h, RXT_DT_FIRMWARE, 0, text, RXT_FIRMWARE_TEXT_SIZE);
  // Keeps the text terminated even when the camera fills every byte.
  text[RXT_FIRMWARE_TEXT_SIZE] = 0;
  return result;
}

// Copies RXT_TONE_POINTS bytes, so the caller may release its table afterwards. Null keeps the
// present one, and nothing reaches a camera until the next send.
void RXT_SetUserToneTable(const uint8_t* table) {
  if (table) std::memcpy(g_userToneTable, table, sizeof g_userToneTable);
}

// Points at the live table, so a later RXT_SetUserToneTable shows through it.
const uint8_t* RXT_UserToneTable() {
  return g_userToneTable;
}

int RXT_SendToneCurve(CameraHandle* h, int channel, const uint8_t* curve) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  return RXTS_Send(h, RXT_DT_TONE, static_cast<uint16_t>(channel), curve, RXT_TONE_POINTS);
}

int RXT_SendToneCurve16(CameraHandle* h, int channel, const uint16_t* points) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  uint8_t wire[2 * RXT_TONE_POINTS];
  // High byte first: 1008 (0x03F0) goes out as 03 F0.
  for (uint32_t i = 0; i < RXT_TONE_POINTS; ++i) RXT_PutU16BE(wire + 2 * i, points[i]);
  return RXTS_Send(h, RXT_DT_TONE16, static_cast<uint16_t>(channel), wire, sizeof wire);
}

int RXT_SendUserToneTable(CameraHandle* h) {
  // Stops at the first failure; the channels after it are not sent.
  for (int channel = 0; channel < 3; ++channel)
    if (const int result = RXT_SendToneCurve(h, channel, g_userToneTable)) return result;
  return 0;
}

int RXT_SendToneTables(CameraHandle* h) {
  const int user = RXT_SendUserToneTable(h);
  // The KMV2K family gets the user table alone; the straight 16-bit curves are for the other
  // models.
  if (RXT_IsKMV2KFamily(h->modelType)) return user;
  uint16_t line[RXT_TONE_POINTS];
  for (uint32_t i = 0; i < RXT_TONE_POINTS; ++i) line[i] = static_cast<uint16_t>(i * kToneLineStep);
  int first = 0;
  for (int channel = 0; channel < 3; ++channel) {
    const int result = RXT_SendToneCurve16(h, channel, line);
    // All three channels are tried even after a failure, and the earliest code wins: results 0, 5,
    // 7 give 5.
    if (first == 0) first = result;
  }
  return first;
}

int RXT_SendChannelGains(CameraHandle* h, const float gains[3]) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  uint8_t wire[12];
  for (int c = 0; c < 3; ++c) RXT_PutFloatBE(wire + 4 * c, gains[c]);
  return RXTS_Send(h, RXT_DT_CONSTANTS, 1, wire, sizeof wire);
}

int RXT_SetBlackLevel(CameraHandle* h, uint8_t* block) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  // The level in bytes 2-3 is swapped for the wire and swapped back after sending, so the block
  // must be writable but returns to the caller unchanged.
  RXTS_Swap16(block + 2);
  const int result = RXTS_Send(h, RXT_DT_CONSTANTS, 6, block, 4);
  RXTS_Swap16(block + 2);
  return result;
}

int RXT_GetBlackLevel(CameraHandle* h, uint8_t* block) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  const int result = RXTS_Read(h, RXT_DT_CONSTANTS, 6, block, 4);
  // Leaves the level in host order, so callers can copy bytes 2-3 straight into a uint16_t.
  RXTS_Swap16(block + 2);
  return result;
}

// Null and empty buffers both return 0; only `code`, which may itself be null, tells them apart.
// The third argument is ignored.
int RXT_MeanLevel(const uint8_t* buffer, uint32_t length, int, int* code) {
  if (!buffer) {
    if (code) *code = RXTERR_INVALIDPARAMETER;
    return 0;
  }
  if (code) *code = 0;
  // Groups: bytes 0-98, then 100 each, the last one whatever remains.
  uint32_t sum = 0;
  for (uint32_t start = 0, size = 99; start < length; start += size, size = 100) {
    // Cuts the last group to what remains. It is at least 1 because start < length, so the
    // division below never meets zero.
    const uint32_t n = length - start < size ? length - start : size;
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += buffer[start + i];
    sum += total / n;
  }
  // A buffer shorter than 100 bytes is its one group.
  const uint32_t divisor = length / 100 ? length / 100 : 1;
  return static_cast<int>(sum / divisor);
}
