// The auto-exposure controller of CImageTools: searches the exposure index at which the live
// preview reaches the target brightness (AutoExpTarget).
#include <algorithm>
#include <cstdlib>

#include "kmv2/image_tools.h"

namespace {
// Kept outside the objects, so it is shared by all of them, and ResetAutoExposure does not clear
// it.
bool g_autoExposureRunning = false;
}

bool CImageTools::AutoExposureRunning() {
  return g_autoExposureRunning;
}
void CImageTools::SetAutoExposureRunning(bool running) {
  g_autoExposureRunning = running;
}

void CImageTools::ResetAutoExposure() {
  sampleCount_ = 0;
  recorded_ = 0;
  autoExposureResult_ = 0;
  std::fill(std::begin(indexHistory_), std::end(indexHistory_), 0);
  std::fill(std::begin(brightnessHistory_), std::end(brightnessHistory_), 0);
}

// Takes the brightness measured at index and returns the index for the next frame. The search is
// over once the running flag is cleared: autoExposureResult_ is then still 0 on success, 1 if the
// scene stayed too dark, -1 if too bright.
int CImageTools::AutoExposureStep(int brightness, int index) {
  const int target = app_.settings.AutoExpTarget;
  if (sampleCount_ >= kMaxFrames) {
    // Ten frames without one near the target: the search failed, and says which way the scene
    // was off, rather than end as if it had succeeded.
    autoExposureResult_ = brightnessHistory_[kMaxFrames - 1] < target ? 1 : -1;
    SetAutoExposureRunning(false);
    return index;
  }
  const int n = sampleCount_;
  indexHistory_[n] = index;
  brightnessHistory_[n] = brightness;
  // Must be set before NextExposureIndex runs, which reads the newest frame through it.
  recorded_ = n + 1;
  if (std::abs(brightness - target) <= kAutoExposureTolerance) {
    SetAutoExposureRunning(false);
    return index;
  }
  const int next = NextExposureIndex(target);
  sampleCount_ = n + 1;
  const int count = sampleCount_;
  if (next == index) {
    if (count > 3) {
      autoExposureResult_ = 1;
      SetAutoExposureRunning(false);
      return index;
    }
    // A first frame may already sit at the suggested index, such as kLongestIndex - 3 for a very
    // dark picture. Moving to 3, kept within the range, lets the search go on.
    return std::min(std::max(kShortestIndex, 3), kLongestIndex);
  }
  // After one or two frames an index outside the range is only limited to it; from the third on it
  // also ends the search.
  if (next < kShortestIndex) {
    if (count > 2) {
      autoExposureResult_ = -1;
      SetAutoExposureRunning(false);
    }
    return kShortestIndex;
  }
  if (next > kLongestIndex) {
    if (count > 2) {
      autoExposureResult_ = 1;
      SetAutoExposureRunning(false);
    }
    return kLongestIndex;
  }
  return next;
}

int CImageTools::NextExposureIndex(int target) {
  const int n = recorded_ - 1;  // the newest frame
  if (n < 0) return -1;
  if (n == 0) {
    const int b = brightnessHistory_[0], i = indexHistory_[0];
    if (b < 20) return kLongestIndex - 3;
    if (b > 218) return kShortestIndex + 3;
    if (b < target - 200) return kLongestIndex - 4;
    if (b < target - 100) return i + 6;
    if (b < target) return i + 3;
    if (b > target + 200) return kShortestIndex + 2;
    if (b > target + 100) return i - 6;
    if (b > target) return i - 3;
    return i + 1;
  }
  int lo = 0, hi = 1;
  // Two frames are used as they are. From three on, the brightest frame below the target and the
  // darkest above it are chosen; if one side is missing, the two newest serve to extrapolate.
  if (n != 1) {
    lo = hi = -1;
    for (int k = 0; k <= n; ++k) {
      const int b = brightnessHistory_[k];
      if (b < target && (lo < 0 || b > brightnessHistory_[lo])) lo = k;
      if (b > target && (hi < 0 || b < brightnessHistory_[hi])) hi = k;
    }
    if (lo < 0 || hi < 0) {
      lo = n - 1;
      hi = n;
    }
  }
  const int bLo = brightnessHistory_[lo], bHi = brightnessHistory_[hi];
  const int iLo = indexHistory_[lo], iHi = indexHistory_[hi];
  // Equal brightness gives no slope and would divide by zero below.
  if (bLo == bHi) return FindUntried(iHi);
  // Straight line through both points: index 10 at 60 and index 20 at 160 with target 120 give 10
  // + 10 * 60 / 100 = 16.
  const int estimate = iLo + (iHi - iLo) * (target - bLo) / (bHi - bLo);
  return IsTried(estimate) ? FindUntried(estimate) : estimate;
}

// Looks upward from start, then again from near the short end. Neither pass offers kLongestIndex;
// -1 means nothing was found.
int CImageTools::FindUntried(int start) {
  for (int i = start; i < kLongestIndex; ++i)
    if (!IsTried(i)) return i;
  for (int i = kShortestIndex + 2; i < kLongestIndex; ++i)
    if (!IsTried(i)) return i;
  return -1;
}

int CImageTools::IsTried(int index) {
  // Stops at recorded_, since the zeros left by the reset would make index 0 look tried.
  for (int k = 0; k < recorded_; ++k)
    if (indexHistory_[k] == index) return 1;
  return 0;
}
