// The download accounting: the counter in FILES.BBS (its line form is tested with the
// format, tests/formats/files_bbs_line_test.cpp), free files, the log lines of both
// BBS types, FilesCounter "D", and a list another node holds.

#include "door/transfers/accounting.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session/list_journal.h"
#include "formats/text.h"
#include "harness.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::Bytes;
using testing::CountOf;
using testing::DoorSession;
using testing::DriverProtocol;
using testing::DszLine;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::WriteDriver;

// The door's form of a directory of the BBS: as the area list holds it.
std::string DosDir(DoorSession& bbs, const std::string& relative) {
  return UpperAscii(CanonicalDosPath(bbs.Path(relative))) + "\\";
}

// One file, A.ZIP of 3000 bytes, downloaded through a result-log driver.
void DownloadOneFile(DoorSession& bbs) {
  bbs.WriteFile("files/util/A.ZIP", Bytes(3000));
  bbs.WriteFile("files/util/FILES.BBS",
                "; the list\r\nA.ZIP        [2] Nice game\r\nAB.ZIP       Other\r\n");
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('z', 3000, bbs.Path("files/util/A.ZIP")));
  bbs.CallerTypes("DA\r\rN\r");
  bbs.CallerTypes("R");
}

TEST(AccountingTest, FreeFileCountsTheDownloadButNotTheKilobytes) {
  for (const BbsType type : {BbsType::kQuickBbs, BbsType::kRemoteAccess}) {
    DoorSession bbs;
    if (type == BbsType::kRemoteAccess) bbs.Config(kBbsType) = "RA";
    bbs.areas[0].FreeArea = "Y";
    DownloadOneFile(bbs);
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("This is a free file! It will not be counted against "
                                           "your D/L limits!"));
    const std::string path = DosDir(bbs, "files/util") + "A.ZIP";
    if (type == BbsType::kQuickBbs) {
      EXPECT_EQ(bbs.ReadFile("system.log"),
                "20-Dec-26 14:00  Download (Free D/L) " + path + ", 3000 bytes\r\n");
      EXPECT_EQ(bbs.ReadFile("Download.log"),
                "20-Dec-26 14:00  Download (Free D/L) " + path + ", 3000 bytes JOHN SMITH\r\n");
    } else {
      EXPECT_THAT(bbs.ReadFile("system.log"), Not(HasSubstr("Free")));
    }
    const UserRecordFields after = bbs.UserRecordAfter();
    EXPECT_EQ(after.UserDownloads, 4);
    EXPECT_EQ(after.UserDownK, 250);
    EXPECT_EQ(after.UserTodayK, 40);
    EXPECT_EQ(bbs.door().session.DailyKLeft, 500);
    EXPECT_THAT(bbs.ReadFile("files/util/FILES.BBS"), HasSubstr("A.ZIP        [3] Nice game"));
  }
}

TEST(AccountingTest, RemoteAccessLogLines) {
  DoorSession bbs;
  bbs.Config(kBbsType) = "Remote Access";
  bbs.Config(kNodeNumber) = "2";
  DownloadOneFile(bbs);
  bbs.Run();
  const std::string path = DosDir(bbs, "files/util") + "A.ZIP";
  // "> " dd-Mon hh:mm:ss (the seconds are those of the fake clock at the booking).
  const std::string system = bbs.ReadFile("system.log");
  const std::string own = bbs.ReadFile("Download.log");
  ASSERT_GE(system.size(), 17u);
  ASSERT_GE(own.size(), 17u);
  EXPECT_EQ(system.substr(0, 15), "> 20-Dec 14:00:");
  EXPECT_EQ(system.substr(17), "  RA02 Download  " + path + " 3000 bytes\r\n");
  EXPECT_EQ(own.substr(0, 15), "> 20-Dec 14:00:");
  EXPECT_EQ(own.substr(17), "  " + path + ", 3000 bytes - JOHN SMITH\r\n");
  EXPECT_EQ(bbs.UserRecordAfter().UserDownK, 250 + 2);
}

TEST(AccountingTest, ListIsRewrittenWithOnlyTheFilesLineChanged) {
  DoorSession bbs;
  DownloadOneFile(bbs);
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "; the list\r\nA.ZIP        [3] Nice game\r\nAB.ZIP       Other\r\n");
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("\r\nUpdating Download Counters..."));
}

