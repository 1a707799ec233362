/*
 * Opens simulated scanner ports by name and answers the control codes, reads and writes sent to
 * them. SimPorts::Open parses the name, finds the camera attached under that driver and number,
 * and returns a PortFile bound to the camera's adapter and target. SCSI commands go from there to
 * the simulated bus, while USB requests and bulk transfers go to a UsbFunction. Handles on the
 * same USB port share that function through a map guarded by a mutex, so a command written on one
 * pipe and its answer read on the other meet in the same object.
 */
#include "sim_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kmv/ascii_case.h"
#include "kmvsim/bus.h"
#include "kmvsim/camera.h"
#include "sti/scanner.h"

namespace stisim {

namespace {

using kmvsim::StiAttach;

constexpr int kNoPipe = -1;
constexpr size_t kSenseBytes = kmvsim::kSenseLength;

// The empty text for kNone would match the start of any name, which is why ParsePortName tries
// only the three real drivers.
const char* PrefixOf(StiAttach attach) {
  switch (attach) {
    case StiAttach::kScsi:
      return "Scsiscan";
    case StiAttach::kUsb:
      return "UsbScan";
    case StiAttach::kUsbOwnDriver:
      return "OviScan";
    case StiAttach::kNone:
      break;
  }
  return "";
}

// Splits "usbscan12\1" into the driver, the number and the pipe.
bool ParsePortName(const std::string& name, StiAttach* attach, int* number, int* pipe) {
  // Both sides are lowered, so port names match in any case. The name is expected to begin with
  // the driver's name, without the "\\.\" that PortNameOf puts in front.
  const std::string lower = kmv::AsciiLower(name);
  for (StiAttach a : {StiAttach::kScsi, StiAttach::kUsb, StiAttach::kUsbOwnDriver}) {
    const std::string prefix = kmv::AsciiLower(PrefixOf(a));
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    size_t pos = prefix.size();
    size_t digits = 0;
    while (pos + digits < lower.size() && std::isdigit(static_cast<unsigned char>(lower[pos + digits]))) ++digits;
    // One or two digits are accepted, so stoi cannot overflow; "usbscan123" is refused.
    if (digits == 0 || digits > 2) return false;
    *attach = a;
    *number = std::stoi(lower.substr(pos, digits));
    pos += digits;
    *pipe = kNoPipe;
    // For "usbscan12\1" the prefix takes 7 characters and the number 2, so pos is 9 and the length
    // 11: exactly a backslash and a pipe digit remain. The outputs may already be partly set when
    // a later check fails, so they count only when the result is true.
    if (pos == lower.size()) return true;
    // Only the system's USB scanner driver has pipes of their own.
    if (a != StiAttach::kUsb || lower.size() != pos + 2 || lower[pos] != '\\') return false;
    if (lower[pos + 1] != '0' && lower[pos + 1] != '1') return false;
    *pipe = lower[pos + 1] - '0';
    return true;
  }
  return false;
}

DWORD ErrorOf(kmvsim::UsbResult r) {
  switch (r) {
    case kmvsim::UsbResult::kOk:
      return ERROR_SUCCESS;
    case kmvsim::UsbResult::kStall:
      return ERROR_GEN_FAILURE;
    case kmvsim::UsbResult::kTimeout:
      return ERROR_SEM_TIMEOUT;
    // An unplugged device shares the final return with any value not listed.
    case kmvsim::UsbResult::kGone:
      break;
  }
  return ERROR_DEVICE_NOT_CONNECTED;
}

// One open handle on a port or on one of its pipes. usb_ is null for a SCSI port, so each path
// that uses it must first rule out kScsi, as the attach_ checks in IoControl and BulkPipe do.
class PortFile : public winplat::DeviceFile {
 public:
  PortFile(StiAttach attach, int pipe, kmvsim::SimCamera& camera, std::shared_ptr<kmvsim::UsbFunction> usb)
      : attach_(attach),
        pipe_(pipe),
        adapter_(camera.Adapter()),
        target_(camera.Target()),
        product_(kmvsim::UsbProductOf(camera.Config())),
        usb_(std::move(usb)) {}

  DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    *returned = 0;
    if (pipe_ != kNoPipe) return ERROR_INVALID_FUNCTION;  // a pipe only reads or writes
    switch (code) {
      // Accepted for each kind of attachment, because the command is addressed by adapter and
      // target and does not need usb_.
      case IOCTL_SCSISCAN_CMD:
        return ScsiCommand(in, inSize, out, outSize, returned);
      case IOCTL_SCSISCAN_SET_TIMEOUT:
        return SetTimeout(in, inSize, out, outSize, returned);
      case IOCTL_SCSISCAN_GET_INFO:
        // A code belonging to another driver leaves the switch and gets the same answer as an
        // unknown one.
        if (attach_ != StiAttach::kScsi) break;
        return GetInfo(out, outSize, returned);
      case IOCTL_GET_DEVICE_DESCRIPTOR:
        if (attach_ != StiAttach::kUsb) break;
        return Descriptor(out, outSize, returned);
      case IOCTL_OVISCAN_GET_DESCRIPTOR:
        if (attach_ != StiAttach::kUsbOwnDriver) break;
        return Descriptor(out, outSize, returned);
      case IOCTL_SEND_USB_REQUEST:
        if (attach_ != StiAttach::kUsb) break;
        return UsbRequest(in, inSize, out, outSize, returned);
      case IOCTL_OVISCAN_SEND_REQUEST:
        if (attach_ != StiAttach::kUsbOwnDriver) break;
        return UsbRequest(in, inSize, out, outSize, returned);
      default:
        break;
    }
    return ERROR_INVALID_FUNCTION;
  }

  DWORD Read(void* buffer, DWORD length, DWORD* done) override {
    *done = 0;
    if (!BulkPipe(true)) return ERROR_INVALID_FUNCTION;
    size_t n = 0;
    // The number of bytes moved is reported even when the transfer ends in an error, so a caller
    // can see a partial read.
    const DWORD error = ErrorOf(usb_->BulkIn(static_cast<uint8_t*>(buffer), length, &n));
    *done = static_cast<DWORD>(n);
    return error;
  }

  DWORD Write(const void* buffer, DWORD length, DWORD* done) override {
    *done = 0;
    if (!BulkPipe(false)) return ERROR_INVALID_FUNCTION;
    size_t n = 0;
    const DWORD error = ErrorOf(usb_->BulkOut(static_cast<const uint8_t*>(buffer), length, &n));
    *done = static_cast<DWORD>(n);
    return error;
  }

 private:
  // Bulk transfers: the maker's driver on its port, the system's driver on the pipe of that
  // direction.
  bool BulkPipe(bool in) const {
    if (attach_ == StiAttach::kUsbOwnDriver) return true;
    if (attach_ != StiAttach::kUsb || pipe_ == kNoPipe) return false;
    // Equality covers both directions at once: if the product's bulk-in pipe is 1, a handle on
    // pipe 1 may only read and one on pipe 0 may only write.
    return (pipe_ == kmvsim::UsbBulkInPipe(product_)) == in;
  }

