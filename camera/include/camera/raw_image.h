// The raw image block of the newer models (types 6 and 8): one movable global memory block with a
// 144-byte header and the samples row after row (first row = top of the read window), 16-bit
// samples little-endian. It belongs to whoever receives its handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"

struct RawImageHeader {
  uint16_t lines;
  uint16_t pixels;
  uint16_t bytesPerSample;  // 1 or 2
  uint16_t one;             // 1
  int32_t phase;            // Bayer phase 0-3: the colour kind of the first sample
  int32_t sampleOffset;     // 72: the first sample's offset in 16-bit units
  double matrix[12];        // the transport's Bayer matrix at the read, row by row
  // 16-bit frames only (0 otherwise):
  uint16_t top;  // the read window on the sensor
  uint16_t left;
  int16_t sensorLines;
  int16_t sensorPixels;
  uint16_t blackLevel;
  char serial[RXT_SERIAL_TEXT_SIZE];  // the camera's serial text
  uint8_t spare[2];
};
static_assert(sizeof(RawImageHeader) == 144);
static_assert(offsetof(RawImageHeader, matrix) == 16 && offsetof(RawImageHeader, top) == 112 &&
              offsetof(RawImageHeader, serial) == 122);

inline constexpr size_t RXT_RAW_HEADER_SIZE = sizeof(RawImageHeader);
inline constexpr int32_t RXT_RAW_SAMPLE_OFFSET = 72;

// Colour kinds of raw samples.
inline constexpr int RXT_KIND_GB = 0;  // green of the blue rows
inline constexpr int RXT_KIND_BLUE = 1;
inline constexpr int RXT_KIND_RED = 2;
inline constexpr int RXT_KIND_GR = 3;  // green of the red rows

// The sensor has red at even rows and columns: the kind of the sample at the window's top left is
// 2 for an even top, 0 for an odd one, plus 1 for an odd left.
inline int RXT_BayerPhase(unsigned top, unsigned left) {
  return ((top & 1) ? 0 : 2) + static_cast<int>(left & 1);
}
// The kind of the sample at block row r, column c.
inline int RXT_BayerKind(int phase, size_t row, size_t col) {
  return phase ^ static_cast<int>(2 * (row & 1) + (col & 1));
}

inline const uint16_t* RXT_RawSamples16(const uint8_t* block) {
  return reinterpret_cast<const uint16_t*>(block + RXT_RAW_HEADER_SIZE);
}
inline uint16_t* RXT_RawSamples16(uint8_t* block) {
  return reinterpret_cast<uint16_t*>(block + RXT_RAW_HEADER_SIZE);
}
