// The replaceable clock and the Windows time functions over it.
#include "winplat/clock.h"

#include <cerrno>

namespace winplat {
namespace {

// The clock used while none has been set through SetClock. Its monotonic time does not move when
// the calendar is changed.
class SystemClock : public Clock {
 public:
  SystemClock() : start_(MonotonicMs()) {}
  uint64_t MonotonicMs() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
  }
  time_t CalendarSeconds() override { return time(nullptr); }
  void SleepMs(uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    // A signal ends nanosleep early with the rest written back to left, so the loop sleeps just
    // what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  uint64_t ProcessStartMs() override { return start_; }

 private:
  const uint64_t start_;  // when the platform library was loaded: close enough to process start
};

SystemClock& TheSystemClock() {
  static SystemClock* clock = new SystemClock;  // usable from static destructors
  return *clock;
}

// Taken at load, so that ProcessClockMs counts from the start of the process.
[[maybe_unused]] SystemClock& loadTimeClock = TheSystemClock();

// Null stands for the system clock. The pointer is not owned, so a clock set here must outlive its
// use.
std::atomic<Clock*> current{nullptr};

}  // namespace

Clock& CurrentClock() {
  Clock* c = current.load();
  return c ? *c : TheSystemClock();
}

// The result is not null, so a caller can put the former clock back by passing it to SetClock
// again.
Clock* SetClock(Clock* clock) {
  Clock* previous = current.exchange(clock);
  return previous ? previous : &TheSystemClock();
}

// Returns the time before the advance: at 1000 with a step of 5, this call gives 1000 and the next
// 1005.
uint64_t FakeClock::MonotonicMs() {
  return nowMs_.fetch_add(autoAdvanceMs_);
}

// Reads through MonotonicMs, so asking for the calendar also advances the fake time.
time_t FakeClock::CalendarSeconds() {
  uint64_t now = MonotonicMs();
  return startCalendar_ + static_cast<time_t>((now - startMs_) / 1000);
}

// Returns at once; the wait exists only as added time and in the total.
void FakeClock::SleepMs(uint32_t ms) {
  nowMs_ += ms;
  sleptMs_ += ms;
}

long ProcessClockMs() {
  Clock& clock = CurrentClock();
  return static_cast<long>(clock.MonotonicMs() - clock.ProcessStartMs());
}

time_t CalendarTime() {
  return CurrentClock().CalendarSeconds();
}

}  // namespace winplat

void Sleep(DWORD dwMilliseconds) {
  winplat::CurrentClock().SleepMs(dwMilliseconds);
}

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() {
  return static_cast<DWORD>(winplat::CurrentClock().MonotonicMs());
}

ULONGLONG GetTickCount64() {
  return winplat::CurrentClock().MonotonicMs();
}

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  time_t now = winplat::CalendarTime();
  tm local{};
  localtime_r(&now, &local);
  st->wYear = static_cast<WORD>(local.tm_year + 1900);
  st->wMonth = static_cast<WORD>(local.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st->wDay = static_cast<WORD>(local.tm_mday);
  st->wHour = static_cast<WORD>(local.tm_hour);
  st->wMinute = static_cast<WORD>(local.tm_min);
  st->wSecond = static_cast<WORD>(local.tm_sec);
  // The clock's calendar gives whole seconds, so there is no fraction to report.
  st->wMilliseconds = 0;
}
