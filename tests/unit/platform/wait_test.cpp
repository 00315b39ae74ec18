/*
 * Checks WaitForInput against a real pipe and a fake clock: with a descriptor to poll it waits in
 * real time, and with none it advances the clock instead.
 */
#include "platform/wait.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/clock.h"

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
  // The -1 entry must be passed over without ending the wait.
  const std::vector<int> fds = {-1, fds_[0]};
  const double before = NowMs();
  EXPECT_FALSE(WaitForInput(fds, 30, clock_));
  // The bound is 25 rather than 30 to tolerate a slightly early wake.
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
  // Draining the byte leaves the hang-up as the only thing that can wake the second wait.
  ASSERT_EQ(read(fds_[0], &c, 1), 1);
  close(fds_[1]);
  // Marks this end as closed so that TearDown does not close the same number again.
  fds_[1] = -1;
  EXPECT_TRUE(WaitForInput(fds, 5000, clock_));  // the writer is gone: POLLHUP
}

TEST_F(WaitTest, WithNothingToPollTheClockSleeps) {
  const std::vector<int> none = {-1, -1};
  EXPECT_FALSE(WaitForInput(none, 250, clock_));
  // 250 ms moves noon, 43200 s, to 43200.25.
  EXPECT_DOUBLE_EQ(clock_.SecondsSinceMidnight(), 12 * 3600.0 + 0.25);
  EXPECT_FALSE(WaitForInput({}, -5, clock_));  // a negative timeout counts as 0
  EXPECT_DOUBLE_EQ(clock_.SecondsSinceMidnight(), 12 * 3600.0 + 0.25);
}

}  // namespace
}  // namespace morva
