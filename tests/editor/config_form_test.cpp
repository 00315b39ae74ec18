// The door configuration form, driven through the editor from its main menu.

#include <gtest/gtest.h>

#include <vector>

#include "editor_test_support.h"

namespace morva::testing {
namespace {

// The 34 values of a new file, as the form shows them before anything is typed.
const std::vector<std::string> kDefaults = {
    "C:\\QuickPth",
    "Your BBS",
    "D",
    "C:\\QuickPth\\System.log",
    "Zipster",
    "D2",
    "10",
    "3",
    "D:\\Quick\\Menus\\Morva.mnu",
    "E",
    "ZIP",
    "E",
    "1",
    "2400",
    "00:01",
    "23:59",
    "E",
    "EZTAPE Restore /w 0 /m 0 /k 0 /t D:\\TEMP\\ /s \\BACKUP\\F$",
    "D",
    "D:\\TEMP\\",
    "3",
    "QuickBBS",
    "E",
    "1",
    "D:\\DL\\PRIVATE\\",
    "ZZAP F$ /V",
    "SCAN.EXE F$ /NOMEM",
    "E",
    "100",
    "E",
    "K",
    "D:\\UPLOADS",
    "E",
    "5",
};

std::string FileOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

class ConfigFormTest : public EditorTest {
 protected:
  // From the main menu into the form (Esc) and through the name prompt.
  void Open(const std::string& name = "") {
    Keys({kEsc});
    if (!name.empty()) {
      Repeat(kBackspace, 9);  // the prompt opens in insert mode after "morva.cnf"
      Type(name);
    }
    Keys({kEnter});
  }
  // Moves from field 1 to field `field` with Enter.
  void ToField(int field) { Repeat(kEnter, field - 1); }
  // F8 saves and goes back to the menu, whose Quit item is highlighted: Enter ends.
  void SaveAndQuit() { Keys({kF8, kEnter}); }

