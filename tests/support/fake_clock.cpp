#include "support/fake_clock.h"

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

int64_t FakeClock::SteadyMs() {
  return days_ * 86400000LL + nanoseconds_ / 1000000LL;
}

double FakeClock::SecondsSinceMidnight() {
  return static_cast<double>(nanoseconds_) / 1e9;
}

}  // namespace morva
