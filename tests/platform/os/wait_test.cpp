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

#include "platform/os/end_signal.h"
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

// ---- looks while text goes out ----

// One look tells which input is readable or hung up, and whether the output is gone or,
// when asked, has room; a look at nothing ready returns at once.
TEST_F(WaitTest, PollDevicesTellsWhichDeviceIsReady) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int inputs[] = {fds_[0], -1};
  EXPECT_EQ(PollDevices(inputs, out[1], false, 0), 0u);
  EXPECT_EQ(PollDevices(inputs, out[1], true, 0), kOutputRoom);
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  EXPECT_EQ(PollDevices(inputs, out[1], false, 0), 1u);
  const int second[] = {-1, fds_[0]};
  EXPECT_EQ(PollDevices(second, -1, false, 0), 2u);
  close(out[0]);  // nobody reads the output any more
  EXPECT_EQ(PollDevices(inputs, out[1], false, 0), 1u | kOutputGone);
  close(out[1]);
  char c;
  ASSERT_EQ(read(fds_[0], &c, 1), 1);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(PollDevices(inputs, -1, false, 0), 1u);  // the writer is gone: POLLHUP
  EXPECT_EQ(PollDevices({}, -1, true, 1000), 0u);    // nothing to poll
}

// A wait for room on a full line ends when the line takes bytes again, when a key comes,
// or at the timeout; an end signal cuts it short.
TEST_F(WaitTest, PollDevicesWaitsForRoomOrAKeyAndAnEndSignalCutsTheWaitShort) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  const std::string page(4096, 'p');
  ASSERT_EQ(write(out[1], page.data(), page.size()), 4096);
  const int inputs[] = {fds_[0]};
  double before = NowMs();
  EXPECT_EQ(PollDevices(inputs, out[1], true, 30), 0u);
  EXPECT_GE(NowMs() - before, 25.0);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  EXPECT_EQ(PollDevices(inputs, out[1], true, 5000), 1u);
  char buffer[4096];
  ASSERT_EQ(read(fds_[0], buffer, 1), 1);
  ASSERT_EQ(read(out[0], buffer, sizeof buffer), 4096);
  EXPECT_EQ(PollDevices(inputs, out[1], true, 5000), kOutputRoom);

  ASSERT_EQ(write(out[1], page.data(), page.size()), 4096);
  CatchEndSignals({SIGUSR2});
  raise(SIGUSR2);
  before = NowMs();
  EXPECT_EQ(PollDevices(inputs, out[1], true, 5000), 0u);
  EXPECT_LT(NowMs() - before, 1000.0);
  EXPECT_EQ(EndSignal(), SIGUSR2);
  ClearEndSignal();
  close(out[0]);
  close(out[1]);
}

}  // namespace
}  // namespace morva
