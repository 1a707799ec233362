/*
 * Runs SCSI commands on Linux through the SG_IO ioctl and translates the kernel's answers into
 * ASPI statuses. Construction scans the device nodes once, keeps one open descriptor per usable
 * device and numbers the adapters; later calls only look devices up in that table, so a device
 * plugged in afterwards is not seen. Execute builds the SG_IO header and hands the result to
 * MapSgResult, or to MapSgError when the ioctl itself failed. System calls go through SgSystem,
 * which the backend owns and still needs in its destructor to close the descriptors.
 */
#include "sg_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "winplat/device_access.h"

namespace aspi {

namespace {

// Linux host status values (DID_*).
enum : unsigned {
  kDidOk = 0x00,
  kDidNoConnect = 0x01,
  kDidBusBusy = 0x02,
  kDidTimeOut = 0x03,
  kDidBadTarget = 0x04,
  kDidAbort = 0x05,
  kDidParity = 0x06,
  kDidError = 0x07,
  kDidReset = 0x08,
  kDidSoftError = 0x0b,
  kDidImmRetry = 0x0c,
  kDidRequeue = 0x0d,
  kDidTransportDisrupted = 0x0e,
  kDidTransportFailfast = 0x0f,
  kDidTransportMarginal = 0x14,
};
// Compared with the low four bits of the driver status only.
constexpr unsigned kDriverTimeout = 0x06;
constexpr BYTE kCheckCondition = 0x02;
constexpr int kPeripheralProcessor = 3;
constexpr int kPeripheralScanner = 6;

class LinuxSgSystem : public SgSystem {
 public:
  explicit LinuxSgSystem(std::string root)
      : devFolder_(root + "/dev"), sysfsFolder_(root + "/sys/class/scsi_generic") {}

  std::vector<std::string> DevicePaths() override {
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = opendir(devFolder_.c_str())) {
      while (dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Takes "sg" followed by digits alone, so "sg" and "sg1a" are skipped.
        if (std::strncmp(n, "sg", 2) != 0 || !n[2] || std::strspn(n + 2, "0123456789") != std::strlen(n + 2)) continue;
        found.emplace_back(std::atoi(n + 2), devFolder_ + "/" + n);
      }
      closedir(dir);
    }
    // Sorts by the number, not the name, so that sg2 comes before sg10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(f.second);
    return paths;
  }
  int PeripheralType(const std::string& path) override {
    // The last path component names the sysfs entry: for /dev/sg3 the file read is
    // /sys/class/scsi_generic/sg3/device/type.
    std::ifstream in(sysfsFolder_ + "/" + path.substr(path.find_last_of('/') + 1) + "/device/type");
    int type = -1;
    if (!(in >> type) || type < 0 || type > 31) return -1;
    return type;
  }
  int Open(const std::string& path, int* error) override {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) *error = errno;
    return fd;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    int r;
    do {
      r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR && request != SG_IO);
    return r < 0 ? errno : 0;
  }
  void Close(int fd) override { close(fd); }

 private:
  std::string devFolder_;
  std::string sysfsFolder_;
};

struct SgDevice {
  int fd;
  int adapter;
  int target;
};

class SgBackend : public Backend {
 public:
  explicit SgBackend(std::unique_ptr<SgSystem> system) : system_(std::move(system)) { Scan(); }
  ~SgBackend() override {
    for (const SgDevice& d : devices_) system_->Close(d.fd);
  }

  int AdapterCount() override { return static_cast<int>(hosts_.size()); }

  AdapterInfo Adapter(int ha) override {
    AdapterInfo info;
    info.identifier = "Linux SG host " + std::to_string(hosts_.at(static_cast<size_t>(ha)));
    int highest = 0;
    // Target ids start at 0, so a highest id of 9 needs 10 targets; with ids up to 7 the count
    // stays 8.
    for (const SgDevice& d : devices_)
      if (d.adapter == ha) highest = std::max(highest, d.target);
    info.maxTargets = std::max(8, highest + 1);
    return info;
  }

