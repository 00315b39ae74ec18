/*
 * Feeds text and control sequences to AnsiSys and checks the TextScreen it draws on: characters,
 * attributes, cursor and the marks of what changed. Two tables cover screen contents and colours,
 * and a fixture fills rows 24 and 25, which output to the window above must leave alone. A
 * recorder behind AnsiHandler tests AnsiParser by itself. The last tests write the same bytes to
 * two screens, in large pieces and one at a time: a large Write may pass over text that scrolls
 * away within it, yet both screens must end up equal.
 */
#include "platform/screen/ansi_sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace {

// RowText gives a row at its full width, so expected text is filled up with blanks; text longer
// than a row would be cut.
std::string Padded(std::string text) {
  text.resize(kScreenCols, ' ');
  return text;
}

// A screen case: the writes (each a separate Write call), rows expected afterwards, and the
// cursor. Rows not named must be blank.
struct ScreenCase {
  // Also the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<std::string> writes;
  std::vector<std::pair<int, std::string>> rows;
  // Rows and columns count from 1, so after "Hello" the cursor is at 1, 6.
  int cursor_row;
  int cursor_col;
};

// Found by GoogleTest through the argument's type; it keeps raw escape bytes out of the test
// listing and failure messages.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class AnsiScreenTest : public testing::TestWithParam<ScreenCase> {};

// Sends every piece to one AnsiSys, so a sequence split between writes has to be carried over from
// call to call. All 25 rows are then compared, which also catches text that landed on a row the
// case does not name.
TEST_P(AnsiScreenTest, ShowsExpectedScreen) {
  const ScreenCase& c = GetParam();
  TextScreen screen;
  AnsiSys ansi(screen);
  for (const std::string& w : c.writes) ansi.Write(w);
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string expected;
    for (const auto& [r, text] : c.rows)
      if (r == row) expected = text;
    EXPECT_EQ(screen.RowText(row), Padded(expected)) << "row " << row;
  }
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorCol(), c.cursor_col);
}

// Exactly one full row. The cursor moves on as soon as column 80 is written, so after this it
// stands at 2, 1, and a carriage return stays on row 2.
const std::string k80(80, 'x');

// Some cases worked out: in "ab\tc" the tab runs from column 3 to the stop at 9, so the cursor
// ends at 10. CursorForwardBack goes 1, 2, 7, 5, 4, a count of 0 moving by one.
// EraseStartOfLineToCursor moves back from column 7 to 4 and blanks 1 to 4, the cursor's own cell
// included. With wrap off, each further character overwrites column 80, so only the last, "z",
// remains there. One literal is split before "7E" because a hex escape would take in those digits
// too.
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
      return std::string(param_info.param.name);
    });

// Rows 24 and 25 hold the status lines and must survive all text output.
class StatusRowsTest : public testing::Test {
 protected:
  // Drawn straight on the screen, not through `ansi`, whose window ends at row 23.
  void SetUp() override {
    screen.PrintAt(24, 1, "status line 24", 0x1E);
    screen.PrintAt(25, 1, "status line 25", 0x1F);
  }
  void ExpectStatusRowsKept() {
    EXPECT_EQ(screen.RowText(24), Padded("status line 24"));
    EXPECT_EQ(screen.RowText(25), Padded("status line 25"));
    // Column 14 holds the last character of the 14 in each status text, so its attribute is the
    // one given to PrintAt.
    EXPECT_EQ(screen.At(24, 14).attr, 0x1E);
    EXPECT_EQ(screen.At(25, 14).attr, 0x1F);
  }
  // Must be declared before `ansi`, which is built from it: members are constructed in order of
  // declaration.
  TextScreen screen;
  AnsiSys ansi{screen};
};

