#include "platform/dos/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dos/dos_find.h"
#include "support/drive_map.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// A temporary tree with drive C: mapped onto it.
class DosPathTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    testing::MapDrive('C', root_);
    ForgetDirectoryIndexes();
  }
  void TearDown() override {
    testing::MapDrive('C', "");
    testing::MapDrive('D', "");
    ForgetDirectoryIndexes();
  }
  void Touch(const std::string& relative) { Write(relative, "x"); }
  // Gives the directory a modification time well in the past, so that an index built now
  // is trusted until the directory changes.
  void AgeDirectory(const std::string& relative) {
    const std::string dir = relative.empty() ? root_ : root_ + "/" + relative;
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }
};

TEST_F(DosPathTest, MapsDrivesSeparatorsAndCase) {
  Touch("Files/Util/readme.txt");
  fs::create_directories(root_ + "/bbs/Nodes");
  testing::MapDrive('D', root_ + "/bbs/");  // a trailing "/" is allowed
  struct Case {
    std::string dos;
    std::string host;  // relative to the temp root
  } cases[] = {
      {"C:\\FILES\\UTIL\\README.TXT", "/Files/Util/readme.txt"},
      {"c:/files/util/readme.txt", "/Files/Util/readme.txt"},
      {"C:/Files\\UTIL/ReadMe.Txt", "/Files/Util/readme.txt"},
      {"C:\\FILES\\UTIL\\", "/Files/Util/"},
      {"C:\\", "/"},
      {"C:\\FILES\\\\UTIL", "/Files/Util"},
      {"C:\\FILES\\.\\UTIL\\..\\UTIL\\README.TXT", "/Files/Util/readme.txt"},
      // Names that do not exist are kept as written, also below a missing directory.
      {"C:\\FILES\\UTIL\\NEW.ZIP", "/Files/Util/NEW.ZIP"},
      {"C:\\FILES\\Missing\\Deeper\\a.b", "/Files/Missing/Deeper/a.b"},
      // ".." climbs out of a missing directory back into resolved ones, never above the drive.
      {"C:\\FILES\\Missing\\..\\UTIL\\README.TXT", "/Files/Util/readme.txt"},
      {"C:\\..\\..\\FILES", "/Files"},
      {"D:\\NODES", "/bbs/Nodes"},
      {"D:\\..\\FILES", "/bbs/FILES"},
      // Names are padded with blanks on DOS: trailing blanks are not part of a name.
      {"C:\\FILES\\UTIL\\README.TXT    ", "/Files/Util/readme.txt"},
      {"C:\\FILES   \\UTIL \\NEW.ZIP ", "/Files/Util/NEW.ZIP"},
      {"C:\\FILES\\   \\UTIL", "/Files/Util"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPath(c.dos), root_ + c.host) << c.dos;
  }
}

TEST_F(DosPathTest, PathsWithoutDriveAndUnmappedDrives) {
  Touch("Files/Util/readme.txt");
  // Drive E: is not mapped, so it is the host root, as is a path starting with "\".
  EXPECT_EQ(HostPath("E:" + root_ + "/FILES/UTIL"), root_ + "/Files/Util");
  EXPECT_EQ(HostPath(root_ + "/files/util/README.TXT"), root_ + "/Files/Util/readme.txt");
  EXPECT_EQ(HostPath(CanonicalDosPath(root_) + "\\FILES"), root_ + "/Files");

  fs::current_path(root_ + "/Files");
  EXPECT_EQ(HostPath("UTIL\\README.TXT"), root_ + "/Files/Util/readme.txt");
  EXPECT_EQ(HostPath(".\\UTIL\\..\\..\\FILES\\UTIL"), root_ + "/Files/Util");
  EXPECT_EQ(HostPath(""), root_ + "/Files");
  // "C:NAME" is relative to the current directory when that lies on C:, to C:\ otherwise.
  EXPECT_EQ(HostPath("C:UTIL"), root_ + "/Files/Util");
  fs::current_path("/");
  EXPECT_EQ(HostPath("C:FILES"), root_ + "/Files");
}

// A relative path starts on the drive of the current directory, and ".." never leaves
// that drive's directory, as "cd .." in a batch file at the root of C: stays there.
TEST_F(DosPathTest, RelativeDotDotStopsAtTheDrive) {
  Touch("Files/Util/readme.txt");
  fs::current_path(root_ + "/Files");
  EXPECT_EQ(HostPath(".."), root_);
  EXPECT_EQ(HostPath("..\\.."), root_);
  EXPECT_EQ(HostPath("..\\..\\..\\FILES\\UTIL"), root_ + "/Files/Util");
  fs::current_path(root_);
  EXPECT_EQ(HostPath(".."), root_);
  EXPECT_EQ(HostPath("..\\Files"), root_ + "/Files");
}

