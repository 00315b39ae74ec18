// mvdsz: running lrzsz, following its reports, and the result log.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"
#include "tools/mvdsz/mvdsz.h"

namespace morva::mvdsz {

namespace {

// The child being waited for; a termination signal to mvdsz goes on to it, so that it
// ends its transfer and mvdsz can still log what it did.
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gPendingSignal = 0;  // one that came before the child was there

void ForwardSignal(int sig) {
  if (gChild > 0) {
    kill(static_cast<pid_t>(gChild), sig);
  } else {
    gPendingSignal = sig;
  }
}

// lrzsz's progress reports are echoed to our stderr, as running it directly would show
// them, unless our stderr is the caller's line itself: there they would break the protocol.
bool StderrIsSeparate() {
  struct stat err, in, out;
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  auto same = [&](int fd, struct stat& st) {
    return fstat(fd, &st) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino;
  };
  return !same(STDIN_FILENO, in) && !same(STDOUT_FILENO, out);
}

}  // namespace

void Complain(const std::string& text) {
  std::fprintf(stderr, "mvdsz: %s\n", text.c_str());
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

void InstallSignalForwarding() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what our parent asked for
    struct sigaction forward {};
    forward.sa_handler = ForwardSignal;
    sigemptyset(&forward.sa_mask);
    sigaction(sig, &forward, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);  // echoing lrzsz's reports must not end us
}

int RunLrzsz(const std::vector<std::string>& args, const std::string& dir,
             const std::function<void(const LrzszEvent&)>& onEvent) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    Complain(std::string("cannot make a pipe: ") + std::strerror(errno));
    return 127;
  }
  const UniqueFd reports(pipeFds[0]);
  UniqueFd reportsEnd(pipeFds[1]);
  ProcessSpec spec;
  spec.argv = args;
  spec.err_fd = pipeFds[1];
  spec.dir = dir;
  const pid_t pid = SpawnProcess(spec);
  if (pid < 0) {
    Complain("cannot run " + args[0] + ": " + std::strerror(errno));
    return 127;
  }
  gChild = pid;
  if (gPendingSignal != 0) kill(pid, gPendingSignal);
  reportsEnd.Reset();

  const bool echo = StderrIsSeparate();
  LrzszReportParser parser;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reports.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    if (echo && write(STDERR_FILENO, bytes.data(), bytes.size()) < 0) {
      // our stderr is gone; the transfer goes on
    }
    for (const LrzszEvent& event : parser.Feed(bytes)) onEvent(event);
  }
  for (const LrzszEvent& event : parser.Finish()) onEvent(event);

  const int status = WaitForExit(pid);
  gChild = 0;
  return status < 0 ? 1 : status;
}

char FailureLetter(int status) {
  return status == 128 + SIGPIPE || status == 128 + SIGHUP ? kDszCarrierLost : kDszError;
}

int FinalStatus(bool everyFileMadeIt, int lrzszStatus) {
  if (everyFileMadeIt && lrzszStatus == 0) return 0;
  return lrzszStatus != 0 ? lrzszStatus : 1;
}

void Log::Append(const std::vector<DszLogRecord>& records) {
  try {
    AppendDszLog(path, records);
  } catch (const DosError& e) {
    Complain(std::string("cannot write the result log: ") + e.what());
    ok = false;
  }
}

uint32_t BlockSize(Protocol protocol) {
  return protocol == Protocol::kXmodem ? 128 : 1024;
}

}  // namespace morva::mvdsz
