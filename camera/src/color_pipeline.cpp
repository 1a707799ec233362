// The transport's colour pipeline: tone curve, processing tables, matrix choice and the two
// demosaic paths.
#include "camera/color_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/demosaic.h"
#include "camera/flat_field.h"
#include "camera/protocol.h"
#include "camera/raw_image.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/transport.h"
#include "client_sense.h"

namespace {

// Indices into the 256-entry tables are kept inside them; the computations reach one past either
// end for the last levels.
int Clamp255(int i) {
  return std::clamp(i, 0, 255);
}

// NaN is caught first because std::clamp would pass it through, and converting it to a byte
// afterwards is undefined.
float ClampLevel(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f);
}

}  // namespace

// Spreads the 65 tone points over 1024 positions with values four times as fine, then derives two
// tables from that: the inverse, which tells for each 8-bit level where the curve reaches it, and
// the curve rounded back to bytes.
void ExpandToneCurve(const uint8_t t[65], uint16_t a[1024], uint16_t inverse[256], uint8_t expanded[1024]) {
  // Point k lands on position 16k, and 255 becomes 1020. The 65th point goes to 1023, since 1024
  // would lie outside the table.
  for (int k = 0; k < 64; ++k) a[16 * k] = static_cast<uint16_t>(4 * t[k]);
  a[1023] = static_cast<uint16_t>(4 * t[64]);
  // Steps between two points are cut toward zero: from 40 to 44, step 3 adds 0.75 and stays at 40,
  // step 4 gives 41.
  for (int k = 0; k < 63; ++k)
    for (int e = 1; e < 16; ++e)
      a[16 * k + e] = static_cast<uint16_t>(a[16 * k] + std::trunc((a[16 * k + 16] - a[16 * k]) * e / 16.0));
  // The last stretch runs from 1008 to 1023, so it has 15 steps instead of 16.
  for (int e = 1; e < 15; ++e)
    a[1008 + e] = static_cast<uint16_t>(a[1008] + std::trunc((a[1023] - a[1008]) * e / 15.0));
  // Takes the first position whose value is at least 4k, so a curve that dips later still gives
  // its first crossing. A curve that never gets there yields 1024, one past the table, which is
  // why users of the inverse clamp their indices.
  for (int k = 0; k < 256; ++k) {
    const unsigned target = 4u * static_cast<unsigned>(k);
    int i = 0;
    if (a[0] < target) {
      i = 1;
      while (i < 1024 && a[i] < target) ++i;
    }
    inverse[k] = static_cast<uint16_t>(i);
  }
  // Adding 2 rounds to the nearest level; the largest value, 1020, becomes 1022 >> 2 = 255 and
  // still fits a byte.
  for (int i = 0; i < 1024; ++i) expanded[i] = static_cast<uint8_t>((a[i] + 2) >> 2);
}

// Passing the raw block a second time makes the flat-field correction overwrite the caller's
// samples.
HRESULT CCameraTransport::DemosaicDib(uint8_t* raw, CameraImage* image, int flag) {
  return Demosaic(raw, image, flag, raw);
}

HRESULT CCameraTransport::DemosaicDibLeavingRaw(const uint8_t* raw, CameraImage* image, int flag) {
  return Demosaic(raw, image, flag, nullptr);
}

