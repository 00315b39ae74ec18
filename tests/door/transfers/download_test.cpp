// The download request's rules that need no session: the download hours.

#include <gtest/gtest.h>

#include "door/transfers/download_request.h"

namespace morva {
namespace {

TEST(DownloadTest, DownloadHours) {
  struct Case {
    const char* start;
    const char* end;
    DosDateTime now;
    bool allowed;
  } cases[] = {
      {"08:00", "12:00", {2026, 12, 20, 8, 0, 0}, true},
      {"08:00", "12:00", {2026, 12, 20, 7, 59, 59}, false},
      {"08:00", "12:00", {2026, 12, 20, 11, 59, 59}, true},
      {"08:00", "12:00", {2026, 12, 20, 12, 0, 0}, false},  // the end's minute is outside
      {"22:00", "06:00", {2026, 12, 20, 23, 30, 0}, true},  // a window across midnight
      {"22:00", "06:00", {2026, 12, 20, 5, 59, 0}, true},
      {"22:00", "06:00", {2026, 12, 20, 14, 0, 0}, false},
      {"00:01", "23:59", {2026, 12, 20, 0, 0, 30}, false},
  };
  for (const Case& c : cases) {
    DoorSettings settings;
    settings.DlHoursStart = c.start;
    settings.DlHoursEnd = c.end;
    EXPECT_EQ(WithinDownloadHours(settings, c.now), c.allowed)
        << c.start << "-" << c.end << " at " << c.now.hour << ":" << c.now.minute;
  }
}

}  // namespace
}  // namespace morva
