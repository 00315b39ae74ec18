// Paints a known screen through the curses console, then shows every key it reads on row 12
// ("<65>" for A, "<0,72>" for Up) until "q" is pressed (exit 0). The console is the
// program's own terminal, or the terminal device named as the argument. Exit 2 when there
// is no console, 3 when its terminal went away. The end-to-end renderer test reads the
// terminal with a VT emulator.

#include <poll.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/screen/ansi_sys.h"
#include "platform/screen/curses_console.h"

int main(int argc, char** argv) {
  using namespace morva;
  std::unique_ptr<LocalConsole> console;
  try {
    console = argc > 1 ? OpenDeviceConsole(argv[1]) : OpenTerminalConsole();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "screen_demo: %s\n", error.what());
    return 2;
  }
  if (!console->Present()) {
    std::fprintf(stderr, "screen_demo: no terminal\n");
    return 2;
  }
  TextScreen& screen = console->Screen();
  AnsiSys ansi(screen);
  ansi.SetBeep([&console] { console->Beep(800, 50); });

  ansi.Write("\x1b[2J");
  ansi.Write("\x1b[2;5H\x1b[1;33;44m\xC9\xCD\xCD\xCD\xCD\xBB");
  ansi.Write("\x1b[3;5H\xBA Hi \xBA");
  ansi.Write("\x1b[4;5H\xC8\xCD\xCD\xCD\xCD\xBC\x1b[0m");
  ansi.Write("\x1b[6;1H\x1b[0;31mred \x1b[1;32mgreen \x1b[0;5;35mblink\x1b[0m");
  ansi.Write("\x1b[7;1H\xB0\xB1\xB2\xDB \x01\x02\x03\x7F \x82t\x82");
  screen.PrintAt(25, 1, " Alt-[H]angup [C]hat", MakeAttribute(15, 1));
  ansi.Write("\x1b[10;1HKeys: ");

  std::string log;
  for (;;) {
    console->Refresh();
    pollfd pfd{console->InputFd(), POLLIN, 0};
    poll(&pfd, 1, 20);
    for (std::string key = console->ReadKey(); !key.empty(); key = console->ReadKey()) {
      if (key == "q") return 0;
      if (key == "\x07") ansi.Write("\x07");
      log += IsExtendedKey(key) ? "<0," + std::to_string(static_cast<uint8_t>(key[1])) + ">"
                                : "<" + std::to_string(static_cast<uint8_t>(key[0])) + ">";
      screen.PrintAt(12, 1, log, kDefaultAttribute);
    }
    if (!console->Present()) return 3;
  }
}
