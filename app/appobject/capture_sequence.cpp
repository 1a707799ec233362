/*
 * Translates between control indices and camera settings, and times the wait for an exposure.
 * PlanExposureWait derives the frame count, total time and step from the exposure table and the
 * settings. WaitForExposure then spends that plan, in one sleep or in steps that poll for a
 * cancel. CameraProgressDriver is separate: it is fed percentages and opens its window at 0 and
 * closes it at 100.
 */
#include "kmv2/capture_sequence.h"

#include <algorithm>

#include "camera/progress.h"
#include "camera/result.h"
#include "kmv/numbers.h"
#include "kmv2/app_core.h"
#include "kmv2_strings.h"
#include "winplat/clock.h"

namespace {

constexpr PixelFormatCode kImageTypeFormats[4] = {554, 792, 270, 264};
// A wait up to this long is a plain sleep; a longer one shows the progress window.
constexpr uint32_t kPlainSleepMs = 500;
// Time the camera needs beside the exposure, per light frame.
constexpr uint32_t kReadoutMsPerLightFrame = 2000;

int ClampIndex(int index) {
  return std::clamp(index, 0, kExposureIndices - 1);
}

}  // namespace

PixelFormatCode PixelFormatOfImageType(int color) {
  return color >= 0 && color < 4 ? kImageTypeFormats[color] : kImageTypeFormats[1];
}

// Swaps 0 and 1 and sends everything else to 2, so applying IndexFromColorTemp to the result gives
// back an index of 0 to 2.
int ColorTempFromIndex(int index) {
  return index == 0 ? 1 : index == 1 ? 0 : 2;
}

int IndexFromColorTemp(int colorTemp) {
  return colorTemp == 1 ? 0 : colorTemp == 0 ? 1 : 2;
}

int ResolutionFromIndex(int index) {
  return index == 0 ? 1 : index == 1 ? 0 : 2;
}

int IndexFromResolution(int resolution) {
  return resolution == 1 ? 0 : resolution == 0 ? 1 : 2;
}

float CaptureAreaScale(int index) {
  return 1.0f - 0.25f * static_cast<float>(std::clamp(index, 0, 3));
}

int CaptureAreaIndex(float scale) {
  // Truncates rather than rounds: 0.75 gives index 1, while 0.8 gives 0.
  return std::clamp(static_cast<int>((1.0f - scale) * 4.0f), 0, 3);
}

double ExposureMs(int index) {
  // Entry 50000 gives 20 ms and entry 125 gives 8000 ms.
  return 1000000.0 / ExposureTable[ClampIndex(index)];
}

std::string ExposureTimeText(int index) {
  const double ms = ExposureMs(index);
  if (ms >= 1000.0) return kmv::FormatFixed(ms * 0.001 + 0.005, 1) + " s";
  return std::to_string(static_cast<int>(ms)) + " ms";
}

ExposureWaitPlan PlanExposureWait(int exposureIndex, const KmvSettings& s) {
  ExposureWaitPlan plan{};
  plan.frameMs = static_cast<uint32_t>(ExposureMs(exposureIndex));
  if (s.UseMultiFrame)
    plan.frames = s.NumberLiteFrame + s.NumberDarkFrame;
  else
    // The control panel gives exposures of a second and more a dark frame of the camera's own.
    plan.frames = ClampIndex(exposureIndex) >= kFirstDarkFrameIndex ? 2 : 1;
  // With 20 ms frames, two light and one dark: 20 * 3 + 2000 * 2 = 4060 ms.
  plan.totalMs = static_cast<uint32_t>(static_cast<double>(plan.frameMs) * plan.frames) +
                 kReadoutMsPerLightFrame * static_cast<uint32_t>(s.NumberLiteFrame);
  plan.withProgress = plan.totalMs > kPlainSleepMs;
  // A total above 500 ms makes the step at least 5 ms, so the loop in WaitForExposure always
  // advances.
  plan.stepMs = plan.withProgress ? static_cast<uint32_t>(plan.totalMs * 0.01) : 0;
  return plan;
}

int WaitForExposure(const ExposureWaitPlan& plan, CaptureProgress* progress) {
  if (!plan.withProgress) {
    Sleep(plan.totalMs);
    return 0;
  }
  float p = 0.0f;
  bool shown = false;
  // For a total of 4060 ms the step is 40 ms, about 0.985 percent, so the loop runs 102 times.
  // Without a progress object it sleeps the same steps but cannot be cancelled.
  while (p < 100.0f) {
    if (!shown && progress) {
      if (!progress->Create(IDS_ACQUIRING_IMAGE)) return kWaitNoProgressWindow;
      shown = true;
      progress->SetRange(0, 100);
      progress->SetPos(0);
    } else if (shown && p > 0.0f) {
      if (progress->CheckCancel()) {
        progress->Destroy();
        return RXT_CANCELLED;
      }
      progress->SetPos(static_cast<int>(p));
    }
    Sleep(plan.stepMs);
    p += static_cast<float>(plan.stepMs) * 100.0f / static_cast<float>(plan.totalMs);
  }
  if (shown) progress->Destroy();
  return 0;
}

std::string ProgressPercentText(int position, int lower, int upper) {
  // An empty range has no share to show.
  const int p = upper == lower ? 0 : (position - lower) * 100 / (upper - lower);
  // Exactly 100 is kept; larger shares wrap, so 150 in a range of 0 to 100 shows "50%".
  return std::to_string(p == 100 ? p : p % 100) + "%";
}

void CameraProgressDriver::OnProgress(int percent) {
  if (percent == 0) {
    // A repeated 0 keeps the window already open.
    if (window_ || !factory_) return;
    window_ = factory_();
    // A window that could not be shown is not used.
    if (window_ && !window_->Create(IDS_PREPARING_IMAGE)) window_.reset();
    if (!window_) return;
    window_->SetRange(0, 100);
    window_->SetPos(0);
  } else if (percent > 0 && percent < 100) {
    if (!window_) return;
    // A cancel is only passed on here; the window stays until 100 arrives.
    if (window_->CheckCancel())
      RXT_Cancel();
    else
      window_->SetPos(percent);
  } else if (percent == 100) {
    if (!window_) return;
    window_->Destroy();
    window_.reset();
  }
}
