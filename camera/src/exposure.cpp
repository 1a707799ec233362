// Exposure, channel gains, the multi-frame block and the exposure starts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "calibration_access.h"
#include "camera/exposure.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "capture_support.h"

namespace {

// Library-wide, surviving a close and re-open; stays armed until changed.
RxtMultiFrameBlock g_multiFrame{};
bool g_multiFrameArmed = false;

constexpr float kShortestExposure = 0.01f;
constexpr float kLongestExposure = 60.0f;

// White-balance factors of the type 4 presets (modes 1 and 2), R, G, B.
constexpr double kEkmvPreset1[3] = {0.8, 1.0, 1.67};
constexpr double kEkmvPreset2[3] = {0.9, 1.0, 1.36};

// Mode-byte bits of the exposure start.
constexpr uint8_t kModeOption = 0x08;
constexpr uint8_t kModeBit4 = 0x10;
constexpr uint8_t kModeRemote = 0x40;
constexpr uint8_t kModeMultiFrame = 0x80;

bool Usable(double v) {
  return std::isfinite(v) && v != 0;
}

double GainFactor(int gainMode) {
  return gainMode == 0 ? 0.5 : gainMode == 2 ? 2.0 : 1.0;
}

double EkmvFactor(uint8_t code) {
  return 1.0 + code * 5.0 / 256.0;
}

void StoreExposure(CalibrationRecord* rec, int wbMode, float exposure) {
  for (ScanWindowRecord* w : {&rec->previewWindow, &rec->captureWindow}) {
    w->wbMode = static_cast<uint8_t>(wbMode);
    w->exposure = exposure;
  }
}

// Every v below `floor` raised to it.
void RaiseTo(double* v, int n, double floor) {
  for (int c = 0; c < n; ++c) v[c] = std::max(v[c], floor);
}

void Scale(double* v, int n, double f) {
  for (int c = 0; c < n; ++c) v[c] *= f;
}

void LowHigh(const double* v, int n, double* lo, double* hi) {
  *lo = 1000;
  *hi = 0;
  for (int c = 0; c < n; ++c) {
    *lo = std::min(*lo, v[c]);
    *hi = std::max(*hi, v[c]);
  }
}

struct GainLimits {
  double cap;    // the largest value allowed
  double capAs;  // what a capped largest value counts as afterwards
  double ratio;  // the largest spread of the values
  double floor;  // values below largest x floor are raised to it when the spread is larger
};

// Fits channel values into the camera's range: the smallest raised to the target m (all scaled
// alike), the largest capped (none left below m then), and the spread limited.
void FitGains(double* v, int n, double m, const GainLimits& limits) {
  double lo, hi;
  LowHigh(v, n, &lo, &hi);
  if (lo < m) {
    Scale(v, n, m / lo);
    hi *= m / lo;
    lo = m;
  }
  if (hi > limits.cap) {
    Scale(v, n, limits.cap / hi);
    lo *= limits.cap / hi;
    hi = limits.capAs;
    if (lo < m) RaiseTo(v, n, m);
  }
  if (hi / lo > limits.ratio) RaiseTo(v, n, hi * limits.floor);
}

int SendFloats(CameraHandle* h, uint16_t qualifier, const float* values, int count) {
  uint8_t wire[16];
  for (int c = 0; c < count; ++c) RXT_PutFloatBE(wire + 4 * c, values[c]);
  return RXTS_Send(h, RXT_DT_CONSTANTS, qualifier, wire, static_cast<uint32_t>(4 * count));
}

// Remote capture: the capture window (as it is, or with white-balance mode 3) as the second
// window, and the gains of the second window.
int SendRemoteWindow(CameraHandle* h, CalibrationRecord* rec, bool customWhiteBalance) {
  ScanWindowRecord wire = rec->captureWindow;
  if (customWhiteBalance) wire.wbMode = 3;
  RXT_SwapScanWindow(&wire);
  if (const int r = RXTS_Send(h, RXT_DT_WINDOW, 5, &wire, sizeof wire)) return r;
  return SendFloats(h, 9, rec->channelGains, 3);
}

// C1h with the mode byte; the pending post-command delay is dropped.
int SendExposureStart(CameraHandle* h, uint8_t mode) {
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, RXT_OP_START_EXPOSURE, mode, 0);
  const int result = RXTS_Execute(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
  RXTS_SetPendingDelay(0);
  return result;
}

// The window an exposure start sends: the preview window while live preview runs.
ScanWindowRecord* ExposureWindow(CalibrationRecord* rec) {
  return RXTS_PreviewActive() ? &rec->previewWindow : &rec->captureWindow;
}

}  // namespace