TEST_F(DosPathTest, ExactNameWinsOverOtherCase) {
  Touch("a.txt");
  Touch("A.TXT");
  EXPECT_EQ(HostPath("C:\\a.txt"), root_ + "/a.txt");
  EXPECT_EQ(HostPath("C:\\A.TXT"), root_ + "/A.TXT");
  // Neither spelling: one of them is chosen, and always the same one.
  const std::string chosen = HostPath("C:\\A.txt");
  EXPECT_TRUE(chosen == root_ + "/a.txt" || chosen == root_ + "/A.TXT") << chosen;
  ForgetDirectoryIndexes();
  EXPECT_EQ(HostPath("C:\\A.txt"), chosen);
}

TEST_F(DosPathTest, IndexFollowsChangesToTheDirectory) {
  Touch("old.txt");
  AgeDirectory("");
  EXPECT_EQ(HostPath("C:\\OLD.TXT"), root_ + "/old.txt");
  EXPECT_EQ(HostPath("C:\\NEW.TXT"), root_ + "/NEW.TXT");

  // Adding and renaming change the directory's modification time: the index is rebuilt.
  Touch("new.txt");
  fs::rename(root_ + "/old.txt", root_ + "/other.txt");
  EXPECT_EQ(HostPath("C:\\NEW.TXT"), root_ + "/new.txt");
  EXPECT_EQ(HostPath("C:\\OTHER.TXT"), root_ + "/other.txt");
  EXPECT_EQ(HostPath("C:\\OLD.TXT"), root_ + "/OLD.TXT");
}

TEST_F(DosPathTest, ChangeWithinOneTimestampTickIsStillSeen) {
  // The directory was just changed, then the index is built, then a file is added and the
  // directory's time put back as if the change had fallen into the same tick.
  Touch("first.txt");
  struct stat before;
  ASSERT_EQ(stat(root_.c_str(), &before), 0);
  EXPECT_EQ(HostPath("C:\\SECOND.TXT"), root_ + "/SECOND.TXT");
  EXPECT_EQ(HostPath("C:\\FIRST.TXT"), root_ + "/first.txt");
  Touch("second.txt");
  fs::remove(root_ + "/first.txt");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);

  EXPECT_EQ(HostPath("C:\\SECOND.TXT"), root_ + "/second.txt");
  EXPECT_EQ(HostPath("C:\\FIRST.TXT"), root_ + "/FIRST.TXT");
  EXPECT_EQ(HostDirectoryNames(root_), std::vector<std::string>{"second.txt"});
}

// Names found in an index a moment ago are taken on trust until the next look at what they
// name: a directory on the way, or a file that has gone since, is looked up again.
TEST_F(DosPathTest, NamesTakenOnTrustThatHaveGoneAreLookedUpAgain) {
  Touch("Files/a.txt");
  Touch("Files/b.txt");
  EXPECT_EQ(HostPath("C:\\FILES\\A.TXT"), root_ + "/Files/a.txt");
  FoundFile found;
  ASSERT_TRUE(FindFile("C:\\FILES\\B.TXT", found));

  fs::rename(root_ + "/Files", root_ + "/fILES");
  EXPECT_EQ(HostPath("C:\\FILES\\A.TXT"), root_ + "/fILES/a.txt");
  fs::rename(root_ + "/fILES/b.txt", root_ + "/fILES/B.txt");
  ASSERT_TRUE(FindFile("C:\\FILES\\B.TXT", found));
  EXPECT_EQ(found.name, "B.TXT");
  EXPECT_EQ(HostPath("C:\\FILES\\B.TXT"), root_ + "/fILES/B.txt");
  fs::remove(root_ + "/fILES/B.txt");
  EXPECT_FALSE(FindFile("C:\\FILES\\B.TXT", found));
  fs::remove_all(root_ + "/fILES");
  EXPECT_EQ(HostPath("C:\\FILES\\A.TXT"), root_ + "/FILES/A.TXT");
}

