// The bus of the simulated cameras: what the bus replacements (the ASPI replacement, the Still
// Image replacement) hand to a camera, the cameras of the configuration, and the command log.
//
// One bus per process. It is configured by a test (Configure) or, on first use, from the file
// named by $KMV_SIM_CONFIG. With $KMV_SIM_LOG set, every command is also appended as one text
// line to that file (for tests that run a program in another process). In place of cameras the bus
// can play a wire trace back ($KMV_BUS_REPLAY, or Replay; kmvsim/replay.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmvsim/config.h"
#include "kmvsim/scsi.h"

namespace kmvsim {

class SimCamera;
class TraceReplay;
struct WireTrace;

struct BusRequest {
  int adapter = 0;
  int target = 0;
  int lun = 0;
  const uint8_t* cdb = nullptr;
  size_t cdbLength = 0;
  Direction direction = Direction::kNone;
  uint8_t* data = nullptr;  // data in: filled; data out: read
  size_t dataLength = 0;
};

enum class BusOutcome {
  kCompleted,   // the target answered with `status`
  kNoTarget,    // nobody answered the selection (no camera, unplugged)
  kDataLength,  // the data phase moved more or fewer bytes than the host asked for
  kPhaseError,  // the target's data phase did not match the host's direction
  kBusFailure,  // a failure only a real bus has (`failure` names it), played back from a wire trace
};

struct BusResult {
  BusOutcome outcome = BusOutcome::kCompleted;
  uint8_t status = kStatusGood;
  SenseBlock sense{};      // valid when status is CHECK CONDITION
  size_t transferred = 0;  // bytes of the data phase
  std::string failure;     // kBusFailure: its name in the trace ("host-09", "aborted", "aspi-04")
};

struct LogEntry {
  int adapter = 0;
  int target = 0;
  std::vector<uint8_t> cdb;
  Direction direction = Direction::kNone;
  std::vector<uint8_t> dataOut;  // what the host sent
  std::vector<uint8_t> dataIn;   // what the target sent
  BusOutcome outcome = BusOutcome::kCompleted;
  uint8_t status = 0;
  std::vector<uint8_t> sense;  // empty unless CHECK CONDITION
  std::string failure;         // kBusFailure: its name
};

// The log entry of a command and its result.
LogEntry MakeLogEntry(const BusRequest& request, const BusResult& result);

// The host's side of a log line: "a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out=".
std::string FormatCommand(const LogEntry& entry);

// One log line: "a0t2 cdb=12 00 00 00 24 00 dir=in out= in=06 00 ... status=00 sense= outcome=ok".
// The outcome of a kBusFailure is its `failure` name.
std::string FormatLogEntry(const LogEntry& entry);

// The wire trace of the bus replacements: when $KMV_BUS_TRACE names a file, appends the command as
// one line of the log format, for real devices as for simulated ones.
void TraceBusCommand(const LogEntry& entry);

// The name both bus replacements give host adapter n: "KMV SIM BUS n".
std::string AdapterName(int adapter);

class Bus {
 public:
  static Bus& Instance();

  // Replaces the cameras with those of the configuration (state folder: the configuration's,
  // else $KMV_SIM_STATE). Faults and the log are cleared.
  void Configure(const Config& config);
  // Configures from $KMV_BUS_REPLAY (a replay that ends the process when it fails, see
  // kmvsim/replay.h), else from $KMV_SIM_CONFIG, unless already configured. False when neither
  // happened. A configuration file that cannot be read leaves the bus configured with no camera
  // and the reason in LastError() (and on stderr); a trace that cannot be read ends the process.
  bool EnsureConfigured();
  bool Configured() const;
  // No cameras; not configured.
  void Reset();
  std::string LastError() const;

  // The camera at that address, nullptr when none (valid until the next Configure or Reset).
  SimCamera* Camera(int adapter, int target);
  std::vector<SimCamera*> Cameras();
  // Host adapters of the bus: the highest configured adapter + 1, at least 1 (replaying: the
  // trace's).
  int AdapterCount() const;

  // Plays the wire trace back in place of cameras (kmvsim/replay.h): no cameras, the log cleared.
  // Configure and Reset end it.
  void Replay(WireTrace trace);
  bool Replaying() const;
  // "" when the whole trace was sent as recorded; else what differed, or what was not sent.
  std::string ReplayOutcome() const;
  // Replaying: the targets of a host adapter, as the trace's device scan asked them.
  int ReplayTargetCount(int adapter) const;

  // Executes one command; thread-safe.
  BusResult Execute(const BusRequest& request);

  // The in-memory command log (off until enabled).
  void EnableLog(bool on);
  std::vector<LogEntry> Log() const;
  void ClearLog();

 private:
  Bus();
  void ConfigureLocked(const Config& config);
  void ReplayLocked(WireTrace trace);
  static void CheckReplayAtExit();
  SimCamera* CameraLocked(int adapter, int target);

  mutable std::mutex mutex_;
  bool configured_ = false;
  std::string lastError_;
  std::vector<std::unique_ptr<SimCamera>> cameras_;
  bool logging_ = false;
  std::vector<LogEntry> log_;
  std::unique_ptr<TraceReplay> replay_;
  bool replayEndsProcess_ = false;  // $KMV_BUS_REPLAY's
};

}  // namespace kmvsim
