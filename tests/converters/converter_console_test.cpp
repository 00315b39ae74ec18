/*
 * Checks how the converters take typed answers and repair text before it is stored. String streams
 * stand in for keyboard and screen, so a test can compare exactly what was echoed or cleared. The
 * repair cases run on single texts first and then on a whole area.
 */
#include "converters/converter_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace morva {
namespace {

TEST(ConverterConsole, UploadPathGetsItsSeparator) {
  // A path ending in "/" is left alone, but one without a separator gets a backslash even when it
  // is written with slashes. Blanks around the path go first.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\UPLOADS", "C:\\UPLOADS\\"}, {"C:\\UPLOADS\\", "C:\\UPLOADS\\"},
      {"  C:\\UP  ", "C:\\UP\\"},       {"/srv/bbs/up/", "/srv/bbs/up/"},
      {"/srv/bbs/up", "/srv/bbs/up\\"}, {"", "\\"},
  };
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(UploadPathFromTyped(typed), expected) << typed;
  }
}

TEST(ConverterConsole, TypedLineAndEndOfInput) {
  std::istringstream in("C:\\UP\r\nsecond\n");
  std::ostringstream out;
  // With both flags false, each read writes one line feed, including the read that meets the end
  // of input; hence three for two lines.
  ConverterConsole console{in, out, false, false};
  EXPECT_EQ(ReadTypedLine(console), "C:\\UP");
  EXPECT_EQ(ReadTypedLine(console), "second");
  EXPECT_EQ(ReadTypedLine(console), std::nullopt);  // end of input: no answer, no hang
  EXPECT_EQ(out.str(), "\n\n\n");                   // nothing echoed the Enter keys

  // An empty line is an answer; a last line without its line end is one too.
  std::istringstream lines("\nlast");
  ConverterConsole script{lines, out, false, false};
  EXPECT_EQ(ReadTypedLine(script), "");
  EXPECT_EQ(ReadTypedLine(script), "last");
  EXPECT_EQ(ReadTypedLine(script), std::nullopt);

  // Ctrl-D at a terminal: the next text starts on a line of its own.
  std::istringstream nothing("");
  std::ostringstream shown;
  ConverterConsole atTerminal{nothing, shown, true, true};
  EXPECT_EQ(ReadTypedLine(atTerminal), std::nullopt);
  EXPECT_EQ(shown.str(), "\n");

  std::istringstream typed("x\n");
  std::ostringstream screen;
  ConverterConsole terminal{typed, screen, true, true};
  ClearConverterScreen(terminal);
  EXPECT_EQ(ReadTypedLine(terminal), "x");
  EXPECT_EQ(screen.str(), "\x1b[2J\x1b[H");
  // Shares the screen stream with the terminal above. With the first flag false clearing writes
  // nothing, so the text still holds just one clear sequence.
  ConverterConsole piped{typed, screen, false, true};
  ClearConverterScreen(piped);
  EXPECT_EQ(screen.str(), "\x1b[2J\x1b[H");
}

TEST(ConverterConsole, TextsAreMadeStorable) {
  struct Case {
    std::string text;
    std::string storable;
    bool controls;
    bool quotes;
  };
  // Each control character becomes one blank, while quotes vanish and shorten the text: the last
  // case has three characters and keeps one blank.
  const Case cases[] = {
      {"C:\\FILES\\UTIL\\", "C:\\FILES\\UTIL\\", false, false},
      {"C:\\FILES\r\n", "C:\\FILES  ", true, false},
      {std::string("A\tB\x1a\x01") + "C\x7f", "A B  C\x7f", true, false},  // 127: a PC glyph
      {"The \"best\" files", "The best files", false, true},
      {"\"\x0c\"", " ", true, true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    TextRepairs repairs;
    MakeStorableText(text, repairs);
    EXPECT_EQ(text, c.storable) << c.text;
    EXPECT_EQ(repairs.controls, c.controls) << c.text;
    EXPECT_EQ(repairs.quotes, c.quotes) << c.text;
  }
  TextRepairs both{true, true};
  EXPECT_EQ(both.Describe(), "control characters replaced by blanks, double quotes removed");

  // The separator is added behind the CR LF before the repair, so the two blanks end up inside
  // both paths.
  AreaEntry area = ConvertedArea("C:\\NEW\r\n", "Fresh \"hot\"", 0, "C:\\UP\\", "files.bbs");
  const TextRepairs repairs = MakeStorableArea(area);
  EXPECT_TRUE(repairs.controls && repairs.quotes);
  EXPECT_EQ(area.DlPath, "C:\\NEW  \\");
  EXPECT_EQ(area.FilesBbsPath, "C:\\NEW  \\files.bbs");
  EXPECT_EQ(area.AreaName, "Fresh hot");
}

}  // namespace
}  // namespace morva
