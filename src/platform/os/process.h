#pragma once
// Starting programs and waiting for them: the one place the door, its tools and the link
// relay make child processes.
//
// A child gets the default actions for SIGPIPE and SIGHUP back (the door ignores them
// while it owns a line or a terminal), so a program on a dropped line ends as it expects.
// Every descriptor not named here is closed in the child (the door opens its own with
// O_CLOEXEC).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morva {

// How a child is started.
struct ProcessSpec {
  // The program and its arguments; argv[0] is looked up in PATH when it holds no "/".
  std::vector<std::string> argv;
  int in_fd = 0;    // the child's stdin
  int out_fd = 1;   // the child's stdout
  int err_fd = 2;   // the child's stderr
  std::string dir;  // working directory; empty: the door's own
  // Variables added to (or replacing those of) the door's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The child leads a process group of its own, so that an end signal (end_signal.h)
  // reaches every program it starts. Not done when its stdin or stdout is the door's
  // controlling terminal, whose foreground group it must stay in.
  bool own_group = false;
};

// Starts the child and returns its pid, or -1 when it could not be started (errno tells
// why; a working directory that cannot be entered makes the child exit 127). The child is
// noted for the end signals (NoteChildStarted) until WaitForExit reaps it.
pid_t SpawnProcess(const ProcessSpec& spec);

// The argv of `/bin/sh -c command`, with `parameters` as $1, $2, ... of the command.
// Values handed this way reach the shell as data, never as shell syntax.
std::vector<std::string> ShellArgv(const std::string& command,
                                   const std::vector<std::string>& parameters = {});

// Starts `/bin/sh -c command` with the given stdin and stdout and `parameters` as its $1,
// $2, ..., in a process group of its own (ProcessSpec::own_group). Returns its pid, or -1.
pid_t SpawnShell(const std::string& command, int inFd, int outFd,
                 const std::vector<std::string>& parameters = {});

// A wait status as the door reports it: the exit code, 128 + the signal number when a
// signal ended the child, or -1 for anything else.
int ExitStatusOf(int waitStatus);

// Waits for `pid` to end (through EINTR) and returns ExitStatusOf its status, or -1 when
// it is not a child of this process. After an end signal the child is given kEndGraceMs
// to end, then killed.
int WaitForExit(pid_t pid);

// How a bounded wait ended.
enum class WaitEnd { kExited, kTimedOut, kHungUp };

// WaitForExit, but the child is ended (SIGTERM to its group, SIGKILL kEndGraceMs later)
// once `limitMs` has passed (0: never) or `hangUpFd` (-1: none) reports a hang-up
// (POLLHUP, POLLRDHUP, POLLERR); `end` says which. Returns the child's exit status.
int WaitForExitWithin(pid_t pid, int64_t limitMs, int hangUpFd, WaitEnd& end);

// A descriptor that becomes readable when `pid` ends (pidfd_open), or -1 where the kernel
// has none; the caller owns it.
int OpenPidFd(pid_t pid);

// The full path of `program` when it is an executable file: a name holding "/" as it is,
// any other name looked up in PATH. Empty when there is none.
std::string FindProgram(const std::string& program);

}  // namespace morva
