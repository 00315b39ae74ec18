// The file area form, driven through the editor from its main menu.

#include <gtest/gtest.h>

#include "editor_test_support.h"

namespace morva::testing {
namespace {

// One line of Flsearch.mv, items in file order.
std::string Line(const std::string& dl, const std::string& name, int security,
                 const std::string& flag, const std::string& free, const std::string& ul,
                 const std::string& filesBbs, const std::string& global,
                 const std::string& uploader) {
  // Only adds the quotes and escapes nothing, so the items passed in must hold no double quote
  // themselves. Security is the one item written bare.
  auto q = [](const std::string& text) { return "\"" + text + "\""; };
  return q(dl) + "," + q(name) + "," + std::to_string(security) + "," + q(flag) + "," + q(free) +
         "," + q(ul) + "," + q(filesBbs) + "," + q(global) + "," + q(uploader) + "\r\n";
}
// Builds the numbered items from `i`, so a line that survives in the file shows which area it was:
// area 2 has path C:\FILES\A2 and security 20.
std::string Area(int i) {
  std::string n = std::to_string(i);
  return Line("C:\\FILES\\A" + n, "Area " + n, 10 * i, "XX", "N", "C:\\UP",
              "C:\\FILES\\A" + n + "\\FILES.BBS", "Y", "N");
}
// Both ends are included: Areas(2, 5) is four lines.
std::string Areas(int first, int last) {
  std::string bytes;
  for (int i = first; i <= last; ++i) bytes += Area(i);
  return bytes;
}

// Open and Quit only queue keys; nothing happens until RunToEnd or RunUntilScriptEnds starts the
// editor. A test therefore queues its whole script and sets onExhausted_ before the run. The hook
// is called when the editor asks for a key and none is left, so it sees the screen and the file
// while the form is still open.
class AreaFormTest : public EditorTest {
 protected:
  // Main menu item 1 (Down from Quit wraps round to it).
  void Open() { Keys({kDown, kEnter}); }
  // F8 goes back to the main menu and Enter there takes Quit. Scripts run with RunToEnd need this,
  // as it fails when the keys run out first.
  void Quit() { Keys({kF8, kEnter}); }
  // The record number's four columns, then the first ten of the area's name. Both are padded with
  // blanks, so expected texts need them too: " 1  |Area 1    ".
  std::string ShownArea() { return ScreenText(14, 70, 4) + "|" + ScreenText(7, 13, 10); }
};

TEST_F(AreaFormTest, ShowsTheFirstArea) {
  WriteFileBytes("Flsearch.mv", Areas(1, 2));
  Open();
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(1, 27, 25), "[ Editing : Flsearch.mv ]");
  EXPECT_EQ(ScreenText(5, 5, 44), "DlPath: C:\\FILES\\A1" + std::string(25, ' '));
  EXPECT_EQ(ScreenText(5, 55, 15), "Security: 10   ");
  EXPECT_EQ(ScreenText(11, 55, 12), "Uploader:  N");
  EXPECT_EQ(ScreenText(14, 55, 19), "Record Number:  1  ");
  EXPECT_EQ(Screen().At(7, 13).attr, 78);
  EXPECT_EQ(Screen().At(7, 5).attr, 79);
  // The hint's 27 characters start 15 columns in; with the 16 blanks after it the check covers all
  // 58 columns, so remains of a longer hint would be noticed.
  EXPECT_EQ(ScreenText(13, 11, 58),
            std::string(15, ' ') + "Enter Full Path to D/L Area" + std::string(16, ' '));
  EXPECT_EQ(ScreenText(18, 20, 41), "[F6] - Del Record       [F7] - Add Record");
}

TEST_F(AreaFormTest, AddInsertsABlankAreaBeforeTheCurrentOne) {
  WriteFileBytes("Flsearch.mv", Areas(1, 5));
  Open();
  // F4 twice reaches area 3, and F7 puts the new area there as record 3, moving the old one to 4.
  Keys({kF4, kF4, kF7});
  onExhausted_ = [this] { EXPECT_EQ(ShownArea(), " 3  |          "); };
  RunUntilScriptEnds();
  // The script has no F10: F7 itself writes the table, including a line whose download path is
  // still empty.
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"),
            Areas(1, 2) + Line("", "", 5, "XX", "N", "", "", "Y", "Y") + Areas(3, 5));
}

TEST_F(AreaFormTest, AnAltKeyAfterADeletionDeletesNothingMore) {
  WriteFileBytes("Flsearch.mv", Areas(1, 5));
  Open();
  Keys({kF6, kAltX, kAltQ});  // the Alt keys only move on, to fields 2 and 3
  onExhausted_ = [this] {
    EXPECT_EQ(ShownArea(), " 1  |Area 2    ");
    EXPECT_EQ(Screen().CursorRow(), 9);  // field 3, UlPath
  };
  RunUntilScriptEnds();
  // One line is gone. Had an Alt key repeated the deletion, area 2 would be missing too.
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Areas(2, 5));
}

