/*
 * Checks calendar and time-of-day arithmetic on a FakeClock, then compares the real clock with the
 * host's. The fake clock moves only when a test calls Advance, Sleep or Set, so its results can be
 * stated exactly. The system clock runs on between two reads, so its tests allow ranges.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_clock.h"

namespace morva {
namespace {

// The time is cut to whole seconds: 23:59:58 advanced by 1.5 prints as 23:59:59, and the half
// shows only in SecondsSinceMidnight, as 86399.5.
std::string Text(const DosDateTime& t) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return out;
}

TEST(FakeClockTest, AdvancesAcrossMidnightMonthsAndYears) {
  struct Case {
    DosDateTime start;
    double advance;
    const char* expected;
    double secondsSinceMidnight;
  } cases[] = {
      {{1993, 12, 20, 23, 59, 58}, 1.5, "1993-12-20 23:59:59", 86399.5},
      {{1993, 12, 20, 23, 59, 58}, 2.0, "1993-12-21 00:00:00", 0.0},
      {{1993, 12, 31, 23, 59, 0}, 120.0, "1994-01-01 00:01:00", 60.0},
      {{2000, 2, 28, 12, 0, 0}, 86400.0, "2000-02-29 12:00:00", 43200.0},
      {{1999, 2, 28, 12, 0, 0}, 86400.0, "1999-03-01 12:00:00", 43200.0},
      {{2026, 12, 20, 0, 0, 1}, 3 * 86400.0 + 3600, "2026-12-23 01:00:01", 3601.0},
      {{2026, 1, 1, 0, 0, 1}, -2.0, "2025-12-31 23:59:59", 86399.0},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.start);
    clock.Advance(c.advance);
    EXPECT_EQ(Text(clock.Now()), c.expected) << Text(c.start) << " + " << c.advance;
    EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), c.secondsSinceMidnight) << c.expected;
  }
}

TEST(FakeClockTest, SleepsAddUpExactly) {
  FakeClock clock({1993, 12, 20, 23, 59, 0});
  const int64_t steady = clock.MonotonicMs();
  for (int i = 0; i < 600; ++i) clock.Sleep(100);  // sixty seconds in small steps
  EXPECT_EQ(clock.MonotonicMs() - steady, 60000);  // across midnight too
  EXPECT_EQ(Text(clock.Now()), "1993-12-21 00:00:00");
  // An expected value of zero leaves practically no tolerance, so rounding errors piled up over
  // the 600 sleeps would show here.
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 0.0);
  // The second argument is a fraction of a second added to the time: 30600 + 0.25.
  clock.Set({2001, 9, 1, 8, 30, 0}, 0.25);
  EXPECT_EQ(Text(clock.Now()), "2001-09-01 08:30:00");
  EXPECT_DOUBLE_EQ(clock.SecondsSinceMidnight(), 8 * 3600 + 30 * 60 + 0.25);
  FakeClock fractional({2001, 9, 1, 8, 30, 0}, 0.75);
  EXPECT_DOUBLE_EQ(fractional.SecondsSinceMidnight(), 8 * 3600 + 30 * 60 + 0.75);
}

TEST(SystemClockTest, AgreesWithTheHostClock) {
  auto clock = MakeSystemClock();
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const DosDateTime t = clock->Now();
  EXPECT_EQ(t.year, local.tm_year + 1900);
  EXPECT_EQ(t.month, local.tm_mon + 1);
  EXPECT_EQ(t.day, local.tm_mday);
  const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // Read after `now`, so the difference is small and not negative. Adding a day keeps it so past
  // midnight: 0.5 - 86399 + 86400 = 1.5.
  const double seconds = clock->SecondsSinceMidnight();
  // Within a few seconds of the host's time, allowing for a midnight in between.
  EXPECT_LT(std::fmod(seconds - expected + 86400.0, 86400.0), 5.0);
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(seconds, 86400.0);
}

TEST(SystemClockTest, MonotonicMillisecondsNeverGoBack) {
  auto clock = MakeSystemClock();
  int64_t last = clock->MonotonicMs();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = clock->MonotonicMs();
    // Equal readings are fine, since many calls fall within one millisecond.
    EXPECT_GE(now, last);
    last = now;
  }
  clock->Sleep(30);
  EXPECT_GE(clock->MonotonicMs() - last, 29);  // whole milliseconds
}

}  // namespace
}  // namespace morva
