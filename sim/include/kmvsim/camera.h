// One simulated KMV camera: a SCSI target at its bus address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/config.h"
#include "kmvsim/scsi.h"
#include "kmvsim/state.h"

namespace kmvsim {

class SimCamera {
 public:
  // stateRoot "": the camera's state lives in memory.
  SimCamera(const CameraConfig& config, const std::string& stateRoot);

  const CameraConfig& Config() const { return config_; }
  const ModelInfo& Model() const { return *config_.model; }
  int Adapter() const { return config_.adapter; }
  int Target() const { return config_.target; }
  StateStore& State() { return state_; }

  // Identity as the camera reports it: what was written into it (state), else the configuration.
  std::string Serial() const;
  std::string Firmware() const;
  void SetSerial(const std::string& serial);
  void SetFirmware(const std::string& firmware);

  // INQUIRY texts and peripheral byte.
  std::string Vendor() const;
  std::string Product() const;
  std::string Revision() const;
  uint8_t Peripheral() const;

  // ---- Fault injection (counted from the call: nth = 1 is the next command) ----
  // BUSY status for the next n commands.
  void InjectBusy(int n);
  // A unit attention for the next command other than INQUIRY.
  void InjectUnitAttention(uint8_t asc = kAscPowerOnReset, uint8_t ascq = 0);
  // CHECK CONDITION with this sense on the nth command.
  void InjectSense(int nth, uint8_t key, uint8_t asc, uint8_t ascq = 0);
  // The nth command moves only `bytes` bytes in its data phase.
  void InjectShortTransfer(int nth, size_t bytes);
  // The next `count` commands whose CDB starts with these bytes (an opcode; an opcode, data type
  // and qualifier ...) answer BUSY, or CHECK CONDITION with this sense; other commands, such as a
  // device scan's INQUIRY, do not count.
  void InjectBusyFor(std::vector<uint8_t> cdbPrefix, int count);
  void InjectSenseFor(std::vector<uint8_t> cdbPrefix, int count, uint8_t key, uint8_t asc, uint8_t ascq = 0);
  // Unplugged: nothing answers at the camera's address (selection time-out).
  void SetUnplugged(bool unplugged) { unplugged_ = unplugged; }
  bool Unplugged() const { return unplugged_; }
  // As switched off and on again: the power-on unit attention is due again.
  void PowerCycle();
  void ClearFaults();
  bool AttentionPending() const { return attention_.has_value(); }

  // Executes one command addressed to this camera.
  BusResult Execute(const BusRequest& request);

 private:
  struct PlannedSense {
    uint64_t at;
    SenseBlock sense;
  };
  struct PlannedShort {
    uint64_t at;
    size_t bytes;
  };
  struct CdbFault {
    std::vector<uint8_t> cdbPrefix;
    int count;
    std::optional<SenseBlock> sense;  // none: BUSY
  };
  struct Attention {
    uint8_t asc, ascq;
    bool powerOn;
  };

  CameraConfig config_;
  StateStore state_;
  bool unplugged_ = false;
  uint64_t commands_ = 0;  // commands received since the camera was created
  int busy_ = 0;
  std::optional<Attention> attention_;
  std::deque<PlannedSense> plannedSense_;
  std::deque<PlannedShort> plannedShort_;
  std::deque<CdbFault> cdbFaults_;
};

}  // namespace kmvsim
