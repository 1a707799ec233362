// White-balance presets, user gains and the measurement.
#include "camera/white_balance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "calibration_access.h"
#include "camera/exposure.h"
#include "camera/protocol.h"
#include "camera/raw_image.h"
#include "camera/raw_readout.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "capture_support.h"
#include "white_balance_lines.h"

namespace {

constexpr uint16_t kPresetsQualifier = 0x0A;
constexpr uint32_t kPresetsSize = 36;
constexpr size_t kActiveRow = 2;

// The raw lines averaged: ten lines after skipping ten.
constexpr size_t kFirstLine = 10;
constexpr size_t kLineCount = 10;

int ReadPresets(CameraHandle* h, uint8_t block[kPresetsSize]) {
  return RXTS_Read(h, RXT_DT_CONSTANTS, kPresetsQualifier, block, kPresetsSize);
}

int WritePresets(CameraHandle* h, const uint8_t block[kPresetsSize]) {
  return RXTS_Send(h, RXT_DT_CONSTANTS, kPresetsQualifier, block, kPresetsSize);
}

// Too bright, too dark (green below its limit, or any channel at or below the black its gain is
// measured from: no infinite or negative gains), or measured.
int StateOf(const double* averages, int count, int green, double darkLimit, double black) {
  if (averages[green] > RXT_WB_TOO_BRIGHT) return 1;
  if (averages[green] < darkLimit) return -1;
  for (int c = 0; c < count; ++c)
    if (averages[c] <= black) return -1;
  return 0;
}

// Lifts the gains so the smallest (the first one counted at most 1) reaches `low` (the gain of
// `reference` takes the factor), then caps the largest at `high` for all but the last channel.
void LimitGains(double* gains, int count, int reference, double low, double high) {
  double t = std::min(gains[0], 1.0);
  for (int c = 1; c < count; ++c)
    if (c != reference) t = std::min(t, gains[c]);
  if (t <= low) {
    gains[reference] = low / t;
    for (int c = 0; c < count; ++c)
      if (c != reference) gains[c] *= gains[reference];
  }
  const double largest = *std::max_element(gains, gains + count);
  if (largest > high)
    for (int c = 0; c < count - 1; ++c) gains[c] = std::max(gains[c] * high / largest, low);
}

// Averages R, G1, G2, B of raw lines 10-19: the even and odd samples of each line, even lines
// giving R and G1, odd lines G2 and B.
bool AverageLines(const uint8_t* raw, double averages[4]) {
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  const size_t width = header->pixels, pairs = width / 2;
  if (header->lines < kFirstLine + kLineCount || pairs == 0) return false;
  const uint16_t* samples = RXT_RawSamples16(raw);
  std::fill(averages, averages + 4, 0.0);
  for (size_t line = kFirstLine; line < kFirstLine + kLineCount; ++line) {
    const uint16_t* row = samples + line * width;
    double even = 0, odd = 0;
    for (size_t i = 0; i < pairs; ++i) {
      even += row[2 * i];
      odd += row[2 * i + 1];
    }
    const int first = line % 2 == 0 ? 0 : 2;
    averages[first] += even / static_cast<double>(pairs);
    averages[first + 1] += odd / static_cast<double>(pairs);
  }
  for (int c = 0; c < 4; ++c) averages[c] /= kLineCount / 2;
  return true;
}

int Measure2K(CameraHandle* h, int* state, int relative, uint32_t* averagesOut) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  const CalibrationRecord kept = *rec;
  if (const int r = EKMV_InitializeUserWhiteBalanceGains(h, relative == 0 ? 1 : 0)) return r;
  if (const int r = rxt::ExposeReference(h, rec)) return r;

  HGLOBAL block = nullptr;
  if (const int r = rxt::ReadCapturedImage(*rec, &block)) return r;
  double averages[4];
  const bool measured = AverageLines(static_cast<const uint8_t*>(GlobalLock(block)), averages);
  GlobalUnlock(block);
  GlobalFree(block);
  if (!measured) return RXTERR_INVALIDPARAMETER;  // a window of fewer than 20 lines

  double gains[4];
  *state = EKMV_WhiteBalanceGains2K(averages, 4.0 * rec->blackLevel, gains);
  if (*state != 0) return 0;
  *rec = kept;
  for (int c = 0; c < 4; ++c) {
    if (averagesOut) averagesOut[c] = static_cast<uint32_t>(averages[c]);
    const double g = relative > 0 ? gains[c] * kept.userGains[c] : gains[c];
    rec->userGains[c] = static_cast<float>(g);
  }
  return 0;
}

}  // namespace

