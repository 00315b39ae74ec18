// The ways out of the door in whole sessions and what each hands back: the user record,
// the system log line, the hang-up, end signals; the session error trap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/session/leave.h"
#include "door/session/place.h"
#include "door_fixture.h"
#include "harness.h"
#include "platform/os/end_signal.h"
#include "platform/screen/local_console.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::CountOf;
using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(LeaveTest, ReturnAsTheFirstKeyHandsTheRecordBackUnchanged) {
  DoorSession bbs;
  bbs.userRecordTail = "bytes after the record, never touched";
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_EQ(bbs.UserRecordBytes(), bbs.UserRecordBefore());
  EXPECT_EQ(bbs.link.lower_dtr_count(), 0);
  EXPECT_EQ(bbs.link.release_count(), 1);
  EXPECT_FALSE(bbs.Exists("system.log"));
}

TEST(LeaveTest, ReturnMessageInColour) {
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  EXPECT_EQ(
      sent.substr(sent.rfind('\f') - 4),
      "\x1b[0m\f\x1b[2J\x1b[H\x1b[0;1;34mReturning to \x1b[0;1;33mMORVA TEST BBS\x1b[0;1;34m . . ."
      "\x1b[0;37m");
}

TEST(LeaveTest, GoodbyeLogsOffInTheQuickBbsStyle) {
  DoorSession bbs;
  bbs.CallerTypes("G");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("Choice >Thanks for using the Morva!....Bye..."));
  EXPECT_EQ(bbs.ReadFile("system.log"), "20-Dec-26 14:00  Normal Loggoff from Morva\r\n");
  EXPECT_EQ(bbs.link.lower_dtr_count(), 1);
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_EQ(bbs.UserRecordBytes(), bbs.UserRecordBefore());
}

TEST(LeaveTest, GoodbyeLogsOffInTheRemoteAccessStyle) {
  DoorSession bbs;
  bbs.Config(kBbsType) = "REMOTE ACCESS";
  bbs.Config(kNodeNumber) = "3";
  bbs.WriteFile("system.log", "earlier line\r\n");
  bbs.CallerTypes("G");
  bbs.Run();
  EXPECT_THAT(bbs.ReadFile("system.log"),
              MatchesRegex("earlier line\r\n> 14:00:0[0-9]  RA03  Normal Loggoff from Morva\r\n"));
}

TEST(LeaveTest, SysopReturnLeavesWithoutHangingUp) {
  DoorSession bbs;
  bbs.SysopKey(scan::kAltR);
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), Not(HasSubstr("Returning to")));
  EXPECT_EQ(bbs.link.lower_dtr_count(), 0);
  EXPECT_TRUE(bbs.UserRecordRewritten());
}

TEST(LeaveTest, SysopHangUpLowersDtrAndHandsTheRecordBack) {
  DoorSession bbs;
  bbs.SysopKey(scan::kAltH);
  bbs.Run();
  EXPECT_EQ(bbs.link.lower_dtr_count(), 1);
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_FALSE(bbs.Exists("system.log"));
}

TEST(LeaveTest, TimeUsedUpHangsUpAndHandsTheRecordBack) {
  DoorSession bbs;
  bbs.drop[11] = "2";
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("Only Two minutes Left!"));
  EXPECT_EQ(bbs.link.lower_dtr_count(), 1);
  EXPECT_LT(bbs.Seconds(), 150);  // before any inactivity
  EXPECT_TRUE(bbs.UserRecordRewritten());
}

TEST(LeaveTest, CarrierLostAtTheMenuEndsTheSessionQuietly) {
  DoorSession bbs;
  bbs.link.DropCarrierAt(5);
  bbs.Run();
  EXPECT_NEAR(bbs.Seconds(), 5, 1.5);
  EXPECT_EQ(bbs.link.lower_dtr_count(), 0);
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_EQ(bbs.link.SentAfterCarrierLoss(), "");
}

