/*
 * Checks the operations on files, directories and the environment that programs call with DOS
 * paths. The fixture maps drive C: onto a temporary tree holding one file. Tests act through DOS
 * paths and mostly inspect the result through host paths, so an error in the mapping shows as
 * well. Calls expected to fail run inside DosErrorOf, whose number is compared with the error
 * constants, 0 meaning no error. Steps within a test build on each other, since files moved or
 * directories entered earlier are used by later lines.
 */
#include "platform/dos/dos_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "support/drive_map.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;
using testing::DosErrorOf;

class DosSystemTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    testing::MapDrive('C', root_);
    fs::create_directories(root_ + "/Files");
    Write("Files/a.zip", "archive");
  }
  // Unmaps every drive rather than C: alone, because one of the tests maps D: too.
  void TearDown() override { testing::UnmapDrives(); }
  // Takes a host path, not a DOS path, and reads the time with stat so that nanoseconds can be
  // compared. The check is an EXPECT because the ASSERT macros need a function returning void.
  static timespec ModifiedOf(const std::string& host) {
    struct stat st;
    EXPECT_EQ(stat(host.c_str(), &st), 0) << host;
    return st.st_mtim;
  }
};

TEST_F(DosSystemTest, ExistsAndDelete) {
  EXPECT_TRUE(FileExists("C:\\FILES\\A.ZIP"));
  // A directory does not count as an existing file.
  EXPECT_FALSE(FileExists("C:\\FILES"));
  EXPECT_FALSE(FileExists("C:\\FILES\\B.ZIP"));
  DeleteFile("C:\\FILES\\A.ZIP");
  EXPECT_FALSE(fs::exists(root_ + "/Files/a.zip"));
  // Not there, or not even its directory: no error.
  EXPECT_EQ(DosErrorOf([] { DeleteFile("C:\\FILES\\A.ZIP"); }), 0);
  EXPECT_EQ(DosErrorOf([] { DeleteFile("C:\\NODIR\\A.ZIP"); }), 0);
  EXPECT_NE(DosErrorOf([] { DeleteFile("C:\\FILES"); }), 0);  // a directory is not a file
}

TEST_F(DosSystemTest, CopyKeepsDateAndTime) {
  SetFileDateTime("C:\\FILES\\A.ZIP", {1993, 12, 20, 14, 3, 27});
  CopyFile("C:\\FILES\\A.ZIP", "C:\\COPY.ZIP");
  // No file of that name existed in any case, so the copy is created with the spelling given, in
  // upper case.
  EXPECT_EQ(Read("COPY.ZIP"), "archive");
  const timespec from = ModifiedOf(root_ + "/Files/a.zip");
  const timespec to = ModifiedOf(root_ + "/COPY.ZIP");
  // The DOS date alone would hide a lost fraction of a second, so both fields of the host time are
  // compared.
  EXPECT_EQ(to.tv_sec, from.tv_sec);
  EXPECT_EQ(to.tv_nsec, from.tv_nsec);
  FoundFile found;
  ASSERT_TRUE(FindFile("C:\\COPY.ZIP", found));
  EXPECT_EQ(GetFoundFileInfo(found).date, "12-20-93");

  // Over an existing file, and onto itself (which must not empty it).
  Write("old.zip", "previous contents");
  // The path resolves to the existing "old.zip". Its former contents are longer than the new ones,
  // so a copy that did not truncate would leave a tail behind.
  CopyFile("C:\\FILES\\A.ZIP", "C:\\OLD.ZIP");
  EXPECT_EQ(Read("old.zip"), "archive");
  // Both spellings resolve to one host file. Opening the target for writing before reading the
  // source would leave it empty.
  CopyFile("C:\\FILES\\A.ZIP", "c:\\files\\a.zip");
  EXPECT_EQ(Read("Files/a.zip"), "archive");

  // A missing file in an existing directory is kFileNotFound, while a missing directory on either
  // side is kPathNotFound.
  EXPECT_EQ(DosErrorOf([] { CopyFile("C:\\FILES\\NONE.ZIP", "C:\\X.ZIP"); }), kFileNotFound);
  EXPECT_EQ(DosErrorOf([] { CopyFile("C:\\NODIR\\NONE.ZIP", "C:\\X.ZIP"); }), kPathNotFound);
  EXPECT_EQ(DosErrorOf([] { CopyFile("C:\\FILES\\A.ZIP", "C:\\NODIR\\X.ZIP"); }), kPathNotFound);
  // The failed copies from missing sources must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(root_ + "/X.ZIP"));
}

