/*
 * Converts dates to day counts and back with integer arithmetic alone, and reads the host's
 * clocks. Local dates and times of day come from CLOCK_REALTIME through localtime_r, so they jump
 * when the host's time is set; intervals come from CLOCK_MONOTONIC. The clock class itself keeps
 * no state.
 */
#include "platform/os/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace morva {

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted first to round down: -1 gives
  // era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2000-03-01, era is 5 and doe 0: 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; the last term keeps the era's final day,
  // 146096, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

namespace {

class SystemClock : public Clock {
 public:
  DosDateTime Now() override { return LocalDateTime(HostNow(nullptr)); }

  double SecondsSinceMidnight() override {
    long nanoseconds = 0;
    const time_t now = HostNow(&nanoseconds);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(nanoseconds) / 1e9;
  }

  void Sleep(int64_t milliseconds) override {
    if (milliseconds <= 0) return;
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>((milliseconds % 1000) * 1000000)};
    // A signal ends nanosleep early with the remainder in `left`, so the loop waits only for the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  // Unqualified, the name would find this member and recurse.
  int64_t MonotonicMs() override { return morva::MonotonicMs(); }

  int64_t HostTimeNs() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }

 private:
  // The host time now in whole seconds, and the nanoseconds past them.
  static time_t HostNow(long* nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
    return now.tv_sec;
  }
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() {
  return std::make_unique<SystemClock>();
}

DosDateTime LocalDateTime(int64_t secondsSinceEpoch) {
  const time_t when = static_cast<time_t>(secondsSinceEpoch);
  tm local{};
  localtime_r(&when, &local);
  DosDateTime out;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return out;
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace morva
