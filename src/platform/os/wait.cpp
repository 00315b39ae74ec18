#include "platform/os/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/end_signal.h"

namespace morva {

namespace {

// ---- input alerts ----

// Up at first: nothing is known about input that came before anything was watched.
std::atomic<int> g_alert{1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnInputSignal(int) {
  g_alert.store(1, std::memory_order_relaxed);
}

struct Watch {
  int fd = -1;
  int count = 0;
  bool had_async = false;  // O_ASYNC as found
  int owner = 0;           // F_GETOWN as found (negative: a process group)
};

std::vector<Watch>& Watches() {
  static std::vector<Watch> watches;
  return watches;
}

Watch* Find(int fd) {
  for (Watch& w : Watches())
    if (w.fd == fd) return &w;
  return nullptr;
}

void PutBack(const Watch& w) {
  const int flags = fcntl(w.fd, F_GETFL);
  if (flags >= 0 && !w.had_async) fcntl(w.fd, F_SETFL, flags & ~O_ASYNC);
  fcntl(w.fd, F_SETOWN, w.owner);
}

void PutBackAllAtExit() {
  for (const Watch& w : Watches()) PutBack(w);
  Watches().clear();
}

void InstallHandlerOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnInputSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGIO, &action, nullptr);
  Watches();  // made before the exit handler is registered, so it outlives the handler
  std::atexit(PutBackAllAtExit);
}

// Pipes, sockets and terminals have the kernel's asynchronous notification; the other
// kinds accept O_ASYNC and never signal.
bool Signals(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd));
}

}  // namespace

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

bool WatchForInput(int fd) {
  if (fd < 0) return false;
  if (Watch* w = Find(fd)) {
    ++w->count;
    RaiseInputAlert();
    return true;
  }
  if (!Signals(fd)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  InstallHandlerOnce();
  Watch w{fd, 1, (flags & O_ASYNC) != 0, fcntl(fd, F_GETOWN)};
  // The owner first: see the top of wait.h.
  if (fcntl(fd, F_SETOWN, getpid()) != 0) return false;
  if (fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) {
    fcntl(fd, F_SETOWN, w.owner);
    return false;
  }
  Watches().push_back(w);
  RaiseInputAlert();
  return true;
}

void StopWatchingInput(int fd) {
  Watch* w = Find(fd);
  if (w == nullptr || --w->count > 0) return;
  PutBack(*w);
  std::erase_if(Watches(), [fd](const Watch& entry) { return entry.fd == fd; });
}

bool InputWatched(int fd) {
  return fd >= 0 && Find(fd) != nullptr;
}

bool TakeInputAlert() {
  if (g_alert.load(std::memory_order_relaxed) == 0) return false;
  return g_alert.exchange(0, std::memory_order_relaxed) != 0;
}

bool InputAlertRaised() {
  return g_alert.load(std::memory_order_relaxed) != 0;
}

void RaiseInputAlert() {
  g_alert.store(1, std::memory_order_relaxed);
}

}  // namespace morva