TEST(LeaveTest, ALocalSessionWhoseTerminalClosesEndsAtOnce) {
  // The terminal of a local session is the caller's: when it goes away the caller has
  // gone, as with a lost carrier, at the main menu and at the first prompt alike. A remote
  // session loses only the sysop's screen and goes on until its caller leaves (idle here).
  struct Case {
    const char* what;
    int64_t baud;
    bool storedProtocol;
    double endsAt;
  };
  const Case cases[] = {
      {"local, at the main menu", 0, true, 5},
      {"local, at the protocol choice of start-up", 0, false, 5},
      {"remote", 38400, true, 183},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.SetConnectRate(c.baud);
    if (!c.storedProtocol) bbs.storedProtocol.reset();
    bbs.onKeyboardLook = [&bbs] {
      if (bbs.Seconds() >= 5) bbs.console.SetPresent(false);
    };
    bbs.Run();
    EXPECT_NEAR(bbs.Seconds(), c.endsAt, 1.5) << c.what;
    EXPECT_TRUE(bbs.UserRecordRewritten()) << c.what;
  }
}

// Before the main menu too: a caller who drops at start-up's protocol question or at the
// minimum-speed refusal does not hold the node until the inactivity limit.
TEST(LeaveTest, CarrierLostBeforeTheMainMenuEndsTheSessionAtOnce) {
  for (const bool slow : {false, true}) {
    DoorSession bbs;
    bbs.storedProtocol.reset();  // start-up asks for a protocol
    if (slow) bbs.Config(kMinBaud) = "57600";
    bbs.link.DropCarrierAt(5);
    bbs.Run();
    EXPECT_NEAR(bbs.Seconds(), 5, 1.5) << slow;
    EXPECT_TRUE(bbs.UserRecordRewritten()) << slow;
    EXPECT_EQ(bbs.link.SentAfterCarrierLoss(), "") << slow;
  }
}

TEST(LeaveTest, SysopTimeChangesAreHandedBackAndClamped) {
  DoorSession bbs;
  bbs.SysopKey(scan::kPgUp);
  bbs.SysopKey(scan::kPgUp);
  bbs.SysopKey(scan::kPgUp);
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.UserRecordAfter().UserTimeLimit, 93);
  EXPECT_EQ(bbs.UserRecordAfter().UserElapsed, 9);

  DoorSession edge;
  edge.user.UserTimeLimit = 32767;
  edge.user.UserElapsed = -32768;
  edge.SysopKey(scan::kPgUp);
  edge.CallerTypes("R");
  edge.Run();
  EXPECT_EQ(edge.door().user.UserTimeLimit, 32768);        // held wide in the session
  EXPECT_EQ(edge.UserRecordAfter().UserTimeLimit, 32767);  // stored clamped, never wrapped
  EXPECT_EQ(edge.UserRecordAfter().UserElapsed, -32768);
}

// ---- the logoff countdown ---------------------------------------------------------------

// ---- the session error trap ---------------------------------------------------------------

TEST(ErrorTrapTest, ReportsTheErrorLogsItAndGoesOnAtTheMenu) {
  DoorSession bbs;
  bbs.ExpectErrorTrap();
  bbs.Config(kBbsLogPath) = bbs.Path("missing/system.log");
  bbs.CallerTypes("Gx");
  bbs.CallerTypes("Gx");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string report =
      "\f\r\nAn Error has occured, code: 76"
      "\r\nPlease Leave a message to Sysop Telling Exactly how the error occured"
      "\r\nHit Enter To Continue...";
  EXPECT_EQ(CountOf(bbs.Sent(), report), 2);
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 3);
  const std::string lines = bbs.ReadFile("error.mv");
  EXPECT_THAT(lines, MatchesRegex("12-20-2026 14:00:0[0-9] Error code: 76\r\n"
                                  "12-20-2026 14:00:0[0-9] Error code: 76\r\n"));
  EXPECT_THAT(bbs.Sent(), HasSubstr("Returning to"));
}

