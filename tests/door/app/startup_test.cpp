// Door start-up through whole sessions: the command tail, the values taken from the BBS
// files, the failures told apart, the area and protocol lists, the minimum speed.

#include "door/app/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "door/session/command_line.h"
#include "harness.h"

namespace morva {
namespace {

using testing::CountOf;
using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- the command tail -------------------------------------------------------------------

TEST(CommandTailTest, NamesTheTwoFiles) {
  // The argument words are joined into one tail and then split into a first word and the rest,
  // which is why one argument can hold two switches. Switch letters work in either case and in
  // either order, the names come out upper-cased, and a file that is not named keeps its default.
  struct Case {
    std::vector<std::string> words;
    std::string config;
    std::string protocol;
  };
  const Case cases[] = {
      {{}, "Morva.cnf", "Protocol.mv"},
      {{"/cc:\\door\\a.cnf"}, "C:\\DOOR\\A.CNF", "Protocol.mv"},
      {{"/CC:\\DOOR\\NODE2.CNF", "/PC:\\DOOR\\PROTOCOL.MV"},
       "C:\\DOOR\\NODE2.CNF",
       "C:\\DOOR\\PROTOCOL.MV"},
      {{"/PB.MV", "/CA.CNF"}, "A.CNF", "B.MV"},
      // Leading blanks and tabs before the first word are skipped.
      {{" \t /PB.MV"}, "Morva.cnf", "B.MV"},
      // A group runs to its closing mate, blanks included: the first word ends after it.
      {{"/P(A B).MV", "/CX.CNF"}, "X.CNF", "(A B).MV"},
      {{"/P\"A B\".MV /CX.CNF"}, "X.CNF", "\"A B\".MV"},
      // The rest of the tail is one text: a switch in it takes all of it.
      {{"/CA.CNF", "/PB.MV", "EXTRA"}, "A.CNF", "B.MV EXTRA"},
      // Words without switches change nothing.
      {{"NODE1"}, "Morva.cnf", "Protocol.mv"},
  };
  for (const Case& c : cases) {
    const DoorFileNames names = DoorFilesFromArguments(c.words);
    EXPECT_EQ(names.ConfigFile, c.config) << ::testing::PrintToString(c.words);
    EXPECT_EQ(names.ProtocolFile, c.protocol) << ::testing::PrintToString(c.words);
  }
}

// The first word ends at a blank outside a group, and the blanks around both parts are dropped.
// Parentheses, brackets, braces and quotes open a group.
TEST(CommandTailTest, SplitsTheFirstWordOff) {
  EXPECT_EQ(SplitCommandTail("  /CA.CNF   /PB.MV  ").first, "/CA.CNF");
  EXPECT_EQ(SplitCommandTail("  /CA.CNF   /PB.MV  ").rest, "/PB.MV");
  EXPECT_EQ(SplitCommandTail("[A B C] D").first, "[A B C]");
  // Inside a group only its own closing mate counts: the "(" within the braces is plain text, so
  // the word ends at "}" and not at the end of the tail.
  EXPECT_EQ(SplitCommandTail("{A (B} C").first, "{A (B}");
  // A group that is never closed runs to the end.
  EXPECT_EQ(SplitCommandTail("(A B C").first, "(A B C");
  EXPECT_EQ(SplitCommandTail("(A B C").rest, "");
}

// The session's files are set up under other names than the defaults, so reaching the menu with
// one protocol loaded shows that both switches were followed. The lower-case switches find the
// files all the same.
TEST(StartupTest, FilesNamedOnTheCommandLineAreRead) {
  DoorSession bbs;
  bbs.configName = "NODE2.CNF";
  bbs.protocolName = "PROTO2.MV";
  bbs.words = {"/cnode2.cnf", "/pproto2.mv"};
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("MORVA MAIN MENU"));
  EXPECT_EQ(bbs.door().protocols.size(), 1u);
}

// ---- failures ---------------------------------------------------------------------------

struct FailureCase {
  // Also used as the name of the generated test, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  // Changes a fresh session before it runs, to bring about one failure.
  std::function<void(DoorSession&)> setUp;
  // A view and not a copy: it has to point at text that outlives the table, as the failure
  // constants do.
  std::string_view message;
  bool callerSeesIt;     // the line was prepared before the failure
  bool recordReadFirst;  // the user record was read before the failure (and is handed back)
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter;
// without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name << " (" << c.message << ")";
}

class StartupFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each case must show its own message, on the sysop's screen and, once the line is prepared, to
// the caller too, and must end without reaching the menu. The two flags of the case decide what
// has to be cleaned up on the way out.
TEST_P(StartupFailureTest, ShowsItsOwnMessageAndLeaves) {
  const FailureCase& c = GetParam();
  DoorSession bbs;
  c.setUp(bbs);
  bbs.SysopTypes("x");  // answers the pause when the door waits for one
  bbs.Run();
  const std::string screen = bbs.Screen();
  EXPECT_THAT(screen, HasSubstr(std::string(c.message)));
  // A new failure message belongs in this list too. No message may contain another as part of its
  // text, or the absence check below would fail for a correct run.
  const std::string_view all[] = {kConfigFailure,     kDropFileFailure, kDszLogFailure,
                                  kUserRecordFailure, kProtocolFailure, kAreaTableFailure,
                                  kCallerStoreFailure};
  for (std::string_view other : all) {
    if (other != c.message) {
      EXPECT_THAT(screen, Not(HasSubstr(std::string(other))));
    }
  }
  EXPECT_THAT(screen, Not(HasSubstr("MORVA MAIN MENU")));
  // A line that was prepared must be released exactly once. In the other cases the failure comes
  // so early that the line is not even initialised.
  if (c.callerSeesIt) {
    EXPECT_THAT(bbs.Sent(), HasSubstr(std::string(c.message)));
    EXPECT_EQ(bbs.link.release_count(), 1);
  } else {
    EXPECT_EQ(bbs.Sent(), "");
    EXPECT_EQ(bbs.link.initialise_count(), 0);
  }
  // The user record is handed back only when it had been read.
  EXPECT_EQ(bbs.UserRecordRewritten(), c.recordReadFirst);
  // Some cases run without this file, CallerStoreDamaged for one. Where it exists its bytes must
  // be unchanged, whether it was handed back or left alone.
  if (bbs.Exists("EXITINFO.BBS")) {
    EXPECT_EQ(bbs.UserRecordBytes(), bbs.UserRecordBefore());
  }
}

// The last two cases carry true for both flags: by the time the protocol and area tables are read,
// the line is prepared and the user record is loaded. A step moved across that point in start-up
// changes the flags of its case.
const FailureCase kFailures[] = {
    {"NoConfiguration", [](DoorSession& b) { b.writeConfig = false; }, kConfigFailure, false,
     false},
    {"ShortConfiguration",
     [](DoorSession& b) {
       // The usual file is held back and a two-line one takes its place: a configuration that is
       // too short gives the same message as a missing one.
       b.writeConfig = false;
       b.WriteFile("Morva.cnf", std::string("x\r\n") + "y\r\n");
     },
     kConfigFailure, false, false},
    {"NoDropFile", [](DoorSession& b) { b.writeDropFile = false; }, kDropFileFailure, false, false},
    {"DropFileOfElevenLines", [](DoorSession& b) { b.drop.resize(11); }, kConfigFailure, false,
     false},
    {"ConnectRateThatIsNoNumber", [](DoorSession& b) { b.drop[4] = "FAST"; }, kConfigFailure, false,
     false},
    {"DoorSysCutShort",
     [](DoorSession& b) {
       // The drop-file message is kept for a file that cannot be found. One that is there but cut
       // short, like these four lines, is reported with the configuration message, as are the
       // eleven-line file and the rate "FAST" above.
       b.writeDropFile = false;
       b.WriteFile("node1/DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n");
       b.words = {"/Dnode1/DOOR.SYS"};
     },
     kConfigFailure, false, false},
    {"NodeSwitchOutOfRange", [](DoorSession& b) { b.words = {"/N256"}; }, kConfigFailure, false,
     false},
    {"DailyLimitSwitchNoNumber", [](DoorSession& b) { b.words = {"/K5O0"}; }, kConfigFailure, false,
     false},
    {"NoDropFileWhereSlashDSays", [](DoorSession& b) { b.words = {"/DNOSUCH/DOOR32.SYS"}; },
     kDropFileFailure, false, false},
    {"NoDszLog", [](DoorSession& b) { b.environment.erase("DSZLOG"); }, kDszLogFailure, false,
     false},
    {"CallerStoreDamaged",
     [](DoorSession& b) {
       // EXITINFO.BBS is held back and callers.db supplied. Its first words are those of a SQLite
       // file but filler follows, so it is recognised by its failure as a damaged store and not as
       // a missing user record.
       b.writeUserRecord = false;
       b.WriteFile("callers.db", "SQLite format 3" + std::string(200, 'x'));
     },
     kCallerStoreFailure, false, false},
    {"ShortUserRecord",
     [](DoorSession& b) {
       // 100 bytes are less than one user record. The record counts as not read, so nothing is
       // handed back at the end.
       b.writeUserRecord = false;
       b.WriteFile("EXITINFO.BBS", std::string(100, 'u'));
     },
     kUserRecordFailure, false, false},
    {"ProtocolTableInAMissingDirectory",
     [](DoorSession& b) { b.words = {"/PNOSUCH\\PROTOCOL.MV"}; }, kProtocolFailure, true, true},
    {"NoAreaTable", [](DoorSession& b) { b.writeAreas = false; }, kAreaTableFailure, true, true},
};

// Turns the case name into the last part of the test name, as in
// Failures/StartupFailureTest.ShowsItsOwnMessageAndLeaves/NoDszLog, so one case can be run by
// itself.
INSTANTIATE_TEST_SUITE_P(Failures, StartupFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

// Leaving must not write back a record that could not be read whole, not even padded to its full
// length: the same 100 bytes have to be there afterwards.
TEST(StartupTest, ShortUserRecordIsLeftAsItWas) {
  DoorSession bbs;
  bbs.writeUserRecord = false;
  bbs.WriteFile("EXITINFO.BBS", std::string(100, 'u'));
  bbs.Run();
  EXPECT_EQ(bbs.UserRecordBytes(), std::string(100, 'u'));
}

// Looking for the user record must not create it as a side effect, unlike the protocol table,
// which start-up does create when it is missing.
TEST(StartupTest, MissingUserRecordIsNotCreated) {
  DoorSession bbs;
  bbs.writeUserRecord = false;
  bbs.Run();
  EXPECT_FALSE(bbs.Exists("EXITINFO.BBS"));
}

// The minutes allowed come from the drop file, and start-up stops at the configuration before it
// gets that far. No sysop key is supplied, so the pause has to end by itself.
TEST(StartupTest, FailureBeforeTheDropFileEndsAtOnceForWantOfTime) {
  DoorSession bbs;
  bbs.writeConfig = false;
  bbs.Run();
  // No time is allowed yet: the pause finds it used up, warns, hangs up (2 s) and leaves.
  const std::string screen = bbs.Screen();
  EXPECT_THAT(screen, HasSubstr("Door.cfg error...Check your setup!"));
  EXPECT_THAT(screen, HasSubstr("Only Two minutes Left!"));
  EXPECT_NEAR(bbs.Seconds(), 2.0, 0.5);
}

// Here the drop file has already been read and there is time left, so the pause lasts until a key
// comes. The key at 100 seconds sets the length of the session.
TEST(StartupTest, LaterFailureWaitsForTheSysopToReadIt) {
  DoorSession bbs;
  bbs.environment.erase("DSZLOG");
  bbs.SysopKeyAt(100, "x");
  bbs.Run();
  EXPECT_THAT(bbs.Screen(), HasSubstr("DSZLOG Enviromental Variable not set! Read the DOCS!"));
  EXPECT_THAT(bbs.Screen(), HasSubstr("Hit Enter To Continue..."));
  EXPECT_NEAR(bbs.Seconds(), 100.0, 1.5);
  // Two minutes went by during the pause, and no status line is there yet to show them.
  EXPECT_EQ(bbs.Row(24), std::string(80, ' '));
  EXPECT_EQ(bbs.Row(25), std::string(80, ' '));
}

// With no console present nobody could answer a pause, so the failure goes out as a single report
// and the door leaves within a second. The first session lacks DSZLOG, the second its drop file.
TEST(StartupTest, HeadlessFailureIsReportedWithItsReasonAndNotWaitedOut) {
  DoorSession bbs;
  bbs.console.SetPresent(false);
  bbs.environment.erase("DSZLOG");
  bbs.Run();
  ASSERT_EQ(bbs.Reports().size(), 1u);
  EXPECT_THAT(bbs.Reports()[0], HasSubstr("morva: DSZLOG Enviromental Variable not set!"));
  EXPECT_LT(bbs.Seconds(), 1.0);

  DoorSession missing;
  missing.console.SetPresent(false);
  missing.writeDropFile = false;
  missing.Run();
  ASSERT_EQ(missing.Reports().size(), 1u);
  EXPECT_THAT(missing.Reports()[0], HasSubstr("Error in DORINFO1.DEF, or file not found!"));
  // Besides the fixed message, the report carries the name of the file that was tried, here in
  // lower case.
  EXPECT_THAT(missing.Reports()[0], HasSubstr("dorinfo1.def"));
}

// The node number from the configuration takes the place of the 1 in DORINFO1.DEF. Reaching the
// menu shows that the door read the file for node 3.
TEST(StartupTest, NodeNumberNamesTheDropFile) {
  DoorSession bbs;
  bbs.Config(kNodeNumber) = "3";
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_TRUE(bbs.Exists("DORINFO3.DEF"));
  EXPECT_THAT(bbs.Sent(), HasSubstr("MORVA MAIN MENU"));
}

// ---- values taken at start-up -----------------------------------------------------------

TEST(StartupTest, TakesTheSessionValues) {
  DoorSession bbs;
  // The index is the drop-file line minus one: 0 is the BBS name, 3 the port, 6 and 7 the caller's
  // names, 9 the graphics mode, 10 the security level and 11 the minutes allowed.
  bbs.drop[0] = "THE BIG BBS";
  bbs.drop[3] = "COM2";
  bbs.drop[6] = "MARY";
  bbs.drop[7] = "JONES";
  bbs.drop[9] = "1";
  bbs.drop[10] = "25";
  bbs.drop[11] = "45";
  // This attribute bit is what makes HoursExempt true below.
  bbs.user.UserAttrib = 0x20;
  // The trailing blanks are dropped and a backslash is added before the file name, which gives
  // C:\QB\default.mv below.
  bbs.environment["QUICK"] = "C:\\QB  ";
  bbs.WriteFile("dsz.log", "stale");
  bbs.clock.Set(DosDateTime{2026, 12, 20, 14, 0, 29}, 0.6);
  bbs.CallerTypes("AR");  // no stored protocol choice in C:\QB: "A" leaves the choice
  bbs.Run();
  const SessionValues& s = bbs.door().session;
  EXPECT_EQ(s.DorinfoBbsName, "THE BIG BBS");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.ConnectBaud, 38400);
  EXPECT_TRUE(s.RemoteMode);
  EXPECT_EQ(s.CallerName, "MARY JONES");
  EXPECT_EQ(s.GraphicsMode, "1");
  EXPECT_EQ(s.SecurityLevel, 25);
  // The programs the door runs (the archive viewer) get the caller's level.
  ASSERT_NE(getenv("MORVA_CALLER_SECURITY"), nullptr);
  // The variable is set in the environment of the door's own process, from which the programs it
  // starts inherit it. The level is passed on as text.
  EXPECT_STREQ(getenv("MORVA_CALLER_SECURITY"), "25");
  EXPECT_EQ(s.TimeAllowed, 45);
  // 14:00:29.6 rounds to 14:00:30, still minute 840.
  EXPECT_EQ(s.StartMinute, 840);
  EXPECT_EQ(s.StartDrive, "C:");
  EXPECT_EQ(s.Today, "12-20-26");
  EXPECT_EQ(s.LogDate, "20-Dec-26");
  EXPECT_TRUE(s.HoursExempt);
  EXPECT_EQ(s.DefaultProtocolFile, "C:\\QB\\default.mv");
  EXPECT_FALSE(bbs.Exists("dsz.log"));  // the stale result log is gone
  EXPECT_EQ(bbs.link.initialise_count(), 1);
}

// 14:00:59.6 becomes 14:01:00 before the minute is taken, so the result is 14 * 60 + 1 = 841.
// Dropping the fraction would give 840.
TEST(StartupTest, StartMinuteRoundsToTheNearestSecondFirst) {
  DoorSession bbs;
  bbs.clock.Set(DosDateTime{2026, 12, 20, 14, 0, 59}, 0.6);  // rounds to 14:01:00
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.StartMinute, 841);
}

