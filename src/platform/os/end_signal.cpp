#include "platform/os/end_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "platform/os/clock.h"

namespace morva {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_read_fd{-1};
std::atomic<int> g_write_fd{-1};

// The running children, as pid (negated when it leads its own group); 0 is a free slot.
// The door runs one program at a time; a few slots cover a relay and its child.
std::array<std::atomic<pid_t>, 8> g_children{};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler needs lock-free values");

void OnEndSignal(int sig) {
  const int savedErrno = errno;
  int expected = 0;
  g_signal.compare_exchange_strong(expected, sig);
  const int fd = g_write_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  // SIGTERM, whatever came: a shell's background jobs ignore SIGINT, never SIGTERM.
  for (const std::atomic<pid_t>& slot : g_children) {
    const pid_t target = slot.load();
    if (target != 0) kill(target, SIGTERM);
  }
  errno = savedErrno;
}

}  // namespace

void CatchEndSignals(std::initializer_list<int> signals) {
  if (g_read_fd.load() < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_read_fd.store(fds[0]);
      g_write_fd.store(fds[1]);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on (file I/O everywhere); the waits that matter, poll(),
  // are never restarted and see EINTR.
  action.sa_flags = SA_RESTART;
  for (const int sig : signals) sigaction(sig, &action, nullptr);
}

int EndSignal() {
  return g_signal.load(std::memory_order_relaxed);
}

int EndSignalFd() {
  return g_read_fd.load(std::memory_order_relaxed);
}

void TakeEndSignalWakeUp() {
  const int fd = EndSignalFd();
  if (fd < 0) return;
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

void ClearEndSignal() {
  TakeEndSignalWakeUp();
  g_signal.store(0);
}

void NoteChildStarted(pid_t pid, bool ownGroup) {
  if (pid <= 0) return;
  const pid_t target = ownGroup ? -pid : pid;
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, target)) break;
  }
  // A signal that came just before the child was noted still reaches it.
  if (EndSignal() != 0) kill(target, SIGTERM);
}

void NoteChildEnded(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    const pid_t target = slot.load();
    if (target != pid && target != -pid) continue;
    slot.store(0);
    // After an end signal nothing the program started may outlive it.
    if (target < 0 && EndSignal() != 0) kill(target, SIGKILL);
  }
}

void KillChild(pid_t pid) {
  pid_t target = pid;
  for (const std::atomic<pid_t>& slot : g_children) {
    if (slot.load() == -pid) target = -pid;
  }
  kill(target, SIGKILL);
}

int ChildWaitTimeoutMs(pid_t pid, int64_t& deadlineMs, int normalMs) {
  if (EndSignal() == 0) return normalMs;
  const int64_t now = MonotonicMs();
  if (deadlineMs < 0) deadlineMs = now + kEndGraceMs;
  if (now >= deadlineMs) {
    KillChild(pid);
    deadlineMs = now + kEndGraceMs;  // a killed child ends at once; look again then
    return normalMs < 0 ? 100 : std::min(normalMs, 100);
  }
  const int left = static_cast<int>(deadlineMs - now);
  return normalMs < 0 ? left : std::min(normalMs, left);
}

}  // namespace morva
