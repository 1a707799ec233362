// The TIFF writer on a 48-bit 2000 x 1600 image (the camera's full picture, 19 MB) beside libtiff
// writing the same pixels with TIFFWriteScanline in the same layout (uncompressed, chunky RGB of
// 16-bit samples, one row per strip). Each iteration writes the whole file into a temporary folder
// and closes it. Argument writer: 0 ours (WriteTiff16), 1 libtiff.
#include <benchmark/benchmark.h>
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
    for (const char* name : {"/ours.tif", "/libtiff.tif"}) unlink((dir + name).c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()); }
  const uint8_t* Row(uint32_t y) const { return dib.data() + sizeof(BITMAPINFOHEADER) + size_t{y} * kWidth * 6; }
};

Picture& ThePicture() {
  static Picture p;
  return p;
}

bool WriteWithLibtiff(const char* path, const Picture& p) {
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

void BM_Tiff_Write48(benchmark::State& state) {
  const Picture& p = ThePicture();
  if (p.dir.empty()) return state.SkipWithError("no temporary folder");
  const bool ours = state.range(0) == 0;
  const std::string path = p.dir + (ours ? "/ours.tif" : "/libtiff.tif");
  for (auto _ : state) {
    const bool ok = ours ? WriteTiff16(path.c_str(), p.Header()) == 1 : WriteWithLibtiff(path.c_str(), p);
    if (!ok) return state.SkipWithError("writing failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 6);
}

}  // namespace

BENCHMARK(BM_Tiff_Write48)->Arg(0)->Arg(1)->ArgName("writer")->UseRealTime()->Unit(benchmark::kMillisecond);
