// The area menu: layouts, labels, page prompts, answers, the maintenance toggle, the move
// target.

#include "door/areas/area_menu.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "area_fixture.h"
#include "door/areas/tags.h"

namespace morva {
namespace {

using testing::AreaFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Went;

// Drives the area menu with scripted keys and checks three things: the place it leads to, the
// bytes sent to the caller, and the state left in door. Each test sets up areas and settings,
// queues keys before the menu runs, then compares the result. TakeSent hands over the output since
// the last take, so cases in a loop are judged separately. Names cut by the menu, the tag list,
// MaintMode and MoveMode persist in door between runs, which is why loops reset what they rely on.
const std::string kTop = "\xC9" + std::string(24, '\xCD') + "\xBB";
const std::string kMiddle = "\xBA    File Directories    \xBA";
const std::string kBottom = "\xC8" + std::string(24, '\xCD') + "\xBC";

// The text must not be longer than width: the subtraction is unsigned, so it would wrap to a huge
// count and the string constructor would throw.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

class AreaMenuTest : public AreaFixture {
 protected:
  // ShowAreaMenu runs inside RunAreaPlace, and the value returned is the place the caller ends up
  // in, not anything shown on the screen.
  Went Menu() {
    return RunAreaPlace([this] { return ShowAreaMenu(door); });
  }
};

TEST_F(AreaMenuTest, PlainMenuByteForByte) {
  AddAreas(4);
  Area(2).AreaName = std::string(25, 'N');  // cut to the width of three columns
  Type("=");
  EXPECT_EQ(Menu(), Went::kMainMenu);
  // A cell is a four-character label plus 21 columns of name. The last cell of a row is padded
  // too, as is area 4, alone in the second row.
  EXPECT_EQ(TakeSent(), "\f" + kTop + "\r\n" + kMiddle + "\r\n" + kBottom + "\r\n\r\n" + "<A> " +
                            Padded("Area 1", 21) + "<B> " + std::string(21, 'N') + "<C> " +
                            Padded("Area 3", 21) + "\r\n" + "<D> " + Padded("Area 4", 21) +
                            "\r\n\r\n<=>Quit\r\n\r\n[60] Choice >");
  EXPECT_EQ(Area(2).AreaName, std::string(21, 'N'));  // the cut is kept
}

// With numbers a cell keeps its total width, so a longer label costs the name a column: "< 1> "
// and 21 characters make 26, and so do "<100> " and 20. Hot key labels are one byte at any area
// number, so area 100 keeps the full name: 'A' is 65, and 65 + 99 is 0xA4.
TEST_F(AreaMenuTest, ColumnsAndNameWidths) {
  struct Case {
    int64_t perLine;
    const char* hotKeys;
    std::string firstCell;  // area 1, a name of 40 characters
    std::string cell100;    // area 100
    std::string rowBreak;   // what follows the last area of the first row
  };
  const std::string n(40, 'N');
  const std::vector<Case> cases = {
      {3, "E", "<A> " + n.substr(0, 21), "<\xA4> " + n.substr(0, 21), "<D> "},
      {2, "E", "<A> " + n.substr(0, 31), "<\xA4> " + n.substr(0, 31), "<C> "},
      {3, "D", "< 1> " + n.substr(0, 21), "<100> " + n.substr(0, 20), "< 4> "},
      {2, "D", "< 1> " + n.substr(0, 31), "<100> " + n.substr(0, 30), "< 3> "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.perLine) + c.hotKeys);
    door.areas.Accessible.clear();
    AddAreas(101);
    // The menu cuts names in place, so every case needs its names back at 40 characters.
    for (AccessibleArea& a : door.areas.Accessible) a.AreaName = n;
    door.settings.AreasPerLine = c.perLine;
    door.settings.HotKeys = c.hotKeys;
    // Enter at the page prompts (one with three columns, two with two), then "=".
    Type(std::string(c.perLine == 3 ? 1 : 2, '\r') + (c.hotKeys[0] == 'E' ? "=" : "=\r"));
    EXPECT_EQ(Menu(), Went::kMainMenu);
    const std::string sent = TakeSent();
    // The "<" of the next label right after the name shows that the cut name fills its cell
    // exactly.
    EXPECT_THAT(sent, HasSubstr("\r\n\r\n" + c.firstCell + "<"));
    EXPECT_THAT(sent, HasSubstr(c.cell100));
    EXPECT_THAT(sent, HasSubstr("\r\n" + c.rowBreak));
    // The expected length is what follows "> " in the cell: for "<100> " and 20 characters, 26 - 4
    // - 2 = 20.
    EXPECT_EQ(door.areas.Accessible[99].AreaName.size(),
              c.cell100.size() - c.cell100.find("> ") - 2);
  }
}

TEST_F(AreaMenuTest, PagePromptComesAtPThenEveryPMinusOneAreas) {
  const std::string prompt = "More Areas...<Enter> <=>Quit or Choice >";
  struct Case {
    int64_t perLine;
    int areas;
    std::vector<int> breaks;  // the areas the prompts stand before
  };
  // A page holds 22 rows: 66 areas in three columns, 44 in two. The prompts therefore stand before
  // 67 and 133 (67 + 66), or 45 and 89 (45 + 44). Exactly 66 areas fill the page with nothing left
  // to show, so no prompt comes.
  for (const Case& c :
       {Case{3, 70, {67}}, Case{3, 140, {67, 133}}, Case{2, 100, {45, 89}}, Case{3, 66, {}}}) {
    SCOPED_TRACE(std::to_string(c.perLine) + " x " + std::to_string(c.areas));
    door.areas.Accessible.clear();
    AddAreas(c.areas);
    door.settings.AreasPerLine = c.perLine;
    door.settings.HotKeys = "D";  // numbers: easy to find
    Type(std::string(c.breaks.size(), '\r') + "=\r");
    EXPECT_EQ(Menu(), Went::kMainMenu);
    const std::string sent = TakeSent();
    EXPECT_EQ(testing::CountOf(sent, prompt), static_cast<int>(c.breaks.size()));
    size_t from = 0;
    for (int at : c.breaks) {
      const size_t p = sent.find(prompt, from);
      ASSERT_NE(p, std::string::npos);
      // The prompt, the caller's Enter (the line ends), a new row, then area `at`.
      const std::string label = (at < 10 ? " " : "") + std::to_string(at);
      EXPECT_EQ(sent.substr(p + prompt.size(), 4 + 1 + label.size()), "\r\n\r\n<" + label);
      // Moving past this prompt makes the next search find the following one, so the breaks are
      // checked in order.
      from = p + 1;
    }
    EXPECT_THAT(sent,
                HasSubstr("<" + std::to_string(c.areas) + "> Area " + std::to_string(c.areas)));
  }
}

TEST_F(AreaMenuTest, PagePromptTakesAChoiceOrQuits) {
  AddAreas(70);
  Type("B");
  EXPECT_EQ(Menu(), Went::kAreaMenu);  // area 2 chosen; its list is missing
  EXPECT_EQ(door.areaMenu.CurrentArea, 2);
  // 0x83 is the label of area 67 (64 + 67), the first area after the prompt. Its absence shows
  // that the answer ended the listing there.
  EXPECT_THAT(TakeSent(), Not(HasSubstr("<\x83>")));

  Type("=");
  EXPECT_EQ(Menu(), Went::kMainMenu);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("<\x83>")));
}

