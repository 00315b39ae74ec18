/*
 * Exercises DosFile and the whole-file helpers on real files in a temporary directory mapped as
 * drive C:. Text reading is checked against tables of bytes and the lines they must give, and
 * ReadLine then serves as the reference for the bulk reader AppendLines. Record access, share
 * modes, refused operations and whole-file replacement follow, usually by acting through a DOS
 * path and reading the host file back. Failures are compared as error numbers, with 0 standing for
 * success. An open file keeps its buffer and lock until it is closed or destroyed, so scopes and
 * Close calls decide what the next step sees.
 */
#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_ordinary_user.h"
#include "platform/dos/dos_system.h"
#include "support/drive_map.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;
using testing::DosErrorOf;

// Drive C: is the test's temporary directory, so a file written as t.txt is opened as C:\T.TXT.
// Where the two spellings differ in case, the open also depends on the case-insensitive name
// lookup.
class DosFileTest : public testing::TempDirTest {
 protected:
  void SetUp() override { testing::MapDrive('C', root_); }
  void TearDown() override { testing::MapDrive('C', ""); }
};

TEST_F(DosFileTest, ReadLineAcceptsDosAndUnixLineEndsAndCtrlZ) {
  using V = std::vector<std::string>;
  // A lone CR is text inside a line ("a\rb") but is dropped at the end of the file ("a\r" gives
  // "a"). The first Ctrl-Z ends the text, so c and d are not read in the case that holds them. The
  // literals are split after \x1a because a following c would be taken as another hex digit.
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb", V{"a", "b"}},
      {"a\r\n\r\n\nb\r\n", V{"a", "", "", "b"}},
      {"", V{}},
      {"\r\n", V{""}},
      {"a\x1a", V{"a"}},
      {"a\r\nb\x1a"
       "c\r\nd\r\n",
       V{"a", "b"}},
      {"\x1a\r\nx\r\n", V{}},
      {"a\rb\r\n", V{"a\rb"}},
      {"a\r", V{"a"}},
      {std::string(100000, 'x') + "\r\ny", V{std::string(100000, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    Write("t.txt", c.bytes);
    DosFile file = DosFile::Open("C:\\T.TXT", OpenMode::kInput);
    V lines;
    // The old content shows that a failing ReadLine clears its argument: with an empty file the
    // loop body does not run, and the string must still come out empty.
    std::string line = "stale";
    // AtEnd and ReadLine must agree. If AtEnd missed a leading Ctrl-Z, the ReadLine inside the
    // loop would fail its assertion.
    while (!file.AtEnd()) {
      ASSERT_TRUE(file.ReadLine(line));
      lines.push_back(line);
    }
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.bytes.substr(0, 20));
  }
}

TEST_F(DosFileTest, AListKeepsAStrayCtrlZAsText) {
  // In a file list a Ctrl-Z ends the text only as the file's last byte.
  using V = std::vector<std::string>;
  // Only the very last byte is taken as the end mark: of two closing Ctrl-Zs the first stays as a
  // line of its own, while a file holding a single Ctrl-Z has no lines. In the long cases the
  // Ctrl-Z is byte 65,536, the last of a read buffer, so the reader has to look into the next
  // buffer before it can tell text from end mark.
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb\x1a"
       "c\r\nd\r\n",
       V{"a",
         "b\x1a"
         "c",
         "d"}},
      {"a\r\n\x1a", V{"a"}},
      {"a\x1a", V{"a"}},
      {"\x1a", V{}},
      {"a\r\n\x1a\x1a", V{"a", "\x1a"}},
      {"\x1a\r\nx\r\n", V{"\x1a", "x"}},
      // A Ctrl-Z at the end of a read buffer is text when more follows.
      {std::string(64 * 1024 - 1, 'x') + "\x1a" + "y\r\n",
       V{std::string(64 * 1024 - 1, 'x') + "\x1ay"}},
      {std::string(64 * 1024 - 1, 'x') + "\x1a", V{std::string(64 * 1024 - 1, 'x')}},
  };
  for (const Case& c : cases) {
    Write("t.txt", c.bytes);
    DosFile file = DosFile::Open("C:\\T.TXT", OpenMode::kInput);
    // The setting is made before the first read, so the whole text is read under one rule.
    file.KeepInnerCtrlZ();
    V lines;
    std::string line;
    while (!file.AtEnd()) {
      ASSERT_TRUE(file.ReadLine(line));
      lines.push_back(line);
    }
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.bytes.substr(0, 20));
  }
}

