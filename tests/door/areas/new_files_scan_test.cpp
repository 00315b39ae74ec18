// The new-files scan: the date asked for, which files are new and shown, the areas it
// passes over, lists it cannot read, keys, tagging from several areas, and the ways out.

#include "door/areas/new_files_scan.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "area_fixture.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "support/text_checks.h"

namespace morva {
namespace {

using testing::AreaFixture;
using testing::CountOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PlainText;
using testing::Went;

class NewFilesScanTest : public AreaFixture {
 protected:
  Went Scan() {
    return testing::RunUntilSignal([this] { return ScanNewFiles(door, transfers, ratio); });
  }
  // The file names the scan showed, in order (rows beginning with a listed name).
  std::vector<std::string> Shown(const std::string& sent) {
    std::vector<std::string> names;
    const std::string plain = PlainText(sent);
    for (size_t at = 0; at < plain.size();) {
      const size_t end = plain.find("\r\n", at);
      const std::string line = plain.substr(at, end == std::string::npos ? end : end - at);
      const std::string name = line.substr(0, line.find(' '));
      if (name.find('.') != std::string::npos && name != "End" && line.size() > 20) {
        names.push_back(name);
      }
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return names;
  }
};

TEST_F(NewFilesScanTest, FilesOnOrAfterTheDate) {
  const int64_t area = AddArea("  Utilities");
  AddFile(area, "BEFORE.ZIP", 100, DosDateTime{2026, 12, 9, 23, 59, 59});
  AddFile(area, "ON.ZIP", 200, DosDateTime{2026, 12, 10, 0, 0, 0});
  AddFile(area, "AFTER.ZIP", 300, DosDateTime{2026, 12, 15, 8, 0, 0});
  AddFile(area, "UNLISTED.ZIP", 400, DosDateTime{2026, 12, 15, 8, 0, 0});
  AddFile(area, "OLD.ZIP", 500, DosDateTime{1995, 1, 1, 8, 0, 0});
  WriteList(area, {"ON.ZIP On the day", " a comment", "GONE.ZIP Listed, not on disk",
                   "after.zip Later", " its second line", "FILES.BBS", "BEFORE.ZIP",
                   "AFTER.ZIP A second entry of the same name", "OLD.ZIP From the last century"});
  struct Case {
    const char* typed;  // at the date prompt ("" keeps the last call, 12-01-26)
    std::vector<std::string> shown;
  };
  for (const Case& c :
       {Case{"", {"after.zip", "BEFORE.ZIP", "ON.ZIP"}}, Case{"12-10-26", {"after.zip", "ON.ZIP"}},
        Case{"12/10/26", {"after.zip", "ON.ZIP"}},  // separators not checked
        Case{"12-16-26", {}}, Case{"01-01-95", {"after.zip", "BEFORE.ZIP", "OLD.ZIP", "ON.ZIP"}}}) {
    Type(std::string(c.typed) + "\r");
    Type("\r", 15);  // the lister after "End Of List....."
    EXPECT_EQ(Scan(), Went::kMainMenu) << c.typed;
    const std::string sent = TakeSent();
    EXPECT_EQ(Shown(sent), c.shown) << c.typed;
    EXPECT_FALSE(door.lister.NewFilesMode);
  }

  // The rows in full: directory order, the list's name and first description line, the
  // directory's size and date, no new marker.
  Type("12-10-26\r");
  Type("\r", 15);
  Scan();
  EXPECT_EQ(TakeSent(),
            "\fCheck For New Files From [12-01-26] >12-10-26\r\n"
            "\f Utilities\r\n"
            "after.zip       300 12-15-26 Later\r\n"
            "ON.ZIP          200 12-10-26 On the day\r\n"
            "End Of List....."
            "\r\nD)ownload U)pload Q)uit >"
            "\f");
}

TEST_F(NewFilesScanTest, AStrayCtrlZInTheListHidesNoEntry) {
  // A Ctrl-Z inside a list is text; only one that is the list's last byte ends it.
  const int64_t area = AddArea("Utilities");
  AddFile(area, "AFTER.ZIP", 300, DosDateTime{2026, 12, 15, 8, 0, 0});
  std::ofstream(HostPath(Area(area).FilesBbsPath), std::ios::binary)
      << "ONE.ZIP A stray \x1a inside\r\nAFTER.ZIP Behind it\r\n\x1a";
  Type("12-10-26\r");
  Type("\r", 15);
  EXPECT_EQ(Scan(), Went::kMainMenu);
  EXPECT_THAT(TakeSent(), HasSubstr("AFTER.ZIP       300 12-15-26 Behind it\r\n"));
}

TEST_F(NewFilesScanTest, AreasOutOfGlobalSearchesMissingListsAndEmptyDirectories) {
  const int64_t one = AddArea("Hidden");
  const int64_t two = AddArea("No list");
  const int64_t three = AddArea("Empty");
  const int64_t four = AddArea("Shown");
  Area(one).GlobalSearch = "N";
  for (int64_t area : {one, two, four}) AddFile(area, "NEW.ZIP", 10);
  WriteList(one, {"NEW.ZIP In a hidden area"});
  WriteList(four, {"NEW.ZIP In a shown area"});
  std::filesystem::remove(HostPath(Area(two).FilesBbsPath));
  (void)three;
  Type("\r");
  Type("\r", 5);
  EXPECT_EQ(Scan(), Went::kMainMenu);
  const std::string plain = PlainText(TakeSent());
  EXPECT_THAT(plain, Not(HasSubstr("Hidden")));
  EXPECT_THAT(plain, HasSubstr(">\r\n No list\r\n Empty\r\n Shown\r\nNEW.ZIP          10 12-10-26 "
                               "In a shown area\r\nEnd Of List....."));
}

TEST_F(NewFilesScanTest, ListHeldByAnotherNodeShowsTheShareErrorAndGoesOn) {
  const int64_t one = AddArea("Locked");
  const int64_t two = AddArea("Open");
  AddFile(one, "ONE.ZIP", 10);
  AddFile(two, "TWO.ZIP", 20);
  WriteList(one, {"ONE.ZIP First"});
  WriteList(two, {"TWO.ZIP Second"});
  // Held by another node all along (the scan waits for rewrites, then goes on).
  DosFile held = DosFile::Open(Area(one).FilesBbsPath, OpenMode::kInput, ShareMode::kExclusive);
  Type("\r");
  Type("\r", 35);  // after the 30 s the scan waits for the list
  const Went went = Scan();
  held.Close();
  EXPECT_EQ(went, Went::kMainMenu);
  // No pause: the next area follows at once.
  EXPECT_THAT(PlainText(TakeSent()),
              HasSubstr(" Locked\r\n\r\nShare Error, File in use in this area , Try again "
                        "later...\r\n Open\r\nTWO.ZIP          20 12-10-26 Second\r\nEnd Of List"));
}

TEST_F(NewFilesScanTest, KeyTypedWhileSearchingEndsTheScan) {
  door.settings.HotKeys = "D";  // no stop keys: a key typed while sending waits for the search
  const int64_t area = AddArea("Utilities");
  AddFile(area, "NEW.ZIP", 10);
  std::vector<std::string> lines;
  for (int i = 1; i <= 300; ++i) lines.push_back("OTHER" + std::to_string(i) + ".ZIP Not new");
  lines.push_back("NEW.ZIP New");
  WriteList(area, lines);
  link.QueueKeys("\rx");
  EXPECT_EQ(Scan(), Went::kMainMenu);
  const std::string sent = TakeSent();
  EXPECT_THAT(sent, Not(HasSubstr("NEW.ZIP")));
  EXPECT_THAT(sent, Not(HasSubstr("End Of List")));
  EXPECT_FALSE(door.lister.NewFilesMode);

  // A key that comes while the list is being read: the second look for a key once the
  // area's name is on the screen (the first comes after the directory search).
  int looks = 0;
  console.SetOnExhausted([&] {
    if (RightTrim(Row(1)) == " Utilities" && ++looks == 2) console.AddKey("x");
  });
  Type("\r");
  EXPECT_EQ(Scan(), Went::kMainMenu);
  console.SetOnExhausted(nullptr);
  EXPECT_THAT(TakeSent(), Not(HasSubstr("End Of List")));
  EXPECT_FALSE(door.lister.NewFilesMode);
}

TEST_F(NewFilesScanTest, TagTakesTheAreaTheRowWasShownFrom) {
  Ansi();
  const int64_t one = AddArea("Area One");
  const int64_t two = AddArea("Area Two");
  const int64_t three = AddArea("Area Three");
  for (int64_t area : {one, two, three}) {
    AddFile(area, "DUP.ZIP", 2048 * area);
    WriteList(area, {"DUP.ZIP In area " + std::to_string(area)});
  }
  // Page: 1 " Area One", 2 DUP.ZIP, 3 " Area Two", 4 DUP.ZIP, 5 " Area Three", 6 DUP.ZIP.
  Type("\r");
  Type("2T", 5);
  Type("Q", 10);
  EXPECT_EQ(Scan(), Went::kMainMenu);
  ASSERT_EQ(door.tags.TagCount, 1);
  EXPECT_EQ(door.tags.Entries[0].Path, Area(two).DlPath + "DUP.ZIP     ");
  EXPECT_EQ(door.tags.Entries[0].Size, 4096u);
  EXPECT_EQ(door.areaMenu.CurrentArea, two);
  EXPECT_EQ(RightTrim(Row(4)).substr(0, 28), "DUP.ZIP        4096 12-10-26");
  EXPECT_EQ(console.Screen().At(4, 1).attr, MakeAttribute(15, 1));  // highlighted
  EXPECT_NE(console.Screen().At(2, 1).attr, MakeAttribute(15, 1));
  EXPECT_FALSE(door.lister.NewFilesMode);
}

TEST_F(NewFilesScanTest, TheModeIsOffHoweverTheScanEnds) {
  Ansi();
  door.settings.VirusScan = "E";
  const int64_t area = AddArea("Utilities");
  AddFile(area, "NEW.ZIP", 2048);
  WriteList(area, {"NEW.ZIP New"});
  bool modeInCommand = true;
  auto record = [&] { modeInCommand = door.lister.NewFilesMode; };
  transfers.download = record;
  transfers.upload = record;
  transfers.virusCheck = record;
  struct Case {
    const char* key;
    Went went;
  };
  for (const Case& c :
       {Case{"D", Went::kMainMenu}, Case{"U", Went::kMainMenu}, Case{"V", Went::kAreaMenu},
        Case{"Q", Went::kMainMenu}, Case{"\r", Went::kMainMenu}}) {
    modeInCommand = true;
    Type("\r");
    Type(c.key, 5);
    EXPECT_EQ(Scan(), c.went) << c.key;
    // A command that leaves the listing finds the scan over already.
    if (std::string("DUV").find(c.key) != std::string::npos) {
      EXPECT_FALSE(modeInCommand) << c.key;
    }
    EXPECT_FALSE(door.lister.NewFilesMode) << c.key;
  }
  // A command that fails: the error leaves the scan with the mode off.
  transfers.download = [] { throw DosError(53, "gone"); };
  Type("\r");
  Type("D", 5);
  EXPECT_THROW(ScanNewFiles(door, transfers, ratio), DosError);
  EXPECT_FALSE(door.lister.NewFilesMode);
}

TEST_F(NewFilesScanTest, ListsAreNotHeldInTheLister) {
  Ansi();
  std::vector<int64_t> areas;
  for (int i = 1; i <= 3; ++i) {
    const int64_t area = AddArea("Area " + std::to_string(i));
    std::vector<std::string> lines;
    for (int f = 1; f <= 12; ++f) {
      const std::string name = "F" + std::to_string(i) + std::to_string(100 + f) + ".ZIP";
      AddFile(area, name, 10);
      lines.push_back(name + " New");
    }
    WriteList(area, lines);
    areas.push_back(area);
  }
  // Whenever the lister waits for a key, another node tries to take every list.
  int tries = 0, refused = 0;
  console.SetOnExhausted([&] {
    if (Row(23).find("Q)uit >") == std::string::npos) return;
    for (int64_t area : areas) {
      const int fd = ::open(HostPath(Area(area).FilesBbsPath).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ++tries;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ++refused;
      ::close(fd);
    }
  });
  Type("\r");
  for (int page = 1; page <= 2; ++page) Type("\r", 5.0 * page);
  EXPECT_EQ(Scan(), Went::kMainMenu);
  console.SetOnExhausted(nullptr);
  EXPECT_GT(tries, 0);
  EXPECT_EQ(refused, 0);
  // 3 name rows and 36 files: a full page, then the end.
  EXPECT_EQ(CountOf(TakeSent(), "Q\x1b[0;1;35m)uit"), 2);
}

}  // namespace
}  // namespace morva
