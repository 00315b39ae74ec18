/*
 * Runs shell commands for the door and waits for their exit status. Run picks the way by the kind
 * of CommandIo: over the caller's link, on the terminal, or with input and output on /dev/null.
 * Separate helpers quote a text as one shell word and fill placeholders in a command text.
 */
#include "platform/command_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/link.h"
#include "platform/link_relay.h"

namespace morva {

namespace {

// Gives the exit code, or 128 plus the signal number for a program ended by a signal: SIGTERM (15)
// gives 143. A failed wait gives -1, which no exit code can equal.
int WaitForExit(pid_t pid) {
  int status = 0;
  pid_t got;
  // A signal handled by the door can interrupt the wait while the program still runs, so EINTR
  // means wait again.
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunDetached(const std::string& command) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return -1;
  const pid_t pid = SpawnShell(command, null, null);
  ::close(null);
  return pid > 0 ? WaitForExit(pid) : -1;
}

// The program owns the terminal's interrupt and quit keys while it runs, as a shell
// gives them to its foreground job; the door keeps running when the sysop presses Ctrl-C.
int RunOnTerminal(const std::string& command) {
  // Started before the signals are ignored, because a child inherits ignored signals and would
  // then not react to Ctrl-C either.
  const pid_t pid = SpawnShell(command, 0, 1);
  if (pid <= 0) return -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const int status = WaitForExit(pid);
  // The old handling returns only after the program has ended.
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

class SystemInterpreter : public CommandInterpreter {
 public:
  int Run(const std::string& command, const CommandIo& io) override {
    switch (io.kind) {
      case CommandIo::Kind::kLink:
        // Without a link there is nothing to relay, so the command runs detached.
        if (io.link == nullptr) return RunDetached(command);
        return RunShellWithLink(*io.link, command);
      case CommandIo::Kind::kTerminal:
        return RunOnTerminal(command);
      case CommandIo::Kind::kDetached:
        break;
    }
    return RunDetached(command);
  }
};

// Characters outside this list are not errors; they make ShellWord quote the whole text.
bool IsLiteralInWord(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_':
    case '@':
    case '%':
    case '+':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

CommandInterpreter& SystemCommandInterpreter() {
  // Created on the first call and shared by all callers, who do not own it.
  static SystemInterpreter interpreter;
  return interpreter;
}

std::string ShellWord(std::string_view text) {
  // An empty text must be quoted as '' or the shell would see no word at all.
  bool literal = !text.empty();
  for (const char c : text) {
    if (!IsLiteralInWord(static_cast<unsigned char>(c))) {
      literal = false;
      break;
    }
  }
  if (literal) return std::string(text);
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string SubstituteEvery(std::string_view text, std::string_view placeholder,
                            std::string_view word) {
  if (placeholder.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(placeholder, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(word);
    // Moves on in the original text, so a placeholder inside the inserted word is left alone and,
    // unlike in ReplaceAll, adjacent placeholders are both replaced.
    from = at + placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace morva
