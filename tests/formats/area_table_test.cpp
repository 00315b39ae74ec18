/*
 * Checks the text form of the area table: nine comma-separated items per area, the third a number.
 * FormatAreaTable writes it, and two readers take it back. The door's reader is lenient: it makes
 * what it can of a bad security and drops an area cut short by the end of the file. The editor's
 * reader stops at the first fault and reports its kind and the number of the area, counted from 1.
 * Where the editor finds no fault, both must give the same areas, and the file tests at the end
 * add path lookup and replacement.
 */
#include "formats/area_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// One full line as the writer makes it.
std::string Line(std::string_view dl, std::string_view name, std::string_view security) {
  // The security goes in without quotes, just as passed, so callers can plant junk, blanks, an
  // empty item or a quoted number there. The dl text is used twice, in the first item and as the
  // start of the seventh.
  std::string line = "\"" + std::string(dl) + "\",\"" + std::string(name) + "\"," +
                     std::string(security) + ",\"XX\",\"N\",\"C:\\UP\\\",\"" + std::string(dl) +
                     "FILES.BBS\",\"Y\",\"Y\"\r\n";
  return line;
}

std::string ManyAreas(size_t count) {
  std::string bytes;
  for (size_t i = 1; i <= count; ++i) {
    bytes += Line("C:\\A" + std::to_string(i) + "\\", "Area " + std::to_string(i), "0");
  }
  return bytes;
}

TEST(AreaTableWrite, WritesQuotedTextsBareNumberCommasAndCrLf) {
  EXPECT_EQ(FormatAreaTable({kNewTableArea}),
            "\"c:\\dl\\util\",\"Utilities\",10,\"XX\",\"N\",\"C:\\Uploads\","
            "\"c:\\dl\\util\\files.bbs\",\"Y\",\"Y\"\r\n");
  AreaEntry negative = kAddedArea;
  negative.AreaSecurity = -5;
  EXPECT_EQ(FormatAreaTable({negative, kAddedArea}),
            "\" \",\" \",-5,\"XX\",\"N\",\" \",\" \",\"Y\",\"Y\"\r\n"
            "\" \",\" \",5,\"XX\",\"N\",\" \",\" \",\"Y\",\"Y\"\r\n");
  EXPECT_EQ(FormatAreaTable({}), "");
}

TEST(AreaTableWrite, DropsDoubleQuotesFromTexts) {
  AreaEntry area = kNewTableArea;
  area.AreaName = "The \"best\" files";
  area.DlPath = "C:\\Q\"\\";
  const std::string bytes = FormatAreaTable({area});
  // The first 28 characters cover the first three items with their commas: 7 + 1 for the path, 16
  // + 1 for the name, 2 + 1 for the number.
  EXPECT_EQ(bytes.substr(0, 28), "\"C:\\Q\\\",\"The best files\",10,");
  const std::vector<AreaEntry> back = ParseAreaTableForDoor(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].AreaName, "The best files");
  // A quote left inside a text would end it early and could shift later items, so an item well
  // behind the two changed ones is compared too.
  EXPECT_EQ(back[0].FilesBbsPath, kNewTableArea.FilesBbsPath);
}

TEST(AreaTableWrite, DropsCtrlZFromTextsSoTheAreasAfterItAreNotLost) {
  // A Ctrl-Z ends a DOS text file, so one inside a text (a name taken from a binary area
  // file) would cut the table off there.
  AreaEntry area = kNewTableArea;
  // The hex escape stops at "i", which is no hex digit, so the name holds the single byte 1A
  // followed by "ities".
  area.AreaName = "Util\x1aities";
  const std::vector<AreaEntry> back = ParseAreaTableForDoor(FormatAreaTable({area, kAddedArea}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].AreaName, "Utilities");
  EXPECT_EQ(back[1], kAddedArea);
}

