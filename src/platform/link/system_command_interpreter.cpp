#include "platform/link/system_command_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/link/link.h"
#include "platform/link/link_relay.h"
#include "platform/os/diagnostics.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"

namespace morva {
namespace {

using Values = std::vector<std::string>;

// A program that has nothing to say to the caller. Its messages go to the door's standard
// error, unless that is a terminal (there the console draws the sysop's screen, which a
// scanner's report would scribble over) or the caller's line (the messages name host
// paths): then they go nowhere.
// Bounded as `io` says (a time limit, the caller's line watched for a hang-up).
int RunDetached(const std::string& command, const CommandIo& io, const Values& values) {
  const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null) return -1;
  ProcessSpec spec;
  spec.argv = ShellArgv(command, values);
  spec.in_fd = null.Get();
  spec.out_fd = null.Get();
  spec.err_fd =
      isatty(STDERR_FILENO) || DiagnosticsSkipStandardError() ? null.Get() : STDERR_FILENO;
  spec.own_group = true;
  spec.env = io.env;
  const pid_t pid = SpawnProcess(spec);
  if (pid <= 0) return -1;
  if (io.timeLimitMs <= 0 && io.hangUpFd < 0) return WaitForExit(pid);
  WaitEnd end = WaitEnd::kExited;
  const int status = WaitForExitWithin(pid, io.timeLimitMs, io.hangUpFd, end);
  if (end == WaitEnd::kTimedOut) return kStatusTimedOut;
  if (end == WaitEnd::kHungUp) return kStatusHungUp;
  return status;
}

// The program owns the terminal's interrupt and quit keys while it runs, as a shell
// gives them to its foreground job; the door keeps running when the sysop presses Ctrl-C.
int RunOnTerminal(const std::string& command, const Values& values) {
  const pid_t pid = SpawnShell(command, 0, 1, values);
  if (pid <= 0) return -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const int status = WaitForExit(pid);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

class SystemInterpreter : public CommandInterpreter {
 public:
  using CommandInterpreter::Run;
  int Run(const std::string& command, const CommandIo& io, const Values& values) override {
    switch (io.kind) {
      case CommandIo::Kind::kLink:
        if (io.link == nullptr) return RunDetached(command, CommandIo::Detached(), values);
        return RunShellWithLink(*io.link, command, values);
      case CommandIo::Kind::kTerminal:
        return RunOnTerminal(command, values);
      case CommandIo::Kind::kDetached:
        break;
    }
    return RunDetached(command, io, values);
  }
};

}  // namespace

CommandInterpreter& SystemCommandInterpreter() {
  static SystemInterpreter interpreter;
  return interpreter;
}

}  // namespace morva