// Only one digit is looked at, so "COM10" is read as port 1 and gives 0. The result does not go
// below zero: "COM0" gives 0 as well, not -1.
TEST(StartupTest, ComPortIsTheFourthCharacterMinusOne) {
  const std::pair<const char*, int64_t> cases[] = {
      {"COM0", 0}, {"COM1", 0}, {"COM2", 1}, {"COM4", 3}, {"COM10", 0}};
  for (const auto& [line, port] : cases) {
    DoorSession bbs;
    bbs.drop[3] = line;
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.door().session.ComPort, port) << line;
  }
}

// An empty last name stands as one blank, and the separator is added as usual: "JOHN" and two
// blanks, six characters. The blanks are kept in the session's name.
TEST(StartupTest, EmptyLastNameGivesTwoBlanks) {
  DoorSession bbs;
  bbs.drop[7] = "";
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.CallerName, "JOHN  ");
}

// The BBS type decides which variable names the home directory: with "Remote Access" RA is used
// even though QUICK is set. A backslash already at its end is not doubled. With no home at all,
// the bare file name is left.
TEST(StartupTest, RemoteAccessTakesTheHomeFromRa) {
  DoorSession bbs;
  bbs.Config(kBbsType) = "Remote Access";
  bbs.environment["QUICK"] = "C:\\QB";
  bbs.environment["RA"] = "D:\\RA\\";
  // D:\RA holds no stored choice for this caller, so start-up asks first: "A" aborts that and "R"
  // leaves the menu.
  bbs.CallerTypes("AR");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.DefaultProtocolFile, "D:\\RA\\default.mv");

  DoorSession none;
  none.CallerTypes("R");
  none.Run();
  EXPECT_EQ(none.door().session.DefaultProtocolFile, "default.mv");
}