  void Execute(const ScsiCommand& cmd, ScsiOutcome* out) override {
    const SgDevice* dev = nullptr;
    // At most one entry matches, since Scan drops a second device with the same host and id.
    for (const SgDevice& d : devices_)
      if (d.adapter == cmd.adapter && d.target == cmd.target) dev = &d;
    // The scan keeps LUN 0 devices only, so another LUN is answered like an empty address.
    if (!dev || cmd.lun != 0) {
      out->aspiStatus = SS_ERR;
      out->hostStatus = HASTAT_SEL_TO;
      return;
    }
    unsigned char sense[ASPI_SENSE_AREA] = {};
    unsigned char cdb[16];
    // Relies on the caller's check that the CDB has at most 16 bytes; ExecScsi makes it before
    // calling.
    std::memcpy(cdb, cmd.cdb, cmd.cdbLength);
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = cmd.direction == DataDirection::kIn    ? SG_DXFER_FROM_DEV
                          : cmd.direction == DataDirection::kOut ? SG_DXFER_TO_DEV
                                                                 : SG_DXFER_NONE;
    hdr.cmd_len = static_cast<unsigned char>(cmd.cdbLength);
    hdr.cmdp = cdb;
    hdr.dxfer_len = static_cast<unsigned>(cmd.dataLength);
    hdr.dxferp = cmd.dataLength ? cmd.data : nullptr;
    hdr.mx_sb_len = static_cast<unsigned char>(std::min(cmd.senseLength, sizeof sense));
    // The sense buffer is local, so MapSgResult has to copy it out before this method returns.
    hdr.sbp = sense;
    hdr.timeout = kSgTimeoutMs;
    int err = system_->Ioctl(dev->fd, SG_IO, &hdr);
    if (err != 0) {
      MapSgError(err, out);
      return;
    }
    MapSgResult(hdr, cmd.direction, out);
  }

 private:
  // Opens the nodes, groups the usable ones by host, then numbers the hosts. The map iterates in
  // ascending host number, so hosts 2 and 5 become adapters 0 and 1. A descriptor that is not kept
  // is closed here, because the destructor sees only those in devices_.
  void Scan() {
    std::map<int, std::vector<std::pair<int, int>>> byHost;  // host -> (scsi id, fd)
    std::vector<std::string> denied;
    for (const std::string& path : system_->DevicePaths()) {
      int error = 0;
      int fd = system_->Open(path, &error);
      if (fd < 0) {
        // Only a permission failure is noted; a node that fails to open for another reason is
        // skipped silently.
        if ((error == EACCES || error == EPERM) && MayBeCamera(system_->PeripheralType(path))) denied.push_back(path);
        continue;
      }
      sg_scsi_id id{};
      // The upper limit matches the one-byte target field of the request block, which could not
      // address a higher id.
      bool keep = system_->Ioctl(fd, SG_GET_SCSI_ID, &id) == 0 && id.channel == 0 && id.lun == 0 && id.scsi_id >= 0 &&
                  id.scsi_id <= 255;
      // The host's map entry is created only for a device that passed the checks, so a host
      // without a usable device does not take up an adapter number. Of two devices with the same
      // id, the first in path order stays.
      if (keep)
        for (auto& [sid, ofd] : byHost[id.host_no])
          if (sid == id.scsi_id) keep = false;
      if (!keep) {
        system_->Close(fd);
        continue;
      }
      byHost[id.host_no].emplace_back(id.scsi_id, fd);
    }
    for (auto& [host, devs] : byHost) {
      // Hosts beyond the sixteenth get no adapter number, and their descriptors are released at
      // once.
      if (static_cast<int>(hosts_.size()) == kMaxAdapters) {
        for (auto& d : devs) system_->Close(d.second);
        continue;
      }
      const int ha = static_cast<int>(hosts_.size());
      hosts_.push_back(host);
      for (auto& [sid, fd] : devs) devices_.push_back({fd, ha, sid});
    }
    winplat::SetDeniedDeviceNodes(std::move(denied));
  }

  std::unique_ptr<SgSystem> system_;
  std::vector<int> hosts_;  // Linux host number of each adapter
  std::vector<SgDevice> devices_;
};

}  // namespace

// Transient conditions (busy, soft error, retry, requeue) become HASTAT_TIMEOUT, and a lost
// transport becomes a free bus. An abort has no host status here: MapSgResult turns it into
// SS_ABORTED before calling this.
BYTE MapHostStatus(unsigned host) {
  switch (host) {
    case kDidOk:
      return HASTAT_OK;
    case kDidNoConnect:
    case kDidBadTarget:
      return HASTAT_SEL_TO;
    case kDidBusBusy:
    case kDidSoftError:
    case kDidImmRetry:
    case kDidRequeue:
      return HASTAT_TIMEOUT;
    case kDidTimeOut:
      return HASTAT_COMMAND_TIMEOUT;
    case kDidParity:
      return HASTAT_PARITY_ERROR;
    case kDidReset:
      return HASTAT_BUS_RESET;
    case kDidTransportDisrupted:
    case kDidTransportFailfast:
    case kDidTransportMarginal:
      return HASTAT_BUS_FREE;
    case kDidError:
    default:
      return HASTAT_DO_DU;
  }
}

