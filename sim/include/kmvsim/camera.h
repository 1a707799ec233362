// One simulated KMV camera: a SCSI target at its bus address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/config.h"
#include "kmvsim/scsi.h"
#include "kmvsim/state.h"

namespace kmvsim {

// The cable and the power switch from another process (the tool kmvsim-button, --cable and
// --power): a file of this name in the camera's state folder is the cable pulled out, or the power
// switched off. The camera looks at them before every command; when the power file goes away it
// comes on again as after SimCamera::PowerCycle(). Switching it on leaves the file `switched-on`,
// which the camera takes away at its next command, so that it also comes on afresh when it was
// switched off and on between two commands.
inline constexpr const char* kCableOutFile = "cable-out";
inline constexpr const char* kSwitchedOffFile = "switched-off";
inline constexpr const char* kSwitchedOnFile = "switched-on";
// Creates (on) or removes (off) one of these files in a camera's state folder. False, with the
// reason, when that fails.
bool SetOutsideSwitch(const std::string& cameraStateFolder, const char* file, bool on, std::string* error);

class SimCamera {
 public:
  // stateRoot "": the camera's state lives in memory.
  SimCamera(const CameraConfig& config, const std::string& stateRoot);

  const CameraConfig& Config() const { return config_; }
  // The model as the camera answers now: a camera of types 4, 6 and 8 running its boot code is
  // the boot-code row (and the other way round).
  const ModelInfo& Model() const;
  int Adapter() const { return config_.adapter; }
  int Target() const { return config_.target; }
  StateStore& State() { return state_; }

  // Identity as the camera reports it: what was written into it (state), else the configuration.
  std::string Serial() const;
  // The version of the code it runs (READ 89h).
  std::string Firmware() const;
  void SetSerial(const std::string& serial);
  void SetFirmware(const std::string& firmware);

  // Main code and boot code (types 4, 6, 8 have both; the mode command and the reboot change
  // which one runs). Kept in the state ("code", "main-version", "boot-version").
  bool RunningBootCode() const;
  void SetRunningBootCode(bool boot);
  std::string CodeVersion(bool boot) const;
  void SetCodeVersion(bool boot, const std::string& version);
  // What the firmware download commands keep between commands (src/commands/firmware_work.h).
  struct DownloadWork;
  DownloadWork& Download();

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
  // Also when the cable or power switch of another process (above) says so.
  bool Unplugged() const { return unplugged_ || cableOut_ || switchedOff_; }
  // Faults at the nth command (as the fault sweeps of the tests plant them):
  // BUSY for `count` commands from the nth on (count < 0: until ClearFaults or PowerCycle);
  void InjectBusyAt(int nth, int count);
  // a unit attention for the nth command (or the first after it that is not INQUIRY);
  void InjectUnitAttentionAt(int nth, uint8_t asc = kAscPowerOnReset, uint8_t ascq = 0);
  // no answer to the nth command alone (as unplugged);
  void InjectNoAnswerAt(int nth);
  // unplugged from the nth command on.
  void UnplugAt(int nth);
  // As switched off and on again: what was in the camera's memory is gone (a download in progress,
  // an open flash calibration block, the identity unlocked), what was in its flash stays; busy
  // faults end; the power-on unit attention is due again. The code it runs stays.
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
  struct PlannedEvent {
    enum Kind { kBusy, kAttention, kNoAnswer, kUnplug } kind;
    uint64_t at;
    int count;          // kBusy
    uint8_t asc, ascq;  // kAttention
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

  // Reads the outside cable and power switches (above).
  void FollowOutsideSwitches();

  CameraConfig config_;
  StateStore state_;
  bool unplugged_ = false;
  bool cableOut_ = false;     // the outside cable switch
  bool switchedOff_ = false;  // the outside power switch
  uint64_t commands_ = 0;  // commands received since the camera was created
  int busy_ = 0;
  bool busyForever_ = false;
  std::optional<Attention> attention_;
  std::deque<PlannedSense> plannedSense_;
  std::deque<PlannedShort> plannedShort_;
  std::deque<PlannedEvent> plannedEvents_;
  std::deque<CdbFault> cdbFaults_;
  std::shared_ptr<DownloadWork> download_;
};

}  // namespace kmvsim