const RxtMultiFrameBlock& RXT_CurrentMultiFrame() {
  return g_multiFrame;
}
bool RXT_MultiFrameArmed() {
  return g_multiFrameArmed;
}

int RXT_SetMultiFrame(int use, uint16_t lightFrames, uint16_t darkFrames, uint8_t defectCorrection,
                      uint16_t threshold) {
  g_multiFrame = RxtMultiFrameBlock{lightFrames, darkFrames, 0, defectCorrection, threshold, {}};
  g_multiFrameArmed = use != 0 && static_cast<uint16_t>(lightFrames + darkFrames) != 0;
  return 0;
}

int EKMV_ComputeChannelGains(CameraHandle* h, int wbMode, int gainMode, float exposure, int optionFlag) {
  if (RXT_IsKMV2KFamily(h->modelType)) return EKMV_ComputeChannelGains2K(h, wbMode, gainMode, exposure, optionFlag);
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  double w[3] = {1, 1, 1};
  if (wbMode == 3)
    for (int c = 0; c < 3; ++c) w[c] = rec->userGains[c];
  else if (wbMode == 1)
    std::copy(kEkmvPreset1, kEkmvPreset1 + 3, w);
  else if (wbMode == 2)
    std::copy(kEkmvPreset2, kEkmvPreset2 + 3, w);
  if (!std::all_of(w, w + 3, Usable)) return RXTERR_INVALIDPARAMETER;
  StoreExposure(rec, wbMode, exposure);
  if (gainMode == 0 || gainMode == 2) Scale(w, 3, GainFactor(gainMode));

  double k[3], v[3];
  for (int c = 0; c < 3; ++c) {
    k[c] = EkmvFactor(rec->ekmvGainCodes[2 * c]);
    v[c] = k[c] * w[c];
  }
  double lo, hi;
  LowHigh(v, 3, &lo, &hi);
  const bool high = rec->sensitivityMode <= 1 && exposure > rec->exposureThreshold;
  const double s = high ? rec->highSensitivity : rec->lowSensitivity;
  const double black = rec->blackLevel;
  const double level = black + s * lo;
  const double m = level <= 4095 && level != black ? (4095 - black) / ((level - black) / lo) : 1;
  // The largest capped at 11.98 counts as 12 in the ratio test.
  FitGains(v, 3, m, {11.98, 12, 5.99, 0.16694492});
  for (int c = 0; c < 3; ++c) rec->channelGains[c] = static_cast<float>(v[c] / k[c]);
  rec->gainMode = static_cast<uint8_t>(gainMode);
  rec->optionFlag = static_cast<uint8_t>(optionFlag);
  return 0;
}

