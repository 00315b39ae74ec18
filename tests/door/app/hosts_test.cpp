// Start-up on the drop files of today's BBS hosts (named with /D), the node and the daily
// limit from the command line, and the caller's record the door keeps where the BBS keeps
// no EXITINFO.BBS: its counters read at start, each download and upload booked into it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "door/app/startup.h"
#include "door/session/command_line.h"
#include "formats/caller_store.h"
#include "harness.h"
#include "platform/os/ascii.h"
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

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The download and upload bookings' own behaviour (one transaction each, today's counts)
// is the store's and tested with it (tests/formats/caller_store_test.cpp).

// A DOOR.SYS of 52 lines as a host writes it: node 3, MARY JONES at 57600 on COM1:,
// security 30, 45 minutes, ANSI; 4 uploads, 9 downloads, 120 K today of a 900 K limit,
// 700 K up and 2000 K down.
std::string DoorSys() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "57600";
  lines[2] = "8";
  lines[3] = "3";
  lines[9] = "MARY JONES";
  lines[14] = "30";
  lines[18] = "45";
  lines[19] = "GR";
  lines[27] = "4";
  lines[28] = "9";
  lines[29] = "120";
  lines[30] = "900";
  lines[47] = "700";
  lines[48] = "2000";
  return Lines(lines);
}

// A DOOR32.SYS for a telnet caller on handle 5, node 12, MARY JONES, security 30, 45
// minutes, ANSI.
std::string Door32Sys(const std::string& end = "\r\n") {
  return Lines({"2", "5", "57600", "THE BIG BBS", "1", "MARY JONES", "MARY", "30", "45", "1", "12"},
               end);
}

void StoreMaryOnFile(DoorSession& bbs, const std::string& name) {
  bbs.writeDropFile = false;
  bbs.writeUserRecord = false;
  bbs.drop[6] = "MARY";  // the stored protocol choice is made under the caller's name
  bbs.drop[7] = "JONES";
  bbs.WriteFile(name,
                UpperAscii(name).find("DOOR32") != std::string::npos ? Door32Sys() : DoorSys());
  bbs.words = {"/D" + bbs.Path(name)};
}

TEST(HostsTest, SwitchesAreWordsOfTheirOwnAndLeaveTheRestAsItWas) {
  const DoorFileNames names =
      DoorFilesFromArguments({"/CA.CNF", "/d/srv/Node1/DOOR.SYS", "/n12", "/K500", "/PB.MV"});
  EXPECT_EQ(names.ConfigFile, "A.CNF");
  EXPECT_EQ(names.ProtocolFile, "B.MV");
  EXPECT_EQ(names.DropFile, "/srv/Node1/DOOR.SYS");  // its letter case kept
  EXPECT_EQ(names.Node, 12);
  EXPECT_EQ(names.DailyLimitK, 500);
  EXPECT_EQ(names.SwitchProblem, "");

  const DoorFileNames none = DoorFilesFromArguments({"/CA.CNF", "/PB.MV", "EXTRA"});
  EXPECT_EQ(none.ProtocolFile, "B.MV EXTRA");
  EXPECT_EQ(none.DropFile, "");
  EXPECT_FALSE(none.Node.has_value());
  EXPECT_FALSE(none.DailyLimitK.has_value());

  for (const char* word : {"/N0", "/N256", "/N", "/K-1", "/K2147483648", "/D"}) {
    EXPECT_THAT(DoorFilesFromArguments({word}).SwitchProblem, HasSubstr(word)) << word;
  }
  EXPECT_EQ(DoorFilesFromArguments({"/N255", "/K0"}).SwitchProblem, "");
}

TEST(HostsTest, EachKindOfDropFileStartsASession) {
  struct Case {
    const char* name;
    int64_t baud, security, minutes, node;
    std::string graphics;
  };
  const Case cases[] = {
      {"node3/DOOR.SYS", 57600, 30, 45, 3, "1"},
      {"node12/door32.sys", 57600, 30, 45, 12, "1"},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    StoreMaryOnFile(bbs, c.name);
    bbs.CallerTypes("R");
    bbs.Run();
    const SessionValues& s = bbs.door().session;
    EXPECT_THAT(bbs.Sent(), HasSubstr("MORVA MAIN MENU")) << c.name;
    EXPECT_EQ(s.CallerName, "MARY JONES") << c.name;
    EXPECT_EQ(s.ConnectBaud, c.baud) << c.name;
    EXPECT_EQ(s.SecurityLevel, c.security) << c.name;
    EXPECT_EQ(s.TimeAllowed, c.minutes) << c.name;
    EXPECT_EQ(s.GraphicsMode, c.graphics) << c.name;
    EXPECT_EQ(bbs.door().settings.NodeNumber, c.node) << c.name;
    // No user record beside the drop file: the door's own record serves, none is made.
    EXPECT_TRUE(bbs.door().callers.has_value()) << c.name;
    EXPECT_TRUE(bbs.Exists("callers.db")) << c.name;
    EXPECT_FALSE(bbs.Exists("EXITINFO.BBS")) << c.name;
  }
}

