// What the READ(10), SEND(10) and vendor commands of a simulated camera work on: the facts of
// its model (sensor, block sizes, which commands it knows) and the blocks it keeps in its state.
//
// Blocks are kept in the camera's state (StateStore blobs) in the camera's own byte order
// (big-endian), as they travel on the wire; a block never written is the model's default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"

namespace kmvsim {

struct ModelInfo;

// Model facts the command set needs.
struct ModelData {
  bool bootCode;       // only identity and firmware commands
  bool earliest;       // types 1-3
  bool rawReadout;     // types 6 and 8: sensor geometry block, four-channel gains
  uint16_t sensorLines;   // reported by the geometry block (types 6, 8)
  uint16_t sensorPixels;
  uint16_t windowLines;   // the most a scan window may cover (the sensor and its readable border)
  uint16_t windowPixels;
  size_t calibrationSize;  // READ/SEND 87h/04: exposure constants (1-3), calibration block (4; 6, 8)
  size_t userGainsSize;    // SEND 87h/02; 0 = not known
  bool controlMode;        // C0h
  bool cameraState;        // CCh
  bool shutter;            // E8h
};

const ModelData& DataOf(const ModelInfo& model);

// Stored blocks: the camera's state, else the default.
std::vector<uint8_t> Block(SimCamera& camera, const std::string& name, const std::vector<uint8_t>& fallback);
void StoreBlock(SimCamera& camera, const std::string& name, const std::vector<uint8_t>& bytes);

// Default blocks of the camera's model.
std::vector<uint8_t> DefaultCalibration(const SimCamera& camera);
std::vector<uint8_t> DefaultScanWindow(const SimCamera& camera);
std::vector<uint8_t> DefaultBlackLevel(const SimCamera& camera);
std::vector<uint8_t> SensorGeometry(const SimCamera& camera);

// The exposure block of types 1-3 (READ/SEND 82h/00): byte 4 the exposure kind, byte 5 the
// white-balance mode.
std::vector<uint8_t> DefaultExposureBlock();

// The white-balance rows of types 1-3 (READ/SEND 87h/0Ah): daylight, tungsten, the active row.
inline constexpr float kPresetRows[3][3] = {{1.0f, 1.0f, 1.0f}, {0.7f, 1.0f, 1.6f}, {1.0f, 1.0f, 1.0f}};
std::vector<uint8_t> DefaultPresets();

// The colour of the scene's lamp on the camera's sensor (kmvsim/scene.h): red, green, blue.
std::array<double, 3> LampColour(SimCamera& camera);

// The serial number as a 32-bit value (READ 97h/01): the state value "serial-number" when set,
// else the digits of the serial text.
uint32_t SerialNumberValue(SimCamera& camera);

// Big-endian fields.
inline void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutFloat(std::vector<uint8_t>& b, size_t at, float v);
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
float GetFloat(const uint8_t* p);

// The fields of a READ(10)/SEND(10) CDB.
struct Read10Fields {
  uint8_t dataType;
  uint16_t qualifier;
  uint32_t length;
};
Read10Fields ParseRead10(std::span<const uint8_t> cdb);

// The first `length` bytes of a block (a short block is sent whole: the host sees the underrun).
Reply Prefix(const std::vector<uint8_t>& block, uint32_t length);

// A data-out block of exactly `size` bytes, or the CHECK CONDITION that refuses it.
std::optional<Reply> RefuseLength(const CommandContext& ctx, uint32_t cdbLength, size_t size);

// A scan window (28 bytes, big-endian) the sensor can read: nullopt, else the refusal.
std::optional<Reply> RefuseWindow(const SimCamera& camera, std::span<const uint8_t> window);

// Additional sense codes of refused data blocks.
inline constexpr uint8_t kAscParameterListLength = 0x1A;
inline constexpr uint8_t kAscParameterValueInvalid = 0x26;

inline Reply InvalidField() {
  return Reply::Check(kSenseIllegalRequest, kAscInvalidFieldInCdb);
}
inline Reply InvalidOpcode() {
  return Reply::Check(kSenseIllegalRequest, kAscInvalidOpcode);
}

}  // namespace kmvsim