// The record says 40K were downloaded on the day of the last call. If that day is today, 500 - 40
// = 460 remain; if it was the day before, the 40 no longer count and the full 500 are left.
TEST(StartupTest, DailyAllowanceCountsTodaysDownloadsOnlyWhenTheLastCallWasToday) {
  DoorSession today;
  today.user.UserLastDate = "12-20-26";
  today.CallerTypes("R");
  today.Run();
  EXPECT_EQ(today.door().session.DailyKLeft, 500 - 40);

  DoorSession yesterday;  // the default record's last call was on 12-19-26
  yesterday.CallerTypes("R");
  yesterday.Run();
  EXPECT_EQ(yesterday.door().session.DailyKLeft, 500);
  EXPECT_EQ(yesterday.UserRecordAfter().UserTodayK, 40);  // not reset by the door
}

// A flag is a letter for the byte and a digit for the bit: D is byte 3 and D2 its bit 0x02, so
// 0x02 passes and 0x01 does not. "A1" is not satisfied by bit 0x01 of the D byte. "XX" and an
// empty flag exempt every caller.
TEST(StartupTest, RatioExemption) {
  struct Case {
    const char* flag;
    uint8_t flagsD;
    bool exempt;
  };
  const Case cases[] = {
      {"XX", 0, true}, {"", 0, true}, {"D2", 0x02, true}, {"D2", 0x01, false}, {"A1", 0x01, false},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.Config(kRatioExemptFlag) = c.flag;
    bbs.user.UserFlags[3] = c.flagsD;
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.door().session.RatioExempt, c.exempt) << c.flag << " " << int{c.flagsD};
  }
}