TEST_F(AreaFormTest, DeletingTheOnlyAreaLeavesAnEmptyTable) {
  WriteFileBytes("Flsearch.mv", Area(1));
  Open();
  Keys({kF6});
  // Checked while the form is still open, which shows that F6 writes the file at once, without
  // F10.
  onExhausted_ = [this] {
    EXPECT_EQ(ReadFileBytes("Flsearch.mv"), "");
    EXPECT_EQ(ShownArea(), " 1  |Area 1    ");  // the deleted area's values stay on screen
  };
  RunUntilScriptEnds();
  onExhausted_ = nullptr;

  // A second visit, now to an empty file: saving there must not write back the deleted area or a
  // blank one.
  Open();
  Keys({kF10});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), "");
}

TEST_F(AreaFormTest, DeletingAnAreaShowsThePreviousOne) {
  WriteFileBytes("Flsearch.mv", Areas(1, 3));
  Open();
  // Deletes record 3, the last, so the form steps back to record 2. When the first area is
  // deleted, its successor becomes record 1 instead.
  Keys({kF4, kF4, kF6});
  onExhausted_ = [this] { EXPECT_EQ(ShownArea(), " 2  |Area 2    "); };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Areas(1, 2));
}

TEST_F(AreaFormTest, PagingDropsChangesAndSaveKeepsThem) {
  WriteFileBytes("Flsearch.mv", Areas(1, 3));
  Open();
  // Typing overwrites: "D" replaces the drive letter C. F4 leaves area 1 without storing that, and
  // F3 comes back to the old path.
  Keys({"D", kEnter, kF4, kF3});  // the change to area 1 is lost
  onExhausted_ = [this] { EXPECT_EQ(ScreenText(5, 13, 12), "C:\\FILES\\A1 "); };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Areas(1, 3));
  onExhausted_ = nullptr;

  Open();
  Keys({kF3, kF3});  // F3 on area 1 wraps round to area 3; again, area 2
  // Enter moves on to the name, where "Z" replaces the first letter: "Area 2" becomes "Zrea 2".
  Keys({kEnter, "Z", kF10});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Area(1) +
                                              Line("C:\\FILES\\A2", "Zrea 2", 20, "XX", "N",
                                                   "C:\\UP", "C:\\FILES\\A2\\FILES.BBS", "Y", "N") +
                                              Area(3));
}

TEST_F(AreaFormTest, PagingWrapsAround) {
  struct {
    std::vector<std::string> keys;
    std::string shown;
  } cases[] = {
      {{kF3}, " 3  |Area 3    "},
      {{kF4, kF4}, " 3  |Area 3    "},
      {{kF4, kF4, kF4}, " 1  |Area 1    "},  // F4 on the last area wraps to the first
  };
  // Each pass starts the editor afresh on area 1, so the key counts are steps from record 1.
  for (const auto& c : cases) {
    WriteFileBytes("Flsearch.mv", Areas(1, 3));
    Open();
    for (const std::string& key : c.keys) console_.AddKey(key);
    RunUntilScriptEnds();
    EXPECT_EQ(ShownArea(), c.shown);
  }
}

TEST_F(AreaFormTest, AreaWithoutDownloadPathDisappearsAtTheNextSave) {
  WriteFileBytes("Flsearch.mv", Areas(1, 3));
  Open();
  Keys({kF4});
  // The path C:\FILES\A2 has 11 characters, so 12 presses empty the field with one to spare.
  Repeat(kDel, 12);
  Keys({kF10});
  Quit();
  RunToEnd();
  // The save drops the area with the empty path and closes the gap, unlike F7, which writes its
  // new blank area.
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Area(1) + Area(3));
}

TEST_F(AreaFormTest, EditedFieldsAreStoredAsTheFormSays) {
  WriteFileBytes("Flsearch.mv", Area(1));
  Open();
  Keys({kEnter, kEnter, kEnter});  // field 4, include in global searches
  Keys({"x", kEnter});             // refused: the bell, the same field again
  Keys({"n", kEnter, kEnter});     // stored upper-cased
  // Field 5 was passed unchanged, and this one holds "10". Both digits go first because typing
  // overwrites: a lone "5" would otherwise leave "50".
  Repeat(kDel, 2);
  Type("250\r");  // security
  Type("a1\r");   // flag, upper-cased
  Type("y\r");    // free area, upper-cased
  // No Enter follows: F10 must also store the field still being edited.
  Type("y");      // uploader
  Keys({kF10});
  Quit();
  RunToEnd();
  // The items stand in file order, not in the order the form visits them: the global search switch
  // is field 4 but the eighth item here.
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Line("C:\\FILES\\A1", "Area 1", 250, "A1", "Y", "C:\\UP",
                                               "C:\\FILES\\A1\\FILES.BBS", "N", "Y"));
  EXPECT_EQ(CountBeeps(kBellHz), 1);
}

