// morva: the door. The BBS starts it for one caller on one node:
//
//   morva [/C<configuration file>] [/P<protocol table>]
//
// The caller's line is MORVA_LINK (stdio when unset; see platform/link/link.h). The local
// console is the door's own terminal in a local session (connect rate 0 in the drop file);
// in a remote session it is the terminal device named by MORVA_CONSOLE, where the sysop
// watches and can step in, or nothing (headless) when that is unset or cannot be opened.
// The exit code is always 0: the BBS learns the results from the user record and the logs.

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "door/app/dispatcher.h"
#include "door/app/startup.h"
#include "door/session/door.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/link/null_link.h"
#include "platform/screen/curses_console.h"
#include "platform/screen/local_console.h"

namespace {

using namespace morva;

// The terminal named by MORVA_CONSOLE, or nothing.
std::unique_ptr<LocalConsole> OpenWatchedConsole() {
  const std::string device = GetEnvironment("MORVA_CONSOLE");
  if (device.empty()) return nullptr;
  try {
    return OpenDeviceConsole(device);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morva: MORVA_CONSOLE: %s; going on without a local screen\n", e.what());
    return nullptr;
  }
}

int RunMorva(const std::vector<std::string>& words) {
  bool known = false;
  const bool remote = PeekRemoteSession(words, &known);

  std::unique_ptr<Link> link;
  if (remote) {
    try {
      link = MakeLinkFromEnvironment();
    } catch (const LinkError& e) {
      // Nothing has been read or written yet: the BBS gets the node back untouched.
      std::fprintf(stderr, "morva: %s\n", e.what());
      return 0;
    }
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
    if (!console->Present()) {
      std::fprintf(stderr, "morva: no local screen (%s); going on without one\n", why.c_str());
    }
  }
  if (!console) console = MakeHeadlessConsole();

  std::unique_ptr<Clock> clock = MakeSystemClock();
  Door door(*link, *console, *clock);
  return RunDoor(door, DoorArguments{words, {}, {}});
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunMorva(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morva: %s\n", e.what());
  }
  return 0;
}
