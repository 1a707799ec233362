// CDB builders and block conversions of the cameras' command set.
#include "camera/protocol.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "kmv/numbers.h"

// Builds the command blocks and converts the cameras' big-endian data to and from the host's
// order. The swap functions reverse fields in place, so a second run undoes the first; the Take
// functions instead decode the big-endian bytes into a CalibrationRecord and leave the block
// untouched. A block must go through one way or the other, not both. Unconditional reversal is
// right only on a little-endian host, hence this assertion.
static_assert(std::endian::native == std::endian::little, "camera blocks are converted by byte reversal");

namespace {

void SwapU16At(uint8_t* block, size_t at) {
  RXTS_Swap16(block + at);
}
void SwapU32At(uint8_t* block, size_t at) {
  RXTS_Swap32(block + at);
}

}  // namespace

int RXT_CdbLengthOfOpcode(uint8_t opcode) {
  // The top three bits of an opcode are its group: 0x12 is group 0 with 6 bytes, 0x28 group 1 with
  // 10. Groups 3 and 4 have no length here and give 0.
  static constexpr int kByGroup[8] = {6, 10, 10, 0, 0, 12, 6, 12};
  return kByGroup[opcode >> 5];
}

void RXTS_InitCdb(uint8_t* cdb, int length, uint8_t opcode) {
  std::memset(cdb, 0, static_cast<size_t>(length));
  cdb[0] = opcode;
}

void RXTS_BuildRead10(uint8_t cdb[10], uint8_t dataType, uint16_t qualifier, uint32_t length) {
  RXTS_InitCdb(cdb, 10, RXT_OP_READ10);
  cdb[2] = dataType;
  RXT_PutU16BE(cdb + 4, qualifier);
  // The length has 24 bits: 0x012345 is stored as 01 23 45. Bits above that are lost, so it must
  // stay below 16777216.
  cdb[6] = static_cast<uint8_t>(length >> 16);
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length);
}

void RXTS_BuildSend10(uint8_t cdb[10], uint8_t dataType, uint16_t qualifier, uint32_t length) {
  // Both commands share one layout; only the opcode differs.
  RXTS_BuildRead10(cdb, dataType, qualifier, length);
  cdb[0] = RXT_OP_SEND10;
}

void RXTS_BuildVendor6(uint8_t cdb[6], uint8_t opcode, uint8_t parameter, uint8_t allocation) {
  RXTS_InitCdb(cdb, 6, opcode);
  cdb[2] = parameter;
  cdb[4] = allocation;
}

void RXTS_Swap16(void* field) {
  auto* b = static_cast<uint8_t*>(field);
  std::swap(b[0], b[1]);
}

