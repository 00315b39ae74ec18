// The sysop's file maintenance: kill, edit, sort, date stamp and move, each against file
// lists compared byte for byte, and the list text the rewrites keep.

#include "door/areas/maintenance.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "area_fixture.h"
#include "door/areas/area_listing.h"
#include "door/areas/area_menu.h"
#include "door/areas/list_sort.h"
#include "door/areas/tags.h"
#include "door/session/shared_file.h"
#include "formats/list_text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_ordinary_user.h"

namespace morva {
namespace {

using testing::AreaFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using testing::Went;

// Drives the sysop's list commands and the move between areas with scripted keys against real
// directories, then compares lists, directory contents and sent screen text with what is expected.
// The first tests call the list parsing, sorting and entry functions directly. The later ones
// share fixtures that build on each other: a maintenance session on one area, then a second area
// as move target, then a private working directory for the move's intent file, then hand-made
// leftovers of killed moves. Most rounds of a case table share one temporary tree, so each round
// first puts back the files, lists and tags the previous one used up.
const std::string kCtrlZ = "\x1a";

// ---- the list text ------------------------------------------------------------------------

TEST(ListTextTest, EveryByteComesBack) {
  // Parsing and joining must be exact inverses, because a rewrite parses the whole list and joins
  // it again even when one line changes. Hence the odd endings here: a lone LF, a lone CR, a CR
  // before CR LF, and a Ctrl-Z alone, inside or at the end.
  for (const std::string& bytes : {
           std::string(""),
           std::string("A\r\n"),
           std::string("A\r\nB"),
           std::string("A\nB\r\n"),
           std::string("A\r\n\x1a"
                       "B\r\n\x1a"),
           std::string("\r\n\r\n"),
           std::string("A\r"),
           std::string("A\r\r\n"),
           std::string("\x1a"),
           std::string("A\x1a"),
       }) {
    EXPECT_EQ(JoinListText(ParseListText(bytes)), bytes);
  }
  // The literal is split after each inner \x1a because a hex escape takes in all hex digits that
  // follow, and C is one. Three lines result: "A" ended by CR LF, "B", Ctrl-Z, "C" ended by a lone
  // LF, and "D" with no line end.
  const ListText text = ParseListText(
      "A\r\nB\x1a"
      "C\nD\x1a");
  ASSERT_EQ(text.Lines.size(), 3u);
  EXPECT_EQ(text.Lines[1].Text,
            "B\x1a"
            "C");  // a Ctrl-Z inside is text
  EXPECT_EQ(text.Lines[1].End, "\n");
  EXPECT_EQ(text.Lines[2].End, "");
  // The last Ctrl-Z belongs to no line: it is kept as a flag beside the lines, so sorting or
  // appending lines cannot bury it in the middle of the list.
  EXPECT_TRUE(text.EofMark);
}

TEST_F(AreaFixture, LockedLineRewriteKeepsEveryByteItDoesNotChange) {
  const int64_t n = AddArea("Utilities");
  const std::string path = Area(n).FilesBbsPath;
  // A stray Ctrl-Z, lone LF line ends, a last line without one and the final Ctrl-Z.
  std::ofstream(HostPath(path), std::ios::binary)
      << "A.ZIP x\x1a y\nB.ZIP b\r\nC.ZIP c\nD.ZIP d\x1a";
  // The callback sees each line and answers with new text, or with nullopt to leave the line as it
  // is. The call returns true when the file was written, which is what the second call below
  // relies on.
  EXPECT_TRUE(
      RewriteListLocked(door, path, [](std::string_view line) -> std::optional<std::string> {
        if (!line.starts_with("C.ZIP")) return std::nullopt;
        return "C.ZIP        [1]c";
      }));
  std::ifstream in(HostPath(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // The new text carries no line end of its own: C.ZIP's line keeps the lone LF it had, while
  // B.ZIP's keeps its CR LF.
  EXPECT_EQ(s.str(), "A.ZIP x\x1a y\nB.ZIP b\r\nC.ZIP        [1]c\nD.ZIP d\x1a");
  // Nothing changed: nothing written.
  EXPECT_FALSE(RewriteListLocked(door, path, [](std::string_view) { return std::nullopt; }));
}

// ---- sorting --------------------------------------------------------------------------------

TEST(ListSortTest, EntriesSortAsBlocks) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // An entry moves as a block with the indented lines under it, and a line starting with FILES.BBS
  // or FILES.BAK is a wall that blocks do not cross. In the case with a wall in the middle, C and
  // A become A (with "  a more") and C above it, and D and B become B and D below it, while "
  // after" stays right under the wall.
  const std::vector<Case> cases = {
      {"comments stay on top, continuation lines under their entry, CR LF and a final Ctrl-Z",
       " Heading one\r\n Heading two\r\nc.zip Third\r\n  of three\r\nA.ZIP First\r\n"
       "B.ZIP Second\r\n  second row\r\n  third row\r\n\x1a",
       " Heading one\r\n Heading two\r\nA.ZIP First\r\nB.ZIP Second\r\n  second row\r\n"
       "  third row\r\nc.zip Third\r\n  of three\r\n\x1a"},
      {"letter case ignored, equal lines keep their order",
       "b.zip 2\r\nA.ZIP 1\r\nB.ZIP 2\r\na.zip 1\r\n",
       "A.ZIP 1\r\na.zip 1\r\nb.zip 2\r\nB.ZIP 2\r\n"},
      {"a last line without a line end gets one when it moves up", "B.ZIP x\r\nA.ZIP y",
       "A.ZIP y\r\nB.ZIP x\r\n"},
      {"an empty line sorts first, a stray Ctrl-Z is text", "B.ZIP x\r\n\r\nA\x1a.ZIP y\r\n",
       "\r\nA\x1a.ZIP y\r\nB.ZIP x\r\n"},
      {"lone LF line ends stay", "B.ZIP x\nA.ZIP y\n", "A.ZIP y\nB.ZIP x\n"},
      {"bytes above 127 after the letters", "\x80.ZIP x\r\nZ.ZIP y\r\n",
       "Z.ZIP y\r\n\x80.ZIP x\r\n"},
      {"a line that ends the text search stays; each side sorts apart with its own heading",
       " Head\r\nC.ZIP c\r\nA.ZIP a\r\n  a more\r\nfiles.bbs\r\n  after\r\nD.ZIP d\r\nB.ZIP b\r\n",
       " Head\r\nA.ZIP a\r\n  a more\r\nC.ZIP c\r\nfiles.bbs\r\n  after\r\nB.ZIP b\r\nD.ZIP d\r\n"},
      {"FILES.BAK too, first and last", "FILES.BAK x\r\nB.ZIP b\r\nA.ZIP a\r\nFILES.BBS",
       "FILES.BAK x\r\nA.ZIP a\r\nB.ZIP b\r\nFILES.BBS"},
      {"FILES.BOX sorts as an entry", "FILES.BOX x\r\nA.ZIP a\r\n", "A.ZIP a\r\nFILES.BOX x\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortedListBytes(c.before), c.after) << c.what;
  }
}

// With no indented lines each block is a single line, so the result has to equal a plain stable
// sort of whole lines by the same comparison. The bracket and underscore names sit between upper
// and lower case in byte value, which is where the choice of case folding shows.
TEST(ListSortTest, WithoutContinuationLinesAsWholeLines) {
  std::vector<std::string> lines = {"ZIP.ZIP z", "b.arj x", "B.ARJ w", "a.zip", "A.ZIP  two",
                                    "1.TXT",     "_.ZIP",   "[.ZIP",   "a.zip"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  // This shares SortsBefore with the code under test, so it checks the handling of blocks and not
  // the order itself. The order is pinned by the direct checks further down.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return SortsBefore(a, b); });
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(SortedListBytes(bytes), expected);
  // The order itself: case ignored, by byte value.
  EXPECT_TRUE(SortsBefore("a.zip", "B.ZIP"));
  // Names that differ in case alone are equal, so neither sorts before the other. A comparison
  // that answered true both ways would break the strict ordering std::stable_sort requires.
  EXPECT_FALSE(SortsBefore("A.ZIP", "a.zip"));
  EXPECT_TRUE(SortsBefore("Z.ZIP", "_.ZIP"));  // 'Z' 90 < '_' 95, as upper case compares
  EXPECT_TRUE(SortsBefore("A", "A.ZIP"));
}

// ---- entries --------------------------------------------------------------------------------

TEST(ListEntriesTest, AnEntryIsItsLineAndTheContinuationLinesUnderIt) {
  const ListText text = ParseListText(
      " FOO.ZIP in the heading\r\nfoo.zip one\r\n  more\r\n   and more\r\n\r\n  after empty\r\n"
      "BAR.ZIP bar, see FOO.ZIP\r\n  FOO.ZIP named here\r\nFOO.ZIP\ttwo\r\nFOO.ZIPX three\r\n");
  const std::vector<EntrySpan> spans = EntriesOf(text, "FOO.ZIP");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].From, 1u);
  EXPECT_EQ(spans[0].Count, 3u);  // an empty line ends the entry
  // The second entry has a TAB after the name, and FOO.ZIPX below it is a different name, so the
  // entry is one line long.
  EXPECT_EQ(spans[1].From, 8u);
  EXPECT_EQ(spans[1].Count, 1u);
  // Case is ignored and the first of several entries wins. The whole name has to match, so plain
  // "FOO" finds nothing although two entries begin with it.
  EXPECT_EQ(FindEntryLine(text, "Foo.Zip"), 1u);
  EXPECT_EQ(FindEntryLine(text, "FOO"), std::nullopt);
  // Blanks and TABs between name and text go, as do blanks at the end. The counter in brackets
  // counts as part of the description.
  EXPECT_EQ(DescriptionAfterName("FOO.ZIP \t [3] text  "), "[3] text");
  EXPECT_EQ(DescriptionAfterName("FOO.ZIP"), "");

  // The move takes both entries whole, then the comment line that names the file.
  ListText source = text;
  bool entry = false;
  // The lines are removed from source and handed back, entries first and loose mentions after
  // them, whatever their order in the list. The indented line under BAR.ZIP goes along because it
  // names the file, but BAR.ZIP's own line stays although it names the file too: it is another
  // file's entry.
  const std::vector<ListTextLine> moved = TakeMovedLines(source, "FOO.ZIP", entry);
  EXPECT_TRUE(entry);
  std::vector<std::string> movedTexts, keptTexts;
  for (const ListTextLine& line : moved) movedTexts.push_back(line.Text);
  for (const ListTextLine& line : source.Lines) keptTexts.push_back(line.Text);
  EXPECT_THAT(movedTexts, ElementsAre("foo.zip one", "  more", "   and more", "FOO.ZIP\ttwo",
                                      " FOO.ZIP in the heading", "  FOO.ZIP named here"));
  EXPECT_THAT(keptTexts,
              ElementsAre("", "  after empty", "BAR.ZIP bar, see FOO.ZIP", "FOO.ZIPX three"));
}

// ---- the description's counter ------------------------------------------------------------

TEST(EditCounterTest, CounterRaisedMeanwhileIsKept) {
  // old is the description the sysop began with, current is what the list holds when the edit is
  // saved, and edited is what was typed. The current counter replaces the typed one just where the
  // sysop left the counter alone: old [3], current [5] and edited "[3] Better game" give "[5]
  // Better game", while a typed [9] stands.
  struct Case {
    const char* old;
    const char* current;
    const char* edited;
    const char* result;
  } cases[] = {
      {"[3] Game", "[5] Game", "[3] Better game", "[5] Better game"},
      {"[3] Game", "[3] Game", "[3] Better game", "[3] Better game"},
      {"[3] Game", "[5] Game", "Better game", "Better game"},  // the sysop took it out
      {"[3] Game", "[5] Game", "[9] Game", "[9] Game"},        // or changed it
      {"Game", "[1]Game", "Better game", "[1]Better game"},    // the first download
      {"<2> Game", "<4> Game", "<2> Game!", "<4> Game!"},
      {"Game", "Game", "Better", "Better"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithCurrentCounter(c.old, c.current, c.edited), c.result) << c.edited;
  }
}

// ---- the commands on a listed area --------------------------------------------------------

class MaintenanceTest : public AreaFixture {
 protected:
  // Sets up a remote ANSI session with maintenance mode on and one area, "Utilities", chosen as
  // the current one. Tests then add files and a list before they type keys.
  MaintenanceTest() {
    Ansi();
    door.session.RemoteMode = true;
    door.areaMenu.MaintMode = true;
    door.session.HotKeySet = "DUVQ";
    door.session.SecurityLevel = 100;
    area = AddArea("Utilities");
    door.areaMenu.CurrentArea = area;
  }
  // Binary mode keeps the bytes as given. The list changes behind the door's back here, so the
  // directory indexes are dropped afterwards and lookups start afresh.
  void WriteRaw(int64_t n, const std::string& bytes) {
    std::ofstream(HostPath(Area(n).FilesBbsPath), std::ios::binary) << bytes;
    ForgetDirectoryIndexes();
  }
  // A file that cannot be opened reads as an empty string, so a missing list and an empty one look
  // alike here. Where the difference matters, check the directory with Names or OnDisk as well.
  std::string ReadRaw(const std::string& dosPath) {
    std::ifstream in(HostPath(dosPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string List(int64_t n) { return ReadRaw(Area(n).FilesBbsPath); }
  bool OnDisk(int64_t n, const std::string& name) {
    return std::filesystem::exists(AreaDir(n) / name);
  }
  // Every name in a directory, hidden ones included (work files would show).
  std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make the lists comparable
    // with ElementsAre.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs the lister on the current area until it signals where to go next, and returns that place.
  // A completed command comes back as kListArea, meaning the area is listed again.
  Went ListIt() {
    return testing::RunUntilSignal([this] { return ListArea(door, transfers, ratio); });
  }
  // Tags a file without going through the lister. The size is just what the tag says: several
  // tests move 10-byte files under the default of 100.
  void Tag(int64_t n, const std::string& name, uint32_t size = 100) {
    AddTag(door.tags, TagEntry{Area(n).DlPath + NameField(name), size, name, Area(n).DlPath});
  }
  int64_t area = 0;
};

TEST_F(MaintenanceTest, KillDropsEveryEntryOfTheNameWithItsContinuationLinesAndTheFile) {
  struct Case {
    const char* what;
    std::string list;
    const char* keys;  // "B" moves the cursor down to the second file
    std::string after;
  };
  // In the first case the Ctrl-Z inside FOO.ZIP's continuation line is plain text: it does not end
  // the list early and goes with its line, while the final one remains. In the second, both
  // entries of the name go with their continuation lines, and FOO.ZIPX stays because the whole
  // name is compared.
  const std::vector<Case> cases = {
      {"a padded entry; a stray Ctrl-Z, a lone LF and the final Ctrl-Z stay",
       "BAR.ZIP      Bar\nFOO.ZIP      Foo\r\n  more about foo \x1a here\r\n\x1a", "BKY",
       "BAR.ZIP      Bar\n\x1a"},
      {"unpadded, TAB-separated and lower-case entries of the name; a longer name stays",
       "FOO.ZIP Desc\r\n  cont\r\nBAR.ZIP      Bar\r\n  bar cont\r\nfoo.zip\tagain\r\n"
       "  again cont\r\nFOO.ZIPX     other\r\n",
       "KY", "BAR.ZIP      Bar\r\n  bar cont\r\nFOO.ZIPX     other\r\n"},
  };
  for (const Case& c : cases) {
    // The round before deleted FOO.ZIP, so both files are made again.
    AddFile(area, "FOO.ZIP", 3000);
    AddFile(area, "BAR.ZIP", 2000);
    WriteRaw(area, c.list);
    Type(c.keys);
    EXPECT_EQ(ListIt(), Went::kListArea) << c.what;
    EXPECT_EQ(List(area), c.after) << c.what;
    EXPECT_FALSE(OnDisk(area, "FOO.ZIP")) << c.what;
    // Comparing the whole directory also shows that the rewrite left no work file or backup
    // behind.
    EXPECT_THAT(Names(AreaDir(area)), ElementsAre("BAR.ZIP", "FILES.BBS")) << c.what;
    const ColorValues& col = door.colors;
    // Before the question the name is repainted in the highlight colour, and row 22 is overwritten
    // with 79 blanks so that nothing of the status line shows around the prompt.
    EXPECT_THAT(TakeSent(), HasSubstr(col.ColorHighlight + "FOO.ZIP     " + col.ColorCyan +
                                      "\x1b[22;1H" + std::string(79, ' ') + "\x1b[22;1H" +
                                      col.ColorBlinkRed + " Kill This File ? "))
        << c.what;
  }
}

TEST_F(MaintenanceTest, KillNotConfirmedGoesBackToTheCursor) {
  AddFile(area, "FOO.ZIP", 3000);
  const std::string list = "FOO.ZIP      Foo\r\n";
  WriteRaw(area, list);
  Type("KnQ");
  EXPECT_EQ(ListIt(), Went::kAreaMenu);
  EXPECT_EQ(List(area), list);
  EXPECT_TRUE(OnDisk(area, "FOO.ZIP"));
  // The name loses its highlight and the status line comes back.
  const std::string sent = TakeSent();
  // The same name and status line were already painted when the page came up, so just the output
  // after the question can show that they were restored.
  const size_t asked = sent.find(" Kill This File ? ");
  ASSERT_NE(asked, std::string::npos);
  EXPECT_THAT(sent.substr(asked),
              HasSubstr("\x1b[1;1H" + door.colors.ColorBrightCyan + "FOO.ZIP     " +
                        door.colors.ColorReset + "\x1b[22;1H\x1b[K \x1b[0;36mTags:"));
}

// A list line can hold any text, including a path that climbs out of the area. Killing such an
// entry takes its line out of the list but must leave the file it points to alone.
TEST_F(MaintenanceTest, KillOfANameOutsideTheDirectoryDeletesNothing) {
  std::filesystem::create_directories(tmp.path() / "outside");
  std::ofstream(tmp.path() / "X.Y") << "keep me";
  AddFile(area, "A.ZIP", 100);
  WriteRaw(area, "A.ZIP        a\r\n..\\X.Y       escapes\r\n");
  Type("BKY");
  EXPECT_EQ(ListIt(), Went::kListArea);
  EXPECT_EQ(List(area), "A.ZIP        a\r\n");
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "X.Y"));
  EXPECT_TRUE(OnDisk(area, "A.ZIP"));
}

TEST_F(MaintenanceTest, EditStartsFromTheLineItReplacesAndKeepsTheCounter) {
  AddFile(area, "XA.ZIP", 100);
  AddFile(area, "A.ZIP", 100);
  // XA.ZIP's line also contains "A.ZIP"; A.ZIP's own text is the one edited.
  WriteRaw(area,
           "XA.ZIP       other text\r\nA.ZIP        [3]   Old text  \r\n  more\r\nZ.ZIP z\x1a");
  // B moves to the second file and E opens its description for editing. The field starts with the
  // old text minus its trailing blanks, so the typed "!" lands right after "Old text"; the three
  // blanks after the counter are inside the text and stay.
  Type("BE!\r");
  EXPECT_EQ(ListIt(), Went::kListArea);
  EXPECT_EQ(List(area),
            "XA.ZIP       other text\r\nA.ZIP        [3]   Old text!\r\n  more\r\nZ.ZIP z\x1a");
  const std::string sent = TakeSent();
  // A.ZIP is the second file on the page, so its name is highlighted on row 2 before row 22 is
  // cleared for the edit.
  EXPECT_THAT(sent,
              HasSubstr("\x1b[2;1H" + door.colors.ColorHighlight + "A.ZIP       \x1b[22;1H\x1b[K"));
  EXPECT_THAT(sent, HasSubstr(door.colors.ColorHighlight + "[3]   Old text"));
  EXPECT_THAT(Names(AreaDir(area)), ElementsAre("A.ZIP", "FILES.BBS", "XA.ZIP"));
}

TEST_F(MaintenanceTest, EditFindsTheEntryByItsNameWhateverTheSpacing) {
  struct Case {
    std::string list;
    std::string after;
  };
  // The edited line is rebuilt as the name in the list's own spelling, padded to 12 characters, a
  // blank, then the text: "au202.zip" has 9 characters and gets 4 blanks. With two entries of the
  // name the first one is edited, and an entry with no text yet starts from an empty field.
  const std::vector<Case> cases = {
      {"au202.zip  12/15/2010 Audio\r\n  second row\r\nau202.zip  a second entry\r\n",
       "au202.zip    12/15/2010 Audio!\r\n  second row\r\nau202.zip  a second entry\r\n"},
      {"Au202.Zip\t\tTabbed  \r\n", "Au202.Zip    Tabbed!\r\n"},
      {"AU202.ZIP", "AU202.ZIP    !"},
  };
  for (const Case& c : cases) {
    AddFile(area, "au202.zip", 100);
    WriteRaw(area, c.list);
    Type("E!\r");
    EXPECT_EQ(ListIt(), Went::kListArea) << c.list;
    EXPECT_EQ(List(area), c.after) << c.list;
    // Takes away this round's output so that the next one starts with an empty record.
    TakeSent();
  }
}

TEST_F(MaintenanceTest, EditWithoutAMatchingLineChangesNothing) {
  // The screen shows the first 12 characters of a longer name: no entry has that name.
  AddFile(area, "LONGNAME.ZIP", 100);
  const std::string list = "LONGNAME.ZIPX Desc\r\n";
  WriteRaw(area, list);
  // The lister hands over LONGNAME.ZIP, the 12 characters it shows, and the list holds
  // LONGNAME.ZIPX. The edit has to notice that no entry matches instead of changing the nearest
  // line.
  Type("E");
  Type("\r", 3);
  EXPECT_EQ(ListIt(), Went::kListArea);
  EXPECT_EQ(List(area), list);
  EXPECT_THAT(TakeSent(), HasSubstr("Not found in Files.bbs, nothing changed! "));
}

TEST_F(MaintenanceTest, EditAndKillOnAPageWithoutFilesChangeNothing) {
  const std::string list = " Only a comment\r\n";
  for (const char* key : {"E", "K"}) {
    WriteRaw(area, list);
    Type(key);
    Type("Q", 3);
    const Went went = ListIt();
    // "E" reaches the command dispatch (and lists again); "K" is no dispatch command: the
    // listing goes on to its end and the area menu.
    EXPECT_EQ(went, std::string(key) == "E" ? Went::kListArea : Went::kAreaMenu) << key;
    EXPECT_EQ(List(area), list);
    // A round can end before its last key is read. The clock is moved on and the leftover keys are
    // drained, or the next round would take them as its own.
    clock.Advance(5);
    while (link.KeysLeft() > 0 && link.ReceiveChar() >= 0) {
    }
  }
}

TEST_F(MaintenanceTest, SortRewritesTheListInPlace) {
  AddFile(area, "A.ZIP", 100);
  WriteRaw(area, " Heading\r\nc.zip Third\r\n  of three\r\nA.ZIP First\r\n\x1a");
  Type("S");
  EXPECT_EQ(ListIt(), Went::kListArea);
  EXPECT_EQ(List(area), " Heading\r\nA.ZIP First\r\nc.zip Third\r\n  of three\r\n\x1a");
  // The sort must not leave a backup or work file, neither beside the list nor in the current
  // directory, which is checked next.
  EXPECT_THAT(Names(AreaDir(area)), ElementsAre("A.ZIP", "FILES.BBS"));
  EXPECT_THAT(Names(std::filesystem::current_path()),
              ::testing::Not(::testing::Contains(::testing::StartsWith("files.ba"))));
}

TEST_F(MaintenanceTest, TheListIsFreeWhileTheSysopReadsAndEachCommandKeepsWhatChangedMeanwhile) {
  // Two pages. While the sysop sits at the first one another node books a download (BAR's
  // counter, in the list itself, not its journal) or takes FOO's entry out; the command
  // then works on the list as it is now.
  std::string more;
  // Adds F10 to F34, 25 entries, so that with FOO and BAR the list runs past one page. The check
  // at the end that F34.ZIP was never sent proves the command came from the first page, with the
  // list only partly shown.
  for (int i = 10; i < 35; ++i) more += "F" + std::to_string(i) + ".ZIP      more\r\n";
  const std::string list = "FOO.ZIP      Foo\r\nBAR.ZIP      Bar\r\n" + more;
  const std::string notFound = "Not found in Files.bbs, nothing changed! ";
  struct Case {
    const char* keys;
    bool fooGone;  // otherwise BAR's counter is raised
    std::string after;
    bool fooOnDisk;
  };
  // Each result combines the sysop's command with the other node's change: killing FOO while BAR
  // gets its first download leaves "[1]Bar" and no FOO. After the sort FOO comes last, since in
  // "F10" to "F34" the digit sorts before the "O" of "FOO". When FOO's entry has already gone, the
  // kill must spare the file on disk too.
  const std::vector<Case> cases = {
      {"KY", false, "BAR.ZIP      [1]Bar\r\n" + more, false},
      {"E!\r", false, "FOO.ZIP      Foo!\r\nBAR.ZIP      [1]Bar\r\n" + more, true},
      {"S", false, "BAR.ZIP      [1]Bar\r\n" + more + "FOO.ZIP      Foo\r\n", true},
      {"KY\r\r", true, "BAR.ZIP      Bar\r\n" + more, true},  // the Enter after "Y" is the field's
      {"E!\r\r", true, "BAR.ZIP      Bar\r\n" + more, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PlainText(c.keys));
    AddFile(area, "FOO.ZIP", 3000);
    AddFile(area, "BAR.ZIP", 2000);
    WriteRaw(area, list);
    const std::string path = Area(area).FilesBbsPath;
    bool done = false, direct = false;
    // The hook can run many times, so done lets the change happen once. Waiting for ")uit" in the
    // output holds it back until the page's prompt is up, when the lister has already read the
    // list and a stale copy would do harm.
    console.SetOnExhausted([&] {
      if (done || link.Sent().find(")uit") == std::string::npos) return;
      done = true;
      if (c.fooGone) {
        direct = RewriteListText(door, path, [](ListText text) -> std::optional<ListText> {
          DropEntries(text, "FOO.ZIP");
          return text;
        });
      } else {
        // True means the counter went straight into the list, false that it had to wait in the
        // journal. A lister that kept the list locked while the sysop reads would turn this false.
        direct = ChangeListOrJournal(door, path, {{ListChangeKind::kRaiseCounter, "BAR.ZIP"}});
      }
    });
    Type(c.keys);
    EXPECT_EQ(ListIt(), Went::kListArea);
    // The hook refers to variables of this round, so it has to go before they do.
    console.SetOnExhausted(nullptr);
    EXPECT_TRUE(done);
    EXPECT_TRUE(direct);  // the list was free: the other node's change went in at once
    EXPECT_EQ(List(area), c.after);
    EXPECT_EQ(OnDisk(area, "FOO.ZIP"), c.fooOnDisk);
    const std::string sent = TakeSent();
    EXPECT_EQ(testing::CountOf(sent, notFound), c.fooGone ? 1 : 0);
    EXPECT_EQ(testing::CountOf(sent, "F34.ZIP"), 0);  // on the first page
  }
}

TEST_F(MaintenanceTest, DateStampAtHalfPastTwelveKeepsTheTags) {
  AddFile(area, "A.ZIP", 2048);
  AddFile(area, "B.ZIP", 1024);
  AddFile(area, "C.ZIP", 1024);
  WriteRaw(area, "A.ZIP a\r\nB.ZIP b\r\nC.ZIP c\r\n");
  Type("TBTD");  // tags A and C (the cursor moves on after a tag), then D
  EXPECT_EQ(ListIt(), Went::kListArea);
  ASSERT_EQ(door.tags.TagCount, 2);
  for (const char* name : {"A.ZIP", "C.ZIP"}) {
    FoundFile found;
    // The stamp has just changed on disk, so the lookup must not answer from an index read
    // earlier.
    ForgetDirectoryIndexes();
    ASSERT_TRUE(FindFile(Area(area).DlPath + name, found));
    EXPECT_EQ(found.modified.year, 2026);
    EXPECT_EQ(found.modified.month, 12);
    EXPECT_EQ(found.modified.day, 20);
    EXPECT_EQ(found.modified.hour, 12);
    EXPECT_EQ(found.modified.minute, 30);
    EXPECT_EQ(found.modified.second, 0);
  }
  // B.ZIP was passed over without a tag and keeps the day it was created with, so the command
  // stamps the tagged files and not the whole page.
  FoundFile b;
  ASSERT_TRUE(FindFile(Area(area).DlPath + "B.ZIP", b));
  EXPECT_EQ(b.modified.day, 10);
}

// ---- the move ---------------------------------------------------------------------------------

class MoveTest : public MaintenanceTest {
 protected:
  // The second area, "Games", follows "Utilities" in the area list, which is why the key B picks
  // it there.
  MoveTest() { target = AddArea("Games"); }
  Went MoveTo(int64_t n) {
    // The move takes its target from CurrentArea and its files from the tags, so the target has to
    // be set before the call.
    door.areaMenu.CurrentArea = n;
    return testing::RunUntilSignal([this] { return MoveIntoArea(door); });
  }
  int64_t target = 0;
};

TEST_F(MoveTest, TaggedFilesMoveWithTheirLines) {
  const DosDateTime when{2025, 3, 4, 5, 6, 8};
  AddFile(area, "A.ZIP", 1500, when);
  AddFile(area, "B.ZIP", 2500, when);
  AddFile(area, "DATA.ZIP", 100);
  // DATA.ZIP's line mentions A.ZIP but is an entry of its own, so it has to stay when A.ZIP moves.
  // "  unrelated" names nothing and still goes along, as a continuation line of B.ZIP.
  WriteRaw(area,
           " Heading\r\nDATA.ZIP     data, not A.ZIP\r\nB.ZIP        [4] bee\r\n  see B.ZIP too\r\n"
           "  unrelated\r\nA.ZIP        ay\r\n\x1a");
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "SortFilesBbs E" : "SortFilesBbs D");
    // The first round really moved the files, so the second takes them back. Renaming keeps their
    // 2025 time stamps, which are compared again below.
    if (sorted) {
      // Back as they were, the target list holding a line of its own.
      std::filesystem::rename(AreaDir(target) / "A.ZIP", AreaDir(area) / "A.ZIP");
      std::filesystem::rename(AreaDir(target) / "B.ZIP", AreaDir(area) / "B.ZIP");
      WriteRaw(area,
               " Heading\r\nDATA.ZIP     data, not A.ZIP\r\nB.ZIP        [4] bee\r\n"
               "  see B.ZIP too\r\n  unrelated\r\nA.ZIP        ay\r\n\x1a");
    }
    // The last line has no line end. The move has to give it one first, or the first moved entry
    // would run on behind "em".
    WriteRaw(target, "Z.ZIP        zed\r\nM.ZIP        em");
    door.settings.SortFilesBbs = sorted;
    EmptyTagList(door.tags);
    Tag(area, "B.ZIP", 2500);
    Tag(area, "A.ZIP", 1500);
    EXPECT_EQ(MoveTo(target), Went::kAreaMenu);
    // Each entry moves whole, its continuation lines with it.
    EXPECT_EQ(List(area), " Heading\r\nDATA.ZIP     data, not A.ZIP\r\n\x1a");
    EXPECT_EQ(List(target), sorted
                                ? "A.ZIP        ay\r\nB.ZIP        [4] bee\r\n  see B.ZIP too\r\n"
                                  "  unrelated\r\nM.ZIP        em\r\nZ.ZIP        zed\r\n"
                                : "Z.ZIP        zed\r\nM.ZIP        em\r\nB.ZIP        [4] bee\r\n"
                                  "  see B.ZIP too\r\n  unrelated\r\nA.ZIP        ay\r\n");
    EXPECT_THAT(Names(AreaDir(area)), ElementsAre("DATA.ZIP", "FILES.BBS"));
    EXPECT_THAT(Names(AreaDir(target)), ElementsAre("A.ZIP", "B.ZIP", "FILES.BBS"));
    FoundFile moved;
    ForgetDirectoryIndexes();
    ASSERT_TRUE(FindFile(Area(target).DlPath + "A.ZIP", moved));
    // Size and time of the moved file are those of the source: a copy that got the current time
    // would fail here.
    EXPECT_EQ(moved.size, 1500u);
    EXPECT_EQ(moved.modified.year, 2025);
    EXPECT_EQ(moved.modified.second, 8);
    EXPECT_EQ(door.tags.TagCount, 0);
    EXPECT_EQ(door.tags.TagK, 0);
    EXPECT_FALSE(door.areaMenu.MoveMode);
    EXPECT_THAT(testing::PlainText(TakeSent()),
                HasSubstr("Moving files....\r\nUpdating Files.bbs...."));
  }
}

// An area's list is found by its own path and need not lie in the download directory. The move has
// to create the missing target list there and leave alone the files.bbs that happens to lie beside
// the source files.
TEST_F(MoveTest, ListsOutsideTheDirectories) {
  std::filesystem::create_directories(tmp.path() / "lists");
  Area(area).FilesBbsPath = CanonicalDosPath(tmp.File("lists/UTIL.BBS"));
  Area(target).FilesBbsPath = CanonicalDosPath(tmp.File("lists/GAMES.BBS"));  // not there yet
  AddFile(area, "A.ZIP", 100);
  // A files.bbs in the source directory is some other list: it is not the area's.
  std::ofstream(AreaDir(area) / "files.bbs", std::ios::binary) << "A.ZIP        stale\r\n";
  WriteRaw(area, "A.ZIP        ay\r\nB.ZIP        bee\r\n");
  Tag(area, "A.ZIP");
  EXPECT_EQ(MoveTo(target), Went::kAreaMenu);
  EXPECT_EQ(List(area), "B.ZIP        bee\r\n");
  EXPECT_EQ(List(target), "A.ZIP        ay\r\n");
  EXPECT_EQ(ReadRaw(CanonicalDosPath((AreaDir(area) / "files.bbs").string())),
            "A.ZIP        stale\r\n");
  EXPECT_TRUE(OnDisk(target, "A.ZIP"));
  EXPECT_THAT(Names(tmp.path() / "lists"), ElementsAre("GAMES.BBS", "UTIL.BBS"));
}

TEST_F(MoveTest, RefusalsMoveNothing) {
  struct Case {
    const char* what;
    // Runs after the common setup of two files, two entries and two tags, so each case spoils one
    // thing in a move that would otherwise go through. The move is all or nothing: A.ZIP is fine
    // in each case and still stays where it is.
    std::function<void()> setUp;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a tag in the target directory itself",
       [this] {
         AddFile(target, "T.ZIP", 10);
         Tag(target, "T.ZIP");
       },
       "Cannot Move files to same directory!"},
      {"a name the target directory holds", [this] { AddFile(target, "B.ZIP", 10); },
       "B.ZIP is already in the target directory, nothing moved!"},
      {"a tagged file gone from the disk",
       [this] { std::filesystem::remove(AreaDir(area) / "B.ZIP"); },
       "B.ZIP is not on disk, nothing moved!"},
      {"a file the list does not name",
       [this] { WriteRaw(area, "A.ZIP        ay\r\n BEE.ZIP is not B.ZIP\r\n"); },
       "B.ZIP is not listed in its area, nothing moved!"},
  };
  for (const bool targetList : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(targetList ? "a target list" : "no target list");
      // Clears what the round before put into the target, its list included, so that the rounds
      // without a target list really start without one.
      for (const auto& e : std::filesystem::directory_iterator(AreaDir(target)))
        std::filesystem::remove(e.path());
      if (targetList) WriteRaw(target, "Z.ZIP        zed\r\n");
      AddFile(area, "A.ZIP", 10);
      AddFile(area, "B.ZIP", 10);
      WriteRaw(area, "A.ZIP        ay\r\nB.ZIP        bee\r\n");
      EmptyTagList(door.tags);
      Tag(area, "A.ZIP");
      Tag(area, "B.ZIP");
      c.setUp();
      // The snapshots are taken after the case's own setup, because that setup may itself change
      // the list, the files or the number of tags.
      const std::string sourceList = List(area);
      const std::vector<std::string> targetNames = Names(AreaDir(target));
      const std::vector<std::string> sourceNames = Names(AreaDir(area));
      const int64_t tags = door.tags.TagCount;
      Type("\r");
      EXPECT_EQ(MoveTo(target), Went::kAreaList);
      EXPECT_TRUE(door.areaMenu.MoveMode);  // the area list still chooses a target
      EXPECT_EQ(List(area), sourceList);
      // Without a target list this compares two empty strings. The comparison of directory names
      // below is what proves that no list was created.
      EXPECT_EQ(targetList ? List(target) : "", targetList ? "Z.ZIP        zed\r\n" : "");
      EXPECT_EQ(Names(AreaDir(area)), sourceNames);
      EXPECT_EQ(Names(AreaDir(target)), targetNames);  // no new list either
      EXPECT_EQ(door.tags.TagCount, tags);
      EXPECT_THAT(TakeSent(), HasSubstr(std::string(c.message) + "\r\n"));
      // A refusal leaves the move open for another target, so the next round would start with the
      // mode already on.
      door.areaMenu.MoveMode = false;
    }
  }
}

