// console_probe: a door console on the real caller link (MORVA_LINK, stdio by default) with a
// headless local console and the system clock, running the operations named on its command
// line in order, for end-to-end tests of the bytes a caller gets and the keys it types.
//
//   send:TEXT   SendText(TEXT)
//   crlf        SendText(Crlf)
//   ansi        the caller has ANSI: colour values set
//   input:N     InputLine("Name: ", N), then SendText("[" + text + "]" + Crlf)
//   key         GetKey, then SendText("<" + the key's codes in hex + ">" + Crlf)
//   hotkeys:K   the keys that stop a display (HotKeySet)
//   show:BASE   ShowTextFile(BASE), then SendText("{" + Answer + "}" + Crlf)
//
//
// With "local" as the first argument the session is a local one instead: the console is
// the program's own terminal (the sysop's keys, Alt-J for the shell) and the link is not
// used.
//
// The session ends through LeaveDoor: after the last operation, or on carrier loss (the
// carrier is watched from the start). Exit code 0 then; 2 for a bad argument.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "door/session/console.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/session/session.h"
#include "formats/text.h"
#include "platform/link/link.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/clock.h"
#include "platform/screen/curses_console.h"

namespace {

std::string Hex(const std::string& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool Run(morva::Session& door, std::string_view op) {
  using namespace morva;
  if (op.starts_with("send:")) {
    SendText(door, op.substr(5));
  } else if (op == "crlf") {
    SendText(door, Crlf);
  } else if (op == "ansi") {
    door.session.GraphicsMode = "1";
    SetColorValues(door);
  } else if (op.starts_with("input:")) {
    const int length = static_cast<int>(BasicVal(op.substr(6)));
    const std::string text = InputLine(door, "Name: ", length, "");
    SendText(door, "[" + text + "]" + Crlf);
  } else if (op == "key") {
    SendText(door, "<" + Hex(GetKey(door, true)) + ">" + Crlf);
  } else if (op.starts_with("hotkeys:")) {
    door.session.HotKeySet = op.substr(8);
  } else if (op.starts_with("show:")) {
    ShowTextFile(door, op.substr(5));
    SendText(door, "{" + door.session.Answer + "}" + Crlf);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morva;
  const bool local = argc > 1 && std::string_view(argv[1]) == "local";
  std::unique_ptr<Link> link;
  try {
    link = MakeLinkFromEnvironment();
    if (!local) link->Initialise();
  } catch (const LinkError& error) {
    std::fprintf(stderr, "console_probe: %s\n", error.what());
    return 2;
  }
  std::unique_ptr<LocalConsole> console = local ? OpenTerminalConsole() : MakeHeadlessConsole();
  std::unique_ptr<Clock> clock = MakeSystemClock();
  Session door(*link, *console, *clock, SystemCommandInterpreter());
  door.session.RemoteMode = !local;
  door.session.ConnectBaud = local ? 2400 : 38400;
  door.session.CallerName = "PROBE CALLER";
  door.session.TimeAllowed = 60;
  door.session.StartMinute = static_cast<int64_t>(clock->SecondsSinceMidnight() + 0.5) / 60;
  door.session.CarrierWatch = true;
  try {
    for (int i = local ? 2 : 1; i < argc; ++i) {
      if (!Run(door, argv[i])) {
        link->Release();
        std::fprintf(stderr, "console_probe: unknown operation %s\n", argv[i]);
        return 2;
      }
    }
    LeaveDoor(door);
  } catch (const SessionEnded&) {
    return 0;
  }
}
