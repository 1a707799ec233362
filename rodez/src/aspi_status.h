// The ASPI layer's status mapping: the three status bytes of a finished request to one RodEzStatus.
#pragma once

#include <cstdint>

#include "rodez/optocamio.h"

namespace rodez {

// One table for ASPI status codes, host adapter status codes and target status codes.
[[nodiscard]] RodEzStatus AspiMapCode(unsigned value);

struct AspiLastStatus {
  uint16_t aspi = 0;
  uint16_t target = 0;
  uint16_t host = 0;
};

// The status of a request with opcode (CDB byte 0); `special` while the rules of the product
// "QT-840" apply. Keeps the three values in *last unless the request plainly succeeded.
[[nodiscard]] RodEzStatus AspiMapStatus(uint8_t opcode, unsigned aspi, unsigned target, unsigned host, bool special,
                                        AspiLastStatus* last);

}  // namespace rodez