TEST_F(MoveTest, CountersInTheSourceJournalGoWithTheirLines) {
  AddFile(area, "A.ZIP", 10);
  AddFile(area, "B.ZIP", 10);
  WriteRaw(area, "A.ZIP        [1] ay\r\nB.ZIP        [2] bee\r\n");
  WriteRaw(target, "Z.ZIP        zed\r\n");
  // Booked while the list was busy: in the journal, not yet in the list.
  AppendToListJournal(door, Area(area).FilesBbsPath,
                      {{ListChangeKind::kRaiseCounter, "A.ZIP"},
                       {ListChangeKind::kRaiseCounter, "B.ZIP"},
                       {ListChangeKind::kRaiseCounter, "A.ZIP"}});
  Tag(area, "A.ZIP");
  EXPECT_EQ(MoveTo(target), Went::kAreaMenu);
  // The journal is worked into the source list before the lines are taken: A.ZIP goes from [1] to
  // [3] with its two bookings and arrives with them, and B.ZIP goes from [2] to [3] and stays.
  // Taking the lines first would strand A.ZIP's bookings in an area that no longer lists it.
  EXPECT_EQ(List(target), "Z.ZIP        zed\r\nA.ZIP        [3] ay\r\n");
  EXPECT_EQ(List(area), "B.ZIP        [3] bee\r\n");
  EXPECT_THAT(Names(AreaDir(area)), ElementsAre("B.ZIP", "FILES.BBS"));
}

