// morva: the door. The BBS starts it for one caller on one node:
//
//   morva [/C<configuration file>] [/P<protocol table>] [/D<drop file>] [/N<node>]
//         [/K<kilobytes>]
//
// The caller's line is MORVA_LINK (see platform/link/link.h); when it is unset, the handle
// a DOOR32.SYS names (comm type 1: a serial line, 2: a telnet connection), else stdio. Its
// terminal's character set MORVA_CALLER_CHARSET (cp437 when unset, or utf-8). The local
// console is the door's own terminal in a local session (connect rate 0 in the drop file);
// in a remote session it is the terminal device named by MORVA_CONSOLE, where the sysop
// watches and can step in, or nothing (headless) when that is unset or cannot be opened.
// The exit code is always 0: the BBS learns the results from the user record and the logs.
//
// "--help" or "--version" as the first argument shows a text and ends; any other command
// line is the door's, joined and upper-cased as the BBS gave it. The programs the door runs
// find the tools shipped with it (mvdsz, mvscan) first on PATH: libexec/morva beside an
// installed door, the door's own directory in the build tree.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/app/dispatcher.h"
#include "door/app/door.h"
#include "door/app/startup.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/link/null_link.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/clock.h"
#include "platform/os/diagnostics.h"
#include "platform/os/end_signal.h"
#include "platform/os/program_texts.h"
#include "platform/screen/curses_console.h"
#include "platform/screen/local_console.h"

namespace {

using namespace morva;

const char kHelp[] =
    "Usage: morva [/C<configuration file>] [/P<protocol table>] [/D<drop file>]\n"
    "             [/N<node>] [/K<kilobytes>]\n"
    "       morva --help | --version\n"
    "The file door: the BBS runs it once per caller, in the door's directory.\n"
    "\n"
    "  /C<file>  the door configuration (default Morva.cnf in the current directory)\n"
    "  /P<file>  the protocol table (default Protocol.mv)\n"
    "  /D<file>  the drop file: DOOR32.SYS, DOOR.SYS or DORINFO*.DEF (default: BbsPath\n"
    "            + DORINFOn.DEF, n the node)\n"
    "  /N<node>  the node, 1 to 255, in place of the configuration's\n"
    "  /K<kb>    the caller's daily download limit in kilobytes for this session\n"
    "\n"
    "Environment: DSZLOG (required: the protocol drivers' result log), QUICK or RA\n"
    "(the BBS directory holding default.mv), MORVA_LINK (the caller's line: stdio,\n"
    "fd:N, serial:DEVICE, telnet:PORT, telnet-fd:N or telnet-stdio),\n"
    "MORVA_CALLERS_JOURNAL (wal or rollback: callers.db's journal), MORVA_CALLER_CHARSET\n"
    "(cp437 or utf-8: the caller's terminal), MORVA_CONSOLE (the sysop's terminal in a\n"
    "remote session), MORVA_DRIVE_C ... MORVA_DRIVE_Z (the host directories of the DOS\n"
    "drives). The exit code is always 0. See morva(1).\n";

// Puts the directory of the tools shipped with the door in front of PATH, for the programs
// the door runs: <prefix>/libexec/morva for a door installed in <prefix>/bin, else the door's
// own directory (the build tree, where all programs lie together). Nothing when the door
// cannot tell where it lies, or the directory name cannot be a PATH entry.
void PutOwnToolsOnPath() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || !self.is_absolute()) return;
  const fs::path bin = self.parent_path();
  fs::path tools = (bin / MORVA_LIBEXEC_FROM_BIN).lexically_normal();
  if (!fs::is_directory(tools, error)) tools = bin;
  std::string dir = tools.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.find(':') != std::string::npos) return;
  std::string path;
  if (const char* old = std::getenv("PATH"); old != nullptr && *old != '\0') {
    path = old;
  } else {
    // What the shell would have searched without a PATH.
    const size_t size = confstr(_CS_PATH, nullptr, 0);
    path.resize(size);
    if (size > 0) confstr(_CS_PATH, path.data(), size);
    path.resize(size > 0 ? size - 1 : 0);
  }
  if (path == dir || path.starts_with(dir + ":")) return;
  setenv("PATH", (dir + ":" + path).c_str(), 1);
}

// The terminal named by MORVA_CONSOLE, or nothing.
std::unique_ptr<LocalConsole> OpenWatchedConsole() {
  const std::string device = GetEnvironment("MORVA_CONSOLE");
  if (device.empty()) return nullptr;
  try {
    return OpenDeviceConsole(device);
  } catch (const std::exception& e) {
    Diagnose(std::string("MORVA_CONSOLE: ") + e.what() + "; going on without a local screen");
    return nullptr;
  }
}

