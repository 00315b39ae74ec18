/*
 * Writes text with escape sequences through AnsiSys and reads back what reached the TextScreen:
 * characters, attributes and the cursor, with rows and columns counted from 1. By default output
 * is confined to rows 1 to 23, and the two rows below keep their status lines. Large tables cover
 * cursor movement and colours, while separate tests cover scrolling, the bell and the parser on
 * its own. AnsiSys keeps its state between writes, so a sequence may begin in one and end in the
 * next.
 */
#include "platform/screen/ansi_sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace {

// RowText gives a row at full width, so expected text is filled up with blanks to match.
std::string Padded(std::string text) {
  text.resize(kScreenCols, ' ');
  return text;
}

// A screen case: the writes (each a separate Write call), rows expected afterwards, and the
// cursor. Rows not named must be blank.
struct ScreenCase {
  const char* name;
  std::vector<std::string> writes;
  std::vector<std::pair<int, std::string>> rows;
  int cursor_row;
  int cursor_col;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// ScreenCase. A failure then shows the name of the case instead of its raw contents.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class AnsiScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(AnsiScreenTest, ShowsExpectedScreen) {
  const ScreenCase& c = GetParam();
  TextScreen screen;
  AnsiSys ansi(screen);
  // A single AnsiSys takes all the writes of a case; this is what the Split cases rely on, with
  // ESC in one write and "[2;2HB" in the next.
  for (const std::string& w : c.writes) ansi.Write(w);
  for (int row = 1; row <= kScreenRows; ++row) {
    // Rows the case does not name are compared with blanks, so stray output anywhere on the screen
    // fails, the status rows included.
    std::string expected;
    for (const auto& [r, text] : c.rows)
      if (r == row) expected = text;
    EXPECT_EQ(screen.RowText(row), Padded(expected)) << "row " << row;
  }
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorCol(), c.cursor_col);
}

// Fills a row exactly. The wrap comes at once, so the cursor is then at row 2, column 1 before
// anything more is written.
const std::string k80(80, 'x');

