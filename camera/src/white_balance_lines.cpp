// The white-balance measurements of type 4 and the earliest models: averages of a reference read
// through the line transfer in raw mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calibration_access.h"
#include "camera/exposure.h"
#include "camera/line_transfer.h"
#include "camera/protocol.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "camera/white_balance.h"
#include "white_balance_lines.h"

namespace rxt {

namespace {

// Ten blocks of ten lines are skipped, the next ten averaged.
constexpr int kLinesPerBlock = 10;
constexpr int kSkippedBlocks = 10;
constexpr int kAveragedBlocks = 10;
constexpr int kBalancedWithin = 5;  // levels between green and red or blue
constexpr size_t kWbByte = 5;       // white-balance mode of the exposure block
constexpr uint8_t kMeasureWbMode = 2;

// Channel averages of lines 100-199 of the picture in the camera (raw lines, samples of T): per
// line the mean of each channel over its pixels, then the sum over the lines / (lines x blocks).
template <typename T>
int AverageLines(CameraHandle* h, double averages[3]) {
  int perRead = 0;
  int result = RXT_BeginImageTransfer(h, 0, RXT_LINES_RAW, &perRead);
  const int lines = std::min(kLinesPerBlock, perRead);
  const RxtLineTransferInfo& info = RXT_LineTransferInfo();
  const size_t width = static_cast<size_t>(info.inputWidth);
  std::vector<T> block(static_cast<size_t>(lines) * width * 3);
  std::fill(averages, averages + 3, 0.0);
  for (int b = 0; result == 0 && b < kSkippedBlocks + kAveragedBlocks; ++b) {
    int count = lines;
    result = RXT_ReadImageLines(h, reinterpret_cast<uint8_t*>(block.data()), &count);
    if (result != 0 || b < kSkippedBlocks) continue;
    for (int line = 0; line < count; ++line)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (size_t x = 0; x < width; ++x) sum += block[(static_cast<size_t>(line) * width + x) * 3 + c];
        averages[c] += sum / static_cast<double>(width);
      }
  }
  RXT_EndImageTransfer();
  if (result == 0 && lines <= 0) result = RXTERR_INVALIDPARAMETER;
  for (int c = 0; c < 3 && result == 0; ++c) averages[c] /= lines * kAveragedBlocks;
  return result;
}

}  // namespace

int ExposeReference(CameraHandle* h, CalibrationRecord* rec) {
  rec->captureWindow.wbMode = 3;
  rec->captureWindow.previewFlag = 0;
  if (const int r = RXT_SetCaptureMode(h, RXT_MODE_FULL)) return r;
  if (const int r = RXT_SetRemoteCaptureMode(h, 0)) return r;
  // Unity gains, also for the exposure start, which sends the record's.
  for (float& g : rec->channelGains) g = 1.0f;
  if (const int r = RXT_SendChannelGains(h, rec->channelGains)) return r;
  return RXTS_StartExposure(h, 0);
}

int MeasureWhiteBalanceEkmv(CameraHandle* h, int* state) {
  *state = 0;
  CalibrationRecord* rec;
  if (const int refused = CalibrationOf(h, &rec)) return refused;
  if (const int r = EKMV_InitializeUserWhiteBalanceGains(h, 1)) return r;
  const CalibrationRecord kept = *rec;
  if (const int r = ExposeReference(h, rec)) return r;
  uint8_t blackBlock[4] = {};
  if (const int r = RXT_GetBlackLevel(h, blackBlock)) return r;
  uint16_t black;
  std::memcpy(&black, blackBlock + 2, sizeof black);
  double averages[3];
  if (const int r = AverageLines<uint16_t>(h, averages)) return r;
  double gains[3];
  *state = EKMV_WhiteBalanceGainsEKMV(averages, black, gains);
  if (*state != 0) return 0;
  *rec = kept;
  for (int c = 0; c < 3; ++c) rec->userGains[c] = static_cast<float>(gains[c]);
  return 0;
}

int MeasureWhiteBalanceEarliest(CameraHandle* h, int* state) {
  *state = 0;
  uint8_t exposure[RXT_EXPOSURE_BLOCK_SIZE];
  if (const int r = RXT_ReadExposureBlock(h, exposure)) return r;
  const uint8_t keptWb = exposure[kWbByte];
  if (keptWb != kMeasureWbMode) {
    exposure[kWbByte] = kMeasureWbMode;
    if (const int r = RXT_WriteExposureBlock(h, exposure)) return r;
  }
  float gains[4] = {};
  if (const int r = RXT_GetWhiteBalanceGains(h, gains)) return r;
  uint8_t constants[RXT_EXPOSURE_CONSTANTS_SIZE];
  if (const int r = RXTS_Read(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants)) return r;
  const uint16_t keptField = RXT_GetU16BE(constants + 10);
  RXT_PutU16BE(constants + 10, static_cast<uint16_t>(keptField * 18 / 100));
  if (const int r = RXTS_Send(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants)) return r;
  if (const int r = RXTS_StartExposure(h, 0)) return r;
  double averages[3];
  if (const int r = AverageLines<uint8_t>(h, averages)) return r;
  const int red = static_cast<int>(averages[0]), green = static_cast<int>(averages[1]),
            blue = static_cast<int>(averages[2]);
  // The first failure of the gains and of putting the exposure back is the result.
  int result = 0;
  auto keep = [&result](int r) {
    if (result == 0) result = r;
  };
  if (std::abs(green - red) > kBalancedWithin || std::abs(green - blue) > kBalancedWithin) {
    gains[0] = RXT_WhiteBalanceStep(gains[0], red, green);
    gains[2] = RXT_WhiteBalanceStep(gains[2], blue, green);
    keep(RXT_SetWhiteBalanceGains(h, gains));
  }
  if (keptWb != kMeasureWbMode) {
    exposure[kWbByte] = keptWb;
    keep(RXT_WriteExposureBlock(h, exposure));
  }
  RXT_PutU16BE(constants + 10, keptField);
  keep(RXTS_Send(h, RXT_DT_CONSTANTS, 4, constants, sizeof constants));
  return result;
}

}  // namespace rxt
