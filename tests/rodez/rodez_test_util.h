// Records the component's tests build.
#pragma once

#include "rodez/optocamio.h"

namespace rodeztest {

inline RodEzScsiRequest ScsiRequest(uint8_t* cdb, uint16_t cdbLength, uint8_t* data = nullptr, uint32_t length = 0,
                                    uint16_t dir = RODEZ_DIR_NONE, uint8_t* sense = nullptr, uint16_t senseLength = 0) {
  RodEzScsiRequest r{};
  r.size = RODEZ_SCSI_REQUEST_SIZE;
  r.cdbLength = cdbLength;
  r.cdb = cdb;
  r.data = data;
  r.dataLength = length;
  r.direction = dir;
  r.sense = sense;
  r.senseLength = senseLength;
  return r;
}

// A USB request: flags 2 bulk read, 4 bulk write, else a vendor or control request.
inline RodEzUsbRequest UsbRequest(uint16_t flags, uint8_t bRequest, uint8_t bmRequestType, uint8_t* data = nullptr,
                                  uint32_t length = 0) {
  RodEzUsbRequest r{};
  r.size = RODEZ_USB_REQUEST_SIZE;
  r.flags = flags;
  r.bRequest = bRequest;
  r.bmRequestType = bmRequestType;
  r.data = data;
  r.dataLength = length;
  return r;
}

inline RodEzDeviceRecord Record(int16_t id) {
  RodEzDeviceRecord r{};
  r.id = id;
  return r;
}

}  // namespace rodeztest
