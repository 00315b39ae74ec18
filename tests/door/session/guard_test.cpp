// The session guard: time, inactivity, status lines, sysop keys, chat and shell.

#include "door/session/guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "door/session/console.h"
#include "door_fixture.h"
#include "platform/screen/local_console.h"

namespace morva {
namespace {

using testing::DoorFixture;
using testing::TempDir;

class GuardTest : public DoorFixture {};

constexpr uint8_t kYellowOnBlue = MakeAttribute(14, 1);
constexpr uint8_t kWhiteOnBlue = MakeAttribute(15, 1);

TEST_F(GuardTest, StatusLinesLayout) {
  door.session.CallerName = std::string(30, 'N');
  door.session.ConnectBaud = 2400;
  door.session.SecurityLevel = 100;
  door.user.UserDownloads = 12;
  door.user.UserUploads = 4;
  TextScreen& screen = console.Screen();
  screen.SetCursor(7, 9);
  screen.SetAttribute(MakeAttribute(3, 0));
  DrawStatusLines(door);
  // (68 - 30 - 11 - 8 - 6 - 5) / 5 = 1 blank between the fields.
  const std::string fields = " " + std::string(30, 'N') + " " + " 2400 Baud " + " " + "Sec: 100" +
                             " " + "Dl: 12" + " " + "Ul: 4";
  EXPECT_EQ(Row(24), fields + std::string(69 - fields.size(), ' ') + "Time: 60 " + "  ");
  EXPECT_EQ(Row(25),
            " Alt-[H]angup [C]hat [R]eturn to BBS [J]ump to DOS  PgUp-Add Time PgDn-Del Time ");
  EXPECT_EQ(screen.At(24, 1).attr, kYellowOnBlue);
  EXPECT_EQ(screen.At(24, 80).attr, kYellowOnBlue);
  EXPECT_EQ(screen.At(25, 40).attr, kWhiteOnBlue);
  // The text window's cursor and colour are as they were.
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorCol(), 9);
  EXPECT_EQ(screen.Attribute(), MakeAttribute(3, 0));
}

TEST_F(GuardTest, StatusLineWithFieldsTooLongForTheRoom) {
  // JOHN SMITH's example, then a name so long that the gap formula goes negative.
  door.session.ConnectBaud = 2400;
  door.user.UserDownloads = 3;
  door.user.UserUploads = 1;
  door.session.TimeAllowed = 45;
  DrawStatusLines(door);
  EXPECT_EQ(Row(24).substr(0, 11), " JOHN SMITH");
  EXPECT_NE(Row(24).find(" 2400 Baud "), std::string::npos);
  EXPECT_EQ(console.Screen().Text(24, 70, 9), "Time: 45 ");

  door.session.RemoteMode = false;
  door.session.CallerName = std::string(70, 'X');
  DrawStatusLines(door);
  // Gap 0, and the name cut to the 68 - 24 columns left by the fields.
  EXPECT_EQ(Row(24), " " + std::string(44, 'X') + " Local Sec: 10Dl: 3Ul: 1" + "Time: 45 " + "  ");
  EXPECT_EQ(console.Screen().Text(24, 70, 9), "Time: 45 ");
}

TEST_F(GuardTest, MinutesLeftRoundsTheCurrentMinute) {
  struct Case {
    double secondsIn;
    int64_t left;
  };
  for (const Case& c : {Case{29, 60}, Case{31, 59}, Case{89, 59}, Case{91, 58}}) {
    clock.Set(testing::kFixtureStart, c.secondsIn);
    EXPECT_EQ(MinutesLeft(door), c.left) << c.secondsIn;
  }
}

TEST_F(GuardTest, MinutesLeftAcrossMidnight) {
  clock.Set(DosDateTime{2026, 12, 20, 23, 58, 0});
  door.session.StartMinute = 23 * 60 + 58;
  door.session.TimeAllowed = 10;
  EXPECT_EQ(MinutesLeft(door), 10);
  clock.Set(DosDateTime{2026, 12, 21, 0, 0, 0});
  EXPECT_EQ(MinutesLeft(door), 8);
}

TEST_F(GuardTest, TwoMinuteWarningOnceEvenAfterTimeIsAdded) {
  door.session.TimeAllowed = 2;
  Press(ExtendedKey(scan::kPgUp), 1);
  Press(ExtendedKey(scan::kPgUp), 2);
  Press("a", 3);
  EXPECT_EQ(GetKey(door), "a");
  link.QueueKeys("b");
  EXPECT_EQ(GetKey(door), "b");
  door.session.TimeAllowed = 2;  // below 3 again: still no second warning
  link.QueueKeys("c");
  EXPECT_EQ(GetKey(door), "c");
  EXPECT_EQ(link.Sent(), "\r\nOnly Two minutes Left!\r\n");
}

TEST_F(GuardTest, PageUpThreeTimesAddsThreeMinutesAndKeepsWaiting) {
  DrawStatusLines(door);
  door.user.UserTimeLimit = 60;
  door.user.UserElapsed = 20;
  for (int i = 1; i <= 3; ++i) Press(ExtendedKey(scan::kPgUp), i);
  link.QueueKeysAt(5, "k");
  EXPECT_EQ(GetKey(door), "k");
  EXPECT_EQ(door.session.TimeLeft, 63);
  EXPECT_EQ(door.session.TimeAllowed, 63);
  EXPECT_EQ(door.user.UserTimeLimit, 63);
  EXPECT_EQ(door.user.UserElapsed, 17);
  EXPECT_EQ(console.Screen().Text(24, 75, 4), " 63 ");

  console.AddKey(ExtendedKey(scan::kPgDn));
  Type("m", 2);
  EXPECT_EQ(GetKey(door), "m");
  EXPECT_EQ(door.session.TimeLeft, 62);
  EXPECT_EQ(door.user.UserTimeLimit, 62);
  EXPECT_EQ(door.user.UserElapsed, 18);
}

TEST_F(GuardTest, StatusLineFollowsTheMinutesWhileWaiting) {
  DrawStatusLines(door);
  link.QueueKeysAt(95, "k");  // past 14:01:30, the second minute counts
  EXPECT_EQ(GetKey(door), "k");
  EXPECT_EQ(door.session.TimeLeft, 58);
  EXPECT_EQ(console.Screen().Text(24, 70, 9), "Time: 58 ");
}

TEST_F(GuardTest, InactivityWarningAt150Seconds) {
  struct Case {
    double keyAt;
    bool warned;
  };
  for (const Case& c : {Case{148, false}, Case{151, true}, Case{179, true}}) {
    SCOPED_TRACE(c.keyAt);
    const double start = Elapsed();
    link.TakeSent();
    link.QueueKeysAt(start + c.keyAt, "k");
    EXPECT_EQ(GetKey(door), "k");
    EXPECT_EQ(testing::CountOf(link.Sent(), "Inactivity Timeout in 30 secs..."), c.warned ? 1 : 0);
    EXPECT_EQ(link.lower_dtr_count(), 0);
  }
}

TEST_F(GuardTest, InactivityHangsUpAfter180Seconds) {
  EXPECT_TRUE(EndsSession([&] { GetKey(door); }));
  EXPECT_EQ(link.Sent(), "Inactivity Timeout in 30 secs...");
  EXPECT_EQ(link.lower_dtr_count(), 1);
  EXPECT_EQ(link.release_count(), 1);
  // Just after the 181st second, plus the two-second pause after lowering DTR.
  EXPECT_GT(Elapsed(), 180.5);
  EXPECT_LT(Elapsed(), 184.0);
}

class MidnightTest : public DoorFixture {
 protected:
  MidnightTest() : DoorFixture(DosDateTime{2026, 12, 20, 23, 59, 0}) {}
};

TEST_F(MidnightTest, InactivityIsCountedAcrossMidnight) {
  EXPECT_TRUE(EndsSession([&] { GetKey(door); }));
  EXPECT_EQ(testing::CountOf(link.Sent(), "Inactivity Timeout in 30 secs..."), 1);
  EXPECT_EQ(link.lower_dtr_count(), 1);
  EXPECT_LT(Elapsed(), 184.0);
  EXPECT_EQ(clock.Now().day, 21);
}

TEST_F(GuardTest, TimeUsedUpWarnsHangsUpAndLeaves) {
  // Before the drop file is read the allowance is 0: the first key read ends the session.
  door.session.TimeAllowed = 0;
  Type("x", 5);
  EXPECT_TRUE(EndsSession([&] { GetKey(door); }));
  EXPECT_EQ(link.Sent(), "\r\nOnly Two minutes Left!\r\n");
  EXPECT_EQ(link.lower_dtr_count(), 1);
  EXPECT_EQ(link.KeysLeft(), 1u);
}

TEST_F(GuardTest, SysopHangUpAndReturnKeys) {
  struct Case {
    uint8_t scanCode;
    int dtrDrops;
  };
  for (const Case& c : {Case{scan::kAltH, 1}, Case{scan::kAltR, 0}}) {
    MemoryLink line(clock);
    Session d(line, console, clock, SystemCommandInterpreter());
    d.session = door.session;
    console.AddKey(ExtendedKey(c.scanCode));
    line.QueueKeysAt(Elapsed() + 5, "k");
    EXPECT_TRUE(EndsSession([&] { GetKey(d); })) << int(c.scanCode);
    EXPECT_EQ(line.lower_dtr_count(), c.dtrDrops);
    EXPECT_EQ(line.release_count(), 1);
    EXPECT_EQ(line.Sent(), "");
  }
}

TEST_F(GuardTest, HangUpPauseIsCutShortByALocalKeyThatIsKept) {
  console.AddKeyAt(0.5, "s");
  HangUp(door);
  EXPECT_EQ(link.lower_dtr_count(), 1);
  EXPECT_LT(Elapsed(), 1.0);
  EXPECT_EQ(GetKey(door, false), "s");
}

TEST_F(GuardTest, CarrierLossWhileWaiting) {
  // Not yet watched: the wait goes on and the local keyboard still works.
  link.DropCarrierAt(3);
  console.AddKeyAt(10, "L");
  EXPECT_EQ(GetKey(door), "L");
  EXPECT_EQ(link.release_count(), 0);
  // Watched: the session ends without a message or a hang-up.
  door.session.CarrierWatch = true;
  console.AddKeyAt(20, "M");
  EXPECT_TRUE(EndsSession([&] { GetKey(door); }));
  EXPECT_EQ(link.release_count(), 1);
  EXPECT_EQ(link.lower_dtr_count(), 0);
  EXPECT_EQ(link.Sent(), "");
}

// A line on which a key arrives just as the door gets ready to sleep: the look at the
// carrier before the sleep reads it into the line's buffer, where polling the line's fd
// does not see it.
class KeyWhileFallingAsleepLink : public MemoryLink {
 public:
  using MemoryLink::MemoryLink;
  bool Flush(int timeoutMs) override {
    flushed_ = true;
    return MemoryLink::Flush(timeoutMs);
  }
  LineStatus Status() override {
    if (flushed_ && !typed_) {
      typed_ = true;
      QueueKeys("k");
    }
    return MemoryLink::Status();
  }

