// The firmware side of a simulated camera: its two codes (main and boot) with their flash, the
// FPGA configuration flash, the identity it lets the downloaders rewrite, the reboot, and the
// flash calibration block. What a download keeps between its commands lives in
// SimCamera::DownloadWork; what stays in the camera lives in its state:
//
//   code = main | boot                      which code runs
//   main-version / boot-version             version text of each code (READ 89h answers the running one)
//   fpga-name                               FPGA configuration name (READ 97h/02)
//   flash-main / flash-boot / flash-fpga    blobs: the flash contents from their lowest address,
//   flash-main-base ... (hex values)        erased bytes FFh
//   main-incomplete = 1                     a main download was started and did not end: the camera
//                                           stays in its boot code
//   flash-calibration                       blob: the 48-byte flash calibration block
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "kmvsim/camera.h"

namespace kmvsim {

// A flash area: bytes from base; bytes never written are FFh.
struct FlashImage {
  uint32_t base = 0;
  std::vector<uint8_t> bytes;
  // False when the data would make the area span more than the flash holds (16 MiB).
  bool Write(uint64_t address, std::span<const uint8_t> data);
};

enum class FlashArea { kMain, kBoot, kFpga };

struct SimCamera::DownloadWork {
  // The code whose S-record lines the camera takes (armed by the mode command), with the image so far.
  std::optional<FlashArea> armed;
  FlashImage image;
  uint32_t dataRecords = 0;
  // The FPGA configuration in progress (Intel HEX: opened by its first line, ended by its end record).
  bool hexOpen = false;
  FlashImage hex;
  uint32_t hexBase = 0;
  int unsavedLines = 0;
  bool identityUnlocked = false;                    // after SEND 97h/03 with the guard value
  std::optional<std::vector<uint8_t>> calibration;  // the flash calibration block while C2h has it open
};

// One line of a Motorola S-record file: the record type, its address and its data.
struct SRecordLine {
  int type = 0;
  uint32_t address = 0;
  std::vector<uint8_t> data;
};
// False unless the line is 'S', a type digit, the byte count and that many bytes in hexadecimal,
// with an address of the type's width and a matching checksum.
bool ParseSRecordLine(std::span<const uint8_t> line, SRecordLine* out);

// One line of an Intel HEX file.
struct HexRecordLine {
  int type = 0;
  uint16_t offset = 0;
  std::vector<uint8_t> data;
};
bool ParseHexRecordLine(std::span<const uint8_t> line, HexRecordLine* out);

// The camera keeps a flash area: its blob and base in the state.
void SaveFlash(SimCamera& camera, FlashArea area, const FlashImage& image);
// The lines received so far go to the state (a download that stops halfway leaves what it wrote).
void SaveDownload(SimCamera& camera);
// Reboot (SEND 9Ah) and the code switch (DCh, mode 3): what was in progress is saved and
// forgotten; the camera answers its next command with a unit attention.
void RebootCamera(SimCamera& camera);
void SwitchCode(SimCamera& camera);

// The FPGA configuration name as READ 97h/02 answers it (24 bytes, NUL-padded).
std::vector<uint8_t> FpgaNameBlock(SimCamera& camera);
// The 48-byte flash calibration block.
std::vector<uint8_t> FlashCalibration(SimCamera& camera);

// Big-endian 32-bit value of the first four bytes.
uint32_t GetU32(std::span<const uint8_t> b);

// Sense of the download commands: a line the camera cannot take (key 4, ASC 84h: flash write),
// a command out of its sequence (key 5, ASC 2Ch), a write to the identity without the guard
// value (key 7, data protect, ASC 27h).
inline constexpr uint8_t kAscFlashWrite = 0x84;
inline constexpr uint8_t kAscSequenceError = 0x2C;
inline constexpr uint8_t kSenseDataProtect = 0x7;
inline constexpr uint8_t kAscWriteProtected = 0x27;

}  // namespace kmvsim
