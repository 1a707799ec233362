// Simulated cameras for a test: the simulated bus configured with them, or playing a wire trace
// back, served by the ASPI replacement (so that the whole road, from CoCreateInstance of the device
// I/O component down to the bus, reaches them), with the command log on. The bus is reset when the
// object goes.
// Link kmvtestsim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "kmvsim/config.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

// One camera: a model of the model table (product or type number), its address and serial text;
// powerOnAttention: the camera answers its first command (but INQUIRY) with the power-on unit
// attention, as one just switched on.
kmvsim::CameraConfig SimCamera(const std::string& model, int adapter = 0, int target = 2, const std::string& serial = "",
                               bool powerOnAttention = false);
// A device that is not a camera: another vendor and product on a scanner-class target.
kmvsim::CameraConfig SimOtherDevice(const std::string& vendor, const std::string& product, int adapter, int target);

class SimCameras {
 public:
  // persistentState: the cameras keep their state in a temporary folder (else in memory).
  explicit SimCameras(std::vector<kmvsim::CameraConfig> cameras = {}, bool persistentState = false);
  ~SimCameras();
  SimCameras(const SimCameras&) = delete;
  SimCameras& operator=(const SimCameras&) = delete;

  // The folder of the cameras' state ("" when it lives in memory): where another process (the
  // remote button tool) reaches them. Each camera keeps its own subfolder, named by its
  // configuration.
  std::string StateFolder() const { return state_ ? state_->path() : std::string(); }
  // Replaces the cameras (faults and the log are cleared).
  void Configure(std::vector<kmvsim::CameraConfig> cameras);
  kmvsim::SimCamera& At(int adapter = 0, int target = 2);
  // Plays the wire trace in that file back in place of cameras (kmvsim/replay.h); throws
  // std::runtime_error when it cannot be read. ReplayOutcome(): "" when the whole trace was sent
  // as recorded, else what differed or was not sent.
  void Replay(const std::string& traceFile);
  std::string ReplayOutcome() const;

  // The commands the camera at that address received, in order; INQUIRY (the device scans of the
  // device layers) left out unless asked for.
  std::vector<kmvsim::LogEntry> CommandsTo(int adapter = 0, int target = 2, bool withInquiry = false) const;
  // The same as text, one kmvsim::FormatLogEntry line each.
  std::string Trace(int adapter = 0, int target = 2, bool withInquiry = false) const;
  void ClearLog();

 private:
  ScopedEnv backend_{"KMV_ASPI_BACKEND", "sim"};
  std::optional<TempDir> state_;
};

}  // namespace testsupport
