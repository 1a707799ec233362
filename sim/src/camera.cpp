/*
 * Plays one camera on the bus: answers SCSI commands, applies planned faults and keeps its
 * identity. Values written into the StateStore go before the configuration, which goes before the
 * model table. The Inject methods only queue faults or set counters; Execute uses them up as
 * commands arrive, numbered by commands_. Marker files in the state folder let another process
 * switch the camera off or pull its cable, and Execute looks at them before anything else. What
 * passes all of these goes to a command handler, whose reply is then fitted to the host's buffer.
 */
#include "kmvsim/camera.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands/commands.h"
#include "commands/firmware_work.h"

namespace kmvsim {

namespace {
constexpr uint8_t kOpInquiry = 0x12;
// Removes and returns the fault planned for command n.
template <class Planned>
std::optional<Planned> TakeDue(std::deque<Planned>& planned, uint64_t n) {
  // Searches the whole queue, since plans may be added in any order. Takes one match per call, so
  // a caller that wants all faults of command n has to repeat the call.
  for (auto it = planned.begin(); it != planned.end(); ++it)
    if (it->at == n) {
      Planned due = *it;
      planned.erase(it);
      return due;
    }
  return std::nullopt;
}
// The power-on unit attention was reported (a camera stays powered between programs).
const char kAttentionDelivered[] = "power-on-attention-delivered";
}  // namespace

// With an empty root the state has no folder and lives as long as this object.
SimCamera::SimCamera(const CameraConfig& config, const std::string& stateRoot)
    : config_(config), state_(stateRoot.empty() ? std::string() : stateRoot + "/" + config.name) {
  // The stored mark keeps a second program on the same folder from seeing the power-on again;
  // without a folder there is no mark to find.
  if (config_.powerOnAttention && state_.Value(kAttentionDelivered).value_or("") != "1")
    attention_ = Attention{kAscPowerOnReset, 0, true};
}

std::string SimCamera::Serial() const {
  return state_.Value("serial").value_or(config_.serial);
}
namespace {
// The main-code row of a model with both codes (types 4, 6, 8), else nullptr.
const ModelInfo* MainCodeRow(const ModelInfo& m) {
  // A boot-code row directly follows its main-code row: type 7 leads to 6, and type 2 gives
  // nullptr.
  const int type = m.bootCode ? m.type - 1 : m.type;
  return type == 4 || type == 6 || type == 8 ? ModelByType(type) : nullptr;
}
}  // namespace

// Follows the code that runs now: a camera configured as type 6 that stores "boot" reports row 7.
const ModelInfo& SimCamera::Model() const {
  const ModelInfo* main = MainCodeRow(*config_.model);
  if (!main) return *config_.model;
  return *ModelByType(RunningBootCode() ? main->type + 1 : main->type);
}

// Works from config_.model and not Model(), which calls this method and would recurse. A stored
// value other than "boot" counts as main code.
bool SimCamera::RunningBootCode() const {
  if (!MainCodeRow(*config_.model)) return config_.model->bootCode;
  if (auto code = state_.Value("code")) return *code == "boot";
  return config_.model->bootCode;
}

// Does nothing on models that have only one code.
void SimCamera::SetRunningBootCode(bool boot) {
  if (MainCodeRow(*config_.model)) state_.SetValue("code", boot ? "boot" : "main");
}

// The stored version wins. Next, config_.firmware belongs to the code the camera was configured
// with, and bootFirmware to the boot code of a camera configured with main code. Last comes the
// table: configured as type 7 and asked for the main version, it gives the firmware of row 6.
std::string SimCamera::CodeVersion(bool boot) const {
  if (auto v = state_.Value(boot ? "boot-version" : "main-version")) return *v;
  if (boot == config_.model->bootCode) return config_.firmware;
  if (boot && !config_.bootFirmware.empty()) return config_.bootFirmware;
  const ModelInfo* main = MainCodeRow(*config_.model);
  if (!main) return config_.firmware;
  return ModelByType(boot ? main->type + 1 : main->type)->firmware;
}

void SimCamera::SetCodeVersion(bool boot, const std::string& version) {
  state_.SetValue(boot ? "boot-version" : "main-version", version);
}

std::string SimCamera::Firmware() const {
  return CodeVersion(RunningBootCode());
}
void SimCamera::SetSerial(const std::string& serial) {
  state_.SetValue("serial", serial);
}
// Goes to the code running at this moment, so a switch of code has to come before it.
void SimCamera::SetFirmware(const std::string& firmware) {
  SetCodeVersion(RunningBootCode(), firmware);
}

std::string SimCamera::Vendor() const {
  return config_.vendor.value_or(kVendor);
}
std::string SimCamera::Product() const {
  return config_.product.value_or(Model().product);
}
std::string SimCamera::Revision() const {
  if (config_.revision) return *config_.revision;
  // The running code reports its own version: "V00.53" gives "0.53".
  const std::string version = Firmware();
  return version.size() > 4 ? version.substr(version.size() - 4) : version;
}
uint8_t SimCamera::Peripheral() const {
  return config_.peripheral.value_or(kPeripheralScanner);
}

// Replaces the count left over, whereas a busy planned with InjectBusyAt never shortens it.
void SimCamera::InjectBusy(int n) {
  busy_ = std::max(0, n);
}

// Overwrites a pending attention, the power-on one included.
void SimCamera::InjectUnitAttention(uint8_t asc, uint8_t ascq) {
  attention_ = Attention{asc, ascq, false};
}

// nth counts from the next command: after 5 commands, nth 1 means number 6, since Execute
// increments before it looks.
void SimCamera::InjectSense(int nth, uint8_t key, uint8_t asc, uint8_t ascq) {
  if (nth < 1) return;
  plannedSense_.push_back({commands_ + static_cast<uint64_t>(nth), MakeFixedSense(key, asc, ascq)});
}

void SimCamera::InjectShortTransfer(int nth, size_t bytes) {
  if (nth < 1) return;
  plannedShort_.push_back({commands_ + static_cast<uint64_t>(nth), bytes});
}

// A negative count means busy until ClearFaults or PowerCycle.
void SimCamera::InjectBusyAt(int nth, int count) {
  if (nth >= 1 && count != 0)
    plannedEvents_.push_back({PlannedEvent::kBusy, commands_ + static_cast<uint64_t>(nth), count, 0, 0});
}

void SimCamera::InjectUnitAttentionAt(int nth, uint8_t asc, uint8_t ascq) {
  if (nth >= 1)
    plannedEvents_.push_back({PlannedEvent::kAttention, commands_ + static_cast<uint64_t>(nth), 0, asc, ascq});
}

void SimCamera::InjectNoAnswerAt(int nth) {
  if (nth >= 1) plannedEvents_.push_back({PlannedEvent::kNoAnswer, commands_ + static_cast<uint64_t>(nth), 0, 0, 0});
}

// Unlike InjectNoAnswerAt, which loses one command, this lasts until ClearFaults.
void SimCamera::UnplugAt(int nth) {
  if (nth >= 1) plannedEvents_.push_back({PlannedEvent::kUnplug, commands_ + static_cast<uint64_t>(nth), 0, 0, 0});
}

// No sense block in the entry makes Execute answer busy. An empty prefix matches every command.
void SimCamera::InjectBusyFor(std::vector<uint8_t> cdbPrefix, int count) {
  if (count > 0) cdbFaults_.push_back({std::move(cdbPrefix), count, std::nullopt});
}

void SimCamera::InjectSenseFor(std::vector<uint8_t> cdbPrefix, int count, uint8_t key, uint8_t asc, uint8_t ascq) {
  if (count > 0) cdbFaults_.push_back({std::move(cdbPrefix), count, MakeFixedSense(key, asc, ascq)});
}

// Planned faults stay queued, as do those bound to a CDB prefix; only the busy state and the
// attention start over.
void SimCamera::PowerCycle() {
  if (download_) {
    SaveDownload(*this);  // the lines the camera took are in its flash
    *download_ = DownloadWork{};
  }
  // Erased so that the attention also reaches a later program if this one ends before reporting
  // it.
  state_.EraseValue(kAttentionDelivered);
  attention_ = Attention{kAscPowerOnReset, 0, true};
  busy_ = 0;
  busyForever_ = false;
}

void SimCamera::ClearFaults() {
  busy_ = 0;
  busyForever_ = false;
  plannedSense_.clear();
  plannedShort_.clear();
  plannedEvents_.clear();
  cdbFaults_.clear();
  unplugged_ = false;
  // A power-on attention is no injected fault, so it stays pending.
  if (attention_ && !attention_->powerOn) attention_.reset();
}

namespace {

bool CreateMarker(const std::filesystem::path& path, std::string* error) {
  // Only the file's existence counts, so one that is already there is fine. O_NOFOLLOW makes a
  // symbolic link at this name an error.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

bool SetOutsideSwitch(const std::string& cameraStateFolder, const char* file, bool on, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path path = fs::path(cameraStateFolder) / file;
  if (on) return CreateMarker(path, error);
  if (unlink(path.c_str()) != 0) {
    // It was off already, so no switched-on marker is left and no power cycle follows.
    if (errno == ENOENT) return true;
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  // Switched on again: the camera hears of it at its next command even when it saw no command
  // while it was off (off and on during a program's wait, or while no program ran).
  if (std::strcmp(file, kSwitchedOffFile) == 0) return CreateMarker(fs::path(cameraStateFolder) / kSwitchedOnFile, error);
  return true;
}

void SimCamera::FollowOutsideSwitches() {
  if (!state_.Persistent()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder(state_.Folder());
  const bool off = fs::exists(folder / kSwitchedOffFile, ec);
  // The marker is consumed only while the camera is on. remove() returns true only if it deleted
  // something, so one marker causes one power cycle.
  const bool cameOn = !off && fs::remove(folder / kSwitchedOnFile, ec);
  // Either this object saw the camera off, or the marker tells of it; both together still make one
  // cycle.
  if ((switchedOff_ && !off) || cameOn) PowerCycle();
  switchedOff_ = off;
  cableOut_ = fs::exists(folder / kCableOutFile, ec);
}

// The order of the checks decides which fault wins: no answer, CDB-prefix faults, busy, planned
// sense, unit attention, then the handler.
BusResult SimCamera::Execute(const BusRequest& req) {
  BusResult r;
  FollowOutsideSwitches();
  // Commands refused here are not counted, so planned faults wait until the camera is reachable
  // again.
  if (Unplugged() || req.lun != 0) {
    r.outcome = BusOutcome::kNoTarget;
    return r;
  }
  const uint64_t n = ++commands_;
  bool answered = true;
  // Several events may be due at the same command; all are taken before any of them decides the
  // answer.
  while (auto due = TakeDue(plannedEvents_, n)) {
    switch (due->kind) {
      case PlannedEvent::kBusy:
        if (due->count < 0)
          busyForever_ = true;
        else
          busy_ = std::max(busy_, due->count);
        break;
      case PlannedEvent::kAttention:
        attention_ = Attention{due->asc, due->ascq, false};
        break;
      case PlannedEvent::kNoAnswer:
        answered = false;
        break;
      case PlannedEvent::kUnplug:
        unplugged_ = true;
        break;
    }
  }
  // Asked again because an unplug event may just have fired.
  if (!answered || Unplugged()) {
    r.outcome = BusOutcome::kNoTarget;
    return r;
  }
  std::optional<SenseBlock> sense;
  // Taken now even if a busy answer below hides it: number n never comes again, so the entry would
  // stay queued.
  if (auto due = TakeDue(plannedSense_, n)) sense = due->sense;
  std::optional<size_t> shortBytes;
  if (auto due = TakeDue(plannedShort_, n)) shortBytes = due->bytes;

  const uint8_t opcode = req.cdbLength > 0 ? req.cdb[0] : 0xFF;
  for (auto it = cdbFaults_.begin(); it != cdbFaults_.end(); ++it) {
    // The length test comes first and keeps the comparison inside the CDB.
    if (it->cdbPrefix.size() > req.cdbLength || !std::equal(it->cdbPrefix.begin(), it->cdbPrefix.end(), req.cdb))
      continue;
    // Copied because erase destroys the entry.
    const std::optional<SenseBlock> faultSense = it->sense;
    if (--it->count == 0) cdbFaults_.erase(it);
    r.status = faultSense ? kStatusCheckCondition : kStatusBusy;
    if (faultSense) r.sense = *faultSense;
    return r;
  }
  if (busyForever_ || busy_ > 0) {
    if (!busyForever_) --busy_;
    r.status = kStatusBusy;
    return r;
  }
  if (sense) {
    r.status = kStatusCheckCondition;
    r.sense = *sense;
    return r;
  }
  // INQUIRY is answered normally and leaves the attention pending for the next other command.
  if (attention_ && opcode != kOpInquiry) {
    r.status = kStatusCheckCondition;
    r.sense = MakeFixedSense(kSenseUnitAttention, attention_->asc, attention_->ascq);
    if (attention_->powerOn) state_.SetValue(kAttentionDelivered, "1");
    attention_.reset();
    return r;
  }

  CommandHandler handler = req.cdbLength > 0 ? FindCommand(opcode) : nullptr;
  if (!handler) {
    r.status = kStatusCheckCondition;
    r.sense = MakeFixedSense(kSenseIllegalRequest, kAscInvalidOpcode);
    return r;
  }
  std::span<const uint8_t> out;
  // A planned short transfer cuts what the handler sees: 100 of 512 bytes leaves at most 100
  // transferred, which ends as kDataLength.
  if (req.direction == Direction::kOut && req.data)
    out = {req.data, shortBytes ? std::min(*shortBytes, req.dataLength) : req.dataLength};
  CommandContext ctx{*this, {req.cdb, req.cdbLength}, req.direction, out, req.dataLength};
  Reply reply = handler(ctx);
  r.status = reply.status;
  if (reply.status != kStatusGood) {
    r.sense = reply.sense;
    return r;
  }

  // Data phase.
  if (reply.hasDataIn && !reply.dataIn.empty()) {
    // The handler has already run, so whatever it changed stays changed.
    if (req.direction != Direction::kIn) {
      r.outcome = BusOutcome::kPhaseError;
      return r;
    }
    size_t count = std::min(reply.dataIn.size(), req.dataLength);
    if (shortBytes) count = std::min(count, *shortBytes);
    if (count > 0) std::memcpy(req.data, reply.dataIn.data(), count);
    r.transferred = count;
    // Both directions of mismatch count: 36 bytes for a buffer of 255, and 100 bytes for one of
    // 36, where 36 are still copied.
    if (count != req.dataLength || reply.dataIn.size() > req.dataLength) r.outcome = BusOutcome::kDataLength;
  } else if (req.direction == Direction::kOut) {
    r.transferred = std::min(reply.dataOutTaken, out.size());
    if (r.transferred != req.dataLength) r.outcome = BusOutcome::kDataLength;
  } else if (req.direction == Direction::kIn && req.dataLength > 0) {
    r.outcome = BusOutcome::kDataLength;  // the host waited for data that never came
  }
  return r;
}

}  // namespace kmvsim
