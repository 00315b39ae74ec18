#include "platform/screen/interactive_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace morva {

namespace {

// Restores the signal dispositions and mask of this process when it goes out of scope.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecShell(int terminalFd, const char* shell) {
  if (terminalFd > 2) {
    dup2(terminalFd, 0);
    dup2(terminalFd, 1);
    dup2(terminalFd, 2);
    close(terminalFd);
  }
  // The shell gets the default handling of every signal this process may have changed.
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* name = shell;
  for (const char* p = shell; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  char* const argv1[] = {const_cast<char*>(name), nullptr};
  execvp(shell, argv1);
  char binSh[] = "/bin/sh";
  char shName[] = "sh";
  char* const argv2[] = {shName, nullptr};
  execv(binSh, argv2);
  _exit(127);
}

// Gives the foreground of this process's controlling terminal back to this process's
// group: an interactive shell with job control may have left its own group in front.
void ReclaimTerminal(int terminalFd) {
  int fd = terminalFd >= 0 ? terminalFd : 0;
  if (!isatty(fd)) return;
  pid_t session = getsid(0);
  pid_t terminalSession = tcgetsid(fd);
  if (terminalSession < 0 || terminalSession != session) return;
  if (tcgetpgrp(fd) == getpgrp()) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string InteractiveShellPath() {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') return "/bin/sh";
  return shell;
}

int RunInteractiveShell(int terminalFd) {
  std::string shell = InteractiveShellPath();
  IgnoreTerminalSignals ignoring;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) ExecShell(terminalFd, shell.c_str());
  int status = 0;
  pid_t done;
  do {
    done = waitpid(child, &status, 0);
  } while (done < 0 && errno == EINTR);
  ReclaimTerminal(terminalFd);
  if (done < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace morva
