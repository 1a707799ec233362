// The colour-matrix (.mtx) and tone-curve (.lut) files, and the camera's 65-point tone tables.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kmv/numbers.h"
#include "kmv2/capture_processing.h"

namespace {

constexpr int kLineBuffer = 100;
constexpr int kSectionSearchLines = 10;

struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

// Reads lines until one starts with the section name, at most ten; when none does, the lines read
// are gone and the values start at the eleventh.
void SkipToSection(std::FILE* f, const char* name) {
  char line[kLineBuffer];
  for (int i = 0; i < kSectionSearchLines && std::fgets(line, sizeof line, f); ++i)
    if (std::strncmp(line, name, std::strlen(name)) == 0) return;
}

// Three numbers of the next line, as "%f %f %f" reads them.
bool ReadThree(std::FILE* f, float out[3]) {
  char line[kLineBuffer];
  if (!std::fgets(line, sizeof line, f)) return false;
  double v[3];
  if (kmv::ScanReals(line, v, 3) != 3) return false;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(v[i]);
  return true;
}

}  // namespace

int ReadMatrixFile(const char* path, float matrix[9]) {
  File file{path ? std::fopen(path, "r") : nullptr};
  if (!file.f) return 1;
  SkipToSection(file.f, "MATRIX");
  for (int row = 0; row < 3; ++row)
    if (!ReadThree(file.f, matrix + 3 * row)) return 1;
  return 0;
}

int ReadLutFile(const char* path, float lut[3][256]) {
  File file{path ? std::fopen(path, "r") : nullptr};
  if (!file.f) return 1;
  SkipToSection(file.f, "LUTS");
  for (int i = 0; i < 256; ++i) {
    float v[3];
    if (!ReadThree(file.f, v)) return 1;
    for (int c = 0; c < 3; ++c) lut[c][i] = v[c];
  }
  return 0;
}

int BuildToneTable65(const float lut[3][256], uint8_t table[65], bool throughDarkLevel, const float dark[3][256]) {
  if (!lut || !table || (throughDarkLevel && !dark)) return -1;
  for (int i = 0; i < 64; ++i) {
    float x = lut[0][4 * i];
    if (throughDarkLevel) x = !(x >= 0) ? dark[0][0] : (x > 255 ? dark[0][255] : dark[0][static_cast<int>(x)]);
    // The table holds bytes: values of a hand-made file beyond 0..255 are limited to it.
    if (!(x >= 0)) x = 0;
    if (x > 255) x = 255;
    table[i] = static_cast<uint8_t>(x);
  }
  table[64] = 255;
  return 0;
}