TEST_F(StatusRowsTest, LineFeedOnRow23ScrollsOnlyTheTextWindow) {
  for (int i = 1; i <= 23; ++i) {
    ansi.Write("line " + std::to_string(i));
    if (i < 23) ansi.Write("\r\n");
  }
  // Blue is chosen just before the scroll, so a freed row blanked in the current colour would show
  // 0x17 instead of 0x07.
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
  // The 80th "w" wraps on the window's last row and scrolls it by one, so the full row is found on
  // 22 and "next" on 23.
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
  // Unlike a row freed by scrolling, cleared cells take the current colour: 0 gives 0x07 and 44
  // puts blue in the background, making 0x17.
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
  // The second argument is the window's last row. With 25, the cursor can be placed on row 25 and
  // a line feed there moves "last" up to 24.
  AnsiSys ansi(screen, kScreenRows);
  ansi.Write("first\x1b[25;1Hlast\n");
  EXPECT_EQ(screen.RowText(24), Padded("last"));
  EXPECT_EQ(screen.CursorRow(), 25);
}

// The attribute byte holds the foreground in bits 0 to 2, bright in bit 3, the background in bits
// 4 to 6 and blink in bit 7. Red and blue trade places against the sequence's numbers: 31 gives 4
// and 34 gives 1. So 5;1;31 is 0x80 + 0x08 + 0x04 = 0x8C.
struct SgrCase {
  const char* sequence;
  uint8_t attr;
};

// PrintToString escapes the ESC byte, so the sequence can be read in a failure message.
void PrintTo(const SgrCase& c, std::ostream* os) {
  char attr[8];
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
  // The colour must also stay current for later text, not just be stored in the one cell.
  EXPECT_EQ(screen.Attribute(), GetParam().attr);
}

// Settings add up until a 0 or an empty sequence resets them to 0x07. Reverse swaps the colours
// after they are chosen: 7;31 is red on black turned round, 0x40, and a second 7 does not swap
// back. Code 8 draws the text in its background colour, so blue gives 0x11. Code 22 does not take
// bright away, as the last case shows.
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

TEST(AnsiSysTest, SgrChangesAColourSetDirectlyOnTheScreen) {
  TextScreen screen;
  AnsiSys ansi(screen);
  screen.SetAttribute(0x1E);  // yellow on blue, as the status lines leave it
  // The sequence works on the screen's present attribute: only the foreground changes, from 6 to
  // 4, while bright and the blue background stay, so 0x1E becomes 0x1C.
  ansi.Write("\x1b[31mX");
  EXPECT_EQ(screen.At(1, 1).attr, 0x1C);
}

TEST(AnsiSysTest, BellBeepsAndWritesNothing) {
  TextScreen screen;
  AnsiSys ansi(screen);
  int beeps = 0;
  ansi.SetBeep([&beeps] { ++beeps; });
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  ansi.Write(
      "a\x07\x07"
      "b");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(screen.Text(1, 1, 3), "ab ");
  EXPECT_EQ(screen.CursorCol(), 3);
}

TEST(AnsiSysTest, ParserReportsParametersAndMarker) {
  // Keeps each sequence exactly as the parser reports it, before a handler fills in defaults or
  // limits positions.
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
  // Ends in the middle of a sequence on purpose; its parameters must survive until the next Feed
  // supplies the final byte.
  parser.Feed("\x1b[;5H\x1b[=7l\x1b[m\x1b[99999m\x1b[1;2");
  EXPECT_TRUE(parser.InSequence());
  parser.Feed("m");
  EXPECT_FALSE(parser.InSequence());
  ASSERT_EQ(rec.calls.size(), 5u);
  // An omitted parameter is reported as -1, which lets a handler tell it from a written 0. A
  // sequence without parameters gives an empty list instead.
  EXPECT_EQ(rec.calls[0].params, (std::vector<int>{-1, 5}));
  EXPECT_EQ(rec.calls[0].final_byte, 'H');
  EXPECT_EQ(rec.calls[1].marker, '=');
  EXPECT_EQ(rec.calls[1].params, (std::vector<int>{7}));
  EXPECT_TRUE(rec.calls[2].params.empty());
  // Large values stop at 9999: 99999 was sent.
  EXPECT_EQ(rec.calls[3].params, (std::vector<int>{9999}));
  EXPECT_EQ(rec.calls[4].params, (std::vector<int>{1, 2}));
  EXPECT_EQ(rec.printed, "");
}

// ---- text that scrolls away unseen ----

