// The host adapters behind the ASPI replacement: one backend serves all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "aspi/wnaspi32.h"

namespace aspi {

// The device id of the ASPI layer has four bits for the adapter.
constexpr int kMaxAdapters = 16;

enum class DataDirection { kNone, kIn, kOut };

struct AdapterInfo {
  std::string identifier;  // HA_Identifier (at most 16 characters)
  int maxTargets = 8;
  uint32_t maxTransfer = 16u << 20;
};

struct ScsiCommand {
  int adapter = 0;
  int target = 0;
  int lun = 0;
  const BYTE* cdb = nullptr;
  size_t cdbLength = 0;
  DataDirection direction = DataDirection::kNone;
  BYTE* data = nullptr;
  size_t dataLength = 0;
  size_t senseLength = 0;  // at most ASPI_SENSE_AREA
};

struct ScsiOutcome {
  BYTE aspiStatus = SS_COMP;
  BYTE hostStatus = HASTAT_OK;
  BYTE targetStatus = 0;
  BYTE sense[ASPI_SENSE_AREA] = {};
  size_t senseLength = 0;  // bytes of sense valid in `sense`
  size_t transferred = 0;  // bytes of the data phase, as far as the backend knows them
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual int AdapterCount() = 0;
  // ha < AdapterCount().
  virtual AdapterInfo Adapter(int ha) = 0;
  // Runs one command to completion (the command is checked already).
  virtual void Execute(const ScsiCommand& command, ScsiOutcome* outcome) = 0;
};

// The simulated cameras of the kmvsim bus.
std::unique_ptr<Backend> MakeSimBackend();

// A failure only a real bus has, by its name in the wire trace ("host-09": the host status,
// "aspi-04": the request's status, "aborted"), played back into the outcome; another name changes
// nothing.
void PlayBusFailure(const std::string& name, ScsiOutcome* outcome);

// ASPI requests on a backend. SendCommand answers a request block as the ASPI library does and
// returns its status; every request completes before the call returns (never SS_PENDING).
DWORD GetSupportInfo(Backend& backend);
DWORD SendCommand(Backend& backend, void* srb);

}  // namespace aspi
