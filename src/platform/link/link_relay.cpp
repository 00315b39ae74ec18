#include "platform/link/link_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/end_signal.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"

extern char** environ;

namespace morva {

namespace {

// Bytes held on either side before the relay stops reading from the other: the
// backpressure that keeps a fast side from filling memory while the slow side catches up.
constexpr size_t kRelayLimit = 64 * 1024;
// How often the relay looks at a line it cannot poll (an in-memory link), and at the
// child when the kernel has no pidfd.
constexpr int kLookMs = 20;

// Moves bytes between the child's socket end `ours` and the link until the child `pid`
// has ended, then returns its exit status.
int Relay(Link& link, int ours, pid_t pid) {
  const UniqueFd pidfdOwner(OpenPidFd(pid));
  const int pidfd = pidfdOwner.Get();
  std::string to_child;
  bool child_eof = false;
  bool caller_gone = false;
  bool exited = false;
  int status = -1;
  int64_t endDeadline = -1;  // the child's grace after an end signal

  // Reads as large as the backpressure limit: a driver's download moves in few calls.
  std::string buffer(kRelayLimit, '\0');
  auto read_child = [&](bool drain) {
    for (;;) {
      const ssize_t n = read(ours, buffer.data(), buffer.size());
      if (n > 0) {
        link.RelayToCaller(std::string_view(buffer.data(), static_cast<size_t>(n)));
        if (!drain) return;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) child_eof = true;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  };

  auto from_caller = [&]() {
    if (caller_gone || to_child.size() >= kRelayLimit) return;
    if (!link.RelayFromCaller(to_child)) {
      caller_gone = true;
      to_child.clear();
      shutdown(ours, SHUT_WR);  // the child reads end of file, as on a dropped line
    }
  };

  from_caller();  // what the caller typed before the child started goes to it first
  while (!exited) {
    pollfd fds[4];
    nfds_t count = 0;
    const nfds_t child_slot = count++;
    // Once the child has closed its end, that end reports POLLHUP for ever: not polled.
    fds[child_slot] = {child_eof ? -1 : ours, 0, 0};
    if (!child_eof && link.PendingOutput() < kRelayLimit) fds[child_slot].events |= POLLIN;
    if (!to_child.empty()) fds[child_slot].events |= POLLOUT;
    const int in_fd = caller_gone ? -1 : link.InputFd();
    nfds_t in_slot = 0;  // 0: not polled
    if (in_fd >= 0 && to_child.size() < kRelayLimit) {
      in_slot = count;
      fds[count++] = {in_fd, POLLIN, 0};
    }
    nfds_t out_slot = 0;
    if (!caller_gone && link.PendingOutput() > 0 && link.OutputFd() >= 0) {
      out_slot = count;
      fds[count++] = {link.OutputFd(), POLLOUT, 0};
    }
    nfds_t pid_slot = 0;
    if (pidfd >= 0) {
      pid_slot = count;
      fds[count++] = {pidfd, POLLIN, 0};
    }
    const bool must_look = (!caller_gone && in_fd < 0) || pidfd < 0;
    const int n = poll(fds, count, ChildWaitTimeoutMs(pid, endDeadline, must_look ? kLookMs : -1));
    if (n < 0 && errno != EINTR) break;
    const auto ready = [&](nfds_t slot) { return slot != 0 && n > 0 && fds[slot].revents != 0; };

    if (n > 0 && (fds[child_slot].revents & (POLLIN | POLLHUP | POLLERR))) read_child(false);
    // The caller's side is looked at when its fds have something to say (a hang-up shows
    // as input), and at every turn for a line without fds.
    if (ready(in_slot) || in_fd < 0) from_caller();
    if (!caller_gone && link.PendingOutput() > 0 && (ready(out_slot) || link.OutputFd() < 0)) {
      link.Flush(0);
    }
    if (!to_child.empty() && !caller_gone) {
      const ssize_t put = send(ours, to_child.data(), to_child.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) {
        to_child.erase(0, static_cast<size_t>(put));
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        to_child.clear();  // the child closed its input
      }
    }

    // The child's end shows on its pidfd; without one, or after a time-out (an end signal's
    // grace), it is asked for.
    if (pidfd >= 0 && n > 0 && !ready(pid_slot)) continue;
    int wstatus = 0;
    const pid_t got = waitpid(pid, &wstatus, WNOHANG);
    if (got == pid) {
      exited = true;
      NoteChildEnded(pid);
      status = ExitStatusOf(wstatus);
    } else if (got < 0 && errno != EINTR) {
      exited = true;
      NoteChildEnded(pid);
    }
  }
  // What the child wrote just before it ended is still in the socket.
  if (!child_eof) read_child(true);
  link.Flush(-1);
  return status;
}

}  // namespace

int RunWithLink(Link& link, const ChildSpawner& spawn) {
  link.Flush(-1);
  const std::optional<ChildFds> direct = link.BeginChild();
  int status = -1;
  if (direct) {
    const pid_t pid = spawn(direct->in_fd, direct->out_fd);
    if (pid > 0) status = WaitForExit(pid);
  } else {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      const UniqueFd ours(pair[0]);
      UniqueFd theirs(pair[1]);
      const pid_t pid = spawn(theirs.Get(), theirs.Get());
      theirs.Reset();
      if (pid > 0) {
        fcntl(ours.Get(), F_SETFL, fcntl(ours.Get(), F_GETFL) | O_NONBLOCK);
        status = Relay(link, ours.Get(), pid);
      }
    }
  }
  link.EndChild();
  return status;
}

int RunShellWithLink(Link& link, const std::string& command,
                     const std::vector<std::string>& parameters) {
  return RunWithLink(
      link, [&](int inFd, int outFd) { return SpawnShell(command, inFd, outFd, parameters); });
}

}  // namespace morva
