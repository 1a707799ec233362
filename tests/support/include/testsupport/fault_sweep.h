// Fault sweeps over simulated cameras. A clean run of a program's work is recorded; then the work
// runs again and again on a fresh camera, each time with one fault planted at one command of the
// run, for every command (or a sample of them) and every kind of fault; after each faulted run a
// test checks what the program left behind (usually: a second run repairs the camera).
//
// The sample is what the normal test run sweeps; KMV_FAULT_SWEEP=full sweeps every command with
// every kind (tests/firmware/README.md tells how to run it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"

namespace testsupport {

enum class FaultKind {
  kBusy,           // BUSY once
  kBusyForever,    // BUSY from that command on: the camera hangs
  kUnitAttention,  // a unit attention (6/29h: reset) as the answer
  kSense,          // CHECK CONDITION with a hardware error (4/44h)
  kShortTransfer,  // the data phase moves half the bytes (none of a command without data)
  kNoAnswer,       // that one command is not answered
  kUnplug,         // nothing answers from that command on
};
inline constexpr FaultKind kFaultKinds[] = {FaultKind::kBusy,  FaultKind::kBusyForever,   FaultKind::kUnitAttention,
                                            FaultKind::kSense, FaultKind::kShortTransfer, FaultKind::kNoAnswer,
                                            FaultKind::kUnplug};
const char* FaultName(FaultKind kind);

// Plants the fault at the nth command (1: the next) the camera receives from now; dataLength is
// that command's data (what a half transfer halves).
void PlantFault(kmvsim::SimCamera& camera, FaultKind kind, int nth, size_t dataLength);

// The camera as the user brings it back after the faulted run: every fault cleared, plugged in
// again; a camera that stopped answering (busy forever, unplugged) is switched off and on, as the
// programs' messages ask.
void BringBack(kmvsim::SimCamera& camera, FaultKind kind);

// "READ(10) 97h/0000", "SEND(10) 91h/0002", "INQUIRY", "DCh 03" ...: what a command is, for the
// names of sweep points and for finding commands in a run.
std::string CommandName(const kmvsim::LogEntry& command);

// One point of a sweep: the fault and the command of the recorded run it is planted at
// (1-based, counting every command the camera received, INQUIRY included).
struct FaultPoint {
  int command = 0;
  FaultKind kind = FaultKind::kBusy;
  size_t dataLength = 0;  // of the command in the recorded run
  std::string name;       // "#312 SEND(10) 91h/0000: busy forever"
};

// The point of the command at `index` (0-based) of a recorded run.
FaultPoint PointOfCommand(const std::vector<kmvsim::LogEntry>& run, size_t index, FaultKind kind);

// Plants the point's fault on the camera, whose command count stands where the recorded run began.
void PlantFault(kmvsim::SimCamera& camera, const FaultPoint& point);

// The points of a sweep over the commands of a recorded run (every command the camera received).
// full: every command with every kind. Else a sample: every command that is not inside a long row
// of commands of one name (the lines of a download, the chunks of a read), and the first two,
// the middle and the last two of each such row; each sampled command with two kinds, in turn
// through the kinds. A half transfer is planted only at commands with data.
std::vector<FaultPoint> SweepPoints(const std::vector<kmvsim::LogEntry>& run, bool full);

// True when the whole sweep is asked for ($KMV_FAULT_SWEEP=full).
bool FullSweepAsked();
// The points of this process's share when $KMV_FAULT_SWEEP_SHARD is "i/n" (every nth point from
// the ith, counting from 0), so that parallel processes share a sweep; else all of them.
std::vector<FaultPoint> ThisShard(std::vector<FaultPoint> points);

}  // namespace testsupport
