// The logoff countdown after a download: the dots, the keys that end it, the alarm.

#include "door/session/leave.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/session/place.h"
#include "door_fixture.h"
#include "platform/os/end_signal.h"
#include "platform/screen/local_console.h"

namespace morva {
namespace {

using testing::CountOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Before the main menu too: a caller who drops at start-up's protocol question or at the
// minimum-speed refusal does not hold the node until the inactivity limit.

// ---- the logoff countdown ---------------------------------------------------------------

class CountdownTest : public testing::DoorFixture {
 protected:
  CountdownTest() {
    door.settings.BbsLogPath = dir.File("system.log");
    door.session.LogDate = "20-Dec-26";
  }
  std::string Log() {
    std::ifstream in(dir.File("system.log"), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  testing::TempDir dir;
};

TEST_F(CountdownTest, FifteenDotsThenGoodbye) {
  EXPECT_TRUE(EndsSession([&] { LogoffCountdown(door, false); }));
  const std::string sent = link.Sent();
  EXPECT_EQ(sent, "\r\nLogoff in 15 secs  <L>ogOff Now <A>bort\r\n" + std::string(15, '.') +
                      "Thanks for using the Morva!....Bye...");
  EXPECT_EQ(Log(), "20-Dec-26 14:00  Normal Loggoff from Morva\r\n");
  EXPECT_GE(Elapsed(), 15.0);
  EXPECT_EQ(link.lower_dtr_count(), 1);
}

TEST_F(CountdownTest, AbortReturnsToTheMainMenu) {
  link.QueueKeysAt(2.5, "a");
  EXPECT_FALSE(EndsSession([&] { LogoffCountdown(door, false); }));
  EXPECT_EQ(link.Sent(), "\r\nLogoff in 15 secs  <L>ogOff Now <A>bort\r\n...");
  EXPECT_EQ(Log(), "");
}

TEST_F(CountdownTest, OtherKeysAreIgnoredAndLLogsOffAtOnce) {
  link.QueueKeysAt(1.5, "xQ");
  link.QueueKeysAt(4.5, "l");
  EXPECT_TRUE(EndsSession([&] { LogoffCountdown(door, false); }));
  EXPECT_THAT(link.Sent(), HasSubstr("\r\n.....Thanks for using the Morva!"));
  EXPECT_THAT(Log(), HasSubstr("Normal Loggoff from Morva"));
}

TEST_F(CountdownTest, LocalKeyCutsThePauseShort) {
  console.AddKeyAt(0.5, "L");
  EXPECT_TRUE(EndsSession([&] { LogoffCountdown(door, false); }));
  EXPECT_THAT(link.Sent(), HasSubstr("\r\n.Thanks for using the Morva!"));
  // The first pause ends at 0.5 s; the pause after the stopped dot and the hang-up's
  // follow (1 s and 2 s). Without the cut it would be 4 s.
  EXPECT_NEAR(Elapsed(), 3.5, 0.1);
}

TEST_F(CountdownTest, AlarmRingsThreeBellsAfterEachDot) {
  EXPECT_TRUE(EndsSession([&] { LogoffCountdown(door, true); }));
  EXPECT_EQ(testing::CountOf(link.Sent(), ".\a\a\a"), 15);
  EXPECT_TRUE(console.Beeps().empty());  // the caller's bells only
}

// ---- the session error trap ---------------------------------------------------------------

}  // namespace
}  // namespace morva

namespace morva {
namespace {

// A signal that comes while a program runs (here sent by the viewer itself) ends the
// session at the next look, the record handed back, as for a lost carrier.

// During a transfer: the driver and everything it started are ended, the file it sent
// before is booked, and the session ends with the record handed back.

}  // namespace
}  // namespace morva
