// ipRxt: the image-processing library. Turns raw camera samples into display-ready grey or colour
// lines through table lookups prepared once per image.
//
// Call order: ipRxt_ResetToIdentity, ipRxt_SetParam for each parameter wanted, ipRxt_Initialize,
// ipRxt_GetImageData until every line is delivered, ipRxt_Done. Parameters and the one running
// conversion are process-wide: one conversion at a time per process, no locking.
//
// Callers reach the entries by ordinal (10-15); iprxt/loader.h resolves them.
#pragma once

#include <cstdint>

// PixelFormatCode: high byte the layout (1 grey, 2 RGB, 3 Windows DIB B,G,R with rows padded to
// 4 bytes, 4 CMY, 5 CMYK), bit 7 indexed or packed, bits 6-0 the bits per pixel (grey) or three
// times the bits per channel (colour). Samples of more than 8 bits occupy 16-bit words. Codes this
// library converts: 264, 270, 536, 554, 792; 280 (grey as three equal bytes) as output only.
using PixelFormatCode = uint16_t;

// The source image: lines follow each other at the source's line bytes.
struct ipRxtSource {
  const void* pixels;  // first source line
  PixelFormatCode code;
  uint16_t width;   // pixels per line
  uint16_t height;  // lines
  int msbAligned;   // non-zero: samples of more than 8 bits sit at the top of their 16-bit word
};

struct ipRxtTarget {
  PixelFormatCode code;  // of the output
  int msbAlign;          // non-zero: output samples of more than 8 bits go to the top of their 16-bit word
};

// Sharpening parameters (parameter id 9), 32 bytes.
struct SharpenBlock {
  int16_t level;       // 0..20, 0 = no sharpening
  int16_t method;      // 0 plain, 1-3 noise-adaptive, 4 smoothing
  int16_t windowSize;  // 3..15, odd
  int16_t custom;      // non-zero: the values below are used as given
  uint8_t unused[4];
  float noiseLow;
  float noiseHigh;
  float amountLow;
  float amount;
  int16_t lowerLimit;
  int16_t upperLimit;
};
static_assert(sizeof(SharpenBlock) == 32, "SharpenBlock is 32 bytes");

// Parameter ids of ipRxt_SetParam. The data is read at once and copied; other ids are ignored.
inline constexpr uint16_t IPRXT_LUT_MATRIX = 1;         // 9 x 256 floats: curve row*3+col, 0-255 scale
inline constexpr uint16_t IPRXT_CURVES_AND_MATRIX = 3;  // 3 x 256 floats (curves), 9 floats (matrix)
inline constexpr uint16_t IPRXT_EXPOSURE = 4;           // 3 floats, stops per input channel
inline constexpr uint16_t IPRXT_OFFSET = 5;             // 3 floats, 8-bit units per input channel
inline constexpr uint16_t IPRXT_TONE_CURVES = 6;        // 3 x 256 floats, 0-255 scale
inline constexpr uint16_t IPRXT_TONE_GAMMA = 8;         // 9 floats: offsets, gains, gammas (R, G, B)
inline constexpr uint16_t IPRXT_SHARPEN = 9;            // SharpenBlock
inline constexpr uint16_t IPRXT_SATURATION = 10;        // 3 floats
inline constexpr uint16_t IPRXT_COLOR_MATRIX = 11;      // 9 floats, row-major
inline constexpr uint16_t IPRXT_INTERNAL_BITS = 12;     // u16, limited to 9..14; no reset clears it
inline constexpr uint16_t IPRXT_EXPOSURE_NEGATE = 13;   // int

// Result codes.
inline constexpr int IPRXT_ERR_NOMEM = 9617;          // a work buffer could not be allocated
inline constexpr int IPRXT_ERR_NO_MORE_LINES = 9618;  // every line was already delivered

// Ordinals of the entries.
inline constexpr uint16_t IPRXT_ORD_RESET_TO_IDENTITY = 10;
inline constexpr uint16_t IPRXT_ORD_SET_PARAM = 11;
inline constexpr uint16_t IPRXT_ORD_INITIALIZE = 12;
inline constexpr uint16_t IPRXT_ORD_GET_IMAGE_DATA = 13;
inline constexpr uint16_t IPRXT_ORD_DONE = 14;
inline constexpr uint16_t IPRXT_ORD_GET_VERSION = 15;

// Function types of the entries.
using ipRxtResetToIdentityProc = int (*)();
using ipRxtSetParamProc = void (*)(uint16_t id, const void* data);
using ipRxtInitializeProc = int (*)(const ipRxtSource* source, const ipRxtTarget* target);
using ipRxtGetImageDataProc = int (*)(void* buffer, uint16_t lines);
using ipRxtDoneProc = void (*)();
using ipRxtGetVersionProc = int (*)(char* text);

extern "C" {
// Sets the curves, tone curves and colour matrix to the identity, exposure and offset to 0, the
// sharpening off and the negate flag to 0; the internal-bits setting is kept. Returns 256.
int ipRxt_ResetToIdentity();
// Copies the parameter's data; acts at the next ipRxt_Initialize.
void ipRxt_SetParam(uint16_t id, const void* data);
// Prepares the conversion of one image (the source pixels are read by ipRxt_GetImageData, so they
// must stay valid until the last line). Frees the previous conversion first.
// 0, or IPRXT_ERR_NOMEM (nothing is left allocated).
int ipRxt_Initialize(const ipRxtSource* source, const ipRxtTarget* target);
// Converts the next min(lines, lines left) lines into buffer, one output line after another (rows of
// code 792 padded to 4 bytes). 0, or IPRXT_ERR_NO_MORE_LINES when every line was already delivered
// or no conversion is running; IPRXT_ERR_NOMEM when a failure inside stopped it.
int ipRxt_GetImageData(void* buffer, uint16_t lines);
// Ends the conversion and frees its buffers.
void ipRxt_Done();
// Copies the version text "1.5" with its NUL; returns 4 (its length plus one).
int ipRxt_GetVersion(char* text);
}