// A connect rate of 0 marks a session at the local console, so the sysop types the keys. The rate
// then counts as 2400, which is also what B$ in a command becomes, while F$ is left in place at
// this stage. The line is neither initialised nor released, and nothing is sent.
TEST(StartupTest, LocalSessionNeverTouchesTheLine) {
  DoorSession bbs;
  bbs.SetConnectRate(0);
  bbs.protocols[0].DownloadCommand = "SZ -b B$ F$";
  bbs.SysopTypes("R");
  bbs.Run();
  const SessionValues& s = bbs.door().session;
  EXPECT_FALSE(s.RemoteMode);
  EXPECT_EQ(s.ConnectBaud, 2400);
  EXPECT_EQ(bbs.door().protocol.DownloadCommand, "SZ -b 2400 F$");
  EXPECT_EQ(bbs.Sent(), "");
  EXPECT_EQ(bbs.link.initialise_count(), 0);
  EXPECT_EQ(bbs.link.release_count(), 0);
  EXPECT_THAT(bbs.Screen(), HasSubstr("Returning to MORVA TEST BBS"));
}

// ---- the tables -------------------------------------------------------------------------

TEST(StartupTest, ProtocolTableOfFourHundredBytesGivesTwoProtocols) {
  // The file holds two whole records and then 40 blanks. The blanks are too short for a record, so
  // they add no third protocol and cause no failure.
  DoorSession bbs;
  bbs.writeProtocols = false;
  ProtocolRecord x = bbs.protocols[0];
  x.ProtocolKey = "X";
  x.ProtocolDesc = "Xmodem";
  x.DownloadCommand = "mvdsz send B$ xmodem";
  x.Efficiency = 80;
  x.ResultType = "E";
  x.FilesAllowed = 1;
  bbs.WriteFile("Protocol.mv", EncodeProtocolRecord(bbs.protocols[0]) + EncodeProtocolRecord(x) +
                                   std::string(40, ' '));
  bbs.CallerTypes("R");
  bbs.Run();
  const Door& door = bbs.door();
  ASSERT_EQ(door.protocols.size(), 2u);
  EXPECT_EQ(door.protocols[1].Name, "Xmodem");
  // B$ is replaced by the connect rate in every loaded protocol, not only in the current one.
  EXPECT_EQ(door.protocols[1].DownloadCommand, "mvdsz send 38400 xmodem");
  // Protocol 1 is current.
  EXPECT_EQ(door.protocol.Number, 1);
  EXPECT_EQ(door.protocol.Name, "Zmodem");
  EXPECT_EQ(door.protocol.DownloadCommand, "mvdsz send 38400 zmodem");
  EXPECT_EQ(door.protocol.UploadCommand, "mvdsz receive 38400 zmodem");
  EXPECT_EQ(door.protocol.FilesAllowed, 10);
  EXPECT_EQ(door.protocol.ResultType, "D");
  EXPECT_FLOAT_EQ(door.protocol.Efficiency, 0.9f);
}

