// TEST UNIT READY: the camera is ready whenever it answers at all (busy and attention are the
// bus behaviour of the camera around every command).
#include "commands/commands.h"

namespace kmvsim {

Reply CmdTestUnitReady(CommandContext&) {
  return Reply::Good();
}

}  // namespace kmvsim
