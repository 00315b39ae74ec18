#pragma once
// A clock for tests: time stands still until the test moves it, and a sleep advances it at
// once instead of waiting.

#include <cstdint>

#include "platform/dos/clock.h"

namespace morva {

// A clock that stands still until told: starts at `start` + `fraction` seconds.
class FakeClock : public Clock {
 public:
  explicit FakeClock(const DosDateTime& start, double fraction = 0.0);
  DosDateTime Now() override;
  double SecondsSinceMidnight() override;
  void Sleep(int64_t milliseconds) override { Advance(static_cast<double>(milliseconds) / 1000.0); }
  // The time since 1970-01-01 by this clock, in milliseconds: it goes back only when the
  // test sets the clock back.
  int64_t SteadyMs() override;
  // Moves time forward (backward for a negative amount), across midnight into the next
  // day when it gets there.
  void Advance(double seconds);
  void Set(const DosDateTime& when, double fraction = 0.0);

 private:
  // Whole nanoseconds, so that many small sleeps add up exactly.
  int64_t days_ = 0;         // days since 1970-01-01
  int64_t nanoseconds_ = 0;  // since midnight, 0 <= value < one day
};

}  // namespace morva
