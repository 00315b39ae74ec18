// The line editor: a table of key sequences and the text they leave, for a remote caller
// (ANSI sequences on the line) and for the local keyboard (extended keys), and the bytes
// the editor paints the field with.

#include "door/areas/line_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/areas/area_session.h"
#include "door/session/console.h"
#include "door_fixture.h"
#include "formats/text.h"

namespace morva {
namespace {

using ::testing::HasSubstr;

const std::string E = "\x1b";
const std::string kLocalLeft = ExtendedKey(scan::kLeft), kLocalRight = ExtendedKey(scan::kRight),
                  kLocalHome = ExtendedKey(scan::kHome), kLocalEnd = ExtendedKey(scan::kEnd),
                  kLocalDel = ExtendedKey(scan::kDel), kLocalIns = ExtendedKey(scan::kIns);

class LineEditorTest : public testing::PartFixture<AreaSession> {
 protected:
  LineEditorTest() {
    door.session.GraphicsMode = "1";
    SetColorValues(door);
  }
  // Edits `text`; each key (a whole sequence, as a terminal sends it) comes a second
  // after the one before, from the caller's line or, `local`, from the keyboard.
  std::string Edit(const std::string& text, const std::vector<std::string>& keys, bool local) {
    SendText(door, E + "[22;1H");
    link.TakeSent();
    TypeSlowly(keys, local);
    return EditLine(door, text, 78, 22);
  }
};

struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> keys;
  std::string result;
};

TEST_F(LineEditorTest, RemoteCallerKeys) {
  const std::vector<Case> cases = {
      {"the cursor starts after the text", "Hello", {"!", "\r"}, "Hello!"},
      {"insert on", "Hello", {E + "[D", E + "[D", "X", "\r"}, "HelXlo"},
      {"insert off", "Hello", {E + "[D", E + "[D", E + "[2~", "X", "\r"}, "HelXo"},
      {"backspace", "Hello", {"\b", "\b", "p", "\r"}, "Help"},
      {"backspace at the start", "Hello", {E + "[H", "\b", "\r"}, "Hello"},
      {"backspace of today's terminals (127)", "Hello", {"\x7f", "\x7f", "p", "\r"}, "Help"},
      {"delete under the cursor", "Hello", {E + "[H", E + "[3~", "J", "\r"}, "Jello"},
      {"delete at the end", "Hello", {E + "[3~", "\r"}, "Hello"},
      {"a one-character text is not taken over", "X", {"a", "b", "\r"}, "ab"},
      {"an empty text", "", {"a", "\r"}, "a"},
      {"right stops at the end", "Hi", {E + "[H", E + "[C", E + "[C", E + "[C", "!", "\r"}, "Hi!"},
      {"left stops at the start", "Hi", {E + "[D", E + "[D", E + "[D", "<", "\r"}, "<Hi"},
      {"ESC [ A changes nothing", "Hello", {E + "[A", "!", "\r"}, "Hello!"},
      {"an unknown pair after ESC changes nothing", "Hello", {E + "xy", "!", "\r"}, "Hello!"},
      {"the old End form ESC [ K", "Hello", {E + "[H", E + "[K", "!", "\r"}, "Hello!"},
      // The keys of today's terminals.
      {"Home ESC [ 1 ~", "Hello", {E + "[1~", ">", "\r"}, ">Hello"},
      {"Home ESC [ 7 ~", "Hello", {E + "[7~", ">", "\r"}, ">Hello"},
      {"Home ESC O H", "Hello", {E + "OH", ">", "\r"}, ">Hello"},
      {"End ESC [ 4 ~", "Hello", {E + "[H", E + "[4~", "!", "\r"}, "Hello!"},
      {"End ESC [ F", "Hello", {E + "[H", E + "[F", "!", "\r"}, "Hello!"},
      {"End ESC O F", "Hello", {E + "[H", E + "OF", "!", "\r"}, "Hello!"},
      {"End ESC [ 8 ~", "Hello", {E + "[H", E + "[8~", "!", "\r"}, "Hello!"},
      {"Delete ESC [ 3 ~", "Hello", {E + "[H", E + "[3~", "\r"}, "ello"},
      {"arrows ESC O D, ESC O C", "Hello", {E + "OD", E + "OD", E + "OC", "X", "\r"}, "HellXo"},
      {"an arrow with a modifier", "Hello", {E + "[1;5D", "X", "\r"}, "HellXo"},
      {"an unknown ~ key", "Hello", {E + "[5~", E + "[6~", "!", "\r"}, "Hello!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door.session.RemoteMode = true;
    const std::string result = Edit(c.text, c.keys, false);
    EXPECT_EQ(result, c.result);
    // The screen shows what the editor holds.
    EXPECT_EQ(RightTrim(Row(22)), c.result);
    EXPECT_EQ(link.KeysLeft(), 0u);
  }
}

TEST_F(LineEditorTest, LocalKeys) {
  const std::vector<Case> cases = {
      {"left, insert on", "Hello", {kLocalLeft, kLocalLeft, "X", "\r"}, "HelXlo"},
      {"left, insert off", "Hello", {kLocalLeft, kLocalLeft, kLocalIns, "X", "\r"}, "HelXo"},
      {"insert twice is insert again",
       "Hello",
       {kLocalLeft, kLocalIns, kLocalIns, "X", "\r"},
       "HellXo"},
      {"home and delete", "Hello", {kLocalHome, kLocalDel, "\r"}, "ello"},
      {"delete at the end", "Hello", {kLocalDel, "\r"}, "Hello"},
      {"end", "Hello", {kLocalHome, kLocalRight, kLocalEnd, "!", "\r"}, "Hello!"},
      {"backspace at the start", "Hello", {kLocalHome, "\b", "\r"}, "Hello"},
      // The remote forms mean nothing on the local keyboard: ESC alone is ignored.
      {"no remote forms locally", "Hello", {E, "[", "D", "\r"}, "Hello[D"},
      {"another extended key locally",
       "Hello",
       {kLocalLeft, ExtendedKey(scan::kF1), "X", "\r"},
       "HellXo"},
  };
  for (const bool remote : {false, true}) {
    for (const Case& c : cases) {
      if (remote && c.keys[0] == E) continue;
      SCOPED_TRACE(std::string(c.what) + (remote ? " (remote session)" : " (local session)"));
      door.session.RemoteMode = remote;
      const bool f1 = c.keys.size() > 1 && c.keys[1] == ExtendedKey(scan::kF1);
      // In a remote session any other extended key toggles insert.
      const std::string expected = remote && f1 ? "HellX" : c.result;
      EXPECT_EQ(Edit(c.text, c.keys, true), expected);
      EXPECT_EQ(RightTrim(Row(22)), expected);
    }
  }
}

// A text longer than the field scrolls within it: every key edits it (none ends the
// edit), the field shows the part around the cursor and never more than its width.
TEST_F(LineEditorTest, ALongTextScrollsWithinTheField) {
  door.session.RemoteMode = true;
  std::string upload;  // an upload's description, about 500 characters
  for (int i = 0; upload.size() < 500; ++i) upload += "word" + std::to_string(i) + " ";
  const std::string a88(88, 'a');
  const std::string cut = upload.substr(0, upload.size() - 2);
  struct LongCase {
    const char* what;
    std::string text;
    std::vector<std::string> keys;
    std::string result;
    std::string shown;  // row 22 afterwards, blanks at the end cut
    int column;         // the cursor's column afterwards
  };
  const std::vector<LongCase> cases = {
      {"88 characters take the first key",
       a88,
       {"!", "\r"},
       a88 + "!",
       std::string(76, 'a') + "!",
       78},
      {"typing on past the field", "", std::vector<std::string>(90, "b"), std::string(90, 'b'),
       std::string(77, 'b'), 78},
      {"home shows the start",
       a88,
       {E + "[H", "X", "\r"},
       "X" + a88,
       "X" + std::string(77, 'a'),
       2},
      // The window stays where it was while the cursor is in the field.
      {"backspace at the end",
       upload,
       {"\b", "\b", "\r"},
       cut,
       RightTrim(cut.substr(cut.size() - 75)),
       76},
      {"back into the field: drawn as a short line",
       std::string(78, 'c'),
       {"\b", "\b", "\r"},
       std::string(76, 'c'),
       std::string(76, 'c'),
       77},
      {"delete in the middle",
       a88 + "Z",
       {E + "[H", E + "[3~", E + "[4~", "\r"},
       std::string(87, 'a') + "Z",
       std::string(76, 'a') + "Z",
       78},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> keys = c.keys;
    const bool typed = keys.size() > 1 && keys.back() != "\r";
    if (typed) keys.push_back("\r");
    EXPECT_EQ(Edit(c.text, keys, false), c.result);
    EXPECT_EQ(RightTrim(Row(22)), c.shown);
    EXPECT_EQ(link.KeysLeft(), 0u);
    // Nothing was written past the field (column 79 on).
    EXPECT_EQ(Row(22).substr(78), "  ");
    EXPECT_EQ(Row(23), std::string(80, ' '));
    EXPECT_EQ(GetCursor(door).col, c.column);
  }
  // The text stops growing at 1000 characters; the edit goes on, and overwriting still
  // works.
  std::vector<std::string> keys(5, "x");
  keys.insert(keys.end(), {E + "[H", "Y", E + "[2~", "Z", "\r"});
  EXPECT_EQ(Edit(std::string(998, 'q'), keys, false), "Z" + std::string(997, 'q') + "xx");
}

TEST_F(LineEditorTest, PaintsTheFieldAndTheMode) {
  door.session.RemoteMode = true;
  const ColorValues& c = door.colors;
  EXPECT_EQ(Edit("Hello", {E + "[D", E + "[D", "X", E + "[2~", "\r"}, false), "HelXlo");
  const std::string sent = link.TakeSent();
  EXPECT_EQ(sent, c.ColorHighlight + std::string(78, ' ') + E + "[78D" + c.ColorHighlight + E +
                      "[s" + E + "[20;60H  Insert Mode On  " + E + "[u" + c.ColorHighlight +
                      "Hello" + E + "[1D" + E + "[1D" + "X" + E + "[s" + E + "[K" + "lo" + E +
                      "[22;5H" + E + "[s" + E + "[20;60H  Insert Mode Off " + E + "[u" +
                      c.ColorReset);
  EXPECT_EQ(Row(20).substr(59, 18), "  Insert Mode Off ");
}

}  // namespace
}  // namespace morva
