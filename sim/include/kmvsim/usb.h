// The USB function of a camera attached by USB, as the USB scanner drivers reach it: the default
// pipe takes vendor requests, the bulk-out pipe a command block, the bulk-in pipe the data of a
// chunk.
//
//   C0h/12h  INQUIRY: the camera's INQUIRY data (wLength bytes, at most 255).
//   C0h/26h  read chunk: the command block last written to the bulk-out pipe (a data-in command,
//            READ(10) for the cameras) is executed with the chunk length L = wValue bits 0-7 << 16
//            | wIndex in CDB bytes 6-8; the first data byte answers 00h (the L bytes wait on the
//            bulk-in pipe), 08h (the camera is busy) or 02h (check condition, or no command of at
//            least 9 bytes).
//   bulk-out a command block of 1-16 bytes; it stays until the next one.
//   bulk-in  the waiting chunk, as far as the read asks for it; with nothing waiting the read
//            times out.
// Any other request stalls. The commands reach the camera through the bus (log and faults apply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kmvsim {

inline constexpr uint8_t kUsbRequestInquiry = 0x12;
inline constexpr uint8_t kUsbRequestReadChunk = 0x26;
inline constexpr uint8_t kUsbChunkReady = 0x00;
inline constexpr uint8_t kUsbChunkCheckCondition = 0x02;
inline constexpr uint8_t kUsbChunkBusy = 0x08;

enum class UsbResult {
  kOk,
  kStall,    // the function refused the request
  kTimeout,  // nothing to read
  kGone,     // the camera is not there (unplugged)
};

struct UsbSetup {
  uint8_t requestType = 0;  // bit 7: device to host
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

class UsbFunction {
 public:
  // The camera at that bus address.
  UsbFunction(int adapter, int target) : adapter_(adapter), target_(target) {}

  // A control request with `length` bytes of data (read from or written to data).
  UsbResult Control(const UsbSetup& setup, uint8_t* data, size_t length, size_t* transferred);
  UsbResult BulkOut(const uint8_t* data, size_t length, size_t* taken);
  UsbResult BulkIn(uint8_t* data, size_t length, size_t* given);
  // The camera exists and is plugged in.
  bool Present() const;

 private:
  UsbResult ReadChunk(uint32_t length, uint8_t* status);

  const int adapter_;
  const int target_;
  std::mutex mutex_;
  std::vector<uint8_t> command_;  // from the bulk-out pipe
  std::vector<uint8_t> held_;     // waiting on the bulk-in pipe
  size_t heldOffset_ = 0;
};

}  // namespace kmvsim
