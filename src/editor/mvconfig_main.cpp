// mvconfig: the configuration editor, on the terminal it is started from. It takes no
// options but "--help" and "--version".

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "editor/editor.h"
#include "platform/dos/dos_path.h"
#include "platform/os/program_texts.h"
#include "platform/screen/curses_console.h"

int main(int argc, char** argv) {
  morva::SetDriveMap(morva::DriveMapFromEnvironment());  // the drives, read once
  if (argc == 2) {
    // Options count only as the sole argument; "--help" with anything after it falls through to
    // the refusal and exit code 2.
    const morva::StandardOption option = morva::StandardOptionOf(argv[1]);
    if (option != morva::StandardOption::kNone) {
      return morva::ShowStandardOption(
          option, "mvconfig",
          "Usage: mvconfig\n"
          "       mvconfig --help | --version\n"
          "The full-screen editor of the door configuration (Morva.cnf), the protocol\n"
          "table (Protocol.mv) and the file area table (Flsearch.mv in the current\n"
          "directory), on a terminal of 80 x 25 or more. See mvconfig(1).\n");
    }
  }
  if (argc > 1) {
    std::fputs("mvconfig: takes no options (see mvconfig --help)\n", stderr);
    return 2;
  }
  try {
    std::string why;
    std::unique_ptr<morva::LocalConsole> console = morva::OpenTerminalConsole("", &why);
    if (!console->Present()) {
      // Done first so that the console no longer exists when the message is printed to the
      // terminal.
      console.reset();
      std::fprintf(stderr, "mvconfig: needs a terminal: %s\n", why.c_str());
      return 1;
    }
    std::unique_ptr<morva::Clock> clock = morva::MakeSystemClock();
    int code = morva::RunEditor(*console, *clock);
    console->Refresh();
    return code;
  } catch (const morva::ConsoleClosed&) {
    // This handler must precede the one for std::exception, which would also match ConsoleClosed.
    // With the terminal gone a message has no reader, so only the exit code tells.
    return 1;
  } catch (const std::exception& e) {
    // Unwinding has by now destroyed the console, which was declared inside the try block, so the
    // message is not printed while the editor's screen is up.
    std::fprintf(stderr, "mvconfig: %s\n", e.what());
    return 1;
  }
}
