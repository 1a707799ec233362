// The replaceable clock: waits on a FakeClock cost nothing; everything reads the current clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "winplat/clock.h"

namespace {

using winplat::FakeClock;
using winplat::ScopedClock;

// Checks that tick counts, Sleep, calendar time and process time all go through the one installed
// winplat clock. The first test reads the real clock; the others install a FakeClock through
// ScopedClock, which puts the previous clock back when its scope ends. Fake time moves by Sleep,
// by Advance or by a fixed step per reading, so expected times are exact sums.
TEST(Clock, SystemClockIsInstalledByDefault) {
  winplat::Clock& clock = winplat::CurrentClock();
  uint64_t before = clock.MonotonicMs();
  Sleep(20);
  uint64_t after = clock.MonotonicMs();
  EXPECT_GE(after - before, 20u);
  uint64_t tick = GetTickCount64();
  // The tick count is read between two readings of the clock, so it must lie between them if both
  // share one time source.
  EXPECT_LE(after, tick);
  EXPECT_LE(tick, clock.MonotonicMs());
  time_t now = time(nullptr);
  // The two readings may fall on either side of a second boundary, hence the tolerance of 1.
  EXPECT_LE(std::abs(winplat::CalendarTime() - now), 1);
  EXPECT_GE(winplat::ProcessClockMs(), 0);
}

TEST(Clock, TenSecondWaitOnAFakeClockCostsNothing) {
  FakeClock fake(5000, 1'700'000'000, 0);
  ScopedClock scoped(&fake);
  auto realStart = std::chrono::steady_clock::now();
  // A busy wait as device code writes it: poll the tick count until 10 s have gone.
  DWORD start = GetTickCount();
  int polls = 0;
  while (GetTickCount() - start < 10'000) {
    ++polls;
    Sleep(50);
  }
  // Far less than the 10 s the wait takes on the real clock, however busy the machine.
  auto realElapsed = std::chrono::steady_clock::now() - realStart;
  EXPECT_LT(realElapsed, std::chrono::seconds(10));
  // Readings do not move this clock, so just the sleeps count: 10,000 / 50 = 200 polls, ending at
  // 5000 + 10,000.
  EXPECT_EQ(polls, 200);
  EXPECT_EQ(fake.SleptMs(), 10'000u);
  EXPECT_EQ(fake.NowMs(), 15'000u);
}

TEST(Clock, BusyWaitsWithoutSleepEndThroughAutoAdvance) {
  FakeClock fake(0, 0, 5);
  ScopedClock scoped(&fake);
  uint64_t start = GetTickCount64();
  EXPECT_EQ(start, 0u);  // a reading returns the time, then advances it
  EXPECT_EQ(GetTickCount64(), 5u);
  // Nothing sleeps here; each reading adds 5 ms, so the loop ends at the reading that returns
  // 1000. With no auto-advance it would spin forever.
  while (GetTickCount64() - start < 1000) {
  }
  EXPECT_EQ(fake.SleptMs(), 0u);
  fake.SetAutoAdvance(0);
  EXPECT_EQ(GetTickCount64(), GetTickCount64());
}

TEST(Clock, SleepAndAdvanceMoveTheFakeTime) {
  FakeClock fake(1000, 1'700'000'000, 0);
  ScopedClock scoped(&fake);
  EXPECT_EQ(GetTickCount(), 1000u);
  Sleep(250);
  EXPECT_EQ(GetTickCount(), 1250u);
  EXPECT_EQ(fake.SleptMs(), 250u);
  fake.Advance(750);
  EXPECT_EQ(GetTickCount64(), 2000u);
  EXPECT_EQ(fake.SleptMs(), 250u);
  // 250 slept plus 750 advanced; the starting value of 1000 is not included.
  EXPECT_EQ(winplat::ProcessClockMs(), 1000);  // since the fake process start
}

TEST(Clock, TickCountWrapsAt32Bits) {
  FakeClock fake(0xFFFFFFFFull - 100, 1'700'000'000, 0);
  ScopedClock scoped(&fake);
  DWORD before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFFFu - 100);
  Sleep(300);
  DWORD after = GetTickCount();
  // The start is 101 below 2^32, so 300 ms later the low 32 bits hold 300 - 101 = 199.
  EXPECT_EQ(after, 199u);
  EXPECT_EQ(static_cast<DWORD>(after - before), 300u);  // unsigned differences still work
  EXPECT_EQ(GetTickCount64(), 0xFFFFFFFFull + 200);
}

TEST(Clock, CalendarFollowsTheFakeTime) {
  // 2024-03-01 12:00:00 UTC, a Friday.
  FakeClock fake(0, 1'709'294'400, 0);
  ScopedClock scoped(&fake);
  EXPECT_EQ(winplat::CalendarTime(), 1'709'294'400);
  Sleep(999);
  // 999 ms do not complete a second; the next millisecond does.
  EXPECT_EQ(winplat::CalendarTime(), 1'709'294'400);
  Sleep(1);
  EXPECT_EQ(winplat::CalendarTime(), 1'709'294'401);
  Sleep(24 * 3600 * 1000);
  EXPECT_EQ(winplat::CalendarTime(), 1'709'294'401 + 24 * 3600);

  // GetLocalTime depends on the time zone, so it is fixed to UTC before the fields are compared.
  setenv("TZ", "UTC", 1);
  tzset();
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 3);
  // Noon on 1 March plus one second and 24 hours is 12:00:01 on 2 March.
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wDayOfWeek, 6);  // Saturday
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(Clock, ScopedClocksNestAndRestore) {
  winplat::Clock* system = &winplat::CurrentClock();
  FakeClock outer(100, 0, 0), inner(200, 0, 0);
  {
    ScopedClock a(&outer);
    EXPECT_EQ(&winplat::CurrentClock(), &outer);
    {
      ScopedClock b(&inner);
      EXPECT_EQ(GetTickCount(), 200u);
    }
    EXPECT_EQ(GetTickCount(), 100u);
  }
  EXPECT_EQ(&winplat::CurrentClock(), system);
  // SetClock returns the clock that was installed until now.
  EXPECT_EQ(winplat::SetClock(nullptr), system);
}

TEST(Clock, FakeClockIsSharedBetweenThreads) {
  FakeClock fake(0, 0, 0);
  ScopedClock scoped(&fake);
  std::thread sleeper([] {
    for (int i = 0; i < 1000; ++i) Sleep(10);
  });
  for (int i = 0; i < 1000; ++i) fake.Advance(1);
  sleeper.join();
  // 1000 sleeps of 10 ms plus 1000 advances of 1 ms. An update lost between the threads would
  // leave the sum short, and the advances do not count as slept.
  EXPECT_EQ(GetTickCount64(), 11'000u);
  EXPECT_EQ(fake.SleptMs(), 10'000u);
}

}  // namespace
