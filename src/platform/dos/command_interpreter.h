#pragma once
// The command interpreter: where the door ran a command line through COMMAND.COM, it runs
// it through `/bin/sh -c` and waits for it.
//
// Values that come from a caller or from a file name (typed names, F$, list paths, names
// read back from a result log) are never pasted into a command line as raw text: they go
// in as one quoted shell word (ShellWord), so a name made of shell metacharacters is only
// ever a name.
//
// Cut like the other platform seams: one narrow interface, the real implementation from
// SystemCommandInterpreter() (platform/link/system_command_interpreter.h, since it can hand
// the caller's line to a program), and a pass-through wrapper so that a test stand-in overrides
// the one call it cares about (for instance to let a fake clock move while a driver runs).

#include <string>
#include <string_view>

namespace morva {

class Link;

// How a program's standard input and output are connected. Its standard error is always
// the door's own.
struct CommandIo {
  enum class Kind {
    // stdin and stdout on /dev/null: a program that has nothing to say to the caller (the
    // tape restore, a virus scanner). On a stdio link the door's fd 1 is the caller's
    // line, so a program that is not meant to talk to the caller must not inherit it.
    kDetached,
    // stdin and stdout are the caller's line (RunWithLink: direct or relayed).
    kLink,
    // The door's own fds 0 and 1: the local terminal of a local session. The caller
    // suspends the local console around the run.
    kTerminal,
  };
  Kind kind = Kind::kDetached;
  Link* link = nullptr;  // kLink only

  static CommandIo Detached() { return {}; }
  static CommandIo OnLink(Link& link) { return {Kind::kLink, &link}; }
  static CommandIo OnTerminal() { return {Kind::kTerminal, nullptr}; }
};

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;

  // Runs `command` through `/bin/sh -c` with the given stdin and stdout and waits for it.
  // Returns its exit status: the exit code (127 when the shell cannot find the program,
  // as a shell reports it), 128 + the signal number when a signal ended it, or -1 when
  // the shell could not be started at all. While a program runs on the terminal, the
  // door ignores the terminal's interrupt and quit keys (they are the program's).
  virtual int Run(const std::string& command, const CommandIo& io) = 0;
};

// Forwards every call to another interpreter.
class CommandInterpreterWrapper : public CommandInterpreter {
 public:
  explicit CommandInterpreterWrapper(CommandInterpreter& target) : target_(target) {}
  int Run(const std::string& command, const CommandIo& io) override {
    return target_.Run(command, io);
  }

 private:
  CommandInterpreter& target_;
};

// `text` as one word of /bin/sh: unchanged when every character is one the shell takes
// literally anywhere in a word (ASCII letters, digits and _ @ % + : , . / -), otherwise
// in single quotes, each single quote written as '\''. An empty text gives ''.
std::string ShellWord(std::string_view text);

// `text` with every occurrence of `placeholder` (such as "F$") replaced by `word`, left to
// right; the inserted text is never searched again.
std::string SubstituteEvery(std::string_view text, std::string_view placeholder,
                            std::string_view word);

}  // namespace morva