// AppendLines gives what ReadLine gives, line by line, each line followed by the line end
// asked for; every call stops after a whole line, where the limits say, and leaves the file
// where the same number of ReadLine calls would.
TEST_F(DosFileTest, AppendLinesReadsWholeLinesAsReadLineDoes) {
  const std::string block(64 * 1024 - 1, 'x');  // one byte short of a read buffer
  // After the 65,535 bytes of block, the next byte is the last one of the first buffer. That puts
  // a CR, an LF or a Ctrl-Z exactly on the boundary.
  const std::string contents[] = {
      "a\r\nb\r\n",
      "a\nb\n\n",
      "a\r\n\r\n\nb",
      "a\rb\r\nc\r",
      "\r\n",
      "",
      "a\r\nb\x1a"
      "c\r\nd\r\n",
      "\x1a\r\nx\r\n",
      "a\r\n\x1a\x1a",
      block + "\r\ny\r\n",                // CR at the end of a buffer, LF in the next
      block + "\ny\n",                    // LF at the end of a buffer
      block + "\x1a" + "y\r\n",           // a Ctrl-Z at the end of a buffer
      block + "xx\r\n" + block + "\r\n",  // lines across two buffers
      std::string(3, '\n') + block + block + "z",
  };
  for (const std::string& bytes : contents) {
    for (bool list : {false, true}) {
      for (const std::string_view end : {"\r\n", "\n", ""}) {
        for (size_t sizeLimit : {size_t{1}, size_t{10}, size_t{100000}}) {
          SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 12)) + " list " +
                       std::to_string(list) + " end " + ::testing::PrintToString(end) + " limit " +
                       std::to_string(sizeLimit));
          Write("t.txt", bytes);
          auto open = [list] {
            DosFile opened = DosFile::Open("C:\\T.TXT", OpenMode::kInput);
            if (list) opened.KeepInnerCtrlZ();
            return opened;
          };
          // What ReadLine gives up to the same limits, and how many lines.
          auto byReadLine = [&end](DosFile& from, size_t bytesWanted, size_t linesWanted) {
            // The limits are tested before a line is read, so the line that crosses the size limit
            // is still taken whole. For "a\r\nb\r\n" with CR LF as the end, a limit of 1 gives
            // "a\r\n" (3 bytes) and a limit of 10 gives both lines (6 bytes). With an empty line
            // end, blank lines add no bytes and do not bring the size limit nearer.
            std::pair<std::string, size_t> want;
            std::string line;
            while (want.first.size() < bytesWanted && want.second < linesWanted &&
                   from.ReadLine(line)) {
              want.first += line;
              want.first += end;
              ++want.second;
            }
            return want;
          };
          DosFile reference = open();
          DosFile file = open();
          // Both files advance side by side through the whole text. Comparing the offsets after
          // each call catches a reader that returned the right text but stopped in the wrong
          // place.
          for (;;) {
            std::string got;
            const size_t lines = file.AppendLines(got, sizeLimit, SIZE_MAX, end);
            const auto want = byReadLine(reference, sizeLimit, SIZE_MAX);
            ASSERT_EQ(lines, want.second);
            ASSERT_EQ(got, want.first);
            ASSERT_EQ(file.TextOffset(), reference.TextOffset());
            // The line count ends the loop, not the text: a blank line with an empty line end
            // gives no bytes but is still one line.
            if (lines == 0) break;
          }
          // A line limit stops after that many lines.
          DosFile counted = open();
          DosFile again = open();
          std::string two;
          // Contents with fewer than two lines end this call early, so the expected count comes
          // from the reference and is not fixed at 2.
          const size_t lines = counted.AppendLines(two, SIZE_MAX, 2, end);
          const auto want = byReadLine(again, SIZE_MAX, 2);
          EXPECT_EQ(lines, want.second);
          EXPECT_EQ(two, want.first);
          EXPECT_EQ(counted.TextOffset(), again.TextOffset());
        }
      }
    }
  }
}