// A missing table is no failure as long as the file can be created; the missing directory among
// the failure cases above is what makes it one. The session then runs with no current protocol,
// number 0.
TEST(StartupTest, MissingProtocolTableIsCreatedEmpty) {
  DoorSession bbs;
  bbs.writeProtocols = false;
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_TRUE(bbs.Exists("Protocol.mv"));
  EXPECT_TRUE(bbs.door().protocols.empty());
  EXPECT_EQ(bbs.door().protocol.Number, 0);
  EXPECT_THAT(bbs.Sent(), HasSubstr("MORVA MAIN MENU"));
}

// An area needs both its flag and its level. This caller has level 10 and flag D2, so level 10
// passes and 11 does not, D2 passes and D3 does not. Flags compare without regard to case: "xx" is
// open to everyone and "d2" equals D2. The refused areas still appear in All, which keeps six.
TEST(StartupTest, AccessibleAreasPassTheFlagAndSecurityTests) {
  DoorSession bbs;
  bbs.areas.clear();
  bbs.drop[10] = "10";
  bbs.user.UserFlags[3] = 0x02;  // D2
  bbs.AddArea("Lower xx", "files/a", 0, "xx");
  bbs.AddArea("Level 10", "files/b", 10);
  bbs.AddArea("Level 11", "files/c", 11);
  bbs.AddArea("Flag D2", "files/d", 0, "D2");
  bbs.AddArea("Flag D3", "files/e", 0, "D3");
  bbs.AddArea("Lower d2", "files/f", 0, "d2");
  bbs.CallerTypes("R");
  bbs.Run();
  const AreaLists& lists = bbs.door().areas;
  std::vector<std::string> names;
  for (const AccessibleArea& area : lists.Accessible) names.push_back(area.AreaName);
  EXPECT_EQ(names, (std::vector<std::string>{"Lower xx", "Level 10", "Flag D2", "Lower d2"}));
  EXPECT_EQ(lists.DownloadDirCount, 4);
  ASSERT_EQ(lists.All.size(), 6u);
  // The level is held as text in the list, although the area was added with a number.
  EXPECT_EQ(lists.Accessible[1].AreaSecurity, "10");
}

