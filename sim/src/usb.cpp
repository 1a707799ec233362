/*
 * Turns USB transfers into SCSI commands on the simulated bus. A command arrives through BulkOut,
 * a read-chunk control request runs it and returns a status byte, and BulkIn then hands out the
 * bytes it left. The command is kept after a chunk, so one command can serve several read-chunk
 * requests. The mutex guards the command, the held bytes and the offset into them; an inquiry
 * request uses none of these and goes straight to the bus.
 */
#include "kmvsim/usb.h"

#include <algorithm>
#include <cstring>

#include "kmvsim/bus.h"
#include "kmvsim/camera.h"

namespace kmvsim {

namespace {
constexpr size_t kMaxCdb = 16;
constexpr size_t kChunkLengthEnd = 9;  // CDB bytes 6-8 carry the chunk length
}  // namespace

bool UsbFunction::Present() const {
  // The camera is looked up at each call, so unplugging it shows at the next transfer.
  SimCamera* cam = Bus::Instance().Camera(adapter_, target_);
  return cam && !cam->Unplugged();
}

UsbResult UsbFunction::Control(const UsbSetup& setup, uint8_t* data, size_t length, size_t* transferred) {
  *transferred = 0;
  if (!Present()) return UsbResult::kGone;
  // Bit 7 of the request type marks a transfer from device to host; requests in the other
  // direction stall.
  const bool in = (setup.requestType & 0x80) != 0;
  if (!in || (length > 0 && !data)) return UsbResult::kStall;
  if (setup.request == kUsbRequestInquiry) {
    // The allocation length in this 6-byte command is a single byte, so a request for 512 bytes
    // asks for 255.
    const size_t n = std::min<size_t>(length, 255);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, static_cast<uint8_t>(n), 0};
    BusRequest req;
    req.adapter = adapter_;
    req.target = target_;
    req.cdb = cdb;
    req.cdbLength = sizeof cdb;
    req.direction = Direction::kIn;
    req.data = data;
    req.dataLength = n;
    const BusResult r = Bus::Instance().Execute(req);
    if (r.outcome == BusOutcome::kNoTarget) return UsbResult::kGone;
    if (r.status != kStatusGood || r.outcome == BusOutcome::kPhaseError || r.outcome == BusOutcome::kBusFailure)
      return UsbResult::kStall;
    *transferred = r.transferred;
    return UsbResult::kOk;
  }
  if (setup.request == kUsbRequestReadChunk && length >= 1) {
    // The length has 24 bits, the top 8 from the low byte of value: value 0x0001 with index 0x8000
    // gives 0x18000, or 98304 bytes.
    const uint32_t chunk = (static_cast<uint32_t>(setup.value & 0xFF) << 16) | setup.index;
    // Only the first byte carries the status; the rest of the reply stays zero.
    std::memset(data, 0, length);
    const UsbResult r = ReadChunk(chunk, &data[0]);
    if (r == UsbResult::kOk) *transferred = length;
    return r;
  }
  return UsbResult::kStall;
}

UsbResult UsbFunction::ReadChunk(uint32_t length, uint8_t* status) {
  std::lock_guard lock(mutex_);
  // The old chunk goes before anything can fail, so BulkIn cannot return bytes of an earlier
  // command after an error.
  held_.clear();
  heldOffset_ = 0;
  // A shorter command has no room for the length bytes and is answered with a check condition
  // without reaching the bus.
  if (command_.size() < kChunkLengthEnd) {
    *status = kUsbChunkCheckCondition;
    return UsbResult::kOk;
  }
  uint8_t cdb[kMaxCdb] = {};
  // The copy fits because BulkOut refuses more than kMaxCdb bytes. The length is patched into this
  // copy, high byte first, and the stored command stays as sent.
  std::copy(command_.begin(), command_.end(), cdb);
  cdb[6] = static_cast<uint8_t>(length >> 16);
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length);
  std::vector<uint8_t> data(length);
  BusRequest req;
  req.adapter = adapter_;
  req.target = target_;
  req.cdb = cdb;
  req.cdbLength = command_.size();
  req.direction = Direction::kIn;
  req.data = data.data();
  req.dataLength = data.size();
  const BusResult r = Bus::Instance().Execute(req);
  if (r.outcome == BusOutcome::kNoTarget) return UsbResult::kGone;
  // A SCSI failure travels in the status byte while the USB transfer itself succeeds; only a
  // missing target ends as kGone.
  if (r.status == kStatusBusy) {
    *status = kUsbChunkBusy;
  } else if (r.status != kStatusGood || r.outcome == BusOutcome::kPhaseError || r.outcome == BusOutcome::kBusFailure) {
    *status = kUsbChunkCheckCondition;
  } else {
    // A shorter data phase leaves a shorter chunk waiting.
    data.resize(r.transferred);
    held_ = std::move(data);
    *status = kUsbChunkReady;
  }
  return UsbResult::kOk;
}

UsbResult UsbFunction::BulkOut(const uint8_t* data, size_t length, size_t* taken) {
  *taken = 0;
  if (!Present()) return UsbResult::kGone;
  if (!data || length == 0 || length > kMaxCdb) return UsbResult::kStall;
  std::lock_guard lock(mutex_);
  // A new command replaces the last one and drops any bytes not yet collected.
  command_.assign(data, data + length);
  held_.clear();
  heldOffset_ = 0;
  *taken = length;
  return UsbResult::kOk;
}

UsbResult UsbFunction::BulkIn(uint8_t* data, size_t length, size_t* given) {
  *given = 0;
  if (!Present()) return UsbResult::kGone;
  std::lock_guard lock(mutex_);
  // With nothing held, or everything handed out, the read times out. From 100 held bytes, reads of
  // 64 give 64, then 36, then a timeout.
  if (heldOffset_ >= held_.size()) return UsbResult::kTimeout;
  const size_t n = std::min(length, held_.size() - heldOffset_);
  if (n > 0) std::memcpy(data, held_.data() + heldOffset_, n);
  heldOffset_ += n;
  *given = n;
  return UsbResult::kOk;
}

}  // namespace kmvsim