TEST_F(AreaMenuTest, HotKeyLabelsAndAnswers) {
  struct Case {
    int areas;
    const char* answer;
    int64_t area;
  };
  door.settings.HotKeys = "E";
  // An area's key is the byte 64 + its number, so "[" (91) is 27 and "c" (99) is 35. With 20 areas
  // no label reaches the small letters, and "c" counts as "C". From 33 areas on, "a" is a label of
  // its own. "!" (33) gives -31, which no area has.
  for (const Case& c :
       {Case{20, "c", 3}, Case{20, "C", 3}, Case{33, "a", 33}, Case{33, "A", 1}, Case{40, "C", 3},
        Case{40, "c", 35}, Case{40, "[", 27}, Case{40, "!", -31}}) {
    door.areas.Accessible.clear();
    AddAreas(c.areas);
    EXPECT_EQ(AreaNumberOfAnswer(door, c.answer), c.area) << c.areas << " " << c.answer;
  }
  door.areas.Accessible.clear();
  AddAreas(40);
  const std::string keys = AreaMenuHotKeys(door);
  // Quit and the maintenance key come first, then one key per area, so area 27 sits at index 2 +
  // 26.
  EXPECT_EQ(keys.substr(0, 2), "=!");
  EXPECT_EQ(keys.substr(2, 3), "ABC");
  EXPECT_EQ(keys.substr(2 + 26, 7), "[\\]^_`a");
  EXPECT_EQ(keys.size(), 2u + 40u);

  // Typing "c" with 40 areas lists area 35.
  Type("c");
  EXPECT_EQ(Menu(), Went::kAreaMenu);
  EXPECT_EQ(door.areaMenu.CurrentArea, 35);
  EXPECT_EQ(door.session.HotKeySet, "DUVQ");
  EXPECT_THAT(TakeSent(), HasSubstr("<a> Area 33"));
}

