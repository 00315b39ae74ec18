#pragma once
// Runs a piece of a test with the rights of an ordinary user, the way sysops run the
// programs: read-only files are then really read-only (root may write any file). Under root
// the action runs in a child process that has given up root; otherwise it runs here.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace morva {

// The action's result (0 to 254), or -1 when the rights of an ordinary user cannot be had.
inline int RunAsOrdinaryUser(const std::function<int()>& action) {
  if (geteuid() != 0) return action();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    int result = 254;
    try {
      result = action();
    } catch (...) {
    }
    _exit(result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

}  // namespace morva