TEST(AreaTableWrite, EditorOptionsTrimTextsAndLeaveOutEmptyDlPath) {
  AreaEntry blankDl = kAddedArea;  // DlPath of one blank: written as "", kept this time
  AreaEntry emptyDl = kNewTableArea;
  emptyDl.DlPath = "";
  AreaEntry padded{"C:\\X\\  ", "Name  ", 7, "A1", "Y", "C:\\U\\ ", "C:\\X\\F.BBS ", "N", "N"};
  const std::vector<AreaEntry> areas{blankDl, emptyDl, padded};

  // The path is tested for emptiness before it is trimmed: the one-blank path passes and is then
  // written as "", while the path that is already empty loses its whole area. Two of the three
  // areas remain.
  EXPECT_EQ(FormatAreaTable(areas, {.skipEmptyDlPath = true, .rightTrimTexts = true}),
            "\"\",\"\",5,\"XX\",\"N\",\"\",\"\",\"Y\",\"Y\"\r\n"
            "\"C:\\X\\\",\"Name\",7,\"A1\",\"Y\",\"C:\\U\\\",\"C:\\X\\F.BBS\",\"N\",\"N\"\r\n");
  // Without the options every area is written as held.
  const std::vector<AreaEntry> back = ParseAreaTableForDoor(FormatAreaTable(areas));
  EXPECT_EQ(back, areas);
  // The add/delete form: trimmed, nothing left out.
  EXPECT_EQ(ParseAreaTableForDoor(FormatAreaTable(areas, {.rightTrimTexts = true})).size(), 3u);
}

TEST(AreaTableRead, RoundTripKeepsEveryItemOfEveryArea) {
  // Each area strains something different: commas inside quotes, texts that are all empty, leading
  // blanks and bytes above 127, and securities from -32768 to 2147483647, the largest 32-bit
  // value.
  const std::vector<AreaEntry> areas{
      kNewTableArea,
      kAddedArea,
      {"C:\\FILES,NEW\\", "Comma, in name", 0, "D8", "Y", "D:\\UP,LOAD\\", "C:\\F,N\\FILES.BBS",
       "N", "N"},
      {"", "", -32768, "", "", "", "", "", ""},
      {"  lead", "\x81\xe1\xfe CP437", 2147483647, "xx", "n", "/srv/bbs/up/", "x", "y", "n"},
  };
  const std::string bytes = FormatAreaTable(areas);
  EXPECT_EQ(ParseAreaTableForDoor(bytes), areas);
  const AreaTableLoad load = ParseAreaTableForEditor(bytes);
  EXPECT_EQ(load.problem, AreaTableProblem::kNone);
  EXPECT_EQ(load.areas, areas);
}

// One input with what both readers make of it. doorAreas counts the complete areas, and
// editorAreaNumber is the area where the editor stopped, or 0 if it found no problem.
struct ReadCase {
  const char* what;
  std::string bytes;
  size_t doorAreas;
  AreaTableProblem editorProblem;
  size_t editorAreaNumber;
};

