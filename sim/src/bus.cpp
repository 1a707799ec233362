/*
 * Carries host commands to simulated cameras, or to a recorded trace that answers in their place,
 * and logs the exchanges on request. One process-wide Bus holds the cameras, the replay, the log
 * and the last error under mutex_; methods ending in Locked expect the caller to hold it.
 * EnsureConfigured takes the source from the environment unless Configure or Replay has set one
 * before. Execute then gets the result from the replay or the addressed camera, and request and
 * result together become a LogEntry that is kept in memory, written as a line of text, or both.
 */
#include "kmvsim/bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kmvsim/camera.h"
#include "kmvsim/replay.h"

namespace kmvsim {

namespace {

// Two lowercase digits per byte with single spaces between; no bytes give "", so a field such as
// "out=" then ends right after its sign.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
    s += buf;
  }
  return s;
}

const char* DirectionName(Direction d) {
  switch (d) {
    case Direction::kIn:
      return "in";
    case Direction::kOut:
      return "out";
    case Direction::kNone:
      break;
  }
  return "none";
}

const char* OutcomeName(BusOutcome o) {
  switch (o) {
    case BusOutcome::kNoTarget:
      return "no-target";
    case BusOutcome::kDataLength:
      return "data-length";
    case BusOutcome::kPhaseError:
      return "phase-error";
    case BusOutcome::kBusFailure:
      return "bus-failure";  // unnamed: the entry's `failure` is the name
    case BusOutcome::kCompleted:
      break;
  }
  return "ok";
}

// A replay of $KMV_BUS_REPLAY that failed ends the program: no command would be answered again.
[[noreturn]] void EndFailedReplay(const std::string& why) {
  std::fprintf(stderr, "kmvsim: %s\n", why.c_str());
  // _Exit runs no atexit handlers, so this can be called from CheckReplayAtExit itself and while
  // mutex_ is held.
  std::_Exit(kReplayFailedExitCode);
}

void AppendToFile(const char* path, const std::string& line) {
  // Opened anew for each line, with O_APPEND so that every write lands at the current end of the
  // file. A file that cannot be opened loses the line but leaves the command's result alone.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

}  // namespace

// For example "a0t3 cdb=12 00 00 00 24 00 dir=in out=" for an INQUIRY to adapter 0, target 3.
std::string FormatCommand(const LogEntry& e) {
  return "a" + std::to_string(e.adapter) + "t" + std::to_string(e.target) + " cdb=" + Hex(e.cdb) +
         " dir=" + DirectionName(e.direction) + " out=" + Hex(e.dataOut);
}

std::string FormatLogEntry(const LogEntry& e) {
  char status[4];
  std::snprintf(status, sizeof status, "%02x", e.status);
  return FormatCommand(e) + " in=" + Hex(e.dataIn) + " status=" + status + " sense=" + Hex(e.sense) + " outcome=" +
         (e.outcome == BusOutcome::kBusFailure && !e.failure.empty() ? e.failure.c_str() : OutcomeName(e.outcome));
}

// Copies everything out of the request, so the entry outlives the caller's buffers. It has to run
// after the command, because dataIn is read from the buffer the command filled.
LogEntry MakeLogEntry(const BusRequest& request, const BusResult& result) {
  LogEntry e;
  e.adapter = request.adapter;
  e.target = request.target;
  if (request.cdb) e.cdb.assign(request.cdb, request.cdb + request.cdbLength);
  e.direction = request.direction;
  if (request.data && request.direction == Direction::kOut)
    e.dataOut.assign(request.data, request.data + request.dataLength);
  // Only bytes that arrived are logged: 5 transferred into a buffer of 36 gives 5.
  if (request.data && request.direction == Direction::kIn)
    e.dataIn.assign(request.data, request.data + std::min(result.transferred, request.dataLength));
  e.outcome = result.outcome;
  e.status = result.status;
  if (result.outcome != BusOutcome::kNoTarget && result.status == kStatusCheckCondition)
    e.sense.assign(result.sense.begin(), result.sense.end());
  e.failure = result.failure;
  return e;
}

void TraceBusCommand(const LogEntry& entry) {
  const char* file = std::getenv("KMV_BUS_TRACE");
  if (file && *file) AppendToFile(file, FormatLogEntry(entry) + "\n");
}

std::string AdapterName(int adapter) {
  return "KMV SIM BUS " + std::to_string(adapter);
}

Bus::Bus() = default;

Bus& Bus::Instance() {
  static Bus* bus = new Bus;  // never destroyed: modules may still call it at exit
  return *bus;
}

// Destroys the present cameras, so pointers handed out by Camera() or Cameras() end here. The
// configured state folder goes before $KMV_SIM_STATE. lastError_ is left alone because
// EnsureConfigured sets it just before calling this.
void Bus::ConfigureLocked(const Config& config) {
  std::string root = config.stateFolder;
  if (root.empty())
    if (const char* env = std::getenv("KMV_SIM_STATE")) root = env;
  cameras_.clear();
  for (const CameraConfig& c : config.cameras) cameras_.push_back(std::make_unique<SimCamera>(c, root));
  configured_ = true;
  log_.clear();
  replay_.reset();
  replayEndsProcess_ = false;
}