TEST(AccountingTest, BracketedWordsAreDescriptionAndTheFirstDownloadPutsOneInColumn14) {
  struct Case {
    std::string line;
    std::string raised;
  };
  const std::vector<Case> cases = {
      {"A.ZIP        .TDR format description (ARVID) [Russian]",
       "A.ZIP        [1].TDR format description (ARVID) [Russian]"},
      {"A.ZIP        <ASP> Shareware [Registered]", "A.ZIP        [1]<ASP> Shareware [Registered]"},
      {"a.zip\t[] New", "a.zip\t       [1] New"},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    DownloadOneFile(bbs);
    bbs.WriteFile("files/util/FILES.BBS", c.line + "\r\n  continued [9]\r\nAB.ZIP Other\r\n");
    bbs.Run();
    EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
              c.raised + "\r\n  continued [9]\r\nAB.ZIP Other\r\n");
  }
}

TEST(AccountingTest, CounterSwitchedOffLeavesTheListAlone) {
  DoorSession bbs;
  bbs.Config(kFilesCounter) = "D";
  DownloadOneFile(bbs);
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "; the list\r\nA.ZIP        [2] Nice game\r\nAB.ZIP       Other\r\n");
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("A.ZIP, 3000 bytes"));
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4);
}

TEST(AccountingTest, ListHeldByAnotherNodeKeepsTheCounterInItsJournal) {
  DoorSession bbs;
  DownloadOneFile(bbs);
  bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        [2] Nice game\r\n");
  // Another node holds the list for its own use for the whole session.
  const int fd = ::open(bbs.Path("files/util/FILES.BBS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  bbs.Run();
  ::close(fd);
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"), "A.ZIP        [2] Nice game\r\n");
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Share Error")));
  EXPECT_FALSE(bbs.Exists("error.mv"));
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("A.ZIP, 3000 bytes"));
  EXPECT_THAT(bbs.ReadFile("system.log"), Not(HasSubstr("not raised")));
  // The counter waits in the list's journal for the list's next rewrite.
  EXPECT_EQ(bbs.ReadFile("files/util/.FILES.BBS.journal"), ListJournalRecord('C', "A.ZIP"));
  EXPECT_THAT(bbs.ReadFile("Download.log"), HasSubstr("A.ZIP, 3000 bytes JOHN SMITH"));
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4);
}

TEST(AccountingTest, ListBusyWithOtherNodesRewritesIsWaitedForUpToThirtySeconds) {
  // Another node holds the list for `heldMs` of the door's clock: a rewrite, or a queue of
  // other nodes' rewrites, is waited for and the counter raised; only a list that stays
  // held (the sysop's maintenance mode) costs the counter, after no more than 30 seconds.
  struct Case {
    double heldMs;
    bool raised;
  } cases[] = {{300, true}, {20 * 1000, true}, {60 * 60 * 1000, false}};
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        [2] Nice game\r\n");
    const std::string list = bbs.Path("files/util/FILES.BBS");
    int fd = ::open(list.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const double start = bbs.clock.SecondsSinceMidnight();
    bbs.clock.onSleep = [&] {
      if (fd >= 0 && (bbs.clock.SecondsSinceMidnight() - start) * 1000 >= c.heldMs) {
        ::close(fd);
        fd = -1;
      }
    };
    bool dropped = false;
    try {
      UpdateDownloadCounter(bbs.door(), CanonicalDosPath(list), "A.ZIP");
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), kPermissionDenied);
      dropped = true;
    }
    const double waited = bbs.clock.SecondsSinceMidnight() - start;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(dropped, !c.raised) << c.heldMs;
    EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
              c.raised ? "A.ZIP        [3] Nice game\r\n" : "A.ZIP        [2] Nice game\r\n")
        << c.heldMs;
    EXPECT_LE(waited, c.raised ? c.heldMs / 1000 + 0.2 : 30.2) << c.heldMs;
    if (!c.raised) {
      EXPECT_GE(waited, 29.9);
    }
  }
}

