/*
 * Turns ASPI request blocks into calls on a Backend and writes the results back into the same
 * block. SendCommand picks the handler by the command byte; an execute request is checked, copied
 * into a ScsiCommand, run to completion by the backend, traced, and only then reported in the
 * block. The adapter count is asked of the backend anew rather than cached. PlayBusFailure reads
 * the failure names that TraceOutcome writes, so the two formats must change together.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend.h"
#include "kmvsim/bus.h"

namespace aspi {

namespace {

constexpr BYTE kOwnScsiId = 7;
const char kManagerId[] = "KMV ASPI";

// Zero-pads a short text and cuts a long one. A text of exactly `width` characters leaves no
// terminating zero, so a reader must go by the field width.
void PutText(BYTE* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

int Adapters(Backend& backend) {
  return std::clamp(backend.AdapterCount(), 0, kMaxAdapters);
}

DWORD HaInquiry(Backend& backend, SRB_HAInquiry* srb) {
  const int count = Adapters(backend);
  // With n adapters the valid ids are 0 to n-1, so a count of 0 rejects every id. A rejected
  // inquiry changes nothing but the status byte.
  if (srb->SRB_HaId >= count) return srb->SRB_Status = SS_INVALID_HA;
  AdapterInfo info = backend.Adapter(srb->SRB_HaId);
  srb->HA_Count = static_cast<BYTE>(count);
  srb->HA_SCSI_ID = kOwnScsiId;
  PutText(srb->HA_ManagerId, sizeof srb->HA_ManagerId, kManagerId);
  PutText(srb->HA_Identifier, sizeof srb->HA_Identifier, info.identifier);
  std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
  // One byte holds the target count: 256 targets are reported as 255, where a plain cast would
  // wrap to 0.
  srb->HA_Unique[3] = static_cast<BYTE>(std::clamp(info.maxTargets, 0, 255));
  std::memcpy(srb->HA_Unique + 4, &info.maxTransfer, 4);
  return srb->SRB_Status = SS_COMP;
}

// The outcome in the trace: the simulated bus's outcomes, and the host statuses and request
// failures that only a real bus has.
void TraceOutcome(const ScsiOutcome& out, kmvsim::LogEntry* e) {
  char text[16];
  // SS_ERR alone does not tell the cause, so it goes on to the host status below. Another status
  // is its own cause and is named by its code: 0xE6 becomes "aspi-e6".
  if (out.aspiStatus != SS_COMP && out.aspiStatus != SS_ERR) {
    e->outcome = kmvsim::BusOutcome::kBusFailure;
    std::snprintf(text, sizeof text, out.aspiStatus == SS_ABORTED ? "aborted" : "aspi-%02x", out.aspiStatus);
    e->failure = text;
    return;
  }
  switch (out.hostStatus) {
    // Also reached with SS_ERR when the target answered with a non-zero status: the bus did its
    // part, and the entry's status field tells the rest.
    case HASTAT_OK:
      e->outcome = kmvsim::BusOutcome::kCompleted;
      return;
    case HASTAT_SEL_TO:
      e->outcome = kmvsim::BusOutcome::kNoTarget;
      return;
    case HASTAT_DO_DU:
      e->outcome = kmvsim::BusOutcome::kDataLength;
      return;
    case HASTAT_PHASE_ERR:
      e->outcome = kmvsim::BusOutcome::kPhaseError;
      return;
    default:
      e->outcome = kmvsim::BusOutcome::kBusFailure;
      std::snprintf(text, sizeof text, "host-%02x", out.hostStatus);
      e->failure = text;
      return;
  }
}

// One line of the wire trace ($KMV_BUS_TRACE) for a command the backend ran.
void Trace(const ScsiCommand& cmd, const ScsiOutcome& out) {
  const char* file = std::getenv("KMV_BUS_TRACE");
  if (!file || !*file) return;
  kmvsim::LogEntry e;
  e.adapter = cmd.adapter;
  e.target = cmd.target;
  e.cdb.assign(cmd.cdb, cmd.cdb + cmd.cdbLength);
  if (cmd.direction == DataDirection::kIn) {
    e.direction = kmvsim::Direction::kIn;
    // The smaller of the two lengths keeps the copy inside the caller's buffer.
    e.dataIn.assign(cmd.data, cmd.data + std::min(out.transferred, cmd.dataLength));
  } else if (cmd.direction == DataDirection::kOut) {
    e.direction = kmvsim::Direction::kOut;
    e.dataOut.assign(cmd.data, cmd.data + cmd.dataLength);
  }
  e.status = out.targetStatus;
  if (out.targetStatus == 0x02) e.sense.assign(out.sense, out.sense + std::min(out.senseLength, sizeof out.sense));
  TraceOutcome(out, &e);
  kmvsim::TraceBusCommand(e);
}

DWORD ExecScsi(Backend& backend, SRB_ExecSCSICmd* srb) {
  // Cleared before the checks, so that a reused block that gets rejected does not show the results
  // of its previous command.
  srb->SRB_HaStat = HASTAT_OK;
  srb->SRB_TargStat = 0;
  std::memset(srb->SenseArea, 0, sizeof srb->SenseArea);
  if (srb->SRB_HaId >= Adapters(backend)) return srb->SRB_Status = SS_INVALID_HA;
  const BYTE dir = srb->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
  ScsiCommand cmd;
  cmd.adapter = srb->SRB_HaId;
  cmd.target = srb->SRB_Target;
  cmd.lun = srb->SRB_Lun;
  cmd.cdb = srb->CDBByte;
  cmd.cdbLength = srb->SRB_CDBLen;
  cmd.data = srb->SRB_BufPointer;
  cmd.dataLength = srb->SRB_BufLen;
  cmd.senseLength = std::min<size_t>(srb->SRB_SenseLen, ASPI_SENSE_AREA);
  // A block without a direction flag carries no data, whatever buffer it names (the device I/O
  // component sends its no-data requests so); both flags at once are no direction at all.
  if (dir == (SRB_DIR_IN | SRB_DIR_OUT)) return srb->SRB_Status = SS_INVALID_SRB;
  // Setting the length to 0 also lets a block without data pass the buffer check below with a null
  // pointer.
  if (cmd.dataLength == 0 || dir == 0) {
    cmd.direction = DataDirection::kNone;
    cmd.dataLength = 0;
  } else {
    cmd.direction = dir == SRB_DIR_IN ? DataDirection::kIn : DataDirection::kOut;
  }
  if (cmd.cdbLength == 0 || cmd.cdbLength > sizeof srb->CDBByte || (cmd.dataLength > 0 && !cmd.data))
    return srb->SRB_Status = SS_INVALID_SRB;

  ScsiOutcome out;
  backend.Execute(cmd, &out);
  Trace(cmd, out);
  srb->SRB_HaStat = out.hostStatus;
  srb->SRB_TargStat = out.targetStatus;
  // Copies no more than the caller asked for, the backend filled in and the array holds: with 14
  // asked and 18 valid, 14 bytes are copied and the rest of the area stays zero.
  if (out.targetStatus == 0x02 && cmd.senseLength > 0)
    std::memcpy(srb->SenseArea, out.sense, std::min({cmd.senseLength, out.senseLength, sizeof out.sense}));
  return srb->SRB_Status = out.aspiStatus;
}

}  // namespace

void PlayBusFailure(const std::string& name, ScsiOutcome* out) {
  if (name == "aborted") {
    out->aspiStatus = SS_ABORTED;
    return;
  }
  if (name.size() != 7) return;
  unsigned code = 0;
  const char* last = name.c_str() + name.size();
  // The two hex digits start at index 5, so "host-0b" gives 0x0B. Both must be consumed: "host-0g"
  // stops early and leaves the outcome as it was.
  const auto [end, ec] = std::from_chars(name.c_str() + 5, last, code, 16);
  if (ec != std::errc() || end != last) return;
  if (name.starts_with("aspi-")) {
    out->aspiStatus = static_cast<BYTE>(code);
  } else if (name.starts_with("host-")) {
    out->aspiStatus = SS_ERR;
    out->hostStatus = static_cast<BYTE>(code);
  }
}

DWORD GetSupportInfo(Backend& backend) {
  const int count = Adapters(backend);
  // No adapters gives 0xE800; two adapters give 0x0102.
  if (count == 0) return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
  return (static_cast<DWORD>(SS_COMP) << 8) | static_cast<DWORD>(count);
}

DWORD SendCommand(Backend& backend, void* srb) {
  // Without a block there is nowhere to store a status, so it is only returned.
  if (!srb) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(srb);
  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
      return HaInquiry(backend, static_cast<SRB_HAInquiry*>(srb));
    case SC_EXEC_SCSI_CMD:
      return ExecScsi(backend, static_cast<SRB_ExecSCSICmd*>(srb));
    default:
      return header->SRB_Status = SS_INVALID_CMD;
  }
}

}  // namespace aspi