TEST_F(MoveTest, ABusyListIsTheShareErrorBeforeAnythingChanges) {
  AddFile(area, "A.ZIP", 10);
  WriteRaw(area, "A.ZIP        ay\r\n");
  WriteRaw(target, "Z.ZIP        zed\r\n");
  Tag(area, "A.ZIP");
  // With the target busy the source is still free, so this round shows that both lists are secured
  // before a file is copied or a line taken.
  for (const int64_t busy : {area, target}) {
    // Another node reading the list.
    const int fd = ::open(HostPath(Area(busy).FilesBbsPath).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file, not to the process, so this one conflicts with the
    // door's own opening of the list although both happen in this test. A shared lock is enough to
    // keep out a writer that wants the list for itself.
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    try {
      MoveTo(target);
      ADD_FAILURE() << "no share error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), kPermissionDenied);
    }
    ::close(fd);
    EXPECT_EQ(List(area), "A.ZIP        ay\r\n");
    EXPECT_EQ(List(target), "Z.ZIP        zed\r\n");
    EXPECT_THAT(Names(AreaDir(area)), ElementsAre("A.ZIP", "FILES.BBS"));
    EXPECT_THAT(Names(AreaDir(target)), ElementsAre("FILES.BBS"));
    // The tag outlives the error, so the move can be tried again below without tagging anew.
    EXPECT_EQ(door.tags.TagCount, 1);
  }
  // Free again, the move goes through.
  EXPECT_EQ(MoveTo(target), Went::kAreaMenu);
  EXPECT_EQ(List(target), "Z.ZIP        zed\r\nA.ZIP        ay\r\n");
}

TEST_F(MoveTest, FromTheListerToTheAreaMenu) {
  AddFile(area, "A.ZIP", 2048);
  WriteRaw(area, "A.ZIP        ay\r\n");
  WriteRaw(target, "");
  // Goes the sysop's way with keys: M does not move anything yet but leaves for the area list with
  // MoveMode on, and choosing an area there carries the move out.
  Type("TM");  // tag, move: the area list asks for the target
  EXPECT_EQ(ListIt(), Went::kAreaList);
  EXPECT_TRUE(door.areaMenu.MoveMode);
  EXPECT_THAT(TakeSent(), HasSubstr("   Move Tagged Files to Which Area "));
  Type("B");  // Games
  EXPECT_EQ(RunAreaPlace([this] { return ShowAreaList(door); }), Went::kAreaMenu);
  EXPECT_EQ(List(target), "A.ZIP        ay\r\n");
  EXPECT_EQ(List(area), "");
  EXPECT_TRUE(OnDisk(target, "A.ZIP"));
  EXPECT_FALSE(OnDisk(area, "A.ZIP"));
}

// Moves made from the node's own directory (where the move's intent lies).
class NodeMoveTest : public MoveTest {
 protected:
  NodeMoveTest() {
    std::filesystem::create_directories(tmp.path() / "node");
    std::filesystem::current_path(tmp.path() / "node");
  }
  // Leaves the temporary directory before the base fixture's members are destroyed, so it is no
  // longer the current one by then. The error code form is used because an exception leaving a
  // destructor would end the program.
  ~NodeMoveTest() override {
    std::error_code ignored;
    std::filesystem::current_path(saved, ignored);
  }
  // Initialized before the constructor body changes the directory, so it holds the directory the
  // test started in.
  std::filesystem::path saved = std::filesystem::current_path();
};

TEST_F(NodeMoveTest, ReadOnlyTargetOrSourceRefusesTheMoveBeforeAnythingChanges) {
  // Run with the rights of an ordinary user (root may write anywhere).
  namespace fs = std::filesystem;
  const std::string copyFailed = "Copy of A.ZIP failed, nothing moved!";
  const std::string notTaken = "A.ZIP cannot be taken out of its area, nothing moved!";
  struct Case {
    const char* what;
    bool targetList;  // the target area has a list
    std::function<fs::path()> readOnly;
    // Refers to one of the two strings above, which have to outlive the table.
    const std::string& message;
  };
  // The list cases are the subtle ones: a read-only list in a writable directory could still be
  // replaced by renaming another file over it, yet the move must respect the mark and refuse. The
  // message tells which side failed, copying into the target or taking out of the source.
  const std::vector<Case> cases = {
      {"the target directory", true, [this] { return AreaDir(target); }, copyFailed},
      {"the target directory, no list", false, [this] { return AreaDir(target); }, copyFailed},
      {"the target list", true, [this] { return AreaDir(target) / "FILES.BBS"; }, copyFailed},
      {"the source list", true, [this] { return AreaDir(area) / "FILES.BBS"; }, notTaken},
      {"the source directory", true, [this] { return AreaDir(area); }, notTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(AreaDir(target))) fs::remove(e.path());
    AddFile(area, "A.ZIP", 10);
    WriteRaw(area, "A.ZIP        ay\r\n");
    if (c.targetList) WriteRaw(target, "Z.ZIP        zed\r\n");
    EmptyTagList(door.tags);
    Tag(area, "A.ZIP");
    // Opens up the whole tree first, so that the one path made read-only below is the only
    // obstacle for the ordinary user. It also undoes what the round before had closed.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
      fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
    }
    fs::permissions(tmp.path(), fs::perms::all);
    const fs::path readOnly = c.readOnly();
    // A directory at 0555 can still be listed and searched but takes no new or removed names, and
    // a file at 0444 can be read but not written. The move therefore finds everything it needs and
    // fails just at the change.
    fs::permissions(readOnly, fs::is_directory(readOnly) ? fs::perms(0555) : fs::perms(0444));
    const std::vector<std::string> targetNames = Names(AreaDir(target));
    Type("\r");
    // The callback reports by number: 0 as expected, 1 when the move went to another place, 2 when
    // the message is missing. A negative result means there was no ordinary user to run as.
    const int result = RunAsOrdinaryUser([&] {
      if (MoveTo(target) != Went::kAreaList) return 1;
      return TakeSent().find(c.message + "\r\n") == std::string::npos ? 2 : 0;
    });
    // Comes before the skip, so that the tree can be cleaned up whichever way the test ends.
    fs::permissions(readOnly, fs::perms::all);
    if (result < 0) {
      GTEST_SKIP() << "no ordinary user to run as";
    }
    EXPECT_EQ(result, 0);  // 254: an error (the share error) instead
    EXPECT_EQ(List(area), "A.ZIP        ay\r\n");
    EXPECT_TRUE(OnDisk(area, "A.ZIP"));
    EXPECT_EQ(Names(AreaDir(target)), targetNames);
    EXPECT_EQ(c.targetList ? List(target) : "", c.targetList ? "Z.ZIP        zed\r\n" : "");
    EXPECT_THAT(Names(tmp.path() / "node"), ElementsAre());
  }
}