TEST(AccountingTest, ACounterTheListCannotTakeInTimeGoesToItsJournalAndIsNeverLost) {
  // The sysop's maintenance on another node holds the list: each booking tries for the
  // list about a second, then puts its counter in the list's journal; the system log
  // names no counter as given up. The next rewrite once the list is free applies the
  // journal first, and the journal is gone then.
  for (const BbsType type : {BbsType::kQuickBbs, BbsType::kRemoteAccess}) {
    DoorSession bbs;
    Door& door = bbs.door();
    door.settings.Type = type;
    door.settings.NodeNumber = 3;
    door.settings.FilesCounter = "E";
    door.settings.BbsLogPath = CanonicalDosPath(bbs.Path("system.log"));
    door.session.LogDate = "20-Dec-26";
    door.transfer.SentCount = 1;
    AccessibleArea area;
    area.DlPath = DosDir(bbs, "files/util");
    area.FilesBbsPath = CanonicalDosPath(bbs.Path("files/util/FILES.BBS"));
    area.FreeArea = "N";
    door.areas.Accessible.push_back(area);
    bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        [2] Nice game\r\nB.ZIP        Other\r\n");
    int fd = ::open(bbs.Path("files/util/FILES.BBS").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // Download.log goes to the current directory: the BBS's, as in a session.
    struct InDirectory {
      std::filesystem::path saved = std::filesystem::current_path();
      explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
      ~InDirectory() { std::filesystem::current_path(saved); }
    } inBbs(bbs.Path());
    auto book = [&](const std::string& name) {
      const double start = bbs.clock.SecondsSinceMidnight();
      AccountDownload(door, TransferredFile{area.DlPath + name, "3000", 2});
      return bbs.clock.SecondsSinceMidnight() - start;
    };
    EXPECT_LE(book("A.ZIP"), 1.2);
    EXPECT_LE(book("B.ZIP"), 1.2);
    EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
              "A.ZIP        [2] Nice game\r\nB.ZIP        Other\r\n");
    EXPECT_EQ(CountOf(bbs.ReadFile("files/util/.FILES.BBS.journal"), "MJ1 C "), 2);
    ::close(fd);
    EXPECT_LE(book("B.ZIP"), 0.2);

    EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
              "A.ZIP        [3] Nice game\r\nB.ZIP        [2]Other\r\n");
    EXPECT_FALSE(std::filesystem::exists(bbs.Path("files/util/.FILES.BBS.journal")));
    const std::string log = bbs.ReadFile("system.log");
    EXPECT_THAT(log, Not(HasSubstr("not raised")));
    EXPECT_EQ(CountOf(log, " 3000 bytes"), 3);  // every booking logged
    EXPECT_EQ(door.user.UserDownloads, 3);
  }
}

}  // namespace
}  // namespace morva

namespace morva {
namespace {

// A BBS system log that cannot be written (its directory is missing): every file of the
// transfer is still booked once, the result log is gone so that no later transfer books
// its lines again, and the error is reported once the booking is done.
TEST(AccountingTest, LogLineThatCannotBeWrittenStopsNoBooking) {
  DoorSession bbs;
  bbs.ExpectErrorTrap();
  bbs.Config(kBbsLogPath) = bbs.Path("missing/system.log");
  std::string list, log;
  for (const std::string name : {"A", "B", "C"}) {
    bbs.WriteFile("files/util/" + name + ".ZIP", Bytes(2048));
    list += name + ".ZIP        [0] File " + name + "\r\n";
    log += DszLine('z', 2048, bbs.Path("files/util/" + name + ".ZIP"));
  }
  bbs.WriteFile("files/util/FILES.BBS", list);
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", log);
  bbs.CallerTypes("DA\rB\rC\r\rN\r");
  bbs.CallerTypes("\r");  // the error report's pause
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "A.ZIP        [1] File A\r\nB.ZIP        [1] File B\r\nC.ZIP        [1] File C\r\n");
  EXPECT_FALSE(bbs.Exists("dsz.log"));
  EXPECT_EQ(testing::CountOf(bbs.ReadFile("Download.log"), "JOHN SMITH"), 3);
  const UserRecordFields after = bbs.UserRecordAfter();
  EXPECT_EQ(after.UserDownloads, 3 + 3);
  EXPECT_EQ(after.UserDownK, 250 + 6);
  EXPECT_EQ(testing::CountOf(bbs.ReadFile("error.mv"), "Error code:"), 1);
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("An Error has occured, code:"));
}

}  // namespace
}  // namespace morva
