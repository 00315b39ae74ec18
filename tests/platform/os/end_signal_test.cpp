// The end signals: what a running program and the programs it started get, and a wait for
// input that a signal cuts short. SIGUSR2 stands in for SIGTERM, SIGINT and SIGHUP, so that
// nothing else in the test process reacts to it.

#include "platform/os/end_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

class EndSignalTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    CatchEndSignals({SIGUSR2});
    ClearEndSignal();
  }
  void TearDown() override {
    ClearEndSignal();
    signal(SIGUSR2, SIG_IGN);
  }
  // The pid a program wrote into `name`, once it has.
  pid_t ReadPid(const std::string& name) {
    std::string text;
    for (int i = 0; i < 300 && text.empty(); ++i) {
      std::ifstream file(root_ + "/" + name);
      std::getline(file, text);
      if (text.empty()) usleep(10000);
    }
    return static_cast<pid_t>(std::stol(text));
  }
  static bool Gone(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      if (kill(pid, 0) != 0 && errno == ESRCH) return true;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const size_t close = text.rfind(')');
      if (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z') {
        return true;  // ended; its new parent has yet to reap it
      }
      usleep(20000);
    }
    return false;
  }
};

// A program that ignores SIGTERM, with a background job that ignores SIGINT (as a shell's
// background jobs do): the one is killed after its grace, the other with its group.
TEST_F(EndSignalTest, RunningProgramAndWhatItStartedAreEnded) {
  const std::string script = "cd " + root_ +
                             " && trap '' TERM; (trap '' INT; exec sleep 60) & echo $! > job; "
                             "echo $$ > shell; while :; do sleep 1; done";
  const pid_t pid = SpawnShell(script, 0, 1);
  ASSERT_GT(pid, 0);
  const pid_t job = ReadPid("job");
  ReadPid("shell");
  const auto start = std::chrono::steady_clock::now();
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGUSR2);
  });
  const int status = WaitForExit(pid);
  signaller.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_GE(took, std::chrono::milliseconds(kEndGraceMs));
  EXPECT_LT(took, std::chrono::milliseconds(kEndGraceMs + 3000));
  EXPECT_TRUE(Gone(job));
  EXPECT_EQ(EndSignal(), SIGUSR2);
}

// A wait for input ends at once on the signal, and the next wait sleeps again.
TEST_F(EndSignalTest, WaitForInputEndsOnceOnTheSignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FakeClock clock(DosDateTime{2026, 12, 20, 14, 0, 0});
  const int polled[] = {fds[0]};
  raise(SIGUSR2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForInput(polled, 5000, clock));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(WaitForInput(polled, 50, clock));  // the flag stays, the wake-up is taken
  EXPECT_EQ(EndSignal(), SIGUSR2);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace morva