  DWORD ScsiCommand(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    SCSISCAN_CMD cmd;
    // The return value says only whether the request was well formed. How the command itself fared
    // goes to *pSrbStatus, so a caller must look there even after ERROR_SUCCESS.
    if (!in || inSize < sizeof cmd) return ERROR_INVALID_PARAMETER;
    std::memcpy(&cmd, in, sizeof cmd);
    if (cmd.Size != sizeof cmd || cmd.CdbLength == 0 || cmd.CdbLength > sizeof cmd.Cdb || !cmd.pSrbStatus)
      return ERROR_INVALID_PARAMETER;
    // The output buffer carries the data in both directions, so it must hold TransferLength bytes
    // for a command that sends data too.
    if (cmd.TransferLength > 0 && (!out || outSize < cmd.TransferLength)) return ERROR_INVALID_PARAMETER;
    kmvsim::BusRequest req;
    req.adapter = adapter_;
    req.target = target_;
    req.cdb = cmd.Cdb;
    req.cdbLength = cmd.CdbLength;
    // With both flags set, or neither, the value equals neither single flag, and the command runs
    // without data whatever its TransferLength.
    const ULONG dir = cmd.SrbFlags & (SRB_FLAGS_DATA_IN | SRB_FLAGS_DATA_OUT);
    req.direction = dir == SRB_FLAGS_DATA_IN    ? kmvsim::Direction::kIn
                    : dir == SRB_FLAGS_DATA_OUT ? kmvsim::Direction::kOut
                                                : kmvsim::Direction::kNone;
    req.data = static_cast<uint8_t*>(out);
    req.dataLength = req.direction == kmvsim::Direction::kNone ? 0 : cmd.TransferLength;
    const kmvsim::BusResult r = kmvsim::Bus::Instance().Execute(req);
    Trace(req, r);
    UCHAR srb = SRB_STATUS_SUCCESS;
    // The order matters: failures to deliver the command come before its SCSI status, which means
    // nothing without delivery. A wrong data length is reported only when the status is good, so
    // it cannot hide a check condition and its sense data.
    if (r.outcome == kmvsim::BusOutcome::kNoTarget) {
      srb = SRB_STATUS_SELECTION_TIMEOUT;
    } else if (r.outcome == kmvsim::BusOutcome::kPhaseError) {
      srb = SRB_STATUS_PHASE_SEQUENCE_FAILURE;
    } else if (r.outcome == kmvsim::BusOutcome::kBusFailure) {
      srb = SRB_STATUS_ERROR;
    } else if (r.status == kmvsim::kStatusCheckCondition) {
      srb = SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID;
      if (cmd.pSenseBuffer)
        std::memcpy(cmd.pSenseBuffer, r.sense.data(), std::min<size_t>(cmd.SenseLength, kSenseBytes));
    } else if (r.status == kmvsim::kStatusBusy) {
      srb = SRB_STATUS_BUSY;
    } else if (r.status != kmvsim::kStatusGood) {
      srb = SRB_STATUS_ERROR;
    } else if (r.outcome == kmvsim::BusOutcome::kDataLength) {
      srb = SRB_STATUS_DATA_OVERRUN;
    }
    *cmd.pSrbStatus = srb;
    *returned = static_cast<DWORD>(r.transferred);
    return ERROR_SUCCESS;
  }

  // The command in the wire trace ($KMV_BUS_TRACE), as the port saw it go and come back.
  static void Trace(const kmvsim::BusRequest& req, const kmvsim::BusResult& r) {
    if (std::getenv("KMV_BUS_TRACE")) kmvsim::TraceBusCommand(kmvsim::MakeLogEntry(req, r));
  }

  DWORD SetTimeout(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!in || inSize < sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    // The old value is saved before the input is read and written out last, so a caller may pass
    // the same buffer for both. A missing or short output buffer is no error; the old value is
    // then simply not returned.
    const DWORD previous = timeout_;
    std::memcpy(&timeout_, in, sizeof timeout_);
    if (out && outSize >= sizeof(DWORD)) {
      std::memcpy(out, &previous, sizeof previous);
      *returned = sizeof previous;
    }
    return ERROR_SUCCESS;
  }

  DWORD GetInfo(void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(SCSISCAN_INFO)) return ERROR_INSUFFICIENT_BUFFER;
    SCSISCAN_INFO info{};
    info.Size = sizeof info;
    info.PortNumber = static_cast<UCHAR>(adapter_);
    info.TargetId = static_cast<UCHAR>(target_);
    const std::string adapter = kmvsim::AdapterName(adapter_);
    std::memcpy(info.AdapterName, adapter.c_str(), adapter.size() + 1);
    std::memcpy(out, &info, sizeof info);
    *returned = sizeof info;
    return ERROR_SUCCESS;
  }