// The caller's line: MORVA_LINK when set; else the line a DOOR32.SYS hands over (its
// handle as a serial line or as a telnet connection); else stdio.
std::unique_ptr<Link> MakeCallersLink(const SessionPeek& peek) {
  if (!GetEnvironment("MORVA_LINK").empty() || peek.line == SessionPeek::Line::kDefault) {
    return MakeLinkFromEnvironment();
  }
  const CallerCharsetChoice charset = ParseCallerCharset(GetEnvironment("MORVA_CALLER_CHARSET"));
  const std::string handle = std::to_string(peek.handle);
  if (peek.handle < 0 || fcntl(peek.handle, F_GETFD) == -1) {
    throw LinkError("DOOR32.SYS line 2: handle " + handle + " is not open in the door");
  }
  if (peek.line == SessionPeek::Line::kSerialHandle) {
    // The tty the handle is open on, opened anew so that the serial line's carrier and
    // DTR work on it.
    return WithCallerCharset(MakeLink("serial:/proc/self/fd/" + handle), charset);
  }
  // Telnet on the handle, as MORVA_LINK=telnet-fd:N gives it: the programs the door runs
  // do not inherit it (they reach the caller through the door, which escapes the telnet
  // commands for them).
  return WithCallerCharset(MakeLink("telnet-fd:" + handle), charset);
}

// What may be the caller's line before it is open: stdio, the handle a DOOR32.SYS names,
// the fd MORVA_LINK names ("fd:N", "telnet-fd:N").
std::vector<int> PossibleLineFds(const SessionPeek& peek) {
  std::vector<int> fds = {STDIN_FILENO, STDOUT_FILENO, peek.handle};
  const std::string link = GetEnvironment("MORVA_LINK");
  for (const std::string_view kind : {"fd:", "telnet-fd:"}) {
    if (!link.starts_with(kind)) continue;
    const std::string number = link.substr(kind.size());
    if (!number.empty() && number.size() < 9 &&
        number.find_first_not_of("0123456789") == std::string::npos) {
      fds.push_back(std::stoi(number));
    }
  }
  return fds;
}

int RunMorva(const std::vector<std::string>& words) {
  const SessionPeek peek = PeekSession(words);
  const bool known = peek.known;
  const bool remote = peek.remote;
  // The door's diagnostics name host paths: standard error gets them only when it is not
  // the caller's line (a host giving the door a pty may give it as stderr too). Before the
  // line is open, and when start-up cannot tell local from remote, whatever may be the line
  // counts as the line.
  if (remote || !known) SetCallersLineFds(PossibleLineFds(peek));

  std::unique_ptr<Link> link;
  if (remote) {
    try {
      link = MakeCallersLink(peek);
    } catch (const LinkError& e) {
      // Nothing has been read or written yet: the BBS gets the node back untouched.
      Diagnose(e.what(), "the caller's line cannot be used");
      return 0;
    }
    SetCallersLineFds({link->InputFd(), link->OutputFd()});
  } else {
    // A local session never touches the line (RemoteMode is false): a line without a
    // caller stands in for it.
    link = std::make_unique<NullLink>();
  }

  std::unique_ptr<LocalConsole> console;
  if (remote || !known) {
    // Remote: the sysop's terminal, if one is named. Not known: start-up is about to fail
    // on the configuration or the drop file; without a named terminal the reason goes to
    // standard error, where it stays readable after the door has ended.
    console = OpenWatchedConsole();
  } else {
    // The sysop's terminal may go away (a closed window, a dropped remote login): the
    // console then goes on without a screen and the session ends the usual way, handing
    // the user record back, instead of the hang-up signal killing the door on the spot.
    std::signal(SIGHUP, SIG_IGN);
    std::string why;
    console = OpenTerminalConsole("", &why);
    if (console->Unusable()) {
      Diagnose("cannot show the session on this terminal (" + why + "); it ends");
    } else if (!console->Present()) {
      Diagnose("no local screen (" + why + "); going on without one");
    }
  }
  if (!console) console = MakeHeadlessConsole();

  // Ended from outside (the BBS stopping the node, a hang-up of the caller's line): the
  // session ends as for a lost carrier, the user record handed back. A local session's
  // terminal hang-up stays ignored (above).
  if (remote) {
    CatchEndSignals({SIGTERM, SIGINT, SIGHUP});
  } else {
    CatchEndSignals({SIGTERM, SIGINT});
  }

  std::unique_ptr<Clock> clock = MakeSystemClock();
  Door door(*link, *console, *clock, SystemCommandInterpreter());
  return RunDoor(door, DoorArguments{words, {}, {}});
}

}  // namespace

int main(int argc, char** argv) {
  morva::SetDriveMap(morva::DriveMapFromEnvironment());  // the drives, read once
  if (argc >= 2) {
    const StandardOption option = StandardOptionOf(argv[1]);
    if (option != StandardOption::kNone) return ShowStandardOption(option, "morva", kHelp);
  }
  PutOwnToolsOnPath();
  try {
    return RunMorva(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    Diagnose(e.what());
  }
  return 0;
}
