// ASPI for Win32 as the device I/O component calls it: the two entries of wnaspi32 and the
// request blocks (SRBs) they take. The replacement module (wnaspi32.so) serves host adapters made
// of simulated cameras or of Linux SCSI generic devices.
//
// Request blocks that hold pointers have their natural 64-bit layout; the execute block keeps its
// CDB at offset 48 and its sense area at offset 64 of a 128-byte block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/types.h"

// Commands (SRB_Cmd).
inline constexpr BYTE SC_HA_INQUIRY = 0x00;
inline constexpr BYTE SC_GET_DEV_TYPE = 0x01;
inline constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;

// Request status (SRB_Status), also the result of SendASPI32Command.
inline constexpr BYTE SS_PENDING = 0x00;
inline constexpr BYTE SS_COMP = 0x01;
inline constexpr BYTE SS_ABORTED = 0x02;
inline constexpr BYTE SS_ABORT_FAIL = 0x03;
inline constexpr BYTE SS_ERR = 0x04;
inline constexpr BYTE SS_INVALID_CMD = 0x80;
inline constexpr BYTE SS_INVALID_HA = 0x81;
inline constexpr BYTE SS_NO_DEVICE = 0x82;
inline constexpr BYTE SS_INVALID_SRB = 0xE0;
inline constexpr BYTE SS_FAILED_INIT = 0xE4;
inline constexpr BYTE SS_ASPI_IS_BUSY = 0xE5;
inline constexpr BYTE SS_BUFFER_TOO_BIG = 0xE6;
inline constexpr BYTE SS_NO_ADAPTERS = 0xE8;

// Host adapter status (SRB_HaStat).
inline constexpr BYTE HASTAT_OK = 0x00;
inline constexpr BYTE HASTAT_TIMEOUT = 0x09;          // timed out waiting to be processed
inline constexpr BYTE HASTAT_COMMAND_TIMEOUT = 0x0B;  // timed out while executing
inline constexpr BYTE HASTAT_MESSAGE_REJECT = 0x0D;
inline constexpr BYTE HASTAT_BUS_RESET = 0x0E;
inline constexpr BYTE HASTAT_PARITY_ERROR = 0x0F;
inline constexpr BYTE HASTAT_REQUEST_SENSE_FAILED = 0x10;
inline constexpr BYTE HASTAT_SEL_TO = 0x11;  // selection time-out: nobody at that address
inline constexpr BYTE HASTAT_DO_DU = 0x12;   // data overrun or underrun
inline constexpr BYTE HASTAT_BUS_FREE = 0x13;
inline constexpr BYTE HASTAT_PHASE_ERR = 0x14;

// Request flags (SRB_Flags). A block with neither direction flag carries no data: its buffer is
// not used.
inline constexpr BYTE SRB_POSTING = 0x01;
inline constexpr BYTE SRB_ENABLE_RESIDUAL_COUNT = 0x04;
inline constexpr BYTE SRB_DIR_IN = 0x08;
inline constexpr BYTE SRB_DIR_OUT = 0x10;
inline constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

inline constexpr size_t ASPI_SENSE_AREA = 64;

// SC_HA_INQUIRY: 60 bytes. HA_Unique: bytes 0-1 alignment mask, byte 2 bit 1 residual support,
// byte 3 maximum targets, bytes 4-7 maximum transfer length.
struct SRB_HAInquiry {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE HA_Count;
  BYTE HA_SCSI_ID;
  BYTE HA_ManagerId[16];
  BYTE HA_Identifier[16];
  BYTE HA_Unique[16];
  WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60);

// SC_EXEC_SCSI_CMD: 128 bytes.
struct SRB_ExecSCSICmd {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  WORD SRB_Rsvd1;
  DWORD SRB_BufLen;
  BYTE* SRB_BufPointer;
  BYTE SRB_SenseLen;
  BYTE SRB_CDBLen;
  BYTE SRB_HaStat;
  BYTE SRB_TargStat;
  DWORD SRB_Rsvd3;
  // With SRB_EVENT_NOTIFY: an event handle (winplat/sync.h) that is set when a request that
  // returned SS_PENDING completes.
  void* SRB_PostProc;
  BYTE SRB_Rsvd2[8];
  BYTE CDBByte[16];
  BYTE SenseArea[ASPI_SENSE_AREA];
};
static_assert(sizeof(void*) != 8 || sizeof(SRB_ExecSCSICmd) == 128);
static_assert(sizeof(void*) != 8 || offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(sizeof(void*) != 8 || offsetof(SRB_ExecSCSICmd, SenseArea) == 64);

// Any request block starts with this header.
struct SRB_Header {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
};

// Entries of the module. GetASPI32SupportInfo: bits 8-15 SS_COMP (or SS_NO_ADAPTERS), bits 0-7
// the number of host adapters. SendASPI32Command: the request's status (SS_PENDING when it
// completes later and signals its event).
using GetASPI32SupportInfoProc = DWORD (*)();
using SendASPI32CommandProc = DWORD (*)(void* srb);
