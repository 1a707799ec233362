// Values of the cameras' firmware commands that the downloaders and the cameras both fix: the
// commands the downloaders add to the camera's command set, the modes of the download mode command
// and the guard value. The simulated cameras answer by these values, the downloaders send them.
#pragma once

#include <cstdint>

namespace kmvprotocol {

// Vendor opcodes of the downloads (6-byte CDBs).
inline constexpr uint8_t kOpOpenFlashCalibration = 0xC2;   // the flash calibration block opens for READ/SEND 87h/04
inline constexpr uint8_t kOpWriteFlashCalibration = 0xC9;  // the block is written to the flash
inline constexpr uint8_t kOpDownloadMode = 0xDC;           // byte 2: one of the modes below

// Download mode command (DCh) byte 2.
inline constexpr uint8_t kModeMainDownload = 0;  // arms a main-code download (boot code only)
inline constexpr uint8_t kModeSwitch = 3;        // switches between boot code and main code
inline constexpr uint8_t kModeBootDownload = 4;  // arms a boot-code download (main code only)

// Data types of SEND(10) the downloads add.
inline constexpr uint8_t kDtDownloadLine = 0x91;  // one line of an image: qualifier 0 S-record, 2 Intel HEX
inline constexpr uint8_t kDtReboot = 0x9A;        // the guard value restarts the camera

// The 4-byte value the cameras' firmware wants before it takes an identity rewrite (SEND 97h/03)
// and with the reboot (SEND 9Ah/00). Big-endian on the wire.
inline constexpr uint32_t kGuardValue = 0x5AA5C33Cu;

}  // namespace kmvprotocol
