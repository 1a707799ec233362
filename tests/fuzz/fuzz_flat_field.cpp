// The flat-field file's text: any text is read or refused; a table read from a file survives the
// writer (written and read again, it is the same grid and the same values, bit for bit).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kmv2/flat_field_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int rows = -1, cols = -1;
  std::vector<float> table;
  if (!kmvflatfield::ParseFlatFieldText(text, &rows, &cols, &table)) {
    FUZZ_CHECK(rows == -1 && cols == -1 && table.empty(), "a refused text left values behind");
    return 0;
  }
  FUZZ_CHECK(table.size() == static_cast<size_t>(rows) * cols * 4, "the table does not fill the grid");
  const std::string written = kmvflatfield::FormatFlatFieldText(rows, cols, table);
  int rows2 = 0, cols2 = 0;
  std::vector<float> again;
  FUZZ_CHECK(kmvflatfield::ParseFlatFieldText(written, &rows2, &cols2, &again), "a written table is refused");
  FUZZ_CHECK(rows2 == rows && cols2 == cols, "the grid changed through the writer");
  FUZZ_CHECK(again.size() == table.size() && std::memcmp(again.data(), table.data(), table.size() * sizeof(float)) == 0,
             "a value changed through the writer");
  return 0;
}