// The two lists treat the same path differently. Accessible gets upper case, backslashes for
// slashes and a closing backslash, so "c:/uploads" becomes "C:\UPLOADS\". All gets the trimming
// and the closing backslash but keeps the case. The path of files.bbs is passed on as written.
TEST(StartupTest, AreaPathsAreNormalised) {
  DoorSession bbs;
  bbs.areas.clear();
  bbs.areas.push_back(AreaEntry{"c:\\files\\util", "Util", 0, "XX", "Y", "c:/uploads",
                                "c:\\files\\util\\files.bbs", "Y", "N"});
  bbs.areas.push_back(AreaEntry{"c:\\files\\games  ", "Games", 0, "XX", "N", "c:\\up\\",
                                "c:\\files\\games\\files.bbs", "N", "N"});
  bbs.CallerTypes("R");
  bbs.Run();
  const AreaLists& lists = bbs.door().areas;
  ASSERT_EQ(lists.Accessible.size(), 2u);
  EXPECT_EQ(lists.Accessible[0].DlPath, "C:\\FILES\\UTIL\\");
  EXPECT_EQ(lists.Accessible[0].UlPath, "C:\\UPLOADS\\");
  EXPECT_EQ(lists.Accessible[0].FreeArea, "Y");
  EXPECT_EQ(lists.Accessible[0].FilesBbsPath, "c:\\files\\util\\files.bbs");
  ASSERT_EQ(lists.All.size(), 2u);
  EXPECT_EQ(lists.All[0].DlPath, "c:\\files\\util\\");
  EXPECT_EQ(lists.All[1].DlPath, "c:\\files\\games\\");  // right-trimmed, case kept
  EXPECT_EQ(lists.All[1].GlobalSearch, "N");
}

