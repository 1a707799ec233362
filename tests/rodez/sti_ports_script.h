// Scripted scanner ports for the Still Image layer's tests: SCSI commands answer scripted SRB
// statuses, the USB ports scripted descriptors, vendor answers and bulk data; everything the
// layer sends is recorded.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sti/scanner.h"
#include "testsupport/scripted_devices.h"

namespace rodeztest {

struct SentCommand {
  std::string port;
  SCSISCAN_CMD cmd;
  void* data;
};

struct SentUsbRequest {
  std::string port;
  DWORD control;
  IO_BLOCK_EX block;
  void* out;
  DWORD outSize;
};

class StiPortsScript {
 public:
  explicit StiPortsScript(std::vector<std::string> ports) {
    for (const std::string& p : ports) devices.Add(p);
    devices.control = [this](const std::string& port, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) { return Control(port, code, in, inSize, out, outSize, returned); };
    devices.read = [this](const std::string& port, void* buffer, DWORD length, DWORD* done) -> DWORD {
      reads.push_back({port, length});
      if (readError != ERROR_SUCCESS) return readError;
      auto* b = static_cast<uint8_t*>(buffer);
      for (DWORD i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(readByte + i);
      ++readByte;
      *done = length;
      return ERROR_SUCCESS;
    };
    devices.write = [this](const std::string& port, const void*, DWORD length, DWORD* done) -> DWORD {
      writes.push_back({port, length});
      if (writeError != ERROR_SUCCESS) return writeError;
      *done = writeShort ? length - 1 : length;
      return ERROR_SUCCESS;
    };
  }

  // SCSI: the SRB statuses of the next commands (then success); complete false: the control fails.
  std::deque<UCHAR> srb;
  bool complete = true;
  // Data-in commands get bytes numbered from the command's index (command i: byte j = i + j).
  std::vector<SentCommand> commands;
  std::vector<DWORD> timeouts;

  // USB: the product value of the descriptors; the first bytes the vendor request 26h answers
  // (then 00h); a failing request control.
  uint16_t product = 0x2006;
  std::deque<uint8_t> chunkAnswers;
  DWORD usbError = ERROR_SUCCESS;
  std::vector<SentUsbRequest> usbRequests;
  std::vector<DWORD> descriptorControls;

  struct Transfer {
    std::string port;
    DWORD length;
  };
  std::vector<Transfer> reads, writes;
  uint8_t readByte = 0;  // bulk reads fill bytes counting from here (then the next starts one higher)
  DWORD readError = ERROR_SUCCESS;
  DWORD writeError = ERROR_SUCCESS;
  bool writeShort = false;

  testsupport::ScriptedDevices devices;

 private:
  DWORD Control(const std::string& port, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                DWORD* returned) {
    switch (code) {
      case IOCTL_SCSISCAN_SET_TIMEOUT:
        if (!in || inSize != 4 || !out || outSize != 4) return ERROR_INVALID_PARAMETER;
        timeouts.push_back(*static_cast<DWORD*>(in));
        *returned = 4;
        return ERROR_SUCCESS;
      case IOCTL_SCSISCAN_CMD: {
        SCSISCAN_CMD cmd;
        if (inSize != sizeof cmd) return ERROR_INVALID_PARAMETER;
        std::memcpy(&cmd, in, sizeof cmd);
        commands.push_back({port, cmd, out});
        if (!complete) return ERROR_SEM_TIMEOUT;
        const UCHAR status = srb.empty() ? SRB_STATUS_SUCCESS : srb.front();
        if (!srb.empty()) srb.pop_front();
        *cmd.pSrbStatus = status;
        if ((cmd.SrbFlags & SRB_FLAGS_DATA_IN) && status == SRB_STATUS_SUCCESS) {
          auto* b = static_cast<uint8_t*>(out);
          for (DWORD j = 0; j < cmd.TransferLength; ++j) b[j] = static_cast<uint8_t>(commands.size() - 1 + j);
        }
        if (status == (SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID) && cmd.pSenseBuffer)
          std::memset(cmd.pSenseBuffer, 0x70, cmd.SenseLength);
        *returned = status == SRB_STATUS_SUCCESS ? cmd.TransferLength : 0;
        return ERROR_SUCCESS;
      }
      case IOCTL_GET_DEVICE_DESCRIPTOR:
      case IOCTL_OVISCAN_GET_DESCRIPTOR: {
        descriptorControls.push_back(code);
        const DWORD size = code == IOCTL_GET_DEVICE_DESCRIPTOR ? 8 : 18;
        if (outSize < size) return ERROR_INSUFFICIENT_BUFFER;
        std::memset(out, 0, size);
        auto* b = static_cast<uint8_t*>(out);
        b[2] = static_cast<uint8_t>(product);
        b[3] = static_cast<uint8_t>(product >> 8);
        *returned = size;
        return ERROR_SUCCESS;
      }
      case IOCTL_SEND_USB_REQUEST:
      case IOCTL_OVISCAN_SEND_REQUEST: {
        IO_BLOCK_EX block;
        std::memcpy(&block, in, sizeof block);
        usbRequests.push_back({port, code, block, out, outSize});
        if (usbError != ERROR_SUCCESS) return usbError;
        auto* b = static_cast<uint8_t*>(out);
        if (block.bRequest == 0x26 && outSize > 0) {
          b[0] = chunkAnswers.empty() ? 0x00 : chunkAnswers.front();
          if (!chunkAnswers.empty()) chunkAnswers.pop_front();
        } else if (block.bRequest == 0x12 && outSize >= 36) {
          std::memset(b, ' ', 36);
          std::memcpy(b + 8, "VELDMARKKMV 2K", 14);
          std::memcpy(b + 32, "2.10", 4);
        }
        *returned = outSize;
        return ERROR_SUCCESS;
      }
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }
};

}  // namespace rodeztest
