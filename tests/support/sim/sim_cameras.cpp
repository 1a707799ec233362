/*
 * Puts simulated cameras, or the replay of a recorded trace, on the kmvsim bus and reads back the
 * commands it logged. Configure and Replay each reset the bus before they set it up, so the later
 * call replaces the earlier one. The bus is a single instance for the process, so two SimCameras
 * alive at once would undo each other's setup.
 */
#include "testsupport/sim_cameras.h"

#include <stdexcept>

#include "kmvsim/replay.h"

namespace testsupport {

kmvsim::CameraConfig SimCamera(const std::string& model, int adapter, int target, const std::string& serial,
                               bool powerOnAttention) {
  kmvsim::CameraConfig c = kmvsim::MakeCamera(model, adapter, target, serial);
  c.powerOnAttention = powerOnAttention;
  return c;
}

kmvsim::CameraConfig SimOtherDevice(const std::string& vendor, const std::string& product, int adapter, int target) {
  // Only the identity strings differ; everything else stays as configured for a KMV 2K.
  kmvsim::CameraConfig c = SimCamera("KMV 2K", adapter, target);
  c.vendor = vendor;
  c.product = product;
  c.revision = "1.00";
  return c;
}

SimCameras::SimCameras(std::vector<kmvsim::CameraConfig> cameras, bool persistentState) {
  // Must come before Configure, which takes the folder from it. Later calls of Configure reuse the
  // same folder, so saved state carries over to the new cameras.
  if (persistentState) state_.emplace();
  Configure(std::move(cameras));
}

SimCameras::~SimCameras() {
  // Runs before the members are destroyed, so the bus is reset while state_ still exists.
  kmvsim::Bus::Instance().Reset();
}

void SimCameras::Configure(std::vector<kmvsim::CameraConfig> cameras) {
  kmvsim::Config config;
  config.cameras = std::move(cameras);
  if (state_) config.stateFolder = state_->path();
  kmvsim::Bus& bus = kmvsim::Bus::Instance();
  bus.Reset();
  bus.Configure(config);
  bus.EnableLog(true);
}

kmvsim::SimCamera& SimCameras::At(int adapter, int target) {
  kmvsim::SimCamera* camera = kmvsim::Bus::Instance().Camera(adapter, target);
  if (!camera) throw std::logic_error("no simulated camera at that address");
  return *camera;
}

void SimCameras::Replay(const std::string& traceFile) {
  kmvsim::WireTrace trace;
  std::string error;
  // Loaded before the bus is touched: a trace that cannot be read leaves the present setup in
  // place.
  if (!kmvsim::LoadWireTrace(traceFile, &trace, &error)) throw std::runtime_error(error);
  kmvsim::Bus& bus = kmvsim::Bus::Instance();
  bus.Reset();
  bus.Replay(std::move(trace));
  bus.EnableLog(true);
}

std::string SimCameras::ReplayOutcome() const {
  return kmvsim::Bus::Instance().ReplayOutcome();
}

// Entries without a CDB are kept in either case; withInquiry decides only about opcode 0x12,
// INQUIRY.
std::vector<kmvsim::LogEntry> SimCameras::CommandsTo(int adapter, int target, bool withInquiry) const {
  std::vector<kmvsim::LogEntry> out;
  for (kmvsim::LogEntry& e : kmvsim::Bus::Instance().Log())
    if (e.adapter == adapter && e.target == target && (withInquiry || e.cdb.empty() || e.cdb[0] != 0x12))
      out.push_back(std::move(e));
  return out;
}

std::string SimCameras::Trace(int adapter, int target, bool withInquiry) const {
  std::string text;
  for (const kmvsim::LogEntry& e : CommandsTo(adapter, target, withInquiry)) text += kmvsim::FormatLogEntry(e) + "\n";
  return text;
}

void SimCameras::ClearLog() {
  kmvsim::Bus::Instance().ClearLog();
}

}  // namespace testsupport
