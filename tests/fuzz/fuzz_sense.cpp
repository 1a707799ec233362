// Sense decoding: any 18 bytes of sense data decode to a code of the library's families: 0, a
// sense key the table does not name (1-15), or an RXTSENSEERR_ code (10100-10134); the qualifier
// is 0 or the ASCQ.
#include <cstdint>
#include <cstring>

#include "camera/result.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t sense[RXT_SENSE_LENGTH] = {};
  std::memcpy(sense, data, size < sizeof sense ? size : sizeof sense);
  int qualifier = -1;
  const int code = RXTS_DecodeSense(sense, &qualifier);
  FUZZ_CHECK(code >= 0 && (code <= 15 || (code >= 10100 && code <= 10134)), "a code outside the library's families");
  FUZZ_CHECK(qualifier == 0 || qualifier == sense[13], "a qualifier that is not the ASCQ");
  // The current sense data decode the same way.
  RXTS_SetSenseData(sense);
  int current = -1;
  FUZZ_CHECK(RXTS_GetCurrentSenseError(&current) == code && current == qualifier,
             "the current sense decodes otherwise");
  return 0;
}
