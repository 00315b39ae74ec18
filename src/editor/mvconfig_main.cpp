// mvconfig: the configuration editor, on the terminal it is started from.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "editor/editor.h"
#include "platform/screen/curses_console.h"

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fputs("mvconfig: takes no options\n", stderr);
    return 2;
  }
  try {
    std::string why;
    std::unique_ptr<morva::LocalConsole> console = morva::OpenTerminalConsole("", &why);
    if (!console->Present()) {
      console.reset();
      std::fprintf(stderr, "mvconfig: needs a terminal: %s\n", why.c_str());
      return 1;
    }
    std::unique_ptr<morva::Clock> clock = morva::MakeSystemClock();
    int code = morva::RunEditor(*console, *clock);
    console->Refresh();
    return code;
  } catch (const morva::ConsoleClosed&) {
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mvconfig: %s\n", e.what());
    return 1;
  }
}
