// Host adapters made of Linux SCSI generic devices (/dev/sg*, SG_IO).
//
// Every SCSI host with a device at channel 0, LUN 0 becomes one host adapter, in the order of the
// Linux host numbers (at most 16); the device's SCSI id is its target. The ASPI request carries no
// time-out, so each command gets kSgTimeoutMs.
//
// A node that exists but refuses this user (EACCES, EPERM) is no device here, as on a bus without
// it; when it may be a camera (a processor or scanner, or of a type sysfs does not tell) the scan
// notes it for the programs (winplat/device_access.h), which then say what gives access.
#pragma once

#include <scsi/sg.h>

#include <memory>
#include <string>
#include <vector>

#include "backend.h"

namespace aspi {

inline constexpr unsigned kSgTimeoutMs = 60000;

// The system calls of the backend, replaceable by tests.
class SgSystem {
 public:
  virtual ~SgSystem() = default;
  // The SCSI generic device files, in order.
  virtual std::vector<std::string> DevicePaths() = 0;
  // The SCSI peripheral type of a device file's device as sysfs tells it without opening the
  // file (0 disk, 3 processor, 6 scanner, ...); -1 when it cannot be read.
  virtual int PeripheralType(const std::string& path) = 0;
  // A descriptor, or -1 with *error set to the errno value.
  virtual int Open(const std::string& path, int* error) = 0;
  // 0, or the errno value of the failed call.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void Close(int fd) = 0;
};

// The system's own: /dev/sgN and /sys/class/scsi_generic. $KMV_SG_ROOT, when set, names a folder
// that stands for "/" in both (tests give the backend a folder of nodes of their own).
std::unique_ptr<SgSystem> MakeLinuxSgSystem();

// Whether a node of that peripheral type may be a camera (the cameras are scanner-class devices).
bool MayBeCamera(int peripheralType);
// Scans the devices at once; they stay open until the backend is destroyed.
std::unique_ptr<Backend> MakeSgBackend(std::unique_ptr<SgSystem> system);

// Outcome of a finished SG_IO request (status, host and driver status, sense, residue).
void MapSgResult(const sg_io_hdr_t& hdr, DataDirection direction, ScsiOutcome* out);
// Outcome of an SG_IO call that failed with errno `error`.
void MapSgError(int error, ScsiOutcome* out);
// Linux host status (DID_ codes) to the ASPI host status.
BYTE MapHostStatus(unsigned hostStatus);

}  // namespace aspi