TEST(ErrorTrapTest, ReportInColour) {
  DoorSession bbs;
  bbs.ExpectErrorTrap();
  bbs.drop[9] = "1";
  bbs.Config(kBbsLogPath) = bbs.Path("missing/system.log");
  bbs.CallerTypes("Gx");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("\r\n\x1b[0;1;31mAn Error has occured, code:\x1b[0;1;37m 76"
                                    "\r\n\x1b[0;1;36mPlease Leave a message"));
}

TEST(ErrorTrapTest, FailureInsideTheTrapEndsTheSessionAndHandsTheRecordBack) {
  DoorSession bbs;
  bbs.Config(kBbsLogPath) = bbs.Path("missing/system.log");
  std::filesystem::create_directory(bbs.Path("error.mv"));  // error.mv cannot be written
  bbs.CallerTypes("Gx");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("An Error has occured, code: 76"));
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 1);
  EXPECT_THAT(bbs.Sent(), Not(HasSubstr("Returning to")));
  EXPECT_EQ(bbs.AnswersLeft(), 1u);  // the "R" was never needed
  EXPECT_TRUE(bbs.UserRecordRewritten());
}

}  // namespace
}  // namespace morva

namespace morva {
namespace {

// The end signals, as the door takes SIGTERM, SIGINT and SIGHUP; SIGUSR2 stands in for them
// here so that nothing else in the test process reacts to it.
class EndSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CatchEndSignals({SIGUSR2});
    ClearEndSignal();
  }
  void TearDown() override {
    ClearEndSignal();
    signal(SIGUSR2, SIG_IGN);
  }
  static std::string KillDoor() { return "kill -USR2 " + std::to_string(getpid()); }
};

// True when the process `pid` (a `sleep`) is no longer running: gone, or ended and only
// waiting to be reaped. An ended process whose parent died before it belongs to the
// system's first process, which may take seconds to reap it, so a zombie counts as ended.
bool SleeperRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) {
    return false;
  }
  const char state = text[close + 2];
  // The pid may have gone to another program since: only a sleep that runs counts.
  return text.substr(open + 1, close - open - 1) == "sleep" && state != 'Z' && state != 'X';
}

// Waits for the sleeper to end, for at most `limit` (which stays well below the sleep's
// own length, so that an end found is the door's doing).
bool SleeperEndsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (SleeperRunning(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(20000);
  }
  return true;
}

// A signal that comes while a program runs (here sent by the viewer itself) ends the
// session at the next look, the record handed back, as for a lost carrier.
TEST_F(EndSignalTest, SignalAtTheMenuHandsTheRecordBack) {
  DoorSession bbs;
  bbs.Config(kZipViewer) = KillDoor();
  bbs.CallerTypes("V");
  bbs.Run();  // no further key: the session must end by itself
  EXPECT_LT(bbs.Seconds(), 10);
  EXPECT_TRUE(bbs.UserRecordRewritten());
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 3);
}

// During a transfer: the driver and everything it started are ended, the file it sent
// before is booked, and the session ends with the record handed back.
TEST_F(EndSignalTest, SignalDuringATransferBooksWhatWasSentAndEndsTheDriver) {
  DoorSession bbs;
  bbs.WriteFile("files/util/A.ZIP", testing::Bytes(2048));
  bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        A file\r\n");
  bbs.protocols = {testing::DriverProtocol("D", 10)};
  bbs.WriteFile("driver.sh",
                "printf '%s' '" + testing::DszLine('z', 2048, bbs.Path("files/util/A.ZIP")) +
                    "' > dsz.log\nsleep 600 &\necho $! > sleep.pid\n" + KillDoor() + "\nwait\n");
  bbs.CallerTypes("DA\r\rN\r");
  const auto start = std::chrono::steady_clock::now();
  bbs.Run();
  // Far less than the sleep's 600 s, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"), "A.ZIP        [1]A file\r\n");
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 4);
  EXPECT_FALSE(bbs.Exists("dsz.log"));
  const pid_t sleeper = static_cast<pid_t>(std::stol(bbs.ReadFile("sleep.pid")));
  EXPECT_TRUE(SleeperEndsWithin(sleeper, std::chrono::seconds(120)));
}

}  // namespace
}  // namespace morva
