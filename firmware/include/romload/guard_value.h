// The 4-byte value the cameras' firmware wants before it takes an identity rewrite (SEND 97h/03)
// and with the reboot command (SEND 9Ah/00). Fixed by the camera firmware; the downloaders and
// the simulated cameras take it from here. Big-endian on the wire.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRomloadGuardValue = 0x5AA5C33Cu;
