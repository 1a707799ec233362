// A wire trace played back as a camera: the simulated bus answers every command as the trace's
// next command was answered, once the program has sent that very command (the same address, CDB,
// direction, data out and data-in length). The first command that differs, and any command past
// the trace's end, is the replay's failure: it names the command, its place in the trace and what
// was expected and sent; from then on nothing answers at any address (selection time-out), so that
// the program ends rather than waits.
//
// A program replays the file that $KMV_BUS_REPLAY names (in place of $KMV_SIM_CONFIG's cameras):
// a failure is written to stderr and ends the process with kReplayFailedExitCode, and so does
// a program that ends before it has sent the whole trace. A test calls Bus::Replay and asks
// Bus::ReplayOutcome at its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kmvsim/bus.h"

namespace kmvsim {

// The exit status of a program whose replay failed.
inline constexpr int kReplayFailedExitCode = 3;

// One command of a wire trace and the line (from 1) it was read from.
struct TracedCommand {
  LogEntry entry;
  size_t line = 0;
};

struct WireTrace {
  std::string name;  // the file, for messages
  std::vector<TracedCommand> commands;
};

// Reads one line of the log format (FormatLogEntry's). False, with the reason, when it is not one.
bool ParseLogEntry(std::string_view line, LogEntry* entry, std::string* error);

// Reads a wire trace: one command a line; blank lines and lines that start with '#' (notes of the
// one who recorded it) are left out. False, with the line and the reason, when a line is no command.
bool ParseWireTrace(std::string_view text, const std::string& name, WireTrace* trace, std::string* error);
bool LoadWireTrace(const std::string& path, WireTrace* trace, std::string* error);

class TraceReplay {
 public:
  explicit TraceReplay(WireTrace trace);

  // The answer to the request: the next traced command's when the request is that command. Else
  // the replay has failed (Failure()) and nothing answers.
  BusResult Answer(const BusRequest& request);

  bool Failed() const { return !failure_.empty(); }
  // What differed from the trace, "" while nothing has.
  const std::string& Failure() const { return failure_; }
  // "" when the whole trace was sent as recorded; else the failure, or which traced commands were
  // never sent.
  std::string Outcome() const;

  // The host adapters the trace's commands went to (the highest + 1, at least 1), and the targets of
  // an adapter (its highest + 1, at least 8; none without a command), so that a device scan asks
  // the addresses the recorded scan asked.
  int AdapterCount() const;
  int TargetCount(int adapter) const;

 private:
  void Fail(const std::string& what);

  WireTrace trace_;
  size_t next_ = 0;
  std::string failure_;
};

}  // namespace kmvsim
