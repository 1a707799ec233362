// Source files of the colour stacking tool's tests, made in the test set-up with ImageMagick and
// libtiff's tools from pixel patterns the tests know.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stackertest {

// Pixels of a test image in host order, rows top to bottom: samples 1 or 3, bits 8 or 16. Every
// sample differs from its neighbours; seed makes images differ.
std::string Pattern(uint32_t width, uint32_t height, int samples, int bits, unsigned seed);

struct SourceSpec {
  SourceSpec(uint32_t w, uint32_t h, int s, int b, unsigned sd = 0, bool big = false, uint32_t rps = 0,
             bool noRps = false, std::string options = "")
      : width(w),
        height(h),
        samples(s),
        bits(b),
        seed(sd),
        bigEndian(big),
        rowsPerStrip(rps),
        noRowsPerStrip(noRps),
        tiffcpOptions(std::move(options)) {}
  uint32_t width, height;
  int samples;  // 1 grey, 3 RGB
  int bits;     // 8 or 16
  unsigned seed;
  bool bigEndian;
  uint32_t rowsPerStrip;      // 0: as ImageMagick writes it
  bool noRowsPerStrip;        // the tag removed
  std::string tiffcpOptions;  // further options of the final tiffcp, e.g. "-c lzw"
};

// Writes the pattern of spec as a TIFF file at path. Returns "" on success, else what failed.
std::string MakeSource(const std::string& path, const SourceSpec& spec);

// True when ImageMagick and libtiff's tools are there.
bool HaveTools();

// Reads whole file / writes a truncated copy.
void TruncateCopy(const std::string& from, const std::string& to, size_t bytes);

// The composite of the same sources by ImageMagick ("-combine"), as raw R, G, B samples of the given
// depth (16-bit little-endian). Missing channels are given as "" and become black.
std::string MagickCombine(const std::string& red, const std::string& green, const std::string& blue, uint32_t width,
                          uint32_t height, int depth);

}  // namespace stackertest
