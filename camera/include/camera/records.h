// The camera library's records: the camera handle every call takes first, the calibration record
// of the newer models, the scan window and the sensor geometry block.
//
// The library keeps its records in host order; blocks on the wire are big-endian and converted
// field by field (camera/protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Model types (index into the model table, camera/models.h).
inline constexpr int RXT_MODEL_UNSUPPORTED = 0;
inline constexpr int RXT_MODEL_RXT = 1;
inline constexpr int RXT_MODEL_KMV = 2;
inline constexpr int RXT_MODEL_VKC3000 = 3;
inline constexpr int RXT_MODEL_EKMV = 4;
inline constexpr int RXT_MODEL_EKMV_BOOT = 5;
inline constexpr int RXT_MODEL_KMV2K = 6;
inline constexpr int RXT_MODEL_KMV2K_BOOT = 7;
inline constexpr int RXT_MODEL_KMV3K = 8;
inline constexpr int RXT_MODEL_KMV3K_BOOT = 9;

// Camera handle states.
inline constexpr int RXT_STATE_CLOSED = 0;
inline constexpr int RXT_STATE_OPEN = 1;
inline constexpr int RXT_STATE_NOCAMERA = 2;  // commands answer RXTERR_NOTOPEN; TEST UNIT READY succeeds

// Serial texts: at most 19 characters and the NUL.
inline constexpr size_t RXT_SERIAL_TEXT_SIZE = 20;

// The window of the sensor a capture or preview reads (28 bytes on the wire: READ/SEND 80h/01,
// SEND 80h/05).
struct ScanWindowRecord {
  uint16_t top;          // first sensor line, a multiple of 4
  uint16_t left;         // first sensor pixel
  uint16_t lines;        // sensor lines covered
  uint16_t pixels;       // sensor pixels per line covered
  uint16_t vFactor;      // 1, or the preview factor
  uint16_t vStep;        // 1, or the preview step
  uint16_t hFactor;
  uint16_t hStep;
  float exposure;        // seconds
  uint8_t wbMode;        // white-balance mode 0-3 (3: custom gains)
  uint8_t channelCode;   // 8 for types 6 and 8; type 4: 0 colour, 1-7 channels
  uint8_t bitsPerSample; // 8 or 16
  uint8_t windowFlag;
  uint8_t oneShot;
  uint8_t previewFlag;
  uint8_t unused[2];
};
static_assert(sizeof(ScanWindowRecord) == 28);
static_assert(offsetof(ScanWindowRecord, exposure) == 16 && offsetof(ScanWindowRecord, wbMode) == 20);

// Sensor geometry block (READ 80h/06, 32 bytes).
struct SensorGeometryRecord {
  uint16_t lines;
  uint16_t pixels;
  uint16_t word4;     // kept, not used
  uint16_t word6;     // kept, not used
  uint16_t maxValue;  // largest sample value
  uint16_t blackLevel;  // 14-bit scale
  uint16_t unused12;
  uint8_t unused14[2];
  uint32_t unused16[4];
};
static_assert(sizeof(SensorGeometryRecord) == 32);

// Calibration constants and exposure settings of model types 4, 6 and 8.
struct CalibrationRecord {
  ScanWindowRecord previewWindow;  // resolution modes 10 and above
  ScanWindowRecord captureWindow;  // resolution modes 0-3; the second window while remote capture is on
  uint8_t remoteMode;              // 0 off, 1 remote capture with 16-bit samples, 2 with 8-bit samples
  uint8_t optionFlag;              // sets bit 3 of the exposure-start mode byte
  uint8_t gainMode;                // 0 half, 1 normal, 2 double gain
  uint8_t spare;
  float userGains[4];              // R, G1, G2, B (type 4: R, G, B)
  uint8_t ekmvGainCodes[6];        // type 4: bytes 0-5 of its calibration block
  float factors[3][4];             // types 6, 8: per white-balance mode 0-2, R, G1, G2, B
  uint16_t lowSensitivity;
  uint16_t highSensitivity;
  uint16_t blackLevel;
  uint8_t sensitivityMode;         // 0 or 1: by the exposure threshold; else always the low one
  float exposureThreshold;         // seconds
  float channelGains[3];           // R, G, B of the next exposure (SEND 87h/01)
};

// The record every camera call takes first; owned by the program (zero-filled before the first
// RXT_Init), filled by RXT_Init and emptied by RXT_Deinit.
struct CameraHandle {
  int modelType;   // 0-9
  int state;       // RXT_STATE_
  char serial[30]; // serial text of the chosen camera
  int deviceFound; // 1 once RXT_Init attached a device
  float firmwareVersion;
  CalibrationRecord* calibration;  // types 4, 6 and 8 while open; else NULL
  // Library bookkeeping: 1 while this handle's open holds a use of the colour-processing tables,
  // so that RXT_Deinit gives it back exactly once.
  int colorTableUse;
};

// Progress of long operations, percent 0-100.
using RxtProgressCallback = void (*)(int percent);
