#include "tools/mvscan/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"

namespace morva {
namespace {

void WriteToStderr(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(2, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    data += put;
    size -= static_cast<size_t>(put);
  }
}

// The child's side of the start: everything here is async-signal-safe, prepared before
// the fork. A session of its own (no controlling terminal, its own process group); SIGKILL
// when mvscan goes, however it goes; the signals back to their defaults.
[[noreturn]] void BecomeTool(char* const* argv, int inFd, int outFd, const char* dir,
                             int64_t fileSizeLimit, pid_t parent) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // mvscan ended before the line above
  for (const int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGXFSZ}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0) _exit(127);
  syscall(SYS_close_range, 3u, ~0u, 0u);
  if (fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (dir != nullptr && chdir(dir) != 0) _exit(127);
  execvp(argv[0], argv);
  _exit(127);
}

void KillGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // before its setsid() the group does not exist yet
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& argv, const RunOptions& options) {
  ToolRun run;
  if (argv.empty()) {
    run.error = "no program";
    return run;
  }
  if (EndSignal() != 0) {
    run.end = RunEnd::kInterrupted;
    return run;
  }
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull) {
    run.error = std::strerror(errno);
    return run;
  }
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (options.captureOutput) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      run.error = std::strerror(errno);
      return run;
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
  }
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeTool(pointers.data(), devNull.Get(), options.captureOutput ? writeEnd.Get() : 2,
               options.dir.empty() ? nullptr : options.dir.c_str(), options.fileSizeLimit, parent);
  }
  if (pid < 0) {
    run.error = std::strerror(errno);
    return run;
  }
  NoteChildStarted(pid, true);
  writeEnd.Reset();
  UniqueFd pidFd(OpenPidFd(pid));

  // Waits on the child's end, its output and the end signals, waking for the watch and the
  // deadline only; without a pidfd (an old kernel) it looks for the child's end now and then.
  run.end = RunEnd::kExited;
  int64_t nextWatch = options.watch ? MonotonicMs() + options.watchEveryMs : -1;
  bool exited = false;
  int waitStatus = 0;
  for (;;) {
    if (!pidFd && waitpid(pid, &waitStatus, WNOHANG) == pid) {
      exited = true;
      break;
    }
    const int64_t now = MonotonicMs();
    if (EndSignal() != 0) {
      run.end = RunEnd::kInterrupted;
      break;
    }
    if (options.deadlineMs >= 0 && now >= options.deadlineMs) {
      run.end = RunEnd::kTimeLimit;
      break;
    }
    if (nextWatch >= 0 && now >= nextWatch) {
      const std::string why = options.watch();
      if (!why.empty()) {
        run.end = RunEnd::kOverLimit;
        run.error = why;
        break;
      }
      // A big tree takes a while to walk: the walk never takes more than a quarter of
      // the time.
      const int64_t took = MonotonicMs() - now;
      nextWatch = MonotonicMs() + std::max<int64_t>(options.watchEveryMs, 3 * took);
    }
    int64_t wait = -1;
    for (const int64_t until : {options.deadlineMs, nextWatch}) {
      if (until >= 0) wait = wait < 0 ? until - now : std::min(wait, until - now);
    }
    if (!pidFd) wait = wait < 0 ? 100 : std::min<int64_t>(wait, 100);
    pollfd fds[3] = {
        {pidFd.Get(), POLLIN, 0}, {readEnd.Get(), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    const int n = poll(fds, 3, static_cast<int>(std::max<int64_t>(wait, 0)));
    if (n < 0 && errno != EINTR) {
      run.end = RunEnd::kInterrupted;
      run.error = std::strerror(errno);
      break;
    }
    if (n <= 0) continue;
    if (fds[1].revents != 0) {
      char buffer[4096];
      const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
      if (got > 0) {
        if (run.output.size() + static_cast<size_t>(got) > options.outputLimit) {
          run.end = RunEnd::kOutputLimit;
          break;
        }
        run.output.append(buffer, static_cast<size_t>(got));
        if (options.echoOutput) WriteToStderr(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        readEnd.Reset();  // end of its output; its end is still to come
      }
    }
    if (fds[0].revents != 0) break;
  }

  if (run.end != RunEnd::kExited) KillGroup(pid);
  if (!exited) {
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  }
  // Nothing it started outlives it; then what it wrote before it ended is read.
  KillGroup(pid);
  NoteChildEnded(pid);
  run.status = ExitStatusOf(waitStatus);
  while (run.end == RunEnd::kExited && readEnd) {
    char buffer[4096];
    const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (run.output.size() + static_cast<size_t>(got) > options.outputLimit) {
      run.end = RunEnd::kOutputLimit;
      break;
    }
    run.output.append(buffer, static_cast<size_t>(got));
    if (options.echoOutput) WriteToStderr(buffer, static_cast<size_t>(got));
  }
  return run;
}

std::string DescribeRun(const ToolRun& run) {
  switch (run.end) {
    case RunEnd::kNotStarted:
      return "could not be started: " + run.error;
    case RunEnd::kTimeLimit:
      return "ran out of time and was killed";
    case RunEnd::kOverLimit:
      return "was stopped: " + run.error;
    case RunEnd::kOutputLimit:
      return "printed too much and was killed";
    case RunEnd::kInterrupted:
      return "was stopped: mvscan was asked to end";
    case RunEnd::kExited:
      break;
  }
  if (run.status == 127) return "could not be started (exit status 127)";
  if (run.status > 128) return "was ended by signal " + std::to_string(run.status - 128);
  if (run.status < 0) return "ended in an unknown way";
  return "exited with status " + std::to_string(run.status);
}

}  // namespace morva