TEST_F(DosFileTest, TextOffsetAndSeekText) {
  Write("t.txt", "one\r\ntwo\nthree");
  DosFile file = DosFile::Open("C:\\T.TXT", OpenMode::kInput);
  std::string line;
  EXPECT_EQ(file.TextOffset(), 0u);
  ASSERT_TRUE(file.ReadLine(line));
  // The offset counts the bytes of the file, line ends included: "one" with CR LF is 5, "two" with
  // LF brings it to 9, and "three" without a line end to 14.
  EXPECT_EQ(file.TextOffset(), 5u);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(file.TextOffset(), 9u);
  file.SeekText(5);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "three");
  EXPECT_EQ(file.TextOffset(), 14u);
  EXPECT_FALSE(file.ReadLine(line));
  // Seeking also works after the end was reached, and to the middle of a line: "two" begins at 5,
  // so 7 is its "o".
  file.SeekText(7);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "o");
}

TEST_F(DosFileTest, WritingOutputAndAppend) {
  {
    DosFile file = DosFile::Open("C:\\OUT.TXT", OpenMode::kOutput);
    file.WriteLine("one");
    // Write adds no line end; the empty WriteLine after it supplies the CR LF that finishes this
    // line.
    file.Write("two");
    file.WriteLine("");
    file.Close();
  }
  EXPECT_EQ(Read("OUT.TXT"), "one\r\ntwo\r\n");
  {
    DosFile file = DosFile::Open("c:\\out.txt", OpenMode::kAppend, ShareMode::kExclusive);
    file.WriteLine("three");
    // The file already holds 10 bytes and "three" with its CR LF adds 7.
    EXPECT_EQ(file.Length(), 17u);  // buffered bytes are counted
  }                                 // the destructor writes what is buffered
  EXPECT_EQ(Read("OUT.TXT"), "one\r\ntwo\r\nthree\r\n");
  {
    DosFile file = DosFile::Open("C:\\Out.Txt", OpenMode::kOutput);
    file.Write("x");
  }
  EXPECT_EQ(Read("OUT.TXT"), "x");
  // Append creates a missing file.
  DosFile::Open("C:\\NEW.LOG", OpenMode::kAppend).WriteLine("n");
  // The temporary file object is destroyed at the end of its statement, so its buffer is on disk
  // before this read.
  EXPECT_EQ(Read("NEW.LOG"), "n\r\n");
}

TEST_F(DosFileTest, ReadAllGivesTheBytesAsTheyAre) {
  // The length is given because the data holds a zero byte, where a plain literal would be cut.
  // Neither that byte nor the Ctrl-Z may end ReadAll.
  Write("bin.dat", std::string("a\r\n\x1a\0z", 6));
  DosFile file = DosFile::Open("C:\\BIN.DAT", OpenMode::kInput);
  EXPECT_EQ(file.ReadAll(), std::string("a\r\n\x1a\0z", 6));
  EXPECT_EQ(file.ReadAll(), "");
}

// Records are numbered from 1, so record n starts at byte (n - 1) * 10 here. Reading past the end
// gives an empty string and does not lengthen the file, while number 0 is an error for reading and
// writing alike.
TEST_F(DosFileTest, RecordsByNumber) {
  DosFile file = DosFile::Open("C:\\TABLE.DAT", OpenMode::kRandom, ShareMode::kExclusive, 10);
  EXPECT_EQ(file.RecordLength(), 10u);
  EXPECT_EQ(file.Length(), 0u);
  EXPECT_EQ(file.ReadRecord(1), "");
  // Writing past the end extends the file; the records between are zeros.
  file.WriteRecord(3, "abc");
  // Record 3 covers bytes 20 to 29, and the short data is filled up with zeros, so the file is 30
  // bytes long and not 23.
  EXPECT_EQ(file.Length(), 30u);
  EXPECT_EQ(file.ReadRecord(1), std::string(10, '\0'));
  EXPECT_EQ(file.ReadRecord(3), std::string("abc") + std::string(7, '\0'));
  // Longer data is cut to the record length; rewriting keeps the neighbours.
  file.WriteRecord(2, "0123456789TOO LONG");
  EXPECT_EQ(file.ReadRecord(2), "0123456789");
  EXPECT_EQ(file.ReadRecord(3).substr(0, 3), "abc");
  EXPECT_EQ(file.ReadRecord(4), "");
  EXPECT_EQ(file.Length(), 30u);
  EXPECT_EQ(DosErrorOf([&] { file.ReadRecord(0); }), kBadRecordNumber);
  EXPECT_EQ(DosErrorOf([&] { file.WriteRecord(0, "x"); }), kBadRecordNumber);
  file.Close();
  EXPECT_EQ(Read("TABLE.DAT").size(), 30u);

  // A final partial record gives the bytes that are there.
  Write("part.dat", std::string(25, 'p'));
  // 25 bytes make two whole records and 5 bytes of a third.
  DosFile part = DosFile::Open("C:\\PART.DAT", OpenMode::kRandom, ShareMode::kNone, 10);
  EXPECT_EQ(part.ReadRecord(2), std::string(10, 'p'));
  EXPECT_EQ(part.ReadRecord(3), std::string(5, 'p'));
  EXPECT_EQ(part.ReadRecord(4), "");
}

