// The download accounting: the counter in FILES.BBS (its line form is tested with the
// format, tests/unit/formats/files_bbs_line_test.cpp), free files, the log lines of both
// BBS types, FilesCounter "D", and a list another node holds.

#include "door/transfers/accounting.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "formats/text.h"
#include "harness.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::Bytes;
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

TEST(AccountingTest, ListHeldByAnotherNodeCostsOnlyTheCounter) {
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
  EXPECT_THAT(bbs.ReadFile("Download.log"), HasSubstr("A.ZIP, 3000 bytes JOHN SMITH"));
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4);
}

TEST(AccountingTest, ListBusyWithAnotherNodesRewriteIsWaitedForAboutASecond) {
  // Another node holds the list for `heldMs` of the door's clock: a rewrite (a few
  // milliseconds) is waited for and the counter raised; a list that stays held, such as one
  // a caller is paging through, costs the counter and no more than about a second.
  struct Case {
    double heldMs;
    bool raised;
  } cases[] = {{300, true}, {60 * 1000, false}};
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
    EXPECT_LE(waited, 1.1) << c.heldMs;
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
