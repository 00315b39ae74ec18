/*
 * Checks DOS wildcard matching, the 8.3 name rule, the listing format and the lookup of files by
 * DOS path. The string functions are tested from tables, while the lookups use a fixture that maps
 * drive C: onto a temporary tree of mixed-case host names. A DirectorySearch is started by
 * FindFirst and moved on by FindNext, and Current is read only after one of them has returned
 * true. FindFile and ResolvedDirectory look up a single name and must agree with each other on
 * which entries count as files.
 */
#include "platform/dos/dos_find.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "support/drive_map.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// The parts before and after the dot are matched separately. "A.*" matches "A" because "*" also
// accepts an empty extension. "?.Z?P" fails on "A.ZP" because "?" takes the P, which leaves
// nothing for the pattern's own P.
TEST(DosWildcard, MatchesByTheDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "A.ZIP", true},
      {"*.ZIP", "A.ZIP", true},
      {"*.ZIP", "A.ZI", false},
      {"*.ZIP", "A", false},
      // A pattern without "." matches only names without an extension; "*" is "*.".
      {"*", "README", true},
      {"*", "A.ZIP", false},
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"FOO", "FOO", true},
      {"FOO", "FOO.TXT", false},
      // "?" matches one character or the end of its part.
      {"A?.ZIP", "A.ZIP", true},
      {"A?.ZIP", "AB.ZIP", true},
      {"A?.ZIP", "ABC.ZIP", false},
      {"????????.???", "A.B", true},
      {"?.Z?P", "A.ZP", false},
      {"FILE.Z??", "FILE.Z", true},
      {"A.*", "A", true},
      {"A.*", "AB.C", false},
      // "*" takes the rest of its part: characters after it in the part are ignored.
      {"A*B.ZIP", "AXYZ.ZIP", true},
      {"A*.ZIP", "BA.ZIP", false},
      {"*.Z*", "A.ZIP", true},
      {"*.Z*", "A.ARJ", false},
      // Parts are cut to 8 and 3 characters; case does not matter.
      {"LONGFILENAME.ZIPPED", "LONGFILE.ZIP", true},
      {"foo.txt", "FOO.TXT", true},
      {"FOO.TXT", "FOO.TXS", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// A valid name has 1 to 8 characters, then optionally a dot with 1 to 3 more. "12345678.123" sits
// on both limits, and bytes above 127 are accepted.
TEST(DosWildcard, ValidNames) {
  for (const char* name :
       {"A", "FOO.ZIP", "12345678.123", "foo.zip", "FOO-1_~.$$$", "A.B", "\x80\x9A.TXT"}) {
    EXPECT_TRUE(IsValidDosName(name)) << name;
  }
  // A dot needs text on both sides and may occur once, so ".HIDDEN", "A." and "A.B.C" fail.
  // Blanks, control characters and wildcards are rejected too, which keeps a pattern from passing
  // as a name.
  for (const char* name : {"", "123456789.ZIP", "A.ZIPX", ".HIDDEN", "A.", ".", "..", "A.B.C",
                           "SP CE.TXT", "A+B.TXT", "ABC.[X]", "A*.ZIP", "TAB\t.X", "A;1"}) {
    EXPECT_FALSE(IsValidDosName(name)) << name;
  }
}

// Padding goes after the whole name, not after each part: "A.ZIP" has 5 characters and gets 7
// blanks to reach 12, the length of the longest 8.3 name with its dot.
TEST(DosWildcard, FoundFileInfoPadsAndFormats) {
  FoundFile found{"A.ZIP", 1234, {1993, 12, 20, 14, 3, 27}};
  FoundFileInfo info = GetFoundFileInfo(found);
  EXPECT_EQ(info.name, "A.ZIP       ");
  EXPECT_EQ(info.date, "12-20-93");
  EXPECT_EQ(info.size, 1234u);
  // A name of full width gets no blanks. The year keeps its last two digits, so 2005 becomes "05",
  // and a month or day of one digit gets a leading zero.
  found = {"12345678.123", 0, {2005, 1, 2, 0, 0, 0}};
  info = GetFoundFileInfo(found);
  EXPECT_EQ(info.name, "12345678.123");
  EXPECT_EQ(info.date, "01-02-05");
}

class DirectorySearchTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    testing::MapDrive('C', root_);
    fs::create_directories(root_ + "/Files");
    Write("Files/b.zip", "bbbb");
    Write("Files/A.ZIP", "a");
    Write("Files/readme", "readme");
    // An empty file must still be listed, with size 0.
    Write("Files/c.txt", "");
    Write("Files/.hidden.zip", "h");                   // hidden
    Write("Files/longfilename.zip", "l");              // not an 8.3 name
    fs::create_directories(root_ + "/Files/sub.zip");  // a directory
    // The link has a valid name and counts as a regular file with the size of its target, 4 bytes.
    fs::create_symlink(root_ + "/Files/b.zip", root_ + "/Files/linked.zip");
  }
  void TearDown() override { testing::MapDrive('C', ""); }
  // Joins name and size as "B.ZIP:4" in the order delivered, so a comparison also checks the
  // sorting. A failed FindFirst gives an empty list, whether nothing matched or the directory is
  // missing.
  std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> out;
    DirectorySearch search;
    for (bool ok = search.FindFirst(pattern); ok; ok = search.FindNext()) {
      out.push_back(search.Current().name + ":" + std::to_string(search.Current().size));
    }
    return out;
  }
};

