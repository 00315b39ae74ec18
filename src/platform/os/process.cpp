/*
 * Starts child programs and waits for them to end. SpawnShell builds a ProcessSpec for
 * SpawnProcess, which starts the child through Spawn, by fork when a directory is given and by
 * posix_spawnp otherwise, and then notes it for the end signals. WaitForExit and WaitForExitWithin
 * sleep in poll() on a pidfd and both finish in ReapChild, which collects the status and drops the
 * note. A started child must therefore be waited for here, or its slot in the end-signal table
 * stays taken.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/unique_fd.h"

extern char** environ;

namespace morva {
namespace {

// The door's environment with `extra` set on top.
std::vector<std::string> MergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited entry that `extra` names is left out here and added once below, so the child
    // never sees both: with PATH=/bin inherited and {"PATH", "/opt"} in `extra`, just PATH=/opt
    // remains.
    for (const auto& [key, value] : extra) replaced = replaced || key == name;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [key, value] : extra) out.push_back(key + "=" + value);
  return out;
}

// The pointers lead into `texts` itself, so it must outlive the result and stay unchanged until
// the exec. The closing null is what ends an argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// True when `fd` is this process's controlling terminal.
bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) == getsid(0);
}

pid_t Spawn(const ProcessSpec& spec, bool ownGroup);

}  // namespace

pid_t SpawnProcess(const ProcessSpec& spec) {
  const bool ownGroup =
      spec.own_group && !IsControllingTerminal(spec.in_fd) && !IsControllingTerminal(spec.out_fd);
  const pid_t pid = Spawn(spec, ownGroup);
  if (pid > 0) {
    // Both sides set the group, so that it exists before either goes on.
    if (ownGroup) setpgid(pid, pid);
    // Noted after setpgid, because NoteChildStarted signals the child straight away when an end
    // signal has already come, and signalling -pid needs the group to exist.
    NoteChildStarted(pid, ownGroup);
  }
  return pid;
}

namespace {

pid_t Spawn(const ProcessSpec& spec, bool ownGroup) {
  if (spec.argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv = Pointers(args);
  std::vector<std::string> envTexts;
  std::vector<char*> envp;
  if (!spec.env.empty()) {
    envTexts = MergedEnvironment(spec.env);
    envp = Pointers(envTexts);
  }
  char** const environment = spec.env.empty() ? environ : envp.data();

  if (!spec.dir.empty()) {
    // posix_spawn cannot change directory on every libc this builds on: fork for that.
    const pid_t pid = fork();
    // The parent leaves here with the pid, or with -1 and fork's errno; what follows runs in the
    // child alone.
    if (pid != 0) return pid;
    // An ignored signal stays ignored across exec, so the defaults have to be put back before it.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (ownGroup) setpgid(0, 0);
    if (dup2(spec.in_fd, 0) < 0 || dup2(spec.out_fd, 1) < 0 || dup2(spec.err_fd, 2) < 0) {
      // _exit, not exit: the child holds copies of the parent's stdio buffers and exit handlers,
      // which must not be flushed or run a second time.
      _exit(127);
    }
    if (chdir(spec.dir.c_str()) != 0) _exit(127);
    execvpe(argv[0], argv.data(), environment);
    _exit(127);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, spec.in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, spec.out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, spec.err_fd, 2);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, as setpgid(0, 0) gives in the
    // fork path.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns its error instead of setting errno, so it is copied there, after the
  // destroy calls, for the caller to read.
  if (err != 0) {
    errno = err;
    return -1;
  }
  return pid;
}

}  // namespace

std::vector<std::string> ShellArgv(const std::string& command,
                                   const std::vector<std::string>& parameters) {
  // The word after the command becomes $0, so the parameters start at $1: command `ls "$1"` with
  // parameter `a b` lists the one name `a b`.
  std::vector<std::string> argv = {"/bin/sh", "-c", command, "sh"};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  return argv;
}

pid_t SpawnShell(const std::string& command, int inFd, int outFd,
                 const std::vector<std::string>& parameters) {
  ProcessSpec spec;
  spec.argv = ShellArgv(command, parameters);
  spec.in_fd = inFd;
  spec.out_fd = outFd;
  spec.own_group = true;
  return SpawnProcess(spec);
}

int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A child ended by SIGTERM (15) gives 143, as a shell would report it.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

namespace {

// Collects the ended (or ending) child's status, as ExitStatusOf gives it.
int ReapChild(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // Called after waitpid, even a failed one, to free the slot; after an end signal it also kills
  // what is left of the child's own group.
  NoteChildEnded(pid);
  return got == pid ? ExitStatusOf(status) : -1;
}

}  // namespace

int WaitForExit(pid_t pid) {
  // Sleeps on the child's pidfd, so that an end signal cuts the wait short and the child
  // can be given its grace; without pidfds, a plain wait (the signal still reaches it).
  const UniqueFd pidfd(OpenPidFd(pid));
  if (pidfd) {
    int64_t deadline = -1;
    for (;;) {
      pollfd p{pidfd.Get(), POLLIN, 0};
      // Without an end signal the timeout is -1, no limit. EINTR goes round again, so that
      // ChildWaitTimeoutMs sees the signal and starts the grace.
      const int n = poll(&p, 1, ChildWaitTimeoutMs(pid, deadline, -1));
      if (n > 0 || (n < 0 && errno != EINTR)) break;
    }
  }
  return ReapChild(pid);
}

namespace {

// SIGTERM to the child, to its whole group when it leads one.
void AskToEnd(pid_t pid) {
  ::kill(getpgid(pid) == pid ? -pid : pid, SIGTERM);
}

}  // namespace

int WaitForExitWithin(pid_t pid, int64_t limitMs, int hangUpFd, WaitEnd& end) {
  end = WaitEnd::kExited;
  const UniqueFd pidfd(OpenPidFd(pid));
  // The plain wait knows neither `limitMs` nor `hangUpFd`, so `end` stays kExited on this path.
  if (!pidfd) return WaitForExit(pid);
  const int64_t start = MonotonicMs();
  int64_t endSignalDeadline = -1;
  int64_t killAt = -1;  // once the child was asked to end: when it is killed
  // Runs at most once per wait: both callers need killAt to be still negative, so the first reason
  // is the one reported.
  const auto cutShort = [&](WaitEnd why, int64_t now) {
    end = why;
    AskToEnd(pid);
    killAt = now + kEndGraceMs;
  };
  for (;;) {
    const int64_t now = MonotonicMs();
    if (killAt < 0 && limitMs > 0 && now - start >= limitMs) cutShort(WaitEnd::kTimedOut, now);
    int64_t timeout = -1;
    if (killAt >= 0) {
      if (now >= killAt) {
        KillChild(pid);
        killAt = now + kEndGraceMs;  // a killed child ends at once; look again then
      }
      timeout = killAt - now;
    } else if (limitMs > 0) {
      timeout = start + limitMs - now;
    }
    // The cap keeps the value within an int; a longer limit just wakes the loop every 1000 seconds
    // to work out the rest. An end signal can shorten the wait further.
    const int wait = ChildWaitTimeoutMs(
        pid, endSignalDeadline,
        timeout < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout, 1000 * 1000)));
    pollfd fds[2] = {{pidfd.Get(), POLLIN, 0}, {hangUpFd, POLLRDHUP, 0}};
    // Once the child was asked to end, the hang-up descriptor is no longer polled: it would stay
    // ready and turn the grace into a busy loop.
    const nfds_t count = hangUpFd >= 0 && killAt < 0 ? 2 : 1;
    const int n = poll(fds, count, wait);
    if (n < 0 && errno != EINTR) break;
    // Looked at before the hang-up, so a child that ended at the same moment counts as kExited.
    if (n > 0 && fds[0].revents != 0) break;
    if (n > 0 && count == 2 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      cutShort(WaitEnd::kHungUp, MonotonicMs());
    }
  }
  return ReapChild(pid);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test matters because a directory with search permission passes access(X_OK)
  // too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string::size_type start = 0;
  // `<=` lets a trailing colon count as an empty entry, which means the current directory: "/bin:"
  // tries /bin, then, with start at 5, the size, ".".
  while (start <= dirs.size()) {
    std::string::size_type end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace morva
