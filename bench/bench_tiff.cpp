// The TIFF writer on a 48-bit 2000 x 1600 image (the camera's full picture, 19 MB) beside libtiff
// writing the same pixels with TIFFWriteScanline in the same layout (uncompressed, chunky RGB of
// 16-bit samples, one row per strip). Each iteration writes the whole file into a temporary folder
// and closes it. Argument writer: 0 ours (WriteTiff16), 1 libtiff. Both save the same way: ours
// writes beside the target, syncs the file, renames it over the target and syncs the folder (a
// failed save never leaves a half-written image), so libtiff's file takes the same steps; on a
// disk, the sync is most of either side's wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tiff/tiff_save.h"
#include "winplat/types.h"

namespace {

constexpr uint32_t kWidth = 2000, kHeight = 1600;

// The image as a 48-bit DIB (header, then rows of R, G, B words, top row first) and a folder.
struct Picture {
  std::vector<uint8_t> dib;
  std::string dir;
  Picture() : dib(sizeof(BITMAPINFOHEADER) + size_t{kWidth} * kHeight * 6) {
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = kWidth;
    h->biHeight = kHeight;
    h->biPlanes = 1;
    h->biBitCount = 48;
    h->biSizeImage = kWidth * kHeight * 6;
    auto* words = reinterpret_cast<uint16_t*>(dib.data() + sizeof(BITMAPINFOHEADER));
    for (size_t i = 0; i < size_t{kWidth} * kHeight * 3; ++i) words[i] = static_cast<uint16_t>((i * 2654435761u) >> 18);
    char templ[] = "/tmp/kmv-bench-tiff-XXXXXX";
    if (mkdtemp(templ)) dir = templ;
  }
  ~Picture() {
    for (const char* name : {"/ours.tif", "/libtiff.tif", "/libtiff.tif.part"}) unlink((dir + name).c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()); }
  const uint8_t* Row(uint32_t y) const { return dib.data() + sizeof(BITMAPINFOHEADER) + size_t{y} * kWidth * 6; }
};

Picture& ThePicture() {
  static Picture p;
  return p;
}

// Syncs a file or folder to the disk.
bool Sync(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool WriteScanlines(const char* path, const Picture& p) {
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 75.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 75.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  bool ok = true;
  for (uint32_t y = 0; ok && y < kHeight; ++y) ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(p.Row(y)), y, 0) == 1;
  TIFFClose(tif);
  return ok;
}

// libtiff's file saved as ours is: beside the target, synced, renamed over it, the folder synced.
bool WriteWithLibtiff(const std::string& path, const Picture& p) {
  const std::string temp = path + ".part";
  if (!WriteScanlines(temp.c_str(), p) || !Sync(temp, O_RDONLY) || rename(temp.c_str(), path.c_str()) != 0) return false;
  return Sync(p.dir, O_RDONLY | O_DIRECTORY);
}

void BM_Tiff_Write48(benchmark::State& state) {
  const Picture& p = ThePicture();
  if (p.dir.empty()) return state.SkipWithError("no temporary folder");
  const bool ours = state.range(0) == 0;
  const std::string path = p.dir + (ours ? "/ours.tif" : "/libtiff.tif");
  for (auto _ : state) {
    const bool ok = ours ? WriteTiff16(path.c_str(), p.Header()) == 1 : WriteWithLibtiff(path, p);
    if (!ok) return state.SkipWithError("writing failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 6);
}

}  // namespace

BENCHMARK(BM_Tiff_Write48)->Arg(0)->Arg(1)->ArgName("writer")->UseRealTime()->Unit(benchmark::kMillisecond);