  DWORD Descriptor(void* out, DWORD outSize, DWORD* returned) {
    // Tested before the buffer, so a device that is gone is reported as such whatever buffer was
    // passed.
    if (!usb_->Present()) return ERROR_DEVICE_NOT_CONNECTED;
    OVISCAN_DESCRIPTOR d{};
    d.usVendorId = kmvsim::kUsbVendorId;
    d.usProductId = product_;
    d.usBcdDevice = kmvsim::kUsbRelease;
    d.usLanguageId = kmvsim::kUsbLanguage;
    d.bBulkInEndpoint = 0x81;
    d.bBulkOutEndpoint = 0x02;
    d.wMaxPacketSize = 512;
    // Both drivers are answered from one structure, cut to the size each expects. The fields they
    // share must therefore stay at the front of OVISCAN_DESCRIPTOR.
    const DWORD size = attach_ == StiAttach::kUsb ? sizeof(DEVICE_DESCRIPTOR) : sizeof(OVISCAN_DESCRIPTOR);
    if (!out || outSize < size) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, &d, size);  // the system driver's answer is the first 8 bytes
    *returned = size;
    return ERROR_SUCCESS;
  }

  DWORD UsbRequest(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    IO_BLOCK_EX block;
    if (!in || inSize < sizeof block) return ERROR_INVALID_PARAMETER;
    std::memcpy(&block, in, sizeof block);
    kmvsim::UsbSetup setup;
    setup.requestType = block.bmRequestType;
    setup.request = block.bRequest;
    setup.value = static_cast<uint16_t>(block.uOffset);
    setup.index = static_cast<uint16_t>(block.uIndex);
    uint8_t* data = nullptr;
    size_t length = block.uLength;
    // The top bit of bmRequestType gives the direction: 0xC0 reads from the device, 0x40 writes to
    // it. Data for a write comes from the pointer inside the block, not from the output buffer.
    if (block.bmRequestType & 0x80) {
      // Data from the device lands in the output buffer.
      if (length > outSize || (length > 0 && !out)) return ERROR_INVALID_PARAMETER;
      data = static_cast<uint8_t*>(out);
    } else {
      if (length > 0 && !block.pbyData) return ERROR_INVALID_PARAMETER;
      data = block.pbyData;
    }
    size_t n = 0;
    const DWORD error = ErrorOf(usb_->Control(setup, data, length, &n));
    // For a write the count stays at the 0 that IoControl stored, since nothing was placed in the
    // output buffer.
    if (error == ERROR_SUCCESS && (block.bmRequestType & 0x80)) *returned = static_cast<DWORD>(n);
    return error;
  }

  const StiAttach attach_;
  const int pipe_;
  const int adapter_;
  const int target_;
  const uint16_t product_;
  std::shared_ptr<kmvsim::UsbFunction> usb_;
  DWORD timeout_ = 0;
};

}  // namespace

std::string PortNameOf(const kmvsim::StiDevice& device) {
  return std::string("\\\\.\\") + PrefixOf(device.attach) + std::to_string(device.port);
}

std::shared_ptr<kmvsim::UsbFunction> SimPorts::FunctionOf(const std::string& port, int adapter, int target) {
  std::lock_guard lock(mutex_);
  // A new port name gets an empty entry here, which the next test fills.
  Function& f = functions_[port];
  // A port number can pass to a camera at another address; a new function then replaces the old
  // one, while handles already open keep theirs.
  if (!f.function || f.adapter != adapter || f.target != target)
    f = Function{adapter, target, std::make_shared<kmvsim::UsbFunction>(adapter, target)};
  return f.function;
}

DWORD SimPorts::Open(const std::string& name, DWORD, std::unique_ptr<winplat::DeviceFile>* file) {
  StiAttach attach = StiAttach::kNone;
  int number = 0, pipe = kNoPipe;
  if (!ParsePortName(name, &attach, &number, &pipe)) return ERROR_FILE_NOT_FOUND;
  for (const kmvsim::StiDevice& d : kmvsim::StiDevices()) {
    if (d.attach != attach || d.port != number) continue;
    if (d.camera->Unplugged()) return ERROR_FILE_NOT_FOUND;
    std::shared_ptr<kmvsim::UsbFunction> usb;
    // The key leaves out the pipe, so "UsbScan0", "UsbScan0\0" and "UsbScan0\1" all lead to
    // "usbscan0" and one function.
    if (attach != StiAttach::kScsi)
      usb = FunctionOf(kmv::AsciiLower(PrefixOf(attach)) + std::to_string(number), d.camera->Adapter(),
                       d.camera->Target());
    *file = std::make_unique<PortFile>(attach, pipe, *d.camera, std::move(usb));
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace stisim