TEST(AreaTableRead, TableOfInputs) {
  const std::string one = Line("C:\\A\\", "One", "10");
  const std::string noCrLf = one.substr(0, one.size() - 2);
  std::string lfOnly = one;
  // Removes the CR, the last character but one, and leaves the LF.
  lfOnly.erase(lfOnly.size() - 2, 1);
  // For the editor, even blanks or an empty line after the last area begin a new one, which then
  // ends too soon, hence area 2 after a single good line. The limit of 200 is checked before the
  // contents of area 201, so a cut area 201 is reported as one too many and not as cut short.
  const std::vector<ReadCase> cases{
      {"empty file", "", 0, AreaTableProblem::kNone, 0},
      {"one area", one, 1, AreaTableProblem::kNone, 0},
      {"last line without CR LF", one + noCrLf, 2, AreaTableProblem::kNone, 0},
      {"LF line ends", lfOnly + lfOnly, 2, AreaTableProblem::kNone, 0},
      {"Ctrl-Z after the last line", one + "\x1a", 1, AreaTableProblem::kNone, 0},
      {"Ctrl-Z ends the file early", one + "\x1a" + one, 1, AreaTableProblem::kNone, 0},
      {"blank line after the last area", one + "\r\n", 1, AreaTableProblem::kEndOfFileInArea, 2},
      {"blanks after the last area", one + "   ", 1, AreaTableProblem::kEndOfFileInArea, 2},
      {"file cut inside an area", one + "\"C:\\B\\\",\"Two\",5,\"XX\"", 1,
       AreaTableProblem::kEndOfFileInArea, 2},
      {"non-numeric security", Line("C:\\A\\", "One", "ten"), 1, AreaTableProblem::kBadSecurity, 1},
      {"digits then junk", one + Line("C:\\B\\", "Two", "12abc"), 2, AreaTableProblem::kBadSecurity,
       2},
      {"empty security", Line("C:\\A\\", "One", ""), 1, AreaTableProblem::kBadSecurity, 1},
      {"security too large for 32 bits", Line("C:\\A\\", "One", "99999999999"), 1,
       AreaTableProblem::kBadSecurity, 1},
      {"blanks and sign around the security", Line("C:\\A\\", "One", "  -7  "), 1,
       AreaTableProblem::kNone, 0},
      {"quoted security", Line("C:\\A\\", "One", "\"12\""), 1, AreaTableProblem::kNone, 0},
      {"200 areas", ManyAreas(200), 200, AreaTableProblem::kNone, 0},
      {"201 areas", ManyAreas(201), 201, AreaTableProblem::kTooManyAreas, 201},
      {"201 areas, the last cut short", ManyAreas(200) + "\"C:\\B\\\"", 200,
       AreaTableProblem::kTooManyAreas, 201},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseAreaTableForDoor(c.bytes).size(), c.doorAreas);
    const AreaTableLoad load = ParseAreaTableForEditor(c.bytes);
    EXPECT_EQ(load.problem, c.editorProblem) << AreaTableProblemText(load.problem);
    EXPECT_EQ(load.areaNumber, c.editorAreaNumber);
    if (load.problem == AreaTableProblem::kNone) {
      EXPECT_EQ(load.areas.size(), c.doorAreas);
    }
  }
}

// The number ends at the first character that cannot belong to it: "12abc" gives 12, and "abc",
// with no digits, gives 0. A value beyond 32 bits is held at 2147483647. The editor refuses such
// items instead.
TEST(AreaTableRead, DoorTakesTheLeadingDigitsOfTheSecurity) {
  const std::string bytes = Line("C:\\A\\", "A", "12abc") + Line("C:\\B\\", "B", "abc") +
                            Line("C:\\C\\", "C", "0") + Line("C:\\D\\", "D", "-3") +
                            Line("C:\\E\\", "E", "99999999999");
  const std::vector<AreaEntry> areas = ParseAreaTableForDoor(bytes);
  ASSERT_EQ(areas.size(), 5u);
  EXPECT_EQ(areas[0].AreaSecurity, 12);
  EXPECT_EQ(areas[1].AreaSecurity, 0);
  EXPECT_EQ(areas[2].AreaSecurity, 0);
  EXPECT_EQ(areas[3].AreaSecurity, -3);
  EXPECT_EQ(areas[4].AreaSecurity, 2147483647);
}

TEST(AreaTableRead, ShortLineBorrowsItemsFromTheNextLine) {
  // Line 1 lacks its ninth item, so area 1 ends with the first item of line 2 and area 2
  // starts with line 2's second item.
  const std::string bytes =
      "\"C:\\A\\\",\"One\",10,\"XX\",\"N\",\"C:\\UP\\\",\"C:\\A\\FILES.BBS\",\"Y\"\r\n" +
      Line("C:\\B\\", "Two", "20");
  // The two lines hold 8 + 9 = 17 items. Area 1 takes nine, and the eight left over are one short
  // of a second area.
  const std::vector<AreaEntry> areas = ParseAreaTableForDoor(bytes);
  ASSERT_EQ(areas.size(), 1u);  // the misaligned second area is cut short by the file end
  EXPECT_EQ(areas[0].GlobalSearch, "Y");
  EXPECT_EQ(areas[0].ShowUploader, "C:\\B\\");
  // The editor meets "XX" where area 2's security should be.
  const AreaTableLoad load = ParseAreaTableForEditor(bytes);
  // Area 2 starts at "Two", takes 20 as its name and finds "XX" in third place, so the bad
  // security is met before the missing ninth item.
  EXPECT_EQ(load.problem, AreaTableProblem::kBadSecurity);
  EXPECT_EQ(load.areaNumber, 2u);
}

