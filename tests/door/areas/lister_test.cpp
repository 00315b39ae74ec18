// The file lister: the cursor over the names on the screen, tagging and its limits, the
// command keys.

#include "door/areas/lister.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "area_fixture.h"
#include "door/areas/area_listing.h"
#include "door/areas/file_list.h"
#include "door/areas/tags.h"
#include "platform/dos/dos_file.h"

namespace morva {
namespace {

using testing::AreaFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Went;

class ListerTest : public AreaFixture {
 protected:
  ListerTest() {
    area = AddArea("Utilities");
    door.areaMenu.CurrentArea = area;
    door.session.HotKeySet = "DUVQ";
    Ansi();
  }
  Went List() {
    return testing::RunUntilSignal([this] { return ListArea(door, transfers, ratio); });
  }
  std::vector<std::string> TaggedNames() {
    std::vector<std::string> names;
    for (int64_t i = 0; i < door.tags.TagCount; ++i) {
      const std::string& path = door.tags.Entries[static_cast<size_t>(i)].Path;
      names.push_back(path.substr(path.rfind('\\') + 1));
    }
    return names;
  }
  std::string Dir() { return Area(area).DlPath; }
  // The fixed page of most tests:
  //   1 a comment            4 B.ZIP's second row     7 End of List...
  //   2 A.ZIP  2048 bytes    5 GONE.ZIP (OFFLINE)
  //   3 B.ZIP  1024 bytes    6 C.ZIP  40000 bytes
  void WritePage() {
    AddFile(area, "A.ZIP", 2048);
    AddFile(area, "B.ZIP", 1024);
    AddFile(area, "C.ZIP", 40000);
    WriteList(area, {" Comment about FILE.ZIP", "A.ZIP First",
                     "B.ZIP " + std::string(45, 'b') + " and a second row", "GONE.ZIP Not here",
                     "C.ZIP Third"});
  }
  int64_t area = 0;
};

TEST_F(ListerTest, CursorMovesOverFileRowsOnly) {
  WritePage();
  // T at A (tags it, the cursor goes on to B); 2 skips B's second row; T on the OFFLINE
  // row does nothing; b; T at C (tags it; past the last file the cursor starts again at
  // the first); ESC [ B, a caller's down key; A, 8 and H up (never above the first file);
  // P and p down (p after upper-casing; the description row is skipped); h up over it.
  Type("T2Tbt\x1b[BA8HPph");
  Type("Q", 20);
  TrackCursorAtKeys();
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(cursorAtKeys, ElementsAre(2, 3, 5, 5, 6, 2, 2, 2, 3, 2, 2, 2, 3, 5, 3));
  EXPECT_THAT(TaggedNames(), ElementsAre("A.ZIP       ", "C.ZIP       "));
  EXPECT_EQ(door.tags.TagK, 2 + 39);
  // The tagged names are highlighted on the screen's row and the status line counts them.
  EXPECT_EQ(console.Screen().At(2, 1).attr, MakeAttribute(15, 1));
  EXPECT_EQ(RightTrim(Row(22)), " Tags:2 Tag K:41 Limit K:5000 DLTime:1 RemTime:60");
}

TEST_F(ListerTest, LocalArrowKeysMoveTheCursor) {
  WritePage();
  console.AddKeyAt(2, ExtendedKey(scan::kDown));  // A -> B
  console.AddKeyAt(3, ExtendedKey(scan::kDown));  // B -> (second row) -> GONE
  console.AddKeyAt(4, ExtendedKey(scan::kUp));    // GONE -> B
  console.AddKeyAt(5, "t");
  console.AddKeyAt(6, "q");
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(TaggedNames(), ElementsAre("B.ZIP       "));
}

TEST_F(ListerTest, UntagGivesBackTheKilobytes) {
  WritePage();
  Type("BBBTBBBT");  // down to C, tag (the cursor goes on and round to A), down again, untag
  Type("Q", 12);
  TrackCursorAtKeys();
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(cursorAtKeys, ElementsAre(2, 3, 5, 6, 2, 3, 5, 6, 6));
  EXPECT_EQ(door.tags.TagCount, 0);
  EXPECT_EQ(door.tags.TagK, 0);
  const ColorValues& c = door.colors;
  EXPECT_THAT(TakeSent(), HasSubstr("\x1b[6;1H" + c.ColorBrightCyan + "C.ZIP       "));
}

TEST_F(ListerTest, RefusalsAndWhatTheNextKeyDoes) {
  WritePage();  // C.ZIP: 40000 bytes = 39 K
  struct Case {
    const char* what;
    bool maint;
    int64_t dailyK;
    int64_t timeAllowed;
    int prefilled;         // tags already held, 1024 bytes each
    const char* message;   // empty: C.ZIP is tagged
    bool nextKeyPassesOn;  // the key after the refusal goes on (Q quits at once)
  };
  for (const Case& c : {
           Case{"sum reaches the allowance", false, 40, 60, 1, "Over Limit  ", true},
           Case{"sum below the allowance", false, 41, 60, 1, "", false},
           Case{"thirty tags", false, 5000, 60, 30, "Tag Limit!!!", false},
           Case{"thirty tags in maintenance", true, 5000, 60, 30, "Tag Limit!!!", false},
           Case{"time", false, 5000, 5, 0, "No More Time", true},
           Case{"no K or time limit in maintenance", true, 1, 5, 0, "", false},
       }) {
    SCOPED_TRACE(c.what);
    door.areaMenu.MaintMode = c.maint;
    door.session.DailyKLeft = c.dailyK;
    door.session.TimeAllowed = c.timeAllowed;
    door.session.ConnectBaud = 300;  // 25 bytes a second: 39 K take 26 minutes
    EmptyTagList(door.tags);
    for (int i = 0; i < c.prefilled; ++i) {
      AddTag(door.tags, TagEntry{"C:\\OTHER\\F" + std::to_string(i) + ".ZIP", 1024, "", ""});
    }
    const int64_t tagKBefore = door.tags.TagK;
    link.TakeSent();
    Type("BBBTQ");
    Type("Q", 8);
    EXPECT_EQ(List(), Went::kAreaMenu);
    const std::string sent = TakeSent();
    const ColorValues& col = door.colors;
    if (*c.message != '\0') {
      EXPECT_THAT(sent, HasSubstr(col.ColorHighlight + c.message + "\x1b[6;1H"));
      EXPECT_THAT(sent, HasSubstr(c.message + std::string("\x1b[6;1H") + col.ColorBrightCyan +
                                  "C.ZIP       "));
      EXPECT_EQ(door.tags.TagCount, c.prefilled);
      EXPECT_EQ(door.tags.TagK, tagKBefore);
    } else {
      EXPECT_EQ(door.tags.TagCount, c.prefilled + 1);
      EXPECT_EQ(door.tags.TagK, tagKBefore + 39);
      const TagEntry& added = door.tags.Entries[static_cast<size_t>(c.prefilled)];
      EXPECT_EQ(added.Path, Dir() + "C.ZIP       ");
      EXPECT_EQ(added.Size, 40000u);
      EXPECT_EQ(added.MoveName, c.maint ? "C.ZIP" : "");
      EXPECT_EQ(added.MoveSource, c.maint ? Dir() : "");
    }
    // After "Over Limit  " and "No More Time" the Q quits; after "Tag Limit!!!" it is
    // dropped and the second Q quits; a tag taken leaves the cursor loop reading Q too.
    const size_t left = c.nextKeyPassesOn || *c.message == '\0' ? 1u : 0u;
    EXPECT_EQ(link.KeysLeft(), left);
    clock.Advance(10);
    while (link.KeysLeft() > 0 && link.ReceiveChar() >= 0) {
    }
  }
}

TEST_F(ListerTest, RatioRefusalLeavesForTheMainMenu) {
  WritePage();
  ratio = 10.5f;  // FileRatio 10 is below it
  Type("T");
  Type("\r", 3);
  EXPECT_EQ(List(), Went::kMainMenu);
  EXPECT_THAT(TakeSent(), HasSubstr("Sorry Your Upload/Download Ratio has been exceeded, Upload a "
                                    "few good programs!\r\n" +
                                    door.colors.ColorCyan + "Hit Enter To Continue..."));
  EXPECT_EQ(door.tags.TagCount, 0);

  // A free area, or a caller exempt from the ratio, tags as usual.
  for (int exempt = 0; exempt < 2; ++exempt) {
    EmptyTagList(door.tags);
    Area(area).FreeArea = exempt == 0 ? "Y" : "N";
    door.session.RatioExempt = exempt == 1;
    Type("TQ");
    EXPECT_EQ(List(), Went::kAreaMenu);
    EXPECT_THAT(TaggedNames(), ElementsAre("A.ZIP       ")) << exempt;
  }
  // At a ratio equal to FileRatio nothing is exceeded.
  door.session.RatioExempt = false;
  Area(area).FreeArea = "N";
  ratio = 10.0f;
  EmptyTagList(door.tags);
  Type("TQ");
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_EQ(door.tags.TagCount, 1);
}

TEST_F(ListerTest, ClearTagsRestoresTheNames) {
  WritePage();
  Type("TBBTC");
  Type("Q", 10);
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_EQ(door.tags.TagCount, 0);
  EXPECT_EQ(door.tags.TagK, 0);
  EXPECT_EQ(door.tags.Entries[0].Path, "");
  const std::string sent = TakeSent();
  const ColorValues& c = door.colors;
  EXPECT_THAT(sent, HasSubstr("\x1b[2;1H" + c.ColorBrightCyan + "A.ZIP       "));
  EXPECT_THAT(sent, HasSubstr("\x1b[6;1H" + c.ColorBrightCyan + "C.ZIP       "));
  EXPECT_EQ(console.Screen().At(2, 1).attr, console.Screen().At(3, 1).attr);
  EXPECT_EQ(RightTrim(Row(22)), " Tags:0 Tag K:0 Limit K:5000 DLTime:0 RemTime:60");
}

TEST_F(ListerTest, EndOfListAloneOnAPageOffersNoCursor) {
  // 21 rows fill the first page exactly; "End of List..." then stands alone on row 1.
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP File");
  WriteList(area, lines);
  Type("\r\r");
  TrackCursorAtKeys();
  EXPECT_EQ(List(), Went::kAreaMenu);
  const std::string sent = TakeSent();
  const size_t end =
      sent.find("\f\x1b[2J\x1b[H" + door.colors.ColorBrightRed + "End of List...\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(link.KeysLeft(), 0u);
  // The first page's key was taken on its first file; the last page's at the end of the
  // status line, the cursor put on no row.
  EXPECT_THAT(cursorAtKeys, ElementsAre(1, 22));
  EXPECT_THAT(sent.substr(end), Not(HasSubstr("\x1b[1;1H")));
}

TEST_F(ListerTest, PageWithoutFilesTakesACommandKey) {
  WriteList(area, {" Only", " comments"});
  bool downloaded = false;
  transfers.download = [&] { downloaded = true; };
  Type("D");
  EXPECT_EQ(List(), Went::kMainMenu);
  EXPECT_TRUE(downloaded);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("\x1b[1;1H")));
}

TEST_F(ListerTest, CommandsCloseTheListFirst) {
  WritePage();
  const std::string list = Area(area).FilesBbsPath;
  // Inside the command the list may be opened for exclusive use (download accounting).
  auto opensExclusively = [&list] {
    EXPECT_NO_THROW(DosFile::Open(list, OpenMode::kInput, ShareMode::kExclusive));
  };
  door.settings.VirusScan = "E";
  // In maintenance mode the list is held for exclusive use while the listing runs.
  for (const bool maint : {false, true}) {
    door.areaMenu.MaintMode = maint;
    struct Case {
      const char* keys;
      std::function<void()>* command;
      Went after;
    };
    for (const Case& c : {Case{"D", &transfers.download, Went::kMainMenu},
                          Case{"U", &transfers.upload, Went::kMainMenu},
                          Case{"V", &transfers.virusCheck, Went::kAreaMenu}}) {
      if (maint && std::string(c.keys) == "D") continue;  // the date stamp's key then
      int calls = 0;
      *c.command = [&] {
        ++calls;
        opensExclusively();
      };
      Type(c.keys);
      EXPECT_EQ(List(), c.after) << c.keys << maint;
      EXPECT_EQ(calls, 1) << c.keys << maint;
      // Rows 22 and 23 are cleared before the command.
      EXPECT_EQ(RightTrim(Row(22)), "") << c.keys << maint;
      *c.command = nullptr;
    }
  }
  EXPECT_EQ(transfers.uploadArea, area);
  // The download checks its files against the ratio the listing was given.
  door.areaMenu.MaintMode = false;
  ratio = 2.5f;
  Type("D");
  EXPECT_EQ(List(), Went::kMainMenu);
  EXPECT_FLOAT_EQ(transfers.downloadRatio, 2.5f);
}

TEST_F(ListerTest, PlainCallerGivesOneCommandKey) {
  door.session.GraphicsMode = "0";
  SetColorValues(door);
  door.settings.VirusScan = "E";
  door.settings.ZipViewer = "unzip -l";
  WritePage();
  Type("c");  // clears the tag count, then the next page
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(TakeSent(),
              HasSubstr("End of List...\r\nD)ownload U)pload V)irus Scan Z)ip View Q)uit >\f"));
}

TEST_F(ListerTest, MaintenanceKeysLeaveForTheirCommands) {
  WritePage();
  door.areaMenu.MaintMode = true;
  struct Case {
    const char* keys;
    ListerExit exit;
    int64_t cursorRow;  // the row of the file the command is for
  };
  // M and D need a tag (T tags A and moves on to B); M without one does nothing, and the Q
  // after it quits.
  for (const Case& c :
       {Case{"E", ListerExit::kEditDescription, 2}, Case{"BKY", ListerExit::kKillFile, 3},
        Case{"S", ListerExit::kSortList, 2}, Case{"M", ListerExit::kQuit, 0},
        Case{"TM", ListerExit::kMoveTags, 3}, Case{"D", ListerExit::kDateStamp, 2}}) {
    Type(c.keys);
    if (c.exit == ListerExit::kQuit) Type("Q", 5);
    EXPECT_EQ(ListAreaPages(door), c.exit) << c.keys;
    if (c.cursorRow > 0) {
      EXPECT_EQ(door.lister.CursorRow, c.cursorRow) << c.keys;
    }
    // The list is let go before the command runs.
    EXPECT_NO_THROW(DosFile::Open(Area(area).FilesBbsPath, OpenMode::kInput, ShareMode::kExclusive))
        << c.keys;
  }
  EXPECT_EQ(RightTrim(Row(23)),
            "M)oveTags E)dit K)ill S)ort D)ateTags 8)Up 2)Dn T)ag/Untag C)lrTags Q)uit >");
}

// ---- the screen image ---------------------------------------------------------------------

class ScreenRowTest : public AreaFixture {};

TEST_F(ScreenRowTest, RowsReadBack) {
  struct Case {
    std::string text;
    std::string name;
    std::string size;
    bool fileRow;
  };
  const std::vector<Case> cases = {
      {"FOO.ZIP     1234567 12-20-26*Utility", "FOO.ZIP     ", "1234567", true},
      {"A.ZIP           123 12-20-26 x", "A.ZIP       ", "123", true},
      {"GONE.ZIP     OFFLINE   x", "GONE.ZIP    ", "0", true},
      {"BIG.ZIP     123456789 12-20-26 x", "BIG.ZIP     ", "123456789", true},
      {"EMPTY.ZIP         0 12-20-26 x", "EMPTY.ZIP   ", "0", true},
      {" Comment FILE.ZIP  99", " Comment FIL", "0", false},
      {std::string(29, ' ') + "continued", std::string(12, ' '), "0", false},
      {"End of List...", "End of List.", "0", false},
      {"README      is not a file row", "README      ", "0", false},
      // A name longer than the field: its tail is no size, whatever character it starts with.
      {"ABCDEFGH.ZIP.OLD OFFLINE   x", "ABCDEFGH.ZIP", "0", true},
      {"", std::string(12, ' '), "0", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    console.Screen().PrintAt(static_cast<int>(i) + 1, 1, cases[i].text, 7);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const ScreenRow row = ReadScreenRow(door, static_cast<int>(i) + 1);
    EXPECT_EQ(row.Name, cases[i].name) << cases[i].text;
    EXPECT_EQ(row.SizeText, cases[i].size) << cases[i].text;
    EXPECT_EQ(row.Size, static_cast<uint32_t>(std::stoul(cases[i].size))) << cases[i].text;
    EXPECT_EQ(row.FileRow, cases[i].fileRow) << cases[i].text;
  }
}

TEST_F(ScreenRowTest, NewFilesScanTagsInTheAreaTheRowWasShownFrom) {
  Ansi();
  const int64_t first = AddArea("First");
  const int64_t second = AddArea("Second");
  const int64_t third = AddArea("Third");
  AddFile(second, "DUP.ZIP", 4096);
  AddFile(third, "DUP.ZIP", 4096);
  door.areaMenu.CurrentArea = first;
  door.lister.RowArea[1] = third;  // the scan showed row 1 from the third area
  door.lister.NewFilesMode = true;
  door.areaMenu.MaintMode = true;  // the scan's bar and keys are the caller's even so
  SendText(door, "DUP.ZIP        4096 12-20-26 From the scan\r\n");
  Type("T");
  Type("Q", 3);
  EXPECT_EQ(RunLister(door), ListerExit::kQuit);
  EXPECT_EQ(door.areaMenu.CurrentArea, third);
  ASSERT_EQ(door.tags.TagCount, 1);
  EXPECT_EQ(door.tags.Entries[0].Path, Area(third).DlPath + "DUP.ZIP     ");
  EXPECT_EQ(RightTrim(Row(23)), "D)ownload U)pload 8)Up 2)Dn T)ag/Untag C)lrTags Q)uit >");
}

TEST_F(ScreenRowTest, NewFilesScanDownloadIsNotTheDateStamp) {
  Ansi();
  AddArea("First");
  door.areaMenu.CurrentArea = 1;
  door.lister.NewFilesMode = true;
  door.areaMenu.MaintMode = true;
  AddTag(door.tags, TagEntry{"C:\\X\\A.ZIP", 10, "A.ZIP", "C:\\X\\"});
  SendText(door, "A.ZIP            10 12-20-26 x\r\n");
  Type("D");
  EXPECT_EQ(RunLister(door), ListerExit::kDownload);
}

}  // namespace
}  // namespace morva
