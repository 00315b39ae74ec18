/*
 * Polls the usable descriptors against a monotonic deadline, or sleeps on the given clock when
 * there are none.
 */
#include "platform/wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace morva {

namespace {

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool WaitForInput(std::span<const int> fds, int timeoutMs, Clock& clock) {
  if (timeoutMs < 0) timeoutMs = 0;
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) {
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  }
  if (polled.empty()) {
    clock.Sleep(timeoutMs);
    return false;
  }
  // Measured in real time, not by `clock`, because poll() sleeps in real time.
  const int64_t deadline = MonotonicMs() + timeoutMs;
  int left = timeoutMs;
  for (;;) {
    const int n = poll(polled.data(), polled.size(), left);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
    // Only the remainder is waited for: a signal 30 ms into 100 leaves 70.
    const int64_t remaining = deadline - MonotonicMs();
    if (remaining <= 0) return false;
    left = static_cast<int>(remaining);
  }
}

}  // namespace morva