TEST_F(DirectorySearchTest, SeesRegularValidNamesUpperCasedAndSorted) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Search("C:\\FILES\\*.ZIP"), (V{"A.ZIP:1", "B.ZIP:4", "LINKED.ZIP:4"}));
  EXPECT_EQ(Search("C:\\FILES\\*.*"),
            (V{"A.ZIP:1", "B.ZIP:4", "C.TXT:0", "LINKED.ZIP:4", "README:6"}));
  EXPECT_EQ(Search("c:/files/*"), (V{"README:6"}));
  EXPECT_EQ(Search("C:\\FILES\\?.ZIP"), (V{"A.ZIP:1", "B.ZIP:4"}));
  EXPECT_EQ(Search("C:\\FILES\\b.zip"), (V{"B.ZIP:4"}));
  EXPECT_EQ(Search("C:\\FILES\\X*.*"), V{});
  // The name fits the pattern, but the entry is a directory and is left out.
  EXPECT_EQ(Search("C:\\FILES\\SUB.ZIP"), V{});
  EXPECT_EQ(Search("C:\\NOWHERE\\*.*"), V{});
  EXPECT_EQ(Search("C:\\FILES\\"), V{});
}

// A listing's directory: names taken from the index on trust within its window are
// confirmed by the stat of the file, so a file gone, spelt anew or added meanwhile is
// seen as a fresh look at the directory would see it.
TEST_F(DirectorySearchTest, AResolvedDirectoryAnswersAsFindFileWithinTheTrustWindow) {
  // One object is kept through all the changes below, so each answer comes from a directory
  // resolved before they were made.
  const ResolvedDirectory dir("C:\\FILES\\");
  // Asks the resolved directory and FindFile for the same name and requires both to find it or
  // both to miss it. A miss is returned as "-".
  const auto find = [&dir](const char* name) {
    FoundFile found;
    FoundFile alone;
    const bool ok = dir.Find(name, found);
    EXPECT_EQ(ok, FindFile(std::string("C:\\FILES\\") + name, alone)) << name;
    return ok ? found.name + ":" + std::to_string(found.size) : std::string("-");
  };
  EXPECT_EQ(find("B.ZIP"), "B.ZIP:4");
  EXPECT_EQ(find("SUB.ZIP"), "-");
  EXPECT_EQ(find("LONGFILENAME.ZIP"), "-");
  fs::remove(root_ + "/Files/b.zip");
  EXPECT_EQ(find("B.ZIP"), "-");
  EXPECT_EQ(find("LINKED.ZIP"), "-");  // its target gone
  Write("Files/B.Zip", "bb");
  EXPECT_EQ(find("B.ZIP"), "B.ZIP:2");
  // The link points to "b.zip" by its exact spelling, so on a case-sensitive host the new "B.Zip"
  // does not bring it back.
  EXPECT_EQ(find("LINKED.ZIP"), "-");
  Write("Files/new.zip", "new");
  EXPECT_EQ(find("NEW.ZIP"), "NEW.ZIP:3");
  fs::remove(root_ + "/Files/A.ZIP");
  // The name is in the directory again, but now belongs to a directory, so matching the name alone
  // would give a wrong hit.
  fs::create_directory(root_ + "/Files/a.zip");
  EXPECT_EQ(find("A.ZIP"), "-");
}

