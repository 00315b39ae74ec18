/*
 * Runs CleanDescription over a table of raw description texts and compares the lines it returns.
 * The cases cover line ends, escape sequences, control characters and the limits of 45 characters
 * and ten lines.
 */
#include "tools/mvscan/description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

// Five characters over the limit of 45. In the case that uses it the second line shows the order
// of steps: 44 y, two blanks and a z are cut to 45 first, and then the blank left at the end is
// removed.
const std::string k50 = std::string(50, 'x');

const Case kCases[] = {
    {"CR LF, LF and CR end lines", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
    {"colours and cursor moves go",
     "\x1b[1;33mGOLD\x1b[0m \x1b[2J\x1b[10Cok\x1b"
     "7!",
     {"GOLD ok!"}},
    {"a sequence cut by a line end keeps the line end", "a\x1b[1;\r\nb", {"a", "b"}},
    {"control characters go, a tab is a blank", "be\x07l\x08l\x00s\tand\x7f!"s, {"bells and!"}},
    {"Ctrl-Z ends the text", "text\r\n\x1a\r\nafter the end", {"text"}},
    {"blank lines around the text go, those inside stay",
     "\r\n  \r\nA\r\n\r\nB\r\n\r\n\r\n",
     {"A", "", "B"}},
    {"lines are cut to 45 and lose trailing blanks",
     k50 + "\r\n" + std::string(44, 'y') + "  z",
     {std::string(45, 'x'), std::string(44, 'y')}},
    {"the DOS character set stays", "\xc9\xcd\xbb box", {"\xc9\xcd\xbb box"}},
    {"ten lines at most",
     "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {"the tenth line blank: nine",
     "1\n2\n3\n4\n5\n6\n7\n8\n9\n\n11",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    {"only sequences and blanks: nothing", "\x1b[0m  \r\n\t\r\n\x1b[2J", {}},
    {"empty", "", {}},
};

TEST(CleanDescriptionTest, MakesTheTextFitForAList) {
  for (const Case& c : kCases) {
    // EXPECT lets the remaining cases run after a failure.
    EXPECT_EQ(CleanDescription(c.text), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace morva
