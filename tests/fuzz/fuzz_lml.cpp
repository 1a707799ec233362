// The colour-processing file (.lml) of the camera library: any text is read or refused; what is
// read builds the library's tables.
#include <cmath>
#include <cstdint>
#include <string>

#include "camera/color_processing.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string path = fuzzsupport::WriteScratch("fuzz.lml", data, size);
  static int16_t input[3 * RXT_INPUT_LEVELS];
  static float matrix[9];
  static uint8_t output[3 * RXT_OUTPUT_LEVELS];
  if (RXT_ReadColorFile(path.c_str(), input, matrix, output) != 0) return 0;
  FUZZ_CHECK(RXT_BuildColorTables(input, matrix, output) == 0, "the tables of a file read are not built");
  RXT_FreeColorProcessing();
  return 0;
}
