// ra2morva: builds Flsearch.mv from Remote Access's files.ra in the current directory.
// It takes no options but "--help" and "--version".

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "converters/converter_programs.h"
#include "platform/dos/dos_path.h"
#include "platform/os/program_texts.h"

int main(int argc, char** argv) {
  morva::SetDriveMap(morva::DriveMapFromEnvironment());  // the drives, read once
  if (argc == 2) {
    const morva::StandardOption option = morva::StandardOptionOf(argv[1]);
    if (option != morva::StandardOption::kNone) {
      return morva::ShowStandardOption(
          option, "ra2morva",
          "Usage: ra2morva\n"
          "       ra2morva --help | --version\n"
          "Builds flsearch.mv from Remote Access's files.ra in the current directory, asking\n"
          "for the upload directory on standard input. Exit code 0 when the table was\n"
          "written, 1 when it was not (the old table is left as it was). See ra2morva(1).\n");
    }
  }
  // Reached with a single unknown argument or with two and more, so no prompt appears and no file
  // is opened.
  if (argc > 1) {
    std::fputs("ra2morva: takes no options (see ra2morva --help)\n", stderr);
    return 2;
  }
  // Each stream is tested by itself because either can be redirected alone. With the answer piped
  // in and the output on a terminal, the screen is still cleared, and ReadTypedLine writes the
  // line end that no typed Enter echoed.
  morva::ConverterConsole console{std::cin, std::cout, isatty(STDOUT_FILENO) == 1,
                                  isatty(STDIN_FILENO) == 1};
  return morva::RunRa2Morva(console);
}
