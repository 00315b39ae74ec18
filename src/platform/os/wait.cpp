#include "platform/os/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/end_signal.h"

namespace morva {

bool WaitForInput(std::span<const int> fds, int timeoutMs, Clock& clock) {
  if (timeoutMs < 0) timeoutMs = 0;
  std::vector<pollfd> polled;
  polled.reserve(fds.size() + 1);
  for (int fd : fds) {
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  }
  if (polled.empty()) {
    clock.Sleep(timeoutMs);
    return false;
  }
  // The end signals' pipe: emptied when it woke the wait, so that it wakes the next
  // wait only for a new signal (the flag it stands for stays).
  const int endFd = EndSignalFd();
  if (endFd >= 0) polled.push_back(pollfd{endFd, POLLIN, 0});
  struct EmptyEndPipe {
    const pollfd* entry;
    ~EmptyEndPipe() {
      if (entry != nullptr && entry->revents != 0) TakeEndSignalWakeUp();
    }
  } emptyEndPipe{endFd >= 0 ? &polled.back() : nullptr};
  const int64_t deadline = MonotonicMs() + timeoutMs;
  int left = timeoutMs;
  for (;;) {
    const int n = poll(polled.data(), polled.size(), left);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
    const int64_t remaining = deadline - MonotonicMs();
    if (remaining <= 0) return false;
    left = static_cast<int>(remaining);
  }
}

unsigned PollDevices(std::span<const int> inputs, int output, bool wantRoom, int timeoutMs) {
  constexpr int kOutput = -1;
  constexpr int kEndPipe = -2;
  pollfd polled[10];
  int entry[10];  // the index in `inputs`, or kOutput, kEndPipe
  nfds_t count = 0;
  for (size_t i = 0; i < inputs.size() && i < 8; ++i) {
    if (inputs[i] < 0) continue;
    entry[count] = static_cast<int>(i);
    polled[count++] = pollfd{inputs[i], POLLIN, 0};
  }
  if (output >= 0) {
    // Errors and hang-ups are reported whatever the events asked.
    entry[count] = kOutput;
    polled[count++] = pollfd{output, static_cast<short>(wantRoom ? POLLOUT : 0), 0};
  }
  // A wait is cut short by an end signal: its pipe is polled too (and emptied when it woke
  // the wait), the caller reading EndSignal after every look.
  const int endFd = timeoutMs > 0 ? EndSignalFd() : -1;
  if (endFd >= 0) {
    entry[count] = kEndPipe;
    polled[count++] = pollfd{endFd, POLLIN, 0};
  }
  if (count == 0) return 0;
  if (poll(polled, count, std::max(timeoutMs, 0)) <= 0) return 0;
  unsigned ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const short revents = polled[i].revents;
    if (revents == 0) continue;
    if (entry[i] >= 0) {
      ready |= 1u << entry[i];
    } else if (entry[i] == kOutput) {
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kOutputGone;
      if (revents & POLLOUT) ready |= kOutputRoom;
    } else {
      TakeEndSignalWakeUp();
    }
  }
  return ready;
}

}  // namespace morva
