/*
 * Keeps simulated time as a day number plus nanoseconds since midnight. Setting and moving the
 * time both go through Advance, which brings the nanoseconds back into one day, and the readers
 * derive their values from that pair without changing it.
 */
#include "support/fake_clock.h"

#include <time.h>

#include <cmath>

namespace morva {
namespace {

constexpr int64_t kNanosecondsPerDay = 86400LL * 1000000000LL;

}  // namespace

FakeClock::FakeClock(const DosDateTime& start, double fraction) {
  Set(start, fraction);
}

void FakeClock::Set(const DosDateTime& when, double fraction) {
  days_ = DaysFromCivil(when.year, when.month, when.day);
  nanoseconds_ = (when.hour * 3600LL + when.minute * 60LL + when.second) * 1000000000LL;
  Advance(fraction);
}

void FakeClock::Advance(double seconds) {
  nanoseconds_ += std::llround(seconds * 1e9);
  // Whole days carried into the date, in either direction.
  int64_t carry = nanoseconds_ / kNanosecondsPerDay;
  nanoseconds_ %= kNanosecondsPerDay;
  // C++ division truncates toward zero: one second back from midnight gives carry 0 and a
  // remainder of -1 s, which becomes 86399 s with carry -1, the day before.
  if (nanoseconds_ < 0) {
    nanoseconds_ += kNanosecondsPerDay;
    --carry;
  }
  days_ += carry;
}

DosDateTime FakeClock::Now() {
  DosDateTime out;
  CivilFromDays(days_, out.year, out.month, out.day);
  const int64_t secs = nanoseconds_ / 1000000000LL;
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  return out;
}

int64_t FakeClock::MonotonicMs() {
  return (days_ * kNanosecondsPerDay + nanoseconds_) / 1000000;
}

int64_t FakeClock::HostTimeNs() {
  const DosDateTime now = Now();
  tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  // A negative value makes mktime work out whether daylight saving time applies at that date and
  // time.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000000000LL + nanoseconds_ % 1000000000LL;
}

double FakeClock::SecondsSinceMidnight() {
  return static_cast<double>(nanoseconds_) / 1e9;
}

}  // namespace morva