// Some cases traced: in CursorForwardBack the column goes 1, 2, 7, 5, 4, as a parameter of 0 moves
// by one. Tab stops are at columns 9, 17 and so on, so after "ab" and a tab the c lands in column
// 9. "abcdef" leaves the cursor in column 7; three back is column 4, and erasing up to the cursor
// takes that column too, leaving "ef". With wrap off, y and z both land in column 80 and z
// remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiScreenTest,
    testing::Values(
        ScreenCase{"PlainText", {"Hello"}, {{1, "Hello"}}, 1, 6},
        ScreenCase{"CrLf", {"A\r\nB"}, {{1, "A"}, {2, "B"}}, 2, 2},
        ScreenCase{"LineFeedKeepsColumn", {"AB\nC"}, {{1, "AB"}, {2, "  C"}}, 2, 4},
        ScreenCase{"WrapsAtOnceAfterColumn80", {k80}, {{1, k80}}, 2, 1},
        ScreenCase{"WrappedTextGoesOn", {k80 + "y"}, {{1, k80}, {2, "y"}}, 2, 2},
        ScreenCase{"CrAfterFullRowIsOnNextRow", {k80 + "\rz"}, {{1, k80}, {2, "z"}}, 2, 2},
        ScreenCase{"BackspaceMovesWithoutErasing", {"AB\b"}, {{1, "AB"}}, 1, 2},
        ScreenCase{"BackspaceStopsAtColumn1", {"\b\bA"}, {{1, "A"}}, 1, 2},
        ScreenCase{"TabToNextStop", {"ab\tc"}, {{1, "ab      c"}}, 1, 10},
        ScreenCase{"TabFromStopGoesToNext", {"12345678\tc"}, {{1, "12345678        c"}}, 1, 18},
        ScreenCase{"TabWritesBlanksOverText", {"abcdefgh\r\t"}, {{1, "        "}}, 1, 9},
        ScreenCase{"TabAtColumn80Wraps",
                   {std::string(79, '-') + "\tz"},
                   {{1, std::string(79, '-')}, {2, "z"}},
                   2,
                   2},
        ScreenCase{"CupWithParameters", {"\x1b[5;10HX"}, {{5, "         X"}}, 5, 11},
        ScreenCase{"CupDefaultsHome", {"abc\x1b[HX"}, {{1, "Xbc"}}, 1, 2},
        ScreenCase{"CupFForm", {"\x1b[2;3fX"}, {{2, "  X"}}, 2, 4},
        ScreenCase{"CupEmptyRowParameter", {"\x1b[;4HX"}, {{1, "   X"}}, 1, 5},
        ScreenCase{"CupZeroIsOne", {"\x1b[0;0HX"}, {{1, "X"}}, 1, 2},
        ScreenCase{"CupClampedToTextWindow", {"\x1b[99;99H"}, {}, 23, 80},
        ScreenCase{"CupRow25StaysInWindow", {"\x1b[25;1HX"}, {{23, "X"}}, 23, 2},
        ScreenCase{"CursorUpDefaultAndClamp", {"\x1b[3;5H\x1b[A\x1b[9A"}, {}, 1, 5},
        ScreenCase{"CursorDownClampedAt23", {"\x1b[B\x1b[40B"}, {}, 23, 1},
        ScreenCase{"CursorForwardBack", {"\x1b[C\x1b[5C\x1b[2D\x1b[0D"}, {}, 1, 4},
        ScreenCase{"CursorForwardClamped", {"\x1b[200C"}, {}, 1, 80},
        ScreenCase{"SaveRestoreCursor",
                   {"\x1b[4;7H\x1b[s\x1b[HAB\x1b[uX"},
                   {{1, "AB"}, {4, "      X"}},
                   4,
                   8},
        ScreenCase{"RestoreWithoutSaveIsHome", {"\x1b[9;9H\x1b[uX"}, {{1, "X"}}, 1, 2},
        ScreenCase{"EraseToEndOfLine", {"abcdef\x1b[4D\x1b[K"}, {{1, "ab"}}, 1, 3},
        ScreenCase{"EraseStartOfLineToCursor", {"abcdef\x1b[3D\x1b[1K"}, {{1, "    ef"}}, 1, 4},
        ScreenCase{"EraseWholeLine", {"abc\r\nabc\x1b[2K"}, {{1, "abc"}}, 2, 4},
        ScreenCase{"ClearHomes", {"abc\r\ndef\x1b[2JZ"}, {{1, "Z"}}, 1, 2},
        ScreenCase{"OtherEraseDisplayIgnored", {"abc\x1b[J\x1b[1J"}, {{1, "abc"}}, 1, 4},
        ScreenCase{"SplitEscape", {"A\x1b", "[2;2HB"}, {{1, "A"}, {2, " B"}}, 2, 3},
        ScreenCase{"SplitInsideParameters", {"\x1b[1", "0;", "2", "HX"}, {{10, " X"}}, 10, 3},
        ScreenCase{"SplitBeforeFinal", {"\x1b[2", "J", "Q"}, {{1, "Q"}}, 1, 2},
        ScreenCase{"UnknownSequencesSwallowed",
                   {"A\x1b[?25lB\x1b[6nC\x1b[1;2;3zD\x1b"
                    "7E\x1b[=3hF\x1b(BG"},
                   {{1, "ABCDEFG"}},
                   1,
                   8},
        ScreenCase{"KeyReassignmentSwallowed", {"A\x1b[0;68;\"DEL *.*\";13pB"}, {{1, "AB"}}, 1, 3},
        ScreenCase{"EscEscStartsAgain", {"\x1b\x1b[3CX"}, {{1, "   X"}}, 1, 5},
        ScreenCase{"EscBeforeControlLetsItAct", {"abc\x1b\rX"}, {{1, "Xbc"}}, 1, 2},
        ScreenCase{"ControlInsideSequenceActs", {"abc\x1b[1\rX"}, {{1, "Xbc"}}, 1, 2},
        ScreenCase{"OverlongSequenceDropped",
                   {"A\x1b[" + std::string(300, '1') + "mB"},
                   {{1, "AB"}},
                   1,
                   3},
        ScreenCase{"FormFeedShowsGlyph", {"a\x0c"}, {{1, "a\x0c"}}, 1, 3},
        ScreenCase{"ControlGlyphsShown",
                   {std::string("\x01\x02\x1a\x00", 4)},
                   {{1, std::string("\x01\x02\x1a\x00", 4)}},
                   1,
                   5},
        ScreenCase{"WrapOffKeepsColumn80",
                   {"\x1b[=7l" + k80 + "yz"},
                   {{1, std::string(79, 'x') + "z"}},
                   1,
                   80},
        ScreenCase{"WrapOnAgain", {"\x1b[?7l\x1b[?7h" + k80}, {{1, k80}}, 2, 1},
        // Sequences with the other private markers are swallowed: no wrap change, no move.
        ScreenCase{"OtherMarkersDoNothing",
                   {"\x1b[>7l\x1b[<7l\x1b[>5;9H" + k80 + "y"},
                   {{1, k80}, {2, "y"}},
                   2,
                   2}),
    [](const testing::TestParamInfo<ScreenCase>& param_info) {
      // GoogleTest makes this part of the test's name, so case names must be unique and hold no
      // blanks or punctuation.
      return std::string(param_info.param.name);
    });