TEST_F(DosFileTest, ReadingOnAfterARecordWriteSeesTheNewBytes) {
  Write("mixed.dat", "aaaa\nbbbb\ndddd\n");
  DosFile file = DosFile::Open("C:\\MIXED.DAT", OpenMode::kRandom, ShareMode::kNone, 5);
  std::string line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "aaaa");
  // Record 2 is bytes 5 to 9, exactly the next line to be read. The first ReadLine may already
  // have buffered the old "bbbb", so the write must make that buffer stale, yet leave the text
  // position at 5.
  file.WriteRecord(2, "cccc\n");
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "cccc");
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, "dddd");
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(DosFileTest, OperationsTheModeDoesNotAllow) {
  Write("in.txt", "x\r\n");
  DosFile in = DosFile::Open("C:\\IN.TXT", OpenMode::kInput);
  EXPECT_EQ(DosErrorOf([&] { in.WriteLine("no"); }), kBadFileMode);
  // The mode is checked for record access as well as for lines, and a refused write must leave the
  // file's bytes alone.
  EXPECT_EQ(DosErrorOf([&] { in.WriteRecord(1, "no"); }), kBadFileMode);
  DosFile out = DosFile::Open("C:\\OUT.TXT", OpenMode::kOutput);
  std::string line;
  EXPECT_EQ(DosErrorOf([&] { out.ReadLine(line); }), kBadFileMode);
  EXPECT_EQ(DosErrorOf([&] { out.ReadRecord(1); }), kBadFileMode);
  EXPECT_EQ(Read("in.txt"), "x\r\n");
}

TEST_F(DosFileTest, AClosedFileIsAnError) {
  Write("in.txt", "x\r\n");
  // Random mode allows both reading and writing, so the errors below can only come from the file
  // being closed.
  DosFile file = DosFile::Open("C:\\IN.TXT", OpenMode::kRandom, ShareMode::kNone, 4);
  file.Close();
  file.Close();  // closing twice is harmless
  DosFile moved = DosFile::Open("C:\\IN.TXT", OpenMode::kInput);
  // A moved-from file must behave like a closed one, while its new owner goes on reading.
  DosFile taker = std::move(moved);
  std::string line;
  for (DosFile* gone : {&file, &moved}) {
    EXPECT_EQ(DosErrorOf([&] { gone->ReadLine(line); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->AtEnd(); }), kFileNotOpen);
    // The moved file was opened for input only, so getting "not open" here shows that the open
    // state is checked before the mode.
    EXPECT_EQ(DosErrorOf([&] { gone->Write("x"); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->ReadAll(); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->ReadRecord(1); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->WriteRecord(1, "x"); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->Length(); }), kFileNotOpen);
    EXPECT_EQ(DosErrorOf([&] { gone->Sync(); }), kFileNotOpen);
  }
  EXPECT_TRUE(taker.ReadLine(line));
  EXPECT_EQ(Read("in.txt"), "x\r\n");
}