// The two areas added here join the session's own, which makes three, and the tape directory
// raises only the count to four. It is held in TapeDlPath and not in Accessible, so the count is
// not a valid bound for indexing that list while tape support is on.
TEST(StartupTest, TapeDirectoryIsOneMoreDownloadDirectory) {
  DoorSession bbs;
  bbs.Config(kTapeSupport) = "E";
  bbs.AddArea("Two", "files/two");
  bbs.AddArea("Three", "files/three");
  bbs.CallerTypes("R");
  bbs.Run();
  const AreaLists& lists = bbs.door().areas;
  EXPECT_EQ(lists.Accessible.size(), 3u);
  EXPECT_EQ(lists.DownloadDirCount, 4);
  EXPECT_EQ(lists.TapeDlPath, bbs.door().settings.TapeDir);
}

// ---- minimum speed ----------------------------------------------------------------------

TEST(StartupTest, SlowCallerIsRefusedAndReturnedToTheBbs) {
  // The rate of 2400 is below the minimum of 9600, and the flag is set to D2 because a flag of
  // "XX" would exempt every caller from the check.
  DoorSession bbs;
  bbs.SetConnectRate(2400);
  bbs.Config(kMinBaud) = "9600";
  bbs.Config(kRatioExemptFlag) = "D2";
  bbs.drop[9] = "1";  // an ANSI caller: the colours are still empty at this point
  // Answers the pause after the refusal; the menu is not reached.
  bbs.CallerTypes("x");
  bbs.Run();
  // An ANSI caller's screen is cleared with ESC[2J ESC[H after the form feed as well.
  EXPECT_EQ(bbs.Sent(),
            "\f\x1b[2J\x1b[H\r\nSorry, minimum baud rate for transfers is 9600 baud\r\n"
            "Hit Enter To Continue...\f\x1b[2J\x1b[HReturning to MORVA TEST BBS . . .");
  // The user record was already loaded, so it is handed back, byte for byte as it was. DTR stays
  // up because the caller returns to the BBS and is not hung up on.
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_EQ(bbs.UserRecordBytes(), bbs.UserRecordBefore());
  EXPECT_EQ(bbs.link.lower_dtr_count(), 0);
}