TEST_F(AreaFormTest, DoubleQuoteIsRefused) {
  WriteFileBytes("Flsearch.mv", Area(1));
  Open();
  // The quote encloses the text items in the file, so one inside a name would break its line.
  Keys({kEnter, "\"", kEnter});  // the bell; the field opens again
  // "A" is typed over the first character of "Area 1", so the saved file must equal the original
  // byte for byte.
  Keys({"A", kF10});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Area(1));
  EXPECT_EQ(CountBeeps(kBellHz), 1);
}

TEST_F(AreaFormTest, LongItemIsShownCutToItsPlace) {
  std::string longPath = "C:\\A-VERY-LONG-DIRECTORY-NAME\\SUB-DIRECTORY\\";
  WriteFileBytes("Flsearch.mv", Line(longPath, "Long", 0, "XX", "N", "C:\\UP", "F.BBS", "Y", "Y"));
  Open();
  Keys({kEnter});
  RunUntilScriptEnds();
  // The path has 44 characters; 35 are shown and the 36th column stays blank.
  EXPECT_EQ(ScreenText(5, 13, 36), longPath.substr(0, 35) + " ");
  EXPECT_EQ(ShownArea(), " 1  |Long      ");
}

TEST_F(AreaFormTest, CreateDialogueAcceptsOnlyTheLetterY) {
  const std::string kNewTable = Line("c:\\dl\\util", "Utilities", 10, "XX", "N", "C:\\Uploads",
                                     "c:\\dl\\util\\files.bbs", "Y", "Y");
  struct {
    std::string answer;
    bool creates;
  } cases[] = {{"Y", true}, {"y", true}, {"yes", false}, {"", false}, {" y", false}};
  for (const auto& c : cases) {
    // A pass that answered yes leaves a table behind, and with it the next pass would not get the
    // question.
    std::filesystem::remove("Flsearch.mv");
    Open();
    Type(c.answer + "\r");
    // Only an accepted answer opens the form, which must then be left. A refused one ends the
    // editor, and further keys would fail RunToEnd as unread.
    if (c.creates) Quit();
    RunToEnd();
    if (c.creates) {
      EXPECT_EQ(ReadFileBytes("Flsearch.mv"), kNewTable) << c.answer;
    } else {
      EXPECT_FALSE(std::filesystem::exists("Flsearch.mv")) << c.answer;
    }
  }
}

TEST_F(AreaFormTest, CorruptedTablesLeadToTheCreateDialogue) {
  std::string cases[] = {
      Areas(1, 201),                                                    // more than 200 areas
      "\"C:\\A\",\"Area\",ten,\"XX\",\"N\",\"\",\"\",\"Y\",\"Y\"\r\n",  // security not a number
      Area(1) + "\r\n",  // a blank line starts an area with no items
  };
  for (const std::string& table : cases) {
    WriteFileBytes("Flsearch.mv", table);
    Open();
    onExhausted_ = [this] {
      EXPECT_EQ(ScreenText(1, 1, 35), "Flsearch.mv Missing or corrupted...");
      EXPECT_EQ(ScreenText(2, 1, 38), "Do you wish to create a new File Y/N >");
    };
    // The first run stops at the question to check its text; the second answers it.
    RunUntilScriptEnds();
    onExhausted_ = nullptr;
    Open();
    Type("n\r");
    RunToEnd();
    // Declining must leave the damaged table exactly as it was.
    EXPECT_EQ(ReadFileBytes("Flsearch.mv"), table);
  }
}

TEST_F(AreaFormTest, TableOf200AreasOpensButTakesNoMore) {
  WriteFileBytes("Flsearch.mv", Areas(1, 200));
  Open();
  // F3 on area 1 wraps round to the last one, record 200.
  Keys({kF3, kF7});  // area 200; adding is refused with the error sound
  onExhausted_ = [this] {
    EXPECT_EQ(ShownArea(), " 200|Area 200  ");
    EXPECT_EQ(CountBeeps(kErrorSoundLowHz), 1);
  };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Flsearch.mv"), Areas(1, 200));
}

TEST_F(AreaFormTest, AbortGoesBackToTheFirstArea) {
  WriteFileBytes("Flsearch.mv", Areas(1, 3));
  Open();
  // Changes the path of area 3, then F9 drops the edit and returns to record 1, not to the area
  // being edited.
  Keys({kF4, kF4, "Q", kF9});
  RunUntilScriptEnds();
  EXPECT_EQ(ShownArea(), " 1  |Area 1    ");
}

}  // namespace
}  // namespace morva::testing
