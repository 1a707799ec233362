// libFuzzer target: any bytes as a TIFF file through the stacking tool's reader, the way its users
// read (sequential rows, then chosen rows). Built only with clang: see run.sh beside this file.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  CTiffReader reader;
  if (reader.OpenStream(f) != 0) return 0;
  const TiffImageInfo* info = reader.GetInfo();
  if (reader.RowBytes() > (1u << 20)) return 0;  // rows this wide are legal but slow to fuzz
  std::vector<uint8_t> rows(reader.RowBytes() * 4);
  for (int i = 0; i < 16; ++i) {
    uint32_t n = 4;
    if (reader.ReadRows(rows.data(), &n) != 0 || n == 0) break;
  }
  for (uint32_t row : {0u, info->height / 2, info->height - 1, info->height}) {
    uint32_t n = 4;
    reader.ReadRowsAt(rows.data(), row, &n);
  }
  return 0;
}