TEST(AreaTableRead, ItemsAreReadAsTheTableWriterMeantThem) {
  // Blanks before items are skipped, blanks inside quotes kept, text after a closing
  // quote ignored, an unquoted text runs to the comma.
  const std::string bytes =
      "  \"C:\\A B\\\" junk , \" Name \",  5 ,XX,N,C:\\UP\\ ,\"C:\\F\",\"Y\",Y\r\n";
  const std::vector<AreaEntry> areas = ParseAreaTableForDoor(bytes);
  ASSERT_EQ(areas.size(), 1u);
  const AreaEntry expected{"C:\\A B\\", " Name ", 5, "XX", "N", "C:\\UP\\ ", "C:\\F", "Y", "Y"};
  EXPECT_EQ(areas[0], expected);
  EXPECT_EQ(ParseAreaTableForEditor(bytes).areas, areas);
}

// The alphabet is built with an explicit length of 12 because it contains a zero byte, which would
// otherwise end it. Its literal is split after \xff so that the digits that follow are not read as
// part of the escape.
TEST(AreaTableRead, JunkBytesNeverBreakTheReaders) {
  // Random bytes drawn mostly from the characters that steer the reader.
  const std::string alphabet = std::string(
      "\",\r\n \x1a\x00\xff"
      "09a-",
      12);
  // The fixed seed gives the same inputs on each run, so a reported input number can be
  // reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 200, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    const std::vector<AreaEntry> door = ParseAreaTableForDoor(bytes);
    const AreaTableLoad load = ParseAreaTableForEditor(bytes);
    // What the editor accepts, the door reads the same way (the security by the same value).
    if (load.problem == AreaTableProblem::kNone) {
      EXPECT_EQ(load.areas, door) << "input #" << round;
    } else {
      // The editor stops at its first problem while the door reads on, so the editor can never
      // hold more areas than the door.
      EXPECT_GE(load.areaNumber, 1u);
      EXPECT_LE(load.areas.size(), door.size());
    }
  }
}

class AreaTableFile : public testing::TempDirTest {};

// The same missing file reaches the two callers differently: the door's reader raises a DOS error,
// while the editor's returns a problem value.
TEST_F(AreaTableFile, MissingTableIsAnErrorForTheDoorAndAProblemForTheEditor) {
  EXPECT_EQ(testing::DosErrorOf([&] { ReadAreaTableForDoor(PathOf("Flsearch.mv")); }),
            kFileNotFound);
  EXPECT_EQ(ReadAreaTableForEditor(PathOf("Flsearch.mv")).problem, AreaTableProblem::kMissing);
}

TEST_F(AreaTableFile, WriteReplacesTheTableUnderItsExistingLetterCase) {
  // The old table has three areas and the new one only one, so old bytes left behind would show in
  // the comparison of the contents.
  Write("FLSEARCH.MV", ManyAreas(3));
  WriteAreaTable({kNewTableArea}, PathOf("Flsearch.mv"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) {
    names.push_back(entry.path().filename().string());
  }
  // A single name in the directory shows that the write found the existing file despite the
  // different case and did not create a second one beside it.
  EXPECT_EQ(names, std::vector<std::string>{"FLSEARCH.MV"});
  EXPECT_EQ(Read("FLSEARCH.MV"), FormatAreaTable({kNewTableArea}));

  const AreaTableLoad load = ReadAreaTableForEditor(PathOf("flsearch.mv"));
  EXPECT_EQ(load.problem, AreaTableProblem::kNone);
  EXPECT_EQ(load.areas, std::vector<AreaEntry>{kNewTableArea});
  EXPECT_EQ(ReadAreaTableForDoor(PathOf("FlSearch.MV")), load.areas);
}

}  // namespace
}  // namespace morva