int EKMV_ComputeChannelGains2K(CameraHandle* h, int wbMode, int gainMode, float exposure, int optionFlag) {
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  double b[4];
  for (int c = 0; c < 4; ++c)
    b[c] = wbMode >= 0 && wbMode <= 2 ? rec->factors[wbMode][c]
                                      : static_cast<double>(rec->userGains[c]) * rec->factors[0][c];
  if (!std::all_of(b, b + 4, Usable)) return RXTERR_INVALIDPARAMETER;
  StoreExposure(rec, wbMode, exposure);
  const double g = GainFactor(gainMode);
  double v[4];
  for (int c = 0; c < 4; ++c) v[c] = b[c] * g;
  double lo, hi;
  LowHigh(v, 4, &lo, &hi);
  const double black = rec->blackLevel;
  const double level = black + rec->lowSensitivity * lo * 0.25;
  const double m = level <= 4095 && level != black ? (4095 - black) * 1.1 / ((level - black) / lo) : 1;
  FitGains(v, 4, m, {1024, 1024, 255, 0.003921569});
  rec->channelGains[0] = static_cast<float>(v[0] / b[0]);
  rec->channelGains[1] = static_cast<float>(v[1] / b[1]);
  rec->channelGains[2] = static_cast<float>(v[3] / b[3]);
  rec->optionFlag = static_cast<uint8_t>(optionFlag);
  return 0;
}

int RXT_SetExposure(CameraHandle* h, int wbSelector, int gainMode, float rate, int exposureKind) {
  const int kind = exposureKind & 0xFF;
  const bool option = kind == 1 || kind == 3;
  if (RXT_IsEKMVFamily(h->modelType)) {
    CalibrationRecord* rec;
    if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
    float t = 1.0f / rate;
    if (t > kLongestExposure) t = kLongestExposure;
    if (t < kShortestExposure) t = kShortestExposure;
    const int wbMode = wbSelector == 0 ? 0 : wbSelector == 1 ? 1 : 3;
    return EKMV_ComputeChannelGains(h, wbMode, gainMode, t, (exposureKind & ~0xFF) | (option ? 1 : 0));
  }
  uint8_t block[RXT_EXPOSURE_BLOCK_SIZE];
  if (const int r = RXTS_Read(h, RXT_DT_EXPOSURE, 0, block, sizeof block)) return r;
  block[4] = option ? 1 : 2;
  block[5] = static_cast<uint8_t>(wbSelector);
  if (const int r = RXTS_Send(h, RXT_DT_EXPOSURE, 0, block, sizeof block)) return r;
  uint8_t constants[RXT_EXPOSURE_CONSTANTS_SIZE];
  if (const int r = RXTS_Read(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants)) return r;
  // The field is 16 bits wide: a longer exposure is the longest it can hold, not a wrapped one.
  const double field = std::trunc(1000.0 / rate) * 31;
  RXT_PutU16BE(constants + 10, field >= 0 && field < 65535 ? static_cast<uint16_t>(field) : field < 0 ? 0 : 65535);
  constants[13] = static_cast<uint8_t>(gainMode);
  return RXTS_Send(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants);
}

namespace {

// The start of the newer models' exposure starts: an open camera's record, and the multi-frame
// block when it is armed (bit 7 of the mode byte).
int BeginExposureStart(CameraHandle* h, uint8_t modeBits, CalibrationRecord** rec, uint8_t* mode) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (const int refused = rxt::CalibrationOf(h, rec)) return refused;
  *mode = modeBits & 0x7F;
  if (g_multiFrameArmed) {
    if (const int r = rxt::SendMultiFrame(h)) return r;
    *mode |= kModeMultiFrame;
  }
  return 0;
}

// Their end: gains and window, remote capture's second window (bit 6), the option flag (bit 3),
// then C1h.
int FinishExposureStart(CameraHandle* h, CalibrationRecord* rec, const ScanWindowRecord* window, const float gains[3],
                        uint8_t mode, bool customRemoteWhiteBalance) {
  if (const int r = RXT_SendChannelGains(h, gains)) return r;
  if (const int r = RXT_SendScanWindow(h, window)) return r;
  mode &= static_cast<uint8_t>(~(kModeBit4 | kModeRemote));
  if (rec->remoteMode != 0) {
    mode |= kModeRemote;
    if (const int r = SendRemoteWindow(h, rec, customRemoteWhiteBalance)) return r;
  }
  if (rec->optionFlag) mode |= kModeOption;
  return SendExposureStart(h, mode);
}