TEST_F(DosFileTest, OpenErrors) {
  fs::create_directories(root_ + "/Dir");
  struct Case {
    const char* path;
    OpenMode mode;
    int error;
  } cases[] = {
      {"C:\\MISSING.TXT", OpenMode::kInput, kFileNotFound},
      {"C:\\NODIR\\MISSING.TXT", OpenMode::kInput, kPathNotFound},
      {"C:\\NODIR\\NEW.TXT", OpenMode::kOutput, kPathNotFound},
      {"C:\\NODIR\\NEW.TXT", OpenMode::kAppend, kPathNotFound},
      {"C:\\NODIR\\NEW.DAT", OpenMode::kRandom, kPathNotFound},
      {"C:\\DIR", OpenMode::kInput, kPathFileAccessError},
      {"C:\\DIR", OpenMode::kOutput, kPathFileAccessError},
  };
  // The same missing directory is tried in the three creating modes, and none of them may make it.
  // A directory opened as a file is an access error, not a missing file.
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorOf([&] { DosFile::Open(c.path, c.mode); }), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(root_ + "/NODIR"));
}

TEST_F(DosFileTest, LocksInOneProcess) {
  // flock locks belong to the open file, so a second open in the same process conflicts
  // just as another node would.
  struct Case {
    ShareMode first;
    ShareMode second;
    bool conflict;
  } cases[] = {
      {ShareMode::kShared, ShareMode::kShared, false},
      {ShareMode::kShared, ShareMode::kExclusive, true},
      {ShareMode::kExclusive, ShareMode::kShared, true},
      {ShareMode::kExclusive, ShareMode::kExclusive, true},
      {ShareMode::kNone, ShareMode::kExclusive, false},
      {ShareMode::kExclusive, ShareMode::kNone, false},
  };
  Write("files.bbs", "A.ZIP\r\n");
  for (const Case& c : cases) {
    // This lock lasts until the end of the loop body, so one case cannot disturb the next.
    DosFile first = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, c.first);
    const int error =
        DosErrorOf([&] { DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, c.second); });
    // kNone takes no part in locking: it neither blocks an exclusive open nor is blocked by one.
    EXPECT_EQ(error, c.conflict ? kPermissionDenied : 0)
        << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
  }
  // Closing releases the lock.
  DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kExclusive).Close();
  // If Close had kept the lock, this open would throw and fail the test.
  DosFile again = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kExclusive);
}

TEST_F(DosFileTest, LockHeldByAnotherProcess) {
  Write("files.bbs", "A.ZIP  Keep me\r\n");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The child takes a shared lock, reports it through one pipe and holds it until a byte arrives
  // on the other, so the parent's opens happen while the lock is certainly held.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      DosFile held = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kShared);
      char c = 'r';
      if (write(ready[1], &c, 1) == 1 && read(release[0], &c, 1) == 1) status = 0;
    } catch (...) {
    }
    // Leaving with _exit keeps the child from running the rest of the test and the cleanup that
    // belongs to the parent.
    _exit(status);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_EQ(
      DosErrorOf([&] { DosFile::Open("C:\\FILES.BBS", OpenMode::kRandom, ShareMode::kExclusive); }),
      kPermissionDenied);
  // An open for output that meets the conflict must leave the file as it was.
  EXPECT_EQ(
      DosErrorOf([&] { DosFile::Open("C:\\FILES.BBS", OpenMode::kOutput, ShareMode::kExclusive); }),
      kPermissionDenied);
  EXPECT_EQ(Read("files.bbs"), "A.ZIP  Keep me\r\n");
  // Readers may share.
  DosFile reader = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kShared);
  reader.Close();

  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  // The child's lock ends with its process, so the exclusive open below must wait for the exit.
  // Status 0 also confirms that the child did get its lock.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  DosFile writer = DosFile::Open("C:\\FILES.BBS", OpenMode::kOutput, ShareMode::kExclusive);
  writer.WriteLine("B.ZIP");
  writer.Close();
  EXPECT_EQ(Read("files.bbs"), "B.ZIP\r\n");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(DosFileTest, ReplaceFileContentsKeepsModeAndLeavesNoWorkFile) {
  Write("files.bbs", "old\r\n");
  // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards means the old
  // mode was carried over.
  ASSERT_EQ(chmod((root_ + "/files.bbs").c_str(), 0640), 0);
  ReplaceFileContents("C:\\FILES.BBS", "new\r\n");
  EXPECT_EQ(Read("files.bbs"), "new\r\n");
  EXPECT_EQ(fs::status(root_ + "/files.bbs").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ReplaceFileContents("C:\\CREATED.TXT", "c");
  EXPECT_EQ(Read("CREATED.TXT"), "c");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) {
    names.push_back(entry.path().filename());
  }
  // Directory order is unspecified, so the names are sorted; capitals come first. The replaced
  // file keeps its lower-case name although the DOS path was in capitals.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CREATED.TXT", "files.bbs"}));

  EXPECT_EQ(DosErrorOf([] { ReplaceFileContents("C:\\NODIR\\X.TXT", "x"); }), kPathNotFound);
}

