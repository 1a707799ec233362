// SCSI values and sense data of the simulated cameras, as the bus carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kmvsim {

// Target status bytes.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;

// Sense keys.
inline constexpr uint8_t kSenseNoSense = 0x0;
inline constexpr uint8_t kSenseNotReady = 0x2;
inline constexpr uint8_t kSenseMediumError = 0x3;
inline constexpr uint8_t kSenseHardwareError = 0x4;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kSenseUnitAttention = 0x6;
inline constexpr uint8_t kSenseAbortedCommand = 0xB;

// Additional sense codes the cameras use.
inline constexpr uint8_t kAscInvalidOpcode = 0x20;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscPowerOnReset = 0x29;

// Fixed-format sense data: response code 70h, additional length 10, 18 bytes in all.
inline constexpr size_t kSenseLength = 18;
using SenseBlock = std::array<uint8_t, kSenseLength>;
SenseBlock MakeFixedSense(uint8_t key, uint8_t asc, uint8_t ascq = 0);

// Peripheral device type of the cameras (INQUIRY byte 0): scanner.
inline constexpr uint8_t kPeripheralScanner = 0x06;

enum class Direction { kNone, kIn, kOut };

}  // namespace kmvsim