int EKMV_WhiteBalanceGains2K(const double a[4], double black, double gains[4]) {
  const int state = StateOf(a, 4, 1, black + RXT_WB_DARK_MARGIN, black);
  if (state != 0) return state;
  gains[0] = (a[1] - black) / (a[0] - black);
  gains[1] = 1;
  gains[2] = (a[1] - black) / (a[2] - black);
  gains[3] = (a[1] - black) / (a[3] - black);
  LimitGains(gains, 4, 1, 0.3, 5.0);
  return 0;
}

int EKMV_WhiteBalanceGainsEKMV(const double a[3], double black, double gains[3]) {
  // The 16-bit samples carry 14 bits: the black level block's 12-bit value is four times larger
  // in them, for the signal above black as for the darkness test.
  const double b = 4 * black;
  const int state = StateOf(a, 3, 1, b + RXT_WB_DARK_MARGIN, b);
  if (state != 0) return state;
  gains[0] = (a[1] - b) / (a[0] - b);
  gains[1] = 1;
  gains[2] = (a[1] - b) / (a[2] - b);
  LimitGains(gains, 3, 1, 0.5, 2.2);
  return 0;
}

float RXT_WhiteBalanceStep(float gain, int channel, int green) {
  const int difference = std::abs(channel - green);
  const double f = std::pow(10.0, difference * 0.027027028 * 0.30103);
  return static_cast<float>(channel > green ? gain / f : gain * f);
}

int EKMV_InitializeUserWhiteBalanceGains(CameraHandle* h, int reset) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  if (reset)
    for (float& g : rec->userGains) g = 1.0f;
  if (!RXT_IsKMV2KFamily(h->modelType))
    return RXTS_Send(h, RXT_DT_CONSTANTS, 2, rec->ekmvGainCodes, sizeof rec->ekmvGainCodes);
  uint8_t wire[16];
  for (int c = 0; c < 4; ++c) RXT_PutFloatBE(wire + 4 * c, rec->userGains[c] * rec->factors[0][c]);
  return RXTS_Send(h, RXT_DT_CONSTANTS, 2, wire, sizeof wire);
}

int RXT_SetWhiteBalancePreset(CameraHandle* h, int preset) {
  if (RXT_IsEKMVFamily(h->modelType)) return EKMV_InitializeUserWhiteBalanceGains(h, 1);
  if (preset != 0 && preset != 1) return RXTERR_INVALIDPARAMETER;
  uint8_t block[kPresetsSize];
  if (const int r = ReadPresets(h, block)) return r;
  std::memcpy(block + 12 * kActiveRow, block + 12 * preset, 12);
  return WritePresets(h, block);
}

int RXT_GetWhiteBalanceGains(CameraHandle* h, float gains[4]) {
  if (RXT_IsEKMVFamily(h->modelType)) {
    CalibrationRecord* rec;
    if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
    std::copy(rec->userGains, rec->userGains + 4, gains);
    return 0;
  }
  uint8_t block[kPresetsSize];
  if (const int r = ReadPresets(h, block)) return r;
  for (int c = 0; c < 3; ++c) gains[c] = RXT_GetFloatBE(block + 12 * kActiveRow + 4 * c);
  return 0;
}

int RXT_SetWhiteBalanceGains(CameraHandle* h, const float gains[4]) {
  if (RXT_IsEKMVFamily(h->modelType)) {
    CalibrationRecord* rec;
    if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
    std::copy(gains, gains + 4, rec->userGains);
    return 0;
  }
  uint8_t block[kPresetsSize];
  if (const int r = ReadPresets(h, block)) return r;
  for (int c = 0; c < 3; ++c) RXT_PutFloatBE(block + 12 * kActiveRow + 4 * c, gains[c]);
  return WritePresets(h, block);
}

int RXT_MeasureWhiteBalance(CameraHandle* h, int* state, int relative, uint32_t averages[4]) {
  *state = 0;
  if (RXT_IsKMV2KFamily(h->modelType)) return Measure2K(h, state, relative, averages);
  if (h->modelType == RXT_MODEL_EKMV) return relative > 0 ? 0 : rxt::MeasureWhiteBalanceEkmv(h, state);
  if (RXT_IsEarliestModel(h->modelType)) return rxt::MeasureWhiteBalanceEarliest(h, state);
  return RXTERR_NOTSUPPORTED;
}
