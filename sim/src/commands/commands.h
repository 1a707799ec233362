// The camera's command set: one handler per opcode, each in its own file of this folder, listed
// in table.cpp. A handler sees the CDB and the data the host sends, and answers with a status,
// sense data or the bytes of its data-in phase; the camera adds the bus behaviour around it
// (unit attention, injected faults, data-length checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kmvsim/scsi.h"

namespace kmvsim {

class SimCamera;

struct CommandContext {
  SimCamera& camera;
  std::span<const uint8_t> cdb;
  Direction direction;               // the host's direction
  std::span<const uint8_t> dataOut;  // what the host sends (data-out commands)
  size_t hostLength;                 // the host's buffer length
};

struct Reply {
  uint8_t status = kStatusGood;
  SenseBlock sense{};
  std::vector<uint8_t> dataIn;  // the target's data-in phase
  bool hasDataIn = false;
  size_t dataOutTaken = 0;  // bytes of the host's data-out phase the command took

  static Reply Good() { return {}; }
  static Reply Data(std::vector<uint8_t> bytes) {
    Reply r;
    r.dataIn = std::move(bytes);
    r.hasDataIn = true;
    return r;
  }
  static Reply Took(size_t bytes) {
    Reply r;
    r.dataOutTaken = bytes;
    return r;
  }
  static Reply Check(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    Reply r;
    r.status = kStatusCheckCondition;
    r.sense = MakeFixedSense(key, asc, ascq);
    return r;
  }
  static Reply Busy() {
    Reply r;
    r.status = kStatusBusy;
    return r;
  }
};

using CommandHandler = Reply (*)(CommandContext& ctx);

// The handler of an opcode, nullptr when the camera does not know it.
CommandHandler FindCommand(uint8_t opcode);

// Handlers (one file each).
Reply CmdTestUnitReady(CommandContext& ctx);   // 00h
Reply CmdInquiry(CommandContext& ctx);         // 12h
Reply CmdRead10(CommandContext& ctx);          // 28h
Reply CmdSend10(CommandContext& ctx);          // 2Ah
Reply CmdControlMode(CommandContext& ctx);     // C0h
Reply CmdStartExposure(CommandContext& ctx);   // C1h
Reply CmdPrepareReadout(CommandContext& ctx);  // C5h
Reply CmdLeavePreview(CommandContext& ctx);    // C6h
Reply CmdEnterPreview(CommandContext& ctx);    // CBh
Reply CmdCameraState(CommandContext& ctx);     // CCh
Reply CmdShutter(CommandContext& ctx);         // E8h
// The firmware downloaders' commands (firmware_work.h): READ and SEND reach the blocks above
// through the first two.
Reply CmdFirmwareRead10(CommandContext& ctx);         // 28h
Reply CmdFirmwareSend10(CommandContext& ctx);         // 2Ah
Reply CmdSendDiagnostic(CommandContext& ctx);         // 1Dh
Reply CmdOpenFlashCalibration(CommandContext& ctx);   // C2h
Reply CmdWriteFlashCalibration(CommandContext& ctx);  // C9h
Reply CmdDownloadMode(CommandContext& ctx);           // DCh
// The image side (image_readout.cpp): READ and SEND reach the firmware commands above through
// the first two, the exposure start CmdStartExposure through the third.
Reply CmdImageRead10(CommandContext& ctx);         // 28h
Reply CmdImageSend10(CommandContext& ctx);         // 2Ah
Reply CmdImageStartExposure(CommandContext& ctx);  // C1h
// The image buffer, remote capture and the earlier models' lines (remote_buffer.cpp,
// line_readout.cpp), in front of the image side: READ, SEND and C1h go on to the three above,
// TEST UNIT READY and C5h to theirs.
Reply CmdRemoteTestUnitReady(CommandContext& ctx);   // 00h
Reply CmdRemoteRead10(CommandContext& ctx);          // 28h
Reply CmdRemoteSend10(CommandContext& ctx);          // 2Ah
Reply CmdRemoteStartExposure(CommandContext& ctx);   // C1h
Reply CmdRemotePrepareReadout(CommandContext& ctx);  // C5h
Reply CmdEndRemote(CommandContext& ctx);             // CDh

}  // namespace kmvsim