// A move killed at each point on its way, then the next maintenance command: the move
// happened or it did not, each file listed in one area and on disk in that one only.
class InterruptedMoveTest : public NodeMoveTest {
 protected:
  // The intent of a move of `names` from area 1 to area 2, as the door writes it.
  std::string Intent(const std::vector<std::string>& names) {
    // One TARGET line with the directory and list to move to, one FILE line per file with those it
    // comes from, separated by TABs, then END. END is written last, so an intent without it was
    // cut short.
    std::string text =
        "MORVA MOVE\r\nTARGET\t" + Area(target).DlPath + "\t" + Area(target).FilesBbsPath + "\r\n";
    for (const std::string& name : names) {
      text += "FILE\t" + name + "\t" + Area(area).DlPath + "\t" + Area(area).FilesBbsPath + "\r\n";
    }
    return text + "END\r\n";
  }
  void WriteIntent(const std::string& name, const std::string& text) {
    std::ofstream(tmp.path() / "node" / name, std::ios::binary) << text;
  }
};

TEST_F(InterruptedMoveTest, EveryKillPointEndsMovedOrNotMoved) {
  const std::string source = " Heading\r\nA.ZIP        ay\r\n  about A.ZIP\r\nB.ZIP        bee\r\n";
  const std::string sourceAfter = " Heading\r\n";
  const std::string target0 = "Z.ZIP        zed\r\n";
  const std::string targetAfter =
      "Z.ZIP        zed\r\nA.ZIP        ay\r\n  about A.ZIP\r\nB.ZIP        bee\r\n";
  // The replaced target list is the turning point. Killed before it, the recovery deletes the
  // copies and leaves both lists as they were; killed after it, the recovery finishes the source
  // list and the source files.
  struct Case {
    const char* killed;
    bool copiedA, copiedB;    // the copies in the target directory (B's cut short)
    bool targetListed;        // the target list replaced
    bool sourceListReplaced;  // the source list replaced
    bool sourceDeletedA;      // A's source file already deleted
    bool intentCut;           // the intent cut short before its END
    bool moved;               // what the recovery must end with
  } cases[] = {
      {"while writing the intent", false, false, false, false, false, true, false},
      {"after the intent, before any copy", false, false, false, false, false, false, false},
      {"in the middle of the copies", true, true, false, false, false, false, false},
      {"after the copies, before the lists", true, true, false, false, false, false, false},
      {"after the target list, before the source list", true, true, true, false, false, false,
       true},
      {"after both lists, before the source files", true, true, true, true, false, false, true},
      {"among the source files", true, true, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killed);
    for (const auto& dir : {AreaDir(area), AreaDir(target)}) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e);
    }
    AddFile(area, "A.ZIP", 1500);
    AddFile(area, "B.ZIP", 2500);
    // Recovery has to accept a source file that is already gone, since the killed move may have
    // deleted some and not others.
    if (c.sourceDeletedA) std::filesystem::remove(AreaDir(area) / "A.ZIP");
    if (c.copiedA) AddFile(target, "A.ZIP", 1500);
    // Before the turning point B.ZIP's copy is 700 of 2500 bytes, as if cut off in the middle.
    // Such a copy must be thrown away and never end up listed.
    if (c.copiedB) AddFile(target, "B.ZIP", c.targetListed ? 2500 : 700);
    WriteRaw(area, c.sourceListReplaced ? sourceAfter : source);
    WriteRaw(target, c.targetListed ? targetAfter : target0);
    const std::string intent = Intent({"A.ZIP", "B.ZIP"});
    // "END" with its CR LF is 5 characters, so the cut takes off exactly the closing line. No one
    // holds the file locked, which sets it apart from the intent of a move still running.
    WriteIntent("mv0-999999.int", c.intentCut ? intent.substr(0, intent.size() - 5) : intent);

    FinishInterruptedMoves(door);
    ForgetDirectoryIndexes();
    if (c.moved) {
      EXPECT_EQ(List(area), sourceAfter);
      EXPECT_EQ(List(target), targetAfter);
      EXPECT_THAT(Names(AreaDir(area)), ElementsAre("FILES.BBS"));
      EXPECT_THAT(Names(AreaDir(target)), ElementsAre("A.ZIP", "B.ZIP", "FILES.BBS"));
      EXPECT_EQ(std::filesystem::file_size(AreaDir(target) / "B.ZIP"), 2500u);
    } else {
      EXPECT_EQ(List(area), source);
      EXPECT_EQ(List(target), target0);
      EXPECT_THAT(Names(AreaDir(area)), ElementsAre("A.ZIP", "B.ZIP", "FILES.BBS"));
      EXPECT_THAT(Names(AreaDir(target)), ElementsAre("FILES.BBS"));
    }
    // The intent is removed in both outcomes, or the next maintenance command would work through
    // it again.
    EXPECT_THAT(Names(tmp.path() / "node"), ElementsAre());
  }
}

