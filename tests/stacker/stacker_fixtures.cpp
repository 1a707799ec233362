/*
 * Makes the tests' images by running outside programs on pixels computed here, and gets a second,
 * independent composite from ImageMagick to compare with. MakeSource writes the bytes of Pattern
 * to a raw file, has convert wrap them as an uncompressed TIFF, and has tiffcp rewrite that in the
 * byte order, strip size and options of the spec. Pattern gives the same bytes for the same
 * arguments, so a test can recompute the pixels it expects. HaveTools is to be asked first, since
 * MakeSource and MagickCombine cannot work without the programs. Both report failure through the
 * returned string, not as a test failure.
 */
#include "stacker_fixtures.h"

#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace stackertest {

using testsupport::RunCommand;

std::string Pattern(uint32_t width, uint32_t height, int samples, int bits, unsigned seed) {
  const size_t count = size_t{width} * height * samples;
  std::string s(count * (bits / 8), '\0');
  for (size_t i = 0; i < count; ++i) {
    const size_t x = i / samples % width, y = i / samples / width, c = i % samples;
    const uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + c * 67 + seed * 13 + (x * y) % 7);
    if (bits == 8) {
      s[i] = static_cast<char>(v & 0xFF);
    } else {
      // Both bytes vary, so swapped or dropped bytes show up: v = 37 gives 37 * 331 + 4 = 12251 =
      // 0x2FDB, stored low byte first as DB 2F, the order that "-endian LSB" announces to convert.
      const uint16_t w = static_cast<uint16_t>(v * 331 + (v >> 3));
      s[2 * i] = static_cast<char>(w & 0xFF);
      s[2 * i + 1] = static_cast<char>(w >> 8);
    }
  }
  return s;
}

bool HaveTools() {
  for (const char* t : {"convert", "tiffcp", "tiffset", "tiffdump"})
    if (!testsupport::HaveTool(t)) return false;
  return true;
}

std::string MakeSource(const std::string& path, const SourceSpec& spec) {
  const std::string raw = path + ".raw", base = path + ".base.tif";
  testsupport::WriteFile(raw, Pattern(spec.width, spec.height, spec.samples, spec.bits, spec.seed));
  const std::string map = spec.samples == 1 ? "gray" : "rgb";
  std::string err;
  if (RunCommand({"convert", "-size", std::to_string(spec.width) + "x" + std::to_string(spec.height), "-depth",
                  std::to_string(spec.bits), "-endian", "LSB", map + ":" + raw, "-type",
                  spec.samples == 1 ? "Grayscale" : "TrueColor", "-compress", "none", base},
                 nullptr, &err) != 0)
    return "convert: " + err;
  std::vector<std::string> cp{"tiffcp", spec.bigEndian ? "-B" : "-L"};
  if (spec.rowsPerStrip) {
    cp.push_back("-r");
    cp.push_back(std::to_string(spec.rowsPerStrip));
  }
  for (size_t at = 0; at < spec.tiffcpOptions.size();) {
    // RunCommand takes a list of arguments, so the options are split at spaces here: "-p separate"
    // becomes two arguments, and a doubled space adds no empty one.
    size_t end = spec.tiffcpOptions.find(' ', at);
    if (end == std::string::npos) end = spec.tiffcpOptions.size();
    if (end > at) cp.push_back(spec.tiffcpOptions.substr(at, end - at));
    at = end + 1;
  }
  cp.push_back(base);
  cp.push_back(path);
  if (RunCommand(cp, nullptr, &err) != 0) return "tiffcp: " + err;
  // Tag 278 is RowsPerStrip. This step comes last because tiffset edits the finished file; the
  // strips keep the layout tiffcp gave them.
  if (spec.noRowsPerStrip && RunCommand({"tiffset", "-u", "278", path}, nullptr, &err) != 0) return "tiffset: " + err;
  unlink(raw.c_str());
  unlink(base.c_str());
  return "";
}

void TruncateCopy(const std::string& from, const std::string& to, size_t bytes) {
  testsupport::WriteFile(to, testsupport::ReadFile(from).substr(0, bytes));
}

std::string MagickCombine(const std::string& red, const std::string& green, const std::string& blue, uint32_t width,
                          uint32_t height, int depth) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> argv{"convert"};
  const std::string sources[3] = {red, green, blue};
  const char* channels[3] = {"R", "G", "B"};
  for (int c = 0; c < 3; ++c) {
    if (sources[c].empty()) {
      // -combine takes the images in the order red, green, blue, so a missing channel needs a
      // black canvas to hold its place.
      argv.insert(argv.end(), {"-size", size, "xc:black"});
      continue;
    }
    std::string dims;
    // An empty result stands for failure, so callers check for it before they compare pixels.
    if (RunCommand({"identify", "-format", "%w %h", sources[c]}, &dims) != 0) return "";
    const std::string w = dims.substr(0, dims.find(' ')), h = dims.substr(dims.find(' ') + 1);
    // The channel's own samples on a canvas of the output size, each output pixel taken from
    // the source pixel at trunc(x * source width / output width).
    argv.insert(
        argv.end(),
        {"(", "-size", size, "xc:black", "(", sources[c], "-channel", channels[c], "-separate", "+channel", ")", "-fx",
         "v.p{int(i*" + w + "/" + std::to_string(width) + "),int(j*" + h + "/" + std::to_string(height) + ")}", ")"});
  }
  argv.insert(argv.end(), {"-combine", "-depth", std::to_string(depth), "-endian", "LSB", "rgb:-"});
  std::string out;
  return RunCommand(argv, &out) == 0 ? out : "";
}

}  // namespace stackertest