 private:
  bool flushed_ = false;
  bool typed_ = false;
};

TEST_F(GuardTest, KeyReadWhileGettingReadyToSleepIsTakenAtOnce) {
  KeyWhileFallingAsleepLink line(clock);
  Session d(line, console, clock, SystemCommandInterpreter());
  d.session = door.session;
  EXPECT_EQ(GetKey(d), "k");
  EXPECT_LT(Elapsed(), 0.01);
}

TEST_F(GuardTest, GetKeyWithoutWaiting) {
  EXPECT_EQ(GetKey(door, false), "");
  EXPECT_EQ(Elapsed(), 0.0);
  console.AddKey(ExtendedKey(scan::kPgUp));
  EXPECT_EQ(GetKey(door, false), "");  // consumed
  EXPECT_EQ(door.session.TimeAllowed, 61);
  link.QueueKeys(std::string(1, '\0'));  // a NUL from the caller is a key, not a sysop key
  EXPECT_EQ(GetKey(door, false), std::string(1, '\0'));
}

TEST_F(GuardTest, SysopChat) {
  console.Screen().SetCursor(12, 7);
  console.Screen().SetAttribute(MakeAttribute(3, 0));
  console.AddKey(ExtendedKey(scan::kAltC));
  Type("hi", 1);
  Press("\b", 3);
  Type("\r", 4);
  Press("\x1b", 5);
  EXPECT_EQ(GetKey(door), ExtendedKey(scan::kAltC));
  EXPECT_EQ(link.Sent(),
            "\f\r\n Hello JOHN SMITH This is the sysop...\r\n\r\n"
            "hi\b \b\r\n\r\r\n\r\nChat Mode OFF... Bye!");
  EXPECT_EQ(Row(1), std::string(28, ' ') + "Chat Mode [ESC] To Quit" + std::string(29, ' '));
  EXPECT_EQ(console.Screen().At(1, 1).attr, kYellowOnBlue);
  EXPECT_EQ(console.Screen().Text(3, 1, 6), " Hello");
  EXPECT_EQ(console.Screen().Text(5, 1, 2), "h ");
  // Under the header the background is black again and the header's yellow stays: a
  // plain caller's chat shows locally in yellow on black.
  EXPECT_EQ(console.Screen().At(3, 2).attr, MakeAttribute(14, 0));
  EXPECT_EQ(console.Screen().At(5, 1).attr, MakeAttribute(14, 0));
  // Afterwards the cursor and the colour are as they were.
  EXPECT_EQ(GetCursor(door).row, 12);
  EXPECT_EQ(GetCursor(door).col, 7);
  EXPECT_EQ(console.Screen().Attribute(), MakeAttribute(3, 0));
}

// Keys both sides type in bursts during the chat, while the greeting and the echoes go
// out, are all shown, in order.
TEST_F(GuardTest, SysopChatKeepsABurst) {
  console.AddKey(ExtendedKey(scan::kAltC));
  link.QueueKeysAt(1, "hello there");
  Press("\r", 2);
  console.AddKeyAt(2, "o");
  console.AddKeyAt(2, "k");
  Press("\x1b", 3);
  EXPECT_EQ(GetKey(door), ExtendedKey(scan::kAltC));
  EXPECT_EQ(link.Sent(),
            "\f\r\n Hello JOHN SMITH This is the sysop...\r\n\r\n"
            "hello there\r\n\rok\r\n\r\nChat Mode OFF... Bye!");
}

TEST_F(GuardTest, SysopChatWrapsTheWordAtTheEndOfTheLine) {
  console.AddKey(ExtendedKey(scan::kAltC));
  // Row 5 after the greeting: 70 x's, a blank, then a word that reaches column 80.
  const std::string typed = std::string(70, 'x') + " abcdefghi";
  Type(typed, 1);
  Press("\x1b", 100);
  GetKey(door);
  const std::string sent = link.Sent();
  EXPECT_NE(sent.find(std::string(70, 'x') + " abcdefgh" + std::string(9, '\b') +
                      std::string(9, ' ') + "\r\n" + "abcdefghi"),
            std::string::npos);
  EXPECT_EQ(Row(5), std::string(70, 'x') + std::string(10, ' '));
  EXPECT_EQ(console.Screen().Text(6, 1, 10), "abcdefghi ");
}

TEST_F(GuardTest, SysopShellRunsTheShellAndComesBack) {
  TempDir dir;
  const std::string marker = dir.File("ran");
  const std::string script = dir.File("shell.sh");
  std::ofstream(script) << "#!/bin/sh\necho shell >" << marker << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* oldShell = getenv("SHELL");
  const std::string saved = oldShell ? oldShell : "";
  setenv("SHELL", script.c_str(), 1);
  door.session.StartDrive = "";
  door.session.StartDir = std::filesystem::current_path().string();

  DrawStatusLines(door);
  console.AddKey(ExtendedKey(scan::kAltJ));
  EXPECT_EQ(GetKey(door), ExtendedKey(scan::kAltJ));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(console.SuspendCount(), 1);
  EXPECT_EQ(console.LastHandover(), LocalConsole::Handover::kTerminalScreen);
  EXPECT_EQ(console.ResumeCount(), 1);
  EXPECT_EQ(link.Sent(),
            "\f\r\nSysop has Shelled to DOS, Please Wait....\r\nWere back!, Thank You!");
  // At a prompt the whole screen is cleared, status rows included.
  EXPECT_EQ(Row(25), std::string(80, ' '));

  // During output the status lines come back with the cleared screen.
  std::filesystem::remove(marker);
  link.TakeSent();
  console.AddKey(ExtendedKey(scan::kAltJ));
  SendText(door, "ab");
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(link.Sent(),
            "\f\r\nSysop has Shelled to DOS, Please Wait....\f\r\nWere back!, Thank You!ab");
  EXPECT_EQ(Row(25).substr(0, 13), " Alt-[H]angup");

  if (oldShell) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
}

}  // namespace
}  // namespace morva
