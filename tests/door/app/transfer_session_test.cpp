// Running a download through whole sessions, with small shell scripts standing in for the
// protocol drivers: a result-log driver ("D"), an errorlevel driver ("E") and a timed one
// ("O"); the logoff question, the abort, the result log and the logoff countdown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "door/transfers/transfer.h"
#include "formats/text.h"
#include "harness.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "support/drive_map.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::Bytes;
using testing::ClockMovingInterpreter;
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

// A BBS with A.ZIP (1234 bytes) and B.ZIP (5000 bytes) in the utilities area, listed.
void TwoFiles(DoorSession& bbs) {
  bbs.WriteFile("files/util/A.ZIP", Bytes(1234));
  bbs.WriteFile("files/util/B.ZIP", Bytes(5000));
  bbs.WriteFile("files/util/FILES.BBS",
                "A.ZIP        A nice archive\r\nB.ZIP        [4] Another one\r\n");
}

// Types the names of a request (each ended by Enter), ends it, answers the logoff
// question with `logoff` and starts the transfer.
void RequestByName(DoorSession& bbs, const std::vector<std::string>& names,
                   const std::string& logoff = "N") {
  bbs.CallerTypes("D");
  for (const std::string& name : names) bbs.CallerTypes(name + "\r");
  bbs.CallerTypes("\r");
  bbs.CallerTypes(logoff);
  bbs.CallerTypes("\r");
}

TEST(TransferTest, ResultLogDriverGetsTheListAndSentFilesAreBooked) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('z', 1234, bbs.Path("files/util/A.ZIP")) +
                                  DszLine('z', 5000, bbs.Path("files/util/B.ZIP")));
  RequestByName(bbs, {"A", "b.zip"});
  bbs.CallerTypes("R");
  bbs.Run();

  // The driver got the list's host path as one word; the list holds host paths.
  EXPECT_EQ(bbs.ReadFile("driver-args.txt"), "@" + bbs.Path("dl.lst") + "\n");
  EXPECT_EQ(bbs.ReadFile("driver-list.txt"),
            bbs.Path("files/util/A.ZIP") + "\r\n" + bbs.Path("files/util/B.ZIP") + "\r\n");
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("\r\nLogoff after Download? <Y>es <N>o <S>ound Alarm >N\r\n"
                               "Hit enter to start Download...or <A>bort...\r"));
  EXPECT_EQ(CountOf(plain, "Updating Download Counters..."), 1);
  EXPECT_THAT(plain, Not(HasSubstr("File not Sent")));

  const std::string util = DosDir(bbs, "files/util");
  EXPECT_EQ(bbs.ReadFile("system.log"), "20-Dec-26 14:00  Download  " + util +
                                            "A.ZIP, 1234 bytes\r\n"
                                            "20-Dec-26 14:00  Download  " +
                                            util + "B.ZIP, 5000 bytes\r\n");
  EXPECT_EQ(bbs.ReadFile("Download.log"), "20-Dec-26 14:00  Download  " + util +
                                              "A.ZIP, 1234 bytes JOHN SMITH\r\n"
                                              "20-Dec-26 14:00  Download  " +
                                              util + "B.ZIP, 5000 bytes JOHN SMITH\r\n");
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "A.ZIP        [1]A nice archive\r\nB.ZIP        [5] Another one\r\n");
  const UserRecordFields after = bbs.UserRecordAfter();
  EXPECT_EQ(after.UserDownloads, 3 + 2);
  EXPECT_EQ(after.UserDownK, 250 + 1 + 4);
  EXPECT_EQ(after.UserTodayK, 40 + 1 + 4);
  EXPECT_EQ(bbs.door().session.DailyKLeft, 500 - 5);
  EXPECT_FALSE(bbs.Exists("dsz.log"));  // read, then deleted
  EXPECT_TRUE(bbs.Exists("dl.lst"));    // kept until the next request
}

