// The file-name search and the text search: patterns, pages, highlighting, the lists they
// read and the lists they cannot.

#include "door/areas/file_searches.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "area_fixture.h"
#include "platform/dos/dos_error.h"
#include "support/text_checks.h"

namespace morva {
namespace {

using testing::AreaFixture;
using testing::CountOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PlainText;

class FileSearchTest : public AreaFixture {
 protected:
  // Runs the search to its end with the caller's keys; returns what the caller got.
  std::string Search(void (*search)(AreaSession&), const std::string& keys) {
    Type(keys);
    search(door);
    return TakeSent();
  }
};

// ---- search by file name ------------------------------------------------------------------

TEST_F(FileSearchTest, PatternsFollowTheDosRules) {
  const int64_t games = AddArea("Games");
  const int64_t tools = AddArea("Tools");
  AddArea("Empty");
  AddFile(games, "FOO", 10);
  AddFile(games, "FOOBAR", 20);
  AddFile(games, "FOO.ZIP", 30);
  AddFile(tools, "bar.zip", 1234567);
  AddFile(tools, "README.TXT", 40);
  struct Case {
    const char* pattern;
    std::vector<std::string> found;
  };
  for (const Case& c :
       {Case{"*.ZIP", {"FOO.ZIP", "BAR.ZIP"}}, Case{"FOO", {"FOO"}},
        Case{"FOO*", {"FOO", "FOOBAR"}}, Case{"foo*.*", {"FOO", "FOO.ZIP", "FOOBAR"}},
        Case{"?OO.?", {"FOO"}}, Case{"*.TX?", {"README.TXT"}}, Case{"NONE", {}}}) {
    const std::string plain = PlainText(Search(SearchFileNames, std::string(c.pattern) + "\rx"));
    std::vector<std::string> found;
    for (const char* name : {"FOO", "FOOBAR", "FOO.ZIP", "BAR.ZIP", "README.TXT"}) {
      if (plain.find("\r\n" + std::string(name) + " ") != std::string::npos) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.pattern;
    // Every area's name line, the ones without a match too.
    for (const char* name : {"Games", "Tools", "Empty"}) {
      EXPECT_THAT(plain, HasSubstr(std::string("\r\n") + name + "          \r\n")) << c.pattern;
    }
    EXPECT_THAT(plain, HasSubstr("\r\nEnd of Search...Hit Enter To Continue...")) << c.pattern;
  }
}

TEST_F(FileSearchTest, RowsOfTheFileNameSearch) {
  const int64_t area = AddArea("Tools");
  AddFile(area, "bar.zip", 1234567);
  AddFile(area, "A.ZIP", 5);
  EXPECT_EQ(Search(SearchFileNames, "*.zip\rx"),
            "\fEnter Filename To Search For >*.zip\r\n"
            "Tools          \r\n"
            "A.ZIP                5 Bytes\r\n"
            "BAR.ZIP        1234567 Bytes\r\n"
            "\r\nEnd of Search...Hit Enter To Continue...");
  Ansi();
  const ColorValues& c = door.colors;
  EXPECT_THAT(Search(SearchFileNames, "A.ZIP\rx"),
              HasSubstr(c.ColorCyan + "Tools          \r\n" + c.ColorYellow + "A.ZIP         " +
                        c.ColorWhite + "       5" + c.ColorBrightGreen + " Bytes\r\n" + "\r\n" +
                        c.ColorBrightRed + "End of Search..."));
}

// Names are matched before their entries are looked at: a matching name that is no file
// (a directory, a link to nothing) is still left out, a link to a file shows the file, and
// of two spellings of one name the first stands.
TEST_F(FileSearchTest, MatchingNamesThatAreNoFilesAreLeftOut) {
  const int64_t area = AddArea("Tools");
  AddFile(area, "GOOD.ZIP", 7);
  AddFile(area, "DUP.ZIP", 1);
  AddFile(area, "dup.zip", 22);
  AddFile(area, "OTHER.TXT", 3);
  std::filesystem::create_directory(AreaDir(area) / "DIR.ZIP");
  std::filesystem::create_symlink("NOWHERE.ZIP", AreaDir(area) / "GONE.ZIP");
  std::filesystem::create_symlink("GOOD.ZIP", AreaDir(area) / "link.zip");
  std::filesystem::create_symlink("DIR.ZIP", AreaDir(area) / "LINKDIR.ZIP");
  AddFile(area, "TOOLONGNAME.ZIP", 9);
  ForgetDirectoryIndexes();
  const std::string rows =
      "Tools          \r\n"
      "DUP.ZIP              1 Bytes\r\n"
      "GOOD.ZIP             7 Bytes\r\n"
      "LINK.ZIP             7 Bytes\r\n";
  EXPECT_THAT(Search(SearchFileNames, "*.zip\rx"), HasSubstr(rows + "\r\nEnd of Search..."));
  EXPECT_THAT(Search(SearchFileNames, "DI*.*\rx"), HasSubstr("Tools          \r\n\r\nEnd of"));
  // An area whose directory lacks its closing "\" looks in the directory above, as the
  // directory search always did, for names beginning with the directory's last name.
  std::ofstream(tmp.path() / "AREA1X.ZIP") << "beside";
  std::ofstream(tmp.path() / "AREA1.TXT") << "beside";
  ForgetDirectoryIndexes();
  Area(area).DlPath.pop_back();
  EXPECT_THAT(Search(SearchFileNames, "*.ZIP\rx"),
              HasSubstr("Tools          \r\nAREA1X.ZIP           6 Bytes\r\n\r\nEnd of"));
}

TEST_F(FileSearchTest, PatternsNamingAPathAreRefused) {
  const int64_t area = AddArea("Tools", "files/tools");
  AddFile(area, "IN.ZIP", 10);
  std::ofstream(tmp.path() / "files" / "OUTSIDE.ZIP") << "beside the area";
  std::ofstream(tmp.path() / "ROOT.ZIP") << "above it";
  for (const char* pattern : {"..\\*.*", "\\*.*", "C:*.*", "../*.ZIP", "..\\..\\*.ZIP", "/*.*"}) {
    const std::string sent = Search(SearchFileNames, std::string(pattern) + "\rx");
    EXPECT_THAT(sent, HasSubstr("A file name only, without a drive or directory!\r\n"
                                "Hit Enter To Continue..."))
        << pattern;
    EXPECT_THAT(sent, Not(HasSubstr("Tools"))) << pattern;
    EXPECT_THAT(sent, Not(HasSubstr(".ZIP "))) << pattern;
    EXPECT_THAT(sent, Not(HasSubstr("End of Search"))) << pattern;
  }
  // Dots alone never leave the directory either: they are only a pattern.
  for (const char* pattern : {"..", ".", "...", "..*"}) {
    const std::string sent = Search(SearchFileNames, std::string(pattern) + "\rx");
    EXPECT_THAT(sent, Not(HasSubstr("Bytes"))) << pattern;
    EXPECT_THAT(sent, HasSubstr("End of Search...")) << pattern;
  }
}

TEST_F(FileSearchTest, EmptyAnswerLeavesAtOnce) {
  AddArea("Tools");
  EXPECT_EQ(Search(SearchFileNames, "\r"), "\fEnter Filename To Search For >\r\n");
  EXPECT_EQ(Search(SearchText, "\r"), "\fEnter String To Search For >\r\n\r\n");
}

TEST_F(FileSearchTest, PagePromptAfterTheTwentyFirstRow) {
  const int64_t area = AddArea("Tools");
  for (int i = 1; i <= 30; ++i) AddFile(area, "F" + std::to_string(100 + i) + ".ZIP", 10);
  const std::string prompt = "<M>ore <Q>uit >";
  struct Case {
    const char* key;
    bool ends;
  };
  for (const Case& c : {Case{"q", true}, Case{"Q", true}, Case{" ", false}}) {
    const std::string sent =
        Search(SearchFileNames, std::string("*.ZIP\r") + c.key + (c.ends ? "" : "x"));
    const size_t at = sent.find(prompt);
    ASSERT_NE(at, std::string::npos) << c.key;
    // The area's name and 21 files, then the prompt.
    EXPECT_EQ(CountOf(sent.substr(0, at), " Bytes\r\n"), 21) << c.key;
    EXPECT_THAT(sent.substr(0, at), HasSubstr("F121.ZIP            10 Bytes\r\n")) << c.key;
    if (c.ends) {
      EXPECT_EQ(sent.substr(at), prompt) << c.key;
    } else {
      // A line feed, and the rest.
      EXPECT_EQ(sent.substr(at + prompt.size(), 1), "\n");
      EXPECT_EQ(CountOf(sent, " Bytes\r\n"), 30);
      EXPECT_THAT(sent, HasSubstr("End of Search..."));
    }
  }
}

// ---- search by text --------------------------------------------------------------------------

TEST(HighlightTextTest, EachFormOnceAndNeverTheColourCodes) {
  const std::string on = "\x1b[0;1;36m";
  const std::string off = "\x1b[0;36m";
  struct Case {
    const char* line;
    const char* typed;
    const char* marked;  // "{" where the highlight starts, "}" where it ends
  };
  for (const Case& c : {
           Case{"PKZIP.EXE Zip tool for zip files", "zip",
                "PK{ZIP}.EXE {Zip} tool for {zip} files"},
           Case{"PKZIP.EXE Zip tool for zip files", "ZIP",
                "PK{ZIP}.EXE {Zip} tool for {zip} files"},
           Case{"zIp is not one of the forms", "zip", "zIp is not one of the forms"},
           Case{"MODEM.ZIP Terminal program, 3 modems", "m",
                "{M}ODE{M}.ZIP Ter{m}inal progra{m}, 3 {m}ode{m}s"},
           Case{"V3.0 [beta] 33", "3", "V{3}.0 [beta] {33}"},
           Case{"V3.0 [beta] 33", "[", "V3.0 {[}beta] 33"},
           Case{"zipzip", "zip", "{zipzip}"},
           Case{"aAa", "aA", "{aAa}"},
       }) {
    std::string expected;
    for (const char* p = c.marked; *p != '\0'; ++p) {
      if (*p == '{') {
        expected += on;
      } else if (*p == '}') {
        expected += off;
      } else {
        expected += *p;
      }
    }
    const std::string highlighted = HighlightText(c.line, c.typed, on, off);
    EXPECT_EQ(highlighted, expected) << c.line << " / " << c.typed;
    EXPECT_EQ(PlainText(highlighted), c.line) << c.typed;
  }
}

TEST_F(FileSearchTest, TextSearchShowsMatchingLinesHighlighted) {
  Ansi();
  const int64_t one = AddArea("Archivers");
  const int64_t two = AddArea("Modems");
  WriteList(one, {"PKZIP.EXE Zip tool for zip files", "ARJ.EXE Another packer",
                  " a comment about unzip", ""});
  WriteList(two, {"MODEM.ZIP Terminal program [v3.0; 14400 bps] modems"});
  const ColorValues& c = door.colors;
  const std::string sent = Search(SearchText, "zip\rx");
  EXPECT_THAT(sent,
              HasSubstr(c.ColorBrightCyan + "Searching...\r\n" + c.ColorBrightGreen +
                        "Archivers\r\n" + c.ColorCyan + "PK" + c.ColorBrightCyan + "ZIP" +
                        c.ColorCyan + ".EXE " + c.ColorBrightCyan + "Zip" + c.ColorCyan +
                        " tool for " + c.ColorBrightCyan + "zip" + c.ColorCyan + " files\r\n" +
                        c.ColorCyan + " a comment about un" + c.ColorBrightCyan + "zip" +
                        c.ColorCyan + "\r\n" + c.ColorBrightGreen + "Modems\r\n" + c.ColorCyan +
                        "MODEM." + c.ColorBrightCyan + "ZIP" + c.ColorCyan + " Terminal"));
  EXPECT_THAT(sent, Not(HasSubstr("ARJ.EXE")));
  EXPECT_THAT(sent, HasSubstr(c.ColorBrightRed + "End of Search..." + c.ColorCyan +
                              "Hit Enter To Continue..."));

  // Texts that occur in the colour codes themselves: the lines read intact without them.
  for (const char* typed : {"m", "3", "[", ";", "0"}) {
    const std::string plain = PlainText(Search(SearchText, std::string(typed) + "\rx"));
    EXPECT_THAT(plain, HasSubstr("\r\nMODEM.ZIP Terminal program [v3.0; 14400 bps] modems\r\n"))
        << typed;
    EXPECT_THAT(plain, Not(HasSubstr("\x1b"))) << typed;
  }
}

TEST_F(FileSearchTest, AListNamingItselfEndsTheSearchOfThatList) {
  const int64_t one = AddArea("First");
  const int64_t two = AddArea("Second");
  AddArea("No list");
  WriteList(one, {"A.ZIP the first zip", "files.bbs zip, the list's own line", "B.ZIP zip two"});
  WriteList(two, {"FILES.BAK", "C.ZIP zip three", "Files.Bak zip", "D.ZIP zip four"});
  std::filesystem::remove(HostPath(Area(3).FilesBbsPath));
  const std::string sent = Search(SearchText, "zip\rx");
  EXPECT_EQ(sent,
            "\fEnter String To Search For >zip\r\n\r\n"
            "Searching...\r\n"
            "First\r\n"
            "A.ZIP the first zip\r\n"
            "Second\r\n"
            "No list\r\n"
            "End of Search...Hit Enter To Continue...");
}

TEST_F(FileSearchTest, ListLinesEndAtLineFeedsAndTheTextOnlyAtALastCtrlZ) {
  // A Ctrl-Z inside a list is text (a rewrite keeps it; it is not shown: no control
  // character of a list reaches the caller); only the last byte ends the list.
  const int64_t area = AddArea("Mixed");
  std::ofstream(HostPath(Area(area).FilesBbsPath), std::ios::binary)
      << "A.ZIP zip, lone line feed\nB.ZIP zip\r\n\r\nC.ZIP zip, a stray \x1a inside\r\n"
         "D.ZIP zip after it\r\n\x1a";
  EXPECT_THAT(Search(SearchText, "zip\rx"),
              HasSubstr("Mixed\r\nA.ZIP zip, lone line feed\r\nB.ZIP zip\r\nC.ZIP zip, a stray "
                        " inside\r\nD.ZIP zip after it\r\nEnd of Search..."));
}

// The lists are searched in blocks of lines: the lines found are those a line-by-line
// look finds, for a text starting with a letter (in both cases) or not, among near misses,
// at the starts and ends of lines, across the file's 64 KB buffers, and up to a line
// naming the list that sits past the first block.
TEST_F(FileSearchTest, TextSearchFindsInBlocksWhatALineByLineLookFinds) {
  const int64_t area = AddArea("Big");
  for (const std::string key : {"nEEdle", "[v3"}) {
    const std::string lower = LowerAscii(key);
    std::string list;
    std::vector<std::string> expected;
    const std::string forms[] = {UpperAscii(key), lower, key, "x" + lower.substr(1)};
    for (int i = 0; list.size() < 200000; ++i) {
      // Near misses everywhere; every 97th line holds a form of the key somewhere.
      std::string line = "F" + std::to_string(i) + ".ZIP " + std::string(i % 41, 'e') +
                         lower.substr(0, 1 + i % (key.size() - 1)) + " " + lower.substr(1);
      if (i % 300 == 5) line.insert(i % 2 == 0 ? 0 : line.size(), forms[(i / 300) % 4]);
      if (i == 7) line = "NOTE.ZIP see files.bak, not at the start of its line";
      // A line across the first buffer's end, the key's first byte its last byte.
      if (list.size() < 65536 && list.size() + 86 > 65529) {
        line = "CROSS" + std::string(65535 - list.size() - 5, '-') + UpperAscii(key) + " after";
      }
      if (UpperAscii(line).find(UpperAscii(key)) != std::string::npos) expected.push_back(line);
      list += line + (i % 3 == 0 ? "\n" : "\r\n");
    }
    list += "Files.Bbs " + key + "\r\nLATE.ZIP " + key + "\r\n";
    std::ofstream(HostPath(Area(area).FilesBbsPath), std::ios::binary) << list;
    ASSERT_LE(expected.size(), 20u) << "one page";
    const std::string rows = [&] {
      std::string out = "Big\r\n";
      for (const std::string& line : expected) out += line + "\r\n";
      return out;
    }();
    EXPECT_THAT(Search(SearchText, key + "\rx"), HasSubstr(rows + "End of Search...")) << key;
  }
}

TEST_F(FileSearchTest, TextSearchPagePrompt) {
  const int64_t area = AddArea("Many");
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back("F" + std::to_string(100 + i) + ".ZIP match");
  WriteList(area, lines);
  const std::string prompt = "<M>ore <Q>uit >";
  std::string sent = Search(SearchText, "match\rq");
  size_t at = sent.find(prompt);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(CountOf(sent.substr(0, at), " match\r\n"), 21);
  EXPECT_EQ(sent.substr(at), prompt);

  sent = Search(SearchText, "match\r x");
  at = sent.find(prompt);
  ASSERT_NE(at, std::string::npos);
  // Fifteen backspaces take the cursor back over the prompt.
  EXPECT_EQ(sent.substr(at + prompt.size(), 16), std::string(15, '\b') + "F");
  EXPECT_EQ(CountOf(sent, " match\r\n"), 30);
  EXPECT_THAT(sent, HasSubstr("End of Search..."));
}

TEST_F(FileSearchTest, ALineThatWrapsPastThePageWaitsForTheNextPage) {
  const int64_t area = AddArea("Long");
  std::vector<std::string> lines;
  for (int i = 1; i <= 19; ++i) lines.push_back("F" + std::to_string(100 + i) + ".ZIP match");
  // 200 columns: three rows, which the page (rows up to 22, the area name the first) has not
  // left after 19 others.
  lines.push_back("LONG.ZIP match " + std::string(185, 'x'));
  lines.push_back("AFTER.ZIP match");
  WriteList(area, lines);
  const std::string prompt = "<M>ore <Q>uit >";
  const std::string sent = Search(SearchText, "match\r x");
  const size_t at = sent.find(prompt);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(CountOf(sent.substr(0, at), " match\r\n"), 19);
  EXPECT_THAT(sent.substr(0, at), Not(HasSubstr("LONG.ZIP")));
  EXPECT_THAT(sent.substr(at), HasSubstr("LONG.ZIP"));
  EXPECT_EQ(CountOf(sent, prompt), 1);
  EXPECT_THAT(sent, HasSubstr("AFTER.ZIP match\r\nEnd of Search..."));
}

TEST_F(FileSearchTest, ListsAreNotHeldAtThePagePrompt) {
  const int64_t area = AddArea("Many");
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back("F" + std::to_string(100 + i) + ".ZIP match");
  WriteList(area, lines);
  // At every look for a key, another node tries to take the list for its own use.
  int tries = 0, refused = 0;
  console.SetOnExhausted([&] {
    const int fd = ::open(HostPath(Area(area).FilesBbsPath).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ++tries;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ++refused;
    ::close(fd);
  });
  const std::string sent = Search(SearchText, "match\r x");
  console.SetOnExhausted(nullptr);
  EXPECT_THAT(sent, HasSubstr("<M>ore <Q>uit >"));
  EXPECT_GT(tries, 0);
  EXPECT_EQ(refused, 0);
}

// ---- through the main menu -----------------------------------------------------------------

}  // namespace
}  // namespace morva