// Rows 24 and 25 hold the status lines and must survive all text output.
class StatusRowsTest : public testing::Test {
 protected:
  // The rows are drawn straight onto the screen, not through ansi. Their colours differ, so a row
  // that was moved or recoloured shows up.
  void SetUp() override {
    screen.PrintAt(24, 1, "status line 24", 0x1E);
    screen.PrintAt(25, 1, "status line 25", 0x1F);
  }
  void ExpectStatusRowsKept() {
    EXPECT_EQ(screen.RowText(24), Padded("status line 24"));
    EXPECT_EQ(screen.RowText(25), Padded("status line 25"));
    // Column 14 holds the last character of the status text.
    EXPECT_EQ(screen.At(24, 14).attr, 0x1E);
    EXPECT_EQ(screen.At(25, 14).attr, 0x1F);
  }
  // Declared before ansi, which is built on it.
  TextScreen screen;
  AnsiSys ansi{screen};
};

TEST_F(StatusRowsTest, LineFeedOnRow23ScrollsOnlyTheTextWindow) {
  for (int i = 1; i <= 23; ++i) {
    ansi.Write("line " + std::to_string(i));
    if (i < 23) ansi.Write("\r\n");
  }
  // The blue background makes the check below meaningful: if the freed row took the current
  // colour, it would be 0x17 instead of 0x07.
  ansi.Write("\x1b[44m\r\n");
  EXPECT_EQ(screen.RowText(1), Padded("line 2"));
  EXPECT_EQ(screen.RowText(22), Padded("line 23"));
  EXPECT_EQ(screen.RowText(23), Padded(""));
  EXPECT_EQ(screen.At(23, 1).attr, 0x07) << "the freed row is blanked in attribute 7";
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorCol(), 1);
  ExpectStatusRowsKept();
}

TEST_F(StatusRowsTest, WrapOnRow23Scrolls) {
  // The 80 characters fill row 23, and the wrap after the last one scrolls the window: the full
  // row moves up to 22 and "next" starts on the empty row 23.
  ansi.Write("top\x1b[23;1H" + std::string(80, 'w') + "next");
  EXPECT_EQ(screen.RowText(1), Padded(""));  // "top" scrolled away
  EXPECT_EQ(screen.RowText(22), std::string(80, 'w'));
  EXPECT_EQ(screen.RowText(23), Padded("next"));
  EXPECT_EQ(screen.CursorRow(), 23);
  ExpectStatusRowsKept();
}

