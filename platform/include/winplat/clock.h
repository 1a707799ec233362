// Time: every clock and wait of the system goes through one replaceable clock, so that tests
// replace it and a wait of seconds costs them nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "winplat/types.h"

namespace winplat {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock (its origin is arbitrary).
  virtual uint64_t MonotonicMs() = 0;
  // Seconds since 1970 (the calendar clock, time()).
  virtual time_t CalendarSeconds() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // The MonotonicMs reading at which the process started (ProcessClockMs counts from there). A
  // clock whose monotonic origin is the process start keeps this default.
  virtual uint64_t ProcessStartMs() { return 0; }
};

// The clock in use. The system clock unless a test installed its own.
Clock& CurrentClock();
// Installs a clock (nullptr: the system clock again); returns the previous one. The clock must
// outlive its installation.
Clock* SetClock(Clock* clock);

// A clock for tests: time stands still except when someone sleeps, or by autoAdvanceMs on
// every reading so that busy waits on it end (a reading returns the time, then advances it).
// The calendar starts at startCalendar and follows the monotonic time; the process started at
// startMs. Safe to use from several threads.
class FakeClock : public Clock {
 public:
  explicit FakeClock(uint64_t startMs = 1'000'000, time_t startCalendar = 1'700'000'000, uint32_t autoAdvanceMs = 1)
      : nowMs_(startMs), startMs_(startMs), startCalendar_(startCalendar), autoAdvanceMs_(autoAdvanceMs) {}
  uint64_t MonotonicMs() override;
  time_t CalendarSeconds() override;
  void SleepMs(uint32_t ms) override;
  uint64_t ProcessStartMs() override { return startMs_; }
  void Advance(uint64_t ms) { nowMs_ += ms; }
  uint64_t NowMs() const { return nowMs_; }
  uint64_t SleptMs() const { return sleptMs_; }
  void SetAutoAdvance(uint32_t ms) { autoAdvanceMs_ = ms; }

 private:
  std::atomic<uint64_t> nowMs_;
  const uint64_t startMs_;
  const time_t startCalendar_;
  std::atomic<uint32_t> autoAdvanceMs_;
  std::atomic<uint64_t> sleptMs_ = 0;
};

// Installs a clock for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Milliseconds since the process started, as the C library's clock() counts on Windows.
long ProcessClockMs();
// Seconds of the calendar clock, as time(NULL).
time_t CalendarTime();

}  // namespace winplat

// All through the current clock.
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();  // milliseconds, wraps at 2^32
ULONGLONG GetTickCount64();
// The calendar clock in local time; wMilliseconds is 0 (the calendar clock counts seconds).
void GetLocalTime(SYSTEMTIME* st);