TEST_F(DosFileTest, ReplacingAndCopyingOntoALinkWriteTheFileItPointsTo) {
  // A sysop may share one list between places with a symbolic link; a rewrite must keep
  // the link and change the shared file, not put a private copy in the link's place.
  fs::create_directories(root_ + "/shared");
  fs::create_directories(root_ + "/node2");
  Write("shared/flsearch.mv", "old\r\n");
  // The link's target is relative to node2, the directory of the link, so a rewrite has to resolve
  // it from there.
  fs::create_symlink("../shared/flsearch.mv", root_ + "/node2/Flsearch.mv");
  ReplaceFileContents("C:\\NODE2\\FLSEARCH.MV", "new\r\n");
  EXPECT_TRUE(fs::is_symlink(root_ + "/node2/Flsearch.mv"));
  EXPECT_EQ(Read("shared/flsearch.mv"), "new\r\n");

  Write("files.bak", "copied\r\n");
  CopyFile("C:\\FILES.BAK", "C:\\NODE2\\FLSEARCH.MV");
  EXPECT_TRUE(fs::is_symlink(root_ + "/node2/Flsearch.mv"));
  EXPECT_EQ(Read("shared/flsearch.mv"), "copied\r\n");
  // No work file is left beside the link or beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/node2"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/shared"), fs::directory_iterator()), 1);
}

TEST_F(DosFileTest, AFileThatCannotBeWrittenIsNotReplaced) {
  // Replacing is how the programs open a whole file for output: where that open would be
  // refused, so is the replacement, however writable the directory is.
  Write("Flsearch.mv", "kept\r\n");
  Write("files.bak", "copy\r\n");
  // Anyone may create and rename files in this directory, so a refusal can only come from the
  // target's own read-only mode.
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  ASSERT_EQ(chmod((root_ + "/Flsearch.mv").c_str(), 0444), 0);
  const std::function<void()> actions[] = {
      [] { ReplaceFileContents("C:\\FLSEARCH.MV", "new\r\n"); },
      [] { CopyFile("C:\\FILES.BAK", "C:\\FLSEARCH.MV"); },
      [] { DosFile::Open("C:\\FLSEARCH.MV", OpenMode::kOutput); },
  };
  for (size_t i = 0; i < std::size(actions); ++i) {
    // Root ignores permission bits, so the actions run as an ordinary user. A negative result
    // means that was not possible, and the test is skipped.
    const int error = RunAsOrdinaryUser([&] { return DosErrorOf(actions[i]); });
    if (error < 0) GTEST_SKIP() << "no ordinary user to run as";
    EXPECT_EQ(error, kPermissionDenied) << "action " << i;
  }
  EXPECT_EQ(Read("Flsearch.mv"), "kept\r\n");
  // Still two entries: a refused replacement leaves no work file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(DosFileTest, ReaderOfTheOldListKeepsItWhileTheListIsReplaced) {
  Write("files.bbs", "old\r\n");
  DosFile reader = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kShared);
  // The replacement goes through although the reader holds a shared lock. The reader's first read
  // comes only afterwards, so "old" must come from the file it opened, not from the path.
  ReplaceFileContents("C:\\FILES.BBS", "new\r\n");
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "old");
  // The new list is a new file: its lock is free even while the old one is held.
  DosFile writer = DosFile::Open("C:\\FILES.BBS", OpenMode::kInput, ShareMode::kExclusive);
  ASSERT_TRUE(writer.ReadLine(line));
  EXPECT_EQ(line, "new");
}

}  // namespace
}  // namespace morva
