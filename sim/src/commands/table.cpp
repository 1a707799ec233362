/*
 * Maps a command's opcode to the handler that answers it. FindCommand searches the constant
 * kCommands from the top, so the rows need no order; of two rows with one opcode the first would
 * win.
 */
#include "commands/commands.h"
#include "kmvprotocol/firmware.h"

namespace kmvsim {

namespace {
struct Entry {
  uint8_t opcode;
  CommandHandler handler;
};
// One line per opcode; later commands are added here and in their own file.
constexpr Entry kCommands[] = {
    {0x00, CmdRemoteTestUnitReady},
    {0x12, CmdInquiry},
    {0x1D, CmdSendDiagnostic},
    {0x28, CmdRemoteRead10},
    {0x2A, CmdRemoteSend10},
    {0xC0, CmdControlMode},
    {0xC1, CmdRemoteStartExposure},
    {kmvprotocol::kOpOpenFlashCalibration, CmdOpenFlashCalibration},
    {0xC5, CmdRemotePrepareReadout},
    {0xC6, CmdLeavePreview},
    {0xCB, CmdEnterPreview},
    {kmvprotocol::kOpWriteFlashCalibration, CmdWriteFlashCalibration},
    {0xCC, CmdCameraState},
    {0xCD, CmdEndRemote},
    {kmvprotocol::kOpDownloadMode, CmdDownloadMode},
    {0xE8, CmdShutter},
};
}  // namespace

// nullptr means that no row has the opcode, so the caller must test the result before calling it.
CommandHandler FindCommand(uint8_t opcode) {
  for (const Entry& e : kCommands)
    if (e.opcode == opcode) return e.handler;
  return nullptr;
}

}  // namespace kmvsim