TEST_F(DosSystemTest, RenameNeverDropsAnotherFile) {
  RenameFile("C:\\FILES\\A.ZIP", "C:\\MOVED.ZIP");
  EXPECT_EQ(Read("MOVED.ZIP"), "archive");
  EXPECT_FALSE(fs::exists(root_ + "/Files/a.zip"));

  Write("taken.zip", "taken");
  // The host's own rename silently replaces an existing target, so a taken name has to be refused
  // explicitly, with both files left as they were.
  EXPECT_EQ(DosErrorOf([] { RenameFile("C:\\MOVED.ZIP", "C:\\TAKEN.ZIP"); }), kFileAlreadyExists);
  EXPECT_EQ(Read("taken.zip"), "taken");
  EXPECT_EQ(Read("MOVED.ZIP"), "archive");
  // Another spelling of the same name is the same file.
  EXPECT_EQ(DosErrorOf([] { RenameFile("C:\\TAKEN.ZIP", "C:\\Taken.Zip"); }), 0);
  // Reading by the lower-case name shows that the host file kept its spelling and its contents.
  EXPECT_EQ(Read("taken.zip"), "taken");

  EXPECT_EQ(DosErrorOf([] { RenameFile("C:\\NONE.ZIP", "C:\\OTHER.ZIP"); }), kFileNotFound);
  EXPECT_EQ(DosErrorOf([] { RenameFile("C:\\MOVED.ZIP", "C:\\NODIR\\X.ZIP"); }), kPathNotFound);
}

TEST_F(DosSystemTest, SetFileDateTimeErrors) {
  EXPECT_EQ(DosErrorOf([] {
              SetFileDateTime("C:\\NONE.ZIP", {2000, 1, 1, 12, 30, 0});
            }),
            kFileNotFound);
  EXPECT_EQ(DosErrorOf([] {
              SetFileDateTime("C:\\NODIR\\NONE.ZIP", {2000, 1, 1, 12, 30, 0});
            }),
            kPathNotFound);
}

TEST_F(DosSystemTest, Directories) {
  // A trailing separator is accepted, and the new directory keeps the upper case it was given.
  MakeDirectory("C:\\FILES\\NEW\\");
  EXPECT_TRUE(fs::is_directory(root_ + "/Files/NEW"));
  EXPECT_TRUE(DirectoryExists("c:\\files\\new"));
  EXPECT_FALSE(DirectoryExists("C:\\FILES\\A.ZIP"));
  EXPECT_EQ(DosErrorOf([] { MakeDirectory("C:\\FILES\\NEW"); }), kPathFileAccessError);
  EXPECT_EQ(DosErrorOf([] { MakeDirectory("C:\\NODIR\\SUB"); }), kPathNotFound);

  // This moves the current directory of the process, which the relative ".." below starts from.
  ChangeDirectory("C:\\FILES\\NEW");
  EXPECT_EQ(CurrentHostDirectory(), root_ + "/Files/NEW");
  ChangeDirectory("..");
  EXPECT_EQ(CurrentHostDirectory(), root_ + "/Files");
  EXPECT_EQ(DosErrorOf([] { ChangeDirectory("C:\\NODIR"); }), kPathNotFound);
  // A failed change leaves the current directory where it was.
  EXPECT_EQ(CurrentHostDirectory(), root_ + "/Files");
}

