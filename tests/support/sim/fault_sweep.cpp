/*
 * Turns the command log of one run into a list of faults to try, and plants them in a simulated
 * camera. SweepPoints chooses commands and kinds, PointOfCommand numbers and names each point, and
 * ThisShard keeps one process's part of the list. PlantFault then sets a point's fault on a
 * camera, and BringBack removes it. A point is tied to its command's position, so it fits only a
 * run that sends the same commands in the same order.
 */
#include "testsupport/fault_sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace testsupport {

namespace {

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpRead10 = 0x28;
constexpr uint8_t kOpSend10 = 0x2A;
// The hardware error of a sweep: internal target failure.
constexpr uint8_t kAscInternalFailure = 0x44;
// Rows of commands of one name longer than this are sampled at their ends and in their middle.
constexpr size_t kLongRow = 5;
constexpr size_t kKinds = std::size(kFaultKinds);

size_t DataLength(const kmvsim::LogEntry& e) {
  return std::max(e.dataOut.size(), e.dataIn.size());
}

}  // namespace

const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kBusy:
      return "busy";
    case FaultKind::kBusyForever:
      return "busy forever";
    case FaultKind::kUnitAttention:
      return "unit attention";
    case FaultKind::kSense:
      return "hardware error";
    case FaultKind::kShortTransfer:
      return "half transfer";
    case FaultKind::kNoAnswer:
      return "no answer";
    case FaultKind::kUnplug:
      break;
  }
  // Reached by kUnplug. The switch has no default, so a compiler can warn when a new kind is not
  // handled.
  return "unplugged";
}

// nth counts commands from 1. Only a half transfer uses dataLength: of 11 bytes it lets 5 through.
void PlantFault(kmvsim::SimCamera& camera, FaultKind kind, int nth, size_t dataLength) {
  switch (kind) {
    case FaultKind::kBusy:
      camera.InjectBusyAt(nth, 1);
      break;
    case FaultKind::kBusyForever:
      camera.InjectBusyAt(nth, -1);
      break;
    case FaultKind::kUnitAttention:
      camera.InjectUnitAttentionAt(nth, kmvsim::kAscPowerOnReset);
      break;
    case FaultKind::kSense:
      camera.InjectSense(nth, kmvsim::kSenseHardwareError, kAscInternalFailure);
      break;
    case FaultKind::kShortTransfer:
      camera.InjectShortTransfer(nth, dataLength / 2);
      break;
    case FaultKind::kNoAnswer:
      camera.InjectNoAnswerAt(nth);
      break;
    case FaultKind::kUnplug:
      camera.UnplugAt(nth);
      break;
  }
}

void PlantFault(kmvsim::SimCamera& camera, const FaultPoint& point) {
  PlantFault(camera, point.kind, point.command, point.dataLength);
}

void BringBack(kmvsim::SimCamera& camera, FaultKind kind) {
  camera.ClearFaults();
  // These two kinds do not pass by themselves, so the camera is restarted as well.
  if (kind == FaultKind::kBusyForever || kind == FaultKind::kUnplug) camera.PowerCycle();
}

// The name also decides which neighbours form a row in SweepPoints. Bytes from the seventh on are
// left out, so reads that differ only there share a name: 28 00 84 00 01 02 gives "READ(10)
// 84h/0102" whatever follows.
std::string CommandName(const kmvsim::LogEntry& e) {
  if (e.cdb.empty()) return "(no CDB)";
  const uint8_t op = e.cdb[0];
  char text[48];
  if (op == kOpInquiry) return "INQUIRY";
  if ((op == kOpRead10 || op == kOpSend10) && e.cdb.size() >= 6) {
    std::snprintf(text, sizeof text, "%s %02Xh/%02X%02X", op == kOpRead10 ? "READ(10)" : "SEND(10)", e.cdb[2], e.cdb[4],
                  e.cdb[5]);
    return text;
  }
  // Other commands, and READ or SEND with fewer than six bytes, show opcode and third byte: D8 00
  // 03 gives "D8h 03". A missing third byte shows as 00.
  std::snprintf(text, sizeof text, "%02Xh %02X", op, e.cdb.size() > 2 ? e.cdb[2] : 0);
  return text;
}

FaultPoint PointOfCommand(const std::vector<kmvsim::LogEntry>& run, size_t index, FaultKind kind) {
  FaultPoint p;
  p.command = static_cast<int>(index + 1);
  p.kind = kind;
  p.dataLength = DataLength(run[index]);
  p.name = "#" + std::to_string(p.command) + " " + CommandName(run[index]) + ": " + FaultName(kind);
  return p;
}

// With full set, every command gets every kind that applies to it; otherwise long rows are thinned
// out and each chosen command gets two kinds.
std::vector<FaultPoint> SweepPoints(const std::vector<kmvsim::LogEntry>& run, bool full) {
  // The commands to fault: all, or those of the sample.
  std::vector<size_t> chosen;
  for (size_t i = 0; i < run.size();) {
    size_t end = i + 1;
    while (end < run.size() && CommandName(run[end]) == CommandName(run[i])) ++end;
    const size_t rowLength = end - i;
    for (size_t k = i; k < end; ++k) {
      const size_t at = k - i;
      // In a row of 9 this takes positions 0, 1, 4, 7 and 8; a row of 6 loses only position 2.
      const bool sampled = rowLength <= kLongRow || at < 2 || at + 2 >= rowLength || at == rowLength / 2;
      if (full || sampled) chosen.push_back(k);
    }
    i = end;
  }
  std::vector<FaultPoint> points;
  // Runs on from command to command, so that the sample as a whole goes through the kinds instead
  // of starting each time with the same two.
  size_t turn = 0;
  for (size_t k : chosen) {
    const kmvsim::LogEntry& e = run[k];
    std::vector<FaultKind> kinds;
    if (full) {
      kinds.assign(std::begin(kFaultKinds), std::end(kFaultKinds));
    } else {
      // Two kinds in turn; a half transfer only where there are data to halve.
      while (kinds.size() < 2) {
        // A half transfer that is passed over still uses up its turn; the loop goes on until the
        // command has two kinds.
        const FaultKind kind = kFaultKinds[turn++ % kKinds];
        if (kind != FaultKind::kShortTransfer || DataLength(e) > 1) kinds.push_back(kind);
      }
    }
    // The check matters for the full list, which was not filtered above. Half of a single byte
    // would be 0.
    for (FaultKind kind : kinds)
      if (kind != FaultKind::kShortTransfer || DataLength(e) > 1) points.push_back(PointOfCommand(run, k, kind));
  }
  return points;
}

// Only the exact value "full" counts; anything else leaves the sample.
bool FullSweepAsked() {
  const char* v = std::getenv("KMV_FAULT_SWEEP");
  return v && std::strcmp(v, "full") == 0;
}

// Shards count from 0: "1/3" of 8 points keeps 1, 4 and 7, and the three shards together hold each
// point once. An unset, malformed or out-of-range value such as "3/3" keeps the whole list.
std::vector<FaultPoint> ThisShard(std::vector<FaultPoint> points) {
  const char* v = std::getenv("KMV_FAULT_SWEEP_SHARD");
  unsigned shard = 0, shards = 0;
  if (!v || std::sscanf(v, "%u/%u", &shard, &shards) != 2 || shards == 0 || shard >= shards) return points;
  std::vector<FaultPoint> mine;
  for (size_t i = shard; i < points.size(); i += shards) mine.push_back(std::move(points[i]));
  return mine;
}

}  // namespace testsupport