TEST_F(AreaMenuTest, NumberAnswers) {
  door.settings.HotKeys = "D";
  AddAreas(12);
  // Fractions are rounded, text without a number gives 0, and a negative number comes back as it
  // is. The result is therefore not yet known to be an existing area.
  for (const auto& [answer, area] : std::vector<std::pair<std::string, int64_t>>{
           {"7", 7}, {" 7", 7}, {"07", 7}, {"6.6", 7}, {"x", 0}, {"", 0}, {"-3", -3}}) {
    EXPECT_EQ(AreaNumberOfAnswer(door, answer), area) << '"' << answer << '"';
  }
  // A letter shows the menu again; 07 lists area 7 (its list is missing: the area menu).
  Type("x\r07\r");
  EXPECT_EQ(Menu(), Went::kAreaMenu);
  EXPECT_EQ(door.areaMenu.CurrentArea, 7);
  EXPECT_EQ(door.session.HotKeySet, "");
  EXPECT_EQ(testing::CountOf(TakeSent(), kTop), 2);
}

TEST_F(AreaMenuTest, KeyTypedWhileTheMenuIsSentChoosesAtOnce) {
  AddAreas(30);
  // With 30 areas "b" still means "B". The missing "Choice >" shows that the menu never got as far
  // as asking.
  link.QueueKeys("b");  // waiting before the first line goes out
  EXPECT_EQ(Menu(), Went::kAreaMenu);
  EXPECT_EQ(door.areaMenu.CurrentArea, 2);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("Choice >")));

  // With hot keys off only "=" and "!" stop the menu: a digit is dropped.
  door.settings.HotKeys = "D";
  link.QueueKeys("5");
  Type("=\r", 2);
  EXPECT_EQ(Menu(), Went::kMainMenu);
  EXPECT_THAT(TakeSent(), HasSubstr("[60] Choice >"));
  link.QueueKeys("=");
  EXPECT_EQ(Menu(), Went::kMainMenu);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("Choice >")));
}

