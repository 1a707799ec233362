// TIFF files as outside tools see them: libtiff's tiffdump and tiffinfo, ImageMagick's pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tifftest {

// True when tiffdump, tiffinfo and ImageMagick's convert are on PATH.
bool HaveTiffTools();

// One tag of a tiffdump listing: "LONG (4) 1<640>" becomes {type "LONG", count 1, values "640"}.
struct DumpedTag {
  std::string type;
  uint64_t count = 0;
  std::string values;  // as tiffdump prints them between < and >
};

// The tags of every directory of the file, by tag number; empty when tiffdump fails. *raw gets the
// whole listing.
std::vector<std::map<int, DumpedTag>> DumpDirectories(const std::string& path, std::string* raw = nullptr);

// Runs tiffinfo on the file; true when it succeeded. *err gets what it wrote on stderr.
bool TiffInfo(const std::string& path, std::string* out, std::string* err);

// The pixels of one image of the file through ImageMagick: map "rgb" or "gray", 8 or 16 bits
// (16-bit samples little-endian). Empty when convert fails.
std::string MagickPixels(const std::string& path, int page, const std::string& map, int depth);

// Runs ImageMagick's convert with these arguments; true on success. *err gets its stderr.
bool Magick(const std::vector<std::string>& args, std::string* err = nullptr);

// ImageMagick's identify -format of the file's first image ("%x %y %U": resolution and unit).
std::string Identify(const std::string& path, const std::string& format);

// True when Debian's Python has Pillow (python3-pil).
bool HavePil();
// Runs a Python script with Pillow's Image imported and argv[1] = path; its standard output, or
// "error: ..." when it failed.
std::string Pil(const std::string& script, const std::string& path);

}  // namespace tifftest