// Shared body of both full demosaic calls. A non-null correctInPlace must point to the same block
// as raw, because the demosaic reads raw after the correction was written there.
HRESULT CCameraTransport::Demosaic(const uint8_t* raw, CameraImage* image, int flag, uint8_t* correctInPlace) {
  const bool callback = reportProgress_ && progressCallback_;
  if (callback) {
    progressCallback_(0);
    cancelRequest_ = 0;
  }
  // Every exit goes through here, so a progress display that was set to 0 also gets its 100 after
  // an error or a cancel.
  auto finish = [&](HRESULT result) {
    if (callback) progressCallback_(100);
    return result;
  };
  if (!raw || !image) return finish(E_HANDLE);
  if (reinterpret_cast<const RawImageHeader*>(raw)->bytesPerSample != 2) return finish(E_INVALIDARG);
  rxt::FlatFieldRows flat;
  // Either the samples are corrected now and `flat` stays as constructed, or the samples stay
  // untouched and `flat` carries the correction into DemosaicFull.
  if (const HRESULT st = correctInPlace ? ApplyFlatField(correctInPlace) : FlatFieldRowsOf(raw, &flat))
    return finish(st);
  const rxt::DemosaicProgress progress{progressCallback_, &cancelRequest_, reportProgress_ != 0};
  const HRESULT st = rxt::DemosaicFull(raw, image, bayerMatrix_, LargestSample(), flag == 1, progress, &flat);
  // The cancel is used up here; the reset at the start happens only with an active callback, so a
  // later run could otherwise meet the old request.
  if (st == HRESULT(ERROR_CANCELLED)) cancelRequest_ = 0;
  return finish(st);
}

HRESULT CCameraTransport::FastDemosaicDib(const uint8_t* raw, CameraImage* image, int flag) {
  return rxt::DemosaicFast(raw, image, inputCurve_, combined_, outputCurve_, flag == 1);
}

// Prepares the tables FastDemosaicDib works with: an input curve, a combined 3x4 matrix and an
// output curve. The matrix is built from bayerMatrix_ as it stands at this moment, and a later
// SetColorMatrixMode overwrites combined_.
void CCameraTransport::SetProcessingTables(const uint8_t* tone, const float* p, const float* q, const float* o) {
  uint16_t working[1024], inverse[256];
  uint8_t expanded[1024];
  ExpandToneCurve(tone, working, inverse, expanded);
  // The caller's input curve after the camera's tone curve is undone.
  for (int i = 0; i < 256; ++i) {
    // The inverse position counts quarter levels: 41 means entry 10 plus a quarter of the way to
    // entry 11. Level 255 continues the slope of the preceding entry instead.
    const int a = inverse[i];
    const float base = p[Clamp255(a / 4)], f = static_cast<float>(a % 4) * 0.25f;
    const float v = i < 255 ? base + (p[Clamp255(a / 4 + 1)] - base) * f : base + (base - p[Clamp255(a / 4 - 1)]) * f;
    inputCurve_[i] = ClampLevel(v);
  }
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k) {
      double sum = 0;
      for (int m = 0; m < 3; ++m) sum += static_cast<double>(q[3 * j + m]) * bayerMatrix_[m][k];
      // The factor 4 matches the output curve below, which has four entries per level.
      combined_[j][k] = static_cast<float>(4 * sum);
    }
  // Entry 41 lies a quarter of the way from o[10] to o[11]. The last four entries, 1020 to 1023,
  // repeat o[255] because there is no next point to aim at.
  for (int i = 0; i < 1024; ++i) {
    const int k = i / 4;
    const float v = k < 255 ? o[k] + (o[k + 1] - o[k]) * static_cast<float>(i % 4) * 0.25f : o[255];
    outputCurve_[i] = static_cast<uint8_t>(ClampLevel(std::trunc(v)));
  }
}

HRESULT CCameraTransport::SetColorMatrixMode(int mode) {
  static constexpr double kDefault[3][4] = {{1, 0, 0, 0}, {0, 0.5, 0.5, 0}, {0, 0, 0, 1}};
  // Matrix and black level are gathered in locals, so a failed read or a rejected matrix leaves
  // the members as they were.
  double m[3][4];
  // Kept unchanged for a nonzero mode, which replaces only the matrix.
  uint16_t black = blackLevel_;
  if (mode != 0) {
    std::memcpy(m, kDefault, sizeof m);
  } else {
    uint8_t block[RXT_CALIBRATION_TRANSPORT_SIZE] = {};
    if (const RodEzStatus st = client_.ReadCalibrationBlock(block)) return st;
    float camera[12];
    std::memcpy(camera, block + 88, sizeof camera);
    // A matrix that is not all numbers would turn every picture into garbage.
    if (!std::all_of(camera, camera + 12, [](float v) { return std::isfinite(v); })) return E_INVALIDARG;
    for (int i = 0; i < 12; ++i) m[i / 4][i % 4] = camera[i];
    uint16_t field;
    std::memcpy(&field, block + 74, sizeof field);
    // The field is scaled by 4, so 16 in the block becomes a black level of 64.
    black = static_cast<uint16_t>(field << 2);
  }
  std::memcpy(bayerMatrix_, m, sizeof m);
  blackLevel_ = black;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k) {
      double sum = 0;
      for (int i = 0; i < 3; ++i) sum += static_cast<double>(userMatrix_[j][i]) * bayerMatrix_[i][k];
      combined_[j][k] = static_cast<float>(sum);
    }
  return S_OK;
}

