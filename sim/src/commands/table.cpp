#include "commands/commands.h"

namespace kmvsim {

namespace {
struct Entry {
  uint8_t opcode;
  CommandHandler handler;
};
// One line per opcode; later commands are added here and in their own file.
constexpr Entry kCommands[] = {
    {0x00, CmdTestUnitReady},
    {0x12, CmdInquiry},
};
}  // namespace

CommandHandler FindCommand(uint8_t opcode) {
  for (const Entry& e : kCommands)
    if (e.opcode == opcode) return e.handler;
  return nullptr;
}

}  // namespace kmvsim