TEST_F(DirectorySearchTest, FindNextAfterTheEndStaysFalse) {
  DirectorySearch search;
  // A.ZIP is the one match in the tree, so the first FindNext already reaches the end.
  ASSERT_TRUE(search.FindFirst("C:\\FILES\\A.*"));
  EXPECT_EQ(search.Current().name, "A.ZIP");
  EXPECT_FALSE(search.FindNext());
  EXPECT_FALSE(search.FindNext());
  // A new search starts over.
  ASSERT_TRUE(search.FindFirst("C:\\FILES\\R*"));
  EXPECT_EQ(search.Current().name, "README");
}

TEST_F(DirectorySearchTest, FindFileLooksUpOneEntry) {
  SetFileDateTime("C:\\FILES\\B.ZIP", {1993, 12, 20, 14, 3, 28});
  FoundFile found;
  ASSERT_TRUE(FindFile("C:\\FILES\\B.ZIP", found));
  EXPECT_EQ(found.name, "B.ZIP");
  EXPECT_EQ(found.size, 4u);
  EXPECT_EQ(GetFoundFileInfo(found).date, "12-20-93");
  EXPECT_EQ(found.modified.hour, 14);
  EXPECT_EQ(found.modified.minute, 3);
  EXPECT_EQ(found.modified.second, 28);

  // FindFile takes its name literally: "*.ZIP" finds nothing although A.ZIP and B.ZIP exist. A
  // path without a name and a missing directory are plain misses as well.
  for (const char* missing :
       {"C:\\FILES\\NONE.ZIP", "C:\\FILES\\SUB.ZIP", "C:\\FILES\\.HIDDEN.ZIP",
        "C:\\FILES\\LONGFILENAME.ZIP", "C:\\FILES\\*.ZIP", "C:\\FILES\\", "C:\\NOWHERE\\A.ZIP"}) {
    EXPECT_FALSE(FindFile(missing, found)) << missing;
  }
  // A name padded to 12 characters, as a listing shows it, names the file.
  ASSERT_TRUE(FindFile("C:\\FILES\\B.ZIP       ", found));
  EXPECT_EQ(found.name, "B.ZIP");
  // A file added after the directory was indexed is found.
  Write("Files/late.zip", "late");
  ASSERT_TRUE(FindFile("C:\\FILES\\LATE.ZIP", found));
  EXPECT_EQ(found.size, 4u);
}

TEST_F(DirectorySearchTest, SizesAboveFourGigabytesDoNotWrap) {
  const std::string big = root_ + "/Files/big.dat";
  Write("Files/big.dat", "");
  // 5 GiB is 0x140000000, whose low 32 bits are 0x40000000, so a wrapped size would read as 1 GiB.
  // The expected size is the largest 32-bit value instead. The LL suffix keeps the product from
  // overflowing int.
  ASSERT_EQ(truncate(big.c_str(), 5LL * 1024 * 1024 * 1024), 0);  // sparse
  FoundFile found;
  ASSERT_TRUE(FindFile("C:\\FILES\\BIG.DAT", found));
  EXPECT_EQ(found.size, 0xFFFFFFFFu);
}

// With a two-digit year, 1975 would otherwise show as "75"; the date is raised to the first of
// January 1980.
TEST_F(DirectorySearchTest, DatesBeforeNineteenEightyShowAsTheFirstDosDate) {
  SetFileDateTime("C:\\FILES\\A.ZIP", {1975, 6, 1, 12, 0, 0});
  FoundFile found;
  ASSERT_TRUE(FindFile("C:\\FILES\\A.ZIP", found));
  EXPECT_EQ(GetFoundFileInfo(found).date, "01-01-80");
}

}  // namespace
}  // namespace morva
