/*
 * Checks the conversion of area lines made of a directory, a security level and a name. Single
 * lines go through AreaFromCtlLine first, then a whole list through ConvertFlsearchCtl, which must
 * keep the order and report the lines it could not use.
 */
#include "converters/quickbbs_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

constexpr std::string_view kUpload = "C:\\UPLOADS\\";

// The directory must come with its separator, because the list file's name is appended directly to
// it.
AreaEntry Expected(std::string dl, std::string name, int32_t security) {
  return AreaEntry{
      dl, std::move(name), security, "XX", "N", std::string(kUpload), dl + "Files.bbs", "Y", "Y"};
}

TEST(QuickBbsLine, SplitsDirectorySecurityAndName) {
  struct Case {
    const char* line;
    AreaEntry area;
  };
  // The level is read from leading digits: "12abc" gives 12, "ten" gives 0, and 99999999999 is
  // held at 2147483647, the largest int32_t. Blanks inside a name stay, those around it go.
  const std::vector<Case> cases{
      {"C:\\FILES\\UTIL 10 Utility programs",
       Expected("C:\\FILES\\UTIL\\", "Utility programs", 10)},
      {"C:\\FILES\\GAMES\\   20    Games,  all kinds   ",
       Expected("C:\\FILES\\GAMES\\", "Games,  all kinds", 20)},
      {"  C:\\LEAD 5 Leading blanks", Expected("C:\\LEAD\\", "Leading blanks", 5)},
      {"C:\\X ten Not a number", Expected("C:\\X\\", "Not a number", 0)},
      {"C:\\X 12abc Digits first", Expected("C:\\X\\", "Digits first", 12)},
      {"C:\\X 99999999999 Huge", Expected("C:\\X\\", "Huge", 2147483647)},
      {"/srv/bbs/files/ 1 Host path", Expected("/srv/bbs/files/", "Host path", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AreaEntry area;
    std::string reason;
    ASSERT_TRUE(AreaFromCtlLine(c.line, kUpload, area, reason)) << reason;
    EXPECT_EQ(area, c.area);
  }
}

TEST(QuickBbsLine, LinesWithoutSecurityOrNameAreRefused) {
  // The last line shows that blanks after the level do not count as a name.
  for (const char* line : {"C:\\FILES\\UTIL", "C:\\FILES\\UTIL 10", "C:\\FILES\\UTIL   10   "}) {
    SCOPED_TRACE(line);
    AreaEntry area;
    std::string reason;
    EXPECT_FALSE(AreaFromCtlLine(line, kUpload, area, reason));
    EXPECT_FALSE(reason.empty());
  }
}

TEST(QuickBbsFile, KeepsOrderSkipsEmptyLinesAndCountsEveryLine) {
  const std::vector<std::string> lines{"C:\\A 10 First",  "",         "   ",           "C:\\BROKEN",
                                       "C:\\B 20 Second", "C:\\C 30", "C:\\D 40 Third"};
  const QuickBbsConversion result = ConvertFlsearchCtl(lines, kUpload);
  ASSERT_EQ(result.areas.size(), 3u);
  EXPECT_EQ(result.areas[0].AreaName, "First");
  EXPECT_EQ(result.areas[1].AreaName, "Second");
  EXPECT_EQ(result.areas[2].AreaName, "Third");
  // Blank lines are passed over without a report but still counted, so the broken lines at indexes
  // 3 and 5 are reported as 4 and 6.
  ASSERT_EQ(result.skipped.size(), 2u);
  EXPECT_EQ(result.skipped[0].lineNumber, 4u);
  EXPECT_EQ(result.skipped[1].lineNumber, 6u);
  EXPECT_TRUE(ConvertFlsearchCtl({}, kUpload).areas.empty());
}

}  // namespace
}  // namespace morva
