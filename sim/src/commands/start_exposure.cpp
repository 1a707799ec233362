// C1h: start an exposure. The camera remembers the mode byte (CDB byte 2) and counts the
// exposures; the simulated exposure is over at once.
#include <string>

#include "commands/camera_data.h"
#include "kmvsim/camera.h"

namespace kmvsim {

Reply CmdStartExposure(CommandContext& ctx) {
  if (DataOf(ctx.camera.Model()).bootCode) return InvalidOpcode();
  if (ctx.cdb.size() < 6) return InvalidField();
  StateStore& state = ctx.camera.State();
  state.SetValue("exposure-mode", std::to_string(ctx.cdb[2]));
  const int count = std::stoi(state.Value("exposures").value_or("0"));
  state.SetValue("exposures", std::to_string(count + 1));
  return Reply::Good();
}

}  // namespace kmvsim
