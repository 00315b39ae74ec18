/*
 * Checks the console helpers on string streams: completing a typed upload path, reading typed
 * lines up to the end of input, and clearing the screen.
 */
#include "converters/converter_console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morva {
namespace {

// Blanks around the path go, and a backslash is added unless the path already ends in either kind
// of slash, even after a path written with forward slashes.
TEST(ConverterConsole, UploadPathGetsItsSeparator) {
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
  ConverterConsole console{in, out, false, false};
  EXPECT_EQ(ReadTypedLine(console), "C:\\UP");
  EXPECT_EQ(ReadTypedLine(console), "second");
  EXPECT_EQ(ReadTypedLine(console), "");  // end of input: an empty line, no hang
  EXPECT_EQ(out.str(), "\n\n\n");         // nothing echoed the Enter keys

  std::istringstream typed("x\n");
  std::ostringstream screen;
  ConverterConsole terminal{typed, screen, true, true};
  ClearConverterScreen(terminal);
  EXPECT_EQ(ReadTypedLine(terminal), "x");
  EXPECT_EQ(screen.str(), "\x1b[2J\x1b[H");
  // Here just the third field differs from the terminal above, and the clear sequence is no longer
  // written.
  ConverterConsole piped{typed, screen, false, true};
  ClearConverterScreen(piped);
  EXPECT_EQ(screen.str(), "\x1b[2J\x1b[H");
}

}  // namespace
}  // namespace morva
