#pragma once
// A clock for tests: time stands still until the test moves it, and a sleep advances it at
// once instead of waiting.

#include <cstdint>

#include "platform/os/clock.h"

namespace morva {

// A clock that stands still until told: starts at `start` + `fraction` seconds.
class FakeClock : public Clock {
 public:
  explicit FakeClock(const DosDateTime& start, double fraction = 0.0);
  DosDateTime Now() override;
  double SecondsSinceMidnight() override;
  void Sleep(int64_t milliseconds) override { Advance(static_cast<double>(milliseconds) / 1000.0); }
  // Its time in milliseconds since 1970-01-01 (as if that were the start of the monotonic
  // clock); back too, when the test sets the time back.
  int64_t MonotonicMs() override;
  // Its local date and time as the host's calendar time (in the local time zone).
  int64_t HostTimeNs() override;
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
