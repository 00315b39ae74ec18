// The caller statistics screen ("Y") byte for byte, and the single-precision ratio text.

#include "door/app/statistics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.h"

namespace morva {
namespace {

using testing::DoorSession;
using ::testing::HasSubstr;

// Spelling indents as counts keeps the columns in the expected text readable; a wrong count fails
// the match, as the screen is compared byte for byte.
std::string B(size_t n) {
  return std::string(n, ' ');
}

// The first character is the sign position: a blank for zero and positive values, "-" for negative
// ones, so -0.25 gives "-.25".
TEST(RatioTextTest, ShortestFormUpToSevenDigitsWithoutALeadingZero) {
  // Zeros right after the point don't use up the seven digits: 1/32767 keeps 3051851 behind four
  // of them, with no exponent. 100/7 spends two digits before the point and five after it.
  const std::pair<float, const char*> cases[] = {
      {3.0f, " 3"},
      {15.0f, " 15"},
      {0.5f, " .5"},
      {2.5f, " 2.5"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.1f, " .1"},
      {100.0f / 7.0f, " 14.28571"},
      {32767.0f, " 32767"},
      {1.0f / 32767.0f, " .00003051851"},
      {0.0f, " 0"},
      {-2.0f, "-2"},
      {-0.25f, "-.25"},
      {1234567.0f, " 1234567"},
      {12345678.0f, " 12345680"},  // single precision holds 7 digits
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(SingleWithLeadingBlank(value), text) << value;
}

TEST(StatisticsTest, NineLinesByteForByte) {
  DoorSession bbs;
  // With no uploads the divisor counts as 1, so the ratio reads 3 - 1 and the downloads left are
  // 10 x 1 - 3 = 7.
  bbs.user.UserDownloads = 3;
  bbs.user.UserUploads = 0;
  bbs.user.UserDownK = 250;
  bbs.user.UserUpK = 100;
  bbs.CallerTypes("Y");
  bbs.CallerTypes("x");
  bbs.CallerTypes("R");
  bbs.Run();
  // The form feeds at both ends pin the limits: no indent or text may slip in before the title's
  // 21 blanks, and the key that ends the pause is not echoed.
  const std::string expected =
      "\f" + B(21) + "The Morva Stats for JOHN SMITH\r\n\r\n\r\n" +                             //
      B(7) + "BBS D/L Ratio  " + B(7) + "Your D/L Ratio  " + B(7) + "DL to Exceed Ratio\r\n" +  //
      B(9) + " 10 - 1" + B(15) + " 3 - 1" + B(18) + "   7\r\n\r\n" +                            //
      B(15) + "Number of Downloads" + B(15) + "Number of Uploads\r\n" +                         //
      B(22) + " 3" + B(29) + " 0\r\n\r\n" +                                                     //
      B(14) + "Amount of Download K" + B(15) + "Amount of Upload K\r\n" +                       //
      B(21) + " 250" + B(29) + " 100\r\n\r\n" +                                                 //
      B(17) + "Time Remaining" + B(17) + "Daily K Limit\r\n" +                                  //
      B(22) + " 60" + B(26) + " 500\r\n\r\n" +                                                  //
      "Hit Enter To Continue...\f";
  EXPECT_THAT(bbs.Sent(), HasSubstr(expected));
}

TEST(StatisticsTest, ColoursOfAnAnsiCaller) {
  DoorSession bbs;
  // This drop file entry turns the colour sequences on; the test above leaves it alone and expects
  // plain text.
  bbs.drop[9] = "1";
  bbs.user.UserDownloads = 3;
  bbs.user.UserUploads = 0;
  bbs.CallerTypes("Yx");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string white = "\x1b[0;1;37m";
  const std::string cyan = "\x1b[0;1;36m";
  EXPECT_THAT(bbs.Sent(), HasSubstr(B(21) + "\x1b[0;36mThe Morva Stats for " + cyan +
                                    "JOHN SMITH\r\n\r\n\r\n\x1b[0;1;32m" + B(7) + "BBS D/L"));
  // The amount left to exceed has no sequence of its own and stays in the white set for the "1"
  // before it.
  EXPECT_THAT(bbs.Sent(), HasSubstr(white + B(9) + " 10" + cyan + " - " + white + "1" + B(15) +
                                    white + " 3" + cyan + " - " + white + "1" + B(18) +
                                    "   7\r\n\r\n" + B(15) + "\x1b[0;1;35mNumber of Downloads" +
                                    B(15) + "\x1b[0;1;35mNumber of Uploads"));
  EXPECT_THAT(bbs.Sent(), HasSubstr(B(17) + "\x1b[0;1;31mTime Remaining"));
}

TEST(StatisticsTest, RatioAndWhatIsLeftBeforeIt) {
  // Mode "#" compares numbers of files and "K" compares kilobytes; the other pair is ignored, as
  // the last row shows with 5 downloads and a ratio of 0.
  struct Case {
    const char* mode;
    int64_t downloads, uploads, downK, upK;
    const char* exemptFlag;
    const char* ratio;
    const char* exceed;
  };
  // What is left is 10 x uploads - downloads: 1 against 2 gives 19, and 250 K against 100 K gives
  // 750k. Zero uploaded K counts as 1, hence 10k. Exemption wins over an exceeded ratio: the two
  // rows with 30 and 2 differ only in the flag.
  const Case cases[] = {
      {"#", 3, 0, 0, 0, "D2", " 3", "   7"},
      {"#", 30, 2, 0, 0, "D2", " 15", "  Exceeded"},
      {"#", 30, 2, 0, 0, "XX", " 15", "Exempt"},
      {"#", 10, 1, 0, 0, "D2", " 10", "  Exceeded"},  // the ratio reached is exceeded
      {"#", 1, 2, 0, 0, "D2", " .5", "   19"},
      {"#", 1, 3, 0, 0, "D2", " .3333333", "   29"},
      {"K", 0, 0, 250, 100, "D2", " 2.5", "   750k"},
      {"K", 5, 1, 0, 0, "D2", " 0", "   10k"},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.Config(kRatioMode) = c.mode;
    bbs.Config(kRatioExemptFlag) = c.exemptFlag;
    bbs.user.UserDownloads = c.downloads;
    bbs.user.UserUploads = c.uploads;
    bbs.user.UserDownK = c.downK;
    bbs.user.UserUpK = c.upK;
    bbs.CallerTypes("Yx");
    bbs.CallerTypes("R");
    bbs.Run();
    // The line end closes the match, so "   7" cannot pass on a longer number such as 75.
    EXPECT_THAT(bbs.Sent(),
                HasSubstr(" 10 - 1" + B(15) + c.ratio + " - 1" + B(18) + c.exceed + "\r\n\r\n"))
        << c.mode << " " << c.downloads << "/" << c.uploads << " " << c.downK << "/" << c.upK;
  }
}

// The title's 20 characters and the 61 of the name make 81, wider than an 80-column row, so the
// text must follow the form feed directly.
TEST(StatisticsTest, LongNameGetsNoIndent) {
  DoorSession bbs;
  bbs.drop[6] = std::string(40, 'A');
  bbs.drop[7] = std::string(20, 'B');
  bbs.CallerTypes("A");  // a name this long is never found in default.mv: leave the choice
  bbs.CallerTypes("Yx");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("\fThe Morva Stats for " + std::string(40, 'A') + " " +
                                    std::string(20, 'B')));
}

TEST(StatisticsTest, TimeAndDailyAllowanceAreTheCurrentOnes) {
  DoorSession bbs;
  bbs.user.UserLastDate = "12-20-26";  // downloaded today already: 500 - 40 left
  bbs.CallerTypesAt(100, "\r");
  // After 200 seconds 56 minutes 40 seconds remain, which the screen shows as 57.
  bbs.CallerTypesAt(200, "Y");  // at 14:03:20: 57 minutes left of 60
  bbs.CallerTypesAt(201, "x");
  bbs.CallerTypesAt(202, "R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr(B(22) + " 57" + B(26) + " 460\r\n\r\n"));
}

}  // namespace
}  // namespace morva