TEST_F(AreaMenuTest, MaintenanceToggle) {
  AddAreas(2);
  const std::string line = "       [!] Toggle Sysop Maint Mode - Status: ";
  struct Case {
    bool ansi;
    int64_t security;
    bool toggles;
  };
  // The toggle needs both graphics and a security level of at least 100: 99 is just too low, and
  // 200 without graphics does not help.
  for (const Case& c : {Case{true, 100, true}, Case{true, 99, false}, Case{false, 200, false}}) {
    SCOPED_TRACE(std::to_string(c.ansi) + " " + std::to_string(c.security));
    door.session.GraphicsMode = c.ansi ? "1" : "0";
    SetColorValues(door);
    door.session.SecurityLevel = c.security;
    door.areaMenu.MaintMode = false;
    EmptyTagList(door.tags);
    // One tag is enough to tell the outcomes apart: switching on empties the list, a refused "!"
    // leaves it at one.
    AddTag(door.tags, TagEntry{"C:\\F\\A.ZIP", 4096, "", ""});
    Type("!");
    Type("!", 2);
    Type("=", 3);
    const ColorValues& col = door.colors;
    EXPECT_EQ(Menu(), Went::kMainMenu);
    const std::string sent = TakeSent();
    EXPECT_EQ(testing::CountOf(sent, kTop), 3);  // shown again after each "!"
    if (c.toggles) {
      EXPECT_THAT(sent, HasSubstr(col.ColorCyan + line + col.ColorBrightRed + "Off"));
      EXPECT_THAT(sent, HasSubstr(col.ColorCyan + line + col.ColorBlinkRed + "On"));
      // Switching on emptied the tags; switching off again left them so.
      EXPECT_EQ(door.tags.TagCount, 0);
      EXPECT_EQ(door.tags.TagK, 0);
    } else {
      EXPECT_THAT(sent, Not(HasSubstr("Toggle")));
      EXPECT_EQ(door.tags.TagCount, 1);
    }
    // Two accepted toggles end where they began, and refused ones change nothing, so both kinds of
    // case finish with the mode off.
    EXPECT_FALSE(door.areaMenu.MaintMode);
  }
  // Switching off leaves tags taken while it was on.
  door.session.GraphicsMode = "1";
  SetColorValues(door);
  door.session.SecurityLevel = 100;
  door.areaMenu.MaintMode = true;
  EmptyTagList(door.tags);
  AddTag(door.tags, TagEntry{"C:\\F\\B.ZIP", 4096, "B.ZIP", "C:\\F\\"});
  Type("!");
  Type("=", 2);
  EXPECT_EQ(Menu(), Went::kMainMenu);
  EXPECT_FALSE(door.areaMenu.MaintMode);
  EXPECT_EQ(door.tags.TagCount, 1);
}

TEST_F(AreaMenuTest, NoAreasAndTheTapeLines) {
  door.settings.TapeSupport = "E";
  Type("x");
  Type("\r", 2);
  EXPECT_EQ(Menu(), Went::kMainMenu);
  // The first tape line continues the middle row of the frame and the second the bottom row. The
  // four line ends before "<=>Quit" are the two after the header and the two after an empty list
  // of areas. The unknown "x" brings the whole menu again, and Enter alone leaves for the main
  // menu.
  const std::string once = "\f" + kTop + "\r\n" + kMiddle +
                           "    MISSING Files May Be Restorable From Tape Drive\r\n" + kBottom +
                           "           Just Enter Filename at D/L Prompt\r\n\r\n\r\n\r\n<=>Quit" +
                           "\r\n\r\n[60] Choice >";
  EXPECT_EQ(TakeSent(), once + once);
}

TEST_F(AreaMenuTest, ChoiceInMoveModeGoesToTheMove) {
  AddArea("Area 1");
  AddArea("Area 2");
  const int64_t target = AddArea("Area 3");
  door.areaMenu.MoveMode = true;
  Type("C");
  // The move starts from ShowAreaList, not ShowAreaMenu: with MoveMode set it asks for the target
  // area first.
  EXPECT_EQ(RunAreaPlace([this] { return ShowAreaList(door); }), Went::kAreaMenu);
  EXPECT_EQ(door.areaMenu.CurrentArea, target);
  EXPECT_FALSE(door.areaMenu.MoveMode);
  // The list without the header, then the move into the area chosen.
  const std::string sent = TakeSent();
  EXPECT_THAT(sent, Not(HasSubstr(kTop)));
  // The output starts directly with the line ends before the areas, so the form feed that clears
  // the screen is left out along with the frame.
  EXPECT_TRUE(sent.starts_with("\r\n\r\n<A> Area 1"));
  EXPECT_THAT(sent, HasSubstr("Moving files...."));

  // Leaving for the main menu gives the move up: a later choice lists the area.
  door.areaMenu.MoveMode = true;
  Type("=");
  EXPECT_EQ(RunAreaPlace([this] { return ShowAreaList(door); }), Went::kMainMenu);
  // If the mode outlived the quit, the "B" typed next would start a move into area 2 instead of
  // listing it.
  EXPECT_FALSE(door.areaMenu.MoveMode);
  Type("B");
  EXPECT_EQ(Menu(), Went::kAreaMenu);
  EXPECT_EQ(door.areaMenu.CurrentArea, 2);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("Moving files....")));
}

// ---- through a whole session -------------------------------------------------------------

}  // namespace
}  // namespace morva
