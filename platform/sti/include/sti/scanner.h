// Device controls of the scanner drivers that the Still Image service installs devices with: the
// SCSI scanner driver (ports \\.\Scsiscan<n>), the system's USB scanner driver (ports
// \\.\UsbScan<n>, bulk pipes \\.\UsbScan<n>\<pipe>) and the maker's own USB driver (ports
// \\.\OviScan<n>, bulk transfers with ReadFile/WriteFile on the port itself). Control codes are
// the published values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/types.h"

// SCSI scanner driver.
inline constexpr DWORD IOCTL_SCSISCAN_CMD = 0x190012;          // in SCSISCAN_CMD; out the data buffer
inline constexpr DWORD IOCTL_SCSISCAN_SET_TIMEOUT = 0x19001C;  // in/out a DWORD of seconds
inline constexpr DWORD IOCTL_SCSISCAN_GET_INFO = 0x190022;     // out SCSISCAN_INFO
// System USB scanner driver.
inline constexpr DWORD IOCTL_GET_DEVICE_DESCRIPTOR = 0x80002018;  // out DEVICE_DESCRIPTOR
inline constexpr DWORD IOCTL_SEND_USB_REQUEST = 0x80002024;       // in IO_BLOCK_EX; out the data
// The maker's own USB driver.
inline constexpr DWORD IOCTL_OVISCAN_GET_DESCRIPTOR = 0x80002000;  // out OVISCAN_DESCRIPTOR
inline constexpr DWORD IOCTL_OVISCAN_SEND_REQUEST = 0x22000C;      // as IOCTL_SEND_USB_REQUEST

// SRB flags of SCSISCAN_CMD.
inline constexpr ULONG SRB_FLAGS_DATA_IN = 0x40;
inline constexpr ULONG SRB_FLAGS_DATA_OUT = 0x80;

// SRB status bytes the SCSI scanner driver reports.
inline constexpr UCHAR SRB_STATUS_PENDING = 0x00;
inline constexpr UCHAR SRB_STATUS_SUCCESS = 0x01;
inline constexpr UCHAR SRB_STATUS_ABORTED = 0x02;
inline constexpr UCHAR SRB_STATUS_ABORT_FAILED = 0x03;
inline constexpr UCHAR SRB_STATUS_ERROR = 0x04;
inline constexpr UCHAR SRB_STATUS_BUSY = 0x05;
inline constexpr UCHAR SRB_STATUS_INVALID_REQUEST = 0x06;
inline constexpr UCHAR SRB_STATUS_INVALID_PATH_ID = 0x07;
inline constexpr UCHAR SRB_STATUS_NO_DEVICE = 0x08;
inline constexpr UCHAR SRB_STATUS_TIMEOUT = 0x09;
inline constexpr UCHAR SRB_STATUS_SELECTION_TIMEOUT = 0x0A;
inline constexpr UCHAR SRB_STATUS_COMMAND_TIMEOUT = 0x0B;
inline constexpr UCHAR SRB_STATUS_MESSAGE_REJECTED = 0x0D;
inline constexpr UCHAR SRB_STATUS_BUS_RESET = 0x0E;
inline constexpr UCHAR SRB_STATUS_PARITY_ERROR = 0x0F;
inline constexpr UCHAR SRB_STATUS_REQUEST_SENSE_FAILED = 0x10;
inline constexpr UCHAR SRB_STATUS_NO_HBA = 0x11;
inline constexpr UCHAR SRB_STATUS_DATA_OVERRUN = 0x12;
inline constexpr UCHAR SRB_STATUS_UNEXPECTED_BUS_FREE = 0x13;
inline constexpr UCHAR SRB_STATUS_PHASE_SEQUENCE_FAILURE = 0x14;
inline constexpr UCHAR SRB_STATUS_BAD_SRB_BLOCK_LENGTH = 0x15;
inline constexpr UCHAR SRB_STATUS_REQUEST_FLUSHED = 0x16;
inline constexpr UCHAR SRB_STATUS_INVALID_LUN = 0x20;
inline constexpr UCHAR SRB_STATUS_INVALID_TARGET_ID = 0x21;
inline constexpr UCHAR SRB_STATUS_BAD_FUNCTION = 0x22;
inline constexpr UCHAR SRB_STATUS_AUTOSENSE_VALID = 0x80;

// One SCSI command. The driver writes the SRB status to *pSrbStatus and, on CHECK CONDITION, up to
// SenseLength bytes of sense to pSenseBuffer.
struct SCSISCAN_CMD {
  ULONG Reserved1;
  ULONG Size;  // sizeof(SCSISCAN_CMD)
  ULONG SrbFlags;
  UCHAR CdbLength;  // 1-16
  UCHAR SenseLength;
  UCHAR Reserved2;
  UCHAR Reserved3;
  ULONG TransferLength;
  UCHAR Cdb[16];
  UCHAR* pSrbStatus;
  UCHAR* pSenseBuffer;
};
static_assert(offsetof(SCSISCAN_CMD, Cdb) == 20);

// Where a SCSI scanner sits (144 bytes).
struct SCSISCAN_INFO {
  ULONG Size;  // 144
  ULONG Flags;
  UCHAR PortNumber;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR AdapterName[128];
  ULONG Reserved;
};
static_assert(sizeof(SCSISCAN_INFO) == 144);

// A vendor or control request on the default pipe.
struct IO_BLOCK_EX {
  ULONG uOffset;  // wValue
  ULONG uLength;  // wLength
  UCHAR* pbyData;
  ULONG uIndex;  // wIndex
  UCHAR bRequest;
  UCHAR bmRequestType;
  UCHAR fTransferDirectionIn;  // bit 7 of bmRequestType
  UCHAR bReserved;
};

// The system USB scanner driver's device descriptor (8 bytes).
struct DEVICE_DESCRIPTOR {
  USHORT usVendorId;
  USHORT usProductId;
  USHORT usBcdDevice;
  USHORT usLanguageId;
};
static_assert(sizeof(DEVICE_DESCRIPTOR) == 8);

// The maker's own USB driver's descriptor (18 bytes): the same four values first, then the bulk
// endpoints.
struct OVISCAN_DESCRIPTOR {
  USHORT usVendorId;
  USHORT usProductId;
  USHORT usBcdDevice;
  USHORT usLanguageId;
  UCHAR bBulkInEndpoint;
  UCHAR bBulkOutEndpoint;
  USHORT wMaxPacketSize;
  UCHAR bReserved[6];
};
static_assert(sizeof(OVISCAN_DESCRIPTOR) == 18);