TEST_F(InterruptedMoveTest, DownloadsBookedOnTheSourceMeanwhileGoOnToTheTarget) {
  // Killed after the target list, before the source list: the move had taken A.ZIP at
  // [3]. Since then the source booked two downloads (one in the list, one in its journal),
  // and, in the second case, a caller of the target area one more.
  struct Case {
    const char* targetLine;
    const char* after;
  };
  for (const Case& c : {Case{"A.ZIP        [3] ay", "A.ZIP        [5] ay"},
                        Case{"A.ZIP        [4] ay", "A.ZIP        [6] ay"}}) {
    SCOPED_TRACE(c.targetLine);
    for (const auto& dir : {AreaDir(area), AreaDir(target)}) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e);
    }
    AddFile(area, "A.ZIP", 1500);
    AddFile(target, "A.ZIP", 1500);
    WriteRaw(area, "A.ZIP        [4] ay\r\nB.ZIP        bee\r\n");
    AppendToListJournal(door, Area(area).FilesBbsPath, {{ListChangeKind::kRaiseCounter, "A.ZIP"}});
    WriteRaw(target, "Z.ZIP        zed\r\n" + std::string(c.targetLine) + "\r\n");
    // The COUNTER line follows END and records the count A.ZIP had when the move took it, 3. The
    // source has since reached 4 in the list plus 1 in the journal, 5, so 2 downloads are owed: a
    // target at [3] becomes [5] and one at [4] becomes [6]. Copying the source's 5 over would lose
    // the target's own booking in the second case.
    WriteIntent("mv0-999999.int", Intent({"A.ZIP"}) + "COUNTER\tA.ZIP\t3\r\n");

    FinishInterruptedMoves(door);
    EXPECT_EQ(List(area), "B.ZIP        bee\r\n");
    EXPECT_EQ(List(target), "Z.ZIP        zed\r\n" + std::string(c.after) + "\r\n");
    EXPECT_THAT(Names(AreaDir(area)), ElementsAre("FILES.BBS"));
    EXPECT_THAT(Names(tmp.path() / "node"), ElementsAre());
  }
}

