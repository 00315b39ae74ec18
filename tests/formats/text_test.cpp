/*
 * Checks the text helpers: trimming, upper-casing, path endings, conversion between numbers and
 * text, clamping and replacement. Each test calls its helper directly and shares no state with the
 * others; the number reader and the replacement run through tables of cases.
 */
#include "formats/text.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/os/ascii.h"

namespace morva {
namespace {

TEST(TextTest, TrimRemovesBlanksOnly) {
  EXPECT_EQ(RightTrim("  a b  "), "  a b");
  EXPECT_EQ(LeftTrim("  a b  "), "a b  ");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("     "), "");
  EXPECT_EQ(Trim(""), "");
  // Tabs and other control bytes are data, not blanks.
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  // The explicit length is needed because a plain literal would end at the zero byte. That byte
  // must survive while the blank after it goes.
  EXPECT_EQ(RightTrim(std::string("x\0 ", 3)), std::string("x\0", 2));
}

TEST(TextTest, UpperCaseTouchesAsciiLettersOnly) {
  EXPECT_EQ(UpperAscii("c:\\files\\a-z.zip"), "C:\\FILES\\A-Z.ZIP");
  // CP437 accented letters (0x81 u-umlaut, 0x84 a-umlaut) stay as they are.
  EXPECT_EQ(UpperAscii("\x81\x84{`"), "\x81\x84{`");
}

TEST(TextTest, TrailingBackslash) {
  EXPECT_EQ(WithTrailingBackslash("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\BBS\\"), "C:\\BBS\\");
  // An empty path does not stay empty: it becomes a lone backslash, which DOS takes as the root of
  // the current drive.
  EXPECT_EQ(WithTrailingBackslash(""), "\\");
}

TEST(TextTest, BasicVal) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"2400", 2400},
      {"  10", 10},
      {"\t7", 7},
      {"-5", -5},
      {"+5", 5},
      {"19200 ARQ", 19200},
      {"12.7", 12},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {"x12", 0},
      {"- 3", 0},
      {"0007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<int64_t>::max()},
      {"99999999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  // BasicVal skips leading blanks and tabs, takes one sign and reads digits up to the first other
  // character, so "12.7" gives 12 and "- 3" gives 0. Values out of range stop at the nearest
  // 64-bit limit.
  for (const Case& c : cases) EXPECT_EQ(BasicVal(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextTest, NumberTexts) {
  // The blank stands where a minus sign would, so negative numbers get none.
  EXPECT_EQ(NumberWithLeadingBlank(5), " 5");
  EXPECT_EQ(NumberWithLeadingBlank(0), " 0");
  EXPECT_EQ(NumberWithLeadingBlank(-5), "-5");
  EXPECT_EQ(NumberText(5), "5");
  EXPECT_EQ(NumberText(-5), "-5");
}

TEST(TextTest, ClampNeverWraps) {
  // A plain narrowing cast would turn 32768 into -32768, and the 2^40 below into 0.
  EXPECT_EQ(ClampToInt16(32768), 32767);
  EXPECT_EQ(ClampToInt16(-32769), -32768);
  EXPECT_EQ(ClampToInt16(-12), -12);
  EXPECT_EQ(ClampToInt32(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ClampToInt32(-(int64_t{1} << 40)), std::numeric_limits<int32_t>::min());
}

// The search resumes one character after the inserted text. With "B$B$B$" and an empty
// replacement, the first pair goes and the search starts at index 1 of "B$B$"; it finds the pair
// at index 2, and "B$" is left. An empty search text changes nothing.
TEST(TextTest, ReplaceAllSkipsAfterEachReplacement) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"B$B$", "B$", "2400", "2400B$"},
      {"B$ B$", "B$", "2400", "2400 2400"},
      {"DSZ port 1 speed B$ sz @F$", "B$", "19200", "DSZ port 1 speed 19200 sz @F$"},
      {"no placeholder", "B$", "2400", "no placeholder"},
      {"", "B$", "2400", ""},
      // A replacement containing the search text is not replaced again.
      {"aXa", "a", "aa", "aaXaa"},
      // Empty replacement: the next search starts one character after the hole.
      {"B$B$B$", "B$", "", "B$"},
      {"xx", "", "y", "xx"},
      {"B$", "B$", "2400", "2400"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(text, c.result) << c.text << " / " << c.search << " / " << c.replacement;
  }
}

}  // namespace
}  // namespace morva