TEST(HostsTest, DorinfoWithABareRateAndLineFeedsStarts) {
  DoorSession bbs;
  bbs.drop[4] = "57600";
  bbs.writeDropFile = false;
  bbs.WriteFile("DORINFO1.DEF", Lines(bbs.drop, "\n"));
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.ConnectBaud, 57600);
  EXPECT_TRUE(bbs.door().session.RemoteMode);
  EXPECT_EQ(bbs.door().session.CallerName, "JOHN SMITH");
  EXPECT_THAT(bbs.Sent(), HasSubstr("MORVA MAIN MENU"));
  EXPECT_TRUE(bbs.UserRecordRewritten());  // EXITINFO.BBS stands beside it: handed back
}

TEST(HostsTest, NodeSwitchNamesTheDropFileAndWinsOverTheDropFiles) {
  DoorSession bbs;
  bbs.Config(kNodeNumber) = "1";
  bbs.Config(kBbsType) = "RA";
  bbs.writeDropFile = false;
  bbs.WriteFile("DORINFO7.DEF", Lines(bbs.drop));
  bbs.words = {"/n7"};
  bbs.CallerTypes("G");
  bbs.Run();
  EXPECT_EQ(bbs.door().settings.NodeNumber, 7);
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("RA07  Normal Loggoff from Morva"));

  DoorSession door32;
  StoreMaryOnFile(door32, "DOOR32.SYS");
  door32.words.push_back("/N200");
  door32.CallerTypes("R");
  door32.Run();
  EXPECT_EQ(door32.door().settings.NodeNumber, 200);
}

TEST(HostsTest, UserRecordBesideTheDropFileIsReadAndHandedBack) {
  DoorSession bbs;
  bbs.writeDropFile = false;
  bbs.writeUserRecord = false;
  bbs.WriteFile("node2/DORINFO1.DEF", Lines(bbs.drop));
  UserRecordFields user = bbs.user;
  user.UserLastDate = "12/20/26";  // MM/DD/YY is today too
  user.UserDownloadLimit = 0;      // a host that sets no limit
  bbs.WriteFile("node2/EXITINFO.BBS", testing::EncodeUserRecord(user));
  bbs.words = {"/D" + bbs.Path("node2/DORINFO1.DEF"), "/K800"};
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.DailyKLeft, 800 - 40);  // /K over the record's limit
  EXPECT_FALSE(bbs.door().callers.has_value());
  EXPECT_FALSE(bbs.Exists("callers.db"));
  EXPECT_EQ(bbs.ReadFile("node2/EXITINFO.BBS").substr(352, 8), "12/20/26");
}

TEST(HostsTest, DailyLimitWithoutAUserRecord) {
  struct Case {
    const char* name;
    const char* dropFile;
    std::vector<std::string> switches;
    int64_t dailyKLeft;
  };
  // The store holds 300 K downloaded today; DOOR.SYS says 120 K today of 900 K.
  const Case cases[] = {
      {"DOOR32.SYS without /K: no limit", "DOOR32.SYS", {}, INT32_MAX - 300},
      {"DOOR32.SYS with /K", "DOOR32.SYS", {"/K1000"}, 1000 - 300},
      {"DOOR.SYS: its own values", "DOOR.SYS", {}, 900 - 120},
      {"DOOR.SYS with /K", "DOOR.SYS", {"/K500"}, 500 - 120},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    StoreMaryOnFile(bbs, c.dropFile);
    for (const std::string& word : c.switches) bbs.words.push_back(word);
    {
      CallerStore store = CallerStore::Open(bbs.Path(kCallerStoreName));
      store.AddDownload("MARY JONES", "12-20-26", 300, 2);
      store.AddDownload("JOHN SMITH", "12-20-26", 77, 1);  // callers are told by their names
    }
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.door().session.DailyKLeft, c.dailyKLeft) << c.name;
  }
}

