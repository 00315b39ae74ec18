// The area listing: FILES.BBS lines to listing rows, pages, share modes.

#include "door/areas/area_listing.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "area_fixture.h"
#include "door/areas/file_list.h"
#include "door/areas/list_reader.h"
#include "door/areas/tags.h"
#include "door/session/list_journal.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/screen/ansi_sys.h"

namespace morva {
namespace {

using testing::AreaFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Went;

// ---- FILES.BBS lines ----------------------------------------------------------------------

TEST(FileListLines, FieldsAndDateKeys) {
  EXPECT_EQ(NameField("A.ZIP"), "A.ZIP       ");
  EXPECT_EQ(NameField("LONGERNAME.ZIP"), "LONGERNAME.ZIP");
  EXPECT_EQ(SizeField(1234567), "1234567");
  EXPECT_EQ(SizeField(123), "    123");
  EXPECT_EQ(SizeField(123456789), "123456789");

  // Two-digit years are windowed: 80 to 99 are the 1900s, 00 to 79 the 2000s.
  struct Case {
    const char* text;
    int64_t key;
  };
  for (const Case& c :
       {Case{"12-31-99", 19991231}, Case{"01-05-00", 20000105}, Case{"01-01-80", 19800101},
        Case{"12-31-79", 20791231}, Case{"12-20-26", 20261220},
        // By position: "1-" is 1, "-0" is 0, nothing is left for the year.
        Case{"1-5-00", 20000100}}) {
    EXPECT_EQ(DateKeyFromText(c.text), c.key) << c.text;
  }
  EXPECT_EQ(DateKeyOf(DosDateTime{2000, 1, 5}), 20000105);
  EXPECT_EQ(DateKeyOf(DosDateTime{1999, 12, 31}), 19991231);
  EXPECT_EQ(DateKeyOf(DosDateTime{1980, 1, 1}), 19800101);
  EXPECT_LT(DateKeyFromText("12-31-99"), DateKeyFromText("01-01-00"));
}

TEST(FileListLines, DescriptionRows) {
  const std::string fifty(50, 'd');
  EXPECT_EQ(DescriptionRows(fifty), std::vector<std::string>{fifty});

  // 51 characters: cut after the last blank within the first 50, which stays on the row.
  const std::string first = std::string(39, 'a') + " ";
  EXPECT_EQ(DescriptionRows(first + std::string(11, 'b')),
            (std::vector<std::string>{first, std::string(11, 'b')}));
  // A blank exactly at 50 ends the first piece there; blanks before the rest go.
  const std::string at50 = std::string(49, 'a') + " ";
  EXPECT_EQ(DescriptionRows(at50 + "   tail"), (std::vector<std::string>{at50, "tail"}));

  // A word longer than 50 characters: pieces of 50, nothing lost, no piece longer.
  const std::string word(120, 'w');
  EXPECT_EQ(
      DescriptionRows(word),
      (std::vector<std::string>{std::string(50, 'w'), std::string(50, 'w'), std::string(20, 'w')}));
  // A long word after a short one: the short one goes first, then the word in pieces.
  EXPECT_EQ(DescriptionRows("go " + word),
            (std::vector<std::string>{"go ", std::string(50, 'w'), std::string(50, 'w'),
                                      std::string(20, 'w')}));
}

TEST(FileListLines, ScreenRowsWrapAtOnceAtColumn80) {
  const std::string esc = "\x1b[0;1;36m";
  struct Case {
    std::string text;
    int64_t rows;
  };
  const std::vector<Case> cases = {
      {"", 1},
      {std::string(79, 'x'), 1},
      {std::string(80, 'x'), 2},  // the 80th column wraps before the CR LF
      {std::string(81, 'x'), 2},
      {std::string(159, 'x'), 2},
      {std::string(160, 'x'), 3},
      {std::string(200, 'x'), 3},
      {esc + std::string(79, 'x') + esc + "\r\n", 1},           // colour codes take no columns
      {std::string(70, 'x') + "\r" + std::string(70, 'y'), 1},  // CR goes back to column 1
  };
  for (const Case& each : cases) {
    EXPECT_EQ(ScreenRows(each.text), each.rows) << each.text.size() << " bytes";
  }
}

TEST(FileListLines, CutToRowsLeavesOutWhatFillsMore) {
  const std::string esc = "\x1b[0;36m";
  struct Case {
    std::string text;
    int64_t rows;
    std::string cut;
  };
  const std::vector<Case> cases = {
      {std::string(79, 'x'), 1, std::string(79, 'x')},
      {std::string(80, 'x'), 1, std::string(79, 'x')},  // the 80th column would wrap
      {std::string(2000, 'x'), 21, std::string(21 * 80 - 1, 'x')},
      {std::string(1679, 'x'), 21, std::string(1679, 'x')},
      {esc + std::string(100, 'x') + esc, 1, esc + std::string(79, 'x')},
      {esc + std::string(50, 'x') + esc, 1, esc + std::string(50, 'x') + esc},
  };
  for (const Case& each : cases) {
    const std::string cut = CutToRows(each.text, each.rows);
    EXPECT_EQ(cut, each.cut) << each.text.size() << " bytes";
    EXPECT_LE(ScreenRows(cut), each.rows);
  }
  // A name field never pushes an entry's first row past a page.
  EXPECT_EQ(NameField(std::string(3000, 'N')).size(), kLongestNameField);
  EXPECT_EQ(ScreenRows(std::string(kLongestNameField + 17 + 50, 'x')), 21);
}

// ---- listing rows -------------------------------------------------------------------------

class AreaListingTest : public AreaFixture {
 protected:
  AreaListingTest() {
    area = AddArea("Utilities");
    door.areaMenu.CurrentArea = area;
    door.areaMenu.LastCallKey = DateKeyFromText(door.user.UserLastDate);
  }
  Went List() {
    return testing::RunUntilSignal([this] { return ListArea(door, transfers, ratio); });
  }
  int64_t area = 0;
};

TEST_F(AreaListingTest, RowsOfAPlainCaller) {
  AddFile(area, "foo.zip", 1234567, DosDateTime{2026, 12, 20, 10, 0, 0});
  AddFile(area, "SMALL.TXT", 123, DosDateTime{2026, 11, 30, 10, 0, 0});
  AddFile(area, "SAMEDAY.ARJ", 9, DosDateTime{2026, 12, 1, 0, 0, 1});
  std::ofstream(tmp.path() / "OUTSIDE.ZIP") << "beside the area's directory";
  WriteList(area,
            {"FOO.ZIP Utility", " A comment line", "", "SMALL.TXT", "GONE.ZIP   ab", "FILES.BBS",
             "SAMEDAY.ARJ Same day as the last call", "..\\OUTSIDE.ZIP reaches out"});
  Type("\r");
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_EQ(TakeSent(),
            "\f"
            "FOO.ZIP     1234567 12-20-26*Utility\r\n"
            " A comment line\r\n"
            "SMALL.TXT       123 11-30-26 -No Description-\r\n"
            "GONE.ZIP     OFFLINE   ab-No Description-\r\n"
            "SAMEDAY.ARJ       9 12-01-26*Same day as the last call\r\n"
            "..\\OUTSIDE.ZIP OFFLINE   reaches out\r\n"
            "End of List..."
            "\r\nD)ownload U)pload Q)uit >"
            "\f");
}

TEST_F(AreaListingTest, ListsOwnNameOnlyInUpperCase) {
  WriteList(area, {"FILES.BBS", "files.bbs The list, listed"});
  SetFileDateTime(Area(area).FilesBbsPath, DosDateTime{2026, 11, 2, 8, 0, 0});
  const std::string size = SizeField(
      static_cast<uint32_t>(std::filesystem::file_size(HostPath(Area(area).FilesBbsPath))));
  Type("\r");
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(TakeSent(), HasSubstr("\ffiles.bbs   " + size +
                                    " 11-02-26 The list, listed\r\n"
                                    "End of List..."));
}

TEST_F(AreaListingTest, TwoDigitYearsAreWindowedForTheMarker) {
  // A file of this century is newer than a last call in 1999; archives of the 1990s are
  // not new to a caller last seen in 2026.
  struct Case {
    const char* lastCall;
    const char* y2k;
    const char* old;
    const char* archive;
  };
  for (const Case& c : {Case{"12-31-99", "*", "*", " "}, Case{"12-01-26", " ", " ", " "},
                        Case{"01-01-80", "*", "*", "*"}}) {
    door.user.UserLastDate = c.lastCall;
    door.areaMenu.LastCallKey = DateKeyFromText(door.user.UserLastDate);
    AddFile(area, "Y2K.ZIP", 10, DosDateTime{2000, 1, 5, 12, 0, 0});
    AddFile(area, "OLD.ZIP", 10, DosDateTime{1999, 12, 31, 12, 0, 0});
    AddFile(area, "ARCHIVE.ZIP", 10, DosDateTime{1995, 6, 1, 12, 0, 0});
    WriteList(area,
              {"Y2K.ZIP After the century", "OLD.ZIP On the last call", "ARCHIVE.ZIP Old archive"});
    Type("\r");
    List();
    const std::string sent = TakeSent();
    EXPECT_THAT(sent, HasSubstr(std::string("Y2K.ZIP          10 01-05-00") + c.y2k + "After"))
        << c.lastCall;
    EXPECT_THAT(sent, HasSubstr(std::string("OLD.ZIP          10 12-31-99") + c.old + "On"))
        << c.lastCall;
    EXPECT_THAT(sent, HasSubstr(std::string("ARCHIVE.ZIP      10 06-01-95") + c.archive + "Old"))
        << c.lastCall;
  }
}

TEST_F(AreaListingTest, ColoursOfAnAnsiRow) {
  Ansi();
  AddFile(area, "FOO.ZIP", 2048, DosDateTime{2026, 12, 20, 10, 0, 0});
  AddFile(area, "TAGGED.ZIP", 2048, DosDateTime{2026, 11, 20, 10, 0, 0});
  WriteList(area, {"FOO.ZIP Utility", "TAGGED.ZIP Chosen", "GONE.ZIP"});
  AddTag(door.tags, TagEntry{Area(area).DlPath + "TAGGED.ZIP  ", 2048, "", ""});
  Type("Q");
  EXPECT_EQ(List(), Went::kAreaMenu);
  const ColorValues& c = door.colors;
  const std::string sent = TakeSent();
  EXPECT_THAT(sent, HasSubstr(c.ColorBrightCyan + "FOO.ZIP     " + c.ColorBrightRed + "   2048" +
                              " " + c.ColorBrightBlue + "12-20-26" + c.ColorBrightRed + "*" +
                              c.ColorWhite + "Utility\r\n"));
  EXPECT_THAT(sent, HasSubstr(c.ColorHighlight + "TAGGED.ZIP  " + c.ColorBrightRed + "   2048 " +
                              c.ColorBrightBlue + "11-20-26 " + c.ColorWhite + "Chosen\r\n"));
  EXPECT_THAT(sent, HasSubstr(c.ColorBrightCyan + "GONE.ZIP    " + c.ColorBrightRed +
                              c.ColorBrightGreen + " OFFLINE " + c.ColorBrightBlue + "  " +
                              c.ColorWhite + "-No Description-\r\n"));
  // The local screen shows the same columns the lister reads back.
  EXPECT_EQ(Row(1).substr(0, 36), "FOO.ZIP        2048 12-20-26*Utility");
  EXPECT_EQ(Row(3).substr(0, 39), "GONE.ZIP     OFFLINE   -No Description-");
}

TEST_F(AreaListingTest, WrappedDescriptionsSitUnderTheDescriptionColumn) {
  const std::string fifty(50, 'f');
  const std::string word(60, 'w');
  WriteList(area,
            {"FIFTY.ZIP " + fifty, "LONG.ZIP " + std::string(39, 'a') + " " + std::string(11, 'b'),
             "WORD.ZIP " + word});
  Type("\r");
  List();
  const std::string indent(29, ' ');
  EXPECT_EQ(TakeSent(),
            "\f"
            "FIFTY.ZIP    OFFLINE   " +
                fifty + "\r\n" + "LONG.ZIP     OFFLINE   " + std::string(39, 'a') + " \r\n" +
                indent + std::string(11, 'b') + "\r\n" + "WORD.ZIP     OFFLINE   " +
                std::string(50, 'w') + "\r\n" + indent + std::string(10, 'w') + "\r\n" +
                "End of List..."
                "\r\nD)ownload U)pload Q)uit >\f");
}

// Splits what was sent into its pages (the text between form feeds).
std::vector<std::string> Pages(const std::string& sent) {
  std::vector<std::string> pages;
  size_t at = sent.find('\f');
  while (at != std::string::npos) {
    const size_t next = sent.find('\f', at + 1);
    pages.push_back(
        sent.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return pages;
}

TEST_F(AreaListingTest, PagesOfAPlainCallerHold21RowsThen22) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 50; ++i) {
    lines.push_back("F" + std::to_string(i) + ".ZIP File " + std::to_string(i));
    if (i == 10) lines.push_back(" a comment counts as a row");
  }
  WriteList(area, lines);
  Type("\r\r\r");
  EXPECT_EQ(List(), Went::kAreaMenu);
  const std::vector<std::string> pages = Pages(TakeSent());
  ASSERT_EQ(pages.size(), 4u);  // three pages and the clear after the last
  const std::string bar = "\r\nD)ownload U)pload Q)uit >";
  EXPECT_EQ(testing::CountOf(pages[0], "\r\n"), 21 + 1);
  EXPECT_THAT(pages[0], HasSubstr("F20.ZIP"));
  EXPECT_THAT(pages[0], Not(HasSubstr("F21.ZIP")));
  EXPECT_TRUE(pages[0].ends_with("File 20\r\n" + bar));
  EXPECT_EQ(testing::CountOf(pages[1], "\r\n"), 22 + 1);
  EXPECT_TRUE(pages[1].starts_with("F21.ZIP"));
  EXPECT_TRUE(pages[1].ends_with("File 42\r\n" + bar));
  EXPECT_TRUE(pages[2].ends_with("File 50\r\nEnd of List..." + bar));
  EXPECT_EQ(pages[3], "");
}

TEST_F(AreaListingTest, AnsiPageEndsWithStatusLineAndCommandBar) {
  Ansi();
  door.session.DailyKLeft = 700;
  std::vector<std::string> lines;
  // A wrapped entry: its second row is the page's 21st.
  for (int i = 1; i <= 19; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP File");
  lines.push_back("LAST.ZIP " + std::string(40, 'a') + " " + std::string(20, 'b'));
  lines.push_back("NEXT.ZIP On the next page");
  WriteList(area, lines);
  Type("Q");
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_EQ(Row(21).substr(0, 49), std::string(29, ' ') + std::string(20, 'b'));
  EXPECT_EQ(RightTrim(Row(22)), " Tags:0 Tag K:0 Limit K:700 DLTime:0 RemTime:60");
  EXPECT_EQ(RightTrim(Row(23)), "D)ownload U)pload 8)Up 2)Dn T)ag/Untag C)lrTags Q)uit >");
  EXPECT_THAT(TakeSent(), Not(HasSubstr("NEXT.ZIP")));
}

TEST_F(AreaListingTest, LongLinesCountTheRowsTheyWrapOnto) {
  Ansi();
  door.session.DailyKLeft = 700;
  std::vector<std::string> lines;
  for (int i = 1; i <= 16; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP File");
  lines.push_back(" " + std::string(79, 'b'));  // rows 17 and 18
  // A long name pushes the fields past column 80: rows 19 and 20.
  lines.push_back(std::string(70, 'N') + ".ZIP Long name");
  // 200 columns, three rows: no room on this page (row 21 is the last).
  lines.push_back(" " + std::string(79, 'd') + "TRAP.ZIP     9999 " + std::string(102, 'e'));
  lines.push_back("NEXT.ZIP On the next page");
  WriteList(area, lines);
  AddFile(area, "NEXT.ZIP", 5000, DosDateTime{2026, 12, 20, 10, 0, 0});
  Type("\rTQ");
  EXPECT_EQ(List(), Went::kAreaMenu);
  const std::vector<std::string> pages = Pages(TakeSent());
  ASSERT_GE(pages.size(), 2u);
  EXPECT_THAT(pages[0], HasSubstr(std::string(70, 'N')));
  EXPECT_THAT(pages[0], Not(HasSubstr("ddd")));
  EXPECT_THAT(pages[1], HasSubstr("ddd"));
  // The second page: the long line on rows 1 to 3, NEXT.ZIP on row 4; the cursor passes the
  // wrapped row that reads like a file row and tags NEXT.ZIP.
  EXPECT_TRUE(Row(2).starts_with("TRAP.ZIP     9999 e")) << Row(2);
  EXPECT_TRUE(Row(4).starts_with("NEXT.ZIP")) << Row(4);
  ASSERT_EQ(door.tags.TagCount, 1);
  EXPECT_TRUE(door.tags.Entries[0].Path.ends_with("NEXT.ZIP    ")) << door.tags.Entries[0].Path;
}

TEST_F(AreaListingTest, ALineLongerThanAPageIsCutToThePage) {
  Ansi();
  // A continuation line of 3,000 columns and an entry whose name (no blank) is as long:
  // each goes on a page of its own, cut at the end of its 21st row, and never scrolls it.
  WriteList(area,
            {"A.ZIP First", " " + std::string(3000, 'c'), std::string(3000, 'N'), "B.ZIP After"});
  Type("\r\r\rQ");
  EXPECT_EQ(List(), Went::kAreaMenu);
  const std::vector<std::string> pages = Pages(TakeSent());
  ASSERT_GE(pages.size(), 4u);
  // Each page replayed on a screen of its own: row 1 is the page's first line (nothing
  // scrolled away), and the long line ends on row 21, the page's last.
  std::vector<std::string> firstRows;
  std::vector<std::string> lastRows;
  for (size_t p = 0; p < 4; ++p) {
    TextScreen screen;
    AnsiSys ansi(screen);
    ansi.Write(pages[p]);
    firstRows.push_back(screen.RowText(1));
    lastRows.push_back(screen.RowText(21));
  }
  EXPECT_EQ(lastRows[1], std::string(79, 'c') + " ");
  // The name field (1,612 columns) ends in column 12 of row 21; the fields follow it.
  EXPECT_TRUE(lastRows[2].starts_with(std::string(12, 'N') + " OFFLINE")) << lastRows[2];
  EXPECT_TRUE(firstRows[0].starts_with("A.ZIP")) << firstRows[0];
  EXPECT_EQ(firstRows[1], " " + std::string(79, 'c'));
  EXPECT_EQ(firstRows[2], std::string(80, 'N'));
  EXPECT_TRUE(firstRows[3].starts_with("B.ZIP")) << firstRows[3];
}

// ---- opening the list ---------------------------------------------------------------------

TEST_F(AreaListingTest, MissingListReturnsToTheAreaMenuOutsideMaintenance) {
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_EQ(TakeSent(), "");

  // In maintenance mode the listing goes on and fails reading the list it could not open.
  door.areaMenu.MaintMode = true;
  try {
    ListArea(door, transfers, ratio);
    ADD_FAILURE() << "no error";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 52);
  }
  EXPECT_EQ(TakeSent(), "\f");
}

TEST_F(AreaListingTest, SharedInAndOutsideMaintenance) {
  WriteList(area, {"FOO.ZIP Utility"});
  const std::string list = Area(area).FilesBbsPath;
  struct Case {
    ShareMode otherNode;
    bool maint;
    bool shareError;
  };
  for (const Case& c :
       {Case{ShareMode::kShared, false, false}, Case{ShareMode::kExclusive, false, true},
        Case{ShareMode::kShared, true, false}, Case{ShareMode::kExclusive, true, true}}) {
    DosFile other = DosFile::Open(list, OpenMode::kInput, c.otherNode);
    door.areaMenu.MaintMode = c.maint;
    if (!c.shareError) Type("Q");
    int error = 0;
    Went went = Went::kReturned;
    try {
      went = List();
    } catch (const DosError& e) {
      error = e.number();
    }
    if (c.shareError) {
      EXPECT_EQ(error, 70) << c.maint;
    } else {
      EXPECT_EQ(went, Went::kAreaMenu) << c.maint;
    }
    // Nothing of the list stays open: another node may take it at once.
    other.Close();
    EXPECT_NO_THROW(DosFile::Open(list, OpenMode::kInput, ShareMode::kExclusive));
    link.TakeSent();
  }
}

TEST_F(AreaListingTest, HotKeyDuringThePageLeavesAtOnce) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 15; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP File");
  WriteList(area, lines);
  door.session.HotKeySet = "DUVQ";
  link.QueueKeys("q");  // waiting before the first row goes out
  EXPECT_EQ(List(), Went::kAreaMenu);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("F2.ZIP")));
}

