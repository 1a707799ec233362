#include "wait.h"

#include <algorithm>

#include "winplat/clock.h"

namespace rxt {

namespace {
constexpr uint32_t kSlice = 10;  // ms per sleep while watching the calendar clock
}  // namespace

void WaitUntilProcessMs(long targetMs) {
  for (long now = winplat::ProcessClockMs(); now < targetMs; now = winplat::ProcessClockMs())
    Sleep(static_cast<DWORD>(targetMs - now));
}

void WaitProcessMs(uint32_t ms) {
  WaitUntilProcessMs(winplat::ProcessClockMs() + static_cast<long>(ms));
}

void WaitCalendarPast(time_t noted) {
  while (winplat::CalendarTime() - noted < 1) Sleep(kSlice);
}

}  // namespace rxt
