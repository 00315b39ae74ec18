#pragma once
// A local date and time of day to the second, as DOS keeps them (file dates, the clock).

namespace morva {

struct DosDateTime {
  int year = 1980;  // four digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

}  // namespace morva
