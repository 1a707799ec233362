// The colour-matrix (.mtx) and tone-curve (.lut) files of the capture processing: any text is read
// or refused; a curve read makes the camera's 65-point tone table (bytes, whatever the file held).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "kmv2/capture_processing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string path = fuzzsupport::WriteScratch("fuzz.txt", data, size);
  float matrix[9] = {};
  ReadMatrixFile(path.c_str(), matrix);
  static float lut[3][256];
  if (ReadLutFile(path.c_str(), lut) == 0) {
    uint8_t table[65];
    FUZZ_CHECK(BuildToneTable65(lut, table, false, nullptr) == 0, "no tone table of a curve read");
    FUZZ_CHECK(BuildToneTable65(lut, table, true, lut) == 0, "no tone table through a dark-level curve");
  }
  return 0;
}
