#pragma once
// The command interpreter: where the door ran a command line through COMMAND.COM, it runs
// it through `/bin/sh -c` and waits for it.
//
// Values that come from a caller or from a file name (typed names, F$, list paths, names
// read back from a result log) are never pasted into a command line: they travel beside it
// as the shell's positional parameters ($1, $2, ...), and the command refers to them with a
// quoted expansion (BoundCommand). An expansion is never read again as shell syntax, so no
// quoting the sysop wrote around a placeholder (a backslash before it, '...', "...") can
// turn a value into commands.
//
// Cut like the other platform seams: one narrow interface, the real implementation from
// SystemCommandInterpreter() (platform/link/system_command_interpreter.h, since it can hand
// the caller's line to a program), and a pass-through wrapper so that a test stand-in overrides
// the one call it cares about (for instance to let a fake clock move while a driver runs).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morva {

class Link;

// How a program's standard input and output are connected. Its standard error is always
// the door's own.
struct CommandIo {
  enum class Kind {
    // stdin and stdout on /dev/null: a program that has nothing to say to the caller (the
    // tape restore, a virus scanner). On a stdio link the door's fd 1 is the caller's
    // line, so a program that is not meant to talk to the caller must not inherit it.
    // Its stderr is the door's, or /dev/null when the door's is a terminal (the console's
    // screen is drawn there).
    kDetached,
    // stdin and stdout are the caller's line (RunWithLink: direct or relayed).
    kLink,
    // The door's own fds 0 and 1: the local terminal of a local session. The caller
    // suspends the local console around the run.
    kTerminal,
  };
  Kind kind = Kind::kDetached;
  Link* link = nullptr;  // kLink only
  // Detached runs only. A program still running after `timeLimitMs` (0: no limit), or
  // when `hangUpFd` (the caller's line, -1: none) reports a hang-up, is ended: SIGTERM to
  // its process group, SIGKILL kEndGraceMs later. The run then returns kStatusTimedOut or
  // kStatusHungUp, whatever the program's own exit was.
  int64_t timeLimitMs = 0;
  int hangUpFd = -1;
  // Variables set in the program's environment, on top of the door's.
  std::vector<std::pair<std::string, std::string>> env;

  static CommandIo Detached() { return {}; }
  static CommandIo OnLink(Link& link) {
    CommandIo io;
    io.kind = Kind::kLink;
    io.link = &link;
    return io;
  }
  static CommandIo OnTerminal() {
    CommandIo io;
    io.kind = Kind::kTerminal;
    return io;
  }
};

// What a detached run returns when it was cut short (see CommandIo); both below 0, as is
// the -1 of a shell that could not start: none of them is a program's exit code.
inline constexpr int kStatusTimedOut = -2;
inline constexpr int kStatusHungUp = -3;

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;

  // Runs `command` through `/bin/sh -c` with the given stdin and stdout and waits for it,
  // `values` as its positional parameters $1, $2, ... Returns its exit status: the exit
  // code (127 when the shell cannot find the program, as a shell reports it), 128 + the
  // signal number when a signal ended it, or -1 when the shell could not be started at
  // all. While a program runs on the terminal, the door ignores the terminal's interrupt
  // and quit keys (they are the program's).
  virtual int Run(const std::string& command, const CommandIo& io,
                  const std::vector<std::string>& values) = 0;

  // Run without values.
  int Run(const std::string& command, const CommandIo& io) { return Run(command, io, {}); }
};

// Forwards every call to another interpreter.
class CommandInterpreterWrapper : public CommandInterpreter {
 public:
  explicit CommandInterpreterWrapper(CommandInterpreter& target) : target_(target) {}
  using CommandInterpreter::Run;
  int Run(const std::string& command, const CommandIo& io,
          const std::vector<std::string>& values) override {
    return target_.Run(command, io, values);
  }

 private:
  CommandInterpreter& target_;
};

// A sysop's command with the values it refers to. `text` is shell syntax written by the
// sysop, except that each placeholder bound so far was replaced by a reference to its
// value, "${N}" (values[N - 1]), written so that it is one quoted expansion in whatever
// quoting the sysop had open at that point:
//   outside quotes   "${N}"        a backslash just before it stays a backslash: \\"${N}"
//   inside "..."     ${N}          likewise \\${N} after a backslash
//   inside '...'     '"${N}"'      the quote is closed around the reference and reopened
// A value bound twice is passed once. Run it with CommandInterpreter::Run(text, io, values).
struct BoundCommand {
  std::string text;
  std::vector<std::string> values;
};

// `command` with every `placeholder` (such as "F$"), left to right, replaced by a
// reference to `value` followed by `suffix` (literal text in the quoting of that point,
// such as the blank the tape command puts after its name).
BoundCommand BindPlaceholder(const BoundCommand& command, std::string_view placeholder,
                             const std::string& value, std::string_view suffix = {});

// The sysop's `command`, one blank, and a reference to `value` (a driver's file argument).
BoundCommand AppendValue(const BoundCommand& command, const std::string& value);

// `text` as one word of /bin/sh: unchanged when every character is one the shell takes
// literally anywhere in a word (ASCII letters, digits and _ @ % + : , . / -), otherwise
// in single quotes, each single quote written as '\''. An empty text gives ''.
std::string ShellWord(std::string_view text);

// `text` with every occurrence of `placeholder` (such as "F$") replaced by `word`, left to
// right; the inserted text is never searched again.
std::string SubstituteEvery(std::string_view text, std::string_view placeholder,
                            std::string_view word);

}  // namespace morva