TEST_F(StatusRowsTest, ClearScreenClearsOnlyTheWindowInCurrentColour) {
  ansi.Write("text\x1b[0;44m\x1b[2J");
  EXPECT_EQ(screen.RowText(1), Padded(""));
  // Grey on blue, 0x10 + 0x07. Clearing uses the current colour, unlike a scroll, which blanks in
  // attribute 7.
  EXPECT_EQ(screen.At(1, 1).attr, 0x17);
  EXPECT_EQ(screen.At(23, 80).attr, 0x17);
  ExpectStatusRowsKept();
}

TEST_F(StatusRowsTest, TextBelowTheWindowScrollsBackIntoIt) {
  // The cursor was put on a status row directly (as after drawing the status lines).
  screen.SetCursor(25, 1);
  ansi.Write("\n");
  EXPECT_EQ(screen.CursorRow(), 23);
  ExpectStatusRowsKept();
}

TEST(AnsiSysTest, FullScreenWindowScrollsAllRows) {
  TextScreen screen;
  // The second argument is the last row of the window. At 25 there are no protected rows, so the
  // line feed on row 25 moves "last" up to row 24.
  AnsiSys ansi(screen, kScreenRows);
  ansi.Write("first\x1b[25;1Hlast\n");
  EXPECT_EQ(screen.RowText(24), Padded("last"));
  EXPECT_EQ(screen.CursorRow(), 25);
}

// A sequence and the DOS attribute it must leave: the low three bits are the foreground, 0x08 is
// bright, the next three bits are the background and 0x80 is blink.
struct SgrCase {
  const char* sequence;
  uint8_t attr;
};

void PrintTo(const SgrCase& c, std::ostream* os) {
  char attr[8];
  // PrintToString below writes ESC in escaped form, so a failing case does not send a real colour
  // change to the terminal.
  std::snprintf(attr, sizeof attr, "0x%02X", c.attr);
  *os << ::testing::PrintToString(std::string(c.sequence)) << " -> " << attr;
}

class SgrTest : public testing::TestWithParam<SgrCase> {};

TEST_P(SgrTest, SetsAttributeOfTextWritten) {
  TextScreen screen;
  AnsiSys ansi(screen);
  ansi.Write(std::string(GetParam().sequence) + "X");
  EXPECT_EQ(screen.At(1, 1).attr, GetParam().attr) << GetParam().sequence;
  EXPECT_EQ(screen.At(1, 1).ch, 'X');
  // The attribute has to stay current after the character, not just colour that one cell.
  EXPECT_EQ(screen.Attribute(), GetParam().attr);
}

// ANSI and DOS number the colours differently: 31 is red, which is 4 here, and 34 is blue, which
// is 1. So 5;1;31 gives 0x80 + 0x08 + 0x04 = 0x8C. Bright outlasts a change of colour: 1;31 and
// then 32 gives 0x0A. Reverse is a state and not a swap: a second 7 changes nothing, and a 31
// after it colours the background, giving 0x40. Code 8 makes the foreground equal to the
// background, 0x11 on blue.
INSTANTIATE_TEST_SUITE_P(
    Cases, SgrTest,
    testing::Values(SgrCase{"", 0x07}, SgrCase{"\x1b[1m", 0x0F}, SgrCase{"\x1b[0;31m", 0x04},
                    SgrCase{"\x1b[0;1;31m", 0x0C}, SgrCase{"\x1b[0;30m", 0x00},
                    SgrCase{"\x1b[0;1;30m", 0x08}, SgrCase{"\x1b[0;33m", 0x06},
                    SgrCase{"\x1b[0;34m", 0x01}, SgrCase{"\x1b[0;1;36m", 0x0B},
                    SgrCase{"\x1b[1;37;44m", 0x1F}, SgrCase{"\x1b[5;1;31m", 0x8C},
                    SgrCase{"\x1b[1;40;36m", 0x0B}, SgrCase{"\x1b[46m", 0x37},
                    SgrCase{"\x1b[41m\x1b[0m", 0x07}, SgrCase{"\x1b[1;31m\x1b[m", 0x07},
                    SgrCase{"\x1b[1;31m\x1b[32m", 0x0A}, SgrCase{"\x1b[5m\x1b[34m", 0x81},
                    SgrCase{"\x1b[7m", 0x70}, SgrCase{"\x1b[7;31m", 0x40},
                    SgrCase{"\x1b[7m\x1b[7m", 0x70}, SgrCase{"\x1b[7m\x1b[0m", 0x07},
                    SgrCase{"\x1b[44m\x1b[8m", 0x11}, SgrCase{"\x1b[1;4;22;39;31m", 0x0C}));