// A flag other than 1 counts as 0, and without a transport object the call ends with
// scERR_STI_INIT.
int RXTIO_DemosaicDib(uint8_t* raw, CameraImage* image, int flag) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->DemosaicDib(raw, image, flag == 1 ? 1 : 0)) : scERR_STI_INIT;
}

int RXTIO_DemosaicDibLeavingRaw(const uint8_t* raw, CameraImage* image, int flag) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->DemosaicDibLeavingRaw(raw, image, flag == 1 ? 1 : 0)) : scERR_STI_INIT;
}

int RXTIO_FastDemosaicDib(const uint8_t* raw, CameraImage* image, int flag) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->FastDemosaicDib(raw, image, flag == 1 ? 1 : 0)) : scERR_STI_INIT;
}

void RXTIO_SetProcessingTables(const uint8_t tone[65], const float input[256], const float matrix[9],
                               const float output[256]) {
  if (CCameraTransport* t = RXTIO_Transport()) t->SetProcessingTables(tone, input, matrix, output);
}

int RXTIO_SetColorMatrixMode(int mode) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->SetColorMatrixMode(mode)) : scERR_STI_INIT;
}

int RXT_SetColorMatrixMode(int mode) {
  const int result = RXTIO_SetColorMatrixMode(mode);
  if (result != 0) rxt::TakeClientSense();
  return result;
}

// Sends each byte back through the inverse tone curve and lowers it by 8, limited to 0..255. With
// a curve where a level v sits at position 4v, 100 has position 400 and becomes 100 - 8 = 92,
// while 5 ends at 0.
int RXTIO_ApplyToneCurve(const uint8_t tone[65], uint8_t* buffer, size_t length) {
  if (!RXTIO_Transport()) return scERR_STI_INIT;
  if (!buffer) return RXTIO_MapResult(E_INVALIDARG);
  uint16_t working[1024], n[256];
  uint8_t expanded[1024];
  ExpandToneCurve(tone, working, n, expanded);
  // The 256 results are worked out once, so the buffer needs just one lookup per byte.
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) {
    const int b = n[v];
    const int slope = b < 1020 ? n[Clamp255(v + 1)] - b : b - n[Clamp255(v - 1)];
    const int level = static_cast<int>(std::trunc((b >> 2) + slope * (b % 4) * 0.25f)) - 8;
    map[v] = static_cast<uint8_t>(std::clamp(level, 0, 255));
  }
  for (size_t i = 0; i < length; ++i) buffer[i] = map[buffer[i]];
  return 0;
}

int RXT_SetProcessingTables(const float* inputCurve, const float* matrix3x3, const float* outputCurve) {
  // Checked here because RXTIO_SetProcessingTables returns nothing and silently skips the work
  // without a transport.
  if (!RXTIO_Transport()) return scERR_STI_INIT;
  float matrix[9];
  std::memcpy(matrix, matrix3x3, sizeof matrix);
  RXTIO_SetProcessingTables(RXT_UserToneTable(), inputCurve, matrix, outputCurve);
  return 0;
}

int RXT_ApplyToneCurve(uint8_t* buffer, size_t length) {
  return RXTIO_ApplyToneCurve(RXT_UserToneTable(), buffer, length);
}