// The red gain the EKMV is sent for a window of one or two channels (codes 2-7): the gain
// that gives the selected channels' combined exposure.
float EkmvRedGain(const CalibrationRecord* rec, int channel) {
  const double k0 = EkmvFactor(rec->ekmvGainCodes[0]);
  const double r = k0 * rec->channelGains[0];
  const double g = EkmvFactor(rec->ekmvGainCodes[2]) * rec->channelGains[1];
  const double b = EkmvFactor(rec->ekmvGainCodes[4]) * rec->channelGains[2];
  double e = 0;
  switch (channel) {
    case 2:
      e = g;
      break;
    case 3:
      e = b;
      break;
    case 4:
      e = g / (g / b + 1);
      break;
    case 5:
      e = r / (r / b + 1);
      break;
    case 6:
      e = r / (r / g + 1);
      break;
    case 7:
      e = r / (r / g + r / b + 1);
      break;
    default:
      return rec->channelGains[0];
  }
  if (channel >= 4) e = std::max(e, 1.01);
  return static_cast<float>(e / k0);
}

}  // namespace

int EKMV_StartExposure(CameraHandle* h, uint8_t modeBits) {
  CalibrationRecord* rec;
  uint8_t mode;
  if (const int r = BeginExposureStart(h, modeBits, &rec, &mode)) return r;
  ScanWindowRecord* window = ExposureWindow(rec);
  const uint8_t keptWbMode = window->wbMode;
  window->wbMode = 3;
  int result = RXTS_Send(h, RXT_DT_CONSTANTS, 2, rec->ekmvGainCodes, sizeof rec->ekmvGainCodes);
  if (result == 0) {
    const float gains[3] = {EkmvRedGain(rec, window->channelCode), rec->channelGains[1], rec->channelGains[2]};
    result = FinishExposureStart(h, rec, window, gains, mode, true);
  }
  // Also after a failure: the window's own white-balance mode is back.
  window->wbMode = keptWbMode;
  return result;
}

int EKMV_StartExposure2K(CameraHandle* h, uint8_t modeBits) {
  CalibrationRecord* rec;
  uint8_t mode;
  if (const int r = BeginExposureStart(h, modeBits, &rec, &mode)) return r;
  const ScanWindowRecord* window = ExposureWindow(rec);
  if (window->wbMode == 3) {
    float custom[4];
    for (int c = 0; c < 4; ++c) custom[c] = rec->userGains[c] * rec->factors[0][c];
    if (!std::all_of(custom, custom + 4, [](float v) { return Usable(v); })) return RXTERR_INVALIDPARAMETER;
    if (const int r = SendFloats(h, 2, custom, 4)) return r;
  }
  return FinishExposureStart(h, rec, window, rec->channelGains, mode, false);
}

int RXTS_StartExposure(CameraHandle* h, uint8_t modeBits) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  if (RXT_IsKMV2KFamily(h->modelType)) return EKMV_StartExposure2K(h, modeBits);
  if (h->modelType == RXT_MODEL_EKMV) return EKMV_StartExposure(h, modeBits);
  // The earliest models: C1h, and a post-command delay from the exposure constants.
  const bool oldFirmware =
      (h->modelType == RXT_MODEL_RXT || h->modelType == RXT_MODEL_KMV) && h->firmwareVersion < 2.03f;
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, RXT_OP_START_EXPOSURE, oldFirmware ? modeBits : modeBits | 2, 0);
  const bool preview = RXTS_PreviewActive() != 0;
  uint16_t field = 0;
  if (!preview) {
    uint8_t constants[RXT_EXPOSURE_CONSTANTS_SIZE];
    if (const int r = RXTS_Read(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants)) return r;
    RXT_SwapExposureConstants(constants);
    std::memcpy(&field, constants + 10, sizeof field);
  }
  const unsigned d = h->modelType == RXT_MODEL_KMV ? 32 : 4;
  const int result = RXTS_Execute(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
  if (!preview) RXTS_SetPendingDelay(static_cast<uint16_t>(d * field / 1000 + 350));
  return result;
}