TEST_F(DosSystemTest, CurrentDosDriveAndDirectory) {
  fs::create_directories(root_ + "/bbs/files");
  // "bbs2" begins with the same letters as "bbs" but lies beside it. With C: on "/bbs" it must not
  // count as being on C:, which a plain prefix comparison would get wrong.
  fs::create_directories(root_ + "/bbs2");
  // Drives are tried in letter order, not by the closest mapping: with C: on "/bbs" and D: on
  // "/bbs/files", the directory "/bbs/files" is reported as "\files" on C:.
  struct Case {
    const char* c;  // drive mappings, relative to the temp root; null for unset
    const char* d;
    const char* cwd;
    std::string drive;
    std::string directory;
  } cases[] = {
      {"", nullptr, "/bbs/files", "C:", "\\bbs\\files"},
      {"/bbs", nullptr, "/bbs/files", "C:", "\\files"},
      {"/bbs", nullptr, "/bbs", "C:", "\\"},
      // The first drive whose mapping holds the directory; an unmapped drive is "/".
      {"/x", "/bbs/", "/bbs/files", "D:", "\\files"},
      {"/bbs", "/bbs/files", "/bbs/files", "C:", "\\files"},
      {"/bbs", "/x", "/bbs2", "E:", CanonicalDosPath(root_) + "\\bbs2"},
  };
  for (const Case& c : cases) {
    testing::MapDrive('C', root_ + c.c);
    // Null must be told from "": an empty string here would map D: to the temp root itself, while
    // null leaves the drive unmapped.
    if (c.d == nullptr) {
      testing::MapDrive('D', "");
    } else {
      testing::MapDrive('D', root_ + c.d);
    }
    fs::current_path(root_ + c.cwd);
    EXPECT_EQ(CurrentDosDrive(), c.drive) << c.cwd;
    EXPECT_EQ(CurrentDosDirectory(), c.directory) << c.cwd;
    // The DOS form names the current directory again.
    EXPECT_TRUE(
        fs::equivalent(HostPath(CurrentDosDrive() + CurrentDosDirectory()), fs::current_path()))
        << c.cwd;
  }
}

// A NUL byte ends a host path early: "A.ZIP<NUL>.BAK" would name A.ZIP. Such a name is a
// bad file name and never touches the file its first part names.
TEST_F(DosSystemTest, NamesHoldingANulByteAreBadFileNames) {
  // Built from pieces because a string made from a single literal would end at the NUL.
  const std::string nul = std::string("C:\\FILES\\A.ZIP") + '\0' + ".BAK";
  const std::string other = "C:\\FILES\\OTHER.ZIP";
  const std::function<void()> actions[] = {
      [&] { DosFile::Open(nul, OpenMode::kInput); },
      [&] { DosFile::Open(nul, OpenMode::kOutput); },
      [&] { DosFile::Open(nul, OpenMode::kAppend); },
      [&] { DosFile::Open(nul, OpenMode::kRandom, ShareMode::kExclusive, 10); },
      [&] { ReplaceFileContents(nul, "new"); },
      [&] { DeleteFile(nul); },
      [&] { CopyFile(other, nul); },
      [&] { CopyFile(nul, other); },
      [&] { RenameFile(nul, other); },
      [&] { RenameFile(other, nul); },
      [&] {
        SetFileDateTime(nul, {1990, 1, 1, 0, 0, 0});
      },
      [&] { MakeDirectory(std::string("C:\\FILES") + '\0' + "X"); },
      [&] { ChangeDirectory(std::string("C:\\FILES") + '\0' + "X"); },
  };
  // The other file exists so that actions reading from it can fail only for the bad name. It also
  // means that renaming onto it must report the bad name, not a taken one.
  Write("Files/other.zip", "other");
  for (size_t i = 0; i < std::size(actions); ++i) {
    EXPECT_EQ(DosErrorOf(actions[i]), kBadFileName) << "action " << i;
  }
  // Checked once after all the actions, since any of them could have emptied, moved or replaced
  // either file.
  EXPECT_EQ(Read("Files/a.zip"), "archive");
  EXPECT_EQ(Read("Files/other.zip"), "other");
  // The queries answer false instead of raising an error.
  EXPECT_FALSE(FileExists(nul));
  // Cut at the NUL, this path would name a directory that exists, so true would mean the rest of
  // the name was ignored.
  EXPECT_FALSE(DirectoryExists(std::string("C:\\FILES") + '\0'));
  FoundFile found;
  EXPECT_FALSE(FindFile(nul, found));
  DirectorySearch search;
  EXPECT_FALSE(search.FindFirst(std::string("C:\\FILES") + '\0' + "\\*.*"));
}

TEST_F(DosSystemTest, Environment) {
  setenv("MORVA_TEST_VALUE", "C:\\BBS\\DSZ.LOG", 1);
  EXPECT_EQ(GetEnvironment("MORVA_TEST_VALUE"), "C:\\BBS\\DSZ.LOG");
  unsetenv("MORVA_TEST_VALUE");
  // An unset variable reads as an empty string, not as an error.
  EXPECT_EQ(GetEnvironment("MORVA_TEST_VALUE"), "");
}

}  // namespace
}  // namespace morva