// The check refuses only a rate below the minimum: 9600 against 9600 passes and 9600 against 9601
// does not. Rate 0 is compared as 2400, so a local session can be refused too.
TEST(StartupTest, MinimumSpeedEdges) {
  struct Case {
    int64_t baud;
    const char* minBaud;
    const char* exemptFlag;
    bool refused;
  };
  const Case cases[] = {
      {0, "2400", "D2", false},     // a local session counts as 2400
      {0, "2401", "D2", true},      //
      {2400, "9600", "XX", false},  // every caller exempt
      {9600, "9600", "D2", false}, {9600, "9601", "D2", true},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.SetConnectRate(c.baud);
    bbs.Config(kMinBaud) = c.minBaud;
    bbs.Config(kRatioExemptFlag) = c.exemptFlag;
    // A local session has no caller on the line, so the key must come from the console. In the
    // refused cases the same "R" answers the pause instead of the menu.
    if (c.baud == 0) {
      bbs.SysopTypes("R");
    } else {
      bbs.CallerTypes("R");
    }
    // The screen is cleared as the session goes on, so these texts may be gone at the end. The
    // watches have to be set before Run() to catch them when they appear.
    bbs.WatchScreenFor("Sorry, minimum baud rate for transfers is");
    bbs.WatchScreenFor("MORVA MAIN MENU");
    bbs.Run();
    EXPECT_EQ(bbs.Seen("Sorry, minimum baud rate for transfers is"), c.refused)
        << c.baud << " " << c.minBaud;
    EXPECT_EQ(bbs.Seen("MORVA MAIN MENU"), !c.refused) << c.baud << " " << c.minBaud;
  }
}

}  // namespace
}  // namespace morva