TEST(TransferTest, ResultLogLinesSentFailedReceivedAndBareNames) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.AddArea("Games", "files/games");
  bbs.WriteFile("files/games/G.ZIP", Bytes(2048));
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('E', 1234, bbs.Path("files/util/A.ZIP")) +  // failed
                                  DszLine('L', 5000, bbs.Path("files/util/B.ZIP")) +
                                  "\r\n" +                        // an empty line
                                  DszLine('s', 2048, "g.zip") +   // bare: found in the second area
                                  DszLine('R', 777, "NEW.ZIP") +  // received: upload directory
                                  DszLine('h', 5000, "b.zip"));   // bare: first area
  bbs.WriteFile("uploads/NEW.ZIP", Bytes(777));
  bbs.Config(kVirusScan) = "D";  // the received file is listed unchecked
  RequestByName(bbs, {"A"});
  bbs.CallerTypes("Came along\r\r");  // the received file's description
  bbs.CallerTypes("R");
  bbs.Run();

  const std::string games = DosDir(bbs, "files/games");
  const std::string util = DosDir(bbs, "files/util");
  // The file received went to the upload processing, in log order, as the upload
  // directory's file, with its size as logged (under 1 K: no kilobytes credited).
  EXPECT_EQ(bbs.ReadFile("system.log"), "20-Dec-26 14:00  Download  " + games +
                                            "G.ZIP, 2048 bytes\r\n"
                                            "20-Dec-26 14:00  Upload  " +
                                            DosDir(bbs, "uploads") +
                                            "NEW.ZIP, 777 bytes\r\n"
                                            "20-Dec-26 14:00  Download  " +
                                            util + "B.ZIP, 5000 bytes\r\n");
  EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("Came along"));
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, bbs.user.UserUploads + 1);
  EXPECT_EQ(bbs.UserRecordAfter().UserUpK, bbs.user.UserUpK);
  EXPECT_EQ(bbs.door().transfer.SentCount, 3);
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 3 + 2);
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "A.ZIP        A nice archive\r\nB.ZIP        [5] Another one\r\n");
}

TEST(TransferTest, HostPathsOfTheResultLogMeetAreasGivenWithADrive) {
  DoorSession bbs;
  TwoFiles(bbs);
  // The sysop wrote the area with a drive letter; the driver logs the host path.
  testing::MapDrive('Q', bbs.Path());
  bbs.areas[0].DlPath = "Q:\\FILES\\UTIL\\";
  bbs.areas[0].FilesBbsPath = "q:\\files\\util\\files.bbs";
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('z', 1234, bbs.Path("files/util/A.ZIP")));
  RequestByName(bbs, {"A"});
  bbs.CallerTypes("R");
  bbs.Run();
  testing::MapDrive('Q', "");
  EXPECT_EQ(bbs.ReadFile("driver-list.txt"), bbs.Path("files/util/A.ZIP") + "\r\n");
  EXPECT_EQ(bbs.ReadFile("system.log"),
            "20-Dec-26 14:00  Download  Q:\\FILES\\UTIL\\A.ZIP, 1234 bytes\r\n");
  EXPECT_THAT(bbs.ReadFile("files/util/FILES.BBS"), HasSubstr("A.ZIP        [1]A nice archive"));
}

TEST(TransferTest, NothingSentIsReportedAndNothingBooked) {
  struct Case {
    const char* name;
    std::string log;  // "-": the driver writes no log
  } cases[] = {
      {"only failed lines", DszLine('E', 1234, "A.ZIP") + DszLine('l', 1234, "A.ZIP")},
      {"no result log", "-"},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    TwoFiles(bbs);
    bbs.protocols = {DriverProtocol("D", 10)};
    WriteDriver(bbs);
    if (c.log != "-") bbs.WriteFile("result.log", c.log);
    RequestByName(bbs, {"A"}, "Y");  // logoff asked for, but nothing was sent
    bbs.CallerTypes("\r");           // the pause
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(),
                HasSubstr("<A>bort...\r\n\rFile not Sent...Hit Enter To Continue..."))
        << c.name;
    EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Logoff in 15 secs"))) << c.name;
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << c.name;
    EXPECT_FALSE(bbs.Exists("system.log")) << c.name;
    EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 3) << c.name;
  }
}