TEST_F(InterruptedMoveTest, AMoveStillRunningIsLeftAloneAndANewMoveFinishesAKilledOne) {
  AddFile(area, "A.ZIP", 1500);
  AddFile(area, "C.ZIP", 100);
  WriteRaw(area, "A.ZIP        ay\r\nC.ZIP        see\r\n");
  WriteRaw(target, "");
  AddFile(target, "A.ZIP", 1500);  // a copy the killed move made, unlisted
  // This intent is not locked, so its move counts as killed. The target list does not name A.ZIP,
  // so the copy there has to be rolled back and not completed.
  WriteIntent("mv3-1.int", Intent({"A.ZIP"}));
  // Another node's move in this directory, running: its intent is locked.
  WriteIntent("mv4-2.int", Intent({"C.ZIP"}));
  // The exclusive open holds the lock for as long as the object stays open, as a running move
  // would. The plain name works because the test stands in the node directory.
  DosFile running = DosFile::Open("mv4-2.int", OpenMode::kInput, ShareMode::kExclusive);
  // The move refuses A.ZIP while the killed move's copy is not rolled back: the new move's
  // own first step rolls it back.
  Tag(area, "A.ZIP");
  // The leftover copy of A.ZIP would make this move stop with "already in the target directory".
  // It succeeds because the killed move is cleared up before the targets are checked.
  EXPECT_EQ(MoveTo(target), Went::kAreaMenu);
  ForgetDirectoryIndexes();
  EXPECT_EQ(List(area), "C.ZIP        see\r\n");
  EXPECT_EQ(List(target), "A.ZIP        ay\r\n");
  EXPECT_THAT(Names(AreaDir(area)), ElementsAre("C.ZIP", "FILES.BBS"));
  // The killed move's intent and the new move's own are gone, while the locked one remains and
  // C.ZIP has not been touched.
  EXPECT_THAT(Names(tmp.path() / "node"), ElementsAre("mv4-2.int"));
  running.Close();
}

}  // namespace
}  // namespace morva