// Random output as the door writes it: mostly plain lines (blank ones too, long ones that
// wrap), with colours, cursor movements, clears, wrap switches and other controls between.
// `plain` (0 to 39) sets how much of it is plain lines.
std::string RandomOutput(std::mt19937& random, size_t size, int plain) {
  // Gives 0 to n - 1; n must not be zero.
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto number = [&](int n) { return std::to_string(pick(n)); };
  std::string out;
  // The size is checked only between items, so the result may be somewhat longer than asked.
  while (out.size() < size) {
    if (pick(40) < plain) {
      // One line in six may reach 199 characters and so wrap twice on 80 columns.
      const int length = pick(6) == 0 ? pick(200) : pick(80);
      const bool blank = pick(5) == 0;
      for (int i = 0; i < length; ++i) {
        // Gives 0x7F to 0xFF one time in eight and 0x20 to 0x7E otherwise, so a plain line holds
        // no control character below 0x20.
        out += blank ? ' ' : static_cast<char>(pick(8) == 0 ? 0x7F + pick(129) : 0x20 + pick(95));
      }
      // A bare line feed keeps the column, so the next line starts further right.
      out += pick(4) == 0 ? "\n" : "\r\n";
      continue;
    }
    switch (pick(11)) {
      case 0:
        out += std::string(static_cast<size_t>(pick(40)), pick(2) == 0 ? '\n' : ' ');
        break;
      case 1:
      case 2: {
        // The number of entries must agree with pick(9) below.
        const char* sgr[] = {"0", "1", "5", "7", "8", "31", "44", "0;37", "1;33;41"};
        out += "\x1b[" + std::string(sgr[pick(9)]) + "m";
        break;
      }
      case 3:
        out += "\x1b[" + number(30) + "ABCD"[pick(4)];
        break;
      case 4:
        // Rows up to 29 and columns up to 89 go beyond the screen, and 0 occurs as well, so the
        // limits on positions are tried too.
        out += "\x1b[" + number(30) + ";" + number(90) + "H";
        break;
      case 5:
        out += pick(2) == 0 ? "\x1b[s" : "\x1b[u";
        break;
      case 6:
        out += pick(3) == 0 ? "\x1b[2J" : "\x1b[K";
        break;
      case 7:
        out += pick(2) == 0 ? "\x1b[=7l" : "\x1b[?7h";
        break;
      case 8:
        out += "\t\b\x07\x0c\r"[pick(5)];
        break;
      case 9:
        out += "\x1b[1;\"x\n\"p";  // a quoted line feed, swallowed
        break;
      default:
        out += "\r\n";
    }
  }
  return out;
}

// Stops at the first difference, which avoids up to 2000 messages for one bad screen. The
// assertions leave only this function, so the caller goes on with its next piece.
void ExpectSameScreen(const TextScreen& a, const TextScreen& b, const std::string& where) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      ASSERT_EQ(a.At(row, col), b.At(row, col)) << where << " row " << row << " col " << col;
    }
    ASSERT_EQ(a.RowDirty(row), b.RowDirty(row)) << where << " dirty row " << row;
  }
  ASSERT_EQ(a.CursorRow(), b.CursorRow()) << where;
  ASSERT_EQ(a.CursorCol(), b.CursorCol()) << where;
  ASSERT_EQ(a.CursorDirty(), b.CursorDirty()) << where;
  ASSERT_EQ(a.Attribute(), b.Attribute()) << where;
}

