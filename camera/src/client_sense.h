// The device client's sense after a failed transport call, taken over as the library's current
// sense data.
#pragma once

#include <cstdint>

#include "camera/result.h"
#include "camera/transport.h"

namespace rxt {

// The client's last sense bytes become the current sense data.
inline void TakeClientSense() {
  uint8_t sense[20] = {};
  (void)RXTIO_GetSenseData(sense);  // dropped: without a transport object the sense stays zero
  RXTS_SetSenseData(sense);
}

// Takes the client's sense; true when the camera reports its power-on reset (a camera just
// switched on answers its first command so).
inline bool ClientReportsPowerOn() {
  TakeClientSense();
  return RXTS_GetCurrentSenseError(nullptr) == RXTSENSEERR_POWERON_OR_BUSDEVICERESET;
}

}  // namespace rxt