  // The defaults as the file holds them once saved from field 1, which stores its value
  // in upper case.
  static std::vector<std::string> SavedDefaults() {
    std::vector<std::string> lines = kDefaults;
    lines[0] = "C:\\QUICKPTH";
    return lines;
  }
  std::vector<std::string> expected_ = SavedDefaults();
};

TEST_F(ConfigFormTest, NewFileIsSavedWithAllDefaults) {
  Open();
  SaveAndQuit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, ShowsTheValuesOfTheFile) {
  std::vector<std::string> lines = kDefaults;
  lines[1] = "Morva Test BBS";
  lines[21] = "REMOTE ACCESS";
  WriteFileBytes("morva.cnf", FileOf(lines));
  Open();
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(5, 8, 24), "BBS Name: Morva Test BBS");
  EXPECT_EQ(ScreenText(9, 45, 23), "BBS Type: REMOTE ACCESS");
  EXPECT_EQ(ScreenText(22, 30, 23), "[ Editing : morva.cnf ]");
  EXPECT_EQ(ScreenText(21, 7, 68),
            std::string(15, ' ') + "Enter Full path to System Directory" + std::string(18, ' '));
  EXPECT_EQ(Screen().At(5, 18).attr, 30);
  EXPECT_EQ(Screen().At(5, 8).attr, 31);
  EXPECT_EQ(ScreenText(25, 2, 10), "[F8]-Quit ");
}

TEST_F(ConfigFormTest, NamePromptCompletesTheName) {
  struct {
    std::string typed;
    std::string file;
  } cases[] = {{"mybbs", "mybbs.CNF"}, {"abcdefghij", "cdefghij.CNF"}, {"site.cfg", "site.cfg"}};
  for (const auto& c : cases) {
    Open(c.typed);
    SaveAndQuit();
    RunToEnd();
    EXPECT_EQ(ReadFileBytes(c.file), FileOf(expected_)) << c.typed;
  }
}

TEST_F(ConfigFormTest, EmptyNameEndsTheProgram) {
  Keys({kEsc});
  Repeat(kBackspace, 9);
  Keys({kEnter});
  RunToEnd();
  EXPECT_FALSE(std::filesystem::exists("morva.cnf"));
}

TEST_F(ConfigFormTest, OpeningAMissingFileCreatesItEmpty) {
  // F9 starts the form again: the first visit has already created the file.
  Open("new");
  Keys({kF9});
  Repeat(kBackspace, 9);
  Keys({kEnter});
  RunToEnd();
  ASSERT_TRUE(std::filesystem::exists("new.CNF"));
  EXPECT_EQ(std::filesystem::file_size("new.CNF"), 0u);
}

TEST_F(ConfigFormTest, SwitchFieldTakesUpperCaseAndRefusesOtherLetters) {
  Open();
  ToField(15);          // Enable Virus Scan?, line 10
  Keys({"x", kEnter});  // refused: the bell, and the same field again
  Keys({"d", kEnter});  // accepted, on to field 16
  Keys({kUp, "e"});     // back to field 15
  SaveAndQuit();
  RunToEnd();
  expected_[9] = "E";
  expected_[3] = "C:\\QUICKPTH\\SYSTEM.LOG";  // passed through field 5, stored upper-cased
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
  EXPECT_EQ(CountBeeps(kBellHz), 1);
}

TEST_F(ConfigFormTest, DescriptionLinesAcceptsEmptyAndOneToFive) {
  Open();
  Keys({kPgDn, kDel, kEnter});  // field 34 cleared; Enter goes on to field 1
  Keys({kUp, "6", kEnter});     // "6" is refused
  Keys({kDel, kEnter});
  SaveAndQuit();
  RunToEnd();
  expected_[33] = "";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
  EXPECT_EQ(CountBeeps(kBellHz), 1);
}

TEST_F(ConfigFormTest, DownloadHoursGetAColonAsThirdCharacter) {
  Open();
  ToField(9);
  Repeat(kDel, 5);
  Type("2330\r");  // stored as 23:0
  Repeat(kDel, 5);
  Type("23:30");  // unchanged
  Keys({kUp});
  SaveAndQuit();
  RunToEnd();
  expected_[14] = "23:0";
  expected_[3] = "C:\\QUICKPTH\\SYSTEM.LOG";  // passed through field 5, stored upper-cased
  expected_[15] = "23:30";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, FieldOrderWrapsBothWays) {
  Open();
  Keys({kUp, "3", kEnter});  // Up on field 1 is field 34; Enter there is field 1
  Keys({"X", kShiftTab});    // field 1, then on to field 2 (Shift-Tab moves on)
  Keys({"7", kPgUp});        // field 2 is the node number; PgUp goes back to field 1
  SaveAndQuit();
  RunToEnd();
  expected_[33] = "3";
  expected_[0] = "X:\\QUICKPTH";
  expected_[23] = "7";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, NodeNumberTakesThreeDigits) {
  Open();
  ToField(2);
  Type("255");
  SaveAndQuit();
  RunToEnd();
  expected_[23] = "255";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, ValuesAreStoredTrimmed) {
  Open();
  ToField(3);  // BBS Name, line 2
  Repeat(kDel, 8);
  Type("My BBS   ");
  SaveAndQuit();
  RunToEnd();
  expected_[1] = "My BBS";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, AbortShowsTheFileAgain) {
  std::vector<std::string> lines = SavedDefaults();
  lines[0] = "E:\\BBS";
  WriteFileBytes("morva.cnf", FileOf(lines));
  Open();
  Keys({"Q", kEnter, "Other", kF9, kEnter});
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(3, 18, 8), "E:\\BBS  ");
  EXPECT_EQ(ScreenText(5, 18, 10), "Your BBS  ");
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(lines));
}

TEST_F(ConfigFormTest, SaveWritesAndGoesBackToTheFirstField) {
  Open();
  ToField(2);
  Keys({"4", kF10});
  onExhausted_ = [this] {
    expected_[23] = "4";
    EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
    EXPECT_EQ(Screen().CursorRow(), 3);
    EXPECT_EQ(Screen().CursorCol(), 18);
  };
  RunUntilScriptEnds();
}

TEST_F(ConfigFormTest, AnAltKeyAfterASaveSavesNothing) {
  Open();
  Keys({kF10, "D", kAltX});  // Alt-X moves on to field 2 and keeps "D" unsaved
  onExhausted_ = [this] {
    EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
    EXPECT_EQ(Screen().CursorRow(), 4);
    EXPECT_EQ(Screen().CursorCol(), 18);
  };
  RunUntilScriptEnds();
}

TEST_F(ConfigFormTest, ShortFileKeepsTheDefaultsOfTheMissingLines) {
  WriteFileBytes("morva.cnf", "D:\\BBS\r\nShort BBS\r\nF\r\n");
  Open();
  SaveAndQuit();
  RunToEnd();
  expected_[0] = "D:\\BBS";
  expected_[1] = "Short BBS";
  expected_[2] = "F";
  EXPECT_EQ(ReadFileBytes("morva.cnf"), FileOf(expected_));
}

TEST_F(ConfigFormTest, FileThatCannotBeWrittenIsLeftSilently) {
  Open("nodir\\x.cnf");
  SaveAndQuit();
  RunToEnd();
  EXPECT_FALSE(std::filesystem::exists("nodir"));
  EXPECT_EQ(CountBeeps(kBellHz), 0);
}

}  // namespace
}  // namespace morva::testing
