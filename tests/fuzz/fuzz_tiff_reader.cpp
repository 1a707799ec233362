// The stacking tool's TIFF reader: any bytes as a TIFF file, read the way its users read
// (sequential rows, then chosen rows). A file opened describes rows the reader can hold.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  CTiffReader reader;
  if (reader.OpenStream(f) != 0) return 0;
  const TiffImageInfo* info = reader.GetInfo();
  FUZZ_CHECK(info && info->width > 0 && info->height > 0 && reader.RowBytes() > 0, "an open file without rows");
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
