#include "editor/getfield.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor_test_support.h"

namespace morva::testing {
namespace {

class GetFieldTest : public EditorTest {
 protected:
  // Runs one field at (5, 10) with the given keys.
  std::string Run(const FieldSpec& spec, const std::string& initial,
                  std::initializer_list<std::string> keys, uint8_t& exitKey) {
    Keys(keys);
    EditorConsole io(console_, clock_);
    return GETFIELD(io, spec, initial, exitKey);
  }
  static FieldSpec Field(const std::string& mask, int length, int startMode = 0) {
    return FieldSpec{5, 10, length, mask, 176, 23, 30, startMode, 1, 7, 1};
  }
  int ErrorSounds() const { return CountBeeps(kErrorSoundLowHz); }
};

struct EditCase {
  const char* what;
  std::string mask;
  int length;
  int startMode;
  std::string initial;
  std::vector<std::string> keys;  // the exit key last
  std::string result;
  int errorSounds;
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.what << ": mask " << ::testing::PrintToString(c.mask) << ", length " << c.length
      << ", mode " << c.startMode << ", from " << ::testing::PrintToString(c.initial) << ", keys "
      << ::testing::PrintToString(c.keys) << " -> " << ::testing::PrintToString(c.result);
}

class GetFieldEditing : public GetFieldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(GetFieldEditing, GivesTheEditedText) {
  const EditCase& c = GetParam();
  for (const std::string& key : c.keys) console_.AddKey(key);
  EditorConsole io(console_, clock_);
  uint8_t exitKey = 0;
  EXPECT_EQ(GETFIELD(io, Field(c.mask, c.length, c.startMode), c.initial, exitKey), c.result);
  EXPECT_EQ(ErrorSounds(), c.errorSounds);
  EXPECT_EQ(exitKey, 13);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldEditing,
    ::testing::Values(
        // overwrite mode on a full field: characters are replaced one by one, and typing
        // past the last position is refused
        EditCase{"overwrite_full", "x", 3, 0, "ABC", {"x", "y", "z", "q", kEnter}, "xyz", 1},
        // insert mode on a full field refuses more; Backspace frees a place
        EditCase{"insert_full", "x", 3, 1, "ABC", {"d", kBackspace, "d", kEnter}, "ABd", 1},
        EditCase{"insert_after_del", "x", 3, 1, "ABC", {kHome, kDel, "z", kEnter}, "zBC", 0},
        // End on a full field sits on the last character, so typing replaces it
        EditCase{"end_on_full", "x", 3, 0, "ABC", {kEnd, "z", kEnter}, "ABz", 0},
        EditCase{"end_on_short", "x", 5, 0, "AB", {kEnd, "C", kEnter}, "ABC", 0},
        EditCase{"right_stops_after_text",
                 "x",
                 5,
                 0,
                 "AB",
                 {kRight, kRight, kRight, "C", kEnter},
                 "ABC",
                 0},
        EditCase{
            "left_stops_at_start", "x", 5, 1, "AB", {kLeft, kLeft, kLeft, "C", kEnter}, "CAB", 0},
        EditCase{"ins_switches_to_insert", "x", 5, 0, "ABC", {kIns, "x", kEnter}, "xABC", 0},
        EditCase{"ins_switches_back", "x", 5, 1, "ABC", {kIns, kHome, "x", kEnter}, "xBC", 0},
        EditCase{"del_removes_at_cursor", "x", 5, 0, "ABC", {kRight, kDel, kEnter}, "AC", 0},
        EditCase{"del_past_end_does_nothing", "x", 5, 1, "ABC", {kDel, kEnter}, "ABC", 0},
        EditCase{"del_on_empty", "x", 5, 0, "", {kDel, kEnter}, "", 1},
        EditCase{"backspace_at_start", "x", 5, 0, "AB", {kBackspace, kEnter}, "AB", 1},
        EditCase{
            "backspace_removes_before", "x", 5, 1, "ABC", {kBackspace, kBackspace, kEnter}, "A", 0},
        // a value longer than the field is shown cut; it is cut only when it is edited,
        // so passing through the field never shortens a stored path
        EditCase{"long_initial_passed_through_kept", "x", 3, 0, "ABCDEF", {kEnter}, "ABCDEF", 0},
        EditCase{"long_initial_edited_is_cut", "x", 3, 0, "ABCDEF", {kEnd, "z", kEnter}, "ABz", 0},
        // the result loses leading blanks and keeps trailing ones
        EditCase{"leading_blanks_removed", "x", 8, 0, "  AB  ", {kEnter}, "AB  ", 0},
        // case conversion by mask
        EditCase{"X_upper", "X", 3, 1, "", {"e", kEnter}, "E", 0},
        EditCase{"x_as_typed", "x", 3, 1, "", {"e", kEnter}, "e", 0},
        EditCase{"A_upper", "A", 5, 1, "", {"e", "1", "-", " ", "!", kEnter}, "E1- ", 1},
        EditCase{"a_as_typed", "a", 3, 1, "", {"e", kEnter}, "e", 0},
        EditCase{"I_digits", "I", 5, 1, "", {"1", "a", "-", "2", kEnter}, "12", 2},
        EditCase{"B_letters", "B", 5, 1, "", {"a", "1", "Z", kEnter}, "aZ", 1},
        EditCase{"YN", "YN", 3, 1, "", {"y", "x", "N", kEnter}, "yN", 1},
        // the "-" rules of "W" and "F"
        EditCase{"W_minus_first", "W", 5, 1, "", {"-", "5", kEnter}, "-5", 0},
        EditCase{"W_minus_later", "W", 5, 1, "", {"1", "-", kEnter}, "1", 1},
        EditCase{"W_nothing_before_minus", "W", 5, 0, "-5", {"3", kEnter}, "-5", 1},
        EditCase{"W_insert_before_minus", "W", 5, 1, "-5", {kHome, "-", "3", kEnter}, "-5", 2},
        EditCase{"F_point", "F", 6, 1, "", {"-", "1", ".", "5", kEnter}, "-1.5", 0},
        EditCase{"F_minus_later", "F", 6, 1, "", {"1", "-", kEnter}, "1", 1},
        // control characters would break the lines of the files written
        EditCase{"control_refused", "x", 5, 1, "", {"\x1a", "\x01", "a", kEnter}, "a", 2}),
    [](const ::testing::TestParamInfo<EditCase>& p) { return std::string(p.param.what); });

TEST_F(GetFieldTest, ReportsTheExitKey) {
  struct {
    std::string key;
    uint8_t code;
  } cases[] = {{kEnter, 13},
               {"\t", 9},
               {kEsc, 27},
               {kShiftTab, 15},
               {kUp, 72},
               {kDown, 80},
               {kPgUp, 73},
               {kPgDn, 81},
               {kF3, 61},
               {kF10, 68},
               {ExtendedKey(scan::kF1), 59}};
  for (const auto& c : cases) {
    uint8_t exitKey = 0;
    EXPECT_EQ(Run(Field("x", 5), "ab", {c.key}, exitKey), "ab");
    EXPECT_EQ(exitKey, c.code) << "key code " << int(c.code);
  }
}

TEST_F(GetFieldTest, AltCombinationEndsInputAndKeepsTheExitKey) {
  uint8_t exitKey = 72;
  EXPECT_EQ(Run(Field("x", 5, 1), "ab", {"c", kAltX}, exitKey), "abc");
  EXPECT_EQ(exitKey, 72);
  EXPECT_EQ(console_.KeysLeft(), 0u);
}

TEST_F(GetFieldTest, DrawsTheFieldWhileEditingAndWhenLeft) {
  const FieldSpec spec = Field("x", 6, 1);
  Keys({"a", "b"});
  EditorConsole io(console_, clock_);
  uint8_t exitKey = 0;
  onExhausted_ = [this] {
    // while editing: the text, then the fill character, in the editing attribute
    EXPECT_EQ(ScreenText(5, 10, 6), "ab\xB0\xB0\xB0\xB0");
    EXPECT_EQ(Screen().At(5, 10).attr, 23);
    EXPECT_EQ(Screen().At(5, 15).attr, 23);
    EXPECT_EQ(Screen().CursorCol(), 12);
    EXPECT_EQ(Screen().CursorFirstLine(), 1);  // insert mode: the tall cursor
    EXPECT_TRUE(Screen().CursorVisible());
  };
  EXPECT_THROW(GETFIELD(io, spec, "", exitKey), ScriptEnded);

  onExhausted_ = nullptr;
  Keys({kEnter});
  GETFIELD(io, spec, "  xy", exitKey);
  // once left: the result without leading blanks, blanks after it, the final attribute
  EXPECT_EQ(ScreenText(5, 10, 6), "xy    ");
  EXPECT_EQ(Screen().At(5, 10).attr, 30);
  EXPECT_EQ(Screen().At(5, 15).attr, 30);
  EXPECT_FALSE(Screen().CursorVisible());
}

TEST_F(GetFieldTest, OpensInOverwriteModeOnTheFirstCharacter) {
  EditorConsole io(console_, clock_);
  uint8_t exitKey = 0;
  onExhausted_ = [this] {
    EXPECT_EQ(ScreenText(5, 10, 5), "abc  ");  // blanks until the first redraw
    EXPECT_EQ(Screen().CursorCol(), 10);
    EXPECT_EQ(Screen().CursorFirstLine(), 7);  // the thin underline
  };
  EXPECT_THROW(GETFIELD(io, Field("x", 5), "abc", exitKey), ScriptEnded);
}

TEST_F(GetFieldTest, SoundOffGivesNoErrorSound) {
  FieldSpec spec = Field("I", 3, 1);
  spec.sound = 0;
  uint8_t exitKey = 0;
  EXPECT_EQ(Run(spec, "", {"a", kBackspace, kEnter}, exitKey), "");
  EXPECT_TRUE(console_.Beeps().empty());
}

}  // namespace
}  // namespace morva::testing
