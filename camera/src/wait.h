// The camera waits, on the platform's replaceable clock. They wait by sleeping in the clock
// rather than spinning, so a long wait costs no processor time and a test clock ends them at once.
#pragma once

#include <cstdint>
#include <ctime>

namespace rxt {

// Until the process clock has reached `targetMs`.
void WaitUntilProcessMs(long targetMs);
// For `ms` milliseconds of the process clock.
void WaitProcessMs(uint32_t ms);
// Until the calendar clock (seconds) has moved on from `noted` (at least 0.05 s on a clock that
// counts whole seconds: until the next second).
void WaitCalendarPast(time_t noted);

}  // namespace rxt