void Bus::ReplayLocked(WireTrace trace) {
  // Must come first: ConfigureLocked drops replay_, so the new one would be lost.
  ConfigureLocked(Config{});
  replay_ = std::make_unique<TraceReplay>(std::move(trace));
}

// Leaves replayEndsProcess_ false: a failure of this replay is for the caller to read from
// ReplayOutcome and does not end the program.
void Bus::Replay(WireTrace trace) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastError_.clear();
  ReplayLocked(std::move(trace));
}

bool Bus::Replaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replay_ != nullptr;
}

// Empty when there is nothing to report, and also without a replay; Replaying() tells the two
// apart.
std::string Bus::ReplayOutcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replay_ ? replay_->Outcome() : std::string();
}

int Bus::ReplayTargetCount(int adapter) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replay_ ? replay_->TargetCount(adapter) : 0;
}

void Bus::Configure(const Config& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastError_.clear();
  ConfigureLocked(config);
}

// A trace goes before a configuration file. False means neither variable is set; an unreadable
// configuration still returns true, with a default Config in use and the reason in LastError.
bool Bus::EnsureConfigured() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (configured_) return true;
  if (const char* trace = std::getenv("KMV_BUS_REPLAY"); trace && *trace) {
    WireTrace replay;
    std::string error;
    if (!LoadWireTrace(trace, &replay, &error)) EndFailedReplay(error);
    ReplayLocked(std::move(replay));
    // Set after ReplayLocked, which clears the flag through ConfigureLocked.
    replayEndsProcess_ = true;
    // Static, so the handler is registered once even if Reset leads through here again.
    static const bool checkAtExit = std::atexit(&Bus::CheckReplayAtExit) == 0;
    (void)checkAtExit;
    return true;
  }
  const char* path = std::getenv("KMV_SIM_CONFIG");
  if (!path || !*path) return false;
  Config config;
  std::string error;
  if (!LoadConfigFile(path, &config, &error)) {
    lastError_ = error;
    std::fprintf(stderr, "kmvsim: %s\n", error.c_str());
    // The failed load may have filled part of config, so start over from the defaults.
    config = Config{};
  }
  ConfigureLocked(config);
  return true;
}

// A program that ends before it sent the whole trace fails too. The bus outlives everything (the
// library is never unloaded); a command running in another thread at exit skips the check.
void Bus::CheckReplayAtExit() {
  Bus& bus = Instance();
  std::unique_lock<std::mutex> lock(bus.mutex_, std::try_to_lock);
  if (!lock || !bus.replay_ || !bus.replayEndsProcess_) return;
  if (const std::string outcome = bus.replay_->Outcome(); !outcome.empty()) EndFailedReplay(outcome);
}

bool Bus::Configured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configured_;
}

// Back to unconfigured, so the next EnsureConfigured reads the environment again. The logging
// switch keeps its setting.
void Bus::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.clear();
  configured_ = false;
  lastError_.clear();
  log_.clear();
  replay_.reset();
  replayEndsProcess_ = false;
}

std::string Bus::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

SimCamera* Bus::CameraLocked(int adapter, int target) {
  for (auto& c : cameras_)
    if (c->Adapter() == adapter && c->Target() == target) return c.get();
  return nullptr;
}

// The lock ends on return; the pointer holds only until the next configuration, replay or Reset.
SimCamera* Bus::Camera(int adapter, int target) {
  std::lock_guard<std::mutex> lock(mutex_);
  return CameraLocked(adapter, target);
}

std::vector<SimCamera*> Bus::Cameras() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SimCamera*> all;
  for (auto& c : cameras_) all.push_back(c.get());
  return all;
}

// One more than the highest adapter number, gaps included, and at least 1: cameras on adapters 0
// and 2 give 3.
int Bus::AdapterCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (replay_) return replay_->AdapterCount();
  int count = 1;
  for (const auto& c : cameras_) count = std::max(count, c->Adapter() + 1);
  return count;
}

// Holds the lock for the whole command, so commands of several threads run one after the other and
// are logged in that order.
BusResult Bus::Execute(const BusRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  BusResult result;
  if (replay_) {
    result = replay_->Answer(request);
    if (replay_->Failed() && replayEndsProcess_) EndFailedReplay(replay_->Failure());
  } else if (SimCamera* camera = CameraLocked(request.adapter, request.target)) {
    result = camera->Execute(request);
  } else {
    result.outcome = BusOutcome::kNoTarget;
  }

  const char* logFile = std::getenv("KMV_SIM_LOG");
  // The file and the memory log are independent; the entry is moved into log_ last, after the file
  // line was made from it.
  if (logging_ || (logFile && *logFile)) {
    LogEntry e = MakeLogEntry(request, result);
    if (logFile && *logFile) AppendToFile(logFile, FormatLogEntry(e) + "\n");
    if (logging_) log_.push_back(std::move(e));
  }
  return result;
}

// Switching off keeps the entries already logged.
void Bus::EnableLog(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  logging_ = on;
}

std::vector<LogEntry> Bus::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void Bus::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace kmvsim