TEST(HostsTest, CounterFromTheStoreUnlessTheDropFileHasThem) {
  for (const char* dropFile : {"DOOR32.SYS", "DOOR.SYS"}) {
    DoorSession bbs;
    StoreMaryOnFile(bbs, dropFile);
    {
      CallerStore store = CallerStore::Open(bbs.Path(kCallerStoreName));
      store.AddDownload("MARY JONES", "12-18-26", 50, 6);
      store.AddUpload("MARY JONES", 40, 2, 10);
    }
    bbs.CallerTypes("R");
    bbs.Run();
    const UserRecordFields& u = bbs.door().user;
    const bool doorSys = std::string(dropFile) == "DOOR.SYS";
    EXPECT_EQ(u.UserDownloads, doorSys ? 9 : 6) << dropFile;
    EXPECT_EQ(u.UserUploads, doorSys ? 4 : 2) << dropFile;
    EXPECT_EQ(u.UserDownK, doorSys ? 2000 : 50) << dropFile;
    EXPECT_EQ(u.UserUpK, doorSys ? 700 : 40) << dropFile;
    EXPECT_EQ(u.UserTodayK, doorSys ? 120 : 0) << dropFile;  // the store's is another day
  }
}

TEST(HostsTest, DownloadIsBookedInTheStoreAndLimitedByTheSwitch) {
  DoorSession bbs;
  StoreMaryOnFile(bbs, "DOOR32.SYS");
  bbs.words.push_back("/K100");
  bbs.WriteFile("files/util/A.ZIP", Bytes(30 * 1024));
  bbs.WriteFile("files/util/B.ZIP", Bytes(90 * 1024));
  bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        [0] One\r\nB.ZIP        [0] Two\r\n");
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('z', 30 * 1024, bbs.Path("files/util/A.ZIP")));
  // B.ZIP after A.ZIP would pass the 100 K of /K: refused; A.ZIP goes.
  bbs.CallerTypes("DA\rB\r\r\rN\r");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Sorry, This File Will Exceed Your Daily Download Limit"));
  EXPECT_EQ(bbs.door().session.DailyKLeft, 100 - 30);
  CallerStore store = CallerStore::Open(bbs.Path(kCallerStoreName));
  const CallerStoreRecord mary = store.Find("MARY JONES");
  EXPECT_EQ(mary.Downloads, 1);
  EXPECT_EQ(mary.DownK, 30);
  EXPECT_EQ(TodayKOn(mary, "12-20-26"), 30);
  EXPECT_EQ(mary.TodayDate, "12-20-26");
  // The batch list is the node's own (node 12 from DOOR32.SYS).
  EXPECT_THAT(bbs.ReadFile("driver-args.txt"), HasSubstr("@" + bbs.Path("dl12.lst")));
  EXPECT_FALSE(bbs.Exists("dl.lst"));
}

TEST(HostsTest, StoreThatCannotBeReadIsLeftAsItWas) {
  const std::string damaged = "SQLite format 3" + std::string(1, '\0') + std::string(400, 'x');
  DoorSession bbs;
  bbs.console.SetPresent(false);
  StoreMaryOnFile(bbs, "DOOR32.SYS");
  bbs.WriteFile("callers.db", damaged);
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("callers.db"), damaged);
  ASSERT_EQ(bbs.Reports().size(), 1u);
  EXPECT_THAT(bbs.Reports()[0], HasSubstr(std::string(kCallerStoreFailure)));
  EXPECT_THAT(bbs.Reports()[0], HasSubstr("callers.db"));
  EXPECT_THAT(bbs.Sent(), Not(HasSubstr("MORVA MAIN MENU")));

  DoorSession journal;
  journal.console.SetPresent(false);
  StoreMaryOnFile(journal, "DOOR32.SYS");
  journal.environment["MORVA_CALLERS_JOURNAL"] = "delete";
  journal.Run();
  ASSERT_EQ(journal.Reports().size(), 1u);
  EXPECT_THAT(journal.Reports()[0], HasSubstr("MORVA_CALLERS_JOURNAL"));
  EXPECT_FALSE(journal.Exists("callers.db"));
}

TEST(HostsTest, BadDropFileIsReportedWithItsLineEvenWithALocalScreen) {
  DoorSession bbs;
  bbs.writeDropFile = false;
  bbs.WriteFile("DOOR32.SYS",
                Lines({"2", "5", "0", "BBS", "1", "MARY JONES", "MARY", "30", "45", "1", "12"}));
  bbs.words = {"/DDOOR32.SYS"};
  bbs.SysopTypes("x");
  bbs.Run();
  EXPECT_THAT(bbs.Screen(), HasSubstr(std::string(kConfigFailure)));
  ASSERT_EQ(bbs.Reports().size(), 1u);
  EXPECT_THAT(bbs.Reports()[0], HasSubstr("DOOR32.SYS line 3 (connect rate)"));
}

}  // namespace
}  // namespace morva