// The windows of the directory indexes run on the clock they are given: a name is taken on
// trust for a second after its directory was last looked at, and an index built within a
// directory's change window is read again on a miss until that window has passed.
TEST_F(DosPathTest, TheIndexesTimeWindowsRunOnTheirClock) {
  // Later than every change the test makes on disk: the directories are past their change
  // windows unless the test puts them inside.
  FakeClock clock(DosDateTime{2100, 1, 1, 12, 0, 0});
  SetDirectoryIndexClock(&clock);
  struct Restore {
    ~Restore() { SetDirectoryIndexClock(nullptr); }
  } restore;

  Touch("Files/a.txt");
  EXPECT_EQ(HostPath("C:\\FILES\\A.TXT"), root_ + "/Files/a.txt");
  fs::rename(root_ + "/Files", root_ + "/fILES");
  clock.Advance(0.999);
  EXPECT_EQ(HostPathToConfirm("C:\\FILES\\A.TXT"), root_ + "/Files/a.txt");  // on trust
  clock.Advance(0.001);
  EXPECT_EQ(HostPathToConfirm("C:\\FILES\\A.TXT"), root_ + "/fILES/a.txt");

  // A directory changed 10 ms before the clock's now, at a time with nanoseconds: its index
  // is racy for 50 ms, so a name added within the same timestamp is still found.
  const int64_t changed = clock.HostTimeNs() - 10000000;
  const timespec times[2] = {{changed / 1000000000, changed % 1000000000},
                             {changed / 1000000000, changed % 1000000000}};
  Touch("New/first.txt");
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/New").c_str(), times, 0), 0);
  EXPECT_EQ(HostPath("C:\\NEW\\FIRST.TXT"), root_ + "/New/first.txt");
  Touch("New/second.txt");
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/New").c_str(), times, 0), 0);
  EXPECT_EQ(HostPath("C:\\NEW\\SECOND.TXT"), root_ + "/New/second.txt");
  // Past the window the index is trusted: a name added within the same timestamp now
  // goes unseen (the name is kept as written), which is what the window is there for.
  clock.Advance(0.05);
  EXPECT_EQ(HostPath("C:\\NEW\\FIRST.TXT"), root_ + "/New/first.txt");
  Touch("New/third.txt");
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/New").c_str(), times, 0), 0);
  EXPECT_EQ(HostPath("C:\\NEW\\THIRD.TXT"), root_ + "/New/THIRD.TXT");
}

// The programs read the drive map from the environment once, at start-up: a later change of
// the environment does not move a drive.
TEST_F(DosPathTest, TheDriveMapComesFromTheEnvironmentOnce) {
  setenv("MORVA_DRIVE_E", (root_ + "/e").c_str(), 1);
  setenv("MORVA_DRIVE_F", "", 1);
  const DriveMap drives = DriveMapFromEnvironment();
  unsetenv("MORVA_DRIVE_E");
  unsetenv("MORVA_DRIVE_F");
  SetDriveMap(drives);
  setenv("MORVA_DRIVE_G", root_.c_str(), 1);
  EXPECT_EQ(DriveHostDirectory('e'), root_ + "/e");
  EXPECT_EQ(DriveHostDirectory('F'), "/");
  EXPECT_EQ(DriveHostDirectory('G'), "/");
  unsetenv("MORVA_DRIVE_G");
}

TEST_F(DosPathTest, DirectoryIndexesOfManyDirectoriesStayCorrect) {
  // More directories than the cache keeps: evicted ones are simply read again.
  char name[32];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "d%d/file.txt", i);
    Touch(name);
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      std::snprintf(name, sizeof name, "C:\\D%d\\FILE.TXT", i);
      const std::string dos = name;
      std::snprintf(name, sizeof name, "/d%d/file.txt", i);
      ASSERT_EQ(HostPath(dos), root_ + name);
    }
  }
}

TEST_F(DosPathTest, SameHostDirectory) {
  fs::create_directories(root_ + "/Files/Util");
  fs::create_symlink(root_ + "/Files", root_ + "/link");
  EXPECT_TRUE(SameHostDirectory("C:\\FILES\\", root_ + "/files"));
  EXPECT_TRUE(SameHostDirectory("C:\\FILES", root_ + "/Files/"));
  EXPECT_TRUE(SameHostDirectory("C:\\FILES\\UTIL\\..", "C:\\LINK\\"));
  EXPECT_FALSE(SameHostDirectory("C:\\FILES\\", "C:\\FILES\\UTIL\\"));
  // Directories that do not exist compare by their mapped paths.
  EXPECT_TRUE(SameHostDirectory("C:\\GONE\\", root_ + "/GONE"));
  EXPECT_FALSE(SameHostDirectory("C:\\GONE\\", "C:\\ELSE\\"));
}

TEST(DosPathParts, DirectoryAndName) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES\\", "A.ZIP"},
      {"C:\\FILES\\", "C:\\FILES\\", ""},
      {"C:A.ZIP", "C:", "A.ZIP"},
      {"A.ZIP", "", "A.ZIP"},
      {"/srv/bbs/a.zip", "/srv/bbs/", "a.zip"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosDirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(DosNamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(CanonicalDosPath("c:/bbs/files\\x"), "c:\\bbs\\files\\x");
}

}  // namespace
}  // namespace morva
