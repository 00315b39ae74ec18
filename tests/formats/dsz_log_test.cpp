/*
 * Tests both ends of a transfer log in the DSZ layout. One side formats records into lines and
 * appends them to the log; the other parses lines back into entries with a direction, a size and a
 * path. The first letter of a line decides whether the file counts as sent, received or failed.
 * What the writer puts down must read back the same, so the column rules here bind both sides.
 * Most tests work on single lines; the fixture at the end uses a real file.
 */
#include "formats/dsz_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace morva {
namespace {

namespace fs = std::filesystem;

// Letter, size and path vary; the other figures are fixed, so the middle of every expected line is
// the same text.
DszLogRecord Record(char letter, uint64_t size, std::string path) {
  DszLogRecord r;
  r.letter = letter;
  r.size = size;
  r.bps = 38400;
  r.cps = 3600;
  r.errors = 2;
  r.blockSize = 1024;
  r.path = std::move(path);
  return r;
}

TEST(DszLogWriterTest, LaysOutTheColumnsTheDoorReads) {
  struct Case {
    DszLogRecord record;
    std::string line;
  };
  // The letter is in column 1 and the size is right-aligned in the seven columns after it, so
  // 46532 follows two blanks. Replacement is one for one: CR and LF become two underscores. An
  // empty path is written as "_", because a missing field would make the reader take another one
  // for the path.
  const Case cases[] = {
      {Record('z', 46532, "/srv/bbs/files/foo.zip"),
       "z  46532 38400 bps 3600 cps   2 errors     0 1024 /srv/bbs/files/foo.zip 0"},
      {Record('Z', 0, "UP.ZIP"), "Z      0 38400 bps 3600 cps   2 errors     0 1024 UP.ZIP 0"},
      // seven digits fill columns 2 to 8 exactly
      {Record('b', 9999999, "/a"), "b9999999 38400 bps 3600 cps   2 errors     0 1024 /a 0"},
      // more digits run on and push the rest to the right
      {Record('z', 20971520, "/a"), "z20971520 38400 bps 3600 cps   2 errors     0 1024 /a 0"},
      // a blank or a line end in a path would split the field or forge a line of its own
      {Record('E', 5, "a b\r\nZ  99 x"),
       "E      5 38400 bps 3600 cps   2 errors     0 1024 a_b__Z__99_x 0"},
      {Record('E', 5, ""), "E      5 38400 bps 3600 cps   2 errors     0 1024 _ 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDszLogLine(c.record), c.line) << c.record.path;
  }
}

TEST(DszLogWriterTest, WrittenLinesReadBack) {
  // The sizes run from 0 to eight digits, where no blank is left between letter and number.
  const DszLogRecord records[] = {
      Record('z', 46532, "/srv/bbs/files/foo.zip"),
      Record('S', 9999999, "/x/a.bin"),
      Record('R', 20971520, "/x/big.bin"),
      Record('b', 0, "/x/empty"),
      Record('L', 123, "/x/cut.zip"),
  };
  for (const DszLogRecord& r : records) {
    const auto entry = ParseDszLogLine(FormatDszLogLine(r));
    ASSERT_TRUE(entry.has_value()) << r.path;
    EXPECT_EQ(entry->letter, r.letter);
    EXPECT_EQ(entry->size, r.size);
    // Compared with loggedPath, which keeps the text of the line; the entry's path is turned into
    // upper case with backslashes.
    EXPECT_EQ(entry->loggedPath, r.path);
  }
}

TEST(DszLogWriterTest, PathForKeepsCleanPathsAndFallsBackToTheName) {
  EXPECT_EQ(DszLogPathFor("/srv/bbs/files/foo.zip"), "/srv/bbs/files/foo.zip");
  // A blank in the directory alone costs just the directory: the bare name has no blank and is
  // used instead.
  EXPECT_EQ(DszLogPathFor("/srv/my bbs/files/foo.zip"), "foo.zip");
  // nothing clean to fall back on: the writer turns the blank into "_"
  EXPECT_EQ(DszLogPathFor("/srv/files/my file"), "/srv/files/my file");
}

TEST(DszLetterTest, LettersTheDoorKnows) {
  // A blank in the letter's place counts as a failure, the same as an error or a lost carrier.
  for (char c : std::string("EeLl ")) {
    EXPECT_EQ(DszLetterDirection(c), DszDirection::kFailed) << c;
  }
  // Letter case matters: b, z and h are sent, while B, Z and H are received. S is sent in both
  // cases.
  for (char c : std::string("bzSsh")) EXPECT_EQ(DszLetterDirection(c), DszDirection::kSent) << c;
  for (char c : std::string("ZRBHxY")) {
    EXPECT_EQ(DszLetterDirection(c), DszDirection::kReceived) << c;
  }
  // what our own driver writes means what it should to the door
  EXPECT_EQ(DszLetterDirection(kDszZmodemSent), DszDirection::kSent);
  EXPECT_EQ(DszLetterDirection(kDszYmodemSent), DszDirection::kSent);
  EXPECT_EQ(DszLetterDirection(kDszXmodemSent), DszDirection::kSent);
  EXPECT_EQ(DszLetterDirection(kDszZmodemReceived), DszDirection::kReceived);
  EXPECT_EQ(DszLetterDirection(kDszYmodemReceived), DszDirection::kReceived);
  EXPECT_EQ(DszLetterDirection(kDszXmodemReceived), DszDirection::kReceived);
  EXPECT_EQ(DszLetterDirection(kDszError), DszDirection::kFailed);
  EXPECT_EQ(DszLetterDirection(kDszCarrierLost), DszDirection::kFailed);
}

TEST(DszLogReaderTest, ReadsFileLines) {
  struct Case {
    std::string line;
    char letter;
    DszDirection direction;
    // Sizes are held in 32 bits. The case with 99999999999 shows that a larger number stops at
    // 4294967295 and does not wrap.
    uint32_t size;
    std::string path;
  };
  // The last field is the serial field and the one before it is the path, so "C:\UP\FILE.ZIP 1234"
  // gives C:\UP\FILE.ZIP. Extra blanks at the end of the line or between the two fields make no
  // difference.
  const Case cases[] = {
      // a line as DSZ itself writes it
      {"Z  46532 19200 bps 1745 cps   0 errors     0   1024 C:\\UP\\FILE.ZIP 1234", 'Z',
       DszDirection::kReceived, 46532, "C:\\UP\\FILE.ZIP"},
      {"z  46532 38400 bps 3600 cps   0 errors     0 1024 /srv/bbs/files/foo.zip 0   ", 'z',
       DszDirection::kSent, 46532, "\\SRV\\BBS\\FILES\\FOO.ZIP"},
      {"h    100 38400 bps 3600 cps   0 errors     0 1024 foo.zip 0", 'h', DszDirection::kSent, 100,
       "FOO.ZIP"},
      {"E    100 38400 bps 3600 cps   0 errors     0 1024 /x/a.zip 0", 'E', DszDirection::kFailed,
       100, "\\X\\A.ZIP"},
      {"      12 38400 bps 3600 cps   0 errors     0 1024 /x/a.zip 0", ' ', DszDirection::kFailed,
       12, "\\X\\A.ZIP"},
      // a size wider than columns 2 to 8 is taken whole, in either way of writing it
      {"z20971520 38400 bps 3600 cps 0 errors 0 1024 /x/big 0", 'z', DszDirection::kSent, 20971520,
       "\\X\\BIG"},
      {"Z 1234567 19200 bps 1745 cps 0 errors 0 1024 /x/big 0", 'Z', DszDirection::kReceived,
       1234567, "\\X\\BIG"},
      {"z99999999999 38400 bps 0 cps 0 errors 0 1024 /x/huge 0", 'z', DszDirection::kSent,
       4294967295u, "\\X\\HUGE"},
      // two blanks before the serial field
      {"Z  1 38400 bps 3600 cps 0 errors 0 1024 A.ZIP  0", 'Z', DszDirection::kReceived, 1,
       "A.ZIP"},
  };
  for (const Case& c : cases) {
    const auto entry = ParseDszLogLine(c.line);
    ASSERT_TRUE(entry.has_value()) << c.line;
    EXPECT_EQ(entry->letter, c.letter) << c.line;
    EXPECT_EQ(entry->direction, c.direction) << c.line;
    EXPECT_EQ(entry->size, c.size) << c.line;
    EXPECT_EQ(entry->path, c.path) << c.line;
  }
  // This line lacks the cps, errors and block fields, and the path is still found, since it is
  // counted from the end of the line.
  EXPECT_EQ(ParseDszLogLine("z  1 38400 bps /srv/Files/Foo.Zip 0")->loggedPath,
            "/srv/Files/Foo.Zip");
}

TEST(DszLogReaderTest, JunkLinesAreNoFiles) {
  // A file line needs a letter, a number that starts in columns 2 to 8, a path and a closing
  // field; between them these lines break each of those rules.
  const char* junk[] = {
      "",
      "     ",
      "DSZ log started",               // no number in columns 2 to 8
      "hello world 0",                 // a letter, but no size
      "Z",                             // nothing after the letter
      "Z  1234",                       // no path, no serial field
      "Z  1234 0",                     // a size and a serial field, no path
      "1  1234 bps /x/a.zip 0",        // status not a letter
      "-  1234 bps /x/a.zip 0",        //
      "Z       1234 bps /x/a.zip 0",   // the number starts in column 9
      "Z  12a4 38400 bps /x/a.zip 0",  // not a number
      "Z  1234 /x/a.zip",              // the path is the cut-off serial field
  };
  for (const char* line : junk) {
    EXPECT_FALSE(ParseDszLogLine(line).has_value()) << '"' << line << '"';
  }
}

class DszLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("dsz_log_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Names the log without creating it, since one test needs it to be absent.
    path_ = (dir_ / "dsz.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Contents() const {
    // Opened as binary so that CR LF is compared exactly as it was written.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(DszLogFileTest, AppendsLinesWithCrLf) {
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the log is opened for appending.
    std::ofstream(path_, std::ios::binary) << "z      1 38400 bps 1 cps 0 errors 0 1024 /old 0\r\n";
  }
  AppendDszLog(path_, {Record('z', 10, "/a"), Record('E', 0, "/b")});
  // An empty batch adds nothing, not even a line end.
  AppendDszLog(path_, {});
  EXPECT_EQ(Contents(),
            "z      1 38400 bps 1 cps 0 errors 0 1024 /old 0\r\n"
            "z     10 38400 bps 3600 cps   2 errors     0 1024 /a 0\r\n"
            "E      0 38400 bps 3600 cps   2 errors     0 1024 /b 0\r\n");
}

TEST_F(DszLogFileTest, ReadsEveryFileLineInOrder) {
  EXPECT_TRUE(ReadDszLog(path_).empty());  // no log: nothing transferred
  {
    // Line ends are mixed on purpose. The empty line and the chatter are passed over without
    // ending the read, while the Ctrl-Z ends it, so /x/after-eof must not appear.
    std::ofstream(path_, std::ios::binary)
        << "z     10 38400 bps 1 cps 0 errors 0 1024 /x/one.zip 0\r\n"
           "\r\n"
           "some driver chatter\n"
           "E     20 38400 bps 1 cps 0 errors 0 1024 /x/two.zip 0\n"
           "Z     30 38400 bps 1 cps 0 errors 0 1024 THREE.ZIP 0\r\n"
           "\x1a"
           "z     40 38400 bps 1 cps 0 errors 0 1024 /x/after-eof 0\r\n";
  }
  const std::vector<DszLogEntry> entries = ReadDszLog(path_);
  // An ASSERT, because the lines below index three entries and must not run with fewer.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "\\X\\ONE.ZIP");
  EXPECT_EQ(entries[0].direction, DszDirection::kSent);
  // A failed transfer is kept in the list in its place; the caller tells it by the direction.
  EXPECT_EQ(entries[1].direction, DszDirection::kFailed);
  EXPECT_EQ(entries[2].path, "THREE.ZIP");
  EXPECT_EQ(entries[2].size, 30u);
  EXPECT_EQ(entries[2].direction, DszDirection::kReceived);
}

}  // namespace
}  // namespace morva