void RXTS_Swap32(void* field) {
  auto* b = static_cast<uint8_t*>(field);
  // 11 22 33 44 becomes 44 33 22 11.
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

void RXT_SwapScanWindow(ScanWindowRecord* w) {
  // Only the fields of more than one byte are listed; channelCode, for one, needs no swap.
  for (uint16_t* f : {&w->top, &w->left, &w->lines, &w->pixels, &w->vFactor, &w->vStep, &w->hFactor, &w->hStep})
    RXTS_Swap16(f);
  RXTS_Swap32(&w->exposure);
}

void RXT_SwapSensorGeometry(SensorGeometryRecord* g) {
  for (uint16_t* f : {&g->lines, &g->pixels, &g->word4, &g->word6, &g->maxValue, &g->blackLevel, &g->unused12})
    RXTS_Swap16(f);
  for (uint32_t& f : g->unused16) RXTS_Swap32(&f);
}

void RXT_SwapCalibrationBlock136(uint8_t* block) {
  // Bytes 64 to 67, 72, 73 and 76 to 79 are left out on purpose or not, they simply stay as they
  // came; byte 76 is read as a single byte by RXT_TakeCalibrationBlock2K.
  for (size_t at = 0; at < 64; at += 4) SwapU32At(block, at);
  for (size_t at : {68, 70, 74}) SwapU16At(block, at);
  for (size_t at = 80; at < 136; at += 4) SwapU32At(block, at);
}

void RXT_SwapStatusBlock(uint8_t* block) {
  static constexpr uint16_t k32[] = {46,  56,  60,  70,  74,  86,  90,  94,  98,  104, 108, 112, 116, 120,
                                     124, 128, 134, 138, 160, 166, 172, 178, 184, 190, 196, 200, 204, 208,
                                     212, 216, 220, 224, 228, 232, 236, 240, 244, 248, 252, 264, 268, 310};
  static constexpr uint16_t k16[] = {78, 80, 132, 262};
  // Some offsets, such as 46 and 70, are not multiples of 4, which the bytewise swap allows. The
  // last field ends at byte 313, so the block needs at least 314 bytes.
  for (uint16_t at : k32) SwapU32At(block, at);
  for (uint16_t at : k16) SwapU16At(block, at);
}

void RXT_SwapExposureConstants(uint8_t* block) {
  SwapU32At(block, 0);
  SwapU32At(block, 4);
  SwapU16At(block, 8);
  SwapU16At(block, 10);
}

void RXT_PutU16BE(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

uint16_t RXT_GetU16BE(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

uint32_t RXT_GetU32BE(const uint8_t* in) {
  // Without the cast, in[0] would be shifted as a signed int, and values from 0x80 up would reach
  // the sign bit.
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
         in[3];
}

void RXT_PutFloatBE(uint8_t* out, float value) {
  const uint32_t u = std::bit_cast<uint32_t>(value);
  // The highest byte goes first: 1.0f is 0x3F800000 and becomes 3F 80 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

float RXT_GetFloatBE(const uint8_t* in) {
  return std::bit_cast<float>(RXT_GetU32BE(in));
}

void RXT_TakeCalibrationBlockEKMV(const uint8_t* b, CalibrationRecord* r) {
  std::memcpy(r->ekmvGainCodes, b, 6);
  r->lowSensitivity = RXT_GetU16BE(b + 28);
  r->highSensitivity = RXT_GetU16BE(b + 30);
  r->blackLevel = RXT_GetU16BE(b + 34);
  r->sensitivityMode = b[36];
  r->exposureThreshold = RXT_GetFloatBE(b + 44);
}

void RXT_TakeCalibrationBlock2K(const uint8_t* b, CalibrationRecord* r) {
  // Three modes of four floats fill the first 48 bytes; the last, factors[2][3], is at offset 44.
  for (int mode = 0; mode < 3; ++mode)
    for (int c = 0; c < 4; ++c) r->factors[mode][c] = RXT_GetFloatBE(b + 16 * mode + 4 * c);
  // From here on each field lies 40 bytes further than in the EKMV block: 28 becomes 68, 44
  // becomes 84.
  r->lowSensitivity = RXT_GetU16BE(b + 68);
  r->highSensitivity = RXT_GetU16BE(b + 70);
  r->blackLevel = RXT_GetU16BE(b + 74);
  r->sensitivityMode = b[76];
  r->exposureThreshold = RXT_GetFloatBE(b + 84);
}

void RXT_MultiFrameBlockBytes(const RxtMultiFrameBlock& m, uint8_t out[12]) {
  std::memset(out, 0, 12);
  RXT_PutU16BE(out, m.lightFrames);
  RXT_PutU16BE(out + 2, m.darkFrames);
  out[4] = m.zero;
  out[5] = m.defectCorrection;
  RXT_PutU16BE(out + 6, m.threshold);
  std::memcpy(out + 8, m.reserved, 4);
}

float RXT_ParseFirmwareVersion(const char* text) {
  // As atof of the text from its second character, whatever the program's locale.
  if (!text || !*text) return 0;
  // The first character is skipped whatever it is: "V2.5" gives 2.5.
  return static_cast<float>(kmv::TextToReal(text + 1));
}

int RXT_RoundHalfUp(float value) {
  // The cast cuts towards zero, so this holds for values from zero up that fit an int: 2.5 leaves
  // a rest of 0.5 and gives 3, 2.4 gives 2.
  const int whole = static_cast<int>(value);
  return value - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
}