// Writes in large pieces (which pass over what scrolls away unseen) leave the screen as
// writing the same bytes one at a time does: cells, cursor, attribute and changed rows, for
// the door's window and a full-screen one, with and without the bottom line feed's return,
// with the screen marked clean between pieces now and then.
TEST(AnsiUnseenTextTest, LargeWritesLeaveTheScreenAsSingleBytesDo) {
  // A fixed seed, so that a failing round comes up again on the next run.
  std::mt19937 random(17);
  uint64_t passedOver = 0;
  for (int round = 0; round < 200; ++round) {
    // Every third round uses the whole screen as the window, the others stop above the status
    // rows.
    const int bottom = round % 3 == 2 ? kScreenRows : kTextWindowBottom;
    const bool returns = round % 2 == 0;
    TextScreen fast;
    TextScreen slow;
    // Any of the 25 rows may come up, so some rounds begin below the door's window.
    const int row = 1 + static_cast<int>(random() % kScreenRows);
    const int col = 1 + static_cast<int>(random() % kScreenCols);
    for (TextScreen* s : {&fast, &slow}) {
      s->PrintAt(24, 1, "status line", 0x1E);
      s->SetCursor(row, col);
      if (round % 4 == 1) s->MarkClean();
    }
    AnsiSys fastAnsi(fast, bottom);
    AnsiSys slowAnsi(slow, bottom);
    fastAnsi.SetBottomLineFeedReturns(returns);
    slowAnsi.SetBottomLineFeedReturns(returns);
    const std::string text = RandomOutput(random, 6000, 10 + round % 30);
    size_t at = 0;
    while (at < text.size()) {
      // One piece in four is shorter than 64 bytes, the others run up to 3999. A length of 0 is
      // possible: it writes nothing, and the loop simply draws again.
      const size_t piece = random() % 4 == 0 ? random() % 64 : random() % 4000;
      const std::string_view part = std::string_view(text).substr(at, piece);
      fastAnsi.Write(part);
      for (char ch : part) slowAnsi.Write(ch);
      // Advances by what was taken, since substr cuts the last piece at the end of the text.
      at += part.size();
      ExpectSameScreen(fast, slow, "round " + std::to_string(round) + " at " + std::to_string(at));
      // Both screens are marked together; otherwise their changed rows would differ for a reason
      // that has nothing to do with the writing.
      if (random() % 3 == 0) {
        fast.MarkClean();
        slow.MarkClean();
      }
    }
    passedOver += fastAnsi.PassedOver();
    // A single byte never has later text behind it in the same call, so nothing can be passed
    // over.
    EXPECT_EQ(slowAnsi.PassedOver(), 0u);
  }
  // Without this the comparison would also succeed if the large writes never took the short way,
  // and would prove nothing about it.
  EXPECT_GT(passedOver, 20000u) << "the large writes passed over text that scrolled away";
}

// The edges of the changed rows and cursor: on a screen just painted (clean), blank lines
// change no cell of the last row, and a cursor that leaves its place and comes back has
// moved all the same.
TEST(AnsiUnseenTextTest, ChangedRowsAndCursorAsSingleBytesLeaveThem) {
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const struct {
    const char* name;
    std::string text;
    int row;
    bool passes;  // whether any of it can be passed over
  } cases[] = {
      // Nothing shows that the last row changed: all of it is written.
      {"blank lines", std::string(3000, ' ') + "\r\n" + std::string(60, '\n'), 1, false},
      {"blank lines from the last row", "   \r\n" + std::string(60, '\n'), kTextWindowBottom,
       false},
      {"lines, then line feeds only", lines + std::string(60, '\n'), 1, true},
      {"back at the start of the last row", "\r\nabc" + std::string(200, '\n'), kTextWindowBottom,
       true},
      {"lines", lines, 5, true},
  };
  for (const auto& c : cases) {
    for (const bool returns : {false, true}) {
      TextScreen fast;
      TextScreen slow;
      for (TextScreen* s : {&fast, &slow}) {
        // The cursor is placed before MarkClean, so that the move itself does not count as a
        // change made by the text.
        s->SetCursor(c.row, 1);
        s->MarkClean();
      }
      AnsiSys fastAnsi(fast);
      AnsiSys slowAnsi(slow);
      fastAnsi.SetBottomLineFeedReturns(returns);
      slowAnsi.SetBottomLineFeedReturns(returns);
      fastAnsi.Write(c.text);
      for (char ch : c.text) slowAnsi.Write(ch);
      ExpectSameScreen(fast, slow, c.name);
      // Checked both ways: text that can be skipped must be, and the blank-line cases must be
      // written out in full.
      EXPECT_EQ(fastAnsi.PassedOver() > 0, c.passes) << c.name;
    }
  }
}

}  // namespace
}  // namespace morva