TEST(TransferTest, ErrorlevelDriverIsJudgedByItsExitCode) {
  struct Case {
    const char* name;
    std::string tail;
    bool sent;
  } cases[] = {
      {"exit 0", "exit 0", true},
      {"exit 1", "exit 1", false},
      {"driver missing", "no-such-driver-program", false},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    TwoFiles(bbs);
    bbs.protocols = {DriverProtocol("E", 1)};
    WriteDriver(bbs, c.tail);
    RequestByName(bbs, {"B"});
    bbs.CallerTypes("\r");  // the pause after "File not Sent..."
    bbs.CallerTypes("R");
    bbs.Run();
    // One file per transfer: the argument is the file itself.
    EXPECT_EQ(bbs.ReadFile("driver-args.txt"), bbs.Path("files/util/B.ZIP") + "\n") << c.name;
    EXPECT_FALSE(bbs.Exists(DownloadBatchName(bbs.door()))) << c.name;
    const std::string util = DosDir(bbs, "files/util");
    if (c.sent) {
      // Booked once, with the size shown with its leading blank.
      EXPECT_EQ(bbs.ReadFile("system.log"),
                "20-Dec-26 14:00  Download  " + util + "B.ZIP,  5000 bytes\r\n")
          << c.name;
      EXPECT_THAT(bbs.ReadFile("files/util/FILES.BBS"), HasSubstr("B.ZIP        [5] Another"));
      EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4) << c.name;
    } else {
      EXPECT_THAT(bbs.SentPlain(), HasSubstr("\n\rFile not Sent...")) << c.name;
      EXPECT_FALSE(bbs.Exists("system.log")) << c.name;
      EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 3) << c.name;
    }
  }
}

TEST(TransferTest, ErrorlevelBatchOfSeveralFilesIsBookedOnceUnderTheList) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.protocols = {DriverProtocol("E", 5)};
  WriteDriver(bbs);
  RequestByName(bbs, {"A", "B"});
  bbs.CallerTypes("R");
  bbs.Run();
  // No area holds "@...": no counter changes, and the batch is not free.
  EXPECT_EQ(bbs.ReadFile("system.log"), "20-Dec-26 14:00  Download  @" +
                                            bbs.door().settings.BbsPath + "DL.LST" +
                                            ",  6234 bytes\r\n");
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "A.ZIP        A nice archive\r\nB.ZIP        [4] Another one\r\n");
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4);
  EXPECT_EQ(bbs.UserRecordAfter().UserDownK, 250 + 6);
}

TEST(TransferTest, TimedDriverIsDoneWhenItTookTheExpectedMinutes) {
  // 2,000,000 bytes at 38400 bps with efficiency 90: 2000000 / 38400 x 11.5 / 60 x 0.9
  // = 8.98 minutes.
  struct Case {
    double seconds;  // the driver's run on the fake clock
    bool sent;
  } cases[] = {{8 * 60, false}, {9 * 60 + 40, true}};
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.WriteFile("files/util/BIG.ZIP", Bytes(2000000));
    bbs.user.UserDownloadLimit = 5000;
    bbs.protocols = {DriverProtocol("O", 1)};
    WriteDriver(bbs);
    ClockMovingInterpreter interpreter(bbs.clock, c.seconds);
    bbs.UseInterpreter(interpreter);
    RequestByName(bbs, {"BIG"});
    bbs.CallerTypes("\r");
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(interpreter.runs, 1) << c.seconds;
    EXPECT_EQ(bbs.Exists("system.log"), c.sent) << c.seconds;
    EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, c.sent ? 4 : 3) << c.seconds;
    EXPECT_EQ(CountOf(bbs.SentPlain(), "File not Sent..."), c.sent ? 0 : 1) << c.seconds;
  }
}

TEST(TransferTest, AbortBeforeTheStartRunsNoDriver) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.Config(kLogoffAllowed) = "D";
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.CallerTypes("DA\r\r");
  bbs.CallerTypes("a");  // abort
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Logoff after Download?")));
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Hit enter to start Download...or <A>bort...A"));
  EXPECT_FALSE(bbs.Exists("driver-args.txt"));
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to"));
}

