#include "kmvsim/scsi.h"

namespace kmvsim {

SenseBlock MakeFixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  SenseBlock s{};
  s[0] = 0x70;  // current error, fixed format
  s[2] = key & 0x0F;
  s[7] = kSenseLength - 8;  // additional sense length: 10
  s[12] = asc;
  s[13] = ascq;
  return s;
}

}  // namespace kmvsim
