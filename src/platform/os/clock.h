#pragma once
// Date and time of day. Injectable: the programs take a Clock&, tests pass a fake clock
// that they advance; a sleep on the fake clock advances it instead of waiting.

#include <cstdint>
#include <memory>

#include "platform/os/dos_date_time.h"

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
  // Milliseconds since an arbitrary start on a clock that never goes back, for intervals:
  // the host's monotonic clock. A fake clock's moves with its time.
  virtual int64_t MonotonicMs() = 0;
  // The calendar time in nanoseconds since 1970-01-01 00:00 UTC, the scale of the host's
  // file times. A fake clock gives its own date and time so.
  virtual int64_t HostTimeNs() = 0;
};

// The host clock (clock_gettime and the local time zone).
std::unique_ptr<Clock> MakeSystemClock();

// Milliseconds on the monotonic clock (for time-outs and intervals; never goes back).
int64_t MonotonicMs();

// The local date and time of a host time (seconds since the epoch), to the second.
DosDateTime LocalDateTime(int64_t secondsSinceEpoch);

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);

}  // namespace morva