TEST(TransferTest, LogoffCountdownFollowsASentFile) {
  struct Case {
    std::string answer;
    int bells;
  } cases[] = {{"Y", 0}, {"s", 15 * 3}};
  for (const Case& c : cases) {
    DoorSession bbs;
    TwoFiles(bbs);
    bbs.protocols = {DriverProtocol("D", 10)};
    WriteDriver(bbs);
    bbs.WriteFile("result.log", DszLine('z', 1234, bbs.Path("files/util/A.ZIP")));
    RequestByName(bbs, {"A"}, c.answer);
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Logoff in 15 secs  <L>ogOff Now <A>bort")) << c.answer;
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Thanks for using the Morva!")) << c.answer;
    EXPECT_EQ(CountOf(bbs.Sent(), "\a"), c.bells) << c.answer;
  }
}

TEST(TransferTest, MoreTaggedFilesAreOfferedAfterAOneFileTransfer) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.protocols = {DriverProtocol("E", 1)};
  WriteDriver(bbs);
  const std::string util = DosDir(bbs, "files/util");
  // Two files tagged in the lister (set here directly).
  Door& door = bbs.door();
  door.tags.Entries[0] = TagEntry{util + "A.ZIP       ", 1234, "", ""};
  door.tags.Entries[1] = TagEntry{util + "B.ZIP       ", 5000, "", ""};
  door.tags.TagCount = 2;
  door.tags.TagK = 1 + 4;
  bbs.CallerTypes("DY");   // download the tagged files
  bbs.CallerTypes("N\r");  // no logoff; start: B.ZIP, the last tagged
  bbs.CallerTypes("Y");    // more tagged files: yes
  bbs.CallerTypes("Y");    // the tagged files (now only A.ZIP)
  bbs.CallerTypes("N\r");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(CountOf(bbs.SentPlain(), "You have more tagged files, D/L them now? Y/N>Y"), 1);
  EXPECT_EQ(bbs.ReadFile("system.log"), "20-Dec-26 14:00  Download  " + util +
                                            "B.ZIP,  5000 bytes\r\n"
                                            "20-Dec-26 14:00  Download  " +
                                            util + "A.ZIP,  1234 bytes\r\n");
  EXPECT_EQ(bbs.door().tags.TagCount, 0);
  EXPECT_EQ(bbs.door().tags.TagK, 0);
}

TEST(TransferTest, TaggedBatchWithAResultLogDriverClearsTheTags) {
  DoorSession bbs;
  TwoFiles(bbs);
  bbs.protocols = {DriverProtocol("D", 10)};
  WriteDriver(bbs);
  bbs.WriteFile("result.log", DszLine('z', 1234, bbs.Path("files/util/A.ZIP")));
  const std::string util = DosDir(bbs, "files/util");
  Door& door = bbs.door();
  door.tags.Entries[0] = TagEntry{util + "A.ZIP       ", 1234, "", ""};
  door.tags.Entries[1] = TagEntry{util + "B.ZIP       ", 5000, "", ""};
  door.tags.TagCount = 2;
  door.tags.TagK = 5;
  door.tags.TagMinutes = 1;
  bbs.CallerTypes("DyN\r");
  bbs.CallerTypes("R");
  bbs.Run();
  // The tagged paths, without their padding, as host paths.
  EXPECT_EQ(bbs.ReadFile("driver-list.txt"),
            bbs.Path("files/util/A.ZIP") + "\r\n" + bbs.Path("files/util/B.ZIP") + "\r\n");
  EXPECT_EQ(bbs.door().tags.TagCount, 0);
  EXPECT_EQ(bbs.door().tags.TagK, 0);
  EXPECT_EQ(bbs.door().tags.TagMinutes, 0);
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("You have more tagged files")));
}

TEST(TransferTest, FileNamesReachTheDriverAsOneWordEach) {
  // Names DOS allows that mean something to a shell.
  for (const std::string name : {"A&B.ZIP", "X'Y.ZIP", "$(ID).ZIP"}) {
    DoorSession bbs;
    bbs.WriteFile("files/util/" + name, Bytes(100));
    bbs.protocols = {DriverProtocol("E", 1)};
    WriteDriver(bbs);
    RequestByName(bbs, {name});
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.ReadFile("driver-args.txt"), bbs.Path("files/util/" + name) + "\n") << name;
    EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4) << name;
  }
}

}  // namespace
}  // namespace morva