// ---- holding the list only while reading it -------------------------------------------------

// Another node: takes the list for exclusive use without waiting; when it gets it, replaces
// the list with `bytes` (when given) the way a rewrite does, and lets it go.
bool OtherNodeRewrites(const std::string& dosPath, const std::optional<std::string>& bytes) {
  const int fd = ::open(HostPath(dosPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (got && bytes) ReplaceFileContents(dosPath, *bytes);
  ::close(fd);
  return got;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST_F(AreaListingTest, ACallerAtAPagePromptHoldsNoList) {
  // 30 entries: the first page of a plain caller shows F1 to F21. While the caller sits at
  // its prompt another node raises two counters (F3's line grows, F25 is on the next page);
  // the next page goes on at F22 and shows the new counter. In maintenance mode too: the
  // sysop's commands take the list only for their own rewrites.
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back("F" + std::to_string(i) + ".ZIP     File");
  for (const bool maint : {false, true}) {
    WriteList(area, lines);
    door.areaMenu.MaintMode = maint;
    std::vector<std::string> raised = lines;
    raised[2] = "F3.ZIP       [1]File";
    raised[24] = "F25.ZIP      [1]File";
    // At the first look at the keyboard after the first page's command bar went out.
    bool done = false;
    bool free = false;
    console.SetOnExhausted([&] {
      if (done || link.Sent().find("Q)uit >") == std::string::npos) return;
      done = true;
      free = OtherNodeRewrites(Area(area).FilesBbsPath, Joined(raised));
    });
    Type("\rQ");
    const Went went = List();
    console.SetOnExhausted(nullptr);
    EXPECT_TRUE(done);
    EXPECT_TRUE(free) << maint;
    const std::vector<std::string> pages = Pages(TakeSent());
    EXPECT_EQ(went, Went::kAreaMenu);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_THAT(pages[0], HasSubstr("F21.ZIP"));
    EXPECT_TRUE(pages[1].starts_with("F22.ZIP")) << pages[1];
    EXPECT_THAT(pages[1], HasSubstr("[1]File"));
    for (int i = 22; i <= 30; ++i) {
      EXPECT_EQ(testing::CountOf(pages[1], "F" + std::to_string(i) + ".ZIP"), 1) << i;
    }
    EXPECT_EQ(testing::CountOf(pages[0] + pages[1], ".ZIP"), 30);
  }
}

TEST_F(AreaListingTest, ListReaderGoesOnAfterTheLineReadLast) {
  // Four lines read, the list let go and replaced meanwhile (or not): what follows.
  using V = std::vector<std::string>;
  const V base{"F1.ZIP one",  "F2.ZIP two", " a comment",  "F4.ZIP four",
               "F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"};
  struct Case {
    const char* what;
    std::optional<V> replaced;  // nothing: the list left as it is
    V rest;
    bool deleted = false;
  } cases[] = {
      {"unchanged", std::nullopt, V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"rewritten with the same bytes", base, V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"a counter raised before",
       V{"F1.ZIP one", "F2.ZIP       [1]two", " a comment", "F4.ZIP four", "F5.ZIP five",
         "F6.ZIP six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"the counter of the line read last raised",
       V{"F1.ZIP one", "F2.ZIP two", " a comment", "F4.ZIP       [1]four", "F5.ZIP five",
         "F6.ZIP six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"a counter raised after",
       V{"F1.ZIP one", "F2.ZIP two", " a comment", "F4.ZIP four", "F5.ZIP five",
         "F6.ZIP       [9]six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP       [9]six", "F7.ZIP seven"}},
      {"a line taken out before",
       V{"F1.ZIP one", " a comment", "F4.ZIP four", "F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"lines put in before",
       V{" heading", "F0.ZIP zero", "F1.ZIP one", "F2.ZIP two", " a comment", "f4.zip four",
         "F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"a file added at the end",
       V{"F1.ZIP one", "F2.ZIP two", " a comment", "F4.ZIP four", "F5.ZIP five", "F6.ZIP six",
         "F7.ZIP seven", "F8.ZIP eight"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven", "F8.ZIP eight"}},
      {"sorted the other way",
       V{"F7.ZIP seven", "F6.ZIP six", "F5.ZIP five", "F4.ZIP four", "F2.ZIP two", "F1.ZIP one"},
       V{"F2.ZIP two", "F1.ZIP one"}},
      {"put in another order, the line read last further up",
       V{"F4.ZIP four", "F1.ZIP one", "F2.ZIP two", " a comment", "F5.ZIP five", "F6.ZIP six",
         "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"the line read last taken out",
       V{"F1.ZIP one", "F2.ZIP two", " a comment", "F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"},
       V{"F5.ZIP five", "F6.ZIP six", "F7.ZIP seven"}},
      {"shorter than where the reader stood", V{"X.ZIP x", "Y.ZIP y"}, V{}},
      {"deleted", std::nullopt, V{}, true},
  };
  for (const Case& c : cases) {
    WriteList(area, base);
    const std::string path = Area(area).FilesBbsPath;
    ListReader reader(door, path);
    std::string line;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(reader.ReadLine(line)) << c.what;
    EXPECT_EQ(line, "F4.ZIP four");
    reader.LetGo();
    EXPECT_EQ(reader.File(), nullptr);
    if (c.replaced) {
      EXPECT_TRUE(OtherNodeRewrites(path, Joined(*c.replaced))) << c.what;
    }
    if (c.deleted) std::filesystem::remove(HostPath(path));
    V rest;
    while (reader.ReadLine(line)) rest.push_back(line);
    EXPECT_EQ(rest, c.rest) << c.what;
  }
}

// Bytes read by this process so far (the kernel's count).
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST_F(AreaListingTest, ListReaderShowsTheJournalsCountersAndReadsOnlyAsFarAsItsPlace) {
  // A list of some 4 MB whose journal holds two counters of F2.ZIP. The reader shows them;
  // then the journal is applied by another node (F2's line grows, so what follows moves)
  // and the reader goes on after F4 reading the list only as far as there.
  std::vector<std::string> lines{"F1.ZIP one", "F2.ZIP two", " a comment", "F4.ZIP four",
                                 "F5.ZIP five"};
  for (int i = 0; i < 100000; ++i) lines.push_back("X" + std::to_string(i) + ".ZIP filler line");
  WriteList(area, lines);
  const std::string path = Area(area).FilesBbsPath;
  AppendToListJournal(
      door, path,
      {{ListChangeKind::kRaiseCounter, "F2.ZIP"}, {ListChangeKind::kRaiseCounter, "F2.ZIP"}});
  ListReader reader(door, path);
  std::vector<std::string> read(4);
  for (std::string& line : read) ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(read, (std::vector<std::string>{"F1.ZIP one", "F2.ZIP       [2]two", " a comment",
                                            "F4.ZIP four"}));
  reader.LetGo();
  lines[1] = "F2.ZIP       [2]two";
  ASSERT_TRUE(OtherNodeRewrites(path, Joined(lines)));
  std::filesystem::remove(HostPath(ListJournalPath(path)));
  const uint64_t before = BytesReadSoFar();
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "F5.ZIP five");
  EXPECT_LT(BytesReadSoFar() - before, 512u * 1024);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "X0.ZIP filler line");
}

// A stray Ctrl-Z is text of the line (not shown: no control character of a list reaches
// the caller); only the last byte ends the list.
TEST_F(AreaListingTest, AStrayCtrlZIsTextAndOnlyTheLastByteEndsTheList) {
  std::ofstream(HostPath(Area(area).FilesBbsPath), std::ios::binary)
      << "A.ZIP Before\x1a after\r\nB.ZIP Next line\r\n\x1a";
  Type("Q");
  EXPECT_EQ(List(), Went::kAreaMenu);
  const std::string sent = TakeSent();
  EXPECT_THAT(sent, HasSubstr("Before after\r\n"));
  EXPECT_EQ(sent.find('\x1a'), std::string::npos);
  EXPECT_THAT(sent, HasSubstr("B.ZIP"));
  EXPECT_THAT(sent, HasSubstr("Next line\r\nEnd of List..."));
}

}  // namespace
}  // namespace morva