// The checks run from the transport inwards: host status, driver status, target status, then
// residue. The first failure decides, so a CHECK CONDITION with short data is reported with its
// sense rather than as an underrun.
void MapSgResult(const sg_io_hdr_t& hdr, DataDirection direction, ScsiOutcome* out) {
  *out = ScsiOutcome{};
  // The residue is what was not transferred: 100 bytes asked with a residue of 36 gives 64. A
  // negative residue or one above the length leaves the count at 0.
  if (direction != DataDirection::kNone && hdr.resid >= 0 && static_cast<unsigned>(hdr.resid) <= hdr.dxfer_len)
    out->transferred = hdr.dxfer_len - static_cast<unsigned>(hdr.resid);
  if (hdr.host_status == kDidAbort) {
    out->aspiStatus = SS_ABORTED;
    return;
  }
  if (hdr.host_status != kDidOk) {
    out->aspiStatus = SS_ERR;
    out->hostStatus = MapHostStatus(hdr.host_status);
    return;
  }
  if ((hdr.driver_status & 0x0F) == kDriverTimeout) {
    out->aspiStatus = SS_ERR;
    out->hostStatus = HASTAT_COMMAND_TIMEOUT;
    return;
  }
  if (hdr.status != 0) {
    out->aspiStatus = SS_ERR;
    out->targetStatus = hdr.status;
    if (hdr.status == kCheckCondition)
      out->senseLength = std::min<size_t>({hdr.sb_len_wr, hdr.mx_sb_len, sizeof out->sense});
    if (out->senseLength) std::memcpy(out->sense, hdr.sbp, out->senseLength);
    return;
  }
  // Only a short read is an error; a residue after a write still ends as SS_COMP.
  if (direction == DataDirection::kIn && hdr.resid > 0) {
    out->aspiStatus = SS_ERR;  // the device sent less than the caller asked for
    out->hostStatus = HASTAT_DO_DU;
    return;
  }
  out->aspiStatus = SS_COMP;
}

// For calls that failed as a whole, so no target status or sense is set. Errors that mean a
// missing device look like an unanswered selection, while busy or interrupted calls look like a
// time-out.
void MapSgError(int error, ScsiOutcome* out) {
  *out = ScsiOutcome{};
  switch (error) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EBADF:
      out->aspiStatus = SS_ERR;
      out->hostStatus = HASTAT_SEL_TO;  // the device went away
      return;
    case ENOMEM:
    case E2BIG:
      out->aspiStatus = SS_BUFFER_TOO_BIG;
      return;
    case EINVAL:
    case EFAULT:
      out->aspiStatus = SS_INVALID_SRB;
      return;
    case EPERM:
    case EACCES:
      out->aspiStatus = SS_INVALID_CMD;  // the kernel refused the command
      return;
    case EBUSY:
    case EAGAIN:
    case EINTR:
      out->aspiStatus = SS_ERR;
      out->hostStatus = HASTAT_TIMEOUT;
      return;
    default:
      out->aspiStatus = SS_ERR;
      out->hostStatus = HASTAT_DO_DU;
      return;
  }
}

bool MayBeCamera(int peripheralType) {
  // A negative type means sysfs gave no answer; it counts as a possible camera so that the refused
  // node is still noted.
  return peripheralType < 0 || peripheralType == kPeripheralProcessor || peripheralType == kPeripheralScanner;
}

std::unique_ptr<SgSystem> MakeLinuxSgSystem() {
  const char* root = std::getenv("KMV_SG_ROOT");
  // The value is put directly before "/dev" and "/sys", so it needs no slash at its end.
  return std::make_unique<LinuxSgSystem>(root ? root : "");
}

std::unique_ptr<Backend> MakeSgBackend(std::unique_ptr<SgSystem> system) {
  return std::make_unique<SgBackend>(std::move(system));
}

}  // namespace aspi