// The change starts from the attribute the screen has now, not from one AnsiSys remembers: the
// colour bits go from 6 to 4, while bright and the blue background stay, so 0x1E becomes 0x1C.
TEST(AnsiSysTest, SgrChangesAColourSetDirectlyOnTheScreen) {
  TextScreen screen;
  AnsiSys ansi(screen);
  screen.SetAttribute(0x1E);  // yellow on blue, as the status lines leave it
  ansi.Write("\x1b[31mX");
  EXPECT_EQ(screen.At(1, 1).attr, 0x1C);
}

TEST(AnsiSysTest, BellBeepsAndWritesNothing) {
  TextScreen screen;
  AnsiSys ansi(screen);
  int beeps = 0;
  ansi.SetBeep([&beeps] { ++beeps; });
  // The literal is split because b is a hex digit and would otherwise be read as part of \x07.
  ansi.Write(
      "a\x07\x07"
      "b");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(screen.Text(1, 1, 3), "ab ");
  EXPECT_EQ(screen.CursorCol(), 3);
}

TEST(AnsiSysTest, ParserReportsParametersAndMarker) {
  // Stands in for the screen and records what the parser reports, so that parameters are seen
  // before defaults are applied to them.
  struct Recorder : AnsiHandler {
    void Print(uint8_t ch) override { printed.push_back(static_cast<char>(ch)); }
    void Csi(char marker, const std::vector<int>& params, char final_byte) override {
      calls.push_back({marker, params, final_byte});
    }
    struct Call {
      char marker;
      std::vector<int> params;
      char final_byte;
    };
    std::string printed;
    std::vector<Call> calls;
  } rec;
  AnsiParser parser(rec);
  // A parameter left out before a semicolon is reported as -1, which keeps it apart from a typed
  // 0. A sequence with no parameters gives an empty list, and 99999 is capped at 9999. The last
  // sequence has no final byte yet, so it is reported after the next Feed.
  parser.Feed("\x1b[;5H\x1b[=7l\x1b[m\x1b[99999m\x1b[1;2");
  EXPECT_TRUE(parser.InSequence());
  parser.Feed("m");
  EXPECT_FALSE(parser.InSequence());
  ASSERT_EQ(rec.calls.size(), 5u);
  EXPECT_EQ(rec.calls[0].params, (std::vector<int>{-1, 5}));
  EXPECT_EQ(rec.calls[0].final_byte, 'H');
  EXPECT_EQ(rec.calls[1].marker, '=');
  EXPECT_EQ(rec.calls[1].params, (std::vector<int>{7}));
  EXPECT_TRUE(rec.calls[2].params.empty());
  EXPECT_EQ(rec.calls[3].params, (std::vector<int>{9999}));
  EXPECT_EQ(rec.calls[4].params, (std::vector<int>{1, 2}));
  // Nothing of a sequence may leak out as text.
  EXPECT_EQ(rec.printed, "");
}

}  // namespace
}  // namespace morva
