#pragma once
// Date and time of day. Injectable: the programs take a Clock&, tests pass a FakeClock
// that they advance; a sleep on the fake clock advances it instead of waiting.

#include <cstdint>
#include <memory>

#include "platform/dos_find.h"

namespace morva {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time now.
  virtual DosDateTime Now() = 0;
  // Seconds since local midnight, with the fraction (0 <= value < 86400).
  virtual double SecondsSinceMidnight() = 0;
  // Waits `milliseconds`. A fake clock advances by that much at once.
  virtual void Sleep(int64_t milliseconds) = 0;
};

// The host clock (clock_gettime and the local time zone).
std::unique_ptr<Clock> MakeSystemClock();

// The local date and time of a host time (seconds since the epoch), to the second.
DosDateTime LocalDateTime(int64_t secondsSinceEpoch);

// A clock that stands still until told: starts at `start` + `fraction` seconds.
class FakeClock : public Clock {
 public:
  explicit FakeClock(const DosDateTime& start, double fraction = 0.0);
  DosDateTime Now() override;
  double SecondsSinceMidnight() override;
  void Sleep(int64_t milliseconds) override { Advance(static_cast<double>(milliseconds) / 1000.0); }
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
