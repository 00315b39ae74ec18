#include "platform/os/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_clock.h"

namespace morva {
namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
  FakeClock clock_{DosDateTime{2024, 5, 1, 12, 0, 0}};
};

TEST_F(WaitTest, TimesOutWithoutDataAndLeavesTheFakeClockAlone) {
  const std::vector<int> fds = {-1, fds_[0]};
  const double before = NowMs();
  EXPECT_FALSE(WaitForInput(fds, 30, clock_));
  EXPECT_GE(NowMs() - before, 25.0);
  EXPECT_DOUBLE_EQ(clock_.SecondsSinceMidnight(), 12 * 3600.0);
}

TEST_F(WaitTest, WakesOnDataAndOnHangUp) {
  const std::vector<int> fds = {fds_[0]};
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  const double before = NowMs();
  EXPECT_TRUE(WaitForInput(fds, 5000, clock_));
  EXPECT_LT(NowMs() - before, 1000.0);

  char c;
  ASSERT_EQ(read(fds_[0], &c, 1), 1);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_TRUE(WaitForInput(fds, 5000, clock_));  // the writer is gone: POLLHUP
}

TEST_F(WaitTest, WithNothingToPollTheClockSleeps) {
  const std::vector<int> none = {-1, -1};
  EXPECT_FALSE(WaitForInput(none, 250, clock_));
  EXPECT_DOUBLE_EQ(clock_.SecondsSinceMidnight(), 12 * 3600.0 + 0.25);
  EXPECT_FALSE(WaitForInput({}, -5, clock_));  // a negative timeout counts as 0
  EXPECT_DOUBLE_EQ(clock_.SecondsSinceMidnight(), 12 * 3600.0 + 0.25);
}

// ---- input alerts ----

bool AsyncFlag(int fd) {
  return (fcntl(fd, F_GETFL) & O_ASYNC) != 0;
}

TEST_F(WaitTest, WatchedPipeRaisesTheAlertOnInputAndOnHangUp) {
  ASSERT_TRUE(WatchForInput(fds_[0]));
  EXPECT_TRUE(InputWatched(fds_[0]));
  // Input that came before the watch gave no signal: the alert starts raised.
  EXPECT_TRUE(TakeInputAlert());
  EXPECT_FALSE(TakeInputAlert());

  ASSERT_EQ(write(fds_[1], "k", 1), 1);  // the signal is handled before write returns
  EXPECT_TRUE(TakeInputAlert());
  EXPECT_FALSE(TakeInputAlert());
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_TRUE(TakeInputAlert());
  StopWatchingInput(fds_[0]);
}

TEST_F(WaitTest, WatchesAreCountedAndPutTheFileBackAsFound) {
  ASSERT_EQ(fcntl(fds_[0], F_GETOWN), 0);
  ASSERT_TRUE(WatchForInput(fds_[0]));
  ASSERT_TRUE(WatchForInput(fds_[0]));
  EXPECT_TRUE(AsyncFlag(fds_[0]));
  EXPECT_EQ(fcntl(fds_[0], F_GETOWN), getpid());
  StopWatchingInput(fds_[0]);
  EXPECT_TRUE(InputWatched(fds_[0]));
  EXPECT_TRUE(AsyncFlag(fds_[0]));
  StopWatchingInput(fds_[0]);
  EXPECT_FALSE(InputWatched(fds_[0]));
  EXPECT_FALSE(AsyncFlag(fds_[0]));
  EXPECT_EQ(fcntl(fds_[0], F_GETOWN), 0);
  StopWatchingInput(fds_[0]);  // one too many: harmless
  EXPECT_FALSE(InputWatched(fds_[0]));

  TakeInputAlert();
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  EXPECT_FALSE(TakeInputAlert());  // no longer watched
}

TEST_F(WaitTest, FilesThatGiveNoSignalAreNotWatched) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("morva-wait-" + std::to_string(getpid())))
          .string();
  const int file = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  for (int fd : {file, null, -1}) {
    EXPECT_FALSE(WatchForInput(fd)) << fd;
    EXPECT_FALSE(InputWatched(fd)) << fd;
  }
  EXPECT_FALSE(AsyncFlag(file));
  close(file);
  close(null);
  std::filesystem::remove(path);
}

// A terminal with a foreground process group of its own, as the BBS's line or the sysop's
// tty is: the signals must come to this process, never to that group (whose programs
// would be ended by a signal they do not expect).
TEST_F(WaitTest, WatchedTerminalSignalsThisProcessOnlyNotItsForegroundGroup) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // A session of its own with the terminal as its controlling terminal, in front.
    setsid();
    const int tty = open(slaveName.c_str(), O_RDWR);
    const char c = tty >= 0 && tcgetpgrp(tty) == getpid() ? 'r' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      int ignored = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &ignored, 0);
    }
  } reaper{other};
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'r') << "the other session did not get the terminal in front";

  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // as the door has its terminals: every key is input at once
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  ASSERT_TRUE(WatchForInput(slave));
  EXPECT_EQ(fcntl(slave, F_GETOWN), getpid());
  TakeInputAlert();
  ASSERT_EQ(write(master, "x", 1), 1);
  // The key reaches the slave's input queue shortly after the write.
  bool raised = false;
  for (int i = 0; i < 200 && !raised; ++i) {
    raised = TakeInputAlert();
    if (!raised) usleep(5000);
  }
  EXPECT_TRUE(raised);
  StopWatchingInput(slave);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the terminal's own process group got a signal";
  close(slave);
  close(master);
}

}  // namespace
}  // namespace morva
