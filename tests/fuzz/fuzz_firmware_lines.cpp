// Firmware image lines, as the downloaders cut an image into lines and as the simulated camera
// takes them. The first byte chooses: an image walked line by line (each line inside the image,
// every step forward), the camera list searched, or one line of Motorola S-records or Intel HEX
// that the camera takes only when it is exactly the record of its values and checksum.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "commands/firmware_work.h"
#include "fuzz_support.h"
#include "kmv/ascii_case.h"
#include "romload_protocol.h"

namespace {

std::string Hex(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

int SRecordAddressDigits(int type) {
  switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
      return 4;
    case 2:
    case 6:
    case 8:
      return 6;
    case 3:
    case 7:
      return 8;
    default:
      return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t choice = data[0] % 4;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  if (choice == 0) {  // an image, line by line, as the downloaders send it
    for (char first : {'S', ':'}) {
      size_t pos = 0;
      for (int lines = 0; lines < 4096; ++lines) {
        std::string_view line;
        const size_t before = pos;
        const ImageLine r = NextImageLine(text, length, &pos, first, &line);
        if (r != ImageLine::kLine) break;
        FUZZ_CHECK(pos > before && pos <= length, "a line that does not move forward inside the image");
        FUZZ_CHECK(line.data() >= text && line.data() + line.size() <= text + length, "a line outside the image");
        FUZZ_CHECK(line.size() <= kMaxImageLine, "a line longer than the camera's buffer");
      }
    }
  } else if (choice == 1) {  // the camera list
    int16_t a = 0, b = 0;
    FindCameraValues(text, length, std::string_view(text, length < 8 ? length : 8), &a, &b);
    ParseVersion(std::string(text, length).c_str());
  } else if (choice == 2) {  // one S-record line at the camera
    kmvsim::SRecordLine line;
    if (kmvsim::ParseSRecordLine(std::span<const uint8_t>(data + 1, length), &line)) {
      const int digits = SRecordAddressDigits(line.type);
      FUZZ_CHECK(digits > 0, "a record type without an address width");
      const size_t count = digits / 2 + line.data.size() + 1;
      unsigned sum = static_cast<unsigned>(count);
      for (int i = 0; i < digits / 2; ++i) sum += (line.address >> (8 * i)) & 0xFF;
      std::string record = "S" + std::to_string(line.type) + Hex(count, 2) + Hex(line.address, digits);
      for (uint8_t d : line.data) {
        record += Hex(d, 2);
        sum += d;
      }
      record += Hex(~sum & 0xFF, 2);
      FUZZ_CHECK(kmv::AsciiUpper(std::string_view(text, length)) == record, "a line taken that is not its record");
    }
  } else {  // one Intel HEX line at the camera
    kmvsim::HexRecordLine line;
    if (kmvsim::ParseHexRecordLine(std::span<const uint8_t>(data + 1, length), &line)) {
      unsigned sum = static_cast<unsigned>(line.data.size()) + (line.offset >> 8) + (line.offset & 0xFF) +
                     static_cast<unsigned>(line.type);
      std::string record = ":" + Hex(line.data.size(), 2) + Hex(line.offset, 4) + Hex(line.type, 2);
      for (uint8_t d : line.data) {
        record += Hex(d, 2);
        sum += d;
      }
      record += Hex((0x100 - (sum & 0xFF)) & 0xFF, 2);
      FUZZ_CHECK(kmv::AsciiUpper(std::string_view(text, length)) == record, "a line taken that is not its record");
    }
  }
  return 0;
}
