// What the image tests of the camera library share: raw blocks made by hand, images owned by the
// test, and pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/rxt.h"

namespace camtest {

struct ImageDeleter {
  void operator()(CameraImage* image) const { RXT_FreeBuffer(image); }
};
using Image = std::unique_ptr<CameraImage, ImageDeleter>;

// A 16-bit (or 8-bit) RawImageBlock in test memory; sample(row, column) gives each sample.
inline std::vector<uint8_t> MakeRaw(size_t lines, size_t pixels, int phase,
                                    const std::function<unsigned(size_t, size_t)>& sample, int bytes = 2) {
  std::vector<uint8_t> block(RXT_RAW_HEADER_SIZE + lines * pixels * bytes + 64);
  auto* h = reinterpret_cast<RawImageHeader*>(block.data());
  h->lines = static_cast<uint16_t>(lines);
  h->pixels = static_cast<uint16_t>(pixels);
  h->bytesPerSample = static_cast<uint16_t>(bytes);
  h->one = 1;
  h->phase = phase;
  h->sampleOffset = RXT_RAW_SAMPLE_OFFSET;
  for (size_t r = 0; r < lines; ++r)
    for (size_t c = 0; c < pixels; ++c) {
      const unsigned v = sample(r, c);
      if (bytes == 2) {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(&block[RXT_RAW_HEADER_SIZE + 2 * (r * pixels + c)], &s, 2);
      } else {
        block[RXT_RAW_HEADER_SIZE + r * pixels + c] = static_cast<uint8_t>(v);
      }
    }
  return block;
}

// A 24-bit bottom-up DIB as a BMP file.
inline void WriteBmp(const std::string& path, const CameraImage* image) {
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + image->biSizeImage;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(&file, sizeof file, 1, f);
  std::fwrite(image, sizeof(BITMAPINFOHEADER), 1, f);
  std::fwrite(RXT_GetDibBits(image), 1, image->biSizeImage, f);
  std::fclose(f);
}

inline uint16_t Word(const CameraImage* image, size_t row, size_t column, int channel) {
  uint16_t v;
  std::memcpy(&v, RXT_GetDibBits(image) + row * RXT_DibStride(image) + 6 * column + 2 * channel, 2);
  return v;
}

inline uint8_t Byte(const CameraImage* image, size_t row, size_t column, int index) {
  const size_t bytes = image->biBitCount / 8;
  return RXT_GetDibBits(image)[row * RXT_DibStride(image) + bytes * column + index];
}

}  // namespace camtest
